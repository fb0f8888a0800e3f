// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "dsp/PedalDSP.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <memory>
#include <vector>

// All geometry is in pixels of the full skin picture, origin top-left, y down.

struct KnobDefinition
{
    juce::String parameterId;
    int centreX = 0;
    int centreY = 0;
    float rotationRangeDegrees = 0.0f;
    float rotationOffsetDegrees = 0.0f;
};

struct FootSwitchDefinition
{
    juce::String parameterId;
    juce::Point<int> centre;
    int hitRadius = 0;
    juce::Point<int> lampCentre;
    int glowRadius = 0;
    juce::Colour glowColour;
    juce::Colour lampColour;
    int lampRadius = 0; // 0 or less: derived from glowRadius
};

struct ModeSwitchDefinition
{
    juce::String parameterId;
    juce::Rectangle<int> hitArea;
    juce::Rectangle<int> spriteArea;     // one frame; frames stack vertically in the sprite
    const void* spriteImageData = nullptr; // embedded resource, not owned
    int spriteImageSize = 0;
    int numPositions = 0;
};

struct ParameterDefinition
{
    juce::String id;
    juce::String name;
    float defaultValue = 0.0f; // in the parameter's own units
    bool isToggle = false;
    juce::StringArray choices; // not empty: a choice parameter, whatever isToggle says
};

// Everything that makes one pedal differ from another. A plain value, copied, never shared.
struct PedalDefinition
{
    juce::String id;
    juce::String name;
    const void* skinImageData = nullptr; // embedded resource, not owned
    int skinImageSize = 0;
    juce::Rectangle<int> skinArea;
    int knobRadius = 70;
    std::vector<KnobDefinition> knobs;
    std::vector<FootSwitchDefinition> footSwitches;
    std::vector<ModeSwitchDefinition> modeSwitches;
    int editorWidth = 453;
    std::vector<ParameterDefinition> parameters;
    juce::String enableParameterId; // empty: the engine runs on every block
    bool stereoOnly = false;
    std::function<std::unique_ptr<PedalDSP>()> createDSP;
};

// The one pedal of this build.
PedalDefinition makePedalDefinition();
