// SPDX-License-Identifier: AGPL-3.0-or-later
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

    // Where the knob keeps its drawn picture between repaints: canvas is this knob's square within
    // an image of the parent's size, backdrop a copy of what the parent draws beneath it. Drawn in
    // the canvas at the parent's coordinates, the picture has the very pixels of a knob drawn
    // straight onto its parent; a repaint at rest copies it. Empty images (the default) draw
    // straight every time.
    void setPictureCanvas (juce::Image canvas, juce::Image backdrop);

private:
    void paintTurned (juce::Graphics& g, float angle);

    juce::Image knobImage;
    float rotationRangeDegrees;
    float rotationOffsetDegrees;

    juce::Image canvas, backdrop;
    bool pictureDrawn = false;
    float pictureAngle = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobSprite)
};
