// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "dsp/EngineKernels.h"

#include <cstddef>
#include <vector>

// The travel time from the source to the listener: one delay line per side, sharing a write
// position, read behind it with the four-point interpolator of DelayLine at a delay that the
// orbit and the distance knob move from sample to sample.

namespace veltrane
{
class PropagationDelay
{
public:
    static constexpr int maxRunSamples = 32;

    // Allocates: sizes and clears both lines.
    void prepare (double sampleRate);

    // Writes n <= maxRunSamples samples of each side, then reads each back after its own delay
    // (in samples, counted as DelayLine::readBehind counts after a push). Never allocates.
    void process (const float* inLeft, const float* inRight, const float* delaySamples, float* outLeft, float* outRight, int n) noexcept;

    // Which instruction set's build of the inner loops runs; all give the same bits.
    void setKernels (const EngineKernels& newKernels) noexcept;

    int getSize() const noexcept { return size; }

private:
    static constexpr int guardBefore = 1;
    static constexpr int guardAfter = 3;

    void push (float left, float right) noexcept;
    void pushRun (const float* left, const float* right, int* written, int n) noexcept;
    void read (int written, float delay, float& left, float& right) const noexcept;

    float* line (std::size_t side) noexcept { return memory.data() + side * static_cast<std::size_t> (stride) + guardBefore; }
    const float* line (std::size_t side) const noexcept { return memory.data() + side * static_cast<std::size_t> (stride) + guardBefore; }

    int size = 0;
    int stride = 0;
    int writeIndex = 0;
    std::vector<float> memory;
    EngineKernels kernels = engineKernelsFor (InstructionSet::baseline);
};
} // namespace veltrane
