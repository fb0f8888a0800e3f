// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "core/ParameterLayout.h"
#include "core/PedalDefinition.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <vector>

// The generic processor: everything pedal-specific comes from its PedalDefinition.
class PedalPluginProcessor : public juce::AudioProcessor
{
public:
    // Throws std::bad_function_call when the definition has no engine factory.
    explicit PedalPluginProcessor (PedalDefinition definitionToUse);
    ~PedalPluginProcessor() override;

    const juce::String getName() const override;

    // Audio thread, never concurrently with processBlock.
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;

    // Audio thread. Never allocates or locks.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    // Any thread: reads the parameters' current values.
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    juce::AudioProcessorValueTreeState apvts;
    const PedalDefinition definition;

private:
    static BusesProperties stereoInOut();
    static constexpr size_t maxTailParameters = 16;

    std::unique_ptr<PedalDSP> dsp;
    std::vector<std::atomic<float>*> parameterValues; // entry i is the engine's parameter i, its plain value
    std::atomic<float>* enableValue = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PedalPluginProcessor)
};
