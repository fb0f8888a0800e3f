// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "dsp/VectorSineConstants.h"
#include "dsp/VectorSineKernel.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define OSSICK_VECTORSINE_SSE2 1
#include <emmintrin.h>
#if defined(_MSC_VER)
#include <immintrin.h>
#include <intrin.h>
#endif
#else
#define OSSICK_VECTORSINE_SSE2 0
#endif

// Sine and cosine of four floats at once that return, bit for bit, what glibc's sinf and cosf return.
//
// glibc works in double precision: for |x| < 120 it takes n = round (x * 2 / pi), reduces
// r = x - n * pi / 2 in one step and evaluates a sine or cosine polynomial in r, chosen and signed
// by n mod 4. We run the same operations in the same order, two doubles per register. Lanes the
// fast path does not cover (|x| >= 120, infinities, NaN) are handed to the library one by one.
//
// On CPUs with FMA and AVX2, glibc runs a build of sinf that fuses each multiply-add into one
// rounding. The reduction is reproduced exactly either way (which one the library does is probed
// once). The polynomials are not fused here; their two roundings stay within a few double ulps of
// the fused ones, which can only matter for a result within a few ulps of halfway between two
// floats, so with a fusing library such lanes go to the library too (about one in four million).
// Checking every float below 120 found none that needed it, but it keeps the result exact for
// any mix of fusing.
//
// Other maths libraries (Windows', macOS') differ. There the kernels are the definition: they give
// glibc's bits on every platform, choosing the fused reduction exactly where glibc would (on
// processors with FMA and AVX2), and only lanes outside the fast range go to the platform's library.
// With glibc, call matchesPlatform() once before relying on this. Never build it with -ffast-math.

namespace veltrane::vectorsine
{
#if OSSICK_VECTORSINE_SSE2
using Float4 = __m128;
#else
struct Float4
{
    float lane[4];
};
#endif

namespace detail
{
inline std::uint32_t bitsOf (float x) noexcept
{
    std::uint32_t b;
    std::memcpy (&b, &x, sizeof (b));
    return b;
}

inline float floatFromBits (std::uint32_t b) noexcept
{
    float x;
    std::memcpy (&x, &b, sizeof (x));
    return x;
}

// The library's own answer. Given a constant, GCC replaces std::sin with its own correctly
// rounded value, which is not always glibc's; the volatile keeps the call.
template <bool isCosine>
inline float fromLibrary (float x)
{
    volatile float opaque = x;
    return isCosine ? std::cos (opaque) : std::sin (opaque);
}

#if OSSICK_VECTORSINE_SSE2

// Two doubles a register. The empty asm stops GCC and Clang from fusing a product into the next
// add when FMA is enabled, whatever -ffp-contract says; it emits no instruction.
struct Sse2Doubles
{
    using Double = __m128d;
    static Double mul (Double a, Double b) noexcept
    {
        auto product = _mm_mul_pd (a, b);
#if defined(__GNUC__)
        // clang-format off
        __asm__ ("" : "+x" (product));
        // clang-format on
#endif
        return product;
    }
    static Double add (Double a, Double b) noexcept { return _mm_add_pd (a, b); }
    static Double sub (Double a, Double b) noexcept { return _mm_sub_pd (a, b); }
    static Double constant (double c) noexcept { return _mm_set1_pd (c); }
};

// Four floats a register, widened to two registers of two doubles.
struct Sse2Lanes : PairedDoubles<Sse2Doubles>
{
    using Floats = __m128;
    using Ints = __m128i;
    static constexpr int lanes = 4;

    static Floats load (const float* p) noexcept { return _mm_loadu_ps (p); }
    static void store (float* p, Floats v) noexcept { _mm_storeu_ps (p, v); }
    static Floats broadcast (float x) noexcept { return _mm_set1_ps (x); }
    static Ints absBits (Floats x) noexcept { return _mm_and_si128 (_mm_castps_si128 (x), _mm_set1_epi32 (0x7fffffff)); }
    static Ints addInts (Ints a, int b) noexcept { return _mm_add_epi32 (a, _mm_set1_epi32 (b)); }
    template <int bits>
    static Ints shiftRightArithmetic (Ints a) noexcept { return _mm_srai_epi32 (a, bits); }
    template <int bits>
    static Ints shiftRightLogical (Ints a) noexcept { return _mm_srli_epi32 (a, bits); }
    template <int bits>
    static Ints shiftLeft (Ints a) noexcept { return _mm_slli_epi32 (a, bits); }
    static Ints lessThan (Ints a, int b) noexcept { return _mm_cmplt_epi32 (a, _mm_set1_epi32 (b)); }
    static Ints greaterThan (Ints a, int b) noexcept { return _mm_cmpgt_epi32 (a, _mm_set1_epi32 (b)); }
    static int signBits (Ints a) noexcept { return _mm_movemask_ps (_mm_castsi128_ps (a)); }
    static Floats flipSigns (Floats x, Ints signs) noexcept { return _mm_xor_ps (x, _mm_castsi128_ps (signs)); }
    static Floats blend (Floats ifClear, Floats ifSet, Ints mask) noexcept
    {
        const auto m = _mm_castsi128_ps (mask);
        return _mm_or_ps (_mm_and_ps (m, ifSet), _mm_andnot_ps (m, ifClear));
    }

    static Double widen (Floats x) noexcept { return { _mm_cvtps_pd (x), _mm_cvtps_pd (_mm_movehl_ps (x, x)) }; }
    static Ints truncate (Double d) noexcept { return _mm_unpacklo_epi64 (_mm_cvttpd_epi32 (d.low), _mm_cvttpd_epi32 (d.high)); }
    static Double toDoubles (Ints n) noexcept { return { _mm_cvtepi32_pd (n), _mm_cvtepi32_pd (_mm_unpackhi_epi64 (n, n)) }; }
    static Floats narrow (Double d) noexcept { return _mm_movelh_ps (_mm_cvtpd_ps (d.low), _mm_cvtpd_ps (d.high)); }

    // ifOdd where the lane's sign bit is set in odd.
    static Double selectOdd (Ints odd, Double ifOdd, Double ifEven) noexcept
    {
        const auto oddMask = _mm_srai_epi32 (odd, 31);
        const auto low = _mm_castsi128_pd (_mm_shuffle_epi32 (oddMask, _MM_SHUFFLE (1, 1, 0, 0)));
        const auto high = _mm_castsi128_pd (_mm_shuffle_epi32 (oddMask, _MM_SHUFFLE (3, 3, 2, 2)));
        return { _mm_or_pd (_mm_and_pd (low, ifOdd.low), _mm_andnot_pd (low, ifEven.low)),
            _mm_or_pd (_mm_and_pd (high, ifOdd.high), _mm_andnot_pd (high, ifEven.high)) };
    }

    // The low 29 bits of a double are what rounding to float drops, and 2^28 there is exactly halfway:
    // after the shift by the margin, lanes within it of halfway are the only ones below twice the margin.
    static int nearHalfway (Double d) noexcept
    {
        const auto lowWords = _mm_castps_si128 (_mm_shuffle_ps (_mm_castpd_ps (d.low), _mm_castpd_ps (d.high), _MM_SHUFFLE (2, 0, 2, 0)));
        const auto fromBelowMargin = _mm_and_si128 (_mm_add_epi32 (lowWords, _mm_set1_epi32 (halfwayMarginUlps - 0x10000000)), _mm_set1_epi32 (0x1fffffff));
        return signBits (_mm_cmplt_epi32 (fromBelowMargin, _mm_set1_epi32 (2 * halfwayMarginUlps + 1)));
    }
};
using Sine4 = SineLanes<Sse2Lanes>;

template <bool isCosine>
inline __m128 evaluate (__m128 x, bool fusedReduction) noexcept
{
    return fusedReduction ? Sine4::kernel<isCosine, true> (x) : Sine4::kernel<isCosine, false> (x);
}

inline float firstLane (__m128 v) noexcept
{
    return _mm_cvtss_f32 (v);
}

// All the positive floats below 120 whose sinf differs, by one ulp, between the fusing and the
// plain build of the library; found by running both over every float.
inline constexpr std::uint32_t reductionProbeBits[] = { 0x4255b0a9u, 0x42a35c07u, 0x42a35d44u, 0x42a97360u, 0x42cf5854u, 0x42e87a55u };

inline bool detectFusedReduction()
{
    int fusedVotes = 0;
    int votes = 0;
    for (const auto probeBits : reductionProbeBits)
    {
        const auto x = floatFromBits (probeBits);
        const auto library = bitsOf (fromLibrary<false> (x));
        const auto fused = bitsOf (firstLane (evaluate<false> (_mm_set1_ps (x), true)));
        const auto unfused = bitsOf (firstLane (evaluate<false> (_mm_set1_ps (x), false)));
        if (fused == unfused)
            continue;

        ++votes;
        fusedVotes += library == fused ? 1 : 0;
    }
    return votes > 0 && 2 * fusedVotes > votes;
}

// glibc's own choice: its fused build runs where the processor has FMA and AVX2.
inline bool processorHasFmaAndAvx2()
{
#if defined(__GNUC__)
    __builtin_cpu_init();
    return __builtin_cpu_supports ("fma") && __builtin_cpu_supports ("avx2");
#else
    int info[4];
    __cpuid (info, 0);
    if (info[0] < 7)
        return false;
    __cpuid (info, 1);
    const bool fma = (info[2] & (1 << 12)) != 0;
    const bool osSavesYmm = (info[2] & (1 << 27)) != 0 && (_xgetbv (0) & 6) == 6;
    __cpuidex (info, 7, 0);
    return fma && osSavesYmm && (info[1] & (1 << 5)) != 0;
#endif
}

// Probed on first use and kept: which glibc build runs cannot change while the process lives.
// Elsewhere the kernels do what glibc would do on this processor.
inline bool libraryFusesReduction()
{
    static const bool fused = libraryIsGlibc ? detectFusedReduction() : processorHasFmaAndAvx2();
    return fused;
}
#endif
} // namespace detail

#if OSSICK_VECTORSINE_SSE2
inline __m128 sin4 (__m128 x)
{
    return detail::evaluate<false> (x, detail::libraryFusesReduction());
}
inline __m128 cos4 (__m128 x)
{
    return detail::evaluate<true> (x, detail::libraryFusesReduction());
}

// out[i] = std::sin (in[i]) for i < n; in and out may be the same array.
inline void sinBlock (const float* in, float* out, int n)
{
    if (detail::libraryFusesReduction())
        detail::Sine4::block<false, true> (in, out, n);
    else
        detail::Sine4::block<false, false> (in, out, n);
}

// out[i] = std::cos (in[i]) for i < n; in and out may be the same array.
inline void cosBlock (const float* in, float* out, int n)
{
    if (detail::libraryFusesReduction())
        detail::Sine4::block<true, true> (in, out, n);
    else
        detail::Sine4::block<true, false> (in, out, n);
}

// One value, as sinBlock and cosBlock give it: glibc's sinf and cosf bits on every platform.
inline float sin (float x)
{
    return _mm_cvtss_f32 (sin4 (_mm_set1_ps (x)));
}

inline float cos (float x)
{
    return _mm_cvtss_f32 (cos4 (_mm_set1_ps (x)));
}
#else
inline Float4 sin4 (Float4 x)
{
    for (auto& v : x.lane)
        v = detail::fromLibrary<false> (v);
    return x;
}

inline Float4 cos4 (Float4 x)
{
    for (auto& v : x.lane)
        v = detail::fromLibrary<true> (v);
    return x;
}

inline void sinBlock (const float* in, float* out, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = detail::fromLibrary<false> (in[i]);
}

inline void cosBlock (const float* in, float* out, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = detail::fromLibrary<true> (in[i]);
}

inline float sin (float x)
{
    return detail::fromLibrary<false> (x);
}

inline float cos (float x)
{
    return detail::fromLibrary<true> (x);
}
#endif

#if OSSICK_VECTORSINE_SSE2
// The same eight floats at a time, built for AVX2 in a file of its own: call these only where the
// processor has AVX2. fusedReduction is libraryFusesReduction()'s answer.
namespace avx2
{
void sinBlock (const float* in, float* out, int n, bool fusedReduction) noexcept;
void cosBlock (const float* in, float* out, int n, bool fusedReduction) noexcept;
} // namespace avx2

inline void sinBlockAvx2 (const float* in, float* out, int n)
{
    avx2::sinBlock (in, out, n, detail::libraryFusesReduction());
}

inline void cosBlockAvx2 (const float* in, float* out, int n)
{
    avx2::cosBlock (in, out, n, detail::libraryFusesReduction());
}

// Again, each eight floats as one register of doubles: call these only where the processor has AVX-512.
namespace avx512
{
void sinBlock (const float* in, float* out, int n, bool fusedReduction) noexcept;
void cosBlock (const float* in, float* out, int n, bool fusedReduction) noexcept;
} // namespace avx512

inline void sinBlockAvx512 (const float* in, float* out, int n)
{
    avx512::sinBlock (in, out, n, detail::libraryFusesReduction());
}

inline void cosBlockAvx512 (const float* in, float* out, int n)
{
    avx512::cosBlock (in, out, n, detail::libraryFusesReduction());
}
#endif

// glibc's sinf and cosf of one float on every platform: the library's own where it is glibc, the
// kernel's elsewhere.
inline float portableSin (float x)
{
    return libraryIsGlibc ? detail::fromLibrary<false> (x) : vectorsine::sin (x);
}

inline float portableCos (float x)
{
    return libraryIsGlibc ? detail::fromLibrary<true> (x) : vectorsine::cos (x);
}

// The maths library's own sine and cosine, a block at a time.
inline void librarySinBlock (const float* in, float* out, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = std::sin (in[i]);
}

inline void libraryCosBlock (const float* in, float* out, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = std::cos (in[i]);
}

// True when sinBlock and cosBlock agree bit for bit with std::sin and std::cos on a few thousand
// arguments: a sweep of [0, 2 pi] and [-1, 1], both sides of every method change, the reduction
// probes and random ones. Takes well under a millisecond and makes the one-time probe of the
// library, which takes a lock: call it once, off the audio thread (in prepare), before the first
// sin4, and use std::sin and std::cos wherever it returns false.
inline bool matchesPlatform()
{
    constexpr int sweepCount = 1024;
    constexpr int randomCount = 1024;
    constexpr std::uint32_t edgeBits[] = { 0x39800000u, 0x3f400000u, 0x3f490fdbu, 0x42f00000u };
    constexpr int edgeReach = 32;
    constexpr int edgeCount = 4 * 2 * 2 * edgeReach;
#if OSSICK_VECTORSINE_SSE2
    constexpr int probeCount = 2 * static_cast<int> (sizeof (detail::reductionProbeBits) / sizeof (detail::reductionProbeBits[0]));
#else
    constexpr int probeCount = 0;
#endif
    constexpr int total = 2 * sweepCount + edgeCount + probeCount + randomCount;
    constexpr double twoPi = 6.283185307179586;

    std::uint32_t state = 0x9e3779b9u;
    auto nextRandom = [&state]
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };

    auto argument = [&] (int i) -> float
    {
        if (i < sweepCount)
            return static_cast<float> (twoPi * i / (sweepCount - 1));
        i -= sweepCount;
        if (i < sweepCount)
            return static_cast<float> (-1.0 + 2.0 * i / (sweepCount - 1));
        i -= sweepCount;
        const auto sign = (i & 1) != 0 ? 0x80000000u : 0u;
        if (i < edgeCount)
        {
            const auto offset = (i >> 1) % (2 * edgeReach) - edgeReach;
            return detail::floatFromBits ((edgeBits[i / (4 * edgeReach)] + static_cast<std::uint32_t> (offset)) | sign);
        }
        i -= edgeCount;
#if OSSICK_VECTORSINE_SSE2
        if (i < probeCount)
            return detail::floatFromBits (detail::reductionProbeBits[i / 2] | sign);
#endif
        // Half spread evenly over the fast range by value, half any pattern at all.
        const auto r = nextRandom();
        if ((r & 1) != 0)
            return static_cast<float> ((r >> 1) * (240.0 / 2147483648.0) - 120.0);
        return detail::floatFromBits (nextRandom());
    };

    constexpr int chunk = 64;
    float in[chunk];
    float sines[chunk];
    float cosines[chunk];
    for (int start = 0; start < total; start += chunk)
    {
        const auto count = total - start < chunk ? total - start : chunk;
        for (int i = 0; i < count; ++i)
            in[i] = argument (start + i);

        sinBlock (in, sines, count);
        cosBlock (in, cosines, count);

        for (int i = 0; i < count; ++i)
            if (detail::bitsOf (sines[i]) != detail::bitsOf (detail::fromLibrary<false> (in[i])) || detail::bitsOf (cosines[i]) != detail::bitsOf (detail::fromLibrary<true> (in[i])))
                return false;
    }
    return true;
}
} // namespace veltrane::vectorsine
