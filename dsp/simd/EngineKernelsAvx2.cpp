// SPDX-License-Identifier: AGPL-3.0-or-later
// The engine's inner loops built for AVX2: this file alone is compiled for it, and everything
// it defines is internal to it except useAvx2Loops, which hands them out, so no inline function
// built here can stand in for one built for processors without AVX2.
#include "dsp/simd/InstructionSets.h"

#if defined(__x86_64__) || defined(_M_X64)

#include "dsp/simd/Avx2Lanes.h"
#include "dsp/simd/EngineLoops.h"

namespace
{
using namespace veltrane;
struct ThisFile;
using Loops = simd::EngineLoops<simd::Avx2Lanes<ThisFile>>;
} // namespace

void veltrane::simd::useAvx2Loops (EngineKernels& kernels) noexcept
{
    kernels.set = InstructionSet::avx2;
    kernels.network = Loops::network;
    kernels.networkWithResonators = Loops::networkWithResonators;
    kernels.allpassChain = Loops::allpassChain;
    kernels.propagation = Loops::propagation;
    kernels.modulators = Loops::modulators;
}

#endif
