// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "core/PedalPluginProcessor.h"
#include "editor/PedalSkinComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The window content: the skin component over the whole area, resizable at the skin's aspect ratio;
// in a window of other proportions, the pedal as large as fits, centred on a dark surround that
// continues the photograph's edges.
class PedalPluginEditor : public juce::AudioProcessorEditor
{
public:
    explicit PedalPluginEditor (PedalPluginProcessor& processor);
    ~PedalPluginEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    PedalSkinComponent& getSkinComponent() { return skinComponent; }

    // The colours around the pedal on each side, where the window's proportions are not its own.
    struct Surround
    {
        juce::Colour left, right, top, bottom;
    };

private:
    PedalSkinComponent skinComponent;
    juce::ComponentBoundsConstrainer constrainer;
    const juce::Rectangle<int> skinArea; // whose proportions the pedal keeps in any window
    const Surround surround;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PedalPluginEditor)
};
