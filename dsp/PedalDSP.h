// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The engine a pedal supplies. The processor calls every operation on the audio
// path, one at a time, never concurrently.
class PedalDSP
{
public:
    virtual ~PedalDSP() = default;

    // Sizes and clears every buffer for the rate; the only operation that allocates.
    virtual void prepare (double sampleRate) = 0;

    // Stores a parameter value in its own units; takes effect at the next process(). Never allocates.
    virtual void setParameter (int index, float value) = 0;

    // Renders one block in place. Never allocates, locks or throws.
    virtual void process (juce::AudioBuffer<float>& buffer) = 0;

    virtual int getLatencySamples() const = 0;

    // How long the output rings on after the input stops, until it lies 60 dB below its level,
    // for these parameter values (slot order, engine units) at this rate. Any thread: reads
    // nothing the audio thread writes. An engine that does not say rings for no time.
    virtual double getTailSeconds (juce::Span<const float> /*values*/, double /*sampleRate*/) const { return 0.0; }
};
