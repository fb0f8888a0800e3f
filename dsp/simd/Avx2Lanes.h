// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "dsp/LaneFormulas.h"

#include <cstring>
#include <immintrin.h>

// The eight-lane operations of EngineLoops for AVX2, shared by the files built for AVX2 and for
// AVX-512. File names a type declared in an anonymous namespace of the file that uses them, so
// that each file's instantiation, built for its own instruction set, stays inside it.

namespace veltrane::simd
{
template <typename File>
struct Avx2Lanes
{
    using F8 = __m256;
    using V = F8;
    using I8 = __m256i;

    static F8 load (const float* p) noexcept
    {
        return _mm256_loadu_ps (p);
    }
    static void store (float* p, F8 v) noexcept
    {
        _mm256_storeu_ps (p, v);
    }
    static F8 broadcast (float x) noexcept
    {
        return _mm256_set1_ps (x);
    }
    static F8 add (F8 a, F8 b) noexcept
    {
        return _mm256_add_ps (a, b);
    }
    static F8 sub (F8 a, F8 b) noexcept
    {
        return _mm256_sub_ps (a, b);
    }
    static F8 mul (F8 a, F8 b) noexcept
    {
        return _mm256_mul_ps (a, b);
    }
    // std::max (a, b): a unless a < b, so a NaN in a comes through as it does there.
    static F8 stdMax (F8 a, F8 b) noexcept
    {
        return _mm256_max_ps (b, a);
    }
    static F8 lessThan (F8 a, F8 b) noexcept
    {
        return _mm256_cmp_ps (a, b, _CMP_LT_OQ);
    }
    static F8 bitAnd (F8 a, F8 b) noexcept
    {
        return _mm256_and_ps (a, b);
    }
    static bool anyTrue (F8 mask) noexcept
    {
        return _mm256_movemask_ps (mask) != 0;
    }
    static I8 truncate (F8 v) noexcept
    {
        return _mm256_cvttps_epi32 (v);
    }
    static F8 toFloat (I8 v) noexcept
    {
        return _mm256_cvtepi32_ps (v);
    }
    static void storeInts (int* p, I8 v) noexcept
    {
        _mm256_storeu_si256 (reinterpret_cast<__m256i*> (p), v);
    }
    static I8 loadInts (const int* p) noexcept
    {
        return _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (p));
    }
    static F8 alternate (float even, float odd) noexcept
    {
        return _mm256_setr_ps (even, odd, even, odd, even, odd, even, odd);
    }

    // Lane j of yk is lines[j][at[j] - 1 + k]: four-sample rows loaded in pairs, then transposed.
    static void loadColumns (float* const* lines, const int* at, F8& y0, F8& y1, F8& y2, F8& y3) noexcept
    {
        auto pair = [&] (int j)
        {
            return _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_loadu_ps (lines[j] + at[j] - 1)), _mm_loadu_ps (lines[j + 4] + at[j + 4] - 1), 1);
        };
        const auto a0 = pair (0), a1 = pair (1), a2 = pair (2), a3 = pair (3);
        const auto t0 = _mm256_unpacklo_ps (a0, a1), t1 = _mm256_unpackhi_ps (a0, a1);
        const auto t2 = _mm256_unpacklo_ps (a2, a3), t3 = _mm256_unpackhi_ps (a2, a3);
        y0 = _mm256_shuffle_ps (t0, t2, _MM_SHUFFLE (1, 0, 1, 0));
        y1 = _mm256_shuffle_ps (t0, t2, _MM_SHUFFLE (3, 2, 3, 2));
        y2 = _mm256_shuffle_ps (t1, t3, _MM_SHUFFLE (1, 0, 1, 0));
        y3 = _mm256_shuffle_ps (t1, t3, _MM_SHUFFLE (3, 2, 3, 2));
    }

    // lines[j][at] = lane j of v.
    static void storeLanes (float* const* lines, int at, F8 v) noexcept
    {
        const auto low = _mm256_castps256_ps128 (v), high = _mm256_extractf128_ps (v, 1);
        _mm_store_ss (lines[0] + at, low);
        _mm_store_ss (lines[4] + at, high);
        auto lane = [at] (float* line, int bits)
        { std::memcpy (line + at, &bits, sizeof (bits)); };
        lane (lines[1], _mm_extract_ps (low, 1));
        lane (lines[2], _mm_extract_ps (low, 2));
        lane (lines[3], _mm_extract_ps (low, 3));
        lane (lines[5], _mm_extract_ps (high, 1));
        lane (lines[6], _mm_extract_ps (high, 2));
        lane (lines[7], _mm_extract_ps (high, 3));
    }

    // The Sylvester-Hadamard butterflies of strides 1, 2 and 4: each output one add or subtract of
    // the same two values as in the scalar transform.
    OSSICK_LANE_INLINE static F8 hadamardButterflies (F8 v) noexcept
    {
        const auto even = _mm256_shuffle_ps (v, v, _MM_SHUFFLE (2, 2, 0, 0));
        const auto odd = _mm256_shuffle_ps (v, v, _MM_SHUFFLE (3, 3, 1, 1));
        v = _mm256_blend_ps (_mm256_add_ps (even, odd), _mm256_sub_ps (even, odd), 0xaa);
        const auto first = _mm256_shuffle_ps (v, v, _MM_SHUFFLE (1, 0, 1, 0));
        const auto second = _mm256_shuffle_ps (v, v, _MM_SHUFFLE (3, 2, 3, 2));
        v = _mm256_blend_ps (_mm256_add_ps (first, second), _mm256_sub_ps (first, second), 0xcc);
        const auto swapped = _mm256_permute2f128_ps (v, v, 0x01);
        return _mm256_blend_ps (_mm256_add_ps (v, swapped), _mm256_sub_ps (swapped, v), 0xf0);
    }

    // v, less one where it reached one. Each phase hangs on the last, so the wrapped value is
    // chosen rather than computed after the comparison (the zero the comparison gives otherwise,
    // taken away, changes no bit).
    static F8 wrapBelowOne (F8 v) noexcept
    {
        const auto one = _mm256_set1_ps (1.0f);
        return _mm256_blendv_ps (v, _mm256_sub_ps (v, one), _mm256_cmp_ps (v, one, _CMP_GE_OQ));
    }

    // Each block of eight rows of eight values becomes its transpose: out[b][j][i] = in[b][i][j].
    static void transposeBlocksOfEight (const float* in, float* out, int rows) noexcept
    {
        for (int b = 0; b < rows; b += 8)
        {
            F8 r[8], t[8], u[8];
            for (int k = 0; k < 8; ++k)
                r[k] = _mm256_loadu_ps (in + (b + k) * 8);
            for (int k = 0; k < 8; k += 2)
            {
                t[k] = _mm256_unpacklo_ps (r[k], r[k + 1]);
                t[k + 1] = _mm256_unpackhi_ps (r[k], r[k + 1]);
            }
            for (int k = 0; k < 8; k += 4)
            {
                u[k] = _mm256_shuffle_ps (t[k], t[k + 2], _MM_SHUFFLE (1, 0, 1, 0));
                u[k + 1] = _mm256_shuffle_ps (t[k], t[k + 2], _MM_SHUFFLE (3, 2, 3, 2));
                u[k + 2] = _mm256_shuffle_ps (t[k + 1], t[k + 3], _MM_SHUFFLE (1, 0, 1, 0));
                u[k + 3] = _mm256_shuffle_ps (t[k + 1], t[k + 3], _MM_SHUFFLE (3, 2, 3, 2));
            }
            for (int k = 0; k < 4; ++k)
            {
                _mm256_storeu_ps (out + (b + k) * 8, _mm256_permute2f128_ps (u[k], u[k + 4], 0x20));
                _mm256_storeu_ps (out + (b + k + 4) * 8, _mm256_permute2f128_ps (u[k], u[k + 4], 0x31));
            }
        }
    }
};
} // namespace veltrane::simd
