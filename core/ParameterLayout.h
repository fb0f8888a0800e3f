// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "core/PedalDefinition.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// Each parameter of the layout keeps its value in plain units (a choice's index, a toggle's 0 or 1)
// in an atomic of its own, set with the value itself: the audio thread reads a host's change in the
// block it came with, while the value tree's copy hears of it later, on the message thread.
struct PlainValueSource
{
    std::atomic<float> plainValue { 0.0f };
};

// The parameter's plain value, or null for a parameter not made by the layout.
std::atomic<float>* plainValueOf (juce::AudioProcessorParameter* parameter);

// One host parameter per element of the definition's parameter list, in list order.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout (const PedalDefinition& definition);
