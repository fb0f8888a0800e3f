// SPDX-License-Identifier: AGPL-3.0-or-later
#include "core/PedalPluginProcessor.h"
#include "editor/PedalPluginEditor.h"

namespace
{
std::unique_ptr<PedalDSP> createEngine (const PedalDefinition& definition)
{
    // An empty factory throws std::bad_function_call: a processor without an engine must not exist.
    return definition.createDSP();
}
} // namespace

juce::AudioProcessor::BusesProperties PedalPluginProcessor::stereoInOut()
{
    return BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
}

PedalPluginProcessor::PedalPluginProcessor (PedalDefinition definitionToUse)
    : juce::AudioProcessor (stereoInOut()),
      apvts (*this, nullptr, "STATE", createParameterLayout (definitionToUse)),
      definition (std::move (definitionToUse)),
      dsp (createEngine (definition))
{
    engineParameters.reserve (definition.parameters.size());

    for (const auto& p : definition.parameters)
        engineParameters.push_back (apvts.getParameter (p.id));

    if (definition.enableParameterId.isNotEmpty())
        enableParameter = apvts.getParameter (definition.enableParameterId);
}

// The parameter's own value, as the value tree's copy of it would read once it catches up: a
// host's change from the audio thread reaches that copy later, from the message thread.
float PedalPluginProcessor::plainValue (const juce::RangedAudioParameter& parameter)
{
    return parameter.convertFrom0to1 (parameter.getValue());
}

PedalPluginProcessor::~PedalPluginProcessor() = default;

void PedalPluginProcessor::prepareToPlay (double sampleRate, int /*maximumExpectedSamplesPerBlock*/)
{
    dsp->prepare (sampleRate);

    const auto latency = dsp->getLatencySamples();
    if (latency != getLatencySamples())
        setLatencySamples (latency);
}

void PedalPluginProcessor::releaseResources() {}

void PedalPluginProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();
    for (auto channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, numSamples);

    // Exactly 0.5 still runs: only a value strictly below it switches the engine off.
    if (enableParameter != nullptr && plainValue (*enableParameter) < 0.5f)
        return;

    for (size_t i = 0; i < engineParameters.size(); ++i)
        dsp->setParameter (static_cast<int> (i), plainValue (*engineParameters[i]));

    dsp->process (buffer);
}

juce::AudioProcessorEditor* PedalPluginProcessor::createEditor()
{
    return new PedalPluginEditor (*this);
}

bool PedalPluginProcessor::hasEditor() const
{
    return true;
}
