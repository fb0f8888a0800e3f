#include "dsp/EngineKernels.h"

#include <juce_core/juce_core.h>

namespace veltrane
{
namespace sse2
{
void networkRun (NetworkRun& run) noexcept;
void resonatorRun (ResonatorRun& run) noexcept;
void allpassRun (AllpassRun& run) noexcept;
void propagationRun (PropagationRun& run) noexcept;
} // namespace sse2

#if defined(__x86_64__) || defined(_M_X64)
namespace avx2
{
void networkRun (NetworkRun& run) noexcept;
void resonatorRun (ResonatorRun& run) noexcept;
void allpassRun (AllpassRun& run) noexcept;
void propagationRun (PropagationRun& run) noexcept;
} // namespace avx2
#endif

EngineKernels engineKernelsFor (VectorWidth width) noexcept
{
#if defined(__x86_64__) || defined(_M_X64)
    if (width == VectorWidth::avx2)
        return { avx2::networkRun, avx2::resonatorRun, avx2::allpassRun, avx2::propagationRun };
#else
    juce::ignoreUnused (width);
#endif
    return { sse2::networkRun, sse2::resonatorRun, sse2::allpassRun, sse2::propagationRun };
}

VectorWidth widestVectorsHere()
{
#if defined(__x86_64__) || defined(_M_X64)
    if (juce::SystemStats::hasAVX2())
        return VectorWidth::avx2;
#endif
    return VectorWidth::sse2;
}
} // namespace veltrane
