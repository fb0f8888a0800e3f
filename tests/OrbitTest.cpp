// SPDX-License-Identifier: AGPL-3.0-or-later
// The orbit on its own: Kepler's ellipse, the three-body integrator and their guards.
#include "dsp/Orbit.h"
#include "dsp/KnobMapping.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace veltrane;

namespace
{
// Radius in metres, gravitational parameter, eccentricity and perturber mass, in that order. The
// expected figures in the tests come from these: 2 x 0.3 = 0.6 m is the radial swing, and 4.93 / 2
// cubed is the mean motion squared.
const Orbit::Settings noon{ 2.0f, 4.93f, 0.3f, 0.16 };

// One update, as updateMany makes them a run's worth at a time.
Orbit::Output update (Orbit& orbit, double dtSeconds, int mode, const Orbit::Settings& settings)
{
    Orbit::Output output;
    orbit.updateMany (dtSeconds, mode, settings, &output, 1);
    return output;
}
} // namespace

TEST (Orbit, KeplerEllipseAtPerihelionAndHalfAPeriodLater)
{
    Orbit orbit;
    // A step of zero seconds reads the orbit where it starts, at perihelion, without moving it.
    auto o = update (orbit, 0.0, orbital, noon);
    EXPECT_NEAR (o.radialOffsetMetres, -0.6f, 1e-6f);
    // Proximity is the radius over the distance: 1 / (1 - 0.3) here, and 1 / (1 + 0.3) = 0.76923
    // at the far end.
    EXPECT_NEAR (o.proximity, 1.4286f, 1e-4f);
    EXPECT_NEAR (o.sine, 0.0f, 1e-6f);

    // Mean motion sqrt(4.93 / 8), about 0.785 rad/s: one revolution in about 8 s.
    update (orbit, 1.0, orbital, noon);
    EXPECT_NEAR (orbit.getState().meanAnomaly, 0.785, 5e-4);

    // Half a period has to be counted from perihelion, not from the second already run.
    orbit.restart();
    const auto halfPeriod = juce::MathConstants<double>::pi / std::sqrt (4.93f / 8.0);
    o = update (orbit, halfPeriod, orbital, noon);
    EXPECT_NEAR (o.radialOffsetMetres, 0.6f, 1e-5f);
    EXPECT_NEAR (o.proximity, 0.76923f, 1e-5f);
}

TEST (Orbit, CircleWhenEccentricityIsZero)
{
    Orbit orbit;
    auto circle = noon;
    circle.eccentricity = 0.0f;
    // Fifty steps of 0.1 s cover about 3.9 rad, past half a revolution, so the sine is checked
    // with both signs. On a circle the mean anomaly is the angle itself.
    for (int step = 0; step < 50; ++step)
    {
        const auto o = update (orbit, 0.1, orbital, circle);
        EXPECT_NEAR (o.radialOffsetMetres, 0.0f, 1e-6f);
        EXPECT_NEAR (o.proximity, 1.0f, 1e-6f);
        EXPECT_NEAR (o.sine, std::sin (orbit.getState().meanAnomaly), 1e-6);
    }
}

TEST (Orbit, AppleHoldsTheSourceStill)
{
    Orbit orbit;
    // Moves the source off its neutral place first, so the exact 0, 1 and 0 below cannot be left
    // over from a fresh orbit.
    update (orbit, 0.5, orbital, noon);
    const auto o = update (orbit, 0.5, apple, noon);
    EXPECT_EQ (o.radialOffsetMetres, 0.0f);
    EXPECT_EQ (o.proximity, 1.0f);
    EXPECT_EQ (o.sine, 0.0f);
}

TEST (Orbit, PrincipiaStartsOnTheEllipseAndReplacesNonFiniteStates)
{
    Orbit orbit;
    // The eccentricity is a float widened to double.
    const auto e = static_cast<double> (0.3f);
    // The semi-minor axis when the semi-major axis is 1, about 0.954. The body's coordinates are
    // in that unit, with the focus at the origin.
    const auto minor = std::sqrt (1.0 - e * e);

    // A nanosecond is enough to start the integrator yet moves the body by less than the 1e-8
    // allowed below.
    update (orbit, 1e-9, principia, noon);
    EXPECT_TRUE (orbit.getState().integratorReady);
    const auto E = orbit.getState().eccentricAnomaly;
    EXPECT_NEAR (orbit.getState().bodyX, std::cos (E) - e, 1e-8);
    EXPECT_NEAR (orbit.getState().bodyY, minor * std::sin (E), 1e-8);

    // One position and one velocity, each spoilt in turn: a guard that looked only at the position
    // would miss the second.
    for (auto poisoned : { &Orbit::State::bodyX, &Orbit::State::bodyVY })
    {
        auto state = orbit.getState();
        state.*poisoned = std::numeric_limits<double>::quiet_NaN();
        orbit.setState (state);
        const auto o = update (orbit, 32.0 / 44100.0, principia, noon);
        const auto& s = orbit.getState();
        // The tolerance is tight because the body is placed on the ellipse at the current
        // eccentric anomaly, not integrated towards it.
        EXPECT_NEAR (s.bodyX, std::cos (s.eccentricAnomaly) - e, 1e-12);
        EXPECT_NEAR (s.bodyY, minor * std::sin (s.eccentricAnomaly), 1e-12);
        EXPECT_TRUE (std::isfinite (s.bodyVX) && std::isfinite (s.bodyVY));
        EXPECT_TRUE (std::isfinite (o.radialOffsetMetres) && std::isfinite (o.proximity) && std::isfinite (o.sine));
    }

    // Flung out of the ring: back on the ellipse as well.
    auto flung = orbit.getState();
    // Distances are in semi-major axes, so 5 lies well beyond the ring's outer edge at 3.
    flung.bodyX = 5.0;
    orbit.setState (flung);
    // This step lasts about 0.7 ms, too short for the body to travel back from 5 by itself.
    update (orbit, 32.0 / 44100.0, principia, noon);
    EXPECT_LT (std::hypot (orbit.getState().bodyX, orbit.getState().bodyY), 3.0);
}

TEST (Orbit, RestartReturnsToPerihelion)
{
    Orbit orbit;
    update (orbit, 2.0, principia, noon);
    // The mean anomaly advances in Principia mode too, and the restart needs something to undo.
    EXPECT_GT (orbit.getState().meanAnomaly, 0.1);
    orbit.restart();
    EXPECT_EQ (orbit.getState().meanAnomaly, 0.0);
    EXPECT_EQ (orbit.getState().eccentricAnomaly, 0.0);
    EXPECT_FALSE (orbit.getState().integratorReady);
    // Neutral, not the 1.4286 of perihelion: a restart resets the output without working out the
    // ellipse.
    EXPECT_EQ (orbit.getOutput().proximity, 1.0f);
}

TEST (Orbit, PrincipiaStaysInItsRingForAnHour)
{
    // Gravity 1, orbit 0: the fastest orbit, the strongest perturbation.
    const auto t = mapKnobs ({ 0.5f, 1.0f, 0.0f, 0.5f, 0.5f, 2.0f, 1.0f }, 44100.0);
    const Orbit::Settings fastest{ t.orbitRadiusMetres, t.gravitationalParameter, t.eccentricity, t.perturberMass };
    Orbit orbit;
    const auto dt = 32.0 / 44100.0;
    // About 4.96 million updates of 32 samples each. The checks in the loop are ASSERTs so that
    // the first failure ends the run instead of being reported millions of times.
    const auto updates = static_cast<long> (3600.0 / dt);
    for (long u = 0; u < updates; ++u)
    {
        const auto o = update (orbit, dt, principia, fastest);
        const auto rho = std::hypot (orbit.getState().bodyX, orbit.getState().bodyY);
        ASSERT_TRUE (rho > 0.25 && rho < 3.0) << "update " << u;
        ASSERT_TRUE (std::isfinite (o.radialOffsetMetres) && std::isfinite (o.sine));
        // The plain reciprocal of the distance could run from 0.33 to 4 across the ring; the
        // output has to keep to this narrower span.
        ASSERT_GE (o.proximity, 0.6f);
        ASSERT_LE (o.proximity, 1.6f);
    }
}

TEST (Orbit, UpdatesAtOnceGiveTheBitsOfUpdatesOneAtATime)
{
    // The ellipse's solutions run side by side, each with its own number of Newton steps (high
    // eccentricities take the most); the perturber's path is worked out many steps ahead.
    const struct
    {
        int mode;
        float eccentricity;
        double dt;
        // At most Orbit::maxUpdatesAtOnce, the length of the array that takes the outputs.
        int count;
    } cases[] = {
        { orbital, 0.3f, 32.0 / 48000.0, 16 },
        { orbital, 0.0f, 32.0 / 44100.0, 7 },
        { orbital, 0.9f, 0.05, 16 },
        { orbital, 0.97f, 0.37, 13 },
        { orbital, 0.5f, 32.0 / 8000.0, 1 },
        { principia, 0.3f, 32.0 / 48000.0, 16 },
        { principia, 0.6f, 0.37, 16 }, // fifteen integrator steps an update
        { apple, 0.3f, 32.0 / 48000.0, 3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "mode " << c.mode << ", e " << c.eccentricity << ", dt " << c.dt << ", count " << c.count);
        auto settings = noon;
        settings.eccentricity = c.eccentricity;
        // Both start fresh for each case and keep their state through the 40 rounds, so a
        // difference in one batch carries into the next.
        Orbit one, many;
        for (int round = 0; round < 40; ++round)
        {
            Orbit::Output outputs[Orbit::maxUpdatesAtOnce];
            many.updateMany (c.dt, c.mode, settings, outputs, c.count);
            for (int k = 0; k < c.count; ++k)
            {
                const auto expected = update (one, c.dt, c.mode, settings);
                // Compares bytes, not values: 0 and -0 count as different, and any padding in
                // Output would be compared as well.
                ASSERT_EQ (std::memcmp (&expected, &outputs[k], sizeof (expected)), 0) << "round " << round << ", update " << k;
            }
            // Both orbits have now made the same number of updates, so their states can be
            // compared.
            const auto a = one.getState(), b = many.getState();
            ASSERT_EQ (std::memcmp (&a.meanAnomaly, &b.meanAnomaly, sizeof (double)), 0);
            ASSERT_EQ (std::memcmp (&a.eccentricAnomaly, &b.eccentricAnomaly, sizeof (double)), 0);
            ASSERT_EQ (std::memcmp (&a.bodyX, &b.bodyX, sizeof (double)), 0);
        }
    }
}
