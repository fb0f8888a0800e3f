// Measures the engine's cost per second of stereo audio against JUCE's Freeverb-style
// reverb (juce::Reverb, which juce::dsp::Reverb wraps) run on the same buffers in the same process.
#include "dsp/OssickVeltraneDSP.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{
constexpr double secondsOfAudio = 8.0;
constexpr int repetitions = 3;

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
        s.left[(size_t) i] = (random.nextFloat() - 0.5f) * level;
        s.right[(size_t) i] = (random.nextFloat() - 0.5f) * level;
    }
    return s;
}

// Feeds the signal through process() block by block; returns nanoseconds per stereo sample (best of the repetitions).
double nanosPerSample (const Signal& input, int blockSize, const std::function<void()>& reset, const std::function<void (juce::AudioBuffer<float>&)>& process)
{
    const auto total = static_cast<int> (input.left.size());
    juce::AudioBuffer<float> block (2, blockSize);
    double best = 1e300;

    for (int rep = 0; rep < repetitions; ++rep)
    {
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
        const auto elapsed = std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - start).count();
        best = std::min (best, elapsed / total);
    }
    return best;
}

void setKnobs (OssickVeltraneDSP& dsp, float mode)
{
    const float values[] = { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, mode, 1.0f };
    for (int i = 0; i < 7; ++i)
        dsp.setParameter (i, values[i]);
}
} // namespace

int main()
{
    juce::ScopedNoDenormals noDenormals; // as the processor's callback does

    std::printf ("Engine cost per second of stereo audio, against juce::Reverb on the same buffers\n\n");
    std::printf ("%8s %6s %-10s %12s %14s %12s\n", "rate", "block", "what", "ns/sample", "real-time x", "vs Reverb");

    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        const auto input = makeNoise (static_cast<int> (rate * secondsOfAudio), 0.5f);

        for (int blockSize : { 32, 128, 512, 2048 })
        {
            juce::Reverb reference;
            const auto referenceNs = nanosPerSample (
                input, blockSize, [&] { reference.reset(); reference.setSampleRate (rate); },
                [&] (juce::AudioBuffer<float>& b) { reference.processStereo (b.getWritePointer (0), b.getWritePointer (1), b.getNumSamples()); });
            std::printf ("%8.0f %6d %-10s %12.2f %14.1f %12s\n", rate, blockSize, "Reverb", referenceNs, 1e9 / rate / referenceNs, "1.00");

            for (auto [mode, name] : { std::pair { 0.0f, "Apple" }, std::pair { 1.0f, "Orbital" }, std::pair { 2.0f, "Principia" } })
            {
                OssickVeltraneDSP dsp;
                const auto ns = nanosPerSample (
                    input, blockSize, [&] { dsp.prepare (rate); setKnobs (dsp, mode); },
                    [&] (juce::AudioBuffer<float>& b) { dsp.process (b); });
                std::printf ("%8.0f %6d %-10s %12.2f %14.1f %12.2f\n", rate, blockSize, name, ns, 1e9 / rate / ns, ns / referenceNs);
            }
        }
    }

    // A tail decaying into silence must cost no more than live audio (no denormal slowdown).
    const double rate = 48000.0;
    const int blockSize = 512;
    const auto live = makeNoise (static_cast<int> (rate * 30.0), 0.5f);
    auto tail = makeNoise (static_cast<int> (rate * 30.0), 0.0f);
    const auto burst = makeNoise (static_cast<int> (rate), 0.5f);
    std::copy (burst.left.begin(), burst.left.end(), tail.left.begin());
    std::copy (burst.right.begin(), burst.right.end(), tail.right.begin());

    std::printf ("\n30 s at 48000 Hz, block 512, Principia: live noise against 1 s of noise then 29 s of decaying tail\n");
    OssickVeltraneDSP dsp;
    const auto liveNs = nanosPerSample (live, blockSize, [&] { dsp.prepare (rate); setKnobs (dsp, 2.0f); }, [&] (juce::AudioBuffer<float>& b) { dsp.process (b); });
    const auto tailNs = nanosPerSample (tail, blockSize, [&] { dsp.prepare (rate); setKnobs (dsp, 2.0f); }, [&] (juce::AudioBuffer<float>& b) { dsp.process (b); });
    std::printf ("live %.2f ns/sample, tail %.2f ns/sample, tail/live %.3f\n", liveNs, tailNs, tailNs / liveNs);
    return 0;
}
