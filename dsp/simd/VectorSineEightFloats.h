// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <immintrin.h>

// The float and integer steps of SineLanes on eight floats in one AVX2 register, shared by the
// AVX2 and AVX-512 files. DoubleOps, the file's own doubles, is declared in an anonymous namespace
// there, which keeps each file's instantiation inside it.

namespace veltrane::vectorsine::detail
{
template <typename DoubleOps>
struct EightFloats : DoubleOps
{
    using Floats = __m256;
    using Ints = __m256i;
    static constexpr int lanes = 8;

    static Floats load (const float* p) noexcept { return _mm256_loadu_ps (p); }
    static void store (float* p, Floats v) noexcept { _mm256_storeu_ps (p, v); }
    static Floats broadcast (float x) noexcept { return _mm256_set1_ps (x); }
    static Ints absBits (Floats x) noexcept { return _mm256_and_si256 (_mm256_castps_si256 (x), _mm256_set1_epi32 (0x7fffffff)); }
    static Ints addInts (Ints a, int b) noexcept { return _mm256_add_epi32 (a, _mm256_set1_epi32 (b)); }
    template <int bits>
    static Ints shiftRightArithmetic (Ints a) noexcept
    {
        return _mm256_srai_epi32 (a, bits);
    }
    template <int bits>
    static Ints shiftRightLogical (Ints a) noexcept
    {
        return _mm256_srli_epi32 (a, bits);
    }
    template <int bits>
    static Ints shiftLeft (Ints a) noexcept
    {
        return _mm256_slli_epi32 (a, bits);
    }
    static Ints lessThan (Ints a, int b) noexcept { return _mm256_cmpgt_epi32 (_mm256_set1_epi32 (b), a); }
    static Ints greaterThan (Ints a, int b) noexcept { return _mm256_cmpgt_epi32 (a, _mm256_set1_epi32 (b)); }
    static int signBits (Ints a) noexcept { return _mm256_movemask_ps (_mm256_castsi256_ps (a)); }
    static Floats flipSigns (Floats x, Ints signs) noexcept { return _mm256_xor_ps (x, _mm256_castsi256_ps (signs)); }
    static Floats blend (Floats ifClear, Floats ifSet, Ints mask) noexcept { return _mm256_blendv_ps (ifClear, ifSet, _mm256_castsi256_ps (mask)); }
};
} // namespace veltrane::vectorsine::detail
