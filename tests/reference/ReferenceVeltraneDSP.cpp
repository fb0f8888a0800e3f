// SPDX-License-Identifier: AGPL-3.0-or-later
#include "tests/reference/ReferenceVeltraneDSP.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr std::array<float, 8> lineDelayMs { 29.7f, 37.1f, 41.1f, 43.7f, 53.9f, 59.3f, 67.7f, 73.1f };
constexpr std::array<float, 4> diffuserLeftMs { 4.77f, 6.31f, 9.83f, 13.07f };
constexpr std::array<float, 4> diffuserRightMs { 5.13f, 7.01f, 10.47f, 14.21f };

constexpr std::array<float, 8> resonatorHz { 220.0f, 550.0f, 660.0f, 968.0f, 1320.0f, 1760.0f, 2354.0f, 3135.0f };
constexpr std::array<float, 8> resonatorTauSeconds { 0.9f, 0.75f, 0.65f, 0.55f, 0.45f, 0.38f, 0.3f, 0.25f };
// These follow 300 / (k + 2), so higher resonators are quieter: 150 for k = 0, 100 for k = 1,
// 33.33 for k = 7.
constexpr std::array<float, 8> resonatorOutputWeight { 150.0f, 100.0f, 75.0f, 60.0f, 50.0f, 42.857143f, 37.5f, 33.333332f };
constexpr std::array<float, 8> resonatorWeightLeft { 0.9f, 0.45f, 0.9f, 0.45f, 0.9f, 0.45f, 0.9f, 0.45f };
constexpr std::array<float, 8> resonatorWeightRight { 0.45f, 0.9f, 0.45f, 0.9f, 0.45f, 0.9f, 0.45f, 0.9f };
constexpr double maxResonatorTheta = 1.2; // keeps the discrete oscillator stable (below pi/2)

// The products of the left and right signs sum to zero over the eight lines, so the two output
// taps are different mixes of the same network.
constexpr std::array<float, 8> leftTapSign { 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f };
constexpr std::array<float, 8> rightTapSign { 1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, -1.0f, -1.0f };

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
constexpr double dcBlockHz = 3.0;

// The three modes: Apple (a still room), Orbital (Kepler ellipse), Principia (three-body orbit).
enum Mode { apple, orbital, principia };
constexpr std::array<float, 3> modeLfoRateHz { 0.35f, 0.45f, 0.3f };
constexpr std::array<float, 3> modeDampingBaseHz { 4500.0f, 6000.0f, 8000.0f };
constexpr std::array<float, 3> modeDepthMsPerOrbit { 0.7f, 2.2f, 3.5f };
constexpr std::array<float, 3> modeRotationPerOrbit { 0.0f, 0.7f, 0.9f };
// With gravity at 1, Principia asks for 0.4 + 0.35 + 0.05 = 0.8, which maxDiffusion then cuts to
// 0.78.
constexpr std::array<float, 3> modeDiffusionBonus { 0.0f, 0.0f, 0.05f };
constexpr std::array<float, 3> modeEccentricity { 0.15f, 0.3f, 0.3f };
constexpr std::array<float, 3> modeResonatorGain { 0.5f, 0.8f, 1.0f };
// gamma * p / rho with p = 101325 Pa, rho = 1.204 kg/m^3; gamma 1.4, or 1.0 for Principia. m^2/s^2.
constexpr std::array<double, 3> modeSquaredSpeedOfSound { 117819.76744186047, 117819.76744186047, 84156.97674418605 };

// Decay time in seconds before the gravity factor is applied. At mass 0.5 the modes give about
// 1.61, 6.75 and 22. Apple raises mass to the power 1.5, so a negative mass would give a NaN.
float decayFactor (int mode, float mass)
{
    switch (mode)
    {
        case apple: return std::pow (mass, 1.5f) * 3.7f + 0.3f;
        case orbital: return mass * 10.5f + 1.5f;
        default: return mass * 36.0f + 4.0f;
    }
}

// Factor on the line lengths. The largest at mass 1 is 3.0, which stretches the longest line to
// 219.3 ms; with 3.5 ms of modulation it still fits the 280 ms that prepare allots. Raising these
// numbers means raising that length too.
float sizeTargetFor (int mode, float mass)
{
    switch (mode)
    {
        case apple: return mass * 0.9f + 0.45f;
        case orbital: return mass * 1.2f + 0.8f;
        default: return mass * 1.8f + 1.2f;
    }
}

constexpr float halfPi = 1.5707964f;
constexpr float maxFeedbackGain = 0.9995f;
constexpr float maxDiffusion = 0.78f;
constexpr float minLineDelaySamples = 8.0f;
constexpr float minPropagationSamples = 4.0f;
constexpr float rotationThreshold = 0.0001f;
constexpr float tapLevel = 0.35f;
constexpr float networkInputLevel = 0.5f;
constexpr float unattenuatedDistanceMetres = 40.0f;

constexpr double keplerTolerance = 1e-12;
constexpr int keplerMaxIterations = 12;
constexpr double maxIntegratorStep = 0.02; // normalised time units
// Keeps the pull of the perturber finite when the body passes through it: the softened distance
// never falls below 0.05.
constexpr double softeningSquared = 0.0025;
// Both radii are in units of the orbit's semi-major axis. With eccentricity 0.3 the plain ellipse
// runs from 0.7 to 1.3, so a restart always lands between them.
constexpr double minBodyRadius = 0.25;
constexpr double maxBodyRadius = 3.0;
constexpr float minSourceDistance = 0.05f;
constexpr float minProximity = 0.6f;
constexpr float maxProximity = 1.6f;
} // namespace

ReferenceVeltraneDSP::ReferenceVeltraneDSP (Mends m)
    : mends (m)
{
    // Every ramp has to be in this list, because a ramp left out would keep landsOnTarget at its
    // default of true whatever the mends ask for.
    for (auto* ramp : { &sizeSmoothed, &decaySmoothed, &dampingSmoothed, &diffusionSmoothed, &modDepthSmoothed, &rotationSmoothed,
             &distanceDelaySmoothed, &wetGainSmoothed, &dryGainSmoothed, &inputGainSmoothed, &massSmoothed, &radialOffsetSmoothed,
             &proximitySmoothed, &orbitSineSmoothed, &resonatorGainSmoothed, &speedOfSoundSmoothed })
        ramp->landsOnTarget = mends.rampsLandOnTarget;
}

// Has to run before process, since it sizes the delay memory and sets the ramp lengths for the
// sample rate. The slot values stay as they are, and firstBlock makes the next block start at its
// targets instead of gliding to them.
void ReferenceVeltraneDSP::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    const auto sr = sampleRate;

    const auto lineLength = 64 + static_cast<int> (0.28 * sr);
    for (size_t i = 0; i < numLines; ++i)
    {
        lines[i].setSize (lineLength);
        baseDelay[i] = (lineDelayMs[i] * 0.001f) * static_cast<float> (sr);
        // Starts the modulators an eighth of a cycle apart, so the lines do not all lengthen and
        // shorten together.
        lfoPhase[i] = static_cast<float> (i) * 0.125f;
        dampState[i] = 0.0f;
        // Only a starting value: the first block calls updateCoefficients before any sample is
        // rendered.
        feedbackGain[i] = 0.5f;
    }

    // Room for the longest path. At distance 1 in Principia, 85.7 m at about 290 m/s takes 0.295
    // s, and a body at three times the largest 8 m radius adds 16 m or 0.055 s, which stays under
    // 0.4 s.
    const auto preDelayLength = 16 + static_cast<int> (0.4 * sr);
    preDelayLeft.setSize (preDelayLength);
    preDelayRight.setSize (preDelayLength);

    for (size_t k = 0; k < numDiffusers; ++k)
    {
        // The length is truncated, so 4.77 ms at 48 kHz becomes 228 samples. The lower bound of 1
        // keeps the diffuser from having an empty buffer at very low rates.
        diffusersLeft[k].setSize (std::max (1, static_cast<int> ((static_cast<double> (diffuserLeftMs[k]) * 0.001) * sr)));
        diffusersRight[k].setSize (std::max (1, static_cast<int> ((static_cast<double> (diffuserRightMs[k]) * 0.001) * sr)));
    }

    sizeSmoothed.reset (sr, sizeRampSeconds);
    decaySmoothed.reset (sr, decayRampSeconds);
    dampingSmoothed.reset (sr, dampingRampSeconds);
    diffusionSmoothed.reset (sr, diffusionRampSeconds);
    modDepthSmoothed.reset (sr, modDepthRampSeconds);
    rotationSmoothed.reset (sr, rotationRampSeconds);
    distanceDelaySmoothed.reset (sr, distanceDelayRampSeconds);
    wetGainSmoothed.reset (sr, gainRampSeconds);
    dryGainSmoothed.reset (sr, gainRampSeconds);
    inputGainSmoothed.reset (sr, gainRampSeconds);
    massSmoothed.reset (sr, massRampSeconds);
    radialOffsetSmoothed.reset (sr, orbitRampSeconds);
    proximitySmoothed.reset (sr, orbitRampSeconds);
    orbitSineSmoothed.reset (sr, orbitRampSeconds);
    resonatorGainSmoothed.reset (sr, gainRampSeconds);
    speedOfSoundSmoothed.reset (sr, speedOfSoundRampSeconds);

    // Pole of the one-pole DC blocker, just inside the unit circle: about 0.99961 at 48 kHz. A
    // higher rate moves it closer to 1 and so keeps the corner at the same frequency.
    dcBlockCoef = static_cast<float> (1.0 - (juce::MathConstants<double>::twoPi * dcBlockHz) / sr);
    dcLastInL = dcLastOutL = dcLastInR = dcLastOutR = 0.0f;

    // Zero makes the very first sample run a control update, and -1 matches no mode, so the first
    // block also restarts the orbit.
    controlCountdown = 0;
    lastMode = -1;
    resPosition.fill (0.0f);
    resVelocity.fill (0.0f);
    resGainLeft = resonatorWeightLeft;
    resGainRight = resonatorWeightRight;
    firstBlock = true;
}

// Only stores the value; process reads the slots once at the start of each block, so a change is
// heard from the next block on. An index out of range is ignored, and the value itself is not
// clamped here.
void ReferenceVeltraneDSP::setParameter (int index, float value)
{
    // Taken as unsigned, a negative index is out of range as well.
    if (static_cast<unsigned int> (index) < static_cast<unsigned int> (numSlots))
        slotValues[static_cast<size_t> (index)] = value;
}

// Derives the network, modulator and resonator coefficients from the current sizeScale, decayTime,
// dampingHz, lfoRate and massScale. Those have to be set first, which is why the first block
// copies its targets into them before calling.
void ReferenceVeltraneDSP::updateCoefficients()
{
    const auto sr = static_cast<float> (sampleRate);

    for (size_t i = 0; i < numLines; ++i)
    {
        // Loss per pass chosen so that every line falls by 60 dB in decayTime, whatever its
        // length. For 1425.6 samples, size 1 and 2 s at 48 kHz the exponent is -0.04455 and the
        // gain 0.9025. The cap holds the loop below unity, as the Hadamard mix adds no energy.
        feedbackGain[i] = std::min (maxFeedbackGain, std::pow (10.0f, ((baseDelay[i] * sizeScale) * -3.0f) / (sr * decayTime)));
        // Cycles per sample, as sineModulator expects. Each line runs slightly faster than the one
        // before, from 0.8 to 1.29 times the mode's rate.
        lfoIncrement[i] = ((static_cast<float> (i) * 0.07f + 0.8f) * lfoRate) / sr;
    }

    dampCoef = 1.0f - std::exp ((dampingHz * -blocks::twoPi) / sr);

    const auto m = static_cast<double> (massScale);
    // Frequency goes with one over the root of the mass: a scale of 4 brings 220 Hz down to 110
    // Hz, and 0.25 raises it to 440 Hz.
    const auto q = std::sqrt (m);
    const auto T = 1.0 / sampleRate;
    for (size_t k = 0; k < numResonators; ++k)
    {
        // Half the phase advance per sample. Taking the stiffness from its sine, instead of from
        // the frequency directly, cancels the pitch error of the Euler step. The step is stable
        // while root * T stays below 2; at the cap it is 2 sin(1.2), about 1.86.
        const auto theta = std::min (((juce::MathConstants<double>::twoPi * static_cast<double> (resonatorHz[k])) / q) * 0.5 * T, maxResonatorTheta);
        const auto root = std::sin (theta) * (2.0 / T);
        resStiffness[k] = static_cast<float> (root * root);
        // Amplitude falls as exp(-damping * t / 2), so tau is the time constant at mass scale 1
        // and grows with the mass: 0.9 s becomes 3.6 s at scale 4.
        resDamping[k] = static_cast<float> ((2.0 / static_cast<double> (resonatorTauSeconds[k])) / m);
    }
}

// Works in place on the first two channels, and leaves a buffer with fewer than two untouched. An
// empty block returns before firstBlock or lastMode change, so the first block with samples still
// gets the jump to its targets.
void ReferenceVeltraneDSP::process (juce::AudioBuffer<float>& buffer)
{
    if (buffer.getNumChannels() < 2)
        return;
    const auto numSamples = buffer.getNumSamples();
    if (numSamples == 0)
        return;

    const auto mass = slotValues[massSlot];
    const auto gravity = slotValues[gravitySlot];
    const auto orbit = slotValues[orbitSlot];
    const auto distance = slotValues[distanceSlot];
    const auto mix = slotValues[mixSlot];

    // Rounded to the nearest mode and then clamped, so 1.6 selects Principia and anything out of
    // range takes the nearest end.
    const auto mode = juce::jlimit (0, 2, juce::roundToInt (slotValues[modeSlot]));
    const auto isActive = slotValues[activeSlot] > 0.5f;
    const auto m = static_cast<size_t> (mode);

    speedOfSound = static_cast<float> (std::sqrt (modeSquaredSpeedOfSound[m]));
    const auto distanceMetres = distance * 85.4f + 0.3f;
    // Metres, spaced by ratio: 0.5 at orbit 0, 2 at 0.5 and 8 at 1.
    orbitRadius = std::pow (16.0f, orbit) * 0.5f;
    gravitationalParameter = std::pow (10.0f, (gravity - 0.5f) * 2.5f) * 4.93f;
    // Runs from 0.25 through 1 to 4 as mass goes from 0 to 1. The member holds this unsmoothed
    // target only until renderSamples overwrites it with the ramp's value; the first
    // updateCoefficients reads it in between.
    massScale = std::pow (16.0f, mass - 0.5f);
    const auto massTarget = massScale;
    eccentricity = modeEccentricity[m];
    resonatorGain = modeResonatorGain[m];
    perturberMass = static_cast<double> (gravity) * 0.24 + 0.04;

    // A new mode starts its orbit again at the closest point. The delay lines and resonators are
    // not cleared, so the tail carries on, and the orbit's ramps glide to the new values after the
    // next control update.
    if (mode != lastMode)
    {
        meanAnomaly = 0.0;
        eccentricAnomaly = 0.0;
        integratorReady = false;
        lastMode = mode;
        radialOffset = 0.0f;
        proximity = 1.0f;
        orbitSine = 0.0f;
    }

    const auto decayBase = gravity * 0.5f + 0.85f;
    const auto dampBase = 1.0f - gravity * 0.4f;
    lfoRate = modeLfoRateHz[m];
    const auto decayTarget = decayBase * decayFactor (mode, mass);
    const auto sizeTarget = sizeTargetFor (mode, mass);
    const auto dampingTarget = dampBase * modeDampingBaseHz[m];
    const auto diffusionTarget = std::min ((gravity * 0.4f + 0.35f) + modeDiffusionBonus[m], maxDiffusion);
    const auto modDepthTarget = ((modeDepthMsPerOrbit[m] * orbit) * 0.001f) * static_cast<float> (sampleRate);
    const auto rotationTarget = modeRotationPerOrbit[m] * orbit;
    const auto propagationTarget = (distanceMetres / speedOfSound) * static_cast<float> (sampleRate);
    const auto angle = mix * halfPi;
    // Equal-power mix: at 0.5 both gains are 0.707. The dry signal starts to fade beyond 40 m and
    // is down to 0.467 at 85.7 m. When inactive, dry goes to 1 while wet keeps its gain, so only
    // the input closes and the tail rings out.
    const auto dryTarget = isActive ? veltrane::vectorsine::portableCos (angle) * std::min (unattenuatedDistanceMetres / distanceMetres, 1.0f) : 1.0f;
    // Longer decays build up more level, so the wet gain drops with decay time: 1.8 at 1 s and 0.9
    // at 32 s.
    const auto wetTarget = veltrane::vectorsine::portableSin (angle) * (1.8f / std::pow (std::max (0.2f, decayTarget), 0.2f));
    const auto inputTarget = isActive ? 1.0f : 0.0f;

    // One list serves both the jump of the first block and the glide of later ones, so the two
    // cannot drift apart. The three orbit ramps are absent because their targets come from
    // updateOrbit.
    const std::pair<blocks::Ramp*, float> targets[] = {
        { &sizeSmoothed, sizeTarget },
        { &decaySmoothed, decayTarget },
        { &dampingSmoothed, dampingTarget },
        { &diffusionSmoothed, diffusionTarget },
        { &modDepthSmoothed, modDepthTarget },
        { &rotationSmoothed, rotationTarget },
        { &distanceDelaySmoothed, propagationTarget },
        { &wetGainSmoothed, wetTarget },
        { &dryGainSmoothed, dryTarget },
        { &inputGainSmoothed, inputTarget },
        { &massSmoothed, massTarget },
        { &resonatorGainSmoothed, resonatorGain },
        { &speedOfSoundSmoothed, speedOfSound },
    };

    if (firstBlock)
    {
        for (auto& [smoother, target] : targets)
            smoother->setCurrentAndTargetValue (target);
        radialOffsetSmoothed.setCurrentAndTargetValue (0.0f);
        proximitySmoothed.setCurrentAndTargetValue (1.0f);
        orbitSineSmoothed.setCurrentAndTargetValue (0.0f);

        // updateCoefficients reads these members and not the ramps, so they need the targets
        // before the call.
        sizeScale = sizeTarget;
        decayTime = decayTarget;
        dampingHz = dampingTarget;
        diffusion = diffusionTarget;
        modDepth = modDepthTarget;
        updateCoefficients();
        firstBlock = false;
    }
    else
    {
        for (auto& [smoother, target] : targets)
            smoother->setTargetValue (target);
    }

    renderSamples (buffer.getWritePointer (0), buffer.getWritePointer (1), numSamples, mode);
}

// Runs the whole chain one sample at a time. The ramps advance first, because the control update
// and every later stage use their values for this sample.
void ReferenceVeltraneDSP::renderSamples (float* left, float* right, int numSamples, int mode)
{
    const auto sr = static_cast<float> (sampleRate);
    const auto controlStepSeconds = static_cast<double> (controlIntervalSamples) / sampleRate;
    const auto timeStep = 1.0f / sr;

    for (int i = 0; i < numSamples; ++i)
    {
        // 1. Smoothers.
        sizeScale = sizeSmoothed.getNextValue();
        decayTime = decaySmoothed.getNextValue();
        dampingHz = dampingSmoothed.getNextValue();
        diffusion = diffusionSmoothed.getNextValue();
        modDepth = modDepthSmoothed.getNextValue();
        const auto rotation = rotationSmoothed.getNextValue();
        const auto propagation = distanceDelaySmoothed.getNextValue();
        const auto wet = wetGainSmoothed.getNextValue();
        const auto dry = dryGainSmoothed.getNextValue();
        const auto gate = inputGainSmoothed.getNextValue();
        massScale = massSmoothed.getNextValue();
        // Without the glide, the mode's constants take effect at once at the block boundary, and
        // their ramps are neither advanced nor read.
        const auto resonatorLevel = mends.modeConstantsGlide ? resonatorGainSmoothed.getNextValue() : resonatorGain;
        const auto soundSpeed = mends.modeConstantsGlide ? speedOfSoundSmoothed.getNextValue() : speedOfSound;

        // 2. Control update, every 32 samples across block boundaries.
        if (--controlCountdown <= 0)
        {
            // The coefficients are held until the next control update, while size, diffusion and
            // modulation depth act on every sample.
            updateCoefficients();
            updateOrbit (controlStepSeconds, mode);
            radialOffsetSmoothed.setTargetValue (radialOffset);
            proximitySmoothed.setTargetValue (proximity);
            orbitSineSmoothed.setTargetValue (orbitSine);
            controlCountdown = controlIntervalSamples;
        }

        // 3. Orbit controls.
        const auto offset = radialOffsetSmoothed.getNextValue();
        const auto nearness = proximitySmoothed.getNextValue();
        const auto sine = orbitSineSmoothed.getNextValue();

        // 4. Input, gated by the footswitch. A NaN or infinity from upstream would circulate in the
        // feedback network for ever, so it enters the reverb as silence; the dry path keeps it.
        const auto xL = left[i];
        const auto xR = right[i];
        // A NaN, an infinity or a value beyond 2^32 enters the reverb as silence.
        preDelayLeft.push ((std::abs (xL) <= 4294967296.0f ? xL : 0.0f) * gate);
        preDelayRight.push ((std::abs (xR) <= 4294967296.0f ? xR : 0.0f) * gate);

        // 5. Propagation: read after the push, so the input is delayed by D - 1 samples.
        const auto propagationDelay = std::max (((offset / soundSpeed) * sr + propagation) + 1.0f, minPropagationSamples);
        // Both channels use the same delay. A body nearer than the orbit radius gives a negative
        // offset and shortens it, which bends the pitch as the body moves.
        const auto inL = preDelayLeft.readBehind (propagationDelay);
        const auto inR = preDelayRight.readBehind (propagationDelay);

        // 6. Mono drive for the resonators.
        const auto mono = inR + inL;

        // 7. Diffusion.
        auto dL = inL;
        auto dR = inR;
        for (size_t k = 0; k < numDiffusers; ++k)
        {
            dL = diffusersLeft[k].processSample (dL, diffusion);
            dR = diffusersRight[k].processSample (dR, diffusion);
        }

        // 8. Feedback network, reading before the lines are written.
        float tapL = 0.0f;
        float tapR = 0.0f;
        float feedback[numLines];
        for (size_t j = 0; j < numLines; ++j)
        {
            const auto lfo = blocks::sineModulator (lfoPhase[j], lfoIncrement[j]);
            // The modulation swings the length by up to modDepth samples either way. The floor
            // keeps the read point behind the write point when the line is short and the swing is
            // large.
            const auto lineDelay = std::max (lfo * modDepth + baseDelay[j] * sizeScale, minLineDelaySamples);
            const auto y = lines[j].readBehind (lineDelay);
            // The lowpass sits inside the loop, so high frequencies lose more with every pass. The
            // output taps take the damped signal before the feedback gain.
            const auto s = blocks::onePole (dampState[j], y, dampCoef);
            tapL += s * leftTapSign[j];
            tapR += s * rightTapSign[j];
            feedback[j] = s * feedbackGain[j];
        }

        // 9. Mixing.
        blocks::hadamard8 (feedback);

        // 10. Writing: the left input feeds the even lines, the right one the odd lines.
        for (size_t j = 0; j < numLines; j += 2)
        {
            // After the mix each line receives a share of all eight, so an input to one line
            // spreads through the whole network. Lines are written in pairs, which needs an even
            // numLines.
            lines[j].push (feedback[j] + dL * networkInputLevel);
            lines[j + 1].push (feedback[j + 1] + dR * networkInputLevel);
        }

        // 11. Resonators: heavier mass rings lower and is driven less.
        const auto drive = (1.0f / massScale) * (mono * 0.5f);
        float resL = 0.0f;
        float resR = 0.0f;
        for (size_t k = 0; k < numResonators; ++k)
        {
            // The output is the velocity, so a constant drive that only holds the mass displaced
            // settles to silence.
            const auto v = blocks::resonatorStep (resPosition[k], resVelocity[k], drive, resStiffness[k], resDamping[k], timeStep);
            resL += (v * resonatorOutputWeight[k]) * resGainLeft[k];
            resR += (v * resonatorOutputWeight[k]) * resGainRight[k];
        }

        // 12. Wet pair.
        auto wetL = resL * resonatorLevel + tapL * tapLevel;
        auto wetR = resR * resonatorLevel + tapR * tapLevel;

        // 12a. Nothing below the audible band: the network's loop would raise a held offset.
        if (mends.wetDcBlocked)
        {
            const auto blockedL = (wetL - dcLastInL) + dcBlockCoef * dcLastOutL;
            const auto blockedR = (wetR - dcLastInR) + dcBlockCoef * dcLastOutR;
            // The unfiltered inputs have to be saved before the next two lines overwrite wetL and
            // wetR with the filtered values.
            dcLastInL = wetL;
            dcLastInR = wetR;
            dcLastOutL = wetL = blockedL;
            dcLastOutR = wetR = blockedR;
        }

        // 13. The orbit turns the stereo image.
        if (rotation > rotationThreshold)
        {
            // Angle in radians, positive or negative with the side the body is on. The rotation
            // keeps the pair's total power, and both results are computed before either input is
            // replaced.
            const auto theta = sine * rotation;
            const auto c = veltrane::vectorsine::portableCos (theta);
            const auto s = veltrane::vectorsine::portableSin (theta);
            const auto rotatedL = c * wetL - s * wetR;
            const auto rotatedR = c * wetR + s * wetL;
            wetL = rotatedL;
            wetR = rotatedR;
        }

        // 14. Output.
        left[i] = (wetL * wet) * nearness + xL * dry;
        right[i] = (wetR * wet) * nearness + xR * dry;
    }
}

// Moves the orbit on by dt seconds and leaves its result in radialOffset, proximity and orbitSine,
// which renderSamples hands to the ramps. Apple has no motion and returns neutral values.
void ReferenceVeltraneDSP::updateOrbit (double dt, int mode)
{
    if (mode == apple)
    {
        radialOffset = 0.0f;
        proximity = 1.0f;
        orbitSine = 0.0f;
        return;
    }

    orbitEccentricity = static_cast<double> (eccentricity);
    const auto e = orbitEccentricity;
    const auto a = static_cast<double> (orbitRadius);
    const auto mu = static_cast<double> (gravitationalParameter);
    // Angle covered in this step, from Kepler's third law. With a = 2 and mu = 4.93 the rate is
    // 0.785 rad/s, about 8 s a turn.
    const auto delta = std::sqrt (mu / ((a * a) * a)) * dt;

    const auto fullTurn = juce::MathConstants<double>::twoPi;
    auto M = meanAnomaly + delta;
    // Wrapped to one turn so the angle does not lose precision over a long run.
    M = M - std::floor (M / fullTurn) * fullTurn;
    meanAnomaly = M;

    // Kepler's equation E - e sin E = M by Newton's iteration.
    auto E = M + e * std::sin (M);
    for (int iteration = 0; iteration < keplerMaxIterations; ++iteration)
    {
        const auto f = (E - e * std::sin (E)) - M;
        // The divisor is at least 1 - e, so it cannot reach zero for the eccentricities used. The
        // correction is applied before the test, so the last one counts too.
        E = E - f / (1.0 - e * std::cos (E));
        if (std::abs (f) < keplerTolerance)
            break;
    }
    // Kept in Principia as well, where it marks the point on the ellipse at which initOrbitState
    // places the body.
    eccentricAnomaly = E;

    double x, y;
    if (mode == orbital)
    {
        x = std::cos (E) - e;
        y = std::sqrt (1.0 - e * e) * std::sin (E);
    }
    else
    {
        // Started here and not at the mode change, because initOrbitState needs the eccentricity
        // and anomaly set above.
        if (! integratorReady)
        {
            initOrbitState();
            integratorReady = true;
        }

        // Splits the step so that none exceeds 0.02: a delta of 0.05 gives 3 steps of 0.0167. Time
        // is scaled so that an undisturbed orbit takes 2 pi.
        const auto steps = std::max (1, static_cast<int> (std::ceil (delta / maxIntegratorStep)));
        const auto h = delta / steps;
        const auto half = h * 0.5;
        const auto R = perturberRadius;

        for (int step = 0; step < steps; ++step)
        {
            auto px = std::cos (perturberAngle) * R;
            auto py = std::sin (perturberAngle) * R;
            double ax, ay;
            orbitAcceleration (bodyX, bodyY, px, py, ax, ay);
            // Leapfrog: half a velocity kick, a full move, then another half kick with the
            // acceleration at the new positions. Using the old acceleration for the second half
            // would let the orbit's energy drift.
            bodyVX = half * ax + bodyVX;
            bodyVY = half * ay + bodyVY;

            bodyX = bodyX + bodyVX * h;
            bodyY = bodyY + bodyVY * h;
            // The perturber keeps to a circle of radius R at the Kepler rate for the combined
            // mass.
            perturberAngle = std::sqrt ((perturberMass + 1.0) / ((R * R) * R)) * h + perturberAngle;

            px = std::cos (perturberAngle) * R;
            py = std::sin (perturberAngle) * R;
            orbitAcceleration (bodyX, bodyY, px, py, ax, ay);
            bodyVX = half * ax + bodyVX;
            bodyVY = half * ay + bodyVY;
        }

        // Escaped, fallen in or no longer finite: back onto the ellipse.
        const auto rho = std::sqrt (bodyY * bodyY + bodyX * bodyX);
        const auto finite = std::isfinite (bodyX) && std::isfinite (bodyY) && std::isfinite (bodyVX) && std::isfinite (bodyVY);
        // The negated comparisons also catch a NaN radius. The jump back is softened by the orbit
        // ramps.
        if (! finite || ! (rho > minBodyRadius) || ! (rho < maxBodyRadius))
            initOrbitState();

        x = bodyX;
        y = bodyY;
    }

    // Back from units of a to metres.
    const auto r = static_cast<float> (std::sqrt (x * x + y * y) * a);
    const auto yScaled = static_cast<float> (a * y);
    radialOffset = r - orbitRadius;
    // Near is louder: with a = 2, the closest point at 1.4 m gives 1.43 and the farthest at 2.6 m
    // gives 0.77. The floor on r prevents a division by zero.
    proximity = juce::jlimit (minProximity, maxProximity, orbitRadius / std::max (r, minSourceDistance));
    orbitSine = r > 0.0f ? yScaled / r : 0.0f;
}

// Reads the orbit as the last control update left it and moves nothing. Apple, and Principia
// before its integrator starts, show a fixed point on the x axis at the orbit radius.
ReferenceVeltraneDSP::OrbitView ReferenceVeltraneDSP::getOrbitView() const
{
    const auto a = static_cast<double> (orbitRadius);
    double x = 1.0, y = 0.0;
    if (lastMode == orbital)
    {
        x = std::cos (eccentricAnomaly) - orbitEccentricity;
        y = std::sqrt (1.0 - orbitEccentricity * orbitEccentricity) * std::sin (eccentricAnomaly);
    }
    else if (lastMode == principia && integratorReady)
    {
        x = bodyX;
        y = bodyY;
    }
    return { radialOffset, proximity, orbitSine, x * a, y * a };
}

// Puts the body on the ellipse at the current eccentric anomaly, with the velocity an undisturbed
// orbit has there. For e = 0.3 and E = 0 that is position (0.7, 0) and velocity (0, 1.363). The
// perturber's angle is left alone.
void ReferenceVeltraneDSP::initOrbitState()
{
    const auto e = orbitEccentricity;
    const auto E = eccentricAnomaly;
    const auto minorScale = std::sqrt (1.0 - e * e);
    const auto denominator = 1.0 - e * std::cos (E);

    bodyX = std::cos (E) - e;
    bodyY = minorScale * std::sin (E);
    bodyVX = -std::sin (E) / denominator;
    bodyVY = (minorScale * std::cos (E)) / denominator;
}

// Acceleration in normalised units, with a central mass of 1 at the origin. A body exactly at the
// origin gives a non-finite result, which updateOrbit catches after its steps.
void ReferenceVeltraneDSP::orbitAcceleration (double x, double y, double px, double py, double& ax, double& ay) const
{
    const auto r2 = x * x + y * y;
    const auto r3 = std::sqrt (r2) * r2;

    const auto dx = px - x;
    const auto dy = py - y;
    const auto s2 = (dy * dy + dx * dx) + softeningSquared;
    const auto s3 = std::sqrt (s2) * s2;

    const auto P2 = px * px + py * py;
    const auto P3 = std::sqrt (P2) * P2;

    // The px / P3 term is the perturber's pull on the central mass itself. It is subtracted
    // because the origin moves with that mass.
    ax = (dx / s3 - px / P3) * perturberMass + (-x) / r3;
    ay = (dy / s3 - py / P3) * perturberMass + (-y) / r3;
}
