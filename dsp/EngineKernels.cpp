#include "dsp/EngineKernels.h"

#include "dsp/simd/InstructionSets.h"
#include "dsp/simd/SimdFloat.h"

#include <juce_core/juce_core.h>

namespace veltrane
{
namespace
{
void modulatorsRun (ModulatorRun& run) noexcept
{
    using namespace simd;
    const auto one = broadcast (1.0f);
    const auto toRadians = broadcast (run.radiansPerTurn);
    const auto incrementLow = load (run.increment), incrementHigh = load (run.increment + 4);
    auto phaseLow = load (run.phase), phaseHigh = load (run.phase + 4);
    for (int i = 0; i < run.n; ++i)
    {
        phaseLow = add (phaseLow, incrementLow);
        phaseHigh = add (phaseHigh, incrementHigh);
        phaseLow = sub (phaseLow, bitAnd (greaterOrEqual (phaseLow, one), one));
        phaseHigh = sub (phaseHigh, bitAnd (greaterOrEqual (phaseHigh, one), one));
        store (run.rows + i * 8, mul (phaseLow, toRadians));
        store (run.rows + i * 8 + 4, mul (phaseHigh, toRadians));
    }
    store (run.phase, phaseLow);
    store (run.phase + 4, phaseHigh);
    transposeBlocksOfEight (run.rows, run.byLine, run.n - run.n % 8);
}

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
    kernels.taps = simd::sumTaps;
    kernels.rowSums = simd::sumRowsOfEight;
    kernels.modulators = modulatorsRun;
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
