// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "dsp/VectorSineConstants.h"

// glibc's reduction and polynomials for its single-precision sine and cosine, written once over a
// vector of doubles. Ops names the vector type (Double) and its mul (never fused into the next
// add), add, sub and constant. Each instruction set's file gives its own Ops, declared in an
// anonymous namespace there, so that each instantiation stays inside the file built for its
// instruction set and none can stand in for another's at link time.

namespace veltrane::vectorsine::detail
{
template <typename Ops>
struct Polynomials
{
    using Double = typename Ops::Double;

    // r = x - n pi/2: in one step, or in two with pi/2 split as glibc's fused build takes it.
    template <bool fused>
    static Double reduce (Double x, Double n) noexcept
    {
        if (fused)
            return Ops::sub (Ops::sub (x, Ops::mul (n, Ops::constant (halfPiHigh))), Ops::mul (n, Ops::constant (halfPiLow)));
        return Ops::sub (x, Ops::mul (n, Ops::constant (halfPi)));
    }

    // Both polynomials in the library's order of operations.
    static Double sinPolynomial (Double r, Double r2) noexcept
    {
        const auto r3 = Ops::mul (r, r2);
        const auto s23 = Ops::add (Ops::constant (sinCoeffs[1]), Ops::mul (r2, Ops::constant (sinCoeffs[2])));
        const auto r7 = Ops::mul (r3, r2);
        const auto s1 = Ops::add (r, Ops::mul (r3, Ops::constant (sinCoeffs[0])));
        return Ops::add (s1, Ops::mul (r7, s23));
    }

    static Double cosPolynomial (Double r2) noexcept
    {
        const auto r4 = Ops::mul (r2, r2);
        const auto c34 = Ops::add (Ops::constant (cosCoeffs[3]), Ops::mul (r2, Ops::constant (cosCoeffs[4])));
        const auto c01 = Ops::add (Ops::constant (cosCoeffs[0]), Ops::mul (r2, Ops::constant (cosCoeffs[1])));
        const auto r6 = Ops::mul (r4, r2);
        const auto c2 = Ops::add (c01, Ops::mul (r4, Ops::constant (cosCoeffs[2])));
        return Ops::add (c2, Ops::mul (r6, c34));
    }

    // x scaled so that its quadrant lies in bits 24 and up once truncated.
    static Double scaled (Double x) noexcept { return Ops::mul (x, Ops::constant (quadrantScale)); }
};

// Two registers of doubles taken as one vector, for instruction sets whose registers hold half as
// many doubles as the floats they widen.
template <typename HalfOps>
struct PairedDoubles
{
    using Half = typename HalfOps::Double;
    struct Double
    {
        Half low, high;
    };
    static Double mul (Double a, Double b) noexcept { return { HalfOps::mul (a.low, b.low), HalfOps::mul (a.high, b.high) }; }
    static Double add (Double a, Double b) noexcept { return { HalfOps::add (a.low, b.low), HalfOps::add (a.high, b.high) }; }
    static Double sub (Double a, Double b) noexcept { return { HalfOps::sub (a.low, b.low), HalfOps::sub (a.high, b.high) }; }
    static Double constant (double c) noexcept { return { HalfOps::constant (c), HalfOps::constant (c) }; }
};
} // namespace veltrane::vectorsine::detail
