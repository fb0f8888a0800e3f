// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "dsp/EngineKernels.h"
#include "dsp/RingOut.h"

#include <array>
#include <cstddef>

// Eight mass-spring-damper resonators driven by the mono input, each panned to one side more
// than the other. The mass knob tunes them down and softens them; their coefficients are double
// precision, their state single. Never allocates.

namespace veltrane
{
class ResonatorBank
{
public:
    static constexpr int numResonators = 8;
    static constexpr int maxRunSamples = 32;

    // Clears the resonators and sets the rate the coefficients are computed for.
    void prepare (double sampleRate) noexcept;

    // Which instruction set's build of the inner loops runs; all give the same bits.
    void setKernels (const EngineKernels& newKernels) noexcept;

    // Retunes for a mass factor; the work is skipped when the factor has not changed.
    void setMassScale (float massScale) noexcept;

    // Adds how each resonator rings out at this mass factor, its output scaled by outputGain.
    // Any thread: touches no instance.
    static void addRingOut (RingOut& ringOut, double sampleRate, float massScale, float outputGain) noexcept;

    // A run of n <= maxRunSamples samples (mono, before the mass's softening) in two halves: the
    // run for the kernels to step (beside the network's, in one loop), then each side's sum of
    // the velocities it wrote.
    ResonatorRun startRun (const float* mono, const float* massScale, int n) noexcept;
    void finishRun (float* left, float* right, int n) noexcept;

    float getStiffness (int k) const noexcept { return stiffness[static_cast<std::size_t> (k)]; }
    float getDamping (int k) const noexcept { return damping[static_cast<std::size_t> (k)]; }

private:
    EngineKernels kernels = engineKernelsFor (InstructionSet::baseline);
    double sampleRate = 44100.0;
    float timeStepSeconds = 1.0f / 44100.0f;
    float tunedMassScale = 0.0f;
    bool tuned = false;

    alignas (16) std::array<float, numResonators> position{}, velocity{};
    alignas (16) std::array<float, numResonators> stiffness{}, damping{};

    // One run's weighted velocities per side, sample by sample, before they are summed.
    alignas (64) float weightedLeft[maxRunSamples * numResonators]; // a cache line each, as the network's
    alignas (64) float weightedRight[maxRunSamples * numResonators];
};
} // namespace veltrane
