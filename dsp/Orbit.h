// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Where the virtual source is: on a Kepler ellipse (Orbital) or integrated under the pull of a
// second body (Principia). All of it in double precision, in normalised units: a central body of
// unit strength and a semi-major axis of 1. Advanced at control rate; never allocates.

namespace veltrane
{
class Orbit
{
public:
    // The knobs' say in the orbit, held for a block.
    struct Settings
    {
        float radiusMetres = 2.0f;
        float gravitationalParameter = 4.93f;
        float eccentricity = 0.3f;
        double perturberMass = 0.1;
    };

    // What the signal path takes from the orbit.
    struct Output
    {
        float radialOffsetMetres = 0.0f; // distance from the circle of the orbit's radius
        float proximity = 1.0f;          // radius over distance, clamped
        float sine = 0.0f;               // sine of the source's angle around the listener
    };

    // The integrator's state, for tools that draw the orbit and tests that pose it.
    struct State
    {
        double eccentricity = 0.3; // of the ellipse the last update used
        double meanAnomaly = 0.0;
        double eccentricAnomaly = 0.0;
        double bodyX = 1.0, bodyY = 0.0;
        double bodyVX = 0.0, bodyVY = 1.0;
        double perturberAngle = 0.0; // grows without wrapping
        bool integratorReady = false;
    };

    // A mode change: back to perihelion, the integrator to start again from the ellipse.
    void restart() noexcept;

    // Everything an update changes, to go back to.
    struct Snapshot
    {
        State state;
        bool eccentricAnomalyStale = false;
        Output output;
    };
    Snapshot snapshot() const noexcept { return { state, eccentricAnomalyStale, output }; }
    void restore (const Snapshot& s) noexcept;

    // Advances by dtSeconds in the given mode (Apple holds the source still), count times at once:
    // each output exactly what that many updates one at a time would give, and where given, the
    // snapshot after each; at most maxUpdatesAtOnce. The ellipse's independent solutions, and the
    // perturber's sines, overlap in the processor.
    static constexpr int maxUpdatesAtOnce = 16;
    void updateMany (double dtSeconds, int mode, const Settings& settings, Output* outputs, int count, Snapshot* after = nullptr) noexcept;

    const Output& getOutput() const noexcept { return output; }
    // The state as of the last update; in Principia the ellipse's eccentric anomaly is solved only
    // when asked for, since the integrator alone moves the source.
    State getState() const noexcept;
    void setState (const State& newState) noexcept;

    // How far the proximity gain swings over an orbit in this mode, in decibels: the ellipse's
    // perihelion against its aphelion (the integrator starts from that ellipse); 0 in Apple.
    static double proximitySwingDecibels (int mode, float eccentricity) noexcept;

    // The source's position around the listener in metres, for the mode of the last update.
    void getPosition (int mode, float radiusMetres, double& x, double& y) const noexcept;

private:
    static double solveKepler (double meanAnomaly, double eccentricity) noexcept;
    static void solveKeplerMany (const double* meanAnomalies, double eccentricity, double* eccentricAnomalies, int count) noexcept;
    static Output outputAt (double x, double y, const Settings& settings) noexcept;
    static double angleStep (double dtSeconds, const Settings& settings) noexcept;
    double advanceMeanAnomaly (double delta) noexcept;
    void startIntegratorOnEllipse() noexcept;
    void acceleration (double x, double y, double px, double py, double perturberMass, double& ax, double& ay) const noexcept;

    State state;
    bool eccentricAnomalyStale = false; // state.eccentricAnomaly lags the mean anomaly
    Output output;
};
} // namespace veltrane
