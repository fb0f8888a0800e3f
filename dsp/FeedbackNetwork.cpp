#include "dsp/FeedbackNetwork.h"

#include "dsp/SimdFloat.h"
#include "dsp/VectorSine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace veltrane
{
namespace
{
constexpr std::array<float, 8> lineDelayMs { 29.7f, 37.1f, 41.1f, 43.7f, 53.9f, 59.3f, 67.7f, 73.1f };
constexpr double lineHeadroomSeconds = 0.28;
constexpr int lineHeadroomSamples = 64;
constexpr float maxFeedbackGain = 0.9995f;
constexpr float minLineDelaySamples = 8.0f;
constexpr float networkInputLevel = 0.5f;
constexpr float twoPi = 6.2831855f;
constexpr float inverseSqrtEight = 0.35355338f;
// Each modulator runs at its own multiple of the mode's rate: 0.8 + 0.07 j.
constexpr float lfoRateStepPerLine = 0.07f;
constexpr float lfoRateFirstLine = 0.8f;

// Four-point Catmull-Rom interpolation, lane by lane: y1 at t = 0, y2 at t = 1.
simd::Float4 interpolate (simd::Float4 y0, simd::Float4 y1, simd::Float4 y2, simd::Float4 y3, simd::Float4 t) noexcept
{
    using namespace simd;
    const auto half = broadcast (0.5f);
    const auto c1 = mul (sub (y2, y0), half);
    const auto c2 = sub (add (sub (y0, mul (y1, broadcast (2.5f))), add (y2, y2)), mul (y3, half));
    const auto c3 = add (mul (sub (y1, y2), broadcast (1.5f)), mul (sub (y3, y0), half));
    return add (mul (add (mul (add (c2, mul (c3, t)), t), c1), t), y1);
}

#if OSSICK_SIMD_SSE2
// The lanes of a where the mask is clear, of b where it is set.
inline __m128 blend (__m128 a, __m128 b, __m128 mask) noexcept
{
    return _mm_or_ps (_mm_andnot_ps (mask, a), _mm_and_ps (mask, b));
}

// The Sylvester-Hadamard butterflies of eight values in two registers, then the 1 / sqrt 8 scale.
void hadamard8 (simd::Float4& low, simd::Float4& high) noexcept
{
    const auto oddLanes = _mm_castsi128_ps (_mm_set_epi32 (-1, 0, -1, 0));
    const auto upperPair = _mm_castsi128_ps (_mm_set_epi32 (-1, -1, 0, 0));
    for (auto* h : { &low, &high })
    {
        const auto v = *h;
        // Stride 1: (a, b) pairs are lanes (0, 1) and (2, 3).
        const auto even = _mm_shuffle_ps (v, v, _MM_SHUFFLE (2, 2, 0, 0));
        const auto odd = _mm_shuffle_ps (v, v, _MM_SHUFFLE (3, 3, 1, 1));
        const auto w = blend (_mm_add_ps (even, odd), _mm_sub_ps (even, odd), oddLanes);
        // Stride 2: lanes (0, 2) and (1, 3).
        const auto first = _mm_shuffle_ps (w, w, _MM_SHUFFLE (1, 0, 1, 0));
        const auto second = _mm_shuffle_ps (w, w, _MM_SHUFFLE (3, 2, 3, 2));
        *h = blend (_mm_add_ps (first, second), _mm_sub_ps (first, second), upperPair);
    }
    // Stride 4: across the two registers.
    const auto sum = _mm_add_ps (low, high);
    const auto difference = _mm_sub_ps (low, high);
    const auto scale = _mm_set1_ps (inverseSqrtEight);
    low = _mm_mul_ps (sum, scale);
    high = _mm_mul_ps (difference, scale);
}
#else
void hadamard8 (simd::Float4& low, simd::Float4& high) noexcept
{
    float h[8];
    simd::store (h, low);
    simd::store (h + 4, high);
    for (int stride = 1; stride < 8; stride *= 2)
        for (int i = 0; i < 8; ++i)
            if ((i & stride) == 0)
            {
                const auto a = h[i];
                const auto b = h[i + stride];
                h[i] = a + b;
                h[i + stride] = a - b;
            }
    for (auto& v : h)
        v *= inverseSqrtEight;
    low = simd::load (h);
    high = simd::load (h + 4);
}
#endif

bool sameBits (const std::array<float, 4>& a, const std::array<float, 4>& b) noexcept
{
    return std::memcmp (a.data(), b.data(), sizeof (a)) == 0;
}
} // namespace

void FeedbackNetwork::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    lineLength = lineHeadroomSamples + static_cast<int> (lineHeadroomSeconds * sampleRate);
    lineStride = guardBefore + lineLength + guardAfter;
    memory.assign (static_cast<size_t> (lineStride) * numLines, 0.0f);
    writeIndex = 0;

    for (size_t i = 0; i < numLines; ++i)
    {
        baseDelay[i] = (lineDelayMs[i] * 0.001f) * static_cast<float> (sampleRate);
        lfoPhase[i] = static_cast<float> (i) * 0.125f;
        dampState[i] = 0.0f;
        feedbackGain[i] = 0.5f;
    }
    hasCoefficients = false;
}

void FeedbackNetwork::setCoefficients (float sizeScale, float decayTimeSeconds, float dampingHz, float lfoRateHz) noexcept
{
    const std::array<float, 4> inputs { sizeScale, decayTimeSeconds, dampingHz, lfoRateHz };
    if (hasCoefficients && sameBits (inputs, coefficientInputs))
        return;
    hasCoefficients = true;
    coefficientInputs = inputs;

    const auto sr = static_cast<float> (sampleRate);
    for (size_t i = 0; i < numLines; ++i)
    {
        // -60 dB after decayTimeSeconds: 10^(-3 delay / (rate decay)) per trip round the line.
        feedbackGain[i] = std::min (maxFeedbackGain, std::pow (10.0f, ((baseDelay[i] * sizeScale) * -3.0f) / (sr * decayTimeSeconds)));
        lfoIncrement[i] = ((static_cast<float> (i) * lfoRateStepPerLine + lfoRateFirstLine) * lfoRateHz) / sr;
    }
    dampCoef = 1.0f - std::exp ((dampingHz * -twoPi) / sr);
}

void FeedbackNetwork::process (const float* inLeft, const float* inRight, const float* sizeScale, const float* modDepthSamples,
                               float* tapLeft, float* tapRight, int n) noexcept
{
    using namespace simd;
    const auto one = broadcast (1.0f);
    const auto minDelay = broadcast (minLineDelaySamples);
    const auto lengthAsFloat = broadcast (static_cast<float> (lineLength));
    const auto coef = broadcast (dampCoef);
    const auto baseLow = load (baseDelay.data()), baseHigh = load (baseDelay.data() + 4);
    const auto incrementLow = load (lfoIncrement.data()), incrementHigh = load (lfoIncrement.data() + 4);
    const auto gainLow = load (feedbackGain.data()), gainHigh = load (feedbackGain.data() + 4);
    auto phaseLow = load (lfoPhase.data()), phaseHigh = load (lfoPhase.data() + 4);
    auto dampLow = load (dampState.data()), dampHigh = load (dampState.data() + 4);

    float* lines[numLines];
    for (size_t j = 0; j < numLines; ++j)
        lines[j] = line (j);

    for (int i = 0; i < n; ++i)
    {
        // 1. Modulators: advance each phase in [0, 1), then take its sine.
        phaseLow = add (phaseLow, incrementLow);
        phaseHigh = add (phaseHigh, incrementHigh);
        phaseLow = sub (phaseLow, bitAnd (greaterOrEqual (phaseLow, one), one));
        phaseHigh = sub (phaseHigh, bitAnd (greaterOrEqual (phaseHigh, one), one));
        const auto argLow = mul (phaseLow, broadcast (twoPi));
        const auto argHigh = mul (phaseHigh, broadcast (twoPi));
        Float4 lfoLow, lfoHigh;
        if (librarySine)
        {
            alignas (16) float args[8];
            store (args, argLow);
            store (args + 4, argHigh);
            for (auto& a : args)
                a = std::sin (a);
            lfoLow = load (args);
            lfoHigh = load (args + 4);
        }
        else
        {
            lfoLow = vectorsine::sin4 (argLow);
            lfoHigh = vectorsine::sin4 (argHigh);
        }

        // 2. Read each line behind the shared write position, before the lines are written.
        const auto depth = broadcast (modDepthSamples[i]);
        const auto size = broadcast (sizeScale[i]);
        const auto delayLow = stdMax (add (mul (lfoLow, depth), mul (baseLow, size)), minDelay);
        const auto delayHigh = stdMax (add (mul (lfoHigh, depth), mul (baseHigh, size)), minDelay);
        const auto written = broadcast (static_cast<float> (writeIndex));
        auto posLow = sub (written, delayLow);
        auto posHigh = sub (written, delayHigh);
        for (;;)
        {
            const auto wrapLow = lessThan (posLow, broadcast (0.0f));
            const auto wrapHigh = lessThan (posHigh, broadcast (0.0f));
            if (! anyTrue (wrapLow) && ! anyTrue (wrapHigh))
                break;
            posLow = add (posLow, bitAnd (wrapLow, lengthAsFloat));
            posHigh = add (posHigh, bitAnd (wrapHigh, lengthAsFloat));
        }
        const auto indexLow = truncate (posLow), indexHigh = truncate (posHigh);
        const auto tLow = sub (posLow, toFloat (indexLow));
        const auto tHigh = sub (posHigh, toFloat (indexHigh));
        alignas (16) int index[8];
        store (index, indexLow);
        store (index + 4, indexHigh);

        auto y0Low = loadUnaligned (lines[0] + index[0] - 1);
        auto y1Low = loadUnaligned (lines[1] + index[1] - 1);
        auto y2Low = loadUnaligned (lines[2] + index[2] - 1);
        auto y3Low = loadUnaligned (lines[3] + index[3] - 1);
        auto y0High = loadUnaligned (lines[4] + index[4] - 1);
        auto y1High = loadUnaligned (lines[5] + index[5] - 1);
        auto y2High = loadUnaligned (lines[6] + index[6] - 1);
        auto y3High = loadUnaligned (lines[7] + index[7] - 1);
        transpose (y0Low, y1Low, y2Low, y3Low);
        transpose (y0High, y1High, y2High, y3High);
        const auto readLow = interpolate (y0Low, y1Low, y2Low, y3Low, tLow);
        const auto readHigh = interpolate (y0High, y1High, y2High, y3High, tHigh);

        // 3. Damping: a one-pole lowpass per line.
        dampLow = add (mul (sub (readLow, dampLow), coef), dampLow);
        dampHigh = add (mul (sub (readHigh, dampHigh), coef), dampHigh);

        // 4. Output taps, summed in line order with alternating signs.
        alignas (16) float s[8];
        store (s, dampLow);
        store (s + 4, dampHigh);
        tapLeft[i] = ((((((((0.0f + s[0]) - s[1]) + s[2]) - s[3]) + s[4]) - s[5]) + s[6]) - s[7]);
        tapRight[i] = ((((((((0.0f + s[0]) + s[1]) - s[2]) - s[3]) + s[4]) + s[5]) - s[6]) - s[7]);

        // 5. Feedback through the mixer; the left input feeds the even lines, the right the odd.
        auto feedbackLow = mul (dampLow, gainLow);
        auto feedbackHigh = mul (dampHigh, gainHigh);
        hadamard8 (feedbackLow, feedbackHigh);
        const auto inL = inLeft[i] * networkInputLevel;
        const auto inR = inRight[i] * networkInputLevel;
        alignas (16) const float inputs[4] { inL, inR, inL, inR };
        const auto input = load (inputs);
        alignas (16) float next[8];
        store (next, add (feedbackLow, input));
        store (next + 4, add (feedbackHigh, input));

        // 6. Write, keeping the mirrored guard samples in step.
        for (size_t j = 0; j < numLines; ++j)
            lines[j][writeIndex] = next[j];
        if (writeIndex < guardAfter)
            for (size_t j = 0; j < numLines; ++j)
                lines[j][lineLength + writeIndex] = next[j];
        if (writeIndex == lineLength - 1)
            for (size_t j = 0; j < numLines; ++j)
                lines[j][-1] = next[j];
        if (++writeIndex == lineLength)
            writeIndex = 0;
    }

    store (lfoPhase.data(), phaseLow);
    store (lfoPhase.data() + 4, phaseHigh);
    store (dampState.data(), dampLow);
    store (dampState.data() + 4, dampHigh);
}
} // namespace veltrane
