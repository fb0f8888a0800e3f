// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <cstddef>
#include <vector>

namespace veltrane
{
// Single-channel building blocks of the reverb. Only setSize() allocates.

// A circular buffer read behind its write position with a four-point Catmull-Rom interpolator.
struct DelayLine
{
    std::vector<float> buffer;
    int size = 0;
    int writeIndex = 0;

    // Allocates.
    void setSize (int newSize)
    {
        size = newSize;
        buffer.assign (static_cast<size_t> (newSize), 0.0f);
        writeIndex = 0;
    }

    void push (float x) noexcept
    {
        buffer[static_cast<size_t> (writeIndex)] = x;
        if (++writeIndex == size)
            writeIndex = 0;
    }

    // Read before a push, the sample pushed delaySamples ago; read after it, delaySamples - 1 ago.
    float readBehind (float delaySamples) const noexcept
    {
        auto pos = static_cast<float> (writeIndex) - delaySamples;
        while (pos < 0.0f)
            pos += static_cast<float> (size);

        const auto i = static_cast<int> (pos);
        const auto t = pos - static_cast<float> (i);

        const auto y0 = at (i - 1);
        const auto y1 = at (i);
        const auto y2 = at (i + 1);
        const auto y3 = at (i + 2);

        const auto c1 = (y2 - y0) * 0.5f;
        const auto c2 = ((y0 - y1 * 2.5f) + (y2 + y2)) - y3 * 0.5f;
        const auto c3 = (y1 - y2) * 1.5f + (y3 - y0) * 0.5f;
        return ((c2 + c3 * t) * t + c1) * t + y1;
    }

private:
    float at (int index) const noexcept
    {
        if (index >= size)
            index -= size;
        else if (index < 0)
            index += size;
        return buffer[static_cast<size_t> (index)];
    }
};

// A Schroeder allpass section: (-g + z^-M) / (1 - g z^-M) with M = size.
struct Allpass
{
    std::vector<float> buffer;
    int size = 1;
    int index = 0;

    // Allocates.
    void setSize (int newSize)
    {
        size = newSize;
        buffer.assign (static_cast<size_t> (newSize), 0.0f);
        index = 0;
    }

    float processSample (float x, float g) noexcept
    {
        const auto d = buffer[static_cast<size_t> (index)];
        const auto w = d * g + x;
        buffer[static_cast<size_t> (index)] = w;
        if (++index == size)
            index = 0;
        return d - w * g;
    }
};
} // namespace veltrane
