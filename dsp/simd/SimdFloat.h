// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "dsp/LaneFormulas.h"

#include <cmath>
#include <initializer_list>
#include <limits>

// Four float lanes, each computed with exactly the IEEE operation the scalar code names: no
// fused, reordered or approximate arithmetic, so vector and scalar results agree bit for bit.

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define OSSICK_SIMD_SSE2 1
#include <emmintrin.h>
#else
#define OSSICK_SIMD_SSE2 0
#include <cstring>
#endif

namespace veltrane::simd
{
#if OSSICK_SIMD_SSE2
using Float4 = __m128;
using Int4 = __m128i;

inline Float4 load (const float* p) noexcept
{
    return _mm_load_ps (p);
}
inline Float4 loadUnaligned (const float* p) noexcept
{
    return _mm_loadu_ps (p);
}
inline void store (float* p, Float4 v) noexcept
{
    _mm_store_ps (p, v);
}
inline void storeUnaligned (float* p, Float4 v) noexcept
{
    _mm_storeu_ps (p, v);
}
inline Float4 broadcast (float x) noexcept
{
    return _mm_set1_ps (x);
}
inline Float4 add (Float4 a, Float4 b) noexcept
{
    return _mm_add_ps (a, b);
}
inline Float4 sub (Float4 a, Float4 b) noexcept
{
    return _mm_sub_ps (a, b);
}
inline Float4 mul (Float4 a, Float4 b) noexcept
{
    return _mm_mul_ps (a, b);
}
inline Float4 div (Float4 a, Float4 b) noexcept
{
    return _mm_div_ps (a, b);
}
inline Float4 greaterThan (Float4 a, Float4 b) noexcept
{
    return _mm_cmpgt_ps (a, b);
}
// All ones where the lane's magnitude is at most limit: never for an infinity or a NaN.
inline Float4 withinMagnitude (Float4 v, float limit) noexcept
{
    const auto magnitude = _mm_and_ps (v, _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff)));
    return _mm_cmple_ps (magnitude, _mm_set1_ps (limit));
}
// The lanes of a where the mask is clear, of b where it is set.
inline Float4 select (Float4 mask, Float4 ifSet, Float4 ifClear) noexcept
{
    return _mm_or_ps (_mm_andnot_ps (mask, ifClear), _mm_and_ps (mask, ifSet));
}
// std::max (a, b): a unless a < b, so a NaN in a comes through as it does there.
inline Float4 stdMax (Float4 a, Float4 b) noexcept
{
    return _mm_max_ps (b, a);
}
inline Float4 lessThan (Float4 a, Float4 b) noexcept
{
    return _mm_cmplt_ps (a, b);
}
inline Float4 greaterOrEqual (Float4 a, Float4 b) noexcept
{
    return _mm_cmpge_ps (a, b);
}
inline Float4 bitAnd (Float4 a, Float4 b) noexcept
{
    return _mm_and_ps (a, b);
}
inline bool anyTrue (Float4 mask) noexcept
{
    return _mm_movemask_ps (mask) != 0;
}
// Truncation towards zero, as a static_cast<int> of each lane.
inline Int4 truncate (Float4 v) noexcept
{
    return _mm_cvttps_epi32 (v);
}
inline Float4 toFloat (Int4 v) noexcept
{
    return _mm_cvtepi32_ps (v);
}
inline void store (int* p, Int4 v) noexcept
{
    _mm_store_si128 (reinterpret_cast<__m128i*> (p), v);
}
inline Int4 loadInts (const int* p) noexcept
{
    return _mm_loadu_si128 (reinterpret_cast<const __m128i*> (p));
}

// Rows a, b, c, d become columns.
inline void transpose (Float4& a, Float4& b, Float4& c, Float4& d) noexcept
{
    _MM_TRANSPOSE4_PS (a, b, c, d);
}
#else
struct Float4
{
    float v[4];
};
struct Int4
{
    int v[4];
};

template <typename Op>
inline Float4 lanewise (Float4 a, Float4 b, Op op) noexcept
{
    Float4 r;
    for (int i = 0; i < 4; ++i)
        r.v[i] = op (a.v[i], b.v[i]);
    return r;
}

inline Float4 load (const float* p) noexcept
{
    return { { p[0], p[1], p[2], p[3] } };
}
inline Float4 loadUnaligned (const float* p) noexcept
{
    return load (p);
}
inline void store (float* p, Float4 v) noexcept
{
    for (int i = 0; i < 4; ++i)
        p[i] = v.v[i];
}
inline void storeUnaligned (float* p, Float4 v) noexcept
{
    store (p, v);
}
inline Float4 broadcast (float x) noexcept
{
    return { { x, x, x, x } };
}
inline Float4 add (Float4 a, Float4 b) noexcept
{
    return lanewise (a, b, [] (float x, float y)
        { return x + y; });
}
inline Float4 sub (Float4 a, Float4 b) noexcept
{
    return lanewise (a, b, [] (float x, float y)
        { return x - y; });
}
inline Float4 mul (Float4 a, Float4 b) noexcept
{
    return lanewise (a, b, [] (float x, float y)
        { return x * y; });
}
inline Float4 div (Float4 a, Float4 b) noexcept
{
    return lanewise (a, b, [] (float x, float y)
        { return x / y; });
}
inline Float4 stdMax (Float4 a, Float4 b) noexcept
{
    return lanewise (a, b, [] (float x, float y)
        { return x < y ? y : x; });
}
inline float maskOf (bool t) noexcept
{
    unsigned bits = t ? 0xffffffffu : 0u;
    float f;
    static_assert (sizeof (f) == sizeof (bits));
    std::memcpy (&f, &bits, sizeof (f));
    return f;
}
inline Float4 lessThan (Float4 a, Float4 b) noexcept
{
    return lanewise (a, b, [] (float x, float y)
        { return maskOf (x < y); });
}
inline Float4 greaterOrEqual (Float4 a, Float4 b) noexcept
{
    return lanewise (a, b, [] (float x, float y)
        { return maskOf (x >= y); });
}
inline Float4 greaterThan (Float4 a, Float4 b) noexcept
{
    return lanewise (a, b, [] (float x, float y)
        { return maskOf (x > y); });
}
inline Float4 withinMagnitude (Float4 v, float limit) noexcept
{
    return lanewise (v, v, [limit] (float x, float)
        { return maskOf (std::abs (x) <= limit); });
}
inline bool anyTrue (Float4 mask) noexcept
{
    const auto* p = reinterpret_cast<const unsigned char*> (mask.v);
    for (int i = 0; i < 16; ++i)
        if (p[i] != 0)
            return true;
    return false;
}
inline Float4 select (Float4 mask, Float4 ifSet, Float4 ifClear) noexcept
{
    Float4 r;
    for (int i = 0; i < 4; ++i)
        r.v[i] = anyTrue ({ { mask.v[i], 0.0f, 0.0f, 0.0f } }) ? ifSet.v[i] : ifClear.v[i];
    return r;
}
inline Float4 bitAnd (Float4 a, Float4 b) noexcept
{
    Float4 r;
    auto* ra = reinterpret_cast<unsigned char*> (r.v);
    const auto* pa = reinterpret_cast<const unsigned char*> (a.v);
    const auto* pb = reinterpret_cast<const unsigned char*> (b.v);
    for (int i = 0; i < 16; ++i)
        ra[i] = pa[i] & pb[i];
    return r;
}
inline Int4 truncate (Float4 v) noexcept
{
    return { { static_cast<int> (v.v[0]), static_cast<int> (v.v[1]), static_cast<int> (v.v[2]), static_cast<int> (v.v[3]) } };
}
inline Float4 toFloat (Int4 v) noexcept
{
    return { { static_cast<float> (v.v[0]), static_cast<float> (v.v[1]), static_cast<float> (v.v[2]), static_cast<float> (v.v[3]) } };
}
inline void store (int* p, Int4 v) noexcept
{
    for (int i = 0; i < 4; ++i)
        p[i] = v.v[i];
}
inline Int4 loadInts (const int* p) noexcept
{
    return { { p[0], p[1], p[2], p[3] } };
}
inline void transpose (Float4& a, Float4& b, Float4& c, Float4& d) noexcept
{
    Float4 rows[4]{ a, b, c, d };
    a = { { rows[0].v[0], rows[1].v[0], rows[2].v[0], rows[3].v[0] } };
    b = { { rows[0].v[1], rows[1].v[1], rows[2].v[1], rows[3].v[1] } };
    c = { { rows[0].v[2], rows[1].v[2], rows[2].v[2], rows[3].v[2] } };
    d = { { rows[0].v[3], rows[1].v[3], rows[2].v[3], rows[3].v[3] } };
}
#endif
#if OSSICK_SIMD_SSE2
// The lanes of a where the mask is clear, of b where it is set.
inline __m128 blend (__m128 a, __m128 b, __m128 mask) noexcept
{
    return _mm_or_ps (_mm_andnot_ps (mask, a), _mm_and_ps (mask, b));
}

// The Sylvester-Hadamard butterflies (strides 1, 2 and 4) of eight values in two registers: each
// output is one add or subtract of the same two values as in the scalar transform.
inline void hadamardButterflies (Float4& low, Float4& high) noexcept
{
    const auto oddLanes = _mm_castsi128_ps (_mm_set_epi32 (-1, 0, -1, 0));
    const auto upperPair = _mm_castsi128_ps (_mm_set_epi32 (-1, -1, 0, 0));
    for (auto* h : { &low, &high })
    {
        const auto v = *h;
        const auto even = _mm_shuffle_ps (v, v, _MM_SHUFFLE (2, 2, 0, 0));
        const auto odd = _mm_shuffle_ps (v, v, _MM_SHUFFLE (3, 3, 1, 1));
        const auto w = blend (_mm_add_ps (even, odd), _mm_sub_ps (even, odd), oddLanes);
        const auto first = _mm_shuffle_ps (w, w, _MM_SHUFFLE (1, 0, 1, 0));
        const auto second = _mm_shuffle_ps (w, w, _MM_SHUFFLE (3, 2, 3, 2));
        *h = blend (_mm_add_ps (first, second), _mm_sub_ps (first, second), upperPair);
    }
    const auto sum = _mm_add_ps (low, high);
    high = _mm_sub_ps (low, high);
    low = sum;
}
#else
inline void hadamardButterflies (Float4& low, Float4& high) noexcept
{
    float h[8];
    store (h, low);
    store (h + 4, high);
    for (int stride = 1; stride < 8; stride *= 2)
        for (int i = 0; i < 8; ++i)
            if ((i & stride) == 0)
            {
                const auto a = h[i];
                const auto b = h[i + stride];
                h[i] = a + b;
                h[i + stride] = a - b;
            }
    low = load (h);
    high = load (h + 4);
}
#endif

// Four lanes as LaneFormulas takes them. This header is built for the baseline only.
struct Float4Lanes
{
    using V = Float4;
    static V add (V a, V b) noexcept { return simd::add (a, b); }
    static V sub (V a, V b) noexcept { return simd::sub (a, b); }
    static V mul (V a, V b) noexcept { return simd::mul (a, b); }
    static V broadcast (float x) noexcept { return simd::broadcast (x); }
};
using BaselineScalar = ScalarLanes<Float4Lanes>;

// Four rows of eight values (rows of 8 floats, 16-byte aligned), transposed: line[j] holds value j of each row.
inline void columnsOfFour (const float* rows, Float4 (&line)[8]) noexcept
{
    for (int half = 0; half < 2; ++half)
    {
        auto* l = line + 4 * half;
        l[0] = load (rows + 4 * half);
        l[1] = load (rows + 8 + 4 * half);
        l[2] = load (rows + 16 + 4 * half);
        l[3] = load (rows + 24 + 4 * half);
        transpose (l[0], l[1], l[2], l[3]);
    }
}

// Per row of eight values: LaneFormulas::rowSum. Four rows at a time, transposed so that the same
// additions run in the lanes.
inline void sumRowsOfEight (const float* rows, float* out, int n) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        Float4 line[8];
        columnsOfFour (rows + i * 8, line);
        storeUnaligned (out + i, LaneFormulas<Float4Lanes>::rowSum (line));
    }
    for (; i < n; ++i)
        out[i] = LaneFormulas<BaselineScalar>::rowSum (rows + i * 8);
}

// The two output taps of each sample (LaneFormulas::leftTap and rightTap). Four samples at a time,
// transposed so that the same additions run in the lanes.
inline void sumTaps (const float* damped, float* tapLeft, float* tapRight, int n) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        Float4 line[8];
        columnsOfFour (damped + i * 8, line);
        storeUnaligned (tapLeft + i, LaneFormulas<Float4Lanes>::leftTap (line));
        storeUnaligned (tapRight + i, LaneFormulas<Float4Lanes>::rightTap (line));
    }
    for (; i < n; ++i)
    {
        tapLeft[i] = LaneFormulas<BaselineScalar>::leftTap (damped + i * 8);
        tapRight[i] = LaneFormulas<BaselineScalar>::rightTap (damped + i * 8);
    }
}

// Each block of eight rows of eight values becomes its transpose: out[b][j][i] = in[b][i][j].
inline void transposeBlocksOfEight (const float* in, float* out, int rows) noexcept
{
    for (int b = 0; b < rows; b += 8)
        for (int quarter = 0; quarter < 4; ++quarter)
        {
            const auto rowFrom = (quarter & 1) * 4, columnFrom = (quarter >> 1) * 4;
            const auto* from = in + (b + rowFrom) * 8 + columnFrom;
            auto r0 = load (from), r1 = load (from + 8), r2 = load (from + 16), r3 = load (from + 24);
            transpose (r0, r1, r2, r3);
            auto* to = out + (b + columnFrom) * 8 + rowFrom;
            store (to, r0);
            store (to + 8, r1);
            store (to + 16, r2);
            store (to + 24, r3);
        }
}
} // namespace veltrane::simd
