// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "dsp/RunSmoother.h"
#include "dsp/VectorSine.h"

// The per-sample steps of the reference engine and of the building blocks' tests, one value at a time.

namespace blocks
{
static constexpr float twoPi = 6.2831855f;
static constexpr float inverseSqrtEight = 0.35355338f;

// One-pole lowpass; the new state is the output.
inline float onePole (float& state, float in, float coef) noexcept
{
    state = (in - state) * coef + state;
    return state;
}

// Advances the phase (in 0..1) first, then takes the sine.
inline float sineModulator (float& phase, float increment) noexcept
{
    phase = phase + increment;
    if (phase >= 1.0f)
        phase -= 1.0f;
    return veltrane::vectorsine::portableSin (phase * twoPi);
}

// Orthonormal Sylvester-Hadamard transform of eight values, in place.
inline void hadamard8 (float* h) noexcept
{
    for (int stride = 1; stride < 8; stride *= 2)
        for (int i = 0; i < 8; ++i)
            if ((i & stride) == 0)
            {
                const auto a = h[i];
                const auto b = h[i + stride];
                h[i] = a + b;
                h[i + stride] = a - b;
            }

    for (int i = 0; i < 8; ++i)
        h[i] *= inverseSqrtEight;
}

// The engine's smoother one value at a time; landsOnTarget false gives juce::SmoothedValue's own
// values, whose sum of rounded steps jumps at the ramp's end, as the engine was first written.
class Ramp : public veltrane::RunSmoother
{
public:
    float getNextValue() noexcept { return landsOnTarget ? RunSmoother::getNextValue() : SmoothedValue::getNextValue(); }

    bool landsOnTarget = true;
};

// Mass-spring-damper, semi-implicit Euler; returns the new velocity.
inline float resonatorStep (float& position, float& velocity, float drive, float stiffness, float damping, float timeStep) noexcept
{
    velocity = ((drive - position * stiffness) - velocity * damping) * timeStep + velocity;
    position = velocity * timeStep + position;
    return velocity;
}
} // namespace blocks
