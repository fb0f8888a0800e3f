// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cstring>

namespace veltrane
{
// A linear juce::SmoothedValue that hands out a run of values at once. Each value is counted back
// from the target (target - step x samples left), so a ramp ends exactly on its target: the base's
// sum of rounded steps drifts, and its last sample jumps back by up to a few thousandths, a click
// when the value is a delay length. The step is the base's own formula, set whenever a new target
// starts a ramp.
class RunSmoother : public juce::SmoothedValue<float>
{
public:
    // As the base; never allocates.
    void setTargetValue (float newValue) noexcept
    {
        const auto targetBefore = target;
        const auto countdownBefore = countdown;
        SmoothedValue::setTargetValue (newValue);

        // The base sets a new step only when it starts a ramp, which moves the target or the countdown.
        const auto moved = std::memcmp (&targetBefore, &target, sizeof (float)) != 0 || countdownBefore != countdown;
        if (moved && countdown > 0)
            runStep = (target - currentValue) / static_cast<float> (countdown);
    }

    // The next value of the ramp, one sample at a time.
    float getNextValue() noexcept
    {
        if (countdown <= 0)
            return target;
        --countdown;
        currentValue = valueWithLeft (countdown);
        return currentValue;
    }

    // The next n values, as n calls of getNextValue() would give them. Never allocates. A settled
    // smoother leaves out alone where its last fill already wrote the same value there (nothing
    // else writes to a smoother's run buffer).
    void fill (float* out, int n) noexcept
    {
        if (countdown <= 0)
        {
            if (out != constantOut || n > constantLength || std::memcmp (&constantValue, &target, sizeof (float)) != 0)
            {
                std::fill (out, out + n, target);
                constantOut = out;
                constantLength = n;
                constantValue = target;
            }
            return;
        }
        constantOut = nullptr;
        const auto ramping = std::min (n, countdown);
        for (int i = 0; i < ramping; ++i)
            out[i] = valueWithLeft (countdown - 1 - i);
        std::fill (out + ramping, out + n, target);
        countdown -= ramping;
        currentValue = out[ramping - 1];
    }

private:
    float valueWithLeft (int samplesLeft) const noexcept { return target - runStep * static_cast<float> (samplesLeft); }

    float runStep = 0.0f;
    // What the last constant fill wrote, at most constantLength values from constantOut.
    const float* constantOut = nullptr;
    int constantLength = 0;
    float constantValue = 0.0f;
};
} // namespace veltrane
