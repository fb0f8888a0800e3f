// SPDX-License-Identifier: AGPL-3.0-or-later
#include "dsp/RunSmoother.h"
#include "dsp/SignalBlocks.h"
#include "tests/reference/ReferenceBlocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>

namespace
{
veltrane::DelayLine lineHolding1To8()
{
    veltrane::DelayLine line;
    line.setSize (8);
    for (int v = 1; v <= 8; ++v)
        line.push (static_cast<float> (v));
    return line;
}
} // namespace

TEST (DelayLine, IntegerReadsReturnPushedSamples)
{
    const auto line = lineHolding1To8();
    const std::pair<float, float> cases[] = { { 1.0f, 8.0f }, { 4.0f, 5.0f }, { 8.0f, 1.0f }, { 9.0f, 8.0f }, { 17.0f, 8.0f }, { 12.0f, 5.0f } };
    for (const auto& [delay, expected] : cases)
        EXPECT_EQ (line.readBehind (delay), expected) << "delay " << delay;
}

TEST (DelayLine, FractionalReadsInterpolateBetweenNeighbours)
{
    const auto line = lineHolding1To8();
    // The newest pair's right neighbour wraps round to the oldest sample, which pulls the curve up to 8.
    const auto between = line.readBehind (1.5f);
    EXPECT_GE (between, 7.0f);
    EXPECT_LE (between, 8.0f);

    // Catmull-Rom reproduces a straight line exactly away from the wrap point.
    EXPECT_FLOAT_EQ (line.readBehind (3.25f), 5.75f);
}

TEST (DelayLine, ReadAfterPushIsOneSampleShorter)
{
    veltrane::DelayLine line;
    line.setSize (16);
    line.push (1.0f); // impulse
    for (int n = 1; n < 5; ++n)
        line.push (0.0f);
    // Five pushes since the impulse, including its own.
    EXPECT_EQ (line.readBehind (5.0f), 1.0f);
    EXPECT_EQ (line.readBehind (6.0f), 0.0f);
}

TEST (Allpass, ZeroCoefficientIsAPureDelay)
{
    veltrane::Allpass ap;
    ap.setSize (5);
    std::vector<float> out;
    for (int n = 0; n < 12; ++n)
        out.push_back (ap.processSample (n == 0 ? 1.0f : 0.0f, 0.0f));
    for (int n = 0; n < 12; ++n)
        EXPECT_EQ (out[(size_t) n], n == 5 ? 1.0f : 0.0f) << n;
}

TEST (Allpass, ImpulseResponseAtHalfCoefficient)
{
    veltrane::Allpass ap;
    ap.setSize (3);
    std::vector<float> out;
    for (int n = 0; n < 7; ++n)
        out.push_back (ap.processSample (n == 0 ? 1.0f : 0.0f, 0.5f));

    EXPECT_EQ (out[0], -0.5f);
    EXPECT_EQ (out[1], 0.0f);
    EXPECT_EQ (out[2], 0.0f);
    EXPECT_EQ (out[3], 0.75f);
    EXPECT_EQ (out[6], 0.375f);

    // An allpass keeps the energy of its input.
    veltrane::Allpass longRun;
    longRun.setSize (7);
    double energy = 0.0;
    for (int n = 0; n < 4000; ++n)
    {
        const auto y = longRun.processSample (n == 0 ? 1.0f : 0.0f, 0.6f);
        energy += static_cast<double> (y) * y;
    }
    EXPECT_NEAR (energy, 1.0, 1e-5);
}

TEST (Hadamard, MapsUnitVectorToEqualValuesAndKeepsEnergy)
{
    float unit[8] = { 1, 0, 0, 0, 0, 0, 0, 0 };
    blocks::hadamard8 (unit);
    for (float v : unit)
        EXPECT_EQ (v, 0.35355338f);

    float h[8] = { 0.3f, -1.2f, 2.5f, 0.01f, -0.7f, 4.0f, 0.0f, -3.3f };
    const auto before = std::inner_product (h, h + 8, h, 0.0);
    float transformed[8];
    std::copy (h, h + 8, transformed);
    blocks::hadamard8 (transformed);
    const auto after = std::inner_product (transformed, transformed + 8, transformed, 0.0);
    EXPECT_NEAR (after, before, before * 1e-6);

    // Row r is the sum over c of (-1)^popcount(r & c) h[c] / sqrt 8.
    for (int r = 0; r < 8; ++r)
    {
        double expected = 0.0;
        for (int c = 0; c < 8; ++c)
        {
            const auto bits = ((r & c) & 1) + (((r & c) >> 1) & 1) + (((r & c) >> 2) & 1);
            expected += (bits % 2 == 0 ? 1.0 : -1.0) * h[c];
        }
        EXPECT_NEAR (transformed[r], expected / std::sqrt (8.0), 1e-5) << r;
    }
}

TEST (Resonator, UndampedRingsAtTheChosenFrequencyWithConstantAmplitude)
{
    const double sr = 44100.0;
    const double frequencyHz = 220.0;
    const auto theta = 3.14159265358979323846 * frequencyHz / sr;
    const auto stiffness = static_cast<float> (std::pow (2.0 * sr * std::sin (theta), 2.0));
    const auto timeStep = 1.0f / static_cast<float> (sr);

    float x = 0.0f, v = 0.0f;
    blocks::resonatorStep (x, v, 1000.0f, stiffness, 0.0f, timeStep); // a kick, then free ringing

    const int numSamples = static_cast<int> (sr); // one second
    int upwardCrossings = 0;
    float previous = x;
    float peakEarly = 0.0f, peakLate = 0.0f;
    for (int n = 0; n < numSamples; ++n)
    {
        const auto velocity = blocks::resonatorStep (x, v, 0.0f, stiffness, 0.0f, timeStep);
        upwardCrossings += (previous < 0.0f && x >= 0.0f) ? 1 : 0;
        previous = x;
        if (n < 4410)
            peakEarly = std::max (peakEarly, std::abs (velocity));
        if (n >= numSamples - 4410)
            peakLate = std::max (peakLate, std::abs (velocity));
    }

    EXPECT_NEAR (upwardCrossings, 220, 1);
    EXPECT_NEAR (peakLate, peakEarly, peakEarly * 1e-3);
}

TEST (RunSmoother, ARampEndsOnItsTargetWithoutAJump)
{
    // A Mass nudge as the room size carries it: 0.02 over the 0.6 s ramp at 48 kHz, on top of a
    // size near 1, where the rounding of a sum of steps drifts furthest. Every step of the ramp,
    // the last included, is the step within a few units in the last place; the base's sum of
    // rounded steps ends with a jump of many steps.
    for (auto [from, to] : { std::pair{ 0.9f, 0.918f }, std::pair{ 0.918f, 0.9f }, std::pair{ 1.4f, 1.424f }, std::pair{ 0.25f, 4.0f } })
    {
        veltrane::RunSmoother smoother;
        juce::SmoothedValue<float> base;
        for (auto* s : { static_cast<juce::SmoothedValue<float>*> (&smoother), &base })
        {
            s->reset (48000.0, 0.6);
            s->setCurrentAndTargetValue (from);
        }
        smoother.setTargetValue (to);
        base.setTargetValue (to);
        const auto samples = 28800;
        const auto step = (to - from) / static_cast<float> (samples);
        const auto tolerance = 4.0f * (std::nextafter (std::max (from, to), 10.0f) - std::max (from, to));
        auto previous = from, previousBase = from, baseLastStep = 0.0f;
        std::vector<float> run (32);
        for (int i = 0; i < samples + 64;)
        {
            smoother.fill (run.data(), 32);
            for (auto v : run)
            {
                const auto ramping = i++ < samples;
                ASSERT_NEAR (v - previous, ramping ? step : 0.0f, tolerance) << from << " to " << to << ", sample " << i;
                previous = v;
                const auto b = base.getNextValue();
                if (ramping)
                    baseLastStep = b - previousBase;
                previousBase = b;
            }
        }
        EXPECT_EQ (std::memcmp (&previous, &to, sizeof (float)), 0);
        if (std::abs (to - from) < 0.1f)
        {
            EXPECT_GT (std::abs (baseLastStep - step), 10.0f * std::abs (step)) << "the base's ramp no longer ends with a jump";
        }
    }
}

TEST (RunSmoother, RunsIntoOneBufferGiveTheValuesOfOneSampleAtATime)
{
    // As the engine uses it: ramps, settling, new targets and runs of any length into the same
    // buffer, which a settled smoother need not write again.
    const struct
    {
        float target;
        bool jump; // straight to the target, as a first block does
        int runs, length;
    } steps[] = {
        { 1.0f, false, 20, 32 }, // a ramp of 480 samples, then settled
        { 1.0f, false, 2, 7 },
        { 1.0f, false, 1, 32 },
        { 0.25f, false, 15, 32 }, // the ramp's last sample ends the last run
        { 0.25f, false, 1, 5 },   // settled, written for five samples only
        { 0.25f, false, 2, 32 },
        { 0.75f, true, 1, 32 }, // settled again, at a new value
        { -2.0f, false, 3, 32 },
        { -2.0f, false, 30, 1 },
    };
    veltrane::RunSmoother smoother;
    blocks::Ramp reference;
    smoother.reset (48000.0, 0.01);
    reference.reset (48000.0, 0.01);
    smoother.setCurrentAndTargetValue (0.5f);
    reference.setCurrentAndTargetValue (0.5f);
    float buffer[32];
    int step = 0;
    for (const auto& s : steps)
    {
        if (s.jump)
        {
            smoother.setCurrentAndTargetValue (s.target);
            reference.setCurrentAndTargetValue (s.target);
        }
        smoother.setTargetValue (s.target);
        reference.setTargetValue (s.target);
        for (int run = 0; run < s.runs; ++run)
        {
            smoother.fill (buffer, s.length);
            for (int i = 0; i < s.length; ++i)
            {
                const auto expected = reference.getNextValue();
                ASSERT_EQ (std::memcmp (&expected, &buffer[i], sizeof (float)), 0) << "step " << step << ", run " << run << ", sample " << i << ": " << buffer[i] << " for " << expected;
            }
        }
        ++step;
    }
}
