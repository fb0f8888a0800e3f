#include "dsp/EngineKernels.h"

#include "dsp/simd/SimdFloat.h"

#include <juce_core/juce_core.h>

namespace veltrane
{
namespace sse2
{
void networkRun (NetworkRun& run) noexcept;
void networkWithResonatorsRun (NetworkRun& network, ResonatorRun& resonators) noexcept;
void resonatorRun (ResonatorRun& run) noexcept;
void allpassChainRun (AllpassRun* stages, int count) noexcept;
void propagationRun (PropagationRun& run) noexcept;
} // namespace sse2

#if defined(__x86_64__) || defined(_M_X64)
namespace avx2
{
void networkRun (NetworkRun& run) noexcept;
void networkWithResonatorsRun (NetworkRun& network, ResonatorRun& resonators) noexcept;
void resonatorRun (ResonatorRun& run) noexcept;
void allpassChainRun (AllpassRun* stages, int count) noexcept;
void propagationRun (PropagationRun& run) noexcept;
} // namespace avx2

namespace avx512
{
void networkRun (NetworkRun& run) noexcept;
void networkWithResonatorsRun (NetworkRun& network, ResonatorRun& resonators) noexcept;
void tapsRun (const float* rows, float* left, float* right, int n) noexcept;
void rowSumsRun (const float* rows, float* out, int n) noexcept;
void modulatorsRun (ModulatorRun& run) noexcept;
void propagationRun (PropagationRun& run) noexcept;
} // namespace avx512
#endif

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
} // namespace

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
#if defined(__x86_64__) || defined(_M_X64)
    if (set == InstructionSet::avx512)
        return { set, avx512::networkRun, avx512::networkWithResonatorsRun, avx2::resonatorRun, avx2::allpassChainRun, avx512::propagationRun,
            avx512::tapsRun, avx512::rowSumsRun, avx512::modulatorsRun, sineFor (set) };
    if (set == InstructionSet::avx2)
        return { set, avx2::networkRun, avx2::networkWithResonatorsRun, avx2::resonatorRun, avx2::allpassChainRun, avx2::propagationRun,
            simd::sumTaps, simd::sumRowsOfEight, modulatorsRun, sineFor (set) };
#endif
    return { InstructionSet::baseline, sse2::networkRun, sse2::networkWithResonatorsRun, sse2::resonatorRun, sse2::allpassChainRun,
        sse2::propagationRun, simd::sumTaps, simd::sumRowsOfEight, modulatorsRun, sineFor (InstructionSet::baseline) };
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
