#include "dsp/EngineKernels.h"

#include "dsp/SimdFloat.h"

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

EngineKernels engineKernelsFor (VectorWidth width) noexcept
{
#if defined(__x86_64__) || defined(_M_X64)
    if (width == VectorWidth::avx512)
        return { avx512::networkRun, avx512::networkWithResonatorsRun, avx2::resonatorRun, avx2::allpassChainRun, avx512::propagationRun,
            avx512::tapsRun, avx512::rowSumsRun, avx512::modulatorsRun };
    if (width == VectorWidth::avx2)
        return { avx2::networkRun, avx2::networkWithResonatorsRun, avx2::resonatorRun, avx2::allpassChainRun, avx2::propagationRun,
            simd::sumTaps, simd::sumRowsOfEight, modulatorsRun };
#else
    juce::ignoreUnused (width);
#endif
    return { sse2::networkRun, sse2::networkWithResonatorsRun, sse2::resonatorRun, sse2::allpassChainRun, sse2::propagationRun,
        simd::sumTaps, simd::sumRowsOfEight, modulatorsRun };
}

bool processorRuns (InstructionSet set)
{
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

VectorWidth widestVectorsHere()
{
    if (!processorRuns (InstructionSet::avx2))
        return VectorWidth::sse2;
    return processorRuns (InstructionSet::avx512) ? VectorWidth::avx512 : VectorWidth::avx2;
}
} // namespace veltrane
