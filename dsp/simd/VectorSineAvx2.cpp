// SPDX-License-Identifier: AGPL-3.0-or-later
// The vector sine and cosine of VectorSine.h, eight floats at a time with AVX2. This file alone is
// compiled for AVX2, and it shares no inline function with the rest of the program (the
// linker could otherwise keep this file's copy for callers on processors without AVX2):
// everything here is in an anonymous namespace, or made from a template for a type that is, or is
// one of the two entry points.
#include "dsp/VectorSineKernel.h"

#if defined(__x86_64__) || defined(_M_X64)

#include "dsp/simd/VectorSineEightFloats.h"

namespace veltrane::vectorsine::avx2
{
void sinBlock (const float* in, float* out, int n, bool fusedReduction) noexcept;
void cosBlock (const float* in, float* out, int n, bool fusedReduction) noexcept;
} // namespace veltrane::vectorsine::avx2

namespace
{
using namespace veltrane::vectorsine::detail;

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

// Eight floats, widened to two registers of four doubles.
struct Avx2Lanes : EightFloats<PairedDoubles<Avx2Doubles>>
{
    static Double widen (Floats x) noexcept { return { _mm256_cvtps_pd (_mm256_castps256_ps128 (x)), _mm256_cvtps_pd (_mm256_extractf128_ps (x, 1)) }; }
    static Ints truncate (Double d) noexcept { return _mm256_inserti128_si256 (_mm256_castsi128_si256 (_mm256_cvttpd_epi32 (d.low)), _mm256_cvttpd_epi32 (d.high), 1); }
    static Double toDoubles (Ints n) noexcept { return { _mm256_cvtepi32_pd (_mm256_castsi256_si128 (n)), _mm256_cvtepi32_pd (_mm256_extracti128_si256 (n, 1)) }; }
    static Floats narrow (Double d) noexcept { return _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm256_cvtpd_ps (d.low)), _mm256_cvtpd_ps (d.high), 1); }

    // ifOdd where the lane's sign bit is set in odd. blendv takes each double's sign bit: the
    // 32-bit lane masks are widened to 64 bits.
    static Double selectOdd (Ints odd, Double ifOdd, Double ifEven) noexcept
    {
        const auto low = _mm256_castsi256_pd (_mm256_cvtepi32_epi64 (_mm256_castsi256_si128 (odd)));
        const auto high = _mm256_castsi256_pd (_mm256_cvtepi32_epi64 (_mm256_extracti128_si256 (odd, 1)));
        return { _mm256_blendv_pd (ifEven.low, ifOdd.low, low), _mm256_blendv_pd (ifEven.high, ifOdd.high, high) };
    }

    // Lanes within the margin of halfway between two floats, as a mask: see Sse2Lanes::nearHalfway.
    static int nearHalfway (Double d) noexcept { return nearHalfwayOfFour (d.low) | (nearHalfwayOfFour (d.high) << 4); }
    static int nearHalfwayOfFour (__m256d y) noexcept
    {
        const auto fromBelowMargin = _mm256_and_si256 (_mm256_add_epi64 (_mm256_castpd_si256 (y), _mm256_set1_epi64x (halfwayMarginUlps - 0x10000000)),
            _mm256_set1_epi64x (0x1fffffff));
        const auto near = _mm256_cmpgt_epi64 (_mm256_set1_epi64x (2 * halfwayMarginUlps + 1), fromBelowMargin);
        return _mm256_movemask_pd (_mm256_castsi256_pd (near));
    }
};
using Sine8 = SineLanes<Avx2Lanes>;
} // namespace

void veltrane::vectorsine::avx2::sinBlock (const float* in, float* out, int n, bool fusedReduction) noexcept
{
    if (fusedReduction)
        Sine8::block<false, true> (in, out, n);
    else
        Sine8::block<false, false> (in, out, n);
}

void veltrane::vectorsine::avx2::cosBlock (const float* in, float* out, int n, bool fusedReduction) noexcept
{
    if (fusedReduction)
        Sine8::block<true, true> (in, out, n);
    else
        Sine8::block<true, false> (in, out, n);
}

#endif
