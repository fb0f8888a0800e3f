#include "dsp/ResonatorBank.h"

#include "dsp/SimdFloat.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace veltrane
{
namespace
{
constexpr std::array<float, 8> resonatorHz { 220.0f, 550.0f, 660.0f, 968.0f, 1320.0f, 1760.0f, 2354.0f, 3135.0f };
constexpr std::array<float, 8> resonatorTauSeconds { 0.9f, 0.75f, 0.65f, 0.55f, 0.45f, 0.38f, 0.3f, 0.25f };
alignas (16) constexpr std::array<float, 8> outputWeight { 150.0f, 100.0f, 75.0f, 60.0f, 50.0f, 42.857143f, 37.5f, 33.333332f };
alignas (16) constexpr std::array<float, 8> gainLeft { 0.9f, 0.45f, 0.9f, 0.45f, 0.9f, 0.45f, 0.9f, 0.45f };
alignas (16) constexpr std::array<float, 8> gainRight { 0.45f, 0.9f, 0.45f, 0.9f, 0.45f, 0.9f, 0.45f, 0.9f };
constexpr double maxTheta = 1.2; // keeps the discrete oscillator stable (below pi/2)
constexpr float driveLevel = 0.5f;

bool sameBits (float a, float b) noexcept
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

// Adds the eight lanes one after another, from zero, in the order the sum is defined.
float sumInOrder (simd::Float4 low, simd::Float4 high) noexcept
{
    alignas (16) float lanes[8];
    simd::store (lanes, low);
    simd::store (lanes + 4, high);
    auto sum = 0.0f;
    for (auto lane : lanes)
        sum += lane;
    return sum;
}
} // namespace

void ResonatorBank::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    timeStepSeconds = 1.0f / static_cast<float> (sampleRate);
    position.fill (0.0f);
    velocity.fill (0.0f);
    tuned = false;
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
        const auto theta = std::min (((juce::MathConstants<double>::twoPi * static_cast<double> (resonatorHz[k])) / q) * 0.5 * T, maxTheta);
        const auto root = std::sin (theta) * (2.0 / T);
        stiffness[k] = static_cast<float> (root * root);
        damping[k] = static_cast<float> ((2.0 / static_cast<double> (resonatorTauSeconds[k])) / m);
    }
}

void ResonatorBank::process (const float* mono, const float* massScale, float* left, float* right, int n) noexcept
{
    using namespace simd;
    const auto dt = broadcast (timeStepSeconds);
    const auto stiffnessLow = load (stiffness.data()), stiffnessHigh = load (stiffness.data() + 4);
    const auto dampingLow = load (damping.data()), dampingHigh = load (damping.data() + 4);
    const auto weightLow = load (outputWeight.data()), weightHigh = load (outputWeight.data() + 4);
    const auto leftLow = load (gainLeft.data()), leftHigh = load (gainLeft.data() + 4);
    const auto rightLow = load (gainRight.data()), rightHigh = load (gainRight.data() + 4);
    auto xLow = load (position.data()), xHigh = load (position.data() + 4);
    auto vLow = load (velocity.data()), vHigh = load (velocity.data() + 4);

    for (int i = 0; i < n; ++i)
    {
        // Heavier mass is driven less.
        const auto drive = broadcast ((1.0f / massScale[i]) * (mono[i] * driveLevel));

        // Semi-implicit Euler: the new velocity moves the position.
        vLow = add (mul (sub (sub (drive, mul (xLow, stiffnessLow)), mul (vLow, dampingLow)), dt), vLow);
        vHigh = add (mul (sub (sub (drive, mul (xHigh, stiffnessHigh)), mul (vHigh, dampingHigh)), dt), vHigh);
        xLow = add (mul (vLow, dt), xLow);
        xHigh = add (mul (vHigh, dt), xHigh);

        const auto weightedLow = mul (vLow, weightLow), weightedHigh = mul (vHigh, weightHigh);
        left[i] = sumInOrder (mul (weightedLow, leftLow), mul (weightedHigh, leftHigh));
        right[i] = sumInOrder (mul (weightedLow, rightLow), mul (weightedHigh, rightHigh));
    }

    store (position.data(), xLow);
    store (position.data() + 4, xHigh);
    store (velocity.data(), vLow);
    store (velocity.data() + 4, vHigh);
}
} // namespace veltrane
