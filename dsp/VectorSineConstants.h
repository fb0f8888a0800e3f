// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <cstdint>

// The numbers of glibc's single-precision sine and cosine, shared by the SSE2, AVX2 and AVX-512
// kernels: constants and macros only, so that code built for any instruction set can include them.

#if defined(_MSC_VER)
#define OSSICK_VECTORSINE_COLD __declspec(noinline)
#else
#define OSSICK_VECTORSINE_COLD __attribute__ ((noinline, cold))
#endif

namespace veltrane::vectorsine::detail
{
// 2 / pi scaled by 2^24, so that x times this holds the quadrant in bits 24 and up.
inline constexpr double quadrantScale = 0x1.45f306dc9c883p+23;
inline constexpr double halfPi = 0x1.921fb54442d18p0;

// halfPi in two parts, the first with 45 significant bits so that n * halfPiHigh is exact for |n| < 128;
// then (x - n * halfPiHigh) is exact too and one subtraction of the small part rounds once, as a fused multiply-add does.
inline constexpr double halfPiHigh = 0x1.921fb54442dp0;
inline constexpr double halfPiLow = 0x1.8p-48;
static_assert (!(halfPiHigh + halfPiLow < halfPi) && !(halfPi < halfPiHigh + halfPiLow), "the split of pi / 2 must be exact");

// cos r = c0 + c1 r^2 + c2 r^4 + c3 r^6 + c4 r^8 and sin r = r + s1 r^3 + s2 r^5 + s3 r^7 on [-pi/4, pi/4].
inline constexpr double cosCoeffs[] = { 1.0, -0x1.ffffffd0c621cp-2, 0x1.55553e1068f19p-5, -0x1.6c087e89a359dp-10, 0x1.99343027bf8c3p-16 };
inline constexpr double sinCoeffs[] = { -0x1.555545995a603p-3, 0x1.1107605230bc4p-7, -0x1.994eb3774cf24p-13 };

// glibc picks its method from the top 12 bits of |x|'s pattern, so these limits are patterns, not values.
inline constexpr std::int32_t tinyLimitBits = 0x39800000; // 2^-12: below it sinf returns x and cosf 1
inline constexpr std::int32_t fastLimitBits = 0x42f00000; // 120: from here on the library's exact reduction

// How close, in double ulps, to halfway between two floats a result must be to go to the library.
inline constexpr std::int32_t halfwayMarginUlps = 64;
} // namespace veltrane::vectorsine::detail

namespace veltrane::vectorsine
{
// Whether the maths library is glibc, whose sinf and cosf the kernels reproduce.
#if defined(__GLIBC__)
inline constexpr bool libraryIsGlibc = true;
#else
inline constexpr bool libraryIsGlibc = false;
#endif
} // namespace veltrane::vectorsine
