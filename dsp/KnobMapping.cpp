// SPDX-License-Identifier: AGPL-3.0-or-later
#include "dsp/KnobMapping.h"

#include "dsp/VectorSine.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace veltrane
{
namespace
{
constexpr std::array<float, 3> modeLfoRateHz{ 0.35f, 0.45f, 0.3f };
constexpr std::array<float, 3> modeDampingBaseHz{ 4500.0f, 6000.0f, 8000.0f };
constexpr std::array<float, 3> modeDepthMsPerOrbit{ 0.7f, 2.2f, 3.5f };
constexpr std::array<float, 3> modeRotationPerOrbit{ 0.0f, 0.7f, 0.9f };
constexpr std::array<float, 3> modeDiffusionBonus{ 0.0f, 0.0f, 0.05f };
constexpr std::array<float, 3> modeEccentricity{ 0.15f, 0.3f, 0.3f };
constexpr std::array<float, 3> modeResonatorGain{ 0.5f, 0.8f, 1.0f };
// gamma * p / rho with p = 101325 Pa, rho = 1.204 kg/m^3; gamma 1.4, or 1.0 for Principia. m^2/s^2.
constexpr std::array<double, 3> modeSquaredSpeedOfSound{ 117819.76744186047, 117819.76744186047, 84156.97674418605 };

// Distance knob to listener distance: metres per unit and the nearest distance.
constexpr float distanceMetresPerUnit = 85.4f;
constexpr float minDistanceMetres = 0.3f;
// Orbit knob to radius: 16^orbit times half a metre.
constexpr float orbitRadiusBase = 16.0f;
constexpr float orbitRadiusAtZeroMetres = 0.5f;
// Gravity knob to the central body's strength: 10^((g - 0.5) * 2.5) times 4.93 m^3/s^2.
constexpr float gravityDecades = 2.5f;
constexpr float gravitationalParameterAtNoon = 4.93f;
// Mass knob to the mass factor: 16^(mass - 0.5).
constexpr float massScaleBase = 16.0f;
// Gravity knob to the perturbing body's mass, in central-body units.
constexpr double perturberMassPerGravity = 0.24;
constexpr double minPerturberMass = 0.04;
// Gravity lengthens the decay and darkens the damping.
constexpr float decayPerGravity = 0.5f;
constexpr float decayAtZeroGravity = 0.85f;
constexpr float dampingLossPerGravity = 0.4f;
// Diffusion: a base, more with gravity, capped below instability.
constexpr float diffusionPerGravity = 0.4f;
constexpr float diffusionAtZeroGravity = 0.35f;
constexpr float maxDiffusion = 0.78f;
// Equal-power mix; the wet level falls with the fifth root of the decay.
constexpr float halfPi = 1.5707964f;
constexpr float wetLevel = 1.8f;
constexpr float minDecayForWetLevel = 0.2f;
constexpr float wetDecayExponent = 0.2f;
constexpr float unattenuatedDistanceMetres = 40.0f;

// Mass knob to decay (before gravity's share) and room size, per mode: a line through a point at
// mass 0; Apple's decay grows with mass to the power 1.5.
constexpr std::array<float, 3> modeDecaySecondsPerMass{ 3.7f, 10.5f, 36.0f };
constexpr std::array<float, 3> modeDecaySecondsAtZeroMass{ 0.3f, 1.5f, 4.0f };
constexpr float appleDecayMassExponent = 1.5f;
constexpr std::array<float, 3> modeSizePerMass{ 0.9f, 1.2f, 1.8f };
constexpr std::array<float, 3> modeSizeAtZeroMass{ 0.45f, 0.8f, 1.2f };

float decayFactor (int mode, float mass)
{
    const auto m = static_cast<size_t> (mode);
    const auto growth = mode == apple ? std::pow (mass, appleDecayMassExponent) : mass;
    return growth * modeDecaySecondsPerMass[m] + modeDecaySecondsAtZeroMass[m];
}

float sizeTargetFor (int mode, float mass)
{
    const auto m = static_cast<size_t> (mode);
    return mass * modeSizePerMass[m] + modeSizeAtZeroMass[m];
}
} // namespace

int modeFromSlot (float value) noexcept
{
    return juce::jlimit (0, 2, juce::roundToInt (value));
}

KnobTargets mapKnobs (const SlotValues& slots, double sampleRate) noexcept
{
    const auto mass = slots[massSlot];
    const auto gravity = slots[gravitySlot];
    const auto orbit = slots[orbitSlot];
    const auto distance = slots[distanceSlot];
    const auto mix = slots[mixSlot];
    const auto mode = modeFromSlot (slots[modeSlot]);
    const auto isActive = slots[activeSlot] > 0.5f;
    const auto m = static_cast<size_t> (mode);
    const auto sr = static_cast<float> (sampleRate);

    KnobTargets t;
    t.mode = mode;
    t.speedOfSoundMetresPerSecond = static_cast<float> (std::sqrt (modeSquaredSpeedOfSound[m]));
    const auto distanceMetres = distance * distanceMetresPerUnit + minDistanceMetres;
    t.orbitRadiusMetres = std::pow (orbitRadiusBase, orbit) * orbitRadiusAtZeroMetres;
    t.gravitationalParameter = std::pow (10.0f, (gravity - 0.5f) * gravityDecades) * gravitationalParameterAtNoon;
    t.massScale = std::pow (massScaleBase, mass - 0.5f);
    t.eccentricity = modeEccentricity[m];
    t.resonatorGain = modeResonatorGain[m];
    t.perturberMass = static_cast<double> (gravity) * perturberMassPerGravity + minPerturberMass;
    t.lfoRateHz = modeLfoRateHz[m];

    const auto decayBase = gravity * decayPerGravity + decayAtZeroGravity;
    const auto dampBase = 1.0f - gravity * dampingLossPerGravity;
    t.decayTimeSeconds = decayBase * decayFactor (mode, mass);
    t.sizeScale = sizeTargetFor (mode, mass);
    t.dampingHz = dampBase * modeDampingBaseHz[m];
    t.diffusion = std::min ((gravity * diffusionPerGravity + diffusionAtZeroGravity) + modeDiffusionBonus[m], maxDiffusion);
    t.modDepthSamples = ((modeDepthMsPerOrbit[m] * orbit) * 0.001f) * sr;
    t.rotation = modeRotationPerOrbit[m] * orbit;
    t.propagationSamples = (distanceMetres / t.speedOfSoundMetresPerSecond) * sr;
    const auto angle = mix * halfPi;
    t.dryGain = isActive ? vectorsine::portableCos (angle) * std::min (unattenuatedDistanceMetres / distanceMetres, 1.0f) : 1.0f;
    t.wetGain = vectorsine::portableSin (angle) * (wetLevel / std::pow (std::max (minDecayForWetLevel, t.decayTimeSeconds), wetDecayExponent));
    t.inputGain = isActive ? 1.0f : 0.0f;
    return t;
}
} // namespace veltrane
