#pragma once

#include "core/PedalPluginProcessor.h"
#include "editor/PedalSkinComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The window content: the skin component over the whole area, resizable at the skin's aspect ratio.
class PedalPluginEditor : public juce::AudioProcessorEditor
{
public:
    explicit PedalPluginEditor (PedalPluginProcessor& processor);
    ~PedalPluginEditor() override;

    void resized() override;

    PedalSkinComponent& getSkinComponent() { return skinComponent; }

private:
    PedalSkinComponent skinComponent;
    juce::ComponentBoundsConstrainer constrainer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PedalPluginEditor)
};
