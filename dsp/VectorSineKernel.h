// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "dsp/VectorSinePolynomials.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#if defined(_MSC_VER)
#define OSSICK_VECTORSINE_INLINE __forceinline
#else
#define OSSICK_VECTORSINE_INLINE inline __attribute__ ((always_inline))
#endif

// glibc's single-precision sine and cosine, a vector of floats at a time, written once for every
// instruction set. Ops gives the vector of floats (Floats, Ops::lanes of them), the same number of
// 32-bit integers (Ints), the doubles they widen to with the operations Polynomials takes, and the
// steps below that differ between instruction sets. Each file built for an instruction set
// declares its Ops in an anonymous namespace, so its instantiation stays inside that file.

namespace veltrane::vectorsine::detail
{
template <typename Ops>
struct SineLanes
{
    using Floats = typename Ops::Floats;
    using Ints = typename Ops::Ints;
    using Doubles = typename Ops::Double;
    using Poly = Polynomials<Ops>;
    static constexpr int lanes = Ops::lanes;
    static constexpr std::size_t laneCount = Ops::lanes;
    static constexpr int allLanes = (1 << lanes) - 1;

    // The library's own answer. Given a constant, GCC replaces std::sin with its own correctly
    // rounded value, which is not always glibc's; the volatile keeps the call.
    template <bool isCosine>
    static float fromLibrary (float x) noexcept
    {
        volatile float opaque = x;
        return isCosine ? std::cos (opaque) : std::sin (opaque);
    }

    // y with the lanes set in the mask taken from the library instead.
    template <bool isCosine>
    OSSICK_VECTORSINE_COLD static Floats lanesFromLibrary (Floats x, Floats y, int mask) noexcept
    {
        float in[laneCount];
        float out[laneCount];
        Ops::store (in, x);
        Ops::store (out, y);
        for (int i = 0; i < lanes; ++i)
            if ((mask >> i) & 1)
                out[i] = fromLibrary<isCosine> (in[i]);
        return Ops::load (out);
    }

    // Forced inline so that block loops keep the constants in registers.
    template <bool isCosine, bool fusedReduction>
    OSSICK_VECTORSINE_INLINE static Floats kernel (Floats x) noexcept
    {
        const auto absBits = Ops::absBits (x);
        const auto xd = Ops::widen (x);

        // Quadrants as the library takes them: the scaled value truncated to an integer, plus a half, shifted down 24 bits.
        const auto n = Ops::template shiftRightArithmetic<24> (Ops::addInts (Ops::truncate (Poly::scaled (xd)), 0x800000));
        const auto r = Poly::template reduce<fusedReduction> (xd, Ops::toDoubles (n));
        const auto r2 = Ops::mul (r, r);

        // The cosine is the sine a quarter turn on: odd quarters take the other polynomial, quarters 2 and 3 negate.
        const auto q = isCosine ? Ops::addInts (n, 1) : n;
        const auto odd = Ops::template shiftLeft<31> (q);
        const auto oddLanes = Ops::signBits (odd);

        // Neighbouring phases mostly share a quadrant, so one polynomial usually serves all lanes.
        Doubles y;
        if (oddLanes == 0)
            y = Poly::sinPolynomial (r, r2);
        else if (oddLanes == allLanes)
            y = Poly::cosPolynomial (r2);
        else
            y = Ops::selectOdd (odd, Poly::cosPolynomial (r2), Poly::sinPolynomial (r, r2));

        const int near = Ops::nearHalfway (y);

        const auto negate = Ops::template shiftLeft<31> (Ops::template shiftRightLogical<1> (q));
        auto result = Ops::flipSigns (Ops::narrow (y), negate);

        const auto tiny = Ops::lessThan (absBits, tinyLimitBits);
        result = Ops::blend (result, isCosine ? Ops::broadcast (1.0f) : x, tiny);

        const auto outside = Ops::signBits (Ops::greaterThan (absBits, fastLimitBits - 1));
        // Without fusing, the library's operations are these very ones, so no result can be near a different rounding.
        // Without glibc there is no fused library to ask: every float below the limit was checked to round alike.
        const auto slowLanes = fusedReduction && libraryIsGlibc ? (outside | (near & ~Ops::signBits (tiny))) : outside;

        if (slowLanes != 0)
            result = lanesFromLibrary<isCosine> (x, result, slowLanes);
        return result;
    }

    // out[i] = sin (in[i]) or cos (in[i]) for i < n; in and out may be the same array.
    template <bool isCosine, bool fusedReduction>
    static void block (const float* in, float* out, int n) noexcept
    {
        int i = 0;
        for (; i + lanes <= n; i += lanes)
            Ops::store (out + i, kernel<isCosine, fusedReduction> (Ops::load (in + i)));
        if (i < n)
        {
            // The last few through the same kernel, so every platform gets the same bits.
            float padded[laneCount] = {};
            std::memcpy (padded, in + i, sizeof (float) * static_cast<size_t> (n - i));
            Ops::store (padded, kernel<isCosine, fusedReduction> (Ops::load (padded)));
            std::memcpy (out + i, padded, sizeof (float) * static_cast<size_t> (n - i));
        }
    }
};
} // namespace veltrane::vectorsine::detail
