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
    // the parent's picture in device pixels (the parent's size times scale), whose corner is at
    // origin there; backdrop is a copy of what the parent draws beneath it. Drawn in the canvas at
    // the parent's device coordinates, the picture has the very pixels of a knob drawn straight
    // onto its parent at that scale; a repaint at rest copies it. Empty images (the default) draw
    // straight every time.
    void setPictureCanvas (juce::Image canvas, juce::Image backdrop, juce::Point<int> origin, float scale);

private:
    void paintTurned (juce::Graphics& g, float angle);

    juce::Image knobImage;
    float rotationRangeDegrees;
    float rotationOffsetDegrees;

    juce::Image canvas, backdrop;
    juce::Point<int> canvasOrigin;
    float canvasScale = 1.0f;
    juce::Rectangle<int> canvasBounds;
    bool pictureDrawn = false;
    float pictureAngle = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobSprite)
};
