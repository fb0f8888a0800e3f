// SPDX-License-Identifier: AGPL-3.0-or-later
#include "core/PedalDefinition.h"
#include "dsp/OssickVeltraneDSP.h"

#include <BinaryData.h>

// Builds the one pedal's definition: where its controls sit on the skin, its parameter list and
// its engine factory. Controls and list both take their ids from parameterTable, looked up by
// slot, so a knob stays tied to its host parameter when an id changes.
PedalDefinition makePedalDefinition()
{
    static constexpr float knobSweepDegrees = 300.0f;

    PedalDefinition d;
    d.id = "ossick";
    d.name = "Ossick Veltrane";
    d.skinImageData = BinaryData::skin_png;
    d.skinImageSize = BinaryData::skin_pngSize;
    d.skinArea = { 90, 15, 1075, 1195 };
    d.knobRadius = 62;

    using namespace veltrane;
    auto idOf = [] (Slot slot) { return juce::String (parameterTable[slot].id); };

    d.knobs = {
        { idOf (massSlot), 255, 213, knobSweepDegrees, 0.0f },
        { idOf (gravitySlot), 439, 209, knobSweepDegrees, 0.0f },
        { idOf (orbitSlot), 628, 209, knobSweepDegrees, 0.0f },
        { idOf (distanceSlot), 819, 208, knobSweepDegrees, 0.0f },
        { idOf (mixSlot), 1007, 210, knobSweepDegrees, 0.0f },
    };

    FootSwitchDefinition footSwitch;
    footSwitch.parameterId = idOf (activeSlot);
    footSwitch.centre = { 627, 880 };
    footSwitch.hitRadius = 72;
    footSwitch.lampCentre = { 627, 794 };
    footSwitch.glowRadius = 46;
    footSwitch.glowColour = juce::Colour (0xff2c2016);
    footSwitch.lampColour = juce::Colour (0xff3b2208);
    footSwitch.lampRadius = 14;
    d.footSwitches = { footSwitch };

    ModeSwitchDefinition modeSwitch;
    modeSwitch.parameterId = idOf (modeSlot);
    modeSwitch.hitArea = { 895, 375, 195, 117 };
    modeSwitch.spriteArea = { 895, 370, 100, 130 };
    modeSwitch.spriteImageData = BinaryData::lever_png;
    modeSwitch.spriteImageSize = BinaryData::lever_pngSize;
    // Counts the whole choices array, null entries too, while the loop below drops nulls: the
    // mode's row has to fill its array for the lever and the parameter to agree.
    modeSwitch.numPositions = static_cast<int> (std::size (parameterTable[modeSlot].choices));
    d.modeSwitches = { modeSwitch };

    d.editorWidth = 640;

    // Table order must stay slot order, because the processor passes entry i of this list to the
    // engine as parameter i.
    for (const auto& row : veltrane::parameterTable)
    {
        juce::StringArray choices;
        for (const auto* choice : row.choices)
            if (choice != nullptr)
                choices.add (choice);
        d.parameters.push_back ({ row.id, row.name, row.defaultValue, row.isToggle, choices });
    }

    // With no enable parameter, processBlock never skips the engine, and the footswitch's value
    // reaches it like any other parameter.
    d.enableParameterId = {};
    d.stereoOnly = true;
    d.createDSP = []() -> std::unique_ptr<PedalDSP> { return std::make_unique<veltrane::OssickVeltraneDSP>(); };
    return d;
}
