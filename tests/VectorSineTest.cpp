// SPDX-License-Identifier: AGPL-3.0-or-later
#include "dsp/VectorSine.h"
#include "dsp/EngineKernels.h"
#include "dsp/SineKernels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#if OSSICK_VECTORSINE_SSE2
#include <xmmintrin.h>
#endif

namespace
{
using veltrane::vectorsine::detail::bitsOf;
using veltrane::vectorsine::detail::floatFromBits;

// Through a volatile, so that GCC cannot fold a constant argument into its own correctly rounded value.
float librarySin (float x)
{
    volatile float opaque = x;
    return std::sin (opaque);
}

float libraryCos (float x)
{
    volatile float opaque = x;
    return std::cos (opaque);
}

// Both sides of every pattern where the library changes method, and the special values; each is also tried negated.
constexpr std::uint32_t edgePatterns[] = {
    0x00000000,                                     // zero
    0x00000001, 0x007fffff, 0x00800000,             // smallest denormal, largest denormal, smallest normal
    0x397fffff, 0x39800000, 0x39800001,             // 2^-12, where sinf stops returning x
    0x3f3fffff, 0x3f400000,                         // where the top 12 bits reach those of pi / 4
    0x3f490fda, 0x3f490fdb, 0x3f490fdc,             // pi / 4
    0x3fc90fdb, 0x40490fdb, 0x4096cbe4, 0x40c90fdb, // pi / 2, pi, 3 pi / 2, 2 pi
    0x4255b0a9, 0x42e87a55,                         // whose sinf shows whether the library fuses its reduction
    0x418a3adb, 0x4202eb4b, 0x42d8d23e,             // whose cosf does
    0x42efffff, 0x42f00000, 0x42f00001,             // 120, where the library's exact reduction takes over
    0x42f1e713,                                     // the one float in [120, 128) where the fast reduction would be wrong
    0x4b800000, 0x7f7fffff,                         // 2^24, the largest float
    0x7f800000, 0x7fc00000, 0x7fa00000,             // infinity, quiet and signalling NaN
};

std::vector<float> edgeArguments()
{
    std::vector<float> args;
    for (const auto bits : edgePatterns)
    {
        args.push_back (floatFromBits (bits));
        args.push_back (floatFromBits (bits | 0x80000000u));
    }
    return args;
}

// Values spread over and past the fast range, then patterns of any exponent.
std::vector<float> randomArguments()
{
    std::mt19937 rng (20240611);
    std::uniform_real_distribution<float> value (-130.0f, 130.0f);
    std::vector<float> args;
    for (int i = 0; i < 1 << 20; ++i)
        args.push_back (value (rng));
    for (int i = 0; i < 1 << 18; ++i)
        args.push_back (floatFromBits (static_cast<std::uint32_t> (rng())));
    return args;
}

// Every vector build this processor can run, whether or not the start-up check chose it.
std::vector<std::pair<const char*, veltrane::BlockSine>> runnableKernels()
{
    std::vector<std::pair<const char*, veltrane::BlockSine>> kernels{ { "SSE2", { veltrane::vectorsine::sinBlock, veltrane::vectorsine::cosBlock } } };
#if OSSICK_VECTORSINE_SSE2
    if (veltrane::processorRuns (veltrane::InstructionSet::avx2))
        kernels.push_back ({ "AVX2", veltrane::blockSineFor (veltrane::SineKernel::avx2) });
    if (veltrane::processorRuns (veltrane::InstructionSet::avx512))
        kernels.push_back ({ "AVX-512", veltrane::blockSineFor (veltrane::SineKernel::avx512) });
#endif
    return kernels;
}

// Runs each build's block helpers over args from an odd offset with an odd length, so the scalar tail and unaligned loads are used.
void expectIdenticalToLibrary (const std::vector<float>& args)
{
    std::vector<float> in (1, 0.0f);
    in.insert (in.end(), args.begin(), args.end());
    const auto n = static_cast<int> (args.size());
    for (const auto& [name, kernel] : runnableKernels())
    {
        SCOPED_TRACE (name);
        std::vector<float> sines (in.size());
        std::vector<float> cosines (in.size());
        kernel.sine (in.data() + 1, sines.data() + 1, n);
        kernel.cosine (in.data() + 1, cosines.data() + 1, n);

        int failures = 0;
        for (size_t i = 1; i < in.size() && failures < 10; ++i)
        {
            const auto x = in[i];
            if (bitsOf (sines[i]) != bitsOf (librarySin (x)))
            {
                ++failures;
                ADD_FAILURE() << std::hex << "sin of 0x" << bitsOf (x) << " gave 0x" << bitsOf (sines[i]) << ", library 0x" << bitsOf (librarySin (x));
            }
            if (bitsOf (cosines[i]) != bitsOf (libraryCos (x)))
            {
                ++failures;
                ADD_FAILURE() << std::hex << "cos of 0x" << bitsOf (x) << " gave 0x" << bitsOf (cosines[i]) << ", library 0x" << bitsOf (libraryCos (x));
            }
        }
    }
}
} // namespace

TEST (VectorSine, PlatformCheckPasses)
{
    EXPECT_TRUE (veltrane::vectorsine::matchesPlatform());
}

TEST (VectorSine, EdgeArgumentsMatchLibraryInEveryLane)
{
    const auto args = edgeArguments();
    const auto count = args.size();
    for (size_t i = 0; i < count; ++i)
    {
        // Each argument visits every lane, next to different neighbours.
        float lanes[4];
        for (size_t k = 0; k < 4; ++k)
            lanes[k] = args[(i + k) % count];

        veltrane::vectorsine::Float4 v;
        std::memcpy (&v, lanes, sizeof (lanes));
        float sines[4];
        float cosines[4];
        const auto s = veltrane::vectorsine::sin4 (v);
        const auto c = veltrane::vectorsine::cos4 (v);
        std::memcpy (sines, &s, sizeof (sines));
        std::memcpy (cosines, &c, sizeof (cosines));

        for (size_t k = 0; k < 4; ++k)
        {
            EXPECT_EQ (bitsOf (sines[k]), bitsOf (librarySin (lanes[k]))) << std::hex << "sin of 0x" << bitsOf (lanes[k]) << " in lane " << k;
            EXPECT_EQ (bitsOf (cosines[k]), bitsOf (libraryCos (lanes[k]))) << std::hex << "cos of 0x" << bitsOf (lanes[k]) << " in lane " << k;
        }
    }
}

TEST (VectorSine, RandomArgumentsMatchLibrary)
{
    expectIdenticalToLibrary (randomArguments());
}

TEST (VectorSine, EveryFloatNearTheBranchLimitsMatchesLibrary)
{
    std::vector<float> args;
    for (const std::uint32_t limit : { 0x39800000u, 0x3f400000u, 0x3f490fdbu, 0x42f00000u })
        for (std::uint32_t bits = limit - 4096; bits < limit + 4096; ++bits)
        {
            args.push_back (floatFromBits (bits));
            args.push_back (floatFromBits (bits | 0x80000000u));
        }
    expectIdenticalToLibrary (args);
}

#if OSSICK_VECTORSINE_SSE2
// The audio thread runs with flush-to-zero and denormals-are-zero set; the library's answer stays the reference.
TEST (VectorSine, MatchesLibraryWithDenormalsFlushed)
{
    const auto saved = _mm_getcsr();
    _mm_setcsr (saved | 0x8040u);
    auto args = edgeArguments();
    const auto random = randomArguments();
    args.insert (args.end(), random.begin(), random.begin() + (1 << 16));
    expectIdenticalToLibrary (args);
    _mm_setcsr (saved);
}

// Detection only works if the two reductions really disagree on the probes.
TEST (VectorSine, ReductionProbesSeparateFusedFromUnfused)
{
    for (const auto bits : veltrane::vectorsine::detail::reductionProbeBits)
    {
        const auto x = _mm_set1_ps (floatFromBits (bits));
        const auto fused = bitsOf (veltrane::vectorsine::detail::firstLane (veltrane::vectorsine::detail::evaluate<false> (x, true)));
        const auto unfused = bitsOf (veltrane::vectorsine::detail::firstLane (veltrane::vectorsine::detail::evaluate<false> (x, false)));
        EXPECT_NE (fused, unfused) << std::hex << "probe 0x" << bits;
    }
}
#endif
