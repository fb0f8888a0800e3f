// SPDX-License-Identifier: AGPL-3.0-or-later
#include "dsp/PropagationDelay.h"

#include "dsp/LaneFormulas.h"

#include <algorithm>

namespace veltrane
{
namespace
{
constexpr double headroomSeconds = 0.4;
constexpr int headroomSamples = 16;
struct ThisFile;
using Scalar = ScalarLanes<ThisFile>;
} // namespace

void PropagationDelay::prepare (double sampleRate)
{
    size = headroomSamples + static_cast<int> (headroomSeconds * sampleRate);
    stride = guardBefore + size + guardAfter;
    memory.assign (2 * static_cast<std::size_t> (stride), 0.0f);
    writeIndex = 0;
}

void PropagationDelay::setKernels (const EngineKernels& newKernels) noexcept
{
    kernels = newKernels;
}

void PropagationDelay::push (float left, float right) noexcept
{
    auto* l = line (0);
    auto* r = line (1);
    l[writeIndex] = left;
    r[writeIndex] = right;
    // The mirrored guard samples, so that a four-point read never wraps.
    if (writeIndex < guardAfter)
    {
        l[size + writeIndex] = left;
        r[size + writeIndex] = right;
    }
    if (writeIndex == size - 1)
    {
        l[-1] = left;
        r[-1] = right;
    }
    if (++writeIndex == size)
        writeIndex = 0;
}

// push() for n samples, a stretch of the line at a time; written[i] is the write position after sample i.
void PropagationDelay::pushRun (const float* left, const float* right, int* written, int n) noexcept
{
    auto* l = line (0);
    auto* r = line (1);
    for (int done = 0; done < n;)
    {
        const auto count = std::min (n - done, size - writeIndex);
        std::copy (left + done, left + done + count, l + writeIndex);
        std::copy (right + done, right + done + count, r + writeIndex);
        for (int k = writeIndex; k < std::min (writeIndex + count, guardAfter); ++k)
        {
            l[size + k] = l[k];
            r[size + k] = r[k];
        }
        for (int k = 0; k < count; ++k)
            written[done + k] = writeIndex + k + 1;
        writeIndex += count;
        if (writeIndex == size)
        {
            l[-1] = l[size - 1];
            r[-1] = r[size - 1];
            written[done + count - 1] = 0;
            writeIndex = 0;
        }
        done += count;
    }
}

// DelayLine::readBehind, for both sides at once.
void PropagationDelay::read (int written, float delay, float& left, float& right) const noexcept
{
    auto pos = static_cast<float> (written) - delay;
    while (pos < 0.0f)
        pos += static_cast<float> (size);
    const auto i = static_cast<int> (pos);
    const auto t = pos - static_cast<float> (i);

    for (std::size_t side = 0; side < 2; ++side)
    {
        const auto* y = line (side) + i;
        (side == 0 ? left : right) = LaneFormulas<Scalar>::catmullRom (y[-1], y[0], y[1], y[2], t);
    }
}

void PropagationDelay::process (const float* inLeft, const float* inRight, const float* delaySamples, float* outLeft, float* outRight, int n) noexcept
{
    // All n samples can be written before any is read as long as no read reaches a place this
    // run writes: a read spans 4 samples around its delay, and the run's later writes lie ahead
    // of each read's own write position by less than n. Each delay is tested on its own (adding
    // is monotonic, so that is testing the longest), with no chain from one to the next; a NaN
    // fails.
    const auto room = static_cast<float> (n + 4), end = static_cast<float> (size);
    auto outside = false;
    for (int i = 0; i < n; ++i)
        outside = outside | !(delaySamples[i] > 3.0f) | !(delaySamples[i] + room < end);
    const auto runFits = !outside;

    if (!runFits)
    {
        for (int i = 0; i < n; ++i)
        {
            push (inLeft[i], inRight[i]);
            read (writeIndex, delaySamples[i], outLeft[i], outRight[i]);
        }
        return;
    }

    alignas (16) int written[maxRunSamples];
    pushRun (inLeft, inRight, written, n);

    PropagationRun run{ line (0), line (1), size, written, delaySamples, outLeft, outRight, n };
    kernels.propagation (run);
    for (int i = n - n % 8; i < n; ++i)
        read (written[i], delaySamples[i], outLeft[i], outRight[i]);
}
} // namespace veltrane
