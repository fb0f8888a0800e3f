// The vector sine and cosine of VectorSine.h, eight floats at a time with AVX-512, each eight
// widened to one register of doubles. This file alone is compiled for AVX-512, and it shares no
// inline function with the rest of the program (the linker could otherwise keep this file's copy
// for callers on processors without AVX-512):
// everything here is in an anonymous namespace or is one of the two entry points.
#include "dsp/VectorSineConstants.h"
#include "dsp/VectorSinePolynomials.h"

#if defined(__x86_64__) || defined(_M_X64)

#include <cstring>
#include <immintrin.h>
#include <math.h>

namespace vectorsine::avx512
{
void sinBlock (const float* in, float* out, int n, bool fusedReduction) noexcept;
void cosBlock (const float* in, float* out, int n, bool fusedReduction) noexcept;
} // namespace vectorsine::avx512

namespace
{
using namespace vectorsine::detail;

#include "dsp/VectorSineLanes.inl"

// Eight doubles a register; the empty asm keeps any compiler from fusing the product into
// the next add, and emits nothing.
struct Avx512Doubles
{
    using Double = __m512d;
    static Double mul (Double a, Double b) noexcept
    {
        auto product = _mm512_mul_pd (a, b);
#if defined(__GNUC__)
        __asm__ (""
                 : "+v" (product));
#endif
        return product;
    }
    static Double add (Double a, Double b) noexcept { return _mm512_add_pd (a, b); }
    static Double sub (Double a, Double b) noexcept { return _mm512_sub_pd (a, b); }
    static Double constant (double c) noexcept { return _mm512_set1_pd (c); }
};
using Poly = Polynomials<Avx512Doubles>;

// Lanes within the margin of halfway between two floats.
inline __mmask8 nearHalfway (__m512d y) noexcept
{
    const auto fromBelowMargin = _mm512_and_si512 (_mm512_add_epi64 (_mm512_castpd_si512 (y), _mm512_set1_epi64 (halfwayMarginUlps - 0x10000000)),
        _mm512_set1_epi64 (0x1fffffff));
    return _mm512_cmpgt_epi64_mask (_mm512_set1_epi64 (2 * halfwayMarginUlps + 1), fromBelowMargin);
}

template <bool isCosine, bool fused>
inline __m256 kernel (__m256 x) noexcept
{
    const auto absBits = _mm256_and_si256 (_mm256_castps_si256 (x), _mm256_set1_epi32 (0x7fffffff));
    const auto xd = _mm512_cvtps_pd (x);

    // Quadrants as the library takes them: the scaled value truncated, plus a half, shifted down 24 bits.
    const auto scaled = _mm512_cvttpd_epi32 (Poly::scaled (xd));
    const auto n = _mm256_srai_epi32 (_mm256_add_epi32 (scaled, _mm256_set1_epi32 (0x800000)), 24);
    const auto r = Poly::reduce<fused> (xd, _mm512_cvtepi32_pd (n));
    const auto r2 = Avx512Doubles::mul (r, r);

    // The cosine is the sine a quarter turn on: odd quarters take the other polynomial, quarters 2 and 3 negate.
    const auto q = isCosine ? _mm256_add_epi32 (n, _mm256_set1_epi32 (1)) : n;
    const auto odd = _mm256_slli_epi32 (q, 31);
    const auto oddLanes = _mm256_movemask_ps (_mm256_castsi256_ps (odd));

    __m512d y;
    if (oddLanes == 0)
        y = Poly::sinPolynomial (r, r2);
    else if (oddLanes == 0xff)
        y = Poly::cosPolynomial (r2);
    else
        y = _mm512_mask_blend_pd (static_cast<__mmask8> (oddLanes), Poly::sinPolynomial (r, r2), Poly::cosPolynomial (r2));

    const int near = nearHalfway (y);

    const auto negate = _mm256_castsi256_ps (_mm256_slli_epi32 (_mm256_srli_epi32 (q, 1), 31));
    auto narrowed = _mm256_xor_ps (_mm512_cvtpd_ps (y), negate);

    const auto tiny = _mm256_cmpgt_epi32 (_mm256_set1_epi32 (tinyLimitBits), absBits);
    narrowed = _mm256_blendv_ps (narrowed, isCosine ? _mm256_set1_ps (1.0f) : x, _mm256_castsi256_ps (tiny));

    const auto outside = _mm256_movemask_ps (_mm256_castsi256_ps (_mm256_cmpgt_epi32 (absBits, _mm256_set1_epi32 (fastLimitBits - 1))));
    // Without fusing, the library's operations are these very ones, so no result can round differently.
    const auto tinyLanes = _mm256_movemask_ps (_mm256_castsi256_ps (tiny));
    // Without glibc there is no fused library to ask: every float below the limit was checked to round alike.
    const auto slowLanes = fused && vectorsine::libraryIsGlibc ? (outside | (near & ~tinyLanes)) : outside;

    if (slowLanes != 0)
        narrowed = lanesFromLibrary<isCosine> (x, narrowed, slowLanes);
    return narrowed;
}

template <bool isCosine, bool fused>
void block (const float* in, float* out, int n) noexcept
{
    int i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps (out + i, kernel<isCosine, fused> (_mm256_loadu_ps (in + i)));
    if (i < n)
    {
        // The last one to seven through the same kernel, so every platform gets the same bits.
        float lanes[8] = {};
        std::memcpy (lanes, in + i, sizeof (float) * static_cast<size_t> (n - i));
        _mm256_storeu_ps (lanes, kernel<isCosine, fused> (_mm256_loadu_ps (lanes)));
        std::memcpy (out + i, lanes, sizeof (float) * static_cast<size_t> (n - i));
    }
}
} // namespace

void vectorsine::avx512::sinBlock (const float* in, float* out, int n, bool fusedReduction) noexcept
{
    if (fusedReduction)
        block<false, true> (in, out, n);
    else
        block<false, false> (in, out, n);
}

void vectorsine::avx512::cosBlock (const float* in, float* out, int n, bool fusedReduction) noexcept
{
    if (fusedReduction)
        block<true, true> (in, out, n);
    else
        block<true, false> (in, out, n);
}

#endif
