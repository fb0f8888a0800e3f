// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "dsp/PedalDSP.h"
#include "dsp/SignalBlocks.h"
#include "tests/reference/ReferenceBlocks.h"

#include <array>

// The engine as it was first written, one sample at a time: the reference that the engine in
// dsp/ must match bit for bit. Kept as it was but for three mends, each of which can be turned
// off to hear the engine as first written:
// - every ramp ends on its target (the sum of rounded steps left a jump there: a tick 0.6 s after
//   a Mass change or a mode change, when the room size stops);
// - the resonators' level and the speed of sound, which the mode sets, glide to the new mode's
//   values (they jumped: a click at every throw of the lever);
// - the wet pair passes a first-order DC blocker at 3 Hz (the network's loop gain at DC raised a
//   held offset by up to 28 dB).
//
// The Ossick Veltrane reverb: a pre-delay that models the source's travel time, two allpass
// chains, an eight-line feedback delay network, a bank of eight resonators, and an orbit that
// moves the source around the listener.
struct ReferenceMends
{
    bool rampsLandOnTarget = true;
    bool modeConstantsGlide = true;
    bool wetDcBlocked = true;
};

class ReferenceVeltraneDSP : public PedalDSP
{
public:
    static constexpr int numSlots = 7;
    enum Slot { massSlot, gravitySlot, orbitSlot, distanceSlot, mixSlot, modeSlot, activeSlot };

    using Mends = ReferenceMends;
    static constexpr Mends asFirstWritten { false, false, false };

    explicit ReferenceVeltraneDSP (Mends m = {});

    // Allocates: sizes and clears every line for the rate.
    void prepare (double newSampleRate) override;
    // Never allocates. Indices outside the slots are ignored.
    void setParameter (int index, float value) override;
    // Never allocates, locks or throws. Needs a prior prepare().
    void process (juce::AudioBuffer<float>& buffer) override;
    int getLatencySamples() const override { return 0; }

    float getSlotValue (int index) const { return slotValues[static_cast<size_t> (index)]; }

    // Where the orbit has the source now, for tools that draw it. Message or audio thread, read-only.
    struct OrbitView
    {
        float radialOffset, proximity, orbitSine;
        double x, y; // source position around the listener, in orbit-radius units times the radius
    };
    OrbitView getOrbitView() const;

private:

    static constexpr int numLines = 8;
    static constexpr int numDiffusers = 4;
    static constexpr int numResonators = 8;
    static constexpr int controlIntervalSamples = 32;

    void updateCoefficients();
    void renderSamples (float* left, float* right, int numSamples, int mode);

    void updateOrbit (double dt, int mode);
    void initOrbitState();
    void orbitAcceleration (double x, double y, double px, double py, double& ax, double& ay) const;

    double sampleRate = 44100.0;

    std::array<veltrane::DelayLine, numLines> lines;
    std::array<float, numLines> dampState {};
    std::array<float, numLines> lfoPhase {};
    std::array<float, numLines> feedbackGain {};
    std::array<float, numLines> lfoIncrement {};
    std::array<float, numLines> baseDelay {}; // samples

    veltrane::DelayLine preDelayLeft, preDelayRight;
    std::array<veltrane::Allpass, numDiffusers> diffusersLeft, diffusersRight;

    Mends mends;

    blocks::Ramp sizeSmoothed, decaySmoothed, dampingSmoothed, diffusionSmoothed, modDepthSmoothed,
        rotationSmoothed, distanceDelaySmoothed, wetGainSmoothed, dryGainSmoothed, inputGainSmoothed;

    float lfoRate = 0.3f;       // Hz
    float dampCoef = 0.5f;
    float sizeScale = 1.0f;
    float decayTime = 2.0f;     // seconds to -60 dB
    float dampingHz = 6000.0f;
    float diffusion = 0.5f;
    float modDepth = 0.0f;      // samples
    int controlCountdown = 0;   // samples until the next control update
    float speedOfSound = 343.2f; // m/s
    float orbitRadius = 2.0f;
    float gravitationalParameter = 4.93f;
    float radialOffset = 0.0f;
    float proximity = 1.0f;
    float orbitSine = 0.0f;
    float eccentricity = 0.3f;
    float massScale = 1.0f;
    float resonatorGain = 0.5f;

    // The orbit, in normalised units: central body of unit strength, semi-major axis 1.
    double orbitEccentricity = 0.3;
    double meanAnomaly = 0.0;
    double eccentricAnomaly = 0.0;
    double bodyX = 1.0, bodyY = 0.0;
    double bodyVX = 0.0, bodyVY = 1.0;
    double perturberMass = 0.1;
    double perturberRadius = 2.6;
    double perturberAngle = 0.0; // grows without wrapping
    bool integratorReady = false;
    int lastMode = -1;

    std::array<float, numResonators> resPosition {}, resVelocity {};
    std::array<float, numResonators> resStiffness {}, resDamping {};
    std::array<float, numResonators> resGainLeft {}, resGainRight {};

    blocks::Ramp massSmoothed, radialOffsetSmoothed, proximitySmoothed, orbitSineSmoothed;
    blocks::Ramp resonatorGainSmoothed, speedOfSoundSmoothed;

    // The wet pair's DC blocker: its coefficient, and each side's last input and output.
    float dcBlockCoef = 1.0f;
    float dcLastInL = 0.0f, dcLastOutL = 0.0f, dcLastInR = 0.0f, dcLastOutR = 0.0f;

    std::array<float, numSlots> slotValues { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f, 1.0f };
    bool firstBlock = true;
};
