// SPDX-License-Identifier: AGPL-3.0-or-later
// The feedback network's loop built for AVX-512: two samples of the eight lines in one register
// of sixteen; and the propagation reads, the modulators' phases and the sums. This file alone is
// compiled for AVX-512, and everything it defines is internal to it except useAvx512Loops, which
// hands the loops out, so no inline function built here can stand in for one built for processors
// without it.
//
// A line is read at least minLineDelaySamples behind its write position, so the second sample's
// reads never touch what the first sample writes: the two can be read, interpolated and mixed
// together. Only the damping's one-pole filter goes from one sample to the next, and it runs on
// each half in turn, so every lane sees the same operations in the same order as one sample at a
// time.
#include "dsp/simd/InstructionSets.h"

#if defined(__x86_64__) || defined(_M_X64)

#include "dsp/simd/Avx2Lanes.h"
#include "dsp/simd/EngineLoops.h"

#include <optional>

#if defined(__GNUC__) && !defined(__clang__)
// GCC 12's casts to 512 bits leave the upper part undefined on purpose, and it then warns of its own code.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace
{
using namespace veltrane;
using namespace veltrane::simd;
struct ThisFile;
using Lanes = Avx2Lanes<ThisFile>;
using Loops = EngineLoops<Lanes>;
using Scalar = ScalarLanes<ThisFile>;

#if defined(_MSC_VER)
#define OSSICK_ALWAYS_INLINE __forceinline
#else
#define OSSICK_ALWAYS_INLINE inline __attribute__ ((always_inline))
#endif

// Sixteen floats a register: two samples of the eight lines.
struct Sixteen
{
    using V = __m512;
    static V add (V a, V b) noexcept { return _mm512_add_ps (a, b); }
    static V sub (V a, V b) noexcept { return _mm512_sub_ps (a, b); }
    static V mul (V a, V b) noexcept { return _mm512_mul_ps (a, b); }
    static V broadcast (float x) noexcept { return _mm512_set1_ps (x); }
    // std::max (a, b), as Avx2Lanes::stdMax.
    static V stdMax (V a, V b) noexcept { return _mm512_max_ps (b, a); }

    // Avx2Lanes::hadamardButterflies on each half.
    static V hadamardButterflies (V v) noexcept
    {
        const auto even = _mm512_shuffle_ps (v, v, _MM_SHUFFLE (2, 2, 0, 0));
        const auto odd = _mm512_shuffle_ps (v, v, _MM_SHUFFLE (3, 3, 1, 1));
        v = _mm512_mask_blend_ps (0xaaaa, _mm512_add_ps (even, odd), _mm512_sub_ps (even, odd));
        const auto first = _mm512_shuffle_ps (v, v, _MM_SHUFFLE (1, 0, 1, 0));
        const auto second = _mm512_shuffle_ps (v, v, _MM_SHUFFLE (3, 2, 3, 2));
        v = _mm512_mask_blend_ps (0xcccc, _mm512_add_ps (first, second), _mm512_sub_ps (first, second));
        const auto swapped = _mm512_shuffle_f32x4 (v, v, _MM_SHUFFLE (2, 3, 0, 1));
        return _mm512_mask_blend_ps (0xf0f0, _mm512_add_ps (v, swapped), _mm512_sub_ps (swapped, v));
    }
};
using Formulas16 = LaneFormulas<Sixteen>;

// The loops of EngineLoops on eight lanes, and the AVX-512 ones on sixteen.
struct Avx512 : Loops, Sixteen
{
    using F16 = Sixteen::V;
    using Loops::add;
    using Loops::broadcast;
    using Loops::interpolate;
    using Loops::mul;
    using Loops::sub;
    using Sixteen::add;
    using Sixteen::mul;
    using Sixteen::sub;

    static F16 bothHalves (F8 low, F8 high) noexcept
    {
        return _mm512_castpd_ps (_mm512_insertf64x4 (_mm512_castpd256_pd512 (_mm256_castps_pd (low)), _mm256_castps_pd (high), 1));
    }
    static F8 lowHalf (F16 v) noexcept
    {
        return _mm512_castps512_ps256 (v);
    }
    static F8 highHalf (F16 v) noexcept
    {
        return _mm256_castpd_ps (_mm512_extractf64x4_pd (_mm512_castps_pd (v), 1));
    }

    // p[0] in the low eight lanes, p[1] in the high eight.
    static F16 pairOf (const float* p) noexcept
    {
        const auto two = _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (p)));
        return _mm512_permutexvar_ps (_mm512_set_epi32 (1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0), _mm512_castps128_ps512 (two));
    }

    static F16 interpolate (F16 y0, F16 y1, F16 y2, F16 y3, F16 t) noexcept { return Formulas16::catmullRom (y0, y1, y2, y3, t); }

    // Makes the compiler read these values back from memory, with loads, rather than pick them out
    // of the register they were stored from with shuffles, which queue for the same units as the
    // network's arithmetic.
    template <typename T, size_t n>
    static void fromMemory (T (&values)[n]) noexcept
    {
#if defined(__GNUC__)
        __asm__(""
                : "+m"(values));
#else
        (void) values;
#endif
    }

    // NetworkSteps::write, with the lanes stored one stride apart from the first line.
    OSSICK_ALWAYS_INLINE static void writeLanes (NetworkSteps& s, F8 next) noexcept
    {
        alignas (32) float lanes[8];
        _mm256_store_ps (lanes, next);
        fromMemory (lanes);
        auto* at = s.lines[0] + s.w;
        for (int j = 0; j < 8; ++j)
            at[j * s.stride] = lanes[j];
        if (s.w < 3)
            for (int j = 0; j < 8; ++j)
                at[j * s.stride + s.length] = lanes[j];
        if (s.w == s.length - 1)
            for (int j = 0; j < 8; ++j)
                at[j * s.stride - s.length] = lanes[j];
        if (++s.w == s.length)
            s.w = 0;
    }

    // Samples i and i + 1 of the network, or false (and nothing done) where a delay lies outside the
    // range in which the second sample's reads cannot meet the first sample's write. Inlined into the
    // loop, so that the network's state stays in registers from one pair to the next.
    OSSICK_ALWAYS_INLINE static bool pairStep (NetworkSteps& s, __m512i rowOffsets, int i) noexcept
    {
        const auto modDepth = pairOf (s.modDepth + i);
        const auto sizeScale = pairOf (s.sizeScale + i);
        const auto base = bothHalves (s.base, s.base);
        const auto delay = Formulas16::lineDelay (_mm512_loadu_ps (s.sines + i * 8), modDepth, base, sizeScale, Sixteen::broadcast (minLineDelaySamples));
        if (_mm512_cmp_ps_mask (delay, Sixteen::broadcast (static_cast<float> (s.length - 4)), _CMP_LT_OQ) != 0xffff)
            return false;

        const auto w = s.w;
        const auto nextW = w + 1 == s.length ? 0 : w + 1;
        const auto written = _mm512_cvtepi32_ps (_mm512_mask_blend_epi32 (0xff00, _mm512_set1_epi32 (w), _mm512_set1_epi32 (nextW)));
        auto pos = sub (written, delay);
        const auto length = Sixteen::broadcast (static_cast<float> (s.length));
        for (auto wrap = _mm512_cmp_ps_mask (pos, _mm512_setzero_ps(), _CMP_LT_OQ); wrap != 0; wrap = _mm512_cmp_ps_mask (pos, _mm512_setzero_ps(), _CMP_LT_OQ))
            pos = add (pos, _mm512_maskz_mov_ps (wrap, length));
        const auto index = _mm512_cvttps_epi32 (pos);
        const auto t = sub (pos, _mm512_cvtepi32_ps (index));

        // Four rows in each register, one per 128-bit lane: lines e and 4 + e of the first sample,
        // then of the second; transposed, lane 8 s + j of yk is lines[j][at - 1 + k] of sample s.
        // The lines lie one stride apart, so each row starts at one offset from the first line.
        alignas (64) int at[16];
        _mm512_store_si512 (at, _mm512_add_epi32 (index, rowOffsets));
        fromMemory (at);
        const auto* lines = s.lines[0];
        auto rows = [&] (int e)
        {
            auto r = _mm512_castps128_ps512 (_mm_loadu_ps (lines + at[e]));
            r = _mm512_insertf32x4 (r, _mm_loadu_ps (lines + at[4 + e]), 1);
            r = _mm512_insertf32x4 (r, _mm_loadu_ps (lines + at[8 + e]), 2);
            return _mm512_insertf32x4 (r, _mm_loadu_ps (lines + at[12 + e]), 3);
        };
        const auto a0 = rows (0), a1 = rows (1), a2 = rows (2), a3 = rows (3);
        const auto t0 = _mm512_unpacklo_ps (a0, a1), t1 = _mm512_unpackhi_ps (a0, a1);
        const auto t2 = _mm512_unpacklo_ps (a2, a3), t3 = _mm512_unpackhi_ps (a2, a3);
        const auto y0 = _mm512_shuffle_ps (t0, t2, _MM_SHUFFLE (1, 0, 1, 0));
        const auto y1 = _mm512_shuffle_ps (t0, t2, _MM_SHUFFLE (3, 2, 3, 2));
        const auto y2 = _mm512_shuffle_ps (t1, t3, _MM_SHUFFLE (1, 0, 1, 0));
        const auto y3 = _mm512_shuffle_ps (t1, t3, _MM_SHUFFLE (3, 2, 3, 2));
        const auto next = mixPair (s, interpolate (y0, y1, y2, y3, t), i);
        writeLanes (s, lowHalf (next));
        writeLanes (s, highHalf (next));
        return true;
    }

    // The rest of samples i and i + 1, from the lines' interpolated outputs: damping and mixing; the
    // values for the lines to take in, sample i in the low half.
    OSSICK_ALWAYS_INLINE static F16 mixPair (NetworkSteps& s, F16 interpolated, int i) noexcept
    {
        // The damping filter, one sample after the other.
        const auto first = Formulas::onePole (lowHalf (interpolated), s.damp, s.coef);
        s.damp = Formulas::onePole (highHalf (interpolated), first, s.coef);
        const auto damp = bothHalves (first, s.damp);
        _mm512_storeu_ps (s.damped + i * 8, damp);

        // The mixer, and each sample's input pair on alternate lines.
        const auto mixed = Formulas16::mixed (damp, bothHalves (s.gain, s.gain));
        const auto level = _mm_set1_ps (networkInputLevel);
        const auto lefts = _mm_mul_ps (_mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (s.inLeft + i))), level);
        const auto rights = _mm_mul_ps (_mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (s.inRight + i))), level);
        const auto inputs = _mm512_permutexvar_ps (_mm512_set_epi32 (3, 2, 3, 2, 3, 2, 3, 2, 1, 0, 1, 0, 1, 0, 1, 0), _mm512_castps128_ps512 (_mm_unpacklo_ps (lefts, rights)));
        return add (mixed, inputs);
    }

    // Eight lines by eight samples in four registers, turned from one arrangement to the other by
    // two rounds of two-register permutes: by line pairs, register p holds lines 2 p and 2 p + 1 (eight
    // samples each, the first line in lanes 0 to 7); by sample pairs, register q holds samples 2 q and
    // 2 q + 1 (eight lines each). A transpose undoes itself, and so the same rounds turn either way.
    struct EightByEight
    {
        EightByEight() noexcept
        {
            // By line pairs: the first round gathers lines 0 to 3 (from registers 0 and 1, or 4 to 7
            // from 2 and 3) of samples 0 to 3 (or 4 to 7), four lanes a sample; the second makes the
            // sample pairs of all eight lines from those two.
            alignas (64) int first[2][16], second[2][16];
            for (int half = 0; half < 2; ++half)
                for (int c = 0; c < 16; ++c)
                {
                    first[half][c] = ((c % 4) / 2) * 16 + (c % 2) * 8 + half * 4 + c / 4;
                    second[half][c] = (c % 8 < 4 ? 0 : 16) + (2 * half + c / 8) * 4 + c % 4;
                }
            for (int half = 0; half < 2; ++half)
            {
                firstRound[half] = _mm512_load_si512 (first[half]);
                secondRound[half] = _mm512_load_si512 (second[half]);
            }
        }

        // The first round for half 0 (the first four of the other arrangement) or 1, from registers
        // 0 and 1 (upper: 2 and 3).
        F16 gather (const F16 (&in)[4], int half, bool upper) const noexcept
        {
            return upper ? _mm512_permutex2var_ps (in[2], firstRound[half], in[3]) : _mm512_permutex2var_ps (in[0], firstRound[half], in[1]);
        }
        // Register 2 half + pair of the other arrangement, from the half's two gathered.
        F16 pairOf (F16 lower, F16 upper, int pair) const noexcept
        {
            return _mm512_permutex2var_ps (lower, secondRound[pair], upper);
        }

        void turn (const F16 (&in)[4], F16 (&out)[4]) const noexcept
        {
            for (int half = 0; half < 2; ++half)
            {
                const auto lower = gather (in, half, false), upper = gather (in, half, true);
                for (int pair = 0; pair < 2; ++pair)
                    out[2 * half + pair] = pairOf (lower, upper, pair);
            }
        }

        __m512i firstRound[2], secondRound[2];
    };

    // What blockOfEight holds for a whole run. Register p of a block holds lines 2 p and 2 p + 1, the
    // first in lanes 0 to 7 (its eight samples), the second in lanes 8 to 15.
    struct BlockConstants
    {
        explicit BlockConstants (const NetworkSteps& s) noexcept
        {
            alignas (32) float baseDelay[8];
            _mm256_store_ps (baseDelay, s.base);
            for (int p = 0; p < 4; ++p)
            {
                base[p] = bothHalves (broadcast (baseDelay[2 * p]), broadcast (baseDelay[2 * p + 1]));
                // Each read starts one sample before its index.
                lineStarts[p] = _mm512_mask_blend_epi32 (0xff00, _mm512_set1_epi32 (2 * p * s.stride - 1), _mm512_set1_epi32 ((2 * p + 1) * s.stride - 1));
            }
        }

        F16 base[4];
        __m512i lineStarts[4];
        EightByEight transpose;
    };

    // Samples i to i + 7 of the network, or false (and nothing done) where a delay lies outside the
    // range in which no read of the eight can meet a write of the eight. Reads and interpolation run
    // line by line, eight samples to a line, so each line's reads, one sample apart, are a few plain
    // loads; the damping, mixing and writing then run a pair of samples at a time.
    template <typename BetweenPairs>
    OSSICK_ALWAYS_INLINE static bool blockOfEight (NetworkSteps& s, const BlockConstants& c, int i, BetweenPairs&& betweenPairs) noexcept
    {
        constexpr float lowestDelay = 12.0f; // a read reaches two samples past its index
        const auto samples = _mm512_set_epi32 (7, 6, 5, 4, 3, 2, 1, 0, 7, 6, 5, 4, 3, 2, 1, 0);
        const auto modDepth = bothHalves (load (s.modDepth + i), load (s.modDepth + i));
        const auto sizeScale = bothHalves (load (s.sizeScale + i), load (s.sizeScale + i));
        const auto lengths = _mm512_set1_epi32 (s.length);
        auto written = _mm512_add_epi32 (_mm512_set1_epi32 (s.w), samples);
        written = _mm512_mask_sub_epi32 (written, _mm512_cmpge_epi32_mask (written, lengths), written, lengths);
        const auto writtenAsFloat = _mm512_cvtepi32_ps (written);
        const auto length = Sixteen::broadcast (static_cast<float> (s.length));
        const auto lowest = Sixteen::broadcast (lowestDelay), highest = Sixteen::broadcast (static_cast<float> (s.length - 16));
        const auto* lines = s.lines[0];

        F16 interpolated[4];
        for (int p = 0; p < 4; ++p)
        {
            const auto sines = _mm512_loadu_ps (s.sinesByLine + i * 8 + p * 16);
            const auto delay = Formulas16::lineDelay (sines, modDepth, c.base[p], sizeScale, Sixteen::broadcast (minLineDelaySamples));
            if ((_mm512_cmp_ps_mask (delay, lowest, _CMP_GE_OQ) & _mm512_cmp_ps_mask (delay, highest, _CMP_LT_OQ)) != 0xffff)
                return false;

            auto pos = sub (writtenAsFloat, delay);
            for (auto wrap = _mm512_cmp_ps_mask (pos, _mm512_setzero_ps(), _CMP_LT_OQ); wrap != 0; wrap = _mm512_cmp_ps_mask (pos, _mm512_setzero_ps(), _CMP_LT_OQ))
                pos = add (pos, _mm512_maskz_mov_ps (wrap, length));
            const auto index = _mm512_cvttps_epi32 (pos);
            const auto t = sub (pos, _mm512_cvtepi32_ps (index));

            const auto start = _mm512_add_epi32 (index, c.lineStarts[p]);
            const auto firsts = _mm512_permutexvar_epi32 (_mm512_set_epi32 (8, 8, 8, 8, 8, 8, 8, 8, 0, 0, 0, 0, 0, 0, 0, 0), start);
            F16 y[4];
            if (_mm512_cmpeq_epi32_mask (start, _mm512_add_epi32 (firsts, samples)) == 0xffff)
            {
                alignas (64) int at[16];
                _mm512_store_si512 (at, start);
                fromMemory (at);
                for (int k = 0; k < 4; ++k)
                    y[k] = bothHalves (_mm256_loadu_ps (lines + at[0] + k), _mm256_loadu_ps (lines + at[8] + k));
            }
            else
            {
                // A read crossed a sample boundary or the line's end: fetch each sample's own.
                for (int k = 0; k < 4; ++k)
                    y[k] = _mm512_i32gather_ps (_mm512_add_epi32 (start, _mm512_set1_epi32 (k)), lines, 4);
            }
            interpolated[p] = interpolate (y[0], y[1], y[2], y[3], t);
        }

        F16 next[4];
        for (int half = 0; half < 2; ++half)
        {
            const auto lowLines = c.transpose.gather (interpolated, half, false);
            const auto highLines = c.transpose.gather (interpolated, half, true);
            for (int pair = 0; pair < 2; ++pair)
            {
                betweenPairs (i + 4 * half + 2 * pair);
                next[2 * half + pair] = mixPair (s, c.transpose.pairOf (lowLines, highLines, pair), i + 4 * half + 2 * pair);
            }
        }

        // No read of the eight meets their writes, so the writes can wait for all eight: then, away
        // from the line's ends and their mirrored guard samples, each line takes one store of eight.
        if (s.w < 3 || s.w + 8 >= s.length)
        {
            for (const auto& pair : next)
            {
                writeLanes (s, lowHalf (pair));
                writeLanes (s, highHalf (pair));
            }
            return true;
        }
        F16 linePairs[4];
        c.transpose.turn (next, linePairs);
        auto* at = s.lines[0] + s.w;
        for (int p = 0; p < 4; ++p)
        {
            _mm256_storeu_ps (at + 2 * p * s.stride, lowHalf (linePairs[p]));
            _mm256_storeu_ps (at + (2 * p + 1) * s.stride, highHalf (linePairs[p]));
        }
        s.w += 8;
        return true;
    }

    template <bool withResonators>
    static void pairedNetwork (NetworkRun& networkRun, ResonatorRun* resonatorRun) noexcept
    {
        NetworkSteps network (networkRun);
        std::optional<ResonatorSteps> resonators;
        if constexpr (withResonators)
            resonators.emplace (*resonatorRun);
        const auto n = networkRun.n;
        // Lane 8 s + j reads line j from one sample before its index: j strides from the first line, less one.
        const auto line = _mm512_set_epi32 (7, 6, 5, 4, 3, 2, 1, 0, 7, 6, 5, 4, 3, 2, 1, 0);
        const auto rowOffsets = _mm512_sub_epi32 (_mm512_mullo_epi32 (line, _mm512_set1_epi32 (networkRun.lineStride)), _mm512_set1_epi32 (1));
        const BlockConstants blockConstants (network);
        int i = 0;
        for (; i + 8 <= n; i += 8)
        {
            // The resonators' long chains of dependent steps overlap the network's mixing; their
            // drives, eight at a time, as ResonatorSteps::driveOf gives them one at a time.
            alignas (32) float drives[8];
            if constexpr (withResonators)
            {
                const auto& r = *resonatorRun;
                const auto level = broadcast (resonatorDriveLevel);
                store (drives, mul (_mm256_div_ps (broadcast (1.0f), load (r.massScale + i)), mul (load (r.mono + i), level)));
                fromMemory (drives);
            }
            auto stepResonators = [&] (int at)
            {
                if constexpr (withResonators)
                {
                    resonators->stepDriven (at, drives[at - i]);
                    resonators->stepDriven (at + 1, drives[at + 1 - i]);
                }
            };
            if (blockOfEight (network, blockConstants, i, stepResonators))
                continue;
            for (int k = 0; k < 8; k += 2)
            {
                stepResonators (i + k);
                if (!pairStep (network, rowOffsets, i + k))
                {
                    network.step (i + k);
                    network.step (i + k + 1);
                }
            }
        }
        for (; i + 2 <= n; i += 2)
        {
            if constexpr (withResonators)
            {
                resonators->step (i);
                resonators->step (i + 1);
            }
            if (!pairStep (network, rowOffsets, i))
            {
                network.step (i);
                network.step (i + 1);
            }
        }
        if (i < n)
        {
            if constexpr (withResonators)
                resonators->step (i);
            network.step (i);
        }
        network.finish();
        if constexpr (withResonators)
            resonators->finish();
    }
    // Eight rows of eight (sample-major), turned into eight vectors of eight samples, one a lane.
    static void columnsOfEight (const float* rows, const EightByEight& transpose, F8 (&columns)[8]) noexcept
    {
        const F16 samplePairs[4] = { _mm512_loadu_ps (rows), _mm512_loadu_ps (rows + 16), _mm512_loadu_ps (rows + 32), _mm512_loadu_ps (rows + 48) };
        F16 linePairs[4];
        transpose.turn (samplePairs, linePairs);
        for (int p = 0; p < 4; ++p)
        {
            columns[2 * p] = lowHalf (linePairs[p]);
            columns[2 * p + 1] = highHalf (linePairs[p]);
        }
    }
    static void taps (const float* rows, float* left, float* right, int n) noexcept
    {
        const EightByEight transpose;
        int i = 0;
        for (; i + 8 <= n; i += 8)
        {
            F8 a[8];
            columnsOfEight (rows + i * 8, transpose, a);
            store (left + i, LaneFormulas<Lanes>::leftTap (a));
            store (right + i, LaneFormulas<Lanes>::rightTap (a));
        }
        for (; i < n; ++i)
        {
            left[i] = LaneFormulas<Scalar>::leftTap (rows + i * 8);
            right[i] = LaneFormulas<Scalar>::rightTap (rows + i * 8);
        }
    }

    static void rowSums (const float* rows, float* out, int n) noexcept
    {
        const EightByEight transpose;
        int i = 0;
        for (; i + 8 <= n; i += 8)
        {
            F8 a[8];
            columnsOfEight (rows + i * 8, transpose, a);
            store (out + i, LaneFormulas<Lanes>::rowSum (a));
        }
        for (; i < n; ++i)
            out[i] = LaneFormulas<Scalar>::rowSum (rows + i * 8);
    }

    static void propagation (PropagationRun& run) noexcept
    {
        // The reads of EngineLoops::propagation, sixteen at a time where the sixteen are one sample apart
        // (as a slowly moving delay nearly always gives); otherwise, and for the last eight, as there.
        const auto samples = _mm512_set_epi32 (15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
        const auto size = Sixteen::broadcast (static_cast<float> (run.size));
        int i = 0;
        for (; i + 16 <= run.n; i += 16)
        {
            auto pos = sub (_mm512_cvtepi32_ps (_mm512_loadu_si512 (run.written + i)), _mm512_loadu_ps (run.delaySamples + i));
            for (auto wrap = _mm512_cmp_ps_mask (pos, _mm512_setzero_ps(), _CMP_LT_OQ); wrap != 0; wrap = _mm512_cmp_ps_mask (pos, _mm512_setzero_ps(), _CMP_LT_OQ))
                pos = add (pos, _mm512_maskz_mov_ps (wrap, size));
            const auto index = _mm512_cvttps_epi32 (pos);
            const auto first = _mm512_permutexvar_epi32 (_mm512_setzero_si512(), index);
            if (_mm512_cmpeq_epi32_mask (index, _mm512_add_epi32 (first, samples)) != 0xffff)
            {
                PropagationRun part{ run.left, run.right, run.size, run.written + i, run.delaySamples + i, run.outLeft + i, run.outRight + i, 16 };
                Loops::propagation (part);
                continue;
            }
            const auto t = sub (pos, _mm512_cvtepi32_ps (index));
            const auto at = _mm_cvtsi128_si32 (_mm512_castsi512_si128 (index)) - 1;
            const float* const lines[] = { run.left + at, run.right + at };
            float* const outs[] = { run.outLeft + i, run.outRight + i };
            for (int side = 0; side < 2; ++side)
            {
                const auto* y = lines[side];
                _mm512_storeu_ps (outs[side], interpolate (_mm512_loadu_ps (y), _mm512_loadu_ps (y + 1), _mm512_loadu_ps (y + 2), _mm512_loadu_ps (y + 3), t));
            }
        }
        PropagationRun rest{ run.left, run.right, run.size, run.written + i, run.delaySamples + i, run.outLeft + i, run.outRight + i, run.n - i };
        Loops::propagation (rest);
    }

    static void modulators (ModulatorRun& run) noexcept
    {
        // Whole eights go to line-major order in registers.
        const EightByEight transpose;
        const auto toRadians = broadcast (run.radiansPerTurn);
        const auto increment = load (run.increment);
        auto phase = load (run.phase);
        auto advance = [&]
        {
            phase = Formulas::advancePhase (phase, increment);
            return mul (phase, toRadians);
        };
        int i = 0;
        for (; i + 8 <= run.n; i += 8)
        {
            F16 samplePairs[4];
            for (auto& pair : samplePairs)
            {
                const auto first = advance();
                pair = bothHalves (first, advance());
            }
            F16 linePairs[4];
            transpose.turn (samplePairs, linePairs);
            for (int p = 0; p < 4; ++p)
                _mm512_storeu_ps (run.byLine + i * 8 + p * 16, linePairs[p]);
        }
        for (; i < run.n; ++i)
            store (run.rows + i * 8, advance());
        store (run.phase, phase);
    }
};
} // namespace

void veltrane::simd::useAvx512Loops (EngineKernels& kernels) noexcept
{
    // The allpasses stay AVX2's: their loop is eight lanes wide.
    kernels.set = InstructionSet::avx512;
    kernels.network = [] (NetworkRun& run) noexcept { Avx512::pairedNetwork<false> (run, nullptr); };
    kernels.networkWithResonators = [] (NetworkRun& network, ResonatorRun& resonators) noexcept { Avx512::pairedNetwork<true> (network, &resonators); };
    kernels.propagation = Avx512::propagation;
    kernels.taps = Avx512::taps;
    kernels.rowSums = Avx512::rowSums;
    kernels.modulators = Avx512::modulators;
}

#endif
