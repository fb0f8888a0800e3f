// SPDX-License-Identifier: AGPL-3.0-or-later
// Measures the engine's cost per second of stereo audio against JUCE's Freeverb-style reverb
// (juce::Reverb, which juce::dsp::Reverb wraps) and against the reference engine it must match
// bit for bit, all on the same buffers in the same process, with the repeats interleaved so that
// a machine drifting between fast and slow states treats every contender alike.
#include "dsp/OssickVeltraneDSP.h"
#include "tests/reference/ReferenceVeltraneDSP.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace
{
constexpr double secondsOfAudio = 8.0;
constexpr int repetitions = 5;

struct Signal
{
    std::vector<float> left, right;
};

Signal makeNoise (int numSamples, float level)
{
    juce::Random random (42);
    Signal s;
    s.left.resize (static_cast<size_t> (numSamples));
    s.right.resize (static_cast<size_t> (numSamples));
    for (int i = 0; i < numSamples; ++i)
    {
        s.left[(size_t)i] = (random.nextFloat() - 0.5f) * level;
        s.right[(size_t)i] = (random.nextFloat() - 0.5f) * level;
    }
    return s;
}

// Feeds the signal through process() block by block once; returns nanoseconds per stereo sample.
double nanosPerSample (const Signal& input, int blockSize, const std::function<void()>& reset, const std::function<void (juce::AudioBuffer<float>&)>& process)
{
    const auto total = static_cast<int> (input.left.size());
    juce::AudioBuffer<float> block (2, blockSize);
    reset();
    const auto start = std::chrono::steady_clock::now();
    for (int pos = 0; pos < total; pos += blockSize)
    {
        const auto n = std::min (blockSize, total - pos);
        block.setSize (2, n, false, false, true);
        block.copyFrom (0, 0, input.left.data() + pos, n);
        block.copyFrom (1, 0, input.right.data() + pos, n);
        process (block);
    }
    return std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - start).count() / total;
}

template <typename Engine>
void setKnobs (Engine& dsp, float mode)
{
    const float values[] = { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, mode, 1.0f };
    for (int i = 0; i < 7; ++i)
        dsp.setParameter (i, values[i]);
}

struct Contender
{
    std::string name;
    std::function<void()> reset;
    std::function<void (juce::AudioBuffer<float>&)> process;
    double best = 1e300;
};

// Runs every contender once per round, for several rounds; keeps each one's best.
void race (std::vector<Contender>& contenders, const Signal& input, int blockSize)
{
    for (int round = 0; round < repetitions; ++round)
        for (auto& c : contenders)
            c.best = std::min (c.best, nanosPerSample (input, blockSize, c.reset, c.process));
}

const std::pair<float, const char*> modes[] = { { 0.0f, "Apple" }, { 1.0f, "Orbital" }, { 2.0f, "Principia" } };

// Runs only the engine, for a profiler to look at: SECONDS of audio in MODE (0, 1 or 2), with the
// inner loops of the instruction set given (the widest here unless told).
int profileOnly (int mode, double seconds, veltrane::InstructionSet set)
{
    const double rate = 48000.0;
    const int blockSize = 256;
    const auto input = makeNoise (static_cast<int> (rate * seconds), 0.5f);
    veltrane::OssickVeltraneDSP dsp;
    const auto ns = nanosPerSample (
        input, blockSize, [&]
        {
            dsp.prepare (rate);
            dsp.setKernels (veltrane::engineKernelsFor (set));
            setKnobs (dsp, static_cast<float> (mode));
        },
        [&] (juce::AudioBuffer<float>& b)
        { dsp.process (b); });
    std::printf ("%s, %.1f s at 48000 Hz, block 256: %.2f ns/sample\n", modes[mode].second, seconds, ns);
    return 0;
}
// Writes the engine's output for SECONDS of audio in MODE (a second of noise, then its tail) as
// raw interleaved 32-bit floats, so that two builds' outputs can be compared sample by sample.
int renderOnly (int mode, double seconds, const char* path)
{
    const double rate = 48000.0;
    const int blockSize = 256;
    auto input = makeNoise (static_cast<int> (rate * seconds), 0.0f);
    const auto burst = makeNoise (static_cast<int> (rate), 0.5f);
    std::copy (burst.left.begin(), burst.left.end(), input.left.begin());
    std::copy (burst.right.begin(), burst.right.end(), input.right.begin());

    veltrane::OssickVeltraneDSP dsp;
    dsp.prepare (rate);
    setKnobs (dsp, static_cast<float> (mode));
    auto* file = std::fopen (path, "wb");
    if (file == nullptr)
    {
        std::fprintf (stderr, "cannot write %s\n", path);
        return 1;
    }
    const auto total = static_cast<int> (input.left.size());
    juce::AudioBuffer<float> block (2, blockSize);
    std::vector<float> interleaved (2 * static_cast<size_t> (blockSize));
    for (int pos = 0; pos < total; pos += blockSize)
    {
        const auto n = std::min (blockSize, total - pos);
        block.setSize (2, n, false, false, true);
        block.copyFrom (0, 0, input.left.data() + pos, n);
        block.copyFrom (1, 0, input.right.data() + pos, n);
        dsp.process (block);
        for (int i = 0; i < n; ++i)
        {
            interleaved[2 * (size_t) i] = block.getSample (0, i);
            interleaved[2 * (size_t) i + 1] = block.getSample (1, i);
        }
        std::fwrite (interleaved.data(), sizeof (float), 2 * (size_t) n, file);
    }
    return std::fclose (file) == 0 ? 0 : 1;
}
} // namespace

// engine_bench [RATE BLOCK]: every rate and block size, or just the one given.
// engine_bench profile MODE SECONDS [baseline|avx2|avx512]: the engine alone, for perf or callgrind.
// engine_bench render MODE SECONDS OUTPUT: the engine's output as raw floats.
int main (int argc, char** argv)
{
    juce::ScopedNoDenormals noDenormals; // as the processor's callback does

    if ((argc == 4 || argc == 5) && std::string (argv[1]) == "profile")
    {
        const auto mode = std::atoi (argv[2]);
        const auto seconds = std::atof (argv[3]);
        auto set = veltrane::widestInstructionSetHere();
        auto known = true;
        if (argc == 5)
        {
            const std::string name = argv[4];
            known = name == "baseline" || name == "avx2" || name == "avx512";
            set = name == "baseline" ? veltrane::InstructionSet::baseline : name == "avx2" ? veltrane::InstructionSet::avx2 : veltrane::InstructionSet::avx512;
        }
        if (mode < 0 || mode > 2 || !(seconds > 0.0) || !known || !veltrane::processorRuns (set))
        {
            std::fprintf (stderr, "usage: engine_bench profile MODE(0-2) SECONDS [baseline|avx2|avx512, one this processor runs]\n");
            return 2;
        }
        return profileOnly (mode, seconds, set);
    }

    if (argc == 5 && std::string (argv[1]) == "render")
    {
        const auto mode = std::atoi (argv[2]);
        const auto seconds = std::atof (argv[3]);
        if (mode < 0 || mode > 2 || !(seconds >= 1.0))
        {
            std::fprintf (stderr, "usage: engine_bench render MODE(0-2) SECONDS(>= 1) OUTPUT\n");
            return 2;
        }
        return renderOnly (mode, seconds, argv[4]);
    }

    std::vector<double> rates{ 44100.0, 48000.0, 96000.0 };
    std::vector<int> blockSizes{ 32, 128, 256, 512, 2048 };
    if (argc == 3)
    {
        rates = { std::atof (argv[1]) };
        blockSizes = { std::atoi (argv[2]) };
        if (!(rates[0] > 0.0) || blockSizes[0] <= 0)
        {
            std::fprintf (stderr, "usage: engine_bench [RATE BLOCK]\n");
            return 2;
        }
    }

    std::printf ("Engine cost per stereo sample, against juce::Reverb and the reference engine on the same buffers\n\n");
    std::printf ("%8s %6s %-10s %12s %14s %12s %14s\n", "rate", "block", "mode", "ns/sample", "real-time x", "vs Reverb", "vs reference");

    for (double rate : rates)
    {
        const auto input = makeNoise (static_cast<int> (rate * secondsOfAudio), 0.5f);

        for (int blockSize : blockSizes)
        {
            juce::Reverb freeverb;
            veltrane::OssickVeltraneDSP engines[3];
            ReferenceVeltraneDSP references[3];

            std::vector<Contender> contenders;
            contenders.push_back ({ "Reverb", [&]
                { freeverb.reset(); freeverb.setSampleRate (rate); },
                [&] (juce::AudioBuffer<float>& b)
                { freeverb.processStereo (b.getWritePointer (0), b.getWritePointer (1), b.getNumSamples()); } });
            for (size_t m = 0; m < 3; ++m)
            {
                const auto mode = modes[m].first;
                auto& engine = engines[m];
                auto& reference = references[m];
                contenders.push_back ({ modes[m].second, [&engine, rate, mode]
                    { engine.prepare (rate); setKnobs (engine, mode); },
                    [&engine] (juce::AudioBuffer<float>& b)
                    { engine.process (b); } });
                contenders.push_back ({ std::string ("reference ") + modes[m].second, [&reference, rate, mode]
                    { reference.prepare (rate); setKnobs (reference, mode); },
                    [&reference] (juce::AudioBuffer<float>& b)
                    { reference.process (b); } });
            }
            race (contenders, input, blockSize);

            const auto reverbNs = contenders[0].best;
            for (size_t m = 0; m < 3; ++m)
            {
                const auto ns = contenders[1 + 2 * m].best;
                const auto referenceNs = contenders[2 + 2 * m].best;
                std::printf ("%8.0f %6d %-10s %12.2f %14.0f %12.2f %14.3f\n", rate, blockSize, modes[m].second, ns, 1e9 / rate / ns,
                    ns / reverbNs, ns / referenceNs);
            }
            std::printf ("%8.0f %6d %-10s %12.2f %14.0f %12s\n", rate, blockSize, "(Reverb)", reverbNs, 1e9 / rate / reverbNs, "1.00");
        }
    }

    if (argc == 3)
        return 0;

    // A tail decaying into silence must cost no more than live audio (no denormal slowdown).
    const double rate = 48000.0;
    const int blockSize = 512;
    const auto live = makeNoise (static_cast<int> (rate * 30.0), 0.5f);
    auto tail = makeNoise (static_cast<int> (rate * 30.0), 0.0f);
    const auto burst = makeNoise (static_cast<int> (rate), 0.5f);
    std::copy (burst.left.begin(), burst.left.end(), tail.left.begin());
    std::copy (burst.right.begin(), burst.right.end(), tail.right.begin());

    std::printf ("\n30 s at 48000 Hz, block 512, Principia: live noise against 1 s of noise then 29 s of decaying tail\n");
    veltrane::OssickVeltraneDSP dsp;
    std::vector<Contender> phases;
    phases.push_back ({ "live", [&]
        { dsp.prepare (rate); setKnobs (dsp, 2.0f); },
        [&] (juce::AudioBuffer<float>& b)
        { dsp.process (b); } });
    auto liveNs = 1e300, tailNs = 1e300;
    for (int round = 0; round < 3; ++round)
    {
        liveNs = std::min (liveNs, nanosPerSample (live, blockSize, phases[0].reset, phases[0].process));
        tailNs = std::min (tailNs, nanosPerSample (tail, blockSize, phases[0].reset, phases[0].process));
    }
    std::printf ("live %.2f ns/sample, tail %.2f ns/sample, tail/live %.3f\n", liveNs, tailNs, tailNs / liveNs);
    return 0;
}
