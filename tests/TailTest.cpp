// SPDX-License-Identifier: AGPL-3.0-or-later
#include "tests/EngineHarness.h"
#include "tests/TailMeasure.h"

#include <gtest/gtest.h>

#include <cmath>

// Holds the engine's tail estimate against a measured one, and checks the decay arithmetic of
// RingOut separately on cases with known answers. The first test asks for the tail in seconds,
// renders a click with the same seven values and measures how long the output takes to fall by 60
// dB. It covers three modes with seven runs each: five settings at 48000 Hz, and the first setting
// again at 44100 and 96000 Hz. The second test feeds pairs of power and decay rate straight to
// RingOut, without an engine.
TEST (EngineTail, ReportedTailCoversTheMeasuredFallAndNotMuchMore)
{
    juce::ScopedNoDenormals noDenormals;
    struct Case
    {
        const char* name;
        float mass, gravity, orbit, distance;
    };
    const Case settings[] = {
        { "noon", 0.5f, 0.5f, 0.5f, 0.5f },
        { "all at 0", 0.0f, 0.0f, 0.0f, 0.0f },
        { "all at 1", 1.0f, 1.0f, 1.0f, 1.0f },
        { "heavy and slack", 1.0f, 0.0f, 0.0f, 0.0f },
        { "light and taut", 0.0f, 1.0f, 1.0f, 1.0f },
    };
    struct Run
    {
        const Case& setting;
        double rate;
    };
    std::vector<Run> runs;
    for (const auto& setting : settings)
        runs.push_back ({ setting, 48000.0 });
    runs.push_back ({ settings[0], 44100.0 });
    runs.push_back ({ settings[0], 96000.0 });

    for (int mode = 0; mode < 3; ++mode)
        for (const auto& run : runs)
        {
            SCOPED_TRACE (testing::Message() << "mode " << mode << ", " << run.setting.name << ", " << run.rate << " Hz");
            // Mix at 1, so the click's dry copy does not set the level the tail falls from.
            const float values[] = { run.setting.mass, run.setting.gravity, run.setting.orbit, run.setting.distance, 1.0f, static_cast<float> (mode), 1.0f };
            veltrane::OssickVeltraneDSP dsp;
            const auto reported = dsp.getTailSeconds (values, run.rate);
            ASSERT_GT (reported, 0.0);

            dsp.prepare (run.rate);
            for (int i = 0; i < 7; ++i)
                dsp.setParameter (i, values[i]);
            // Rendered past the reported tail, so that one reported too short can be caught: a
            // report of 2 s gives 2.9 s of audio.
            const auto length = static_cast<size_t> (run.rate * (reported * 1.2 + 0.5));
            std::vector<float> click (length, 0.0f);
            click[0] = 1.0f;
            const auto measured = measuredFallToMinus60 (render (dsp, click, click, { 512 }), run.rate);

            EXPECT_GE (reported, measured);
            // With a measured fall of 2 s, reports from 2 s to 3 s pass.
            EXPECT_LE (reported, measured * 1.5);
        }
}

TEST (RingOut, SecondsToFallThroughDecayingParts)
{
    // Energy falling as exp (-rate x t) loses 10 dB each ln10 / rate seconds, so 60 dB at rate 3
    // takes 6 x ln10 / 3, about 4.6 s.
    const auto ln10 = std::log (10.0);
    struct Case
    {
        const char* name;
        std::vector<std::pair<double, double>> parts; // power, energy decay per second
        double decibels, expectedSeconds;
    };
    const Case cases[] = {
        { "nothing rings", {}, 60.0, 0.0 },
        { "one part", { { 2.0, 3.0 } }, 60.0, 6.0 * ln10 / 3.0 },
        { "two parts at one rate", { { 1.0, 2.0 }, { 5.0, 2.0 } }, 30.0, 3.0 * ln10 / 2.0 },
        // A quiet slow part outlasts a loud fast one: it reaches -60 dB of the start once its own
        // 60 dB less its head start of 20 dB has gone by.
        { "quiet and slow", { { 1.0, 100.0 }, { 0.01, 1.0 } }, 60.0, 4.0 * ln10 },
        { "silent or endless parts are left out", { { 0.0, 1.0 }, { 1.0, 0.0 }, { 1.0, 1.0 } }, 60.0, 6.0 * ln10 },
    };
    for (const auto& c : cases)
    {
        veltrane::RingOut ringOut;
        for (auto [power, rate] : c.parts)
            ringOut.add (power, rate);
        // The relative part of the tolerance matters for "quiet and slow": the powers add up to
        // 1.01, so the exact time is ln (1.01) = 0.00995 s below the expected 9.2103, within the
        // 0.0102 allowed.
        EXPECT_NEAR (ringOut.secondsToFall (c.decibels), c.expectedSeconds, 1.0e-3 + c.expectedSeconds * 1.0e-3) << c.name;
    }
}
