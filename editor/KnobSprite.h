#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A rotary knob that shows its piece of the skin photograph, turned with its value.
class KnobSprite : public juce::Slider
{
public:
    KnobSprite (juce::Image knobImage, float rotationRangeDegrees, float rotationOffsetDegrees);
    ~KnobSprite() override;

    void paint (juce::Graphics& g) override;

    // The turn of the picture for the current value, radians, clockwise positive.
    float getAngleRadians();

private:
    juce::Image knobImage;
    float rotationRangeDegrees;
    float rotationOffsetDegrees;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobSprite)
};
