// SPDX-License-Identifier: AGPL-3.0-or-later
// The engine's inner loops for SSE2 (every x86-64 processor), or plain C++ elsewhere: eight
// lanes as two four-lane registers.
#include "dsp/simd/EngineLoops.h"
#include "dsp/simd/InstructionSets.h"
#include "dsp/simd/SimdFloat.h"

namespace
{
using namespace veltrane;
namespace s4 = veltrane::simd;

// Eight lanes as two four-lane registers.
struct Sse2Lanes
{
    struct F8
    {
        s4::Float4 low, high;
    };
    struct I8
    {
        s4::Int4 low, high;
    };
    using V = F8;

    // Op is deduced from a bare function name, so an s4 function passed here must have a single
    // overload; s4::store, with its float and int forms, could not be.
    template <typename Op>
    static F8 both (F8 a, F8 b, Op op) noexcept
    {
        return { op (a.low, b.low), op (a.high, b.high) };
    }

    static F8 load (const float* p) noexcept
    {
        return { s4::loadUnaligned (p), s4::loadUnaligned (p + 4) };
    }
    static void store (float* p, F8 v) noexcept
    {
        s4::storeUnaligned (p, v.low);
        s4::storeUnaligned (p + 4, v.high);
    }
    static F8 broadcast (float x) noexcept
    {
        return { s4::broadcast (x), s4::broadcast (x) };
    }
    static F8 add (F8 a, F8 b) noexcept
    {
        return both (a, b, s4::add);
    }
    static F8 sub (F8 a, F8 b) noexcept
    {
        return both (a, b, s4::sub);
    }
    static F8 mul (F8 a, F8 b) noexcept
    {
        return both (a, b, s4::mul);
    }
    // The order of a and b matters: a NaN in b gives a.
    static F8 stdMax (F8 a, F8 b) noexcept
    {
        return both (a, b, s4::stdMax);
    }
    static F8 lessThan (F8 a, F8 b) noexcept
    {
        return both (a, b, s4::lessThan);
    }
    static F8 bitAnd (F8 a, F8 b) noexcept
    {
        return both (a, b, s4::bitAnd);
    }
    static bool anyTrue (F8 mask) noexcept
    {
        return s4::anyTrue (mask.low) || s4::anyTrue (mask.high);
    }
    // Rounds towards zero, which is the floor here because splitReadPosition first brings negative
    // positions above zero: 5.75 gives 5 and leaves a fraction of 0.75.
    static I8 truncate (F8 v) noexcept
    {
        return { s4::truncate (v.low), s4::truncate (v.high) };
    }
    static F8 toFloat (I8 v) noexcept
    {
        return { s4::toFloat (v.low), s4::toFloat (v.high) };
    }
    // Unlike the float store, this needs p on a 16-byte boundary.
    static void storeInts (int* p, I8 v) noexcept
    {
        s4::store (p, v.low);
        s4::store (p + 4, v.high);
    }
    static I8 loadInts (const int* p) noexcept
    {
        return { s4::loadInts (p), s4::loadInts (p + 4) };
    }
    static F8 alternate (float even, float odd) noexcept
    {
        alignas (16) const float pattern[4]{ even, odd, even, odd };
        const auto v = s4::load (pattern);
        return { v, v };
    }

    // Lane j of yk is lines[j][at[j] - 1 + k]: four-sample rows, transposed.
    static void loadColumns (float* const* lines, const int* at, F8& y0, F8& y1, F8& y2, F8& y3) noexcept
    {
        for (int half = 0; half < 2; ++half)
        {
            const auto j = half * 4;
            // With at[j] = 5 this takes samples 4 to 7; with 0 it starts at index -1, so a line
            // needs readable samples before its start as well as after its end.
            auto a = s4::loadUnaligned (lines[j] + at[j] - 1);
            auto b = s4::loadUnaligned (lines[j + 1] + at[j + 1] - 1);
            auto c = s4::loadUnaligned (lines[j + 2] + at[j + 2] - 1);
            auto d = s4::loadUnaligned (lines[j + 3] + at[j + 3] - 1);
            s4::transpose (a, b, c, d);
            (half == 0 ? y0.low : y0.high) = a;
            (half == 0 ? y1.low : y1.high) = b;
            (half == 0 ? y2.low : y2.high) = c;
            (half == 0 ? y3.low : y3.high) = d;
        }
    }

    // lines[j][at] = lane j of v.
    static void storeLanes (float* const* lines, int at, F8 v) noexcept
    {
        // SSE2 has no scatter, so the lanes go through memory. at is -1 or beyond the line length
        // when NetworkSteps::write fills the guard samples.
        alignas (16) float values[8];
        store (values, v);
        for (int j = 0; j < 8; ++j)
            lines[j][at] = values[j];
    }

    // v, less one where it reached one.
    static F8 wrapBelowOne (F8 v) noexcept
    {
        const auto one = s4::broadcast (1.0f);
        // The mask keeps the bits of one or clears them to zero, so one is subtracted at most
        // once: 1.25 becomes 0.25, but 2.5 only 1.5.
        return { s4::sub (v.low, s4::bitAnd (s4::greaterOrEqual (v.low, one), one)), s4::sub (v.high, s4::bitAnd (s4::greaterOrEqual (v.high, one), one)) };
    }

    // rows must be a multiple of eight, since a part block is handled as a whole one. in and out
    // must not overlap, and both need 16-byte alignment.
    static void transposeBlocksOfEight (const float* in, float* out, int rows) noexcept { s4::transposeBlocksOfEight (in, out, rows); }

    // v is a copy, transformed in place without scaling: eight ones give 8 in lane 0 and zeros
    // elsewhere.
    OSSICK_LANE_INLINE static F8 hadamardButterflies (F8 v) noexcept
    {
        s4::hadamardButterflies (v.low, v.high);
        return v;
    }
};
using Loops = simd::EngineLoops<Sse2Lanes>;
} // namespace

// Assigns without looking at what is there, so running it after a wider set's function would put
// these loops back.
void veltrane::simd::useBaselineLoops (EngineKernels& kernels) noexcept
{
    kernels.network = Loops::network;
    kernels.networkWithResonators = Loops::networkWithResonators;
    kernels.allpassChain = Loops::allpassChain;
    kernels.propagation = Loops::propagation;
    kernels.modulators = Loops::modulators;
    // EngineLoops has no version of these two; the s4 functions take four rows at a time and the
    // remainder singly.
    kernels.taps = s4::sumTaps;
    kernels.rowSums = s4::sumRowsOfEight;
}
