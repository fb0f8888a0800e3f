// SPDX-License-Identifier: AGPL-3.0-or-later
// The two allpass chains: their sizes, and stage-by-stage runs matching one sample at a time.
#include "dsp/Diffusers.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <vector>

using namespace veltrane;

// Expected sizes are literals, so a change to the base lengths or to the scaling shows up here.
// From 44100 to 48000 Hz a length of 210 grows to about 228. At 100 Hz the same length would
// shrink to about 0.48 of a sample, which is why a minimum of one is needed.
TEST (Diffusers, SizesFollowTheSampleRate)
{
    struct Case
    {
        double rate;
        int left[4], right[4];
    };
    const Case cases[] = {
        { 44100.0, { 210, 278, 433, 576 }, { 226, 309, 461, 626 } },
        { 48000.0, { 228, 302, 471, 627 }, { 246, 336, 502, 682 } },
        { 100.0, { 1, 1, 1, 1 }, { 1, 1, 1, 1 } }, // very low rate: every allpass still holds a sample
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        Diffusers diffusers;
        diffusers.prepare (c.rate);
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_EQ (diffusers.getSize (true, k), c.left[k]);
            EXPECT_EQ (diffusers.getSize (false, k), c.right[k]);
        }
    }
}

TEST (Diffusers, RunsEqualTheChainSampleBySample)
{
    // At rates where an allpass is shorter than a run as well.
    for (auto rate : { 100.0, 8000.0, 48000.0 })
        for (auto set : { InstructionSet::baseline, widestInstructionSetHere() })
        {
            SCOPED_TRACE (std::to_string (rate) + " Hz, instruction set " + std::to_string (static_cast<int> (set)));
            Diffusers diffusers;
            diffusers.prepare (rate);
            diffusers.setKernels (engineKernelsFor (set));
            // The reference chain takes its lengths from the diffusers under test, so this test
            // judges only the processing. Wrong lengths are caught by the size test above.
            std::array<veltrane::Allpass, 4> left, right;
            for (int k = 0; k < 4; ++k)
            {
                left[(size_t)k].setSize (diffusers.getSize (true, k));
                right[(size_t)k].setSize (diffusers.getSize (false, k));
            }

            juce::Random random (5);
            for (int block = 0; block < 200; ++block)
            {
                const auto n = 1 + random.nextInt (32);
                // Only the first n of the 32 values are filled. The rest stay zero on both sides,
                // so comparing whole vectors also shows that process left the samples past n
                // alone.
                std::vector<float> l (32), r (32), g (32), expectedL (32), expectedR (32);
                for (int i = 0; i < n; ++i)
                {
                    l[(size_t)i] = random.nextFloat() - 0.5f;
                    r[(size_t)i] = random.nextFloat() - 0.5f;
                    // One gain per sample, from 0.35 to just under 0.75, shared by the four stages
                    // and both sides.
                    g[(size_t)i] = 0.35f + 0.4f * random.nextFloat();
                    auto x = l[(size_t)i], y = r[(size_t)i];
                    for (size_t k = 0; k < 4; ++k)
                    {
                        x = left[k].processSample (x, g[(size_t)i]);
                        y = right[k].processSample (y, g[(size_t)i]);
                    }
                    expectedL[(size_t)i] = x;
                    expectedR[(size_t)i] = y;
                }
                // Works in place. Neither the diffusers nor the reference is reset between blocks,
                // so state carried wrongly over a block boundary shows up in a later block. The
                // comparison is exact, with no rounding tolerance.
                diffusers.process (l.data(), r.data(), g.data(), n);
                ASSERT_EQ (l, expectedL) << block;
                ASSERT_EQ (r, expectedR) << block;
            }
        }
}
