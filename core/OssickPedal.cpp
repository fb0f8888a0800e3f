#include "core/PedalDefinition.h"
#include "dsp/OssickVeltraneDSP.h"

#include <BinaryData.h>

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

    d.knobs = {
        { "mass", 255, 213, knobSweepDegrees, 0.0f },
        { "gravity", 439, 209, knobSweepDegrees, 0.0f },
        { "orbit", 628, 209, knobSweepDegrees, 0.0f },
        { "distance", 819, 208, knobSweepDegrees, 0.0f },
        { "mix", 1007, 210, knobSweepDegrees, 0.0f },
    };

    FootSwitchDefinition footSwitch;
    footSwitch.parameterId = "active";
    footSwitch.centre = { 627, 880 };
    footSwitch.hitRadius = 72;
    footSwitch.lampCentre = { 627, 794 };
    footSwitch.glowRadius = 46;
    footSwitch.glowColour = juce::Colour (0xff2c2016);
    footSwitch.lampColour = juce::Colour (0xff3b2208);
    footSwitch.lampRadius = 14;
    d.footSwitches = { footSwitch };

    ModeSwitchDefinition modeSwitch;
    modeSwitch.parameterId = "mode";
    modeSwitch.hitArea = { 895, 375, 195, 117 };
    modeSwitch.spriteArea = { 895, 370, 100, 130 };
    modeSwitch.spriteImageData = BinaryData::lever_png;
    modeSwitch.spriteImageSize = BinaryData::lever_pngSize;
    modeSwitch.numPositions = 3;
    d.modeSwitches = { modeSwitch };

    d.editorWidth = 640;

    d.parameters = {
        { "mass", "Mass", 0.5f, false, {} },
        { "gravity", "Gravity", 0.5f, false, {} },
        { "orbit", "Orbit", 0.5f, false, {} },
        { "distance", "Distance", 0.5f, false, {} },
        { "mix", "Mix", 0.5f, false, {} },
        { "mode", "Mode", 0.0f, false, { "Apple", "Orbital", "Principia" } },
        { "active", "Active", 1.0f, true, {} },
    };

    d.enableParameterId = {};
    d.stereoOnly = true;
    d.createDSP = []() -> std::unique_ptr<PedalDSP> { return std::make_unique<OssickVeltraneDSP>(); };
    return d;
}
