// SPDX-License-Identifier: AGPL-3.0-or-later
#include "dsp/FeedbackNetwork.h"

#include "dsp/simd/SimdFloat.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace veltrane
{
namespace
{
constexpr std::array<float, 8> lineDelayMs{ 29.7f, 37.1f, 41.1f, 43.7f, 53.9f, 59.3f, 67.7f, 73.1f };
constexpr double lineHeadroomSeconds = 0.28;
constexpr int lineHeadroomSamples = 64;
constexpr float maxFeedbackGain = 0.9995f;
constexpr float twoPi = 6.2831855f;
// Each modulator runs at its own multiple of the mode's rate: 0.8 + 0.07 j.
constexpr float lfoRateStepPerLine = 0.07f;
constexpr float lfoRateFirstLine = 0.8f;

bool sameBits (const std::array<float, 4>& a, const std::array<float, 4>& b) noexcept
{
    return std::memcmp (a.data(), b.data(), sizeof (a)) == 0;
}

// Line i's nominal delay, in samples.
float baseDelayFor (size_t line, float sampleRate) noexcept
{
    return (lineDelayMs[line] * 0.001f) * sampleRate;
}

// -60 dB after decayTimeSeconds: 10^(-3 delay / (rate decay)) per trip round a line that long.
float feedbackGainFor (float delaySamples, float sampleRate, float decayTimeSeconds) noexcept
{
    return std::min (maxFeedbackGain, std::pow (10.0f, (delaySamples * -3.0f) / (sampleRate * decayTimeSeconds)));
}

float dampingCoefficientFor (float dampingHz, float sampleRate) noexcept
{
    return 1.0f - std::exp ((dampingHz * -twoPi) / sampleRate);
}
} // namespace

void FeedbackNetwork::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    lineLength = lineHeadroomSamples + static_cast<int> (lineHeadroomSeconds * sampleRate);
    lineStride = guardBefore + lineLength + guardAfter;
    memory.assign (static_cast<size_t> (lineStride) * numLines, 0.0f);
    for (size_t j = 0; j < numLines; ++j)
        lineStarts[j] = line (j);
    writeIndex = 0;

    for (size_t i = 0; i < numLines; ++i)
    {
        baseDelay[i] = baseDelayFor (i, static_cast<float> (sampleRate));
        lfoPhase[i] = static_cast<float> (i) * 0.125f;
        dampState[i] = 0.0f;
        feedbackGain[i] = 0.5f;
    }
    hasCoefficients = false;
}

void FeedbackNetwork::setCoefficients (float sizeScale, float decayTimeSeconds, float dampingHz, float lfoRateHz) noexcept
{
    const std::array<float, 4> inputs{ sizeScale, decayTimeSeconds, dampingHz, lfoRateHz };
    if (hasCoefficients && sameBits (inputs, coefficientInputs))
        return;
    hasCoefficients = true;
    coefficientInputs = inputs;

    const auto sr = static_cast<float> (sampleRate);
    for (size_t i = 0; i < numLines; ++i)
    {
        feedbackGain[i] = feedbackGainFor (baseDelay[i] * sizeScale, sr, decayTimeSeconds);
        lfoIncrement[i] = ((static_cast<float> (i) * lfoRateStepPerLine + lfoRateFirstLine) * lfoRateHz) / sr;
    }
    dampCoef = dampingCoefficientFor (dampingHz, sr);
}

void FeedbackNetwork::addRingOut (RingOut& ringOut, double sampleRate, float sizeScale, float decayTimeSeconds, float dampingHz, float tapGain) noexcept
{
    // White input of unit power per channel reaches each line at a quarter of that (half level);
    // per band, the line holds it over 1 / (1 - loop gain) trips, each trip through the lowpass.
    // The bands are spaced evenly in pitch, so the low end, which rings longest, is resolved.
    constexpr int bands = 36;
    constexpr double lowestBandHz = 20.0;
    constexpr double linePowerIn = 0.25;
    const auto nyquistHz = sampleRate * 0.5;
    const auto sr = static_cast<float> (sampleRate);
    const auto a = static_cast<double> (dampingCoefficientFor (dampingHz, sr));
    const auto bandRatio = std::pow (nyquistHz / lowestBandHz, 1.0 / bands);
    for (size_t i = 0; i < numLines; ++i)
    {
        const auto delay = baseDelayFor (i, sr) * sizeScale;
        const auto delaySamples = static_cast<double> (delay);
        const auto gain = static_cast<double> (feedbackGainFor (delay, sr, decayTimeSeconds));
        auto lowHz = 0.0, highHz = lowestBandHz;
        for (int b = 0; b <= bands; ++b)
        {
            const auto omega = juce::MathConstants<double>::pi * std::sqrt (std::max (lowHz, 1.0) * highHz) / nyquistHz;
            const auto lowpassPower = a * a / (1.0 - 2.0 * (1.0 - a) * std::cos (omega) + (1.0 - a) * (1.0 - a));
            const auto loop = gain * gain * lowpassPower;
            const auto share = (highHz - lowHz) / nyquistHz;
            ringOut.add (linePowerIn * lowpassPower / (1.0 - loop) * 2.0 * static_cast<double> (tapGain * tapGain) * share,
                -std::log (loop) * sampleRate / delaySamples);
            lowHz = highHz;
            highHz = std::min (highHz * bandRatio, nyquistHz);
        }
    }
}

void FeedbackNetwork::setKernels (const EngineKernels& newKernels) noexcept
{
    kernels = newKernels;
}

void FeedbackNetwork::process (const float* inLeft, const float* inRight, const float* sizeScale, const float* modDepthSamples,
    float* tapLeft, float* tapRight, int n) noexcept
{
    auto run = startRun (inLeft, inRight, sizeScale, modDepthSamples, n);
    kernels.network (run);
    finishRun (run, tapLeft, tapRight);
}

NetworkRun FeedbackNetwork::startRun (const float* inLeft, const float* inRight, const float* sizeScale, const float* modDepthSamples, int n) noexcept
{
    // 1. Modulators: advance each phase in [0, 1), then take the sines. Eight samples of one
    // modulator mostly share a quadrant, which lets the vector sine evaluate one polynomial
    // instead of two: take the sines line by line, eight samples at a time, and the few samples
    // left over line by line within a sample.
    const auto whole = n - n % 8;
    ModulatorRun modulators{ lfoPhase.data(), lfoIncrement.data(), twoPi, lfo, lineMajor, n };
    kernels.modulators (modulators);
    kernels.sine.sine (lineMajor, lineMajor, whole * numLines);
    simd::transposeBlocksOfEight (lineMajor, lfo, whole);
    kernels.sine.sine (lfo + whole * numLines, lfo + whole * numLines, (n - whole) * numLines);

    // 2. The loop's description: read each line behind the shared write position, damp, mix and write back.
    return { lineStarts.data(), lineStride, lineLength, writeIndex, lfo, lineMajor, sizeScale, modDepthSamples, inLeft, inRight,
        baseDelay.data(), feedbackGain.data(), dampCoef, dampState.data(), damped, n };
}

void FeedbackNetwork::finishRun (const NetworkRun& run, float* tapLeft, float* tapRight) noexcept
{
    writeIndex = run.writeIndex;

    // 3. Output taps: each line's damped output in line order, with alternating signs.
    kernels.taps (damped, tapLeft, tapRight, run.n);
}
} // namespace veltrane
