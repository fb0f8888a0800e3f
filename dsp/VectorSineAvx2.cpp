// The vector sine and cosine of VectorSine.h, eight floats at a time with AVX2. This file alone is
// compiled for AVX2, and it shares no inline function with the rest of the program (the
// linker could otherwise keep this file's copy for callers on processors without AVX2):
// everything here is in an anonymous namespace or is one of the two entry points.
#include "dsp/VectorSineConstants.h"
#include "dsp/VectorSinePolynomials.h"

#if defined(__x86_64__) || defined(_M_X64)

#include <cstring>
#include <immintrin.h>
#include <math.h>

namespace vectorsine::avx2
{
void sinBlock (const float* in, float* out, int n, bool fusedReduction) noexcept;
void cosBlock (const float* in, float* out, int n, bool fusedReduction) noexcept;
} // namespace vectorsine::avx2

namespace
{
using namespace vectorsine::detail;

#include "dsp/VectorSineLanes.inl"

// Four doubles a register; the empty asm keeps any compiler from fusing the product into
// the next add, and emits nothing.
struct Avx2Doubles
{
    using Double = __m256d;
    static Double mul (Double a, Double b) noexcept
    {
        auto product = _mm256_mul_pd (a, b);
#if defined(__GNUC__)
        __asm__ (""
                 : "+x" (product));
#endif
        return product;
    }
    static Double add (Double a, Double b) noexcept { return _mm256_add_pd (a, b); }
    static Double sub (Double a, Double b) noexcept { return _mm256_sub_pd (a, b); }
    static Double constant (double c) noexcept { return _mm256_set1_pd (c); }
};
using Poly = Polynomials<Avx2Doubles>;

// Lanes within the margin of halfway between two floats, as a 4-bit mask.
inline int nearHalfway (__m256d y) noexcept
{
    const auto fromBelowMargin = _mm256_and_si256 (_mm256_add_epi64 (_mm256_castpd_si256 (y), _mm256_set1_epi64x (halfwayMarginUlps - 0x10000000)),
        _mm256_set1_epi64x (0x1fffffff));
    const auto near = _mm256_cmpgt_epi64 (_mm256_set1_epi64x (2 * halfwayMarginUlps + 1), fromBelowMargin);
    return _mm256_movemask_pd (_mm256_castsi256_pd (near));
}

template <bool isCosine, bool fused>
inline __m256 kernel (__m256 x) noexcept
{
    const auto absBits = _mm256_and_si256 (_mm256_castps_si256 (x), _mm256_set1_epi32 (0x7fffffff));
    const auto xLo = _mm256_cvtps_pd (_mm256_castps256_ps128 (x));
    const auto xHi = _mm256_cvtps_pd (_mm256_extractf128_ps (x, 1));

    // Quadrants as the library takes them: the scaled value truncated, plus a half, shifted down 24 bits.
    const auto scaledLo = _mm256_cvttpd_epi32 (Poly::scaled (xLo));
    const auto scaledHi = _mm256_cvttpd_epi32 (Poly::scaled (xHi));
    const auto scaled = _mm256_inserti128_si256 (_mm256_castsi128_si256 (scaledLo), scaledHi, 1);
    const auto n = _mm256_srai_epi32 (_mm256_add_epi32 (scaled, _mm256_set1_epi32 (0x800000)), 24);
    const auto rLo = Poly::reduce<fused> (xLo, _mm256_cvtepi32_pd (_mm256_castsi256_si128 (n)));
    const auto rHi = Poly::reduce<fused> (xHi, _mm256_cvtepi32_pd (_mm256_extracti128_si256 (n, 1)));
    const auto r2Lo = Avx2Doubles::mul (rLo, rLo);
    const auto r2Hi = Avx2Doubles::mul (rHi, rHi);

    // The cosine is the sine a quarter turn on: odd quarters take the other polynomial, quarters 2 and 3 negate.
    const auto q = isCosine ? _mm256_add_epi32 (n, _mm256_set1_epi32 (1)) : n;
    const auto odd = _mm256_slli_epi32 (q, 31);
    const auto oddLanes = _mm256_movemask_ps (_mm256_castsi256_ps (odd));

    __m256d yLo, yHi;
    if (oddLanes == 0)
    {
        yLo = Poly::sinPolynomial (rLo, r2Lo);
        yHi = Poly::sinPolynomial (rHi, r2Hi);
    }
    else if (oddLanes == 0xff)
    {
        yLo = Poly::cosPolynomial (r2Lo);
        yHi = Poly::cosPolynomial (r2Hi);
    }
    else
    {
        // blendv takes each double's sign bit: widen the 32-bit lane masks to 64 bits.
        const auto oddLo = _mm256_castsi256_pd (_mm256_cvtepi32_epi64 (_mm256_castsi256_si128 (odd)));
        const auto oddHi = _mm256_castsi256_pd (_mm256_cvtepi32_epi64 (_mm256_extracti128_si256 (odd, 1)));
        yLo = _mm256_blendv_pd (Poly::sinPolynomial (rLo, r2Lo), Poly::cosPolynomial (r2Lo), oddLo);
        yHi = _mm256_blendv_pd (Poly::sinPolynomial (rHi, r2Hi), Poly::cosPolynomial (r2Hi), oddHi);
    }

    const auto near = nearHalfway (yLo) | (nearHalfway (yHi) << 4);

    const auto negate = _mm256_castsi256_ps (_mm256_slli_epi32 (_mm256_srli_epi32 (q, 1), 31));
    const auto narrowed = _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm256_cvtpd_ps (yLo)), _mm256_cvtpd_ps (yHi), 1);
    auto y = _mm256_xor_ps (narrowed, negate);

    const auto tiny = _mm256_cmpgt_epi32 (_mm256_set1_epi32 (tinyLimitBits), absBits);
    y = _mm256_blendv_ps (y, isCosine ? _mm256_set1_ps (1.0f) : x, _mm256_castsi256_ps (tiny));

    const auto outside = _mm256_movemask_ps (_mm256_castsi256_ps (_mm256_cmpgt_epi32 (absBits, _mm256_set1_epi32 (fastLimitBits - 1))));
    // Without fusing, the library's operations are these very ones, so no result can round differently.
    const auto tinyLanes = _mm256_movemask_ps (_mm256_castsi256_ps (tiny));
    // Without glibc there is no fused library to ask: every float below the limit was checked to round alike.
    const auto slowLanes = fused && vectorsine::libraryIsGlibc ? (outside | (near & ~tinyLanes)) : outside;

    if (slowLanes != 0)
        y = lanesFromLibrary<isCosine> (x, y, slowLanes);
    return y;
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

void vectorsine::avx2::sinBlock (const float* in, float* out, int n, bool fusedReduction) noexcept
{
    if (fusedReduction)
        block<false, true> (in, out, n);
    else
        block<false, false> (in, out, n);
}

void vectorsine::avx2::cosBlock (const float* in, float* out, int n, bool fusedReduction) noexcept
{
    if (fusedReduction)
        block<true, true> (in, out, n);
    else
        block<true, false> (in, out, n);
}

#endif
