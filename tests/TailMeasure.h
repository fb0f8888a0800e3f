// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

// Seconds after a click until a stereo output's 10 ms power stays 60 dB below its loudest window.
inline double measuredFallToMinus60 (const std::vector<float>& interleaved, double rate)
{
    // Counted in frames: 480 at 48000 Hz. The rate must be at least 100, or the window is 0 and
    // the loop below never advances.
    const auto window = static_cast<std::size_t> (rate * 0.01);
    std::vector<double> power;
    for (std::size_t start = 0; start + window * 2 <= interleaved.size(); start += window * 2)
    {
        double sum = 0.0;
        for (auto i = start; i < start + window * 2; ++i)
            sum += static_cast<double> (interleaved[i]) * static_cast<double> (interleaved[i]);
        power.push_back (sum);
    }
    if (power.empty())
        return 0.0;
    const auto loudest = *std::max_element (power.begin(), power.end());
    std::size_t last = 0;
    // The last window above the limit decides, so a dip that recovers does not end the tail. If
    // that is window 99 at 48000 Hz, the result is 100 x 480 / 48000 = 1 s; silence gives 0.
    for (std::size_t i = 0; i < power.size(); ++i)
        if (power[i] > loudest * 1.0e-6)
            last = i + 1;
    return static_cast<double> (last * window) / rate;
}
