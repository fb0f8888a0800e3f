// The engine's inner loops built for AVX2: this file alone is compiled for it, and everything
// it defines is internal to it except its entry points, so no inline function built here can
// stand in for one built for processors without AVX2.
#include "dsp/EngineKernels.h"

#if defined(__x86_64__) || defined(_M_X64)

#include "dsp/simd/Avx2Lanes.h"
#include "dsp/simd/EngineLoops.h"

namespace veltrane::avx2
{
void networkRun (NetworkRun& run) noexcept;
void networkWithResonatorsRun (NetworkRun& network, ResonatorRun& resonators) noexcept;
void resonatorRun (ResonatorRun& run) noexcept;
void allpassChainRun (AllpassRun* stages, int count) noexcept;
void propagationRun (PropagationRun& run) noexcept;
} // namespace veltrane::avx2

namespace
{
using namespace veltrane;
struct ThisFile;
using Loops = simd::EngineLoops<simd::Avx2Lanes<ThisFile>>;
} // namespace

void veltrane::avx2::networkRun (NetworkRun& run) noexcept
{
    Loops::networkRun (run);
}

void veltrane::avx2::networkWithResonatorsRun (NetworkRun& network, ResonatorRun& resonators) noexcept
{
    Loops::networkWithResonatorsRun (network, resonators);
}

void veltrane::avx2::resonatorRun (ResonatorRun& run) noexcept
{
    Loops::resonatorRun (run);
}

void veltrane::avx2::allpassChainRun (AllpassRun* stages, int count) noexcept
{
    Loops::allpassChainRun (stages, count);
}

void veltrane::avx2::propagationRun (PropagationRun& run) noexcept
{
    Loops::propagationRun (run);
}

#endif
