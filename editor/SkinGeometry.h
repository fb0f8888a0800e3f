// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>

// Maps skin pixels onto a component whose width shows the definition's skinArea.
struct SkinGeometry
{
    juce::Rectangle<int> skinArea;
    float scale = 1.0f;

    static SkinGeometry forWidth (juce::Rectangle<int> skinArea, int componentWidth)
    {
        return { skinArea, static_cast<float> (componentWidth) / static_cast<float> (skinArea.getWidth()) };
    }

    // The largest frame of the skinArea's proportions inside bounds, centred: the whole of bounds
    // at the proportioned sizes, where the height is the width over the aspect ratio, rounded.
    static juce::Rectangle<int> fitFrame (juce::Rectangle<int> skinArea, juce::Rectangle<int> bounds)
    {
        const auto aspect = static_cast<double> (skinArea.getWidth()) / static_cast<double> (skinArea.getHeight());
        const auto heightFor = [aspect] (int width) { return juce::roundToInt (width / aspect); };
        auto width = bounds.getWidth();
        if (heightFor (width) > bounds.getHeight())
        {
            // The widest whose rounded height fits, which can be a little past height x aspect.
            width = static_cast<int> (std::ceil (bounds.getHeight() * aspect)) + 1;
            while (width > 0 && heightFor (width) > bounds.getHeight())
                --width;
        }
        width = std::max (width, 0);
        const auto height = std::max (heightFor (width), 0);
        return { bounds.getX() + (bounds.getWidth() - width) / 2, bounds.getY() + (bounds.getHeight() - height) / 2, width, height };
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
