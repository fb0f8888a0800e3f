/*
 * Wraps a borrowed engine and gives tests direct access to its state, with no copy of its own.
 * Readings are taken from the live engine at each call, so they change as it is prepared or
 * processes audio. A test can pose the orbit through the writable references, run a single private
 * step, then read the results, without rendering a block.
 */
#pragma once

#include "dsp/OssickVeltraneDSP.h"

// Reaches inside the engine for tests: its members and private steps, by name.
struct OssickVeltraneDSPProbe
{
    // A reference, so the engine must outlive the probe, and a probe cannot be pointed at another
    // engine later.
    OssickVeltraneDSP& dsp;

    double sampleRate() const { return dsp.sampleRate; }
    bool firstBlock() const { return dsp.firstBlock; }
    int lastMode() const { return dsp.lastMode; }
    int controlCountdown() const { return dsp.controlCountdown; }

    // The index goes straight to the engine's array with no check here, so the caller must keep it
    // in range.
    int lineSize (size_t i) const { return dsp.lines[i].size; }
    float baseDelay (size_t i) const { return dsp.baseDelay[i]; }
    float feedbackGain (size_t i) const { return dsp.feedbackGain[i]; }
    int preDelaySize (bool left) const { return left ? dsp.preDelayLeft.size : dsp.preDelayRight.size; }
    int diffuserSize (bool left, size_t k) const { return left ? dsp.diffusersLeft[k].size : dsp.diffusersRight[k].size; }
    float resStiffness (size_t k) const { return dsp.resStiffness[k]; }
    float resDamping (size_t k) const { return dsp.resDamping[k]; }

    // Const references let a test read a smoother's current and target values but not advance it,
    // since getNextValue() is non-const.
    const juce::SmoothedValue<float>& size() const { return dsp.sizeSmoothed; }
    const juce::SmoothedValue<float>& decay() const { return dsp.decaySmoothed; }
    const juce::SmoothedValue<float>& damping() const { return dsp.dampingSmoothed; }
    const juce::SmoothedValue<float>& diffusion() const { return dsp.diffusionSmoothed; }
    const juce::SmoothedValue<float>& modDepth() const { return dsp.modDepthSmoothed; }
    const juce::SmoothedValue<float>& rotation() const { return dsp.rotationSmoothed; }
    const juce::SmoothedValue<float>& propagation() const { return dsp.distanceDelaySmoothed; }
    const juce::SmoothedValue<float>& wet() const { return dsp.wetGainSmoothed; }
    const juce::SmoothedValue<float>& dry() const { return dsp.dryGainSmoothed; }
    const juce::SmoothedValue<float>& inputGate() const { return dsp.inputGainSmoothed; }
    const juce::SmoothedValue<float>& mass() const { return dsp.massSmoothed; }

    // Orbit inputs, state and outputs, writable so a test can pose the orbit.
    float& orbitRadius() { return dsp.orbitRadius; }
    // Writing through the result changes the engine at once, bypassing setParameter(). Plain auto
    // would take a copy, and writes to that would not reach the engine.
    float& gravitationalParameter() { return dsp.gravitationalParameter; }
    float& eccentricity() { return dsp.eccentricity; }
    float& massScale() { return dsp.massScale; }
    float& decayTime() { return dsp.decayTime; }
    float& sizeScale() { return dsp.sizeScale; }
    double& perturberMass() { return dsp.perturberMass; }
    double& meanAnomaly() { return dsp.meanAnomaly; }
    double& eccentricAnomaly() { return dsp.eccentricAnomaly; }
    double& bodyX() { return dsp.bodyX; }
    double& bodyY() { return dsp.bodyY; }
    double& bodyVX() { return dsp.bodyVX; }
    double& bodyVY() { return dsp.bodyVY; }
    bool& integratorReady() { return dsp.integratorReady; }
    float radialOffset() const { return dsp.radialOffset; }
    float proximity() const { return dsp.proximity; }
    float orbitSine() const { return dsp.orbitSine; }

    // Leaves only the feedback network in the wet path.
    void muteResonators()
    {
        // Both channels are zeroed, and the mute lasts only until something writes these gains
        // again.
        dsp.resGainLeft.fill (0.0f);
        dsp.resGainRight.fill (0.0f);
    }

    // The mode is the caller's argument, independent of what lastMode() reports.
    void updateOrbit (double dt, int mode) { dsp.updateOrbit (dt, mode); }
    void updateCoefficients() { dsp.updateCoefficients(); }
};
