// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstring>

namespace veltrane
{
// A linear juce::SmoothedValue that hands out a run of values at once: exactly the values
// getNextValue() would return, one sample at a time, with the ramp's state kept in registers for
// the run. It keeps its own copy of the base's step, set by the base's own formula whenever a new
// target starts a ramp.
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
        auto remaining = countdown;
        auto value = currentValue;
        for (int i = 0; i < n; ++i)
        {
            if (remaining <= 0)
            {
                out[i] = target;
                continue;
            }
            value = --remaining > 0 ? value + runStep : target;
            out[i] = value;
        }
        countdown = remaining;
        currentValue = value;
    }

    // fill() of three smoothers at once. Where all three ramp through the whole run, one loop
    // steps them together, so that their chains of additions overlap.
    static void fillThree (RunSmoother& a, float* outA, RunSmoother& b, float* outB, RunSmoother& c, float* outC, int n) noexcept
    {
        if (a.countdown <= n || b.countdown <= n || c.countdown <= n)
        {
            a.fill (outA, n);
            b.fill (outB, n);
            c.fill (outC, n);
            return;
        }
        a.constantOut = b.constantOut = c.constantOut = nullptr;
        auto va = a.currentValue, vb = b.currentValue, vc = c.currentValue;
        for (int i = 0; i < n; ++i)
        {
            va += a.runStep;
            vb += b.runStep;
            vc += c.runStep;
            outA[i] = va;
            outB[i] = vb;
            outC[i] = vc;
        }
        a.setRunEnd (va, n);
        b.setRunEnd (vb, n);
        c.setRunEnd (vc, n);
    }

private:
    void setRunEnd (float value, int n) noexcept
    {
        currentValue = value;
        countdown -= n;
    }

    float runStep = 0.0f;
    // What the last constant fill wrote, at most constantLength values from constantOut.
    const float* constantOut = nullptr;
    int constantLength = 0;
    float constantValue = 0.0f;
};
} // namespace veltrane
