// SPDX-License-Identifier: AGPL-3.0-or-later
// Bounded stress runs; each prints what it covered.
#include "dsp/OssickVeltraneDSP.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Writes the array to slots 0 to 6, index for index, so position 5 is the mode and position 6 the
// active switch. The parameter is a reference to exactly seven floats, so the compiler rejects an
// array of another length.
void setAll (veltrane::OssickVeltraneDSP& dsp, const float (&values)[7])
{
    for (int i = 0; i < 7; ++i)
        dsp.setParameter (i, values[i]);
}

// Renders the signal in blocks whose sizes come from the list in turn (a 0 is an empty block).
std::vector<float> render (veltrane::OssickVeltraneDSP& dsp, const std::vector<float>& input, const std::vector<int>& blockSizes, const float (&values)[7])
{
    // Interleaved stereo, twice the length of the mono input: frame k lands at 2k and 2k + 1.
    std::vector<float> out (input.size() * 2);
    // Allocated at 8192 samples, the longest block in the patterns, so the setSize calls below,
    // told to avoid reallocating, stay within this memory.
    juce::AudioBuffer<float> block (2, 8192);
    size_t pos = 0, next = 0;
    while (pos < input.size())
    {
        // The list starts over when used up. It needs at least one nonzero size: an empty block
        // leaves pos where it was, so zeros alone would loop forever.
        const auto size = blockSizes[next++ % blockSizes.size()];
        // The last block is cut to what remains: 1200 input samples under the pattern { 511 } run
        // as 511, 511 and 178.
        const auto n = (int) std::min<size_t> ((size_t) size, input.size() - pos);
        block.setSize (2, n, false, false, true);
        for (int i = 0; i < n; ++i)
        {
            block.setSample (0, i, input[pos + (size_t) i]);
            block.setSample (1, i, -0.5f * input[pos + (size_t) i]);
        }
        // Sent again before each block, empty ones too, so the number of repeated writes varies
        // with the pattern. Equal output therefore also requires that rewriting an unchanged value
        // alters nothing.
        setAll (dsp, values);
        dsp.process (block);
        for (int i = 0; i < n; ++i)
        {
            out[2 * (pos + (size_t) i)] = block.getSample (0, i);
            out[2 * (pos + (size_t) i) + 1] = block.getSample (1, i);
        }
        pos += (size_t) n;
    }
    return out;
}

// The same length and seed give the same samples, spread between -0.3 and 0.3, so a failing run
// can be repeated exactly.
std::vector<float> noise (size_t length, int seed)
{
    juce::Random random (seed);
    std::vector<float> x (length);
    for (auto& v : x)
        v = (random.nextFloat() - 0.5f) * 0.6f;
    return x;
}
} // namespace

TEST (Stress, EveryRateAndBlockSizeGivesTheSameFiniteOutput)
{
    juce::ScopedNoDenormals noDenormals;
    const double rates[] = { 8000, 22050, 44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000 };
    const std::vector<std::vector<int>> patterns = { { 0, 512 }, { 1 }, { 2 }, { 3 }, { 7 }, { 31 }, { 32 }, { 33 }, { 64 }, { 511 }, { 4096 }, { 8192 },
                                                     { 5, 0, 1, 4096, 33, 2, 0, 7, 511, 64, 3, 31, 8192, 32 } };
    int renders = 0;
    for (double rate : rates)
        for (float mode : { 0.0f, 1.0f, 2.0f })
        {
            const float values[7] = { 0.6f, 0.4f, 0.7f, 0.3f, 0.5f, mode, 1.0f };
            // 0.15 s of input: 1200 samples at 8000 Hz, where the 4096 and 8192 patterns shrink to
            // a single short block, and 57600 at 384000 Hz. The seed is the rate, so the three
            // modes share one signal.
            const auto input = noise ((size_t) (rate * 0.15), (int) rate);
            std::vector<float> reference;
            for (const auto& pattern : patterns)
            {
                // A new engine for each pattern, so no state from the previous render can reach
                // the comparison.
                veltrane::OssickVeltraneDSP dsp;
                dsp.prepare (rate);
                const auto out = render (dsp, input, pattern, values);
                ++renders;
                // The first pattern becomes the reference and is the only one tested for
                // finiteness; the others must equal it exactly, with no tolerance, so they are
                // finite too.
                if (reference.empty())
                {
                    for (auto v : out)
                        ASSERT_TRUE (std::isfinite (v)) << rate;
                    reference = out;
                    continue;
                }
                ASSERT_EQ (out, reference) << "rate " << rate << ", mode " << mode << ", first block " << pattern[0];
            }
        }
    std::printf ("stress: %d renders, 10 sample rates from 8000 to 384000 Hz x 3 modes x 13 block patterns (0 to 8192 and a random mix)\n", renders);
}

TEST (Stress, RandomAutomationAtEveryBlockStaysFiniteAndBounded)
{
    juce::ScopedNoDenormals noDenormals;
    // Ten minutes of audio per mode, at 8000 Hz to keep the run short; the parameters move at every block.
    const double rate = 8000.0;
    const int blockSize = 64;
    // 600 s x 8000 Hz / 64 samples = 75000 blocks for each mode.
    const long blocks = (long) (600.0 * rate / blockSize);
    juce::Random random (99);
    float peak = 0.0f;
    juce::AudioBuffer<float> block (2, blockSize);

    for (float mode : { 0.0f, 1.0f, 2.0f })
    {
        veltrane::OssickVeltraneDSP dsp;
        dsp.prepare (rate);
        for (long b = 0; b < blocks; ++b)
        {
            for (int slot = 0; slot < 5; ++slot)
            {
                // A third of the moves go to the ends of the range.
                const auto pick = random.nextInt (6);
                dsp.setParameter (slot, pick == 0 ? 0.0f : pick == 1 ? 1.0f : random.nextFloat());
            }
            // About one block in 50 draws a mode at random, which may be the current one. The
            // change lasts until the next block writes the mode again, so the engine is usually
            // switched away and straight back.
            dsp.setParameter (veltrane::modeSlot, random.nextInt (50) == 0 ? (float) random.nextInt (3) : mode);
            dsp.setParameter (veltrane::activeSlot, random.nextInt (40) == 0 ? 0.0f : 1.0f);
            for (int i = 0; i < blockSize; ++i)
            {
                // About one left sample in 100 may reach 1.0 in size; the rest, and the whole
                // right channel, stay within 0.25.
                block.setSample (0, i, (random.nextFloat() - 0.5f) * (random.nextInt (100) == 0 ? 2.0f : 0.5f));
                block.setSample (1, i, (random.nextFloat() - 0.5f) * 0.5f);
            }
            dsp.process (block);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                {
                    const auto v = block.getSample (ch, i);
                    // This has to come before the peak: std::max (peak, NaN) returns peak, so a
                    // NaN would leave no trace in the bound tested at the end.
                    ASSERT_TRUE (std::isfinite (v)) << "mode " << mode << ", block " << b;
                    peak = std::max (peak, std::abs (v));
                }
        }
    }
    EXPECT_LT (peak, 50.0f);
    std::printf ("stress: 3 x 10 minutes at 8000 Hz with all seven parameters moved at every 64-sample block; peak %.1f\n", peak);
}

// One engine runs 56250 blocks without being prepared again, so slow drift in the orbit has time
// to build up. The position is read once after each block, so the limits apply to where the source
// stands at block ends.
TEST (Stress, PrincipiaAtFullGravityForAnHourKeepsItsOrbit)
{
    juce::ScopedNoDenormals noDenormals;
    const double rate = 8000.0;
    const int blockSize = 512;
    veltrane::OssickVeltraneDSP dsp;
    dsp.prepare (rate);
    const float values[7] = { 0.5f, 1.0f, 0.0f, 0.5f, 0.5f, 2.0f, 1.0f };
    juce::AudioBuffer<float> block (2, blockSize);
    juce::Random random (7);
    const long blocks = (long) (3600.0 * rate / blockSize);
    double furthest = 0.0, nearest = 1e9;
    for (long b = 0; b < blocks; ++b)
    {
        setAll (dsp, values);
        // Bursts of input now and then, silence between.
        block.clear();
        // 20 blocks of every 200 carry noise, on the left channel only: 1.28 s of sound in each
        // 12.8 s.
        if (b % 200 < 20)
            for (int i = 0; i < blockSize; ++i)
                block.setSample (0, i, (random.nextFloat() - 0.5f) * 0.5f);
        dsp.process (block);
        // Every 64th frame is enough of a sample over an hour: eight frames from each block.
        for (int i = 0; i < blockSize; i += 64)
            ASSERT_TRUE (std::isfinite (block.getSample (0, i)) && std::isfinite (block.getSample (1, i))) << b;

        // The source stays on its ring: restarted onto the ellipse rather than drifting off.
        const auto view = dsp.getOrbitView();
        // Dividing by the ring's radius makes 1.0 mean exactly on the ring, so the limits of 0.25
        // and 3.0 below are 0.125 and 1.5 in the view's own units. The divisor must change if the
        // orbit value above does.
        const auto radius = std::hypot (view.x, view.y) / 0.5; // orbit knob 0: radius 0.5
        furthest = std::max (furthest, radius);
        nearest = std::min (nearest, radius);
        ASSERT_LT (radius, 3.0) << b;
        ASSERT_GT (radius, 0.25) << b;
        ASSERT_TRUE (view.proximity >= 0.6f && view.proximity <= 1.6f);
    }
    std::printf ("stress: an hour of Principia at gravity 1, orbit 0 (8000 Hz); the source stayed between %.2f and %.2f orbit radii\n", nearest, furthest);
}

TEST (Stress, SixteenInstancesSideBySideAgree)
{
    juce::ScopedNoDenormals noDenormals;
    const int instances = 16, blockSize = 256, blocks = 400;
    std::vector<std::unique_ptr<veltrane::OssickVeltraneDSP>> engines;
    for (int i = 0; i < instances; ++i)
    {
        // Held by pointer, so the vector moves only pointers as it grows and each engine stays at
        // its address.
        engines.push_back (std::make_unique<veltrane::OssickVeltraneDSP>());
        engines.back()->prepare (48000.0);
    }
    const float values[7] = { 0.7f, 0.6f, 0.8f, 0.2f, 0.7f, 2.0f, 1.0f };
    juce::Random random (11);
    std::vector<juce::AudioBuffer<float>> buffers ((size_t) instances, juce::AudioBuffer<float> (2, blockSize));
    for (int b = 0; b < blocks; ++b)
    {
        juce::AudioBuffer<float> input (2, blockSize);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                input.setSample (ch, i, (random.nextFloat() - 0.5f) * 0.5f);
        // Interleaved, as a host runs several instances on one thread.
        for (int k = 0; k < instances; ++k)
        {
            // process overwrites its buffer, so each engine needs its own fresh copy of the input.
            buffers[(size_t) k].makeCopyOf (input);
            setAll (*engines[(size_t) k], values);
            engines[(size_t) k]->process (buffers[(size_t) k]);
        }
        // Matching instance 0 bit for bit makes all sixteen match each other. As the engines take
        // turns within a block, state shared between them would be likely to show here as a
        // difference.
        for (int k = 1; k < instances; ++k)
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_EQ (std::memcmp (buffers[(size_t) k].getReadPointer (ch), buffers[0].getReadPointer (ch), sizeof (float) * blockSize), 0) << k;
    }
    std::printf ("stress: 16 instances x %d blocks of 256 samples, identical output\n", blocks);
}
