// SPDX-License-Identifier: AGPL-3.0-or-later
#include "dsp/ResonatorBank.h"

#include "dsp/simd/SimdFloat.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace veltrane
{
namespace
{
// Index k means the same resonator in all five tables, so entries must be added or reordered
// together. These are the pitches at mass scale 1; setMassScale divides them by the root of the
// mass, so 220 Hz becomes 110 Hz at mass 4.
constexpr std::array<float, 8> resonatorHz{ 220.0f, 550.0f, 660.0f, 968.0f, 1320.0f, 1760.0f, 2354.0f, 3135.0f };
// Amplitude time constants at mass scale 1. Energy falls twice as fast, hence the 2 / tau in the
// damping: 0.9 s gives about 2.22 per second, and a quarter of that at mass 4.
constexpr std::array<float, 8> resonatorTauSeconds{ 0.9f, 0.75f, 0.65f, 0.55f, 0.45f, 0.38f, 0.3f, 0.25f };
alignas (16) constexpr std::array<float, 8> outputWeight{ 150.0f, 100.0f, 75.0f, 60.0f, 50.0f, 42.857143f, 37.5f, 33.333332f };
alignas (16) constexpr std::array<float, 8> gainLeft{ 0.9f, 0.45f, 0.9f, 0.45f, 0.9f, 0.45f, 0.9f, 0.45f };
alignas (16) constexpr std::array<float, 8> gainRight{ 0.45f, 0.9f, 0.45f, 0.9f, 0.45f, 0.9f, 0.45f, 0.9f };
constexpr double maxTheta = 1.2; // keeps the discrete oscillator stable (below pi/2)

// Compares bit patterns, so an unchanged NaN counts as the same, while 0 and -0 count as
// different.
bool sameBits (float a, float b) noexcept
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

} // namespace

// Dropping the tuned flag makes the next setMassScale recompute even for an unchanged mass,
// because the stiffness depends on the sample rate. Until that call the old coefficients stay in
// place, so it has to come before the next run.
void ResonatorBank::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    timeStepSeconds = 1.0f / static_cast<float> (sampleRate);
    position.fill (0.0f);
    velocity.fill (0.0f);
    tuned = false;
}

void ResonatorBank::setKernels (const EngineKernels& newKernels) noexcept
{
    kernels = newKernels;
}

void ResonatorBank::setMassScale (float massScale) noexcept
{
    if (tuned && sameBits (massScale, tunedMassScale))
        return;
    tuned = true;
    tunedMassScale = massScale;

    const auto m = static_cast<double> (massScale);
    const auto q = std::sqrt (m);
    const auto T = 1.0 / sampleRate;
    for (size_t k = 0; k < numResonators; ++k)
    {
        // Theta is half the phase advance per sample: 220 Hz at mass 1 and 44100 Hz gives about
        // 0.0157, and a stiffness of about 1.91 million.
        const auto theta = std::min (((juce::MathConstants<double>::twoPi * static_cast<double> (resonatorHz[k])) / q) * 0.5 * T, maxTheta);
        const auto root = std::sin (theta) * (2.0 / T);
        stiffness[k] = static_cast<float> (root * root);
        damping[k] = static_cast<float> ((2.0 / static_cast<double> (resonatorTauSeconds[k])) / m);
    }
}

void ResonatorBank::addRingOut (RingOut& ringOut, double sampleRate, float massScale, float outputGain) noexcept
{
    // Driven by white noise of unit power per channel, through the mono sum and the mass's
    // softening, a damped oscillator's velocity settles at a power of T * drive / (2 * damping);
    // its energy then falls at the damping rate.
    const auto m = static_cast<double> (massScale);
    // The two channels' powers add, each at a gain of 0.5 / m: 0.5 in total at mass 1, 0.125 at
    // mass 2.
    const auto drivePower = 2.0 * (0.5 / m) * (0.5 / m);
    const auto T = 1.0 / sampleRate;
    for (size_t k = 0; k < numResonators; ++k)
    {
        const auto dampingPerSecond = (2.0 / static_cast<double> (resonatorTauSeconds[k])) / m;
        const auto weight = static_cast<double> (outputWeight[k] * outputGain);
        const auto sides = static_cast<double> (gainLeft[k] * gainLeft[k] + gainRight[k] * gainRight[k]);
        ringOut.add (weight * weight * sides * T * drivePower / (2.0 * dampingPerSecond), dampingPerSecond);
    }
}

// The run points into this object's state and scratch rows, so the bank must stay in place until
// it has been stepped. A larger n would overrun the rows, which hold eight floats for each of 32
// samples.
ResonatorRun ResonatorBank::startRun (const float* mono, const float* massScale, int n) noexcept
{
    return { mono, massScale, timeStepSeconds, position.data(), velocity.data(), stiffness.data(), damping.data(),
        outputWeight.data(), gainLeft.data(), gainRight.data(), weightedLeft, weightedRight, n };
}

// Call it after the kernels have stepped the run, with the same n: the rows are not initialised
// before that.
void ResonatorBank::finishRun (float* left, float* right, int n) noexcept
{
    // Each side's sum, from zero, in resonator order.
    kernels.rowSums (weightedLeft, left, n);
    kernels.rowSums (weightedRight, right, n);
}
} // namespace veltrane
