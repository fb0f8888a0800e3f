// SPDX-License-Identifier: AGPL-3.0-or-later
#include "editor/PedalPluginEditor.h"
#include "editor/SkinGeometry.h"

#include <algorithm>

namespace
{
constexpr double minimumWidthFactor = 0.67;
constexpr int maximumWidthFactor = 2;
// Around the pedal where a host gives the window other proportions than the pedal's, if the
// skin cannot be read.
const juce::Colour plainSurround (0xff161616);

// The average colour of count pixels of the image from a point on, a step apart.
juce::Colour averageColour (const juce::Image& image, juce::Point<int> from, juce::Point<int> step, int count)
{
    double red = 0.0, green = 0.0, blue = 0.0;
    for (int i = 0; i < count; ++i)
    {
        const auto pixel = image.getPixelAt (from.x + step.x * i, from.y + step.y * i);
        red += pixel.getRed();
        green += pixel.getGreen();
        blue += pixel.getBlue();
    }
    const auto channel = [count] (double sum) { return static_cast<juce::uint8> (juce::roundToInt (sum / std::max (count, 1))); };
    return juce::Colour (channel (red), channel (green), channel (blue));
}

// Each side of the surround continues the photograph's own edge on that side, so no seam shows
// where they meet: the photograph darkens towards its right and lower edges.
PedalPluginEditor::Surround surroundFor (const PedalDefinition& definition)
{
    const auto skin = juce::ImageCache::getFromMemory (definition.skinImageData, definition.skinImageSize);
    const auto area = definition.skinArea;
    if (! skin.isValid() || area.isEmpty() || ! skin.getBounds().contains (area))
        return { plainSurround, plainSurround, plainSurround, plainSurround };
    return { averageColour (skin, area.getTopLeft(), { 0, 1 }, area.getHeight()),
             averageColour (skin, { area.getRight() - 1, area.getY() }, { 0, 1 }, area.getHeight()),
             averageColour (skin, area.getTopLeft(), { 1, 0 }, area.getWidth()),
             averageColour (skin, { area.getX(), area.getBottom() - 1 }, { 1, 0 }, area.getWidth()) };
}
} // namespace

PedalPluginEditor::PedalPluginEditor (PedalPluginProcessor& pedalProcessor)
    : juce::AudioProcessorEditor (pedalProcessor),
      skinComponent (pedalProcessor.definition, pedalProcessor.apvts, {}),
      skinArea (pedalProcessor.definition.skinArea),
      surround (surroundFor (pedalProcessor.definition))
{
    // The skin and the surround paint every pixel, so nothing behind the editor needs painting.
    setOpaque (true);
    addAndMakeVisible (skinComponent);

    const auto& area = pedalProcessor.definition.skinArea;
    const auto aspect = static_cast<double> (area.getWidth()) / static_cast<double> (area.getHeight());
    constrainer.setFixedAspectRatio (aspect);

    const auto width = pedalProcessor.definition.editorWidth;
    const auto minimumWidth = juce::roundToInt (width * minimumWidthFactor);
    constrainer.setSizeLimits (minimumWidth, juce::roundToInt (minimumWidth / aspect),
                               maximumWidthFactor * width, juce::roundToInt (maximumWidthFactor * width / aspect));
    setConstrainer (&constrainer);
    setResizable (true, true);
    setSize (width, juce::roundToInt (width / aspect));
}

PedalPluginEditor::~PedalPluginEditor() = default;

void PedalPluginEditor::paint (juce::Graphics& g)
{
    // Only the surround: the skin component is opaque and paints the pedal over its own frame.
    const auto frame = skinComponent.getBounds();
    const auto fill = [&g] (juce::Colour colour, juce::Rectangle<int> band)
    {
        g.setColour (colour);
        g.fillRect (band);
    };
    fill (surround.left, { 0, 0, frame.getX(), getHeight() });
    fill (surround.right, { frame.getRight(), 0, getWidth() - frame.getRight(), getHeight() });
    fill (surround.top, { frame.getX(), 0, frame.getWidth(), frame.getY() });
    fill (surround.bottom, { frame.getX(), frame.getBottom(), frame.getWidth(), getHeight() - frame.getBottom() });
}

void PedalPluginEditor::resized()
{
    // Hosts do not all ask for a size first: whatever the window, the whole pedal at its own
    // proportions, as large as fits, centred.
    skinComponent.setBounds (SkinGeometry::fitFrame (skinArea, getLocalBounds()));
}
