#include "dsp/Diffusers.h"

#include "dsp/SimdFloat.h"

#include <algorithm>

namespace veltrane
{
namespace
{
constexpr std::array<float, 4> leftDelayMs { 4.77f, 6.31f, 9.83f, 13.07f };
constexpr std::array<float, 4> rightDelayMs { 5.13f, 7.01f, 10.47f, 14.21f };

int delaySamples (float ms, double sampleRate)
{
    return std::max (1, static_cast<int> ((static_cast<double> (ms) * 0.001) * sampleRate));
}

// One allpass over the run. Where the allpass holds four samples or more, four reads from its
// buffer come before the four writes that follow them, so four samples can go at once.
void runStage (Allpass& stage, float* x, const float* gain, int n) noexcept
{
    using namespace simd;
    int i = 0;
    if (stage.size >= 4)
    {
        auto* buffer = stage.buffer.data();
        while (i + 4 <= n)
        {
            if (stage.index + 4 > stage.size)
            {
                x[i] = stage.processSample (x[i], gain[i]);
                ++i;
                continue;
            }
            const auto d = loadUnaligned (buffer + stage.index);
            const auto g = loadUnaligned (gain + i);
            const auto w = add (mul (d, g), loadUnaligned (x + i));
            storeUnaligned (buffer + stage.index, w);
            storeUnaligned (x + i, sub (d, mul (w, g)));
            stage.index += 4;
            if (stage.index == stage.size)
                stage.index = 0;
            i += 4;
        }
    }
    for (; i < n; ++i)
        x[i] = stage.processSample (x[i], gain[i]);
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

void Diffusers::process (float* left, float* right, const float* gain, int n) noexcept
{
    for (size_t k = 0; k < numStages; ++k)
    {
        runStage (leftChain[k], left, gain, n);
        runStage (rightChain[k], right, gain, n);
    }
}
} // namespace veltrane
