#include "tests/EngineHarness.h"
#include "tests/EngineProbe.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
struct Knobs
{
    float mass = 0.5f, gravity = 0.5f, orbit = 0.5f, distance = 0.5f, mix = 0.5f, mode = 0.0f, active = 1.0f;
};

void setKnobs (OssickVeltraneDSP& dsp, const Knobs& k)
{
    const float values[] = { k.mass, k.gravity, k.orbit, k.distance, k.mix, k.mode, k.active };
    for (int i = 0; i < 7; ++i)
        dsp.setParameter (i, values[i]);
}

std::vector<float> impulse (int length, int at = 0)
{
    std::vector<float> x (static_cast<size_t> (length), 0.0f);
    x[static_cast<size_t> (at)] = 1.0f;
    return x;
}

// The design prints its figures to a few decimals: allow half a unit of the last one, plus float rounding.
void expectDesignFigure (float actual, double expected, int decimals, const char* what)
{
    const auto tolerance = 0.5 * std::pow (10.0, -decimals) + std::abs (expected) * 2e-6;
    EXPECT_NEAR (actual, expected, tolerance) << what;
}
} // namespace

TEST (EnginePrepare, SizesFollowTheSampleRate)
{
    struct Case
    {
        double rate;
        int line, preDelay;
        int left[4], right[4];
    };
    const Case cases[] = {
        { 44100.0, 12412, 17656, { 210, 278, 433, 576 }, { 226, 309, 461, 626 } },
        { 48000.0, 13504, 19216, { 228, 302, 471, 627 }, { 246, 336, 502, 682 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        OssickVeltraneDSP dsp;
        OssickVeltraneDSPProbe probe { dsp };
        dsp.prepare (c.rate);
        for (size_t i = 0; i < 8; ++i)
            EXPECT_EQ (probe.lineSize (i), c.line);
        EXPECT_EQ (probe.preDelaySize (true), c.preDelay);
        EXPECT_EQ (probe.preDelaySize (false), c.preDelay);
        for (size_t k = 0; k < 4; ++k)
        {
            EXPECT_EQ (probe.diffuserSize (true, k), c.left[k]);
            EXPECT_EQ (probe.diffuserSize (false, k), c.right[k]);
        }
    }

    OssickVeltraneDSP dsp;
    OssickVeltraneDSPProbe probe { dsp };
    dsp.prepare (44100.0);
    const double base[] = { 1309.77, 1636.11, 1812.51, 1927.17, 2376.99, 2615.13, 2985.57, 3223.71 };
    for (size_t i = 0; i < 8; ++i)
        expectDesignFigure (probe.baseDelay (i), base[i], 2, "base delay");

    dsp.prepare (100.0); // very low rate: every diffuser still holds a sample
    for (size_t k = 0; k < 4; ++k)
    {
        EXPECT_GE (probe.diffuserSize (true, k), 1);
        EXPECT_GE (probe.diffuserSize (false, k), 1);
    }
}

TEST (EngineCoefficients, FeedbackCapAndResonatorTuning)
{
    OssickVeltraneDSP dsp;
    OssickVeltraneDSPProbe probe { dsp };
    dsp.prepare (44100.0);

    probe.sizeScale() = 1.0f;
    probe.decayTime() = 1.0e9f;
    probe.massScale() = 1.0f;
    probe.updateCoefficients();
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ (probe.feedbackGain (i), 0.9995f);

    // Resonator 0 at mass 1: k = (2 sr sin(pi 220 / sr))^2, ringing at 220 Hz.
    const auto stiffnessAt220 = std::pow (2.0 * 44100.0 * std::sin (juce::MathConstants<double>::pi * 220.0 / 44100.0), 2.0);
    EXPECT_NEAR (probe.resStiffness (0), stiffnessAt220, stiffnessAt220 * 1e-6);
    EXPECT_NEAR (probe.resDamping (0), 2.0 / 0.9, 1e-5);

    // Mass 4: an octave lower, a quarter of the damping.
    probe.massScale() = 4.0f;
    probe.updateCoefficients();
    const auto stiffnessAt110 = std::pow (2.0 * 44100.0 * std::sin (juce::MathConstants<double>::pi * 110.0 / 44100.0), 2.0);
    EXPECT_NEAR (probe.resStiffness (0), stiffnessAt110, stiffnessAt110 * 1e-6);
    EXPECT_NEAR (probe.resDamping (0), 2.0 / 0.9 / 4.0, 1e-5);

    // A loop through line 0 loses 60 dB in decayTime.
    probe.decayTime() = 2.0f;
    probe.updateCoefficients();
    const auto loopsPerDecay = 2.0 * 44100.0 / probe.baseDelay (0);
    EXPECT_NEAR (std::pow (static_cast<double> (probe.feedbackGain (0)), loopsPerDecay), 0.001, 1e-6);
}

TEST (EngineBlockHead, FirstBlockJumpsToTheModeTargets)
{
    struct Case
    {
        float mode;
        double decay, size, damping, diffusion, depth, rotation, propagation, wet;
    };
    const Case cases[] = {
        { 0.0f, 1.76896, 0.9, 3600.0, 0.55, 15.435, 0.0, 5524.56, 1.13557 },
        { 1.0f, 7.425, 1.4, 4800.0, 0.55, 48.51, 0.35, 5524.56, 0.85235 },
        { 2.0f, 24.2, 2.1, 6400.0, 0.6, 77.175, 0.45, 6536.75, 0.67297 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        OssickVeltraneDSP dsp;
        OssickVeltraneDSPProbe probe { dsp };
        dsp.prepare (44100.0);
        Knobs knobs;
        knobs.mode = c.mode;
        setKnobs (dsp, knobs);
        render (dsp, std::vector<float> (64), std::vector<float> (64));

        EXPECT_FALSE (probe.firstBlock());
        const std::tuple<const juce::SmoothedValue<float>&, double, int, const char*> figures[] = {
            { probe.decay(), c.decay, 5, "decay" },
            { probe.size(), c.size, 5, "size" },
            { probe.damping(), c.damping, 2, "damping" },
            { probe.diffusion(), c.diffusion, 5, "diffusion" },
            { probe.modDepth(), c.depth, 3, "depth" },
            { probe.rotation(), c.rotation, 5, "rotation" },
            { probe.propagation(), c.propagation, 2, "propagation" },
            { probe.wet(), c.wet, 5, "wet" },
            { probe.dry(), 0.65777, 5, "dry" },
            { probe.inputGate(), 1.0, 6, "input gate" },
            { probe.mass(), 1.0, 6, "mass" },
        };
        for (const auto& [smoother, expected, decimals, what] : figures)
        {
            EXPECT_FALSE (smoother.isSmoothing()) << what;
            expectDesignFigure (smoother.getCurrentValue(), expected, decimals, what);
        }
    }
}

TEST (EngineBlockHead, KnobExtremes)
{
    struct Case
    {
        const char* what;
        Knobs knobs;
        double dry, wet, diffusion;
    };
    // Mix 1: dry is cosf(pi/2 as float), about -4.4e-8, not exactly 0.
    const Case cases[] = {
        { "gravity 1 in Principia caps diffusion", { 0.5f, 1.0f, 0.5f, 0.5f, 0.5f, 2.0f, 1.0f }, 0.65777, -1.0, 0.78 },
        { "mix 0: no wet, dry by distance", { 0.5f, 0.5f, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f }, 40.0 / 43.0, 0.0, -1.0 },
        { "mix 1", { 0.5f, 0.5f, 0.5f, 0.0f, 1.0f, 0.0f, 1.0f }, -4.371139e-8, 1.8 / std::pow (1.76896, 0.2), -1.0 },
        { "distance 0 leaves dry unattenuated", { 0.5f, 0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 1.0f }, 1.0, 0.0, -1.0 },
        { "distance at 40 m leaves dry unattenuated", { 0.5f, 0.5f, 0.5f, (40.0f - 0.3f) / 85.4f, 0.0f, 0.0f, 1.0f }, 1.0, 0.0, -1.0 },
        { "footswitch off: dry at unity", { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f, 0.0f }, 1.0, 1.13557, -1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        OssickVeltraneDSP dsp;
        OssickVeltraneDSPProbe probe { dsp };
        dsp.prepare (44100.0);
        setKnobs (dsp, c.knobs);
        render (dsp, std::vector<float> (8), std::vector<float> (8));
        EXPECT_NEAR (probe.dry().getCurrentValue(), c.dry, 1e-5);
        if (c.wet >= 0.0)
        {
            EXPECT_NEAR (probe.wet().getCurrentValue(), c.wet, 1e-5);
        }
        if (c.diffusion >= 0.0)
        {
            EXPECT_NEAR (probe.diffusion().getCurrentValue(), c.diffusion, 1e-6);
        }
    }
}

TEST (EngineBlockHead, ModeRoundsToNearestEvenAndClamps)
{
    const std::pair<float, int> cases[] = { { 0.5f, 0 }, { 1.5f, 2 }, { 2.5f, 2 }, { -3.0f, 0 }, { 7.0f, 2 }, { 1.4f, 1 }, { 0.0f, 0 } };
    for (const auto& [value, expected] : cases)
    {
        OssickVeltraneDSP dsp;
        OssickVeltraneDSPProbe probe { dsp };
        dsp.prepare (44100.0);
        dsp.setParameter (OssickVeltraneDSP::modeSlot, value);
        render (dsp, std::vector<float> (4), std::vector<float> (4));
        EXPECT_EQ (probe.lastMode(), expected) << value;
    }
}

TEST (EngineOrbit, KeplerEllipseAtPerihelionAndHalfAPeriodLater)
{
    OssickVeltraneDSP dsp;
    OssickVeltraneDSPProbe probe { dsp };
    dsp.prepare (44100.0);
    probe.orbitRadius() = 2.0f;
    probe.gravitationalParameter() = 4.93f;
    probe.eccentricity() = 0.3f;
    probe.meanAnomaly() = 0.0;

    probe.updateOrbit (0.0, 1);
    EXPECT_NEAR (probe.radialOffset(), -0.6f, 1e-6f);
    EXPECT_NEAR (probe.proximity(), 1.4286f, 1e-4f);
    EXPECT_NEAR (probe.orbitSine(), 0.0f, 1e-6f);

    // Mean motion sqrt(4.93 / 8), about 0.785 rad/s: one revolution in about 8 s.
    probe.updateOrbit (1.0, 1);
    EXPECT_NEAR (probe.meanAnomaly(), 0.785, 5e-4);

    probe.meanAnomaly() = 0.0;
    const auto halfPeriod = juce::MathConstants<double>::pi / std::sqrt (4.93f / 8.0);
    probe.updateOrbit (halfPeriod, 1);
    EXPECT_NEAR (probe.radialOffset(), 0.6f, 1e-5f);
    EXPECT_NEAR (probe.proximity(), 0.76923f, 1e-5f);
}

TEST (EngineOrbit, CircleWhenEccentricityIsZero)
{
    OssickVeltraneDSP dsp;
    OssickVeltraneDSPProbe probe { dsp };
    dsp.prepare (44100.0);
    probe.orbitRadius() = 2.0f;
    probe.gravitationalParameter() = 4.93f;
    probe.eccentricity() = 0.0f;

    for (int step = 0; step < 50; ++step)
    {
        probe.updateOrbit (0.1, 1);
        EXPECT_NEAR (probe.radialOffset(), 0.0f, 1e-6f);
        EXPECT_NEAR (probe.proximity(), 1.0f, 1e-6f);
        EXPECT_NEAR (probe.orbitSine(), std::sin (probe.meanAnomaly()), 1e-6);
    }
}

TEST (EngineOrbit, MeanMotionFromTheKnobs)
{
    // Gravity 1 and orbit 0: a = 0.5, mu about 87.7, about 26.5 rad/s.
    OssickVeltraneDSP dsp;
    OssickVeltraneDSPProbe probe { dsp };
    dsp.prepare (48000.0);
    setKnobs (dsp, { 0.5f, 1.0f, 0.0f, 0.5f, 0.5f, 1.0f, 1.0f });
    render (dsp, std::vector<float> (1), std::vector<float> (1)); // one control update of 32 samples
    EXPECT_NEAR (probe.meanAnomaly() / (32.0 / 48000.0), 26.5, 0.05);
}

TEST (EngineOrbit, PrincipiaStartsOnTheEllipseAndReplacesNonFiniteStates)
{
    OssickVeltraneDSP dsp;
    OssickVeltraneDSPProbe probe { dsp };
    dsp.prepare (44100.0);
    probe.orbitRadius() = 2.0f;
    probe.gravitationalParameter() = 4.93f;
    probe.eccentricity() = 0.3f;
    probe.perturberMass() = 0.16;

    // The eccentricity is a float widened to double.
    const auto e = static_cast<double> (0.3f);
    const auto minor = std::sqrt (1.0 - e * e);

    probe.updateOrbit (1e-9, 2);
    EXPECT_TRUE (probe.integratorReady());
    const auto E = probe.eccentricAnomaly();
    EXPECT_NEAR (probe.bodyX(), std::cos (E) - e, 1e-8);
    EXPECT_NEAR (probe.bodyY(), minor * std::sin (E), 1e-8);

    for (auto* poisoned : { &probe.bodyX(), &probe.bodyVY() })
    {
        *poisoned = std::numeric_limits<double>::quiet_NaN();
        probe.updateOrbit (32.0 / 44100.0, 2);
        const auto En = probe.eccentricAnomaly();
        EXPECT_NEAR (probe.bodyX(), std::cos (En) - e, 1e-12);
        EXPECT_NEAR (probe.bodyY(), minor * std::sin (En), 1e-12);
        EXPECT_TRUE (std::isfinite (probe.bodyVX()) && std::isfinite (probe.bodyVY()));
        EXPECT_TRUE (std::isfinite (probe.radialOffset()) && std::isfinite (probe.proximity()) && std::isfinite (probe.orbitSine()));
    }

    // Flung out of the ring: back on the ellipse as well.
    probe.bodyX() = 5.0;
    probe.updateOrbit (32.0 / 44100.0, 2);
    EXPECT_LT (std::hypot (probe.bodyX(), probe.bodyY()), 3.0);
}

TEST (EngineOrbit, ModeChangeRestartsTheOrbitButKeepsTheTail)
{
    OssickVeltraneDSP dsp;
    OssickVeltraneDSPProbe probe { dsp };
    dsp.prepare (44100.0);
    setKnobs (dsp, { 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f, 1.0f });
    render (dsp, noise (8820, 1), noise (8820, 2));
    EXPECT_GT (probe.meanAnomaly(), 0.1);

    dsp.setParameter (OssickVeltraneDSP::modeSlot, 2.0f);
    const auto out = render (dsp, std::vector<float> (1), std::vector<float> (1));
    EXPECT_EQ (probe.lastMode(), 2);
    EXPECT_LT (probe.meanAnomaly(), 0.01); // restarted, then one control step
    EXPECT_NE (out[0], 0.0f);              // the lines still ring
}

TEST (EngineSignal, SilenceStaysExactlyZero)
{
    for (float mode : { 0.0f, 1.0f, 2.0f })
    {
        OssickVeltraneDSP dsp;
        dsp.prepare (44100.0);
        setKnobs (dsp, { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, mode, 1.0f });
        const auto out = render (dsp, std::vector<float> (22050), std::vector<float> (22050));
        for (auto v : out)
            ASSERT_EQ (v, 0.0f) << mode;
    }
}

TEST (EngineSignal, BlockSizesDoNotChangeTheOutput)
{
    const auto left = noise (20000, 3);
    const auto right = noise (20000, 4);

    for (float mode : { 0.0f, 1.0f, 2.0f })
    {
        SCOPED_TRACE (mode);
        std::vector<float> reference;
        for (const auto& sizes : std::vector<std::vector<int>> { { 512 }, { 1 }, { 31, 33, 7, 1000, 3 }, { 4096 } })
        {
            OssickVeltraneDSP dsp;
            dsp.prepare (48000.0);
            setKnobs (dsp, { 0.7f, 0.6f, 0.8f, 0.3f, 0.6f, mode, 1.0f });
            const auto out = render (dsp, left, right, sizes);
            if (reference.empty())
            {
                reference = out;
                continue;
            }
            ASSERT_EQ (out, reference);
        }
    }
}

TEST (EngineSignal, FirstWetSoundArrivesAfterThePropagationDelay)
{
    OssickVeltraneDSP dsp;
    dsp.prepare (44100.0);
    setKnobs (dsp, { 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 0.0f, 1.0f });
    const auto out = render (dsp, impulse (8000), impulse (8000));

    // Propagation delay 5524.56 samples; the read is one sample shorter and its cubic
    // interpolation reaches two samples either side.
    for (size_t i = 1; i < 5520; ++i)
        ASSERT_EQ (out[2 * i], 0.0f) << i;
    float early = 0.0f;
    for (size_t i = 5520; i < 5530; ++i)
        early = std::max (early, std::abs (out[2 * i]));
    EXPECT_GT (early, 1e-4f);
}

TEST (EngineSignal, LeftImpulseReachesBothOutputs)
{
    OssickVeltraneDSP dsp;
    dsp.prepare (44100.0);
    setKnobs (dsp, { 0.5f, 0.5f, 0.5f, 0.0f, 1.0f, 0.0f, 1.0f });
    const auto out = render (dsp, impulse (44100), std::vector<float> (44100));
    double energyLeft = 0.0, energyRight = 0.0;
    for (size_t i = 0; i < out.size(); i += 2)
    {
        energyLeft += out[i] * out[i];
        energyRight += out[i + 1] * out[i + 1];
    }
    EXPECT_GT (energyLeft, 1e-3);
    EXPECT_GT (energyRight, 1e-3);
}

TEST (EngineSignal, MixZeroPassesTheDryPathOnly)
{
    OssickVeltraneDSP dsp;
    dsp.prepare (44100.0);
    setKnobs (dsp, { 0.5f, 0.5f, 0.5f, 0.5f, 0.0f, 1.0f, 1.0f });
    const auto left = noise (4410, 5);
    const auto right = noise (4410, 6);
    const auto out = render (dsp, left, right);
    const auto dryGain = 40.0f / 43.0f;
    for (size_t i = 0; i < left.size(); ++i)
    {
        ASSERT_NEAR (out[2 * i], left[i] * dryGain, 1e-6f) << i;
        ASSERT_NEAR (out[2 * i + 1], right[i] * dryGain, 1e-6f) << i;
    }
}

TEST (EngineSignal, FootswitchOffGatesTheInputAndLetsTheTailRing)
{
    const int rate = 44100;
    const auto warmUp = noise (rate, 7);
    const auto after = noise (rate / 2, 8);
    // Both runs get the same input while the 30 ms ramps run; after that one of them goes silent.
    const size_t rampDone = static_cast<size_t> (0.03 * rate) + 1;
    auto silence = after;
    std::fill (silence.begin() + static_cast<long> (rampDone), silence.end(), 0.0f);

    std::vector<float> withInput, withoutInput;
    for (auto* variant : { &withInput, &withoutInput })
    {
        OssickVeltraneDSP dsp;
        OssickVeltraneDSPProbe probe { dsp };
        dsp.prepare (rate);
        setKnobs (dsp, { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f, 1.0f });
        render (dsp, warmUp, warmUp);
        dsp.setParameter (OssickVeltraneDSP::activeSlot, 0.0f);
        const auto& input = variant == &withInput ? after : silence;
        *variant = render (dsp, input, input);
        EXPECT_EQ (probe.inputGate().getTargetValue(), 0.0f);
        EXPECT_EQ (probe.dry().getTargetValue(), 1.0f);
    }

    // Once the ramps are done, input adds only its dry copy at unity: nothing enters the reverb.
    double tailEnergy = 0.0;
    for (size_t i = rampDone; i < after.size(); ++i)
    {
        ASSERT_NEAR (withInput[2 * i] - withoutInput[2 * i], after[i], 1e-5f) << i;
        tailEnergy += withoutInput[2 * i] * withoutInput[2 * i];
    }
    EXPECT_GT (tailEnergy, 1e-2); // the tail rings on
}

TEST (EngineSignal, PrepareAgainClearsTheTail)
{
    OssickVeltraneDSP dsp;
    dsp.prepare (44100.0);
    setKnobs (dsp, { 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 2.0f, 1.0f });
    render (dsp, noise (20000, 9), noise (20000, 10));

    dsp.prepare (44100.0);
    const auto out = render (dsp, std::vector<float> (20000), std::vector<float> (20000));
    for (auto v : out)
        ASSERT_EQ (v, 0.0f);
}

TEST (EngineSignal, EveryModeStaysFiniteAndBounded)
{
    for (float mode : { 0.0f, 1.0f, 2.0f })
        for (const Knobs& k : { Knobs { 1, 1, 1, 1, 1, mode, 1 }, Knobs { 0, 0, 0, 0, 1, mode, 1 }, Knobs { 1, 1, 0, 0, 1, mode, 1 } })
        {
            OssickVeltraneDSP dsp;
            dsp.prepare (44100.0);
            setKnobs (dsp, k);
            const auto out = render (dsp, noise (88200, 11), noise (88200, 12));
            float peak = 0.0f;
            for (auto v : out)
            {
                ASSERT_TRUE (std::isfinite (v));
                peak = std::max (peak, std::abs (v));
            }
            EXPECT_LT (peak, 50.0f) << mode;
            EXPECT_GT (peak, 0.01f) << mode;
        }
}

TEST (EngineSignal, NetworkTailFallsSixtyDecibelsOverTheDecayTime)
{
    // Schroeder backward integration of the network's impulse response; T30 extrapolated to 60 dB.
    for (auto [mode, decaySeconds] : { std::pair { 0.0f, 1.76896 }, std::pair { 1.0f, 7.425 } })
    {
        SCOPED_TRACE (mode);
        const int rate = 44100;
        OssickVeltraneDSP dsp;
        OssickVeltraneDSPProbe probe { dsp };
        dsp.prepare (rate);
        probe.muteResonators();
        setKnobs (dsp, { 0.5f, 0.5f, 0.5f, 0.0f, 1.0f, mode, 1.0f });
        const auto length = static_cast<int> (rate * decaySeconds * 1.5);
        const auto out = render (dsp, impulse (length), impulse (length));

        std::vector<double> edc (static_cast<size_t> (length));
        double sum = 0.0;
        for (int i = length - 1; i >= 0; --i)
        {
            sum += static_cast<double> (out[2 * (size_t) i]) * out[2 * (size_t) i] + static_cast<double> (out[2 * (size_t) i + 1]) * out[2 * (size_t) i + 1];
            edc[(size_t) i] = sum;
        }
        auto timeAt = [&] (double dB) {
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

TEST (EngineSignal, SweepsWhileAudioRunsCauseNoJumps)
{
    // A quiet low sine changes by at most 0.0071 per sample; the wet path adds its own motion.
    // Without smoothing a footswitch or mode flip alone would step the output by about 0.1.
    const int rate = 44100;
    const int seconds = 4;
    const int blockSize = 64;
    std::vector<float> sine (static_cast<size_t> (rate * seconds));
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = 0.5f * std::sin (2.0f * juce::MathConstants<float>::pi * 100.0f * static_cast<float> (i) / rate);

    auto maxJump = [] (const std::vector<float>& out) {
        float jump = 0.0f;
        for (size_t i = 2; i < out.size(); ++i)
            jump = std::max (jump, std::abs (out[i] - out[i - 2]));
        return jump;
    };

    float staticJump = 0.0f;
    for (float mode : { 0.0f, 1.0f, 2.0f })
        for (float v : { 0.0f, 1.0f })
        {
            OssickVeltraneDSP dsp;
            dsp.prepare (rate);
            setKnobs (dsp, { v, v, v, v, 1.0f - v, mode, 1.0f });
            staticJump = std::max (staticJump, maxJump (render (dsp, sine, sine, { 64 })));
        }

    OssickVeltraneDSP dsp;
    dsp.prepare (rate);
    setKnobs (dsp, {});
    std::vector<float> swept;
    for (int start = 0, block = 0; start + blockSize <= rate * seconds; start += blockSize, ++block)
    {
        const auto t = static_cast<float> (start) / rate;
        const auto triangle = std::abs (std::fmod (t, 1.0f) * 2.0f - 1.0f); // 0 to 1 and back within a second
        for (int slot = 0; slot < 5; ++slot)
            dsp.setParameter (slot, slot % 2 == 0 ? triangle : 1.0f - triangle);
        dsp.setParameter (OssickVeltraneDSP::modeSlot, static_cast<float> ((block / 200) % 3));
        dsp.setParameter (OssickVeltraneDSP::activeSlot, (block / 150) % 2 == 0 ? 1.0f : 0.0f);
        const std::vector<float> piece (sine.begin() + start, sine.begin() + start + blockSize);
        const auto out = render (dsp, piece, piece, { blockSize });
        swept.insert (swept.end(), out.begin(), out.end());
    }

    EXPECT_LT (maxJump (swept), std::max (staticJump * 1.5f, 0.05f)) << "static " << staticJump;
}

TEST (EngineOrbit, PrincipiaStaysInItsRingForAnHour)
{
    // Gravity 1, orbit 0: the fastest orbit, the strongest perturbation.
    OssickVeltraneDSP dsp;
    OssickVeltraneDSPProbe probe { dsp };
    dsp.prepare (44100.0);
    setKnobs (dsp, { 0.5f, 1.0f, 0.0f, 0.5f, 0.5f, 2.0f, 1.0f });
    render (dsp, std::vector<float> (1), std::vector<float> (1));

    const auto dt = 32.0 / 44100.0;
    const auto updates = static_cast<long> (3600.0 / dt);
    for (long u = 0; u < updates; ++u)
    {
        probe.updateOrbit (dt, 2);
        const auto rho = std::hypot (probe.bodyX(), probe.bodyY());
        ASSERT_TRUE (rho > 0.25 && rho < 3.0) << "update " << u;
        ASSERT_TRUE (std::isfinite (probe.radialOffset()) && std::isfinite (probe.orbitSine()));
        ASSERT_GE (probe.proximity(), 0.6f);
        ASSERT_LE (probe.proximity(), 1.6f);
    }
}
