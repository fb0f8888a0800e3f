// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

namespace veltrane
{
// A first-order high-pass at a few hertz for a stereo pair: y = (x - x1) + c y1. It takes out
// what lies below the audible band (a held offset, which the feedback network's loop gain at DC
// would raise by up to 28 dB) and leaves 30 Hz within 0.05 dB. Never allocates.
class DcBlocker
{
public:
    static constexpr double cornerHz = 3.0;

    // Clears the state.
    void prepare (double sampleRate) noexcept;
    // Both sides in place, one sample after the other.
    void process (float* left, float* right, int n) noexcept;

private:
    float coef = 1.0f;
    float lastInLeft = 0.0f, lastOutLeft = 0.0f, lastInRight = 0.0f, lastOutRight = 0.0f;
};
} // namespace veltrane
