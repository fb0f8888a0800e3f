// SPDX-License-Identifier: AGPL-3.0-or-later
// The processor's fixed answers to the host: name, MIDI, tail, programs and bus layouts.
#include "core/PedalPluginProcessor.h"

#include <algorithm>
#include <array>

const juce::String PedalPluginProcessor::getName() const
{
    return definition.name;
}

// How long the output rings on at the current settings, so hosts that suspend silent plug-ins or
// end an export with the material keep the reverb until it has died away.
double PedalPluginProcessor::getTailLengthSeconds() const
{
    std::array<float, maxTailParameters> values{};
    const auto count = std::min (parameterValues.size(), values.size());
    for (size_t i = 0; i < count; ++i)
        values[i] = parameterValues[i]->load();

    // Before the host prepares us, answer for the rate most sessions run at.
    const auto rate = getSampleRate() > 0.0 ? getSampleRate() : 48000.0;
    return dsp->getTailSeconds ({ values.data(), count }, rate);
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
