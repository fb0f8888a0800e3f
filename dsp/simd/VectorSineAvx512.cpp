// SPDX-License-Identifier: AGPL-3.0-or-later
// The vector sine and cosine of VectorSine.h, eight floats at a time with AVX-512, each eight
// widened to one register of doubles. This file alone is compiled for AVX-512, and it shares no
// inline function with the rest of the program (the linker could otherwise keep this file's copy
// for callers on processors without AVX-512):
// everything here is in an anonymous namespace, or made from a template for a type that is, or is
// one of the two entry points.
#include "dsp/VectorSineKernel.h"

#if defined(__x86_64__) || defined(_M_X64)

#include "dsp/simd/VectorSineEightFloats.h"

namespace veltrane::vectorsine::avx512
{
void sinBlock (const float* in, float* out, int n, bool fusedReduction) noexcept;
void cosBlock (const float* in, float* out, int n, bool fusedReduction) noexcept;
} // namespace veltrane::vectorsine::avx512

namespace
{
using namespace veltrane::vectorsine::detail;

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

// Eight floats, widened to one register of eight doubles.
struct Avx512Lanes : EightFloats<Avx512Doubles>
{
    static Double widen (Floats x) noexcept { return _mm512_cvtps_pd (x); }
    static Ints truncate (Double d) noexcept { return _mm512_cvttpd_epi32 (d); }
    static Double toDoubles (Ints n) noexcept { return _mm512_cvtepi32_pd (n); }
    static Floats narrow (Double d) noexcept { return _mm512_cvtpd_ps (d); }

    // ifOdd where the lane's sign bit is set in odd.
    static Double selectOdd (Ints odd, Double ifOdd, Double ifEven) noexcept
    {
        return _mm512_mask_blend_pd (static_cast<__mmask8> (signBits (odd)), ifEven, ifOdd);
    }

    // Lanes within the margin of halfway between two floats, as a mask: see Sse2Lanes::nearHalfway.
    static int nearHalfway (Double y) noexcept
    {
        const auto fromBelowMargin = _mm512_and_si512 (_mm512_add_epi64 (_mm512_castpd_si512 (y), _mm512_set1_epi64 (halfwayMarginUlps - 0x10000000)),
            _mm512_set1_epi64 (0x1fffffff));
        return _mm512_cmpgt_epi64_mask (_mm512_set1_epi64 (2 * halfwayMarginUlps + 1), fromBelowMargin);
    }
};
using Sine8 = SineLanes<Avx512Lanes>;
} // namespace

void veltrane::vectorsine::avx512::sinBlock (const float* in, float* out, int n, bool fusedReduction) noexcept
{
    if (fusedReduction)
        Sine8::block<false, true> (in, out, n);
    else
        Sine8::block<false, false> (in, out, n);
}

void veltrane::vectorsine::avx512::cosBlock (const float* in, float* out, int n, bool fusedReduction) noexcept
{
    if (fusedReduction)
        Sine8::block<true, true> (in, out, n);
    else
        Sine8::block<true, false> (in, out, n);
}

#endif
