// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "dsp/EngineKernels.h"

// Each instruction set's file puts its loops into a kernels object, over those of the narrower
// sets: engineKernelsFor calls the baseline's, then AVX2's and AVX-512's where they are chosen.

namespace veltrane::simd
{
void useBaselineLoops (EngineKernels& kernels) noexcept;
#if defined(__x86_64__) || defined(_M_X64)
void useAvx2Loops (EngineKernels& kernels) noexcept;
void useAvx512Loops (EngineKernels& kernels) noexcept;
#endif
} // namespace veltrane::simd
