// SPDX-License-Identifier: AGPL-3.0-or-later
// Compares the vector sine and cosine (the SSE2 build, and the AVX2 build where the processor has
// AVX2) with std::sin and std::cos on every float of a range, bit for bit, and prints how fast each
// is. Exits with 1 if any result differs.
//
//   SineCheck          sin on [0, 2 pi] and sin and cos on [-1, 1] (about a minute)
//   SineCheck --full   sin and cos on every float with |x| < 120, the whole fast range (about a minute)
//
// Speeds are processor time, not wall time, so that other work on the machine moves them less.

#include "dsp/EngineKernels.h"
#include "dsp/SineKernels.h"
#include "dsp/VectorSine.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace
{
constexpr int maxListed = 8;

struct Tally
{
    std::uint64_t checked = 0;
    std::uint64_t differing = 0;
    std::vector<std::uint32_t> firstDiffering;
    double vectorSeconds = 0.0;
    double librarySeconds = 0.0;
    double wallSeconds = 0.0;
};

double processorSeconds()
{
    return static_cast<double> (std::clock()) / CLOCKS_PER_SEC;
}

double wallSeconds()
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Every float whose pattern lies in [firstBits, lastBits], a million at a time through the block helper.
using BlockFunction = void (*) (const float*, float*, int);

template <bool isCosine>
void checkPatterns (BlockFunction kernel, std::uint32_t firstBits, std::uint32_t lastBits, Tally& tally)
{
    constexpr int chunkSize = 1 << 20;
    static std::vector<float> in (chunkSize);
    static std::vector<float> fast (chunkSize);
    static std::vector<float> library (chunkSize);

    const auto wallStart = wallSeconds();
    for (std::uint64_t start = firstBits; start <= lastBits; start += chunkSize)
    {
        const auto count = static_cast<int> (std::min<std::uint64_t> (chunkSize, std::uint64_t (lastBits) - start + 1));
        for (int i = 0; i < count; ++i)
            in[static_cast<size_t> (i)] = veltrane::vectorsine::detail::floatFromBits (static_cast<std::uint32_t> (start + static_cast<std::uint64_t> (i)));

        const auto t0 = processorSeconds();
        kernel (in.data(), fast.data(), count);
        const auto t1 = processorSeconds();
        for (int i = 0; i < count; ++i)
            library[static_cast<size_t> (i)] = isCosine ? std::cos (in[static_cast<size_t> (i)]) : std::sin (in[static_cast<size_t> (i)]);
        const auto t2 = processorSeconds();

        tally.vectorSeconds += t1 - t0;
        tally.librarySeconds += t2 - t1;
        tally.checked += static_cast<std::uint64_t> (count);

        if (std::memcmp (fast.data(), library.data(), sizeof (float) * static_cast<size_t> (count)) == 0)
            continue;

        for (size_t i = 0; i < static_cast<size_t> (count); ++i)
            if (veltrane::vectorsine::detail::bitsOf (fast[i]) != veltrane::vectorsine::detail::bitsOf (library[i]))
            {
                ++tally.differing;
                if (tally.firstDiffering.size() < maxListed)
                    tally.firstDiffering.push_back (veltrane::vectorsine::detail::bitsOf (in[i]));
            }
    }
    tally.wallSeconds += wallSeconds() - wallStart;
}

// Returns true when nothing differed.
template <bool isCosine>
bool report (const veltrane::BlockSine& kernels, const char* what, std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> patternRanges)
{
    Tally tally;
    for (const auto& [first, last] : patternRanges)
        checkPatterns<isCosine> (isCosine ? kernels.cosine : kernels.sine, first, last, tally);

    const auto checked = static_cast<double> (tally.checked);
    std::printf ("%-36s checked %10" PRIu64 ", differing %" PRIu64 ", %5.1f s; %s %.2f ns/value, std::%s %.2f ns/value\n",
        what, tally.checked, tally.differing, tally.wallSeconds,
        isCosine ? "cos" : "sin", 1e9 * tally.vectorSeconds / checked,
        isCosine ? "cos" : "sin", 1e9 * tally.librarySeconds / checked);

    for (const auto bits : tally.firstDiffering)
    {
        float x[8], y[8];
        std::fill (x, x + 8, veltrane::vectorsine::detail::floatFromBits (bits));
        (isCosine ? kernels.cosine : kernels.sine) (x, y, 8);
        const auto expected = isCosine ? std::cos (x[0]) : std::sin (x[0]);
        std::printf ("    x = 0x%08x (%a): got 0x%08x, library 0x%08x\n", bits, static_cast<double> (x[0]),
            veltrane::vectorsine::detail::bitsOf (y[0]), veltrane::vectorsine::detail::bitsOf (expected));
    }
    std::fflush (stdout);
    return tally.differing == 0;
}

// Processor time per value of one pass of a kernel over blockSize values.
template <typename Pass>
double nsPerValue (Pass&& pass, int blockSize, int passes)
{
    const auto start = processorSeconds();
    for (int p = 0; p < passes; ++p)
        pass();
    return 1e9 * (processorSeconds() - start) / (double (blockSize) * passes);
}

// Warm-cache speed on one block of phases spread over [0, 2 pi], the engine's use; the best of many
// alternating trials, so that a busy machine shows less.
void benchmark()
{
    constexpr int blockSize = 1024;
    constexpr int passesPerTrial = 2000;
    constexpr int trials = 25;
    std::vector<float> in (blockSize);
    std::vector<float> out (blockSize);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<float> (6.283185307179586 * (static_cast<double> (i) + 0.5) / blockSize);

    // Each pass adds one output to the checksum so that no pass can be left out.
    double checksum = 0.0;
    const auto sinVector = [&]
    {
        veltrane::vectorsine::sinBlock (in.data(), out.data(), blockSize);
        checksum += out[0];
    };
    const auto sinLibrary = [&]
    {
        for (size_t i = 0; i < in.size(); ++i)
            out[i] = std::sin (in[i]);
        checksum += out[0];
    };
    const auto cosVector = [&]
    {
        veltrane::vectorsine::cosBlock (in.data(), out.data(), blockSize);
        checksum += out[0];
    };
    const auto cosLibrary = [&]
    {
        for (size_t i = 0; i < in.size(); ++i)
            out[i] = std::cos (in[i]);
        checksum += out[0];
    };

    double best[4] = { 1e9, 1e9, 1e9, 1e9 };
    for (int t = 0; t < trials; ++t)
    {
        best[0] = std::min (best[0], nsPerValue (sinVector, blockSize, passesPerTrial));
        best[1] = std::min (best[1], nsPerValue (sinLibrary, blockSize, passesPerTrial));
        best[2] = std::min (best[2], nsPerValue (cosVector, blockSize, passesPerTrial));
        best[3] = std::min (best[3], nsPerValue (cosLibrary, blockSize, passesPerTrial));
    }

    std::printf ("speed on %d phases in [0, 2 pi], best of %d: sinBlock %.2f ns/value, std::sin %.2f (x%.2f); "
                 "cosBlock %.2f, std::cos %.2f (x%.2f)  [checksum %g]\n",
        blockSize, trials, best[0], best[1], best[1] / best[0], best[2], best[3], best[3] / best[2], checksum);
}
} // namespace

int main (int argc, char** argv)
{
    const bool full = argc > 1 && std::strcmp (argv[1], "--full") == 0;
    if (argc > 1 && !full)
    {
        std::fprintf (stderr, "usage: %s [--full]\n", argv[0]);
        return 2;
    }

    constexpr std::uint32_t sign = 0x80000000u;
    constexpr std::uint32_t oneBits = 0x3f800000u;
    constexpr std::uint32_t twoPiBits = 0x40c90fdbu;          // 6.2831855f, the float nearest 2 pi
    constexpr std::uint32_t belowFastLimitBits = 0x42efffffu; // the largest float below 120

    const auto matches = veltrane::vectorsine::matchesPlatform();
    std::printf ("library fuses its reduction: %s; matchesPlatform: %s\n",
        veltrane::vectorsine::detail::libraryFusesReduction() ? "yes" : "no", matches ? "yes" : "no");

    bool same = matches;
    std::vector<std::pair<const char*, veltrane::SineKernel>> kernels{ { "SSE2", veltrane::SineKernel::sse2 } };
    if (veltrane::processorRuns (veltrane::InstructionSet::avx2))
        kernels.push_back ({ "AVX2", veltrane::SineKernel::avx2 });
    else
        std::printf ("no AVX2 here: only the SSE2 build is checked\n");
    if (veltrane::processorRuns (veltrane::InstructionSet::avx512))
        kernels.push_back ({ "AVX-512", veltrane::SineKernel::avx512 });

    for (const auto& [name, kernel] : kernels)
    {
        const auto functions = veltrane::blockSineFor (kernel);
        const auto label = [name = name] (const char* what)
        { return std::string (name) + " " + what; };
        if (full)
        {
            same &= report<false> (functions, label ("sin, every float |x| < 120").c_str(), { { 0u, belowFastLimitBits }, { sign, sign | belowFastLimitBits } });
            same &= report<true> (functions, label ("cos, every float |x| < 120").c_str(), { { 0u, belowFastLimitBits }, { sign, sign | belowFastLimitBits } });
        }
        else
        {
            same &= report<false> (functions, label ("sin, every float in [0, 2 pi]").c_str(), { { 0u, twoPiBits } });
            same &= report<false> (functions, label ("sin, every float in [-1, 1]").c_str(), { { 0u, oneBits }, { sign, sign | oneBits } });
            same &= report<true> (functions, label ("cos, every float in [-1, 1]").c_str(), { { 0u, oneBits }, { sign, sign | oneBits } });
        }
    }

    benchmark();
    std::printf ("%s\n", same ? "all identical" : "DIFFERENCES FOUND");
    return same ? 0 : 1;
}
