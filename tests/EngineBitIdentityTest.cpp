// SPDX-License-Identifier: AGPL-3.0-or-later
// The engine against the reference it was restructured from: the same input, the same automation,
// every output bit the same, at any rate and block pattern.
#include "dsp/OssickVeltraneDSP.h"
#include "tests/reference/ReferenceVeltraneDSP.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace
{
struct Pattern
{
    const char* name;
    std::vector<int> sizes; // cycled; empty: random sizes up to 4096
};

struct RenderSetup
{
    float startMode;
    double rate;
    Pattern pattern;
    int seed;
    std::optional<veltrane::SineKernel> sineKernel; // the one prepare() picks when empty
    std::optional<veltrane::InstructionSet> instructionSet;
    bool preparedAgainHalfway; // as a host does on a reset; the orbit carries on in both
};

// Renders both engines side by side and returns the index of the first differing sample, or -1.
long long firstDifference (const RenderSetup& setup, double seconds)
{
    const juce::ScopedNoDenormals noDenormals; // as the processor runs them

    veltrane::OssickVeltraneDSP engine;
    ReferenceVeltraneDSP reference;
    auto prepareBoth = [&]
    {
        engine.prepare (setup.rate);
        reference.prepare (setup.rate);
        if (setup.sineKernel || setup.instructionSet)
        {
            auto kernels = veltrane::engineKernelsFor (setup.instructionSet.value_or (veltrane::widestInstructionSetHere()));
            if (setup.sineKernel)
                kernels.sine = veltrane::blockSineFor (*setup.sineKernel);
            engine.setKernels (kernels);
        }
    };
    prepareBoth();

    juce::Random random (setup.seed);
    auto setBoth = [&] (int slot, float value)
    {
        engine.setParameter (slot, value);
        reference.setParameter (slot, value);
    };
    setBoth (veltrane::modeSlot, setup.startMode);

    const auto total = static_cast<long long> (seconds * setup.rate);
    // On average one parameter move every 40 ms, whatever the block size.
    const auto movesPerSample = 1.0 / (0.04 * setup.rate);
    juce::AudioBuffer<float> a (2, 4096), b (2, 4096);
    size_t patternIndex = 0;
    auto preparedAgain = false;

    for (long long start = 0; start < total;)
    {
        if (setup.preparedAgainHalfway && !preparedAgain && start >= total / 2)
        {
            prepareBoth();
            preparedAgain = true;
        }
        const auto n = static_cast<int> (std::min<long long> (total - start,
            setup.pattern.sizes.empty() ? 1 + random.nextInt (4096)
                                        : setup.pattern.sizes[patternIndex++ % setup.pattern.sizes.size()]));

        if (random.nextDouble() < movesPerSample * n * 7.0)
        {
            const auto slot = random.nextInt (7);
            if (slot == veltrane::modeSlot)
                setBoth (slot, static_cast<float> (random.nextInt (3)));
            else if (slot == veltrane::activeSlot)
                setBoth (slot, random.nextInt (4) == 0 ? 0.0f : 1.0f);
            else
                setBoth (slot, static_cast<float> (random.nextInt (1001)) * 0.001f); // the knobs' grid
        }

        // Noise and impulses in the first part, then silence for the tail; now and then a
        // non-finite sample, which both must turn into silence for the reverb.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
            {
                const auto t = start + i;
                auto x = t < total * 2 / 3 ? (random.nextFloat() - 0.5f) * 0.6f : 0.0f;
                if (random.nextInt (20000) == 0)
                    x = 1.0f;
                if (setup.seed % 2 == 0 && random.nextInt (50000) == 0)
                    x = random.nextBool() ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
                a.setSample (ch, i, x);
                b.setSample (ch, i, x);
            }

        juce::AudioBuffer<float> blockA (a.getArrayOfWritePointers(), 2, n), blockB (b.getArrayOfWritePointers(), 2, n);
        engine.process (blockA);
        reference.process (blockB);

        for (int ch = 0; ch < 2; ++ch)
            if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * static_cast<size_t> (n)) != 0)
                for (int i = 0; i < n; ++i)
                    if (std::memcmp (a.getReadPointer (ch) + i, b.getReadPointer (ch) + i, sizeof (float)) != 0)
                        return start + i;
        start += n;
    }
    return -1;
}
} // namespace

TEST (EngineBitIdentity, EveryModeRateAndBlockPatternUnderAutomation)
{
    const Pattern patterns[] = {
        { "1", { 1 } },
        { "7", { 7 } },
        { "32", { 32 } },
        { "33", { 33 } },
        { "512", { 512 } },
        { "random up to 4096", {} },
    };
    for (auto startMode : { 0.0f, 1.0f, 2.0f })
        for (auto rate : { 8000.0, 44100.0, 48000.0, 96000.0, 192000.0 })
            for (const auto& pattern : patterns)
                for (int seed : { 1, 2 })
                {
                    const RenderSetup setup{ startMode, rate, pattern, seed + static_cast<int> (rate) + static_cast<int> (startMode) * 7, {}, {}, false };
                    const auto at = firstDifference (setup, rate > 50000.0 ? 1.0 : 2.0);
                    EXPECT_EQ (at, -1) << "mode " << startMode << ", " << rate << " Hz, blocks " << pattern.name << ", seed " << setup.seed;
                }
}

TEST (EngineBitIdentity, EveryBuildOfTheInnerLoopsThatRunsHereIsExact)
{
    using veltrane::InstructionSet;
    using veltrane::SineKernel;
    for (auto set : { InstructionSet::baseline, InstructionSet::avx2, InstructionSet::avx512 })
    {
        if (!veltrane::processorRuns (set))
            continue;
        for (auto kernel : { SineKernel::library, SineKernel::sse2, SineKernel::avx2, SineKernel::avx512 })
        {
            if (!veltrane::isExactHere (kernel))
                continue;
            for (auto startMode : { 0.0f, 1.0f, 2.0f })
            {
                const RenderSetup setup{ startMode, 48000.0, { "97", { 97 } }, 11, kernel, set, false };
                EXPECT_EQ (firstDifference (setup, 2.0), -1)
                    << "instruction set " << static_cast<int> (set) << ", sines " << static_cast<int> (kernel) << ", mode " << startMode;
            }
        }
    }
}

TEST (EngineBitIdentity, APreparedAgainEngineCarriesOnAsTheReferenceDoes)
{
    // Small blocks leave the orbit's updates worked out ahead of the audio when prepare() comes.
    for (auto startMode : { 1.0f, 2.0f })
        for (int blockSize : { 1, 7, 32 })
        {
            const RenderSetup setup{ startMode, 44100.0, { "small", { blockSize } }, 5, {}, {}, true };
            EXPECT_EQ (firstDifference (setup, 1.0), -1) << "mode " << startMode << ", blocks " << blockSize;
        }
}
