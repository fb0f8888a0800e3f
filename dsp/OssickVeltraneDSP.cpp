// SPDX-License-Identifier: AGPL-3.0-or-later
#include "dsp/OssickVeltraneDSP.h"

#include "dsp/simd/SimdFloat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace veltrane
{
namespace
{
// Ramp lengths of the smoothers, seconds.
constexpr double sizeRampSeconds = 0.6;
constexpr double decayRampSeconds = 0.3;
constexpr double dampingRampSeconds = 0.2;
constexpr double diffusionRampSeconds = 0.1;
constexpr double modDepthRampSeconds = 0.1;
constexpr double rotationRampSeconds = 0.2;
constexpr double distanceDelayRampSeconds = 0.2;
constexpr double gainRampSeconds = 0.03;
constexpr double massRampSeconds = 0.3;
constexpr double orbitRampSeconds = 0.05;
constexpr double speedOfSoundRampSeconds = 0.2; // as the propagation delay, which it also sets

constexpr float minPropagationSamples = 4.0f;
// Past this no sample is audio (+192 dBFS), and well below it nothing in the reverb can overflow.
constexpr float largestInputMagnitude = 4294967296.0f;
constexpr float rotationThreshold = 0.0001f;
constexpr float tapLevel = 0.35f;
constexpr double tailMargin = 1.05;

bool allFinite (const KnobTargets& t) noexcept
{
    for (auto v : { t.sizeScale, t.decayTimeSeconds, t.dampingHz, t.diffusion, t.modDepthSamples, t.rotation,
             t.propagationSamples, t.wetGain, t.dryGain, t.inputGain, t.massScale })
        if (!std::isfinite (v))
            return false;
    return true;
}
} // namespace

void OssickVeltraneDSP::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;

    propagation.prepare (sampleRate);
    diffusers.prepare (sampleRate);
    network.prepare (sampleRate);
    setKernels (engineKernelsFor (widestInstructionSetHere()));
    resonators.prepare (sampleRate);
    wetDcBlocker.prepare (sampleRate);

    auto& s = smoothers;
    s.size.reset (sampleRate, sizeRampSeconds);
    s.decay.reset (sampleRate, decayRampSeconds);
    s.damping.reset (sampleRate, dampingRampSeconds);
    s.diffusion.reset (sampleRate, diffusionRampSeconds);
    s.modDepth.reset (sampleRate, modDepthRampSeconds);
    s.rotation.reset (sampleRate, rotationRampSeconds);
    s.propagation.reset (sampleRate, distanceDelayRampSeconds);
    s.wet.reset (sampleRate, gainRampSeconds);
    s.dry.reset (sampleRate, gainRampSeconds);
    s.inputGate.reset (sampleRate, gainRampSeconds);
    s.mass.reset (sampleRate, massRampSeconds);
    s.radialOffset.reset (sampleRate, orbitRampSeconds);
    s.proximity.reset (sampleRate, orbitRampSeconds);
    s.orbitSine.reset (sampleRate, orbitRampSeconds);
    s.resonatorGain.reset (sampleRate, gainRampSeconds);
    s.speedOfSound.reset (sampleRate, speedOfSoundRampSeconds);

    controlCountdown = 0;
    // The orbit carries on from where the audio left it, as it always has (restart keeps the perturber).
    orbitUpdates = {};
    mode = -1;
    hasTargets = false;
    firstBlock = true;
}

void OssickVeltraneDSP::setKernels (const EngineKernels& newKernels) noexcept
{
    kernels = newKernels;
    propagation.setKernels (kernels);
    diffusers.setKernels (kernels);
    network.setKernels (kernels);
    resonators.setKernels (kernels);
}

void OssickVeltraneDSP::setParameter (int index, float value)
{
    // Taken as unsigned, a negative index is out of range as well.
    if (static_cast<unsigned int> (index) < static_cast<unsigned int> (numSlots))
        slotValues[static_cast<size_t> (index)] = value;
}

double OssickVeltraneDSP::getTailSeconds (juce::Span<const float> values, double rate) const
{
    auto slots = defaultSlotValues();
    std::copy_n (values.begin(), std::min (values.size(), slots.size()), slots.begin());
    const auto t = mapKnobs (slots, rate);
    if (!allFinite (t) || !(rate > 0.0))
        return 0.0;

    RingOut ringOut;
    FeedbackNetwork::addRingOut (ringOut, rate, t.sizeScale, t.decayTimeSeconds, t.dampingHz, tapLevel);
    ResonatorBank::addRingOut (ringOut, rate, t.massScale, t.resonatorGain);

    // The sound still on its way to the listener (the orbit can take it a little farther) comes
    // first; an orbit that brings the source nearer later lifts the tail by its swing; the
    // model's bands and levels are rough, so round up.
    const auto travelSeconds = static_cast<double> (t.propagationSamples) / rate + static_cast<double> (t.orbitRadiusMetres * t.eccentricity / t.speedOfSoundMetresPerSecond);
    const auto fallDecibels = 60.0 + Orbit::proximitySwingDecibels (t.mode, t.eccentricity);
    return (travelSeconds + ringOut.secondsToFall (fallDecibels)) * tailMargin;
}

void OssickVeltraneDSP::process (juce::AudioBuffer<float>& buffer)
{
    if (buffer.getNumChannels() < 2)
        return;
    const auto numSamples = buffer.getNumSamples();
    if (numSamples == 0)
        return;

    startBlock();

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);

    // Runs end where a control update is due, so each run starts with at most one.
    for (int start = 0; start < numSamples;)
    {
        const auto controlDue = controlCountdown <= 1;
        if (controlDue && !orbitUpdates.pending())
        {
            // The orbit hears nothing of the audio: the block's updates, one every interval from
            // here, can be worked out at once. No more than the block's own, so every block of a
            // size carries the same orbit work and none a batch for the blocks after it.
            auto& u = orbitUpdates;
            const auto updatesLeft = 1 + (numSamples - start - 1) / controlIntervalSamples;
            u.count = std::min (updatesLeft, Orbit::maxUpdatesAtOnce);
            u.used = 0;
            orbit.updateMany (static_cast<double> (controlIntervalSamples) / sampleRate, mode, orbitSettings, u.outputs.data(), u.count);
        }
        const auto runLength = std::min (numSamples - start, controlDue ? controlIntervalSamples : controlCountdown - 1);
        renderRun (left + start, right + start, runLength, controlDue);
        controlCountdown = controlDue ? controlIntervalSamples - (runLength - 1) : controlCountdown - runLength;
        start += runLength;
    }
}

void OssickVeltraneDSP::startBlock()
{
    // The same slots give the same targets: skip the mapping's powers and trigonometry.
    const auto slotsChanged = !hasTargets || std::memcmp (slotValues.data(), mappedSlots.data(), sizeof (slotValues)) != 0;
    if (slotsChanged)
    {
        targets = mapKnobs (slotValues, sampleRate);
        mappedSlots = slotValues;
        hasTargets = true;
    }
    const auto& t = targets;

    orbitSettings = { t.orbitRadiusMetres, t.gravitationalParameter, t.eccentricity, t.perturberMass };
    if (t.mode != mode)
    {
        orbit.restart();
        mode = t.mode;
    }

    auto& s = smoothers;
    const std::pair<RunSmoother*, float> blockTargets[] = {
        { &s.size, t.sizeScale },
        { &s.decay, t.decayTimeSeconds },
        { &s.damping, t.dampingHz },
        { &s.diffusion, t.diffusion },
        { &s.modDepth, t.modDepthSamples },
        { &s.rotation, t.rotation },
        { &s.propagation, t.propagationSamples },
        { &s.wet, t.wetGain },
        { &s.dry, t.dryGain },
        { &s.inputGate, t.inputGain },
        { &s.mass, t.massScale },
        { &s.resonatorGain, t.resonatorGain },
        { &s.speedOfSound, t.speedOfSoundMetresPerSecond },
    };

    if (firstBlock)
    {
        for (auto& [smoother, target] : blockTargets)
            smoother->setCurrentAndTargetValue (target);
        s.radialOffset.setCurrentAndTargetValue (0.0f);
        s.proximity.setCurrentAndTargetValue (1.0f);
        s.orbitSine.setCurrentAndTargetValue (0.0f);
        network.setCoefficients (t.sizeScale, t.decayTimeSeconds, t.dampingHz, t.lfoRateHz);
        resonators.setMassScale (t.massScale);
        firstBlock = false;
    }
    else if (slotsChanged || !allFinite (t))
    {
        // Setting an unchanged finite target is a no-op; a non-finite one restarts its ramp.
        for (auto& [smoother, target] : blockTargets)
            smoother->setTargetValue (target);
    }
}

void OssickVeltraneDSP::renderRun (float* left, float* right, int n, bool controlDue) noexcept
{
    auto& s = smoothers;
    auto& r = run;
    const auto sr = static_cast<float> (sampleRate);

    // 1. Smoothers, one value per sample of the run.
    s.size.fill (r.size, n);
    s.decay.fill (r.decay, n);
    s.damping.fill (r.damping, n);
    s.diffusion.fill (r.diffusion, n);
    s.modDepth.fill (r.modDepth, n);
    s.rotation.fill (r.rotation, n);
    s.propagation.fill (r.propagation, n);
    s.wet.fill (r.wet, n);
    s.dry.fill (r.dry, n);
    s.inputGate.fill (r.gate, n);
    s.mass.fill (r.mass, n);
    s.resonatorGain.fill (r.resonatorGain, n);
    s.speedOfSound.fill (r.speedOfSound, n);

    // 2. Control update at the run's first sample: coefficients, then the orbit.
    if (controlDue)
    {
        network.setCoefficients (r.size[0], r.decay[0], r.damping[0], targets.lfoRateHz);
        resonators.setMassScale (r.mass[0]);
        const auto& o = orbitUpdates.outputs[static_cast<size_t> (orbitUpdates.used++)];
        s.radialOffset.setTargetValue (o.radialOffsetMetres);
        s.proximity.setTargetValue (o.proximity);
        s.orbitSine.setTargetValue (o.sine);
    }

    // 3. Orbit controls.
    s.radialOffset.fill (r.radialOffset, n);
    s.proximity.fill (r.proximity, n);
    s.orbitSine.fill (r.orbitSine, n);

    // 4. Input, gated by the footswitch, into the pre-delay; read back after the propagation
    // time, so the input is delayed by D - 1 samples. A NaN or infinity from upstream would
    // circulate in the feedback network for ever, and so would the infinities a finite value far
    // beyond any audio makes there (3e38 overflows the resonators' sums): each enters the reverb
    // as silence.
    // The host's samples are read and written in place where the run is whole vectors (and the
    // two channels are two buffers); otherwise through a buffer of whole vectors, written back at
    // the end.
    using namespace simd;
    const auto inPlace = n % 4 == 0 && left != right;
    auto* ioLeft = inPlace ? left : r.inputLeft;
    auto* ioRight = inPlace ? right : r.inputRight;
    if (!inPlace)
    {
        std::copy (left, left + n, r.inputLeft);
        std::copy (right, right + n, r.inputRight);
    }
    const auto rate = broadcast (sr);
    const auto silence = broadcast (0.0f);
    for (int i = 0; i < n; i += 4)
    {
        const auto gate = load (r.gate + i);
        const auto xL = loadUnaligned (ioLeft + i);
        const auto xR = loadUnaligned (ioRight + i);
        store (r.gatedLeft + i, mul (select (withinMagnitude (xL, largestInputMagnitude), xL, silence), gate));
        store (r.gatedRight + i, mul (select (withinMagnitude (xR, largestInputMagnitude), xR, silence), gate));
        const auto travel = add (add (mul (div (load (r.radialOffset + i), load (r.speedOfSound + i)), rate), load (r.propagation + i)), broadcast (1.0f));
        store (r.delay + i, stdMax (travel, broadcast (minPropagationSamples)));
    }
    propagation.process (r.gatedLeft, r.gatedRight, r.delay, r.inLeft, r.inRight, n);

    // 5. Mono drive for the resonators.
    for (int i = 0; i < n; i += 4)
        store (r.mono + i, add (load (r.inRight + i), load (r.inLeft + i)));

    // 6. Diffusion, in place.
    diffusers.process (r.inLeft, r.inRight, r.diffusion, n);

    // 7 and 8. Feedback network, and resonators stepped in the same loop (they are independent).
    auto resonatorRun = resonators.startRun (r.mono, r.mass, n);
    auto networkRun = network.startRun (r.inLeft, r.inRight, r.size, r.modDepth, n);
    kernels.networkWithResonators (networkRun, resonatorRun); // one loop steps both, sample by sample
    network.finishRun (networkRun, r.tapLeft, r.tapRight);
    resonators.finishRun (r.resLeft, r.resRight, n);

    // 9. Wet pair, without what lies below the audible band, turned by the orbit; and the output.
    const auto level = broadcast (tapLevel);
    for (int i = 0; i < n; i += 4)
    {
        const auto resonatorGain = load (r.resonatorGain + i);
        store (r.wetLeft + i, add (mul (load (r.resLeft + i), resonatorGain), mul (load (r.tapLeft + i), level)));
        store (r.wetRight + i, add (mul (load (r.resRight + i), resonatorGain), mul (load (r.tapRight + i), level)));
    }
    wetDcBlocker.process (r.wetLeft, r.wetRight, n);

    const auto threshold = broadcast (rotationThreshold);
    bool rotates = false;
    for (int i = 0; i < n; i += 4)
    {
        const auto rotation = load (r.rotation + i);
        store (r.theta + i, mul (load (r.orbitSine + i), rotation));
        rotates = rotates || anyTrue (greaterThan (rotation, threshold));
    }
    if (rotates)
    {
        kernels.sine.cosine (r.theta, r.cosTheta, n);
        kernels.sine.sine (r.theta, r.sinTheta, n);
    }

    for (int i = 0; i < n; i += 4)
    {
        auto wetL = load (r.wetLeft + i);
        auto wetR = load (r.wetRight + i);

        const auto turned = greaterThan (load (r.rotation + i), threshold);
        if (anyTrue (turned))
        {
            const auto c = load (r.cosTheta + i);
            const auto sn = load (r.sinTheta + i);
            const auto rotatedL = sub (mul (c, wetL), mul (sn, wetR));
            const auto rotatedR = add (mul (c, wetR), mul (sn, wetL));
            wetL = select (turned, rotatedL, wetL);
            wetR = select (turned, rotatedR, wetR);
        }

        const auto wet = load (r.wet + i), near = load (r.proximity + i), dry = load (r.dry + i);
        storeUnaligned (ioLeft + i, add (mul (mul (wetL, wet), near), mul (loadUnaligned (ioLeft + i), dry)));
        storeUnaligned (ioRight + i, add (mul (mul (wetR, wet), near), mul (loadUnaligned (ioRight + i), dry)));
    }
    if (!inPlace)
    {
        std::copy (r.inputLeft, r.inputLeft + n, left);
        std::copy (r.inputRight, r.inputRight + n, right);
    }
}

Orbit OssickVeltraneDSP::getOrbit() const noexcept
{
    // Every update worked out is used within its block, so between blocks the orbit is the audio's.
    return orbit;
}

OssickVeltraneDSP::OrbitView OssickVeltraneDSP::getOrbitView() const
{
    const auto o = getOrbit();
    double x, y;
    o.getPosition (mode, targets.orbitRadiusMetres, x, y);
    const auto& out = o.getOutput();
    return { out.radialOffsetMetres, out.proximity, out.sine, x, y };
}
} // namespace veltrane
