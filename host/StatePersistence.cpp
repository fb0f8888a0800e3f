// The whole persistent state is the parameter tree, written as XML behind JUCE's binary header.
#include "core/PedalPluginProcessor.h"

#include <cmath>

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

    if (xml == nullptr || ! xml->hasTagName (apvts.state.getType()))
        return;

    auto newState = juce::ValueTree::fromXml (*xml);
    static const juce::Identifier idProperty ("id"), valueProperty ("value"), entryType ("PARAM");

    for (const auto& p : definition.parameters)
    {
        bool hasEntry = false;

        for (auto child : newState)
        {
            if (child.getProperty (idProperty).toString() != p.id)
                continue;

            hasEntry = true;

            // A value that is no finite number ("nan", "inf") counts as no value at all.
            if (child.hasProperty (valueProperty) && ! std::isfinite (static_cast<double> (child.getProperty (valueProperty))))
                child.removeProperty (valueProperty, nullptr);
        }

        // The parameter tree would reset a parameter without an entry to its default; it keeps its value.
        if (! hasEntry)
            newState.appendChild (juce::ValueTree (entryType, { { idProperty, p.id }, { valueProperty, apvts.getRawParameterValue (p.id)->load() } }), nullptr);
    }

    apvts.replaceState (newState);
}
