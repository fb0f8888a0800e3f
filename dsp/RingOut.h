// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>

// How an engine's output dies away once its input stops, as a sum of exponentially decaying
// parts: each holds a share of the output power (steady state under white input) and the rate
// its energy falls at. The parts come from the same figures the engine runs on.

namespace veltrane
{
class RingOut
{
public:
    static constexpr int maxParts = 320;

    // Parts beyond maxParts, and parts that cannot ring (no power, or no decay), are ignored.
    void add (double power, double energyDecayPerSecond) noexcept;

    // Seconds until the summed power lies the given decibels below where it started; 0 with no parts.
    double secondsToFall (double decibels) const noexcept;

    int size() const noexcept { return count; }

private:
    double powerAt (double seconds, double& slope) const noexcept;

    struct Part
    {
        double power, energyDecayPerSecond;
    };
    std::array<Part, maxParts> parts{};
    int count = 0;
};
} // namespace veltrane
