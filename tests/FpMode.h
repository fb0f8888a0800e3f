// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <xmmintrin.h>

#include <cstdint>

// The SSE control and status register, which holds the flush-to-zero and denormals-are-zero bits on x86-64.
inline std::uint32_t currentFpMode()
{
    return _mm_getcsr() & ~0x3fu; // ignore the sticky exception flags
}
