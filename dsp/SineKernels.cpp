// SPDX-License-Identifier: AGPL-3.0-or-later
#include "dsp/SineKernels.h"

#include "dsp/EngineKernels.h"
#include "dsp/VectorSine.h"

#include <cstring>
#include <vector>

namespace veltrane
{
// Only maps a kernel to its pair of functions and does not check the processor, so ask isExactHere
// before calling what it returns for a vector kernel.
BlockSine blockSineFor (SineKernel kernel) noexcept
{
    switch (kernel)
    {
#if OSSICK_VECTORSINE_SSE2
        case SineKernel::sse2:
            return { vectorsine::sinBlock, vectorsine::cosBlock };
        case SineKernel::avx2:
            return { vectorsine::sinBlockAvx2, vectorsine::cosBlockAvx2 };
        case SineKernel::avx512:
            return { vectorsine::sinBlockAvx512, vectorsine::cosBlockAvx512 };
#else
        // Without SSE2 the vector kernels are not built, so their names fall through to the
        // library pair.
        case SineKernel::sse2:
        case SineKernel::avx2:
        case SineKernel::avx512:
#endif
        case SineKernel::library:
        default:
            return { vectorsine::librarySinBlock, vectorsine::libraryCosBlock };
    }
}

namespace
{
// A few thousand arguments of the kinds the engine passes, each compared with glibc's answer: the
// library's where it is glibc, else the four-float kernel's, which is the definition there.
bool matchesReference (const BlockSine& sine)
{
    constexpr int count = 4096;
    std::vector<float> in (count), out (count);
    // Steps of 2 pi / 2048 starting 1024 steps below zero: from -pi, through exactly 0 at i =
    // 1024, to just under 3 pi.
    for (int i = 0; i < count; ++i)
        in[(size_t)i] = static_cast<float> (i - count / 4) * (6.2831855f / (count / 2));
    for (auto* f : { sine.sine, sine.cosine })
    {
        const bool isSine = f == sine.sine;
        f (in.data(), out.data(), count);
        for (size_t i = 0; i < count; ++i)
        {
            // The comparison is of bits, so even a zero of the wrong sign fails the kernel.
            const auto expected = isSine ? vectorsine::portableSin (in[i]) : vectorsine::portableCos (in[i]);
            if (std::memcmp (&expected, &out[i], sizeof (float)) != 0)
                return false;
        }
    }
    return true;
}
} // namespace

bool isExactHere (SineKernel kernel)
{
    switch (kernel)
    {
        case SineKernel::library:
            // Exact means glibc's bits, so another platform's library does not qualify.
            return vectorsine::libraryIsGlibc;
#if OSSICK_VECTORSINE_SSE2
        case SineKernel::sse2:
        {
            // Off glibc this kernel is itself the definition and has nothing to be compared with.
            // The static keeps the answer after the first call.
            static const bool exact = ! vectorsine::libraryIsGlibc || vectorsine::matchesPlatform();
            return exact;
        }
        case SineKernel::avx2:
        {
            // The order matters: the processor check comes first so that unsupported instructions
            // are never run, then the four-float kernel is vouched for, as it can be the reference
            // for the last test.
            static const bool exact = processorRuns (InstructionSet::avx2) && isExactHere (SineKernel::sse2) && matchesReference (blockSineFor (SineKernel::avx2));
            return exact;
        }
        case SineKernel::avx512:
        {
            // Does not depend on the AVX2 kernel's result.
            static const bool exact = processorRuns (InstructionSet::avx512) && isExactHere (SineKernel::sse2) && matchesReference (blockSineFor (SineKernel::avx512));
            return exact;
        }
#endif
        // In a build without SSE2 the vector kernels end here, although blockSineFor still returns
        // working functions for them.
        default:
            return false;
    }
}
} // namespace veltrane
