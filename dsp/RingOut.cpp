// SPDX-License-Identifier: AGPL-3.0-or-later
#include "dsp/RingOut.h"

#include <cmath>

namespace veltrane
{
void RingOut::add (double power, double energyDecayPerSecond) noexcept
{
    if (count < maxParts && power > 0.0 && energyDecayPerSecond > 0.0 && std::isfinite (power) && std::isfinite (energyDecayPerSecond))
        parts[static_cast<std::size_t> (count++)] = { power, energyDecayPerSecond };
}

double RingOut::powerAt (double seconds, double& slope) const noexcept
{
    double power = 0.0;
    slope = 0.0;
    for (int i = 0; i < count; ++i)
    {
        const auto& part = parts[static_cast<std::size_t> (i)];
        const auto p = part.power * std::exp (-part.energyDecayPerSecond * seconds);
        power += p;
        slope -= p * part.energyDecayPerSecond;
    }
    return power;
}

double RingOut::secondsToFall (double decibels) const noexcept
{
    double slope = 0.0;
    auto power = powerAt (0.0, slope);
    if (!(power > 0.0))
        return 0.0;

    // The log of a sum of decaying exponentials is convex and falling, so Newton's steps from 0
    // approach the crossing from below and never pass it.
    const auto target = std::log (power) - decibels * (std::log (10.0) / 10.0);
    double seconds = 0.0;
    for (int step = 0; step < 200 && power > 0.0 && slope < 0.0; ++step)
    {
        const auto next = seconds - (std::log (power) - target) * power / slope;
        if (!std::isfinite (next) || next - seconds < 1.0e-6)
            break;
        seconds = next;
        power = powerAt (seconds, slope);
    }
    return seconds;
}
} // namespace veltrane
