// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "dsp/Parameters.h"

#include <array>

// The knobs, the mode and the footswitch turned into the engine's targets: a pure function,
// computed once per block.

namespace veltrane
{
// The three rooms: Apple (still), Orbital (Kepler ellipse), Principia (three-body orbit).
enum Mode
{
    apple,
    orbital,
    principia
};

struct KnobTargets
{
    int mode = apple;

    // Smoothed per sample.
    float sizeScale = 1.0f;
    float decayTimeSeconds = 2.0f;
    float dampingHz = 6000.0f;
    float diffusion = 0.5f;
    float modDepthSamples = 0.0f;
    float rotation = 0.0f; // radians per unit of orbit sine
    float propagationSamples = 0.0f;
    float wetGain = 0.0f;
    float dryGain = 1.0f;
    float inputGain = 1.0f;
    float massScale = 1.0f;
    float speedOfSoundMetresPerSecond = 343.2f;
    float resonatorGain = 0.5f;

    // Held for the block.
    float lfoRateHz = 0.3f;
    float orbitRadiusMetres = 2.0f;
    float gravitationalParameter = 4.93f;
    float eccentricity = 0.3f;
    double perturberMass = 0.1;
};

// The mode a slot value selects: rounded to the nearest integer (halves to even), then clamped.
int modeFromSlot (float value) noexcept;

KnobTargets mapKnobs (const SlotValues& slots, double sampleRate) noexcept;
} // namespace veltrane
