/*
 * Gives vector code one small set of operations on four floats, built on SSE2 intrinsics or, where
 * the compiler does not target SSE2, on plain loops over a struct. The choice is made at compile
 * time and both branches offer the same names, so callers are written once. Comparisons yield a
 * mask per lane, all bits set or all clear, which bitAnd turns into a choice between a value and
 * zero and anyTrue into a branch. A change to an operation in one branch needs its match in the
 * other, or results will depend on the platform.
 */
#pragma once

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

// p must be 16-byte aligned, as for both stores; a misaligned address can fault here, though the
// plain-loop branch would accept it.
inline Float4 load (const float* p) noexcept { return _mm_load_ps (p); }
inline Float4 loadUnaligned (const float* p) noexcept { return _mm_loadu_ps (p); }
inline void store (float* p, Float4 v) noexcept { _mm_store_ps (p, v); }
inline Float4 broadcast (float x) noexcept { return _mm_set1_ps (x); }
inline Float4 add (Float4 a, Float4 b) noexcept { return _mm_add_ps (a, b); }
inline Float4 sub (Float4 a, Float4 b) noexcept { return _mm_sub_ps (a, b); }
inline Float4 mul (Float4 a, Float4 b) noexcept { return _mm_mul_ps (a, b); }
// std::max (a, b): a unless a < b, so a NaN in a comes through as it does there.
inline Float4 stdMax (Float4 a, Float4 b) noexcept { return _mm_max_ps (b, a); }
// A NaN in either operand gives a clear mask here and in greaterOrEqual, so neither one is the
// complement of the other.
inline Float4 lessThan (Float4 a, Float4 b) noexcept { return _mm_cmplt_ps (a, b); }
inline Float4 greaterOrEqual (Float4 a, Float4 b) noexcept { return _mm_cmpge_ps (a, b); }
// With a mask as one operand, keeps the other's lane where the mask is set and gives +0 where it
// is clear.
inline Float4 bitAnd (Float4 a, Float4 b) noexcept { return _mm_and_ps (a, b); }
// Expects a comparison mask: only the sign bit of each lane is looked at.
inline bool anyTrue (Float4 mask) noexcept { return _mm_movemask_ps (mask) != 0; }
// Truncation towards zero, as a static_cast<int> of each lane.
inline Int4 truncate (Float4 v) noexcept { return _mm_cvttps_epi32 (v); }
// Integers beyond 2^24 may not fit a float's precision and are rounded: 16777217 becomes 16777216
// in the default rounding mode.
inline Float4 toFloat (Int4 v) noexcept { return _mm_cvtepi32_ps (v); }
inline void store (int* p, Int4 v) noexcept { _mm_store_si128 (reinterpret_cast<__m128i*> (p), v); }

// Rows a, b, c, d become columns.
inline void transpose (Float4& a, Float4& b, Float4& c, Float4& d) noexcept { _MM_TRANSPOSE4_PS (a, b, c, d); }
#else
struct Float4
{
    float v[4];
};
struct Int4
{
    int v[4];
};

// Applies op to each pair of lanes separately, so every lane gets the ordinary scalar operation.
template <typename Op>
inline Float4 lanewise (Float4 a, Float4 b, Op op) noexcept
{
    Float4 r;
    for (int i = 0; i < 4; ++i)
        r.v[i] = op (a.v[i], b.v[i]);
    return r;
}

inline Float4 load (const float* p) noexcept { return { { p[0], p[1], p[2], p[3] } }; }
// Element-by-element reads need no more than float alignment, so one loader serves both names.
inline Float4 loadUnaligned (const float* p) noexcept { return load (p); }
inline void store (float* p, Float4 v) noexcept
{
    for (int i = 0; i < 4; ++i)
        p[i] = v.v[i];
}
inline Float4 broadcast (float x) noexcept { return { { x, x, x, x } }; }
inline Float4 add (Float4 a, Float4 b) noexcept { return lanewise (a, b, [] (float x, float y) { return x + y; }); }
inline Float4 sub (Float4 a, Float4 b) noexcept { return lanewise (a, b, [] (float x, float y) { return x - y; }); }
inline Float4 mul (Float4 a, Float4 b) noexcept { return lanewise (a, b, [] (float x, float y) { return x * y; }); }
// Keeps x when the comparison is false, which covers a NaN on either side and zeros of opposite
// sign, as the SSE2 version does with its operands swapped.
inline Float4 stdMax (Float4 a, Float4 b) noexcept { return lanewise (a, b, [] (float x, float y) { return x < y ? y : x; }); }
// The set mask is a NaN when read as a float, so it is only useful as bits; memcpy builds it
// without any numeric conversion.
inline float maskOf (bool t) noexcept
{
    unsigned bits = t ? 0xffffffffu : 0u;
    float f;
    static_assert (sizeof (f) == sizeof (bits));
    std::memcpy (&f, &bits, sizeof (f));
    return f;
}
inline Float4 lessThan (Float4 a, Float4 b) noexcept { return lanewise (a, b, [] (float x, float y) { return maskOf (x < y); }); }
inline Float4 greaterOrEqual (Float4 a, Float4 b) noexcept { return lanewise (a, b, [] (float x, float y) { return maskOf (x >= y); }); }
inline Float4 bitAnd (Float4 a, Float4 b) noexcept
{
    Float4 r;
    // Unsigned char may alias any type, so the bits can be combined without treating the floats as
    // integers.
    auto* ra = reinterpret_cast<unsigned char*> (r.v);
    const auto* pa = reinterpret_cast<const unsigned char*> (a.v);
    const auto* pb = reinterpret_cast<const unsigned char*> (b.v);
    for (int i = 0; i < 16; ++i)
        ra[i] = pa[i] & pb[i];
    return r;
}
inline bool anyTrue (Float4 mask) noexcept
{
    const auto* p = reinterpret_cast<const unsigned char*> (mask.v);
    for (int i = 0; i < 16; ++i)
        if (p[i] != 0)
            return true;
    return false;
}
// Drops the fraction, so 2.7 gives 2 and -2.7 gives -2. Each lane must fit an int, since the cast
// is undefined otherwise.
inline Int4 truncate (Float4 v) noexcept { return { { static_cast<int> (v.v[0]), static_cast<int> (v.v[1]), static_cast<int> (v.v[2]), static_cast<int> (v.v[3]) } }; }
inline Float4 toFloat (Int4 v) noexcept { return { { static_cast<float> (v.v[0]), static_cast<float> (v.v[1]), static_cast<float> (v.v[2]), static_cast<float> (v.v[3]) } }; }
inline void store (int* p, Int4 v) noexcept
{
    for (int i = 0; i < 4; ++i)
        p[i] = v.v[i];
}
inline void transpose (Float4& a, Float4& b, Float4& c, Float4& d) noexcept
{
    // Copied first because the outputs are the inputs: writing a would otherwise destroy lanes
    // that b, c and d still need.
    Float4 rows[4] { a, b, c, d };
    a = { { rows[0].v[0], rows[1].v[0], rows[2].v[0], rows[3].v[0] } };
    b = { { rows[0].v[1], rows[1].v[1], rows[2].v[1], rows[3].v[1] } };
    c = { { rows[0].v[2], rows[1].v[2], rows[2].v[2], rows[3].v[2] } };
    d = { { rows[0].v[3], rows[1].v[3], rows[2].v[3], rows[3].v[3] } };
}
#endif
} // namespace veltrane::simd
