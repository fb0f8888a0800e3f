// SPDX-License-Identifier: AGPL-3.0-or-later
#include "dsp/OssickVeltraneDSP.h"

#include <gtest/gtest.h>

namespace
{
// Checks the engine's slot store and its early exits through public calls: the values a fresh
// engine holds, writes with bad or repeated indices, and blocks that process() must leave alone.
// Each test builds its own engine, so no state carries over. Slots are read back in index order
// into one vector, so a single comparison also catches a stray write to a neighbouring slot.
std::vector<float> slots (const veltrane::OssickVeltraneDSP& dsp)
{
    std::vector<float> values;
    for (int i = 0; i < veltrane::numSlots; ++i)
        values.push_back (dsp.getSlotValue (i));
    return values;
}

const std::vector<float> defaultSlots{ 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f, 1.0f };
} // namespace

TEST (EngineSlots, FreshEngineHoldsDefaults)
{
    veltrane::OssickVeltraneDSP dsp;
    EXPECT_EQ (slots (dsp), defaultSlots);
    EXPECT_EQ (dsp.getLatencySamples(), 0);
    EXPECT_EQ (dsp.getSampleRate(), 44100.0);
    EXPECT_TRUE (dsp.isAwaitingFirstBlock());
}

TEST (EngineSlots, OutOfRangeIndicesAreIgnoredAndTheLastWriteWins)
{
    veltrane::OssickVeltraneDSP dsp;
    // There are seven slots, so 7 is the first index past the end and -1 the first before the
    // start.
    for (int index : { 7, -1, 1000, std::numeric_limits<int>::min() })
        dsp.setParameter (index, 0.9f);
    EXPECT_EQ (slots (dsp), defaultSlots);

    dsp.setParameter (3, 0.1f);
    dsp.setParameter (3, 0.7f);
    dsp.setParameter (6, 0.0f);
    auto expected = defaultSlots;
    expected[3] = 0.7f;
    expected[6] = 0.0f;
    EXPECT_EQ (slots (dsp), expected);
}

TEST (EngineSlots, ShortOrEmptyBuffersAreLeftUntouched)
{
    veltrane::OssickVeltraneDSP dsp;
    dsp.prepare (48000.0);
    EXPECT_EQ (dsp.getSampleRate(), 48000.0);

    juce::AudioBuffer<float> mono (1, 64);
    for (int i = 0; i < 64; ++i)
        mono.setSample (0, i, std::sin (0.1f * static_cast<float> (i)));
    // mono owns its samples, so this copies them and process() cannot change the reference.
    juce::AudioBuffer<float> reference (mono);

    dsp.process (mono);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ (mono.getSample (0, i), reference.getSample (0, i));
    EXPECT_TRUE (dsp.isAwaitingFirstBlock()); // no engine state advanced
    EXPECT_EQ (dsp.getMode(), -1);
    EXPECT_EQ (dsp.getSamplesUntilControlUpdate(), 0);

    juce::AudioBuffer<float> empty (2, 0);
    dsp.process (empty);
    EXPECT_TRUE (dsp.isAwaitingFirstBlock());
    EXPECT_EQ (dsp.getMode(), -1);
}
