// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "dsp/VectorSine.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstring>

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

// juce::SmoothedValue's linear ramp, each value counted back from the target: a ramp ends on its
// target, where the base's sum of rounded steps leaves a jump of up to a few thousandths (a click
// when the value is a delay). landsOnTarget false gives the base's values.
class Ramp : public juce::SmoothedValue<float>
{
public:
    void setTargetValue (float newValue) noexcept
    {
        const auto targetBefore = target;
        const auto countdownBefore = countdown;
        SmoothedValue::setTargetValue (newValue);
        const auto moved = std::memcmp (&targetBefore, &target, sizeof (float)) != 0 || countdownBefore != countdown;
        if (moved && countdown > 0)
            step = (target - currentValue) / static_cast<float> (countdown);
    }

    float getNextValue() noexcept
    {
        if (!landsOnTarget)
            return SmoothedValue::getNextValue();
        if (countdown <= 0)
            return target;
        --countdown;
        currentValue = target - step * static_cast<float> (countdown);
        return currentValue;
    }

    bool landsOnTarget = true;

private:
    float step = 0.0f;
};

// Mass-spring-damper, semi-implicit Euler; returns the new velocity.
inline float resonatorStep (float& position, float& velocity, float drive, float stiffness, float damping, float timeStep) noexcept
{
    velocity = ((drive - position * stiffness) - velocity * damping) * timeStep + velocity;
    position = velocity * timeStep + position;
    return velocity;
}
} // namespace blocks
