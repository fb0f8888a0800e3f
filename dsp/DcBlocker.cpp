// SPDX-License-Identifier: AGPL-3.0-or-later
#include "dsp/DcBlocker.h"

namespace veltrane
{
void DcBlocker::prepare (double sampleRate) noexcept
{
    // The pole at 1 - 2 pi fc / sr: basic operations only, the same bits on every platform.
    coef = static_cast<float> (1.0 - (2.0 * 3.141592653589793 * cornerHz) / sampleRate);
    lastInLeft = lastOutLeft = lastInRight = lastOutRight = 0.0f;
}

void DcBlocker::process (float* left, float* right, int n) noexcept
{
    // The two sides' chains are independent, so the processor overlaps them.
    auto inL = lastInLeft, outL = lastOutLeft, inR = lastInRight, outR = lastOutRight;
    for (int i = 0; i < n; ++i)
    {
        const auto xL = left[i], xR = right[i];
        outL = (xL - inL) + coef * outL;
        outR = (xR - inR) + coef * outR;
        inL = xL;
        inR = xR;
        left[i] = outL;
        right[i] = outR;
    }
    lastInLeft = inL;
    lastOutLeft = outL;
    lastInRight = inR;
    lastOutRight = outR;
}
} // namespace veltrane
