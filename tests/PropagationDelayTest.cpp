// SPDX-License-Identifier: AGPL-3.0-or-later
// The propagation delay against two DelayLines pushed and read one sample at a time.
#include "dsp/PropagationDelay.h"
#include "dsp/SignalBlocks.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <vector>

using namespace veltrane;

TEST (PropagationDelay, RunsEqualDelayLinesSampleBySample)
{
    // Low rates put the longest delays within a run's length of the line's end.
    for (auto rate : { 100.0, 1000.0, 48000.0 })
        for (auto set : { InstructionSet::baseline, widestInstructionSetHere() })
        {
            SCOPED_TRACE (std::to_string (rate) + " Hz, instruction set " + std::to_string (static_cast<int> (set)));
            PropagationDelay delay;
            delay.prepare (rate);
            delay.setKernels (engineKernelsFor (set));
            veltrane::DelayLine left, right;
            left.setSize (delay.getSize());
            right.setSize (delay.getSize());

            juce::Random random (3);
            for (int block = 0; block < 400; ++block)
            {
                const auto n = 1 + random.nextInt (32);
                std::vector<float> inL (32), inR (32), d (32), outL (32), outR (32), expectedL (32), expectedR (32);
                // Mostly long delays, now and then the shortest the engine uses or the longest the line holds.
                const auto longest = static_cast<float> (delay.getSize()) - 2.0f;
                for (int i = 0; i < n; ++i)
                {
                    inL[(size_t)i] = random.nextFloat() - 0.5f;
                    inR[(size_t)i] = random.nextFloat() - 0.5f;
                    const auto pick = random.nextInt (10);
                    d[(size_t)i] = pick == 0 ? 4.0f : pick == 1 ? longest
                                                                : 4.0f + random.nextFloat() * (longest - 4.0f);
                    left.push (inL[(size_t)i]);
                    right.push (inR[(size_t)i]);
                    expectedL[(size_t)i] = left.readBehind (d[(size_t)i]);
                    expectedR[(size_t)i] = right.readBehind (d[(size_t)i]);
                }
                delay.process (inL.data(), inR.data(), d.data(), outL.data(), outR.data(), n);
                outL.resize ((size_t)n);
                outR.resize ((size_t)n);
                expectedL.resize ((size_t)n);
                expectedR.resize ((size_t)n);
                ASSERT_EQ (outL, expectedL) << block;
                ASSERT_EQ (outR, expectedR) << block;
            }
        }
}
