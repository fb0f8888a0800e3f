// SPDX-License-Identifier: AGPL-3.0-or-later
#include "tests/EngineHarness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Runs the whole engine on generated input and checks its preparation, the targets its first block
// takes, the orbit and the sound that comes out. The usual path is prepare(), then the knobs, then
// render(), whose result interleaves the channels: frame i has its left sample at 2 * i and its
// right at 2 * i + 1. Order matters, because the first block after prepare() lands the smoothers
// on their targets, while later changes ramp. The fields of Knobs stand in slot order, which the
// braced lists given to setKnobs() rely on.
struct Knobs
{
    float mass = 0.5f, gravity = 0.5f, orbit = 0.5f, distance = 0.5f, mix = 0.5f, mode = 0.0f, active = 1.0f;
};

void setKnobs (veltrane::OssickVeltraneDSP& dsp, const Knobs& k)
{
    const float values[] = { k.mass, k.gravity, k.orbit, k.distance, k.mix, k.mode, k.active };
    for (int i = 0; i < 7; ++i)
        dsp.setParameter (i, values[i]);
}

// at must lie from 0 to length - 1: the index is not checked, and an empty signal has no place for
// the impulse.
std::vector<float> impulse (int length, int at = 0)
{
    std::vector<float> x (static_cast<size_t> (length), 0.0f);
    x[static_cast<size_t> (at)] = 1.0f;
    return x;
}
} // namespace

TEST (EnginePrepare, PreDelayFollowsTheSampleRateAndTheLibrarySineIsNotNeededHere)
{
    // Both sizes work out as 0.4 s of samples plus 16: 17640 + 16 at 44100 Hz and 19200 + 16 at
    // 48000 Hz.
    const std::pair<double, int> cases[] = { { 44100.0, 17656 }, { 48000.0, 19216 } };
    for (auto [rate, preDelay] : cases)
    {
        veltrane::OssickVeltraneDSP dsp;
        dsp.prepare (rate);
        EXPECT_EQ (dsp.getPreDelaySize(), preDelay) << rate;
        EXPECT_EQ (dsp.getSampleRate(), rate);
        // The widest inner loops this processor runs; on this platform the vector sine returns the
        // library's bits, so prepare() takes it too.
        EXPECT_EQ (dsp.getKernels().set, veltrane::widestInstructionSetHere());
        // This compares which routine is held, not what it returns; both give the same values
        // here.
        EXPECT_NE (dsp.getKernels().sine.sine, veltrane::blockSineFor (veltrane::SineKernel::library).sine);
    }
}

TEST (EngineBlockHead, FirstBlockJumpsToTheModeTargets)
{
    // The mapping's own figures are checked against the design in KnobMappingTest; here, that the
    // first block lands every smoother on its target at once, in each mode.
    for (auto mode : { 0.0f, 1.0f, 2.0f })
    {
        SCOPED_TRACE (mode);
        veltrane::OssickVeltraneDSP dsp;
        dsp.prepare (44100.0);
        Knobs knobs;
        knobs.mode = mode;
        setKnobs (dsp, knobs);
        // 64 samples are about 1.5 ms, far less than the 30 ms ramps of the input gate and the dry
        // gain, so a smoother that ramped instead of jumping would still be moving afterwards.
        render (dsp, std::vector<float> (64), std::vector<float> (64));

        EXPECT_FALSE (dsp.isAwaitingFirstBlock());
        // The same values and rate go through the mapping directly, so the landed values can be
        // compared exactly, without a tolerance.
        const auto t = veltrane::mapKnobs ({ knobs.mass, knobs.gravity, knobs.orbit, knobs.distance, knobs.mix, knobs.mode, knobs.active }, 44100.0);
        const auto& s = dsp.getSmoothers();
        const std::tuple<const juce::SmoothedValue<float>&, float, const char*> landed[] = {
            { s.decay, t.decayTimeSeconds, "decay" },
            { s.size, t.sizeScale, "size" },
            { s.damping, t.dampingHz, "damping" },
            { s.diffusion, t.diffusion, "diffusion" },
            { s.modDepth, t.modDepthSamples, "depth" },
            { s.rotation, t.rotation, "rotation" },
            { s.propagation, t.propagationSamples, "propagation" },
            { s.wet, t.wetGain, "wet" },
            { s.dry, t.dryGain, "dry" },
            { s.inputGate, t.inputGain, "input gate" },
            { s.mass, t.massScale, "mass" },
        };
        for (const auto& [smoother, target, what] : landed)
        {
            EXPECT_FALSE (smoother.isSmoothing()) << what;
            EXPECT_EQ (smoother.getCurrentValue(), target) << what;
        }
    }
}

TEST (EngineBlockHead, ModeRoundsToNearestEvenAndClamps)
{
    // Halves go to the even neighbour, so 1.5 and 2.5 both give 2. Values outside the range take
    // the nearest mode: -3 gives 0 and 7 gives 2.
    const std::pair<float, int> cases[] = { { 0.5f, 0 }, { 1.5f, 2 }, { 2.5f, 2 }, { -3.0f, 0 }, { 7.0f, 2 }, { 1.4f, 1 }, { 0.0f, 0 } };
    for (const auto& [value, expected] : cases)
    {
        veltrane::OssickVeltraneDSP dsp;
        dsp.prepare (44100.0);
        dsp.setParameter (veltrane::modeSlot, value);
        // getMode() reports -1 until a block has run, so one must be rendered before the check;
        // four samples are enough.
        render (dsp, std::vector<float> (4), std::vector<float> (4));
        EXPECT_EQ (dsp.getMode(), expected) << value;
    }
}

TEST (EngineOrbit, MeanMotionFromTheKnobs)
{
    // Gravity 1 and orbit 0: a = 0.5, mu about 87.7, about 26.5 rad/s.
    veltrane::OssickVeltraneDSP dsp;
    dsp.prepare (48000.0);
    setKnobs (dsp, { 0.5f, 1.0f, 0.0f, 0.5f, 0.5f, 1.0f, 1.0f });
    render (dsp, std::vector<float> (1), std::vector<float> (1)); // one control update of 32 samples
    // Mean anomaly starts at 0 and grows evenly with time, so dividing it by the elapsed 32 /
    // 48000 s gives the mean motion: sqrt (87.67 / 0.5^3), about 26.48 rad/s. The anomaly itself
    // is only about 0.0177 here.
    EXPECT_NEAR (dsp.getOrbit().getState().meanAnomaly / (32.0 / 48000.0), 26.5, 0.05);

    // The orbit may be worked out ahead; what the engine shows is where the audio has it.
    for (int block = 0; block < 3; ++block)
        render (dsp, std::vector<float> (32), std::vector<float> (32));
    // 97 samples have now run, which starts the control updates at samples 0, 32, 64 and 96, hence
    // four steps. Showing a fifth step worked out ahead would give about 33 rad/s and fail.
    EXPECT_NEAR (dsp.getOrbit().getState().meanAnomaly / (4 * 32.0 / 48000.0), 26.5, 0.05);
    const auto view = dsp.getOrbitView();
    const auto& state = dsp.getOrbit().getState();
    // The position is measured from the focus, not the centre of the ellipse, so x is a * (cos E -
    // e), with a = 0.5 from orbit 0.
    EXPECT_NEAR (view.x, (std::cos (state.eccentricAnomaly) - state.eccentricity) * 0.5, 1e-9);
}

TEST (EngineOrbit, ModeChangeRestartsTheOrbitButKeepsTheTail)
{
    veltrane::OssickVeltraneDSP dsp;
    dsp.prepare (44100.0);
    setKnobs (dsp, { 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f, 1.0f });
    // 8820 samples are 0.2 s, longer than the propagation delay at this distance (about 5525
    // samples in mode 1 and 6537 in mode 2), so the reverb is already sounding when the mode
    // changes.
    render (dsp, noise (8820, 1), noise (8820, 2));
    EXPECT_GT (dsp.getOrbit().getState().meanAnomaly, 0.1);

    dsp.setParameter (veltrane::modeSlot, 2.0f);
    // The input is silent now, so a nonzero first sample can only come from what the engine
    // already holds.
    const auto out = render (dsp, std::vector<float> (1), std::vector<float> (1));
    EXPECT_EQ (dsp.getMode(), 2);
    EXPECT_LT (dsp.getOrbit().getState().meanAnomaly, 0.01); // restarted, then one control step
    EXPECT_NE (out[0], 0.0f);              // the lines still ring
}

TEST (EngineSignal, SilenceStaysExactlyZero)
{
    for (float mode : { 0.0f, 1.0f, 2.0f })
    {
        veltrane::OssickVeltraneDSP dsp;
        dsp.prepare (44100.0);
        setKnobs (dsp, { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, mode, 1.0f });
        // Half a second outlasts the propagation delay of each mode at noon, so a stray value
        // inside the reverb has time to reach the output.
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
        // The sizes lie below, just above and far beyond the 32-sample control step, so updates
        // fall at block edges, in the middle of blocks and many times within one.
        for (const auto& sizes : std::vector<std::vector<int>> { { 512 }, { 1 }, { 31, 33, 7, 1000, 3 }, { 4096 } })
        {
            // Each size needs a fresh engine, since a tail or an advanced orbit left from the
            // previous run would change the output by itself.
            veltrane::OssickVeltraneDSP dsp;
            dsp.prepare (48000.0);
            setKnobs (dsp, { 0.7f, 0.6f, 0.8f, 0.3f, 0.6f, mode, 1.0f });
            const auto out = render (dsp, left, right, sizes);
            if (reference.empty())
            {
                reference = out;
                continue;
            }
            // The match is exact, so any smoothing or control step tied to block edges instead of
            // the sample count shows up.
            ASSERT_EQ (out, reference);
        }
    }
}

TEST (EngineSignal, ABufferGivenAsBothChannelsEndsAsTheRightOutput)
{
    // A host may hand one buffer as both channels: the engine reads both inputs before it writes,
    // so the buffer ends as the right channel of the same input in two buffers.
    const auto x = noise (2048, 9);
    for (float mode : { 0.0f, 1.0f })
    {
        SCOPED_TRACE (mode);
        veltrane::OssickVeltraneDSP separate, shared;
        for (auto* dsp : { &separate, &shared })
        {
            dsp->prepare (48000.0);
            setKnobs (*dsp, { 0.5f, 0.5f, 0.5f, 0.5f, 0.7f, mode, 1.0f });
        }
        const auto expected = render (separate, x, x, { 256 });
        std::vector<float> samples (x);
        for (int start = 0; start < 2048; start += 256)
        {
            // Both pointers lead to the same 256 samples. The buffer refers to them without
            // copying, so process() writes its result straight into samples.
            float* channels[] = { samples.data() + start, samples.data() + start };
            juce::AudioBuffer<float> block (channels, 2, 256);
            shared.process (block);
        }
        for (size_t i = 0; i < samples.size(); ++i)
            ASSERT_EQ (samples[i], expected[2 * i + 1]) << i;
    }
}

TEST (EngineSignal, FirstWetSoundArrivesAfterThePropagationDelay)
{
    veltrane::OssickVeltraneDSP dsp;
    dsp.prepare (44100.0);
    // Mix 1 leaves a dry gain of about -4e-8 rather than 0, so frame 0 still carries a trace of
    // the impulse and the check for silence starts at frame 1.
    setKnobs (dsp, { 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 0.0f, 1.0f });
    const auto out = render (dsp, impulse (8000), impulse (8000));

    // Propagation delay 5524.56 samples; the read is one sample shorter and its cubic
    // interpolation reaches two samples either side.
    for (size_t i = 1; i < 5520; ++i)
        ASSERT_EQ (out[2 * i], 0.0f) << i;
    // The read sits at 5524.56 - 1 = 5523.56 samples; two samples either side put the first
    // arrival in frames 5522 to 5525, inside the window below.
    float early = 0.0f;
    for (size_t i = 5520; i < 5530; ++i)
        early = std::max (early, std::abs (out[2 * i]));
    EXPECT_GT (early, 1e-4f);
}

TEST (EngineSignal, LeftImpulseReachesBothOutputs)
{
    veltrane::OssickVeltraneDSP dsp;
    dsp.prepare (44100.0);
    setKnobs (dsp, { 0.5f, 0.5f, 0.5f, 0.0f, 1.0f, 0.0f, 1.0f });
    // The right input is silent and mix 1 all but removes the dry path, so energy on the right
    // must have crossed over inside the reverb.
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
    veltrane::OssickVeltraneDSP dsp;
    dsp.prepare (44100.0);
    setKnobs (dsp, { 0.5f, 0.5f, 0.5f, 0.5f, 0.0f, 1.0f, 1.0f });
    const auto left = noise (4410, 5);
    const auto right = noise (4410, 6);
    const auto out = render (dsp, left, right);
    // Distance 0.5 is 0.3 + 0.5 * 85.4 = 43 m. The dry signal is at unity up to 40 m, and at 43 m
    // its gain is 40 / 43, about 0.930.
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
    // Each run has its own engine with the same warm-up, so both hold the same tail and
    // subtracting the outputs leaves only what the later input adds.
    for (auto* variant : { &withInput, &withoutInput })
    {
        veltrane::OssickVeltraneDSP dsp;
        dsp.prepare (rate);
        setKnobs (dsp, { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f, 1.0f });
        render (dsp, warmUp, warmUp);
        // Audio has already run, so this change ramps instead of jumping as it would before the
        // first block.
        dsp.setParameter (veltrane::activeSlot, 0.0f);
        const auto& input = variant == &withInput ? after : silence;
        *variant = render (dsp, input, input);
        EXPECT_EQ (dsp.getSmoothers().inputGate.getTargetValue(), 0.0f);
        EXPECT_EQ (dsp.getSmoothers().dry.getTargetValue(), 1.0f);
    }

    // Once the ramps are done, input adds only its dry copy at unity: nothing enters the reverb.
    double tailEnergy = 0.0;
    for (size_t i = rampDone; i < after.size(); ++i)
    {
        // The comparison runs to frame 22050. Input leaking past the gate after the ramps would
        // come out about 5525 samples later, near frame 6850, and break the match.
        ASSERT_NEAR (withInput[2 * i] - withoutInput[2 * i], after[i], 1e-5f) << i;
        tailEnergy += withoutInput[2 * i] * withoutInput[2 * i];
    }
    EXPECT_GT (tailEnergy, 1e-2); // the tail rings on
}

TEST (EngineSignal, PrepareAgainClearsTheTail)
{
    veltrane::OssickVeltraneDSP dsp;
    dsp.prepare (44100.0);
    setKnobs (dsp, { 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 2.0f, 1.0f });
    render (dsp, noise (20000, 9), noise (20000, 10));

    // The rate is the same as before, so the clearing must not depend on a change of buffer size.
    dsp.prepare (44100.0);
    // 20000 samples outlast the mode 2 propagation delay of about 6537, so a leftover in the delay
    // lines would be heard.
    const auto out = render (dsp, std::vector<float> (20000), std::vector<float> (20000));
    for (auto v : out)
        ASSERT_EQ (v, 0.0f);
}

TEST (EngineSignal, EveryModeStaysFiniteAndBounded)
{
    for (float mode : { 0.0f, 1.0f, 2.0f })
        for (const Knobs& k : { Knobs { 1, 1, 1, 1, 1, mode, 1 }, Knobs { 0, 0, 0, 0, 1, mode, 1 }, Knobs { 1, 1, 0, 0, 1, mode, 1 } })
        {
            veltrane::OssickVeltraneDSP dsp;
            dsp.prepare (44100.0);
            setKnobs (dsp, k);
            const auto out = render (dsp, noise (88200, 11), noise (88200, 12));
            float peak = 0.0f;
            for (auto v : out)
            {
                // This has to come before the peak: std::max (peak, NaN) returns peak, so a NaN
                // would vanish from the bound checks below.
                ASSERT_TRUE (std::isfinite (v));
                peak = std::max (peak, std::abs (v));
            }
            EXPECT_LT (peak, 50.0f) << mode;
            // The lower bound catches an engine that has gone silent, which the upper bound alone
            // would accept.
            EXPECT_GT (peak, 0.01f) << mode;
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

    // Channels are interleaved, so the previous sample of the same channel is two places back.
    // Comparing neighbours would measure the difference between left and right instead.
    auto maxJump = [] (const std::vector<float>& out) {
        float jump = 0.0f;
        for (size_t i = 2; i < out.size(); ++i)
            jump = std::max (jump, std::abs (out[i] - out[i - 2]));
        return jump;
    };

    // The largest step with the knobs held still is the yardstick for the sweep, because the
    // modulated wet path moves by itself even then.
    float staticJump = 0.0f;
    for (float mode : { 0.0f, 1.0f, 2.0f })
        for (float v : { 0.0f, 1.0f })
        {
            veltrane::OssickVeltraneDSP dsp;
            dsp.prepare (rate);
            setKnobs (dsp, { v, v, v, v, 1.0f - v, mode, 1.0f });
            staticJump = std::max (staticJump, maxJump (render (dsp, sine, sine, { 64 })));
        }

    // One engine lives through the whole sweep, so each change meets the smoothers, orbit and tail
    // left by the blocks before it.
    veltrane::OssickVeltraneDSP dsp;
    dsp.prepare (rate);
    setKnobs (dsp, {});
    std::vector<float> swept;
    // Only whole blocks run: 176400 samples hold 2756 blocks of 64, and the last 16 samples are
    // left out.
    for (int start = 0, block = 0; start + blockSize <= rate * seconds; start += blockSize, ++block)
    {
        const auto t = static_cast<float> (start) / rate;
        const auto triangle = std::abs (std::fmod (t, 1.0f) * 2.0f - 1.0f); // 0 to 1 and back within a second
        // Even slots follow the triangle and odd slots its mirror, so neighbouring knobs move in
        // opposite directions.
        for (int slot = 0; slot < 5; ++slot)
            dsp.setParameter (slot, slot % 2 == 0 ? triangle : 1.0f - triangle);
        // The mode changes every 200 blocks, about 0.29 s, and the footswitch every 150, about
        // 0.22 s. Both change together every 600 blocks, so single and combined flips are covered.
        dsp.setParameter (veltrane::modeSlot, static_cast<float> ((block / 200) % 3));
        dsp.setParameter (veltrane::activeSlot, (block / 150) % 2 == 0 ? 1.0f : 0.0f);
        const std::vector<float> piece (sine.begin() + start, sine.begin() + start + blockSize);
        const auto out = render (dsp, piece, piece, { blockSize });
        // Joining the pieces before measuring matters, since parameters change between blocks and
        // a jump would sit right at the seam.
        swept.insert (swept.end(), out.begin(), out.end());
    }

    // The floor of 0.05 is half the step of about 0.1 that an unsmoothed flip would cause, so such
    // a flip fails unless the held-knob runs themselves move that much.
    EXPECT_LT (maxJump (swept), std::max (staticJump * 1.5f, 0.05f)) << "static " << staticJump;
}

