// SPDX-License-Identifier: AGPL-3.0-or-later
#include "dsp/EngineKernels.h"

#include "dsp/simd/InstructionSets.h"

#include <juce_core/juce_core.h>

namespace veltrane
{
namespace
{
// The fastest sine kernel that is exact here and needs no more than the instruction set.
BlockSine sineFor (InstructionSet set)
{
    const SineKernel fastestFirst[] = { SineKernel::avx512, SineKernel::avx2, SineKernel::sse2 };
    for (auto kernel : fastestFirst)
    {
        const bool runs = kernel == SineKernel::sse2 || (kernel == SineKernel::avx2 && set != InstructionSet::baseline)
                          || (kernel == SineKernel::avx512 && set == InstructionSet::avx512);
        if (runs && isExactHere (kernel))
            return blockSineFor (kernel);
    }
    return blockSineFor (SineKernel::library);
}
} // namespace

EngineKernels engineKernelsFor (InstructionSet set)
{
    EngineKernels kernels{};
    kernels.set = InstructionSet::baseline;
    simd::useBaselineLoops (kernels);
#if defined(__x86_64__) || defined(_M_X64)
    if (set != InstructionSet::baseline)
        simd::useAvx2Loops (kernels);
    if (set == InstructionSet::avx512)
        simd::useAvx512Loops (kernels);
#endif
    kernels.sine = sineFor (kernels.set);
    return kernels;
}

bool processorRuns (InstructionSet set)
{
    if (set == InstructionSet::baseline)
        return true;
#if defined(__x86_64__) && defined(__GNUC__)
    // Asks the processor and the system's saved register state, not the kernel's list of flags, so
    // that an emulator (valgrind) which does not run AVX-512 is not sent there.
    __builtin_cpu_init();
    return set == InstructionSet::avx2 ? __builtin_cpu_supports ("avx2") : __builtin_cpu_supports ("avx512f");
#elif defined(_M_X64)
    return set == InstructionSet::avx2 ? juce::SystemStats::hasAVX2() : juce::SystemStats::hasAVX512F();
#else
    juce::ignoreUnused (set);
    return false;
#endif
}

InstructionSet widestInstructionSetHere()
{
    if (!processorRuns (InstructionSet::avx2))
        return InstructionSet::baseline;
    return processorRuns (InstructionSet::avx512) ? InstructionSet::avx512 : InstructionSet::avx2;
}
} // namespace veltrane
