// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "core/PedalDefinition.h"

#include <juce_audio_processors/juce_audio_processors.h>

// One host parameter per element of the definition's parameter list, in list order.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout (const PedalDefinition& definition);
