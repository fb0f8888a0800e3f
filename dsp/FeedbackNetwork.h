// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "dsp/EngineKernels.h"
#include "dsp/RingOut.h"
#include "dsp/SineKernels.h"

#include <array>
#include <cstddef>
#include <vector>

// The reverb's body: eight modulated delay lines of one length, read with a four-point
// interpolator, each damped by a one-pole lowpass, mixed by an 8 x 8 Hadamard matrix and fed
// back with a gain that sets the decay. The eight lines run side by side as vector lanes.

namespace veltrane
{
class FeedbackNetwork
{
public:
    static constexpr int numLines = 8;
    static constexpr int maxRunSamples = 32;

    // Allocates: sizes and clears the lines for the rate.
    void prepare (double sampleRate);

    // Control rate: feedback gains for the size and decay, damping, modulator speeds. Skips the
    // work when nothing changed since the last call. Never allocates.
    void setCoefficients (float sizeScale, float decayTimeSeconds, float dampingHz, float lfoRateHz) noexcept;

    // Runs n <= maxRunSamples samples: the diffused input pair in, the two output taps out.
    // sizeScale and modDepthSamples hold one value per sample. Never allocates.
    void process (const float* inLeft, const float* inRight, const float* sizeScale, const float* modDepthSamples,
        float* tapLeft, float* tapRight, int n) noexcept;

    // The same in three steps, for an engine that runs the lines' loop itself (alongside another):
    // the modulators' sines and the run's description; the kernels' network loop on it; the taps.
    NetworkRun startRun (const float* inLeft, const float* inRight, const float* sizeScale, const float* modDepthSamples, int n) noexcept;
    void finishRun (const NetworkRun& run, float* tapLeft, float* tapRight) noexcept;

    // Adds how the lines' energy dies away at these settings, per line and frequency band, with
    // each line's output scaled by tapGain into both channels. Any thread: touches no instance.
    static void addRingOut (RingOut& ringOut, double sampleRate, float sizeScale, float decayTimeSeconds, float dampingHz, float tapGain) noexcept;

    // Which instruction set's build of the inner loops runs, and the modulators' sines with it; all give the same bits.
    void setKernels (const EngineKernels& newKernels) noexcept;

    int getLineLength() const noexcept { return lineLength; }
    float getBaseDelaySamples (int line) const noexcept { return baseDelay[static_cast<std::size_t> (line)]; }
    float getFeedbackGain (int line) const noexcept { return feedbackGain[static_cast<std::size_t> (line)]; }

private:
    // Samples mirrored before and after each line, so a four-point read never wraps.
    static constexpr int guardBefore = 1;
    static constexpr int guardAfter = 3;

    float* line (std::size_t j) noexcept { return memory.data() + j * static_cast<std::size_t> (lineStride) + guardBefore; }

    double sampleRate = 44100.0;
    int lineLength = 0;
    int lineStride = 0;
    int writeIndex = 0;
    std::vector<float> memory;
    std::array<float*, numLines> lineStarts{}; // line (j), set in prepare

    alignas (16) std::array<float, numLines> baseDelay{}; // samples
    alignas (16) std::array<float, numLines> feedbackGain{};
    alignas (16) std::array<float, numLines> lfoIncrement{};
    alignas (16) std::array<float, numLines> lfoPhase{};
    alignas (16) std::array<float, numLines> dampState{};
    float dampCoef = 0.5f;

    std::array<float, 4> coefficientInputs{};
    bool hasCoefficients = false;

    EngineKernels kernels = engineKernelsFor (InstructionSet::baseline);

    // One run's modulator arguments and sines, and the damped line outputs, sample by sample.
    // A cache line each, so that no 256- or 512-bit access of a run straddles two.
    alignas (64) float lfo[maxRunSamples * numLines];
    alignas (64) float lineMajor[maxRunSamples * numLines];
    alignas (64) float damped[maxRunSamples * numLines];
};
} // namespace veltrane
