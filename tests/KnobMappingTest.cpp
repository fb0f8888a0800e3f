// SPDX-License-Identifier: AGPL-3.0-or-later
// The block head's mapping from knobs, mode and footswitch to targets, checked against the
// design's printed figures.
#include "dsp/KnobMapping.h"
#include "tests/DesignFigures.h"

#include <gtest/gtest.h>

using namespace veltrane;

namespace
{
// Calls mapKnobs() with chosen slot values and a sample rate and compares the returned targets
// with fixed figures. No engine or audio takes part, so a failure points to the mapping and not to
// smoothing or the reverb. Values are passed in slot order, with mode and footswitch as floats
// like the knobs.
SlotValues knobs (float mass, float gravity, float orbit, float distance, float mix, float mode, float active)
{
    return { mass, gravity, orbit, distance, mix, mode, active };
}
} // namespace

TEST (KnobMapping, ModeTargetsAtNoon)
{
    struct Case
    {
        float mode;
        double decay, size, damping, diffusion, depth, rotation, propagation, wet;
    };
    // Wet gain follows from mix and decay: sin (pi/4) * 1.8 / decay^0.2. In the first row that is
    // 0.7071 * 1.8 / 1.1208 = 1.1356; the longer decays of the other modes lower it.
    const Case cases[] = {
        { 0.0f, 1.76896, 0.9, 3600.0, 0.55, 15.435, 0.0, 5524.56, 1.13557 },
        { 1.0f, 7.425, 1.4, 4800.0, 0.55, 48.51, 0.35, 5524.56, 0.85235 },
        { 2.0f, 24.2, 2.1, 6400.0, 0.6, 77.175, 0.45, 6536.75, 0.67297 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        const auto t = mapKnobs (knobs (0.5f, 0.5f, 0.5f, 0.5f, 0.5f, c.mode, 1.0f), 44100.0);
        EXPECT_EQ (t.mode, static_cast<int> (c.mode));
        expectDesignFigure (t.decayTimeSeconds, c.decay, 5, "decay");
        expectDesignFigure (t.sizeScale, c.size, 5, "size");
        expectDesignFigure (t.dampingHz, c.damping, 2, "damping");
        expectDesignFigure (t.diffusion, c.diffusion, 5, "diffusion");
        expectDesignFigure (t.modDepthSamples, c.depth, 3, "depth");
        expectDesignFigure (t.rotation, c.rotation, 5, "rotation");
        expectDesignFigure (t.propagationSamples, c.propagation, 2, "propagation");
        expectDesignFigure (t.wetGain, c.wet, 5, "wet");
        // Dry is the same in each mode: cos (pi/4) * 40 / 43 = 0.65777, from mix and distance
        // alone.
        expectDesignFigure (t.dryGain, 0.65777, 5, "dry");
        expectDesignFigure (t.inputGain, 1.0, 6, "input gate");
        expectDesignFigure (t.massScale, 1.0, 6, "mass");
    }
}

TEST (KnobMapping, KnobExtremes)
{
    struct Case
    {
        const char* what;
        SlotValues slots;
        // A negative wet or diffusion means the row does not check it. dry has no such marker,
        // because mix 1 gives a slightly negative gain that must itself be compared.
        double dry, wet, diffusion;
    };
    // Mix 1: dry is cosf(pi/2 as float), about -4.4e-8, not exactly 0.
    const Case cases[] = {
        { "gravity 1 in Principia caps diffusion", knobs (0.5f, 1.0f, 0.5f, 0.5f, 0.5f, 2.0f, 1.0f), 0.65777, -1.0, 0.78 },
        { "mix 0: no wet, dry by distance", knobs (0.5f, 0.5f, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f), 40.0 / 43.0, 0.0, -1.0 },
        { "mix 1", knobs (0.5f, 0.5f, 0.5f, 0.0f, 1.0f, 0.0f, 1.0f), -4.371139e-8, 1.8 / std::pow (1.76896, 0.2), -1.0 },
        { "distance 0 leaves dry unattenuated", knobs (0.5f, 0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 1.0f), 1.0, 0.0, -1.0 },
        { "distance at 40 m leaves dry unattenuated", knobs (0.5f, 0.5f, 0.5f, (40.0f - 0.3f) / 85.4f, 0.0f, 0.0f, 1.0f), 1.0, 0.0, -1.0 },
        { "footswitch off: dry at unity", knobs (0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f, 0.0f), 1.0, 1.13557, -1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto t = mapKnobs (c.slots, 44100.0);
        EXPECT_NEAR (t.dryGain, c.dry, 1e-5);
        if (c.wet >= 0.0)
        {
            EXPECT_NEAR (t.wetGain, c.wet, 1e-5);
        }
        if (c.diffusion >= 0.0)
        {
            EXPECT_NEAR (t.diffusion, c.diffusion, 1e-6);
        }
    }
}

TEST (KnobMapping, FootswitchAndOrbitSettings)
{
    // Mix and distance at 0.5 would give a dry gain of about 0.658 with the footswitch on; off
    // overrides both, so exact values are expected.
    const auto off = mapKnobs (knobs (0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 0.0f), 48000.0);
    EXPECT_EQ (off.inputGain, 0.0f);
    EXPECT_EQ (off.dryGain, 1.0f);

    // Gravity 1 and orbit 0: a = 0.5 m, mu about 87.7, the perturber at 0.28 central masses.
    const auto fast = mapKnobs (knobs (0.5f, 1.0f, 0.0f, 0.5f, 0.5f, 2.0f, 1.0f), 48000.0);
    EXPECT_NEAR (fast.orbitRadiusMetres, 0.5f, 1e-6f);
    EXPECT_NEAR (fast.gravitationalParameter, 87.67, 0.01);
    EXPECT_NEAR (fast.perturberMass, 0.28, 1e-6);
    EXPECT_NEAR (fast.eccentricity, 0.3f, 1e-7f);
    EXPECT_NEAR (fast.resonatorGain, 1.0f, 1e-7f);
}

TEST (KnobMapping, ModeRoundsToNearestEvenAndClamps)
{
    // Rounding halves upwards would also turn 1.5 into 2, and 2.5 into 3, clamped to 2. Only the
    // 0.5 row tells the two rules apart, as it would become 1.
    const std::pair<float, int> cases[] = { { 0.5f, 0 }, { 1.5f, 2 }, { 2.5f, 2 }, { -3.0f, 0 }, { 7.0f, 2 }, { 1.4f, 1 }, { 0.0f, 0 } };
    for (const auto& [value, expected] : cases)
    {
        EXPECT_EQ (modeFromSlot (value), expected) << value;
        // Going through mapKnobs() as well shows that the full mapping uses the same rounding as
        // the helper.
        EXPECT_EQ (mapKnobs (knobs (0.5f, 0.5f, 0.5f, 0.5f, 0.5f, value, 1.0f), 44100.0).mode, expected) << value;
    }
}
