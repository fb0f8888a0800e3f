// The whole persistent state is the parameter tree, written as XML behind JUCE's binary header.
#include "core/PedalPluginProcessor.h"

void PedalPluginProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = apvts.copyState();

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void PedalPluginProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Damaged or foreign data is ignored: the parameters keep their values.
    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml != nullptr && xml->hasTagName (apvts.state.getType()))
        apvts.replaceState (juce::ValueTree::fromXml (*xml));
}
