#include "editor/PedalPluginEditor.h"

namespace
{
constexpr double minimumWidthFactor = 0.67;
constexpr int maximumWidthFactor = 2;
} // namespace

PedalPluginEditor::PedalPluginEditor (PedalPluginProcessor& pedalProcessor)
    : juce::AudioProcessorEditor (pedalProcessor),
      skinComponent (pedalProcessor.definition, pedalProcessor.apvts, {})
{
    // The skin paints every pixel, so nothing behind the editor needs painting or clearing.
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

void PedalPluginEditor::resized()
{
    skinComponent.setBounds (getLocalBounds());
}
