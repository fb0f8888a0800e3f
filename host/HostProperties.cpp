// The processor's fixed answers to the host: name, MIDI, tail, programs and bus layouts.
#include "core/PedalPluginProcessor.h"

const juce::String PedalPluginProcessor::getName() const
{
    return definition.name;
}

// The reverb rings on, but the plug-in claims no tail, so hosts never hold the transport for it.
double PedalPluginProcessor::getTailLengthSeconds() const
{
    return 0.0;
}

bool PedalPluginProcessor::acceptsMidi() const
{
    return false;
}

bool PedalPluginProcessor::producesMidi() const
{
    return false;
}

int PedalPluginProcessor::getNumPrograms()
{
    return 1;
}

int PedalPluginProcessor::getCurrentProgram()
{
    return 0;
}

void PedalPluginProcessor::setCurrentProgram (int) {}

const juce::String PedalPluginProcessor::getProgramName (int)
{
    return {};
}

void PedalPluginProcessor::changeProgramName (int, const juce::String&) {}

bool PedalPluginProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();

    if (in != out)
        return false;

    if (definition.stereoOnly)
        return in == juce::AudioChannelSet::stereo();

    return in == juce::AudioChannelSet::mono() || in == juce::AudioChannelSet::stereo();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new PedalPluginProcessor (makePedalDefinition());
}
