// SPDX-License-Identifier: AGPL-3.0-or-later
// The eight-line network on its own: sizes, gains, and the decay it was tuned for.
#include "dsp/FeedbackNetwork.h"
#include "dsp/KnobMapping.h"
#include "tests/DesignFigures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace veltrane;

TEST (FeedbackNetwork, SizesAndBaseDelaysFollowTheSampleRate)
{
    const std::pair<double, int> lengths[] = { { 44100.0, 12412 }, { 48000.0, 13504 } };
    for (auto [rate, length] : lengths)
    {
        FeedbackNetwork network;
        network.prepare (rate);
        EXPECT_EQ (network.getLineLength(), length) << rate;
    }

    FeedbackNetwork network;
    network.prepare (44100.0);
    const double base[] = { 1309.77, 1636.11, 1812.51, 1927.17, 2376.99, 2615.13, 2985.57, 3223.71 };
    for (int i = 0; i < 8; ++i)
        expectDesignFigure (network.getBaseDelaySamples (i), base[i], 2, "base delay");
}

TEST (FeedbackNetwork, FeedbackGainsFromSizeAndDecay)
{
    FeedbackNetwork network;
    network.prepare (44100.0);

    network.setCoefficients (1.0f, 1.0e9f, 6000.0f, 0.3f);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (network.getFeedbackGain (i), 0.9995f);

    // A loop through line 0 loses 60 dB in the decay time.
    network.setCoefficients (1.0f, 2.0f, 6000.0f, 0.3f);
    const auto loopsPerDecay = 2.0 * 44100.0 / network.getBaseDelaySamples (0);
    EXPECT_NEAR (std::pow (static_cast<double> (network.getFeedbackGain (0)), loopsPerDecay), 0.001, 1e-6);
}

TEST (FeedbackNetwork, TailFallsSixtyDecibelsOverTheDecayTime)
{
    // Schroeder backward integration of the network's impulse response; T30 extrapolated to 60 dB.
    for (auto [mode, decaySeconds] : { std::pair{ 0.0f, 1.76896 }, std::pair{ 1.0f, 7.425 } })
    {
        SCOPED_TRACE (mode);
        const int rate = 44100;
        const auto t = mapKnobs ({ 0.5f, 0.5f, 0.5f, 0.0f, 1.0f, mode, 1.0f }, rate);
        FeedbackNetwork network;
        network.prepare (rate);
        network.setCoefficients (t.sizeScale, t.decayTimeSeconds, t.dampingHz, t.lfoRateHz);

        const auto length = static_cast<int> (rate * decaySeconds * 1.5);
        std::vector<float> in (32), size (32, t.sizeScale), depth (32, t.modDepthSamples), tapL (32), tapR (32);
        std::vector<double> energy;
        for (int start = 0; start < length; start += 32)
        {
            std::fill (in.begin(), in.end(), 0.0f);
            if (start == 0)
                in[0] = 1.0f;
            network.process (in.data(), in.data(), size.data(), depth.data(), tapL.data(), tapR.data(), 32);
            for (int i = 0; i < 32; ++i)
                energy.push_back (static_cast<double> (tapL[(size_t)i]) * tapL[(size_t)i] + static_cast<double> (tapR[(size_t)i]) * tapR[(size_t)i]);
        }

        std::vector<double> edc (energy.size());
        double sum = 0.0;
        for (size_t i = energy.size(); i-- > 0;)
            edc[i] = sum += energy[i];
        auto timeAt = [&] (double dB)
        {
            for (size_t i = 0; i < edc.size(); ++i)
                if (10.0 * std::log10 (edc[i] / edc[0]) <= dB)
                    return static_cast<double> (i) / rate;
            return 1e9;
        };
        const auto t60 = (timeAt (-35.0) - timeAt (-5.0)) * 2.0;
        // The in-loop lowpass takes the highs faster, so the broadband figure lands a little short.
        EXPECT_GT (t60, decaySeconds * 0.65);
        EXPECT_LT (t60, decaySeconds * 1.05);
    }
}

TEST (FeedbackNetwork, EverySineKernelGivesTheSameTail)
{
    // The same network with the modulators' sines from each source that can run here: the same bits.
    const auto t = mapKnobs ({ 0.5f, 0.5f, 1.0f, 0.5f, 0.5f, 2.0f, 1.0f }, 48000.0);
    std::vector<float> reference;
    for (auto kernel : { SineKernel::library, SineKernel::sse2, SineKernel::avx2, SineKernel::avx512 })
    {
        if (!isExactHere (kernel))
            continue;
        FeedbackNetwork network;
        network.prepare (48000.0);
        auto kernels = engineKernelsFor (InstructionSet::baseline);
        kernels.sine = blockSineFor (kernel);
        network.setKernels (kernels);
        network.setCoefficients (t.sizeScale, t.decayTimeSeconds, t.dampingHz, t.lfoRateHz);
        std::vector<float> in (32), size (32, t.sizeScale), depth (32, t.modDepthSamples), tapL (32), tapR (32), output;
        for (int block = 0; block < 3000; ++block)
        {
            const auto n = 1 + block % 32; // runs of every length
            for (int i = 0; i < n; ++i)
                in[(size_t)i] = block < 40 ? std::sin (0.01f * static_cast<float> (block * 32 + i)) : 0.0f;
            network.process (in.data(), in.data(), size.data(), depth.data(), tapL.data(), tapR.data(), n);
            output.insert (output.end(), tapL.begin(), tapL.begin() + n);
            output.insert (output.end(), tapR.begin(), tapR.begin() + n);
        }
        if (reference.empty())
            reference = output;
        else
            EXPECT_EQ (output, reference) << static_cast<int> (kernel);
    }
    EXPECT_TRUE (isExactHere (SineKernel::sse2)); // glibc on x86-64: the vector sine matches it
}

TEST (FeedbackNetwork, EveryBuildOfTheLoopGivesTheSameTaps)
{
    // Sizes from nothing to past the line's length: the two-sample build must hand the delays it
    // cannot pair to the one-sample steps, and every build must wrap its reads the same way.
    std::vector<std::vector<float>> outputs;
    for (auto set : { InstructionSet::baseline, InstructionSet::avx2, InstructionSet::avx512 })
    {
        if (!processorRuns (set))
            continue;
        SCOPED_TRACE (static_cast<int> (set));
        FeedbackNetwork network;
        network.prepare (8000.0);
        network.setKernels (engineKernelsFor (set));
        network.setCoefficients (1.0f, 30.0f, 6000.0f, 3.0f);
        std::mt19937 rng (7);
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);
        std::vector<float> inL (32), inR (32), size (32), depth (32), tapL (32), tapR (32), output;
        for (int block = 0; block < 4000; ++block)
        {
            const auto n = 1 + block % 32; // runs of every length, odd and even
            const auto longDelays = (block / 50) % 3 == 1;
            for (size_t i = 0; i < static_cast<size_t> (n); ++i)
            {
                inL[i] = unit (rng) - 0.5f;
                inR[i] = unit (rng) - 0.5f;
                size[i] = longDelays ? 3.0f + unit (rng) : unit (rng) * 1.5f;
                depth[i] = unit (rng) * 20.0f;
            }
            network.process (inL.data(), inR.data(), size.data(), depth.data(), tapL.data(), tapR.data(), n);
            output.insert (output.end(), tapL.begin(), tapL.begin() + n);
            output.insert (output.end(), tapR.begin(), tapR.begin() + n);
        }
        outputs.push_back (output);
        EXPECT_EQ (outputs.back(), outputs.front());
    }
}
