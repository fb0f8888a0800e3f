// SPDX-License-Identifier: AGPL-3.0-or-later
#include "core/PedalPluginProcessor.h"
#include "editor/PedalPluginEditor.h"

#if JUCE_USE_SSE_INTRINSICS
    #include <xmmintrin.h>
#endif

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

namespace
{
// Denormals flushed for the block. Hosts have mostly done it already, so the control register is
// written only when they have not: the write stalls the pipeline, a cost every small block paid.
class ScopedFlushDenormals
{
public:
#if JUCE_USE_SSE_INTRINSICS
    ScopedFlushDenormals() noexcept
    {
        if ((saved & flushBits) != flushBits)
            _mm_setcsr (saved | flushBits);
    }
    ~ScopedFlushDenormals()
    {
        if ((saved & flushBits) != flushBits)
            _mm_setcsr (saved);
    }

private:
    static constexpr unsigned int flushBits = 0x8040; // flush to zero, denormals are zero
    const unsigned int saved = _mm_getcsr();
#else
private:
    juce::ScopedNoDenormals noDenormals;
#endif
    JUCE_DECLARE_NON_COPYABLE (ScopedFlushDenormals)
};
} // namespace

PedalPluginProcessor::PedalPluginProcessor (PedalDefinition definitionToUse)
    : juce::AudioProcessor (stereoInOut()),
      apvts (*this, nullptr, "STATE", createParameterLayout (definitionToUse)),
      definition (std::move (definitionToUse)),
      dsp (createEngine (definition))
{
    parameterValues.reserve (definition.parameters.size());

    for (const auto& p : definition.parameters)
        parameterValues.push_back (plainValueOf (apvts.getParameter (p.id)));

    if (definition.enableParameterId.isNotEmpty())
        enableValue = plainValueOf (apvts.getParameter (definition.enableParameterId));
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
    ScopedFlushDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();
    for (auto channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, numSamples);

    // Exactly 0.5 still runs: only a value strictly below it switches the engine off.
    if (enableValue != nullptr && enableValue->load() < 0.5f)
        return;

    for (size_t i = 0; i < parameterValues.size(); ++i)
        dsp->setParameter (static_cast<int> (i), parameterValues[i]->load());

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
