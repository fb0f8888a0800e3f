// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "dsp/EngineKernels.h"
#include "dsp/SignalBlocks.h"

#include <array>
#include <cstddef>

// Two chains of four allpasses, one per side, that smear the input before the network.

namespace veltrane
{
class Diffusers
{
public:
    static constexpr int numStages = 4;

    // Allocates: sizes and clears the allpasses for the rate.
    void prepare (double sampleRate);

    // Diffuses n samples of each side in place with one gain per sample, eight samples at a
    // time through the whole chain: each allpass depends only on its own input and state, so
    // this is the same arithmetic as sample by sample, and the eight go through a stage at once
    // where the allpass is longer than that. Never allocates.
    void process (float* left, float* right, const float* gain, int n) noexcept;

    // Which instruction set's build of the inner loops runs; all give the same bits.
    void setKernels (const EngineKernels& newKernels) noexcept;

    int getSize (bool left, int stage) const noexcept
    {
        return (left ? leftChain : rightChain)[static_cast<std::size_t> (stage)].size;
    }

private:
    std::array<Allpass, numStages> leftChain, rightChain;
    EngineKernels kernels = engineKernelsFor (InstructionSet::baseline);
};
} // namespace veltrane
