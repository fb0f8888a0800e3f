// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "dsp/DcBlocker.h"
#include "dsp/Diffusers.h"
#include "dsp/FeedbackNetwork.h"
#include "dsp/KnobMapping.h"
#include "dsp/Orbit.h"
#include "dsp/PedalDSP.h"
#include "dsp/PropagationDelay.h"
#include "dsp/ResonatorBank.h"
#include "dsp/RunSmoother.h"

#include <array>
#include <cstddef>

namespace veltrane
{
// The Ossick Veltrane reverb: a pre-delay that models the source's travel time, two allpass
// chains, an eight-line feedback delay network, a bank of eight resonators, and an orbit that
// moves the source around the listener.
class OssickVeltraneDSP : public PedalDSP
{
public:
    // Control-rate work (coefficients, orbit) happens once every this many samples.
    static constexpr int controlIntervalSamples = 32;

    OssickVeltraneDSP() = default;

    // Allocates: sizes and clears every line for the rate. Takes the fastest sine that returns
    // the maths library's bits here (checked once per process).
    void prepare (double newSampleRate) override;
    // Never allocates. Indices outside the slots are ignored.
    void setParameter (int index, float value) override;
    // Never allocates, locks or throws. Needs a prior prepare().
    void process (juce::AudioBuffer<float>& buffer) override;
    int getLatencySamples() const override { return 0; }
    // Missing slots take their construction values. Any thread.
    double getTailSeconds (juce::Span<const float> values, double sampleRate) const override;

    float getSlotValue (int index) const { return slotValues[static_cast<std::size_t> (index)]; }

    // Where the orbit has the source now, for tools that draw it. Call it from the thread that
    // calls process(), between blocks: it reads the audio thread's orbit state unsynchronised.
    struct OrbitView
    {
        float radialOffset, proximity, orbitSine;
        double x, y; // source position around the listener, in metres
    };
    OrbitView getOrbitView() const;

    // The per-sample controls, each ramping to its block target.
    struct Smoothers
    {
        RunSmoother size, decay, damping, diffusion, modDepth, rotation, propagation, wet, dry, inputGate, mass;
        RunSmoother radialOffset, proximity, orbitSine;
        // What the mode sets glides too, so that the lever does not click.
        RunSmoother resonatorGain, speedOfSound;
    };

    // Read-only views of the parts, for tests and tools.
    double getSampleRate() const noexcept { return sampleRate; }
    bool isAwaitingFirstBlock() const noexcept { return firstBlock; }
    int getMode() const noexcept { return mode; } // -1 until the first block after prepare()
    int getSamplesUntilControlUpdate() const noexcept { return controlCountdown; }
    int getPreDelaySize() const noexcept { return propagation.getSize(); }
    const Smoothers& getSmoothers() const noexcept { return smoothers; }
    const FeedbackNetwork& getNetwork() const noexcept { return network; }
    const Diffusers& getDiffusers() const noexcept { return diffusers; }
    const ResonatorBank& getResonators() const noexcept { return resonators; }
    // The orbit where the audio has it (its state may run ahead).
    Orbit getOrbit() const noexcept;

    // Which instruction set's build of the inner loops runs, with its sines: prepare() picks the
    // widest this processor runs, and the tests any other. All give the same bits.
    void setKernels (const EngineKernels& newKernels) noexcept;
    const EngineKernels& getKernels() const noexcept { return kernels; }

private:
    static constexpr int maxRunSamples = controlIntervalSamples;

    void startBlock();
    void renderRun (float* left, float* right, int n, bool controlDue) noexcept;

    double sampleRate = 44100.0;
    SlotValues slotValues = defaultSlotValues();

    // Block head: the knobs' targets, recomputed only when a slot changed.
    KnobTargets targets;
    std::array<float, numSlots> mappedSlots{};
    bool hasTargets = false;
    bool firstBlock = true;
    int mode = -1;
    int controlCountdown = 0; // samples until the next control update

    Smoothers smoothers;

    // The signal path, in the order the sound passes through it.
    PropagationDelay propagation;
    Diffusers diffusers;
    FeedbackNetwork network;
    ResonatorBank resonators;
    DcBlocker wetDcBlocker;
    Orbit orbit;
    Orbit::Settings orbitSettings;
    // The orbit's control updates for the rest of the block, worked out together (a block longer
    // than a batch takes several), each used within the block.
    struct OrbitUpdates
    {
        std::array<Orbit::Output, Orbit::maxUpdatesAtOnce> outputs{};
        int count = 0, used = 0;

        bool pending() const noexcept { return used < count; }
    };
    OrbitUpdates orbitUpdates;
    EngineKernels kernels = engineKernelsFor (InstructionSet::baseline);

    // One run's worth of per-sample values, between the stages; loops run over whole vectors of
    // four, so a run's last vector may hold values past its end, computed and never used.
    struct RunBuffers
    {
        alignas (16) float inputLeft[maxRunSamples], inputRight[maxRunSamples];
        alignas (16) float size[maxRunSamples], decay[maxRunSamples], damping[maxRunSamples], diffusion[maxRunSamples],
            modDepth[maxRunSamples], rotation[maxRunSamples], propagation[maxRunSamples], wet[maxRunSamples], dry[maxRunSamples],
            gate[maxRunSamples], mass[maxRunSamples], resonatorGain[maxRunSamples], speedOfSound[maxRunSamples];
        alignas (16) float radialOffset[maxRunSamples], proximity[maxRunSamples], orbitSine[maxRunSamples];
        alignas (16) float gatedLeft[maxRunSamples], gatedRight[maxRunSamples], delay[maxRunSamples];
        alignas (16) float inLeft[maxRunSamples], inRight[maxRunSamples], mono[maxRunSamples], tapLeft[maxRunSamples],
            tapRight[maxRunSamples], resLeft[maxRunSamples], resRight[maxRunSamples], wetLeft[maxRunSamples], wetRight[maxRunSamples];
        alignas (16) float theta[maxRunSamples], cosTheta[maxRunSamples], sinTheta[maxRunSamples];
    };
    RunBuffers run{};
};
} // namespace veltrane
