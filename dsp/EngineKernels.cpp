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
} // namespace avx512
#endif

EngineKernels engineKernelsFor (VectorWidth width) noexcept
{
#if defined(__x86_64__) || defined(_M_X64)
    if (width == VectorWidth::avx512)
        return { avx512::networkRun, avx512::networkWithResonatorsRun, avx2::resonatorRun, avx2::allpassChainRun, avx2::propagationRun,
            avx512::tapsRun, avx512::rowSumsRun };
    if (width == VectorWidth::avx2)
        return { avx2::networkRun, avx2::networkWithResonatorsRun, avx2::resonatorRun, avx2::allpassChainRun, avx2::propagationRun,
            simd::sumTaps, simd::sumRowsOfEight };
#else
    juce::ignoreUnused (width);
#endif
    return { sse2::networkRun, sse2::networkWithResonatorsRun, sse2::resonatorRun, sse2::allpassChainRun, sse2::propagationRun,
        simd::sumTaps, simd::sumRowsOfEight };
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
