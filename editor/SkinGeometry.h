#pragma once

#include <juce_graphics/juce_graphics.h>

// Maps skin pixels onto a component whose width shows the definition's skinArea.
struct SkinGeometry
{
    juce::Rectangle<int> skinArea;
    float scale = 1.0f;

    static SkinGeometry forWidth (juce::Rectangle<int> skinArea, int componentWidth)
    {
        return { skinArea, static_cast<float> (componentWidth) / static_cast<float> (skinArea.getWidth()) };
    }

    float mapX (int skinX) const { return static_cast<float> (skinX - skinArea.getX()) * scale; }
    float mapY (int skinY) const { return static_cast<float> (skinY - skinArea.getY()) * scale; }
    float mapLength (int skinLength) const { return static_cast<float> (skinLength) * scale; }

    // Each coordinate and length is rounded on its own, halves to even.
    juce::Rectangle<int> mapSquare (juce::Point<int> skinCentre, int skinRadius) const
    {
        const auto r = mapLength (skinRadius);
        return { juce::roundToInt (mapX (skinCentre.x) - r),
                 juce::roundToInt (mapY (skinCentre.y) - r),
                 juce::roundToInt (mapLength (skinRadius + skinRadius)),
                 juce::roundToInt (mapLength (skinRadius + skinRadius)) };
    }

    juce::Rectangle<int> mapRectangle (juce::Rectangle<int> skinRect) const
    {
        return { juce::roundToInt (mapX (skinRect.getX())),
                 juce::roundToInt (mapY (skinRect.getY())),
                 juce::roundToInt (mapLength (skinRect.getWidth())),
                 juce::roundToInt (mapLength (skinRect.getHeight())) };
    }
};
