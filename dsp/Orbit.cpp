// SPDX-License-Identifier: AGPL-3.0-or-later
#include "dsp/Orbit.h"

#include "dsp/KnobMapping.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace veltrane
{
namespace
{
constexpr double keplerTolerance = 1e-12;
// A ceiling on Newton steps, so a solve that never meets the tolerance still ends in bounded time.
constexpr int keplerMaxIterations = 12;
constexpr double maxIntegratorStep = 0.02; // normalised time units
constexpr double perturberRadius = 2.6;    // semi-major axes
constexpr double softeningSquared = 0.0025;
// Both limits are in semi-major axes and exclusive: a body found at or beyond either after an
// update is put back on the ellipse.
constexpr double minBodyRadius = 0.25;
constexpr double maxBodyRadius = 3.0;
constexpr float minSourceDistanceMetres = 0.05f;
constexpr float minProximity = 0.6f;
constexpr float maxProximity = 1.6f;
} // namespace

// Clearing integratorReady makes the next principia update seed the body from the ellipse, so its
// old position and velocity need no reset here.
void Orbit::restart() noexcept
{
    state.meanAnomaly = 0.0;
    state.eccentricAnomaly = 0.0;
    eccentricAnomalyStale = false;
    state.integratorReady = false;
    output = {};
}

// The stale flag must travel with the state: it tells whether the stored eccentric anomaly still
// belongs to the stored mean anomaly.
void Orbit::restore (const Snapshot& s) noexcept
{
    state = s.state;
    eccentricAnomalyStale = s.eccentricAnomalyStale;
    output = s.output;
}

// Advances the orbit by count equal time steps and writes one output per step. A snapshot in
// after[k] holds what k + 1 updates leave behind, so restoring it resumes from there. The count
// must be at least 1, as the last output is read at the end, and at most maxUpdatesAtOnce, the
// size of the local arrays.
void Orbit::updateMany (double dtSeconds, int mode, const Settings& settings, Output* outputs, int count, Snapshot* after) noexcept
{
    jassert (count >= 1 && count <= maxUpdatesAtOnce);
    // The still mode reports a zeroed output and leaves the anomalies and the body where they are,
    // so a later moving mode carries on from them.
    if (mode == apple)
    {
        output = {};
        std::fill (outputs, outputs + count, output);
        if (after != nullptr)
            std::fill (after, after + count, snapshot());
        return;
    }

    // Kept in the state because getState and getPosition work from it later, without the settings.
    state.eccentricity = static_cast<double> (settings.eccentricity);
    const auto e = state.eccentricity;
    const auto delta = angleStep (dtSeconds, settings);

    if (mode == orbital)
    {
        // The ellipse's points depend on the mean anomaly alone, so their solutions are independent.
        double meanAnomalies[maxUpdatesAtOnce], eccentricAnomalies[maxUpdatesAtOnce];
        for (int k = 0; k < count; ++k)
            meanAnomalies[k] = advanceMeanAnomaly (delta);
        solveKeplerMany (meanAnomalies, e, eccentricAnomalies, count);
        state.eccentricAnomaly = eccentricAnomalies[count - 1];
        eccentricAnomalyStale = false;
        for (int k = 0; k < count; ++k)
        {
            const auto E = eccentricAnomalies[k];
            outputs[k] = outputAt (std::cos (E) - e, std::sqrt (1.0 - e * e) * std::sin (E), settings);
            if (after != nullptr)
            {
                after[k] = { state, false, outputs[k] };
                // By now the shared state holds the last update's mean anomaly, so each snapshot
                // gets its own pair of anomalies.
                after[k].state.meanAnomaly = meanAnomalies[k];
                after[k].state.eccentricAnomaly = E;
            }
        }
    }
    else
    {
        // Velocity Verlet, in steps no longer than maxIntegratorStep.
        const auto steps = std::max (1, static_cast<int> (std::ceil (delta / maxIntegratorStep)));
        const auto h = delta / steps;
        const auto half = h * 0.5;
        const auto R = perturberRadius;
        const auto perturberMass = settings.perturberMass;
        // Kepler's third law for a circle of radius R around a central mass of 1 plus the
        // perturber's own. For a perturber mass of 0.1 that is about 0.25 radians per time unit.
        const auto turnPerStep = std::sqrt ((perturberMass + 1.0) / ((R * R) * R)) * h;

        // The perturber circles on its own, so its positions for many steps are worked out
        // together, their independent sines overlapping; each step starts where the last one's
        // second half left it.
        constexpr int pathSteps = 64;
        double angles[pathSteps + 1], px[pathSteps + 1], py[pathSteps + 1];
        // Counted over all updates, because a batch of perturber positions may span several: 3
        // steps for 30 updates make 90, worked out as 64 and then 26.
        auto stepsLeft = static_cast<long long> (steps) * count;
        int pathAt = 0, pathLength = 0;

        for (int k = 0; k < count; ++k)
        {
            advanceMeanAnomaly (delta);
            // The integrator needs the ellipse's point only to start from; until then E waits.
            eccentricAnomalyStale = true;
            if (!state.integratorReady)
            {
                startIntegratorOnEllipse();
                state.integratorReady = true;
            }

            for (int step = 0; step < steps; ++step)
            {
                if (pathAt == pathLength)
                {
                    pathLength = static_cast<int> (std::min<long long> (pathSteps, stepsLeft));
                    stepsLeft -= pathLength;
                    angles[0] = state.perturberAngle;
                    for (int i = 0; i < pathLength; ++i)
                        angles[i + 1] = turnPerStep + angles[i];
                    // One point more than there are steps, since step i needs the perturber at its
                    // start and at its end.
                    for (int i = 0; i <= pathLength; ++i)
                    {
                        px[i] = std::cos (angles[i]) * R;
                        py[i] = std::sin (angles[i]) * R;
                    }
                    pathAt = 0;
                }
                const auto i = pathAt++;

                double ax, ay;
                // Half a kick from the forces at the step's start, a full drift, then half a kick
                // from the forces at its end. The second kick must see the moved body and the
                // moved perturber.
                acceleration (state.bodyX, state.bodyY, px[i], py[i], perturberMass, ax, ay);
                state.bodyVX = half * ax + state.bodyVX;
                state.bodyVY = half * ay + state.bodyVY;

                state.bodyX = state.bodyX + state.bodyVX * h;
                state.bodyY = state.bodyY + state.bodyVY * h;
                state.perturberAngle = angles[i + 1];

                acceleration (state.bodyX, state.bodyY, px[i + 1], py[i + 1], perturberMass, ax, ay);
                state.bodyVX = half * ax + state.bodyVX;
                state.bodyVY = half * ay + state.bodyVY;
            }

            // Escaped, fallen in or no longer finite: back onto the ellipse.
            const auto rho = std::sqrt (state.bodyY * state.bodyY + state.bodyX * state.bodyX);
            const auto finite = std::isfinite (state.bodyX) && std::isfinite (state.bodyY) && std::isfinite (state.bodyVX) && std::isfinite (state.bodyVY);
            // The negated comparisons also catch a NaN radius. The restart uses the mean anomaly,
            // which kept advancing meanwhile, and leaves the perturber's angle alone, so positions
            // already worked out stay valid.
            if (!finite || !(rho > minBodyRadius) || !(rho < maxBodyRadius))
                startIntegratorOnEllipse();

            outputs[k] = outputAt (state.bodyX, state.bodyY, settings);
            if (after != nullptr)
                after[k] = { state, eccentricAnomalyStale, outputs[k] };
        }
    }
    output = outputs[count - 1];
}

// With the semi-major axis and central strength scaled to 1, the mean anomaly's advance in radians
// is also the integrator's elapsed time, so one delta serves both modes. Radius 2 and strength
// 4.93 give sqrt(4.93 / 8), about 0.785 per second.
double Orbit::angleStep (double dtSeconds, const Settings& settings) noexcept
{
    // The mean motion of an orbit of this radius, in normalised time.
    const auto a = static_cast<double> (settings.radiusMetres);
    const auto mu = static_cast<double> (settings.gravitationalParameter);
    return std::sqrt (mu / ((a * a) * a)) * dtSeconds;
}

double Orbit::advanceMeanAnomaly (double delta) noexcept
{
    const auto fullTurn = juce::MathConstants<double>::twoPi;
    auto M = state.meanAnomaly + delta;
    // Floor rather than truncation wraps a negative sum upwards too. 6.4 becomes about 0.117.
    M = M - std::floor (M / fullTurn) * fullTurn;
    state.meanAnomaly = M;
    return M;
}

// Takes a point in semi-major axes, with the central body at the origin. Proximity is the nominal
// radius over the actual distance, limited to 0.6 to 1.6: at 0.7 axes it is about 1.43.
Orbit::Output Orbit::outputAt (double x, double y, const Settings& settings) noexcept
{
    const auto radius = settings.radiusMetres;
    const auto a = static_cast<double> (radius);
    const auto r = static_cast<float> (std::sqrt (x * x + y * y) * a);
    const auto yScaled = static_cast<float> (a * y);
    Output o;
    o.radialOffsetMetres = r - radius;
    o.proximity = juce::jlimit (minProximity, maxProximity, radius / std::max (r, minSourceDistanceMetres));
    o.sine = r > 0.0f ? yScaled / r : 0.0f;
    return o;
}

// The ellipse's farthest distance over its nearest, in decibels, capped at what the proximity
// limits allow, about 8.5 dB. An eccentricity of 0.3 gives 1.3 / 0.7, about 5.4 dB. Clamping it to
// 0.9 keeps the divisor above zero.
double Orbit::proximitySwingDecibels (int mode, float eccentricity) noexcept
{
    if (mode == apple)
        return 0.0;
    const auto e = std::clamp (static_cast<double> (eccentricity), 0.0, 0.9);
    return std::min (20.0 * std::log10 ((1.0 + e) / (1.0 - e)), 20.0 * std::log10 (static_cast<double> (maxProximity / minProximity)));
}

void Orbit::getPosition (int mode, float radiusMetres, double& x, double& y) const noexcept
{
    const auto a = static_cast<double> (radiusMetres);
    // The fallback point, one radius out on the x axis, serves the still mode and principia before
    // its integrator has started.
    x = 1.0;
    y = 0.0;
    if (mode == orbital)
    {
        x = std::cos (state.eccentricAnomaly) - state.eccentricity;
        y = std::sqrt (1.0 - state.eccentricity * state.eccentricity) * std::sin (state.eccentricAnomaly);
    }
    else if (mode == principia && state.integratorReady)
    {
        x = state.bodyX;
        y = state.bodyY;
    }
    x *= a;
    y *= a;
}

double Orbit::solveKepler (double meanAnomaly, double e) noexcept
{
    double E;
    solveKeplerMany (&meanAnomaly, e, &E, 1);
    return E;
}

void Orbit::solveKeplerMany (const double* meanAnomalies, double e, double* eccentricAnomalies, int count) noexcept
{
    // Kepler's equation E - e sin E = M by Newton's iteration, on every problem side by side; each
    // stops where it alone would.
    bool solving[maxUpdatesAtOnce];
    for (int k = 0; k < count; ++k)
    {
        eccentricAnomalies[k] = meanAnomalies[k] + e * std::sin (meanAnomalies[k]);
        solving[k] = true;
    }
    for (int iteration = 0; iteration < keplerMaxIterations; ++iteration)
    {
        auto anySolving = false;
        for (int k = 0; k < count; ++k)
        {
            if (!solving[k])
                continue;
            const auto E = eccentricAnomalies[k];
            const auto f = (E - e * std::sin (E)) - meanAnomalies[k];
            // The slope 1 - e cos E stays positive for e below 1. With M = 1 and e = 0.3, the
            // first guess of about 1.252 moves to about 1.288.
            eccentricAnomalies[k] = E - f / (1.0 - e * std::cos (E));
            // The residual tested is the one from before this correction, so the final correction
            // is still applied. A NaN residual keeps iterating up to the limit.
            solving[k] = !(std::abs (f) < keplerTolerance);
            anySolving = anySolving || solving[k];
        }
        if (!anySolving)
            break;
    }
}

// Solves into a copy, because a const call can't update the stored anomaly or clear its flag.
Orbit::State Orbit::getState() const noexcept
{
    auto current = state;
    if (eccentricAnomalyStale)
        current.eccentricAnomaly = solveKepler (state.meanAnomaly, state.eccentricity);
    return current;
}

// The caller's eccentric anomaly is taken as matching its mean anomaly and won't be solved again
// before the next principia update.
void Orbit::setState (const State& newState) noexcept
{
    state = newState;
    eccentricAnomalyStale = false;
}

void Orbit::startIntegratorOnEllipse() noexcept
{
    const auto e = state.eccentricity;
    if (eccentricAnomalyStale)
    {
        state.eccentricAnomaly = solveKepler (state.meanAnomaly, e);
        eccentricAnomalyStale = false;
    }
    const auto E = state.eccentricAnomaly;
    const auto minorScale = std::sqrt (1.0 - e * e);
    const auto denominator = 1.0 - e * std::cos (E);

    state.bodyX = std::cos (E) - e;
    state.bodyY = minorScale * std::sin (E);
    // The ellipse's derivative in normalised time, where E advances at 1 / (1 - e cos E). At E = 0
    // and e = 0.3 the body sits at x = 0.7 with vy about 1.36.
    state.bodyVX = -std::sin (E) / denominator;
    state.bodyVY = (minorScale * std::cos (E)) / denominator;
}

void Orbit::acceleration (double x, double y, double px, double py, double perturberMass, double& ax, double& ay) const noexcept
{
    const auto r2 = x * x + y * y;
    const auto r3 = std::sqrt (r2) * r2;

    const auto dx = px - x;
    const auto dy = py - y;
    const auto s2 = (dy * dy + dx * dx) + softeningSquared;
    const auto s3 = std::sqrt (s2) * s2;

    const auto P2 = px * px + py * py;
    const auto P3 = std::sqrt (P2) * P2;

    // The origin rides on the central body, which the perturber also pulls, so that pull, px / P3,
    // is subtracted from the perturber's pull on the body. The last term is the central body's own
    // attraction, with mass 1 and no softening.
    ax = (dx / s3 - px / P3) * perturberMass + (-x) / r3;
    ay = (dy / s3 - py / P3) * perturberMass + (-y) / r3;
}
} // namespace veltrane
