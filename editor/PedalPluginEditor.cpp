#include "editor/PedalPluginEditor.h"
#include "editor/SkinGeometry.h"

namespace
{
constexpr double minimumWidthFactor = 0.67;
constexpr int maximumWidthFactor = 2;
// Around the pedal where a host gives the window other proportions than the pedal's.
const juce::Colour surroundColour (0xff161616);
} // namespace

PedalPluginEditor::PedalPluginEditor (PedalPluginProcessor& pedalProcessor)
    : juce::AudioProcessorEditor (pedalProcessor),
      skinComponent (pedalProcessor.definition, pedalProcessor.apvts, {}),
      skinArea (pedalProcessor.definition.skinArea)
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
    g.fillAll (surroundColour);
}

void PedalPluginEditor::resized()
{
    // Hosts do not all ask for a size first: whatever the window, the whole pedal at its own
    // proportions, as large as fits, centred.
    skinComponent.setBounds (SkinGeometry::fitFrame (skinArea, getLocalBounds()));
}
