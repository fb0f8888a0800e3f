// SPDX-License-Identifier: AGPL-3.0-or-later
// Non-finite samples from upstream must not break the reverb.
#include "tests/EngineHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
struct Run
{
    std::vector<float> output;
};

Run run (float mode, float mass, const std::vector<float>& left, const std::vector<float>& right)
{
    veltrane::OssickVeltraneDSP dsp;
    dsp.prepare (44100.0);
    const float values[] = { mass, 0.5f, 0.5f, 0.5f, 0.6f, mode, 1.0f };
    for (int i = 0; i < 7; ++i)
        dsp.setParameter (i, values[i]);
    juce::ScopedNoDenormals noDenormals; // as inside the processor's callback
    return { render (dsp, left, right) };
}
} // namespace

TEST (BadAudio, SamplesNoAudioCouldBeEnterTheReverbAsSilence)
{
    // Not numbers, infinities, and finite values far beyond any audio: 3e38 once made the
    // resonators' sums overflow, and the reverb gave NaN for good.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const size_t length = 44100;
    const size_t burstStart = 10000, burstLength = 300;

    for (float bad : { nan, inf, -inf, 3.0e38f, -1.0e30f, 4294967296.0f * 1.001f })
        for (float mode : { 0.0f, 1.0f, 2.0f })
        {
            SCOPED_TRACE (juce::String (bad) + " in mode " + juce::String (mode));
            auto left = noise (length, 1), right = noise (length, 2);
            auto cleanLeft = left, cleanRight = right;
            for (size_t i = burstStart; i < burstStart + burstLength; ++i)
            {
                left[i] = bad;
                right[i] = i % 2 == 0 ? bad : right[i];
                cleanLeft[i] = 0.0f;
                cleanRight[i] = i % 2 == 0 ? 0.0f : right[i];
            }

            const auto dirty = run (mode, 0.5f, left, right).output;
            const auto clean = run (mode, 0.5f, cleanLeft, cleanRight).output;

            // Outside the burst itself, where the dry path carries what it got, the output is
            // bit for bit the run in which the bad samples were silence.
            for (size_t i = 0; i < length; ++i)
            {
                if (i >= burstStart && i < burstStart + burstLength)
                    continue;
                ASSERT_TRUE (std::isfinite (dirty[2 * i]) && std::isfinite (dirty[2 * i + 1])) << i;
                ASSERT_EQ (dirty[2 * i], clean[2 * i]) << i;
                ASSERT_EQ (dirty[2 * i + 1], clean[2 * i + 1]) << i;
            }
        }
}

TEST (BadAudio, HugeBurstDecaysBackToTheCleanRun)
{
    // 2^32 (+192 dBFS), the largest sample the reverb takes in: it must ring out without
    // overflowing.
    const size_t length = 44100 * 40;
    const size_t burstStart = 5000, burstLength = 64;
    auto left = noise (length, 5), right = noise (length, 6);
    auto burstLeft = left, burstRight = right;
    for (size_t i = burstStart; i < burstStart + burstLength; ++i)
        burstLeft[i] = burstRight[i] = (i % 2 == 0 ? 4294967296.0f : -4294967296.0f);

    // Light mass: the resonators ring out soonest.
    const auto clean = run (0.0f, 0.0f, left, right).output;
    const auto dirty = run (0.0f, 0.0f, burstLeft, burstRight).output;
    float lastDifference = 0.0f;
    for (size_t i = 0; i < length; ++i)
    {
        ASSERT_TRUE (std::isfinite (dirty[2 * i]) && std::isfinite (dirty[2 * i + 1])) << i;
        if (i > length - 44100)
            lastDifference = std::max ({ lastDifference, std::abs (dirty[2 * i] - clean[2 * i]), std::abs (dirty[2 * i + 1] - clean[2 * i + 1]) });
    }
    EXPECT_LT (lastDifference, 1e-6f);
}
