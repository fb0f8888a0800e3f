// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "dsp/OssickVeltraneDSP.h"

#include <algorithm>
#include <vector>

// Drives an engine the way the processor does, for tests that listen to its output.

// Runs a stereo signal through in blocks of the given sizes, cycling through them; returns L, R interleaved.
inline std::vector<float> render (veltrane::OssickVeltraneDSP& dsp, const std::vector<float>& left, const std::vector<float>& right, const std::vector<int>& blockSizes = { 256 })
{
    const auto total = static_cast<int> (left.size());
    std::vector<float> interleaved;
    interleaved.reserve (left.size() * 2);
    size_t sizeIndex = 0;
    for (int start = 0; start < total;)
    {
        const auto n = std::min (blockSizes[sizeIndex++ % blockSizes.size()], total - start);
        juce::AudioBuffer<float> block (2, n);
        block.copyFrom (0, 0, left.data() + start, n);
        block.copyFrom (1, 0, right.data() + start, n);
        dsp.process (block);
        for (int i = 0; i < n; ++i)
        {
            interleaved.push_back (block.getSample (0, i));
            interleaved.push_back (block.getSample (1, i));
        }
        start += n;
    }
    return interleaved;
}

// Seeded white noise between -0.25 and 0.25.
inline std::vector<float> noise (size_t length, int seed)
{
    juce::Random random (seed);
    std::vector<float> x (length);
    for (auto& v : x)
        v = random.nextFloat() * 0.5f - 0.25f;
    return x;
}
