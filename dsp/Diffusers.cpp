// SPDX-License-Identifier: AGPL-3.0-or-later
#include "dsp/Diffusers.h"

#include <algorithm>
#include <utility>

namespace veltrane
{
namespace
{
// Smears each side through its own four allpasses, with delays that differ between left and right
// so the two sides don't smear alike. The delay lines and positions persist between calls, while
// the kernels do the arithmetic on short-lived run descriptions.
constexpr std::array<float, 4> leftDelayMs{ 4.77f, 6.31f, 9.83f, 13.07f };
constexpr std::array<float, 4> rightDelayMs{ 5.13f, 7.01f, 10.47f, 14.21f };

int delaySamples (float ms, double sampleRate)
{
    // Rounds down, so 4.77 ms at 48 kHz is 228 samples; the floor of 1 keeps a line from being
    // empty at very low rates.
    return std::max (1, static_cast<int> ((static_cast<double> (ms) * 0.001) * sampleRate));
}

} // namespace

void Diffusers::prepare (double sampleRate)
{
    for (size_t k = 0; k < numStages; ++k)
    {
        leftChain[k].setSize (delaySamples (leftDelayMs[k], sampleRate));
        rightChain[k].setSize (delaySamples (rightDelayMs[k], sampleRate));
    }
}

void Diffusers::setKernels (const EngineKernels& newKernels) noexcept
{
    kernels = newKernels;
}

void Diffusers::process (float* left, float* right, const float* gain, int n) noexcept
{
    for (auto [chain, x] : { std::pair{ &leftChain, left }, std::pair{ &rightChain, right } })
    {
        AllpassRun runs[numStages];
        for (size_t k = 0; k < numStages; ++k)
        {
            auto& stage = (*chain)[k];
            // All stages share x, so each reads what the one before it wrote.
            runs[k] = { stage.buffer.data(), stage.size, stage.index, x, gain, n };
        }
        kernels.allpassChain (runs, numStages);
        // The kernel advances only the run's copy of the index; without this the next call would
        // restart at the old position.
        for (size_t k = 0; k < numStages; ++k)
            (*chain)[k].index = runs[k].index;
    }
}
} // namespace veltrane
