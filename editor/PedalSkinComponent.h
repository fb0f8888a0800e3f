// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "core/PedalDefinition.h"
#include "editor/KnobSprite.h"
#include "editor/SkinGeometry.h"
#include "editor/SwitchAreas.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <vector>

// The pedal on screen: the skin, its knobs, the lamp and the lever, all placed from the definition.
class PedalSkinComponent : public juce::Component, public juce::Timer
{
public:
    PedalSkinComponent (const PedalDefinition& definition, juce::AudioProcessorValueTreeState& apvts, const juce::String& parameterPrefix);
    ~PedalSkinComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    // Whether repaints reuse the skin resampled once per size and each knob's last picture (the
    // default), or draw everything afresh as the first versions did; both give the same pixels.
    void setPictureCaching (bool shouldCache);
    bool isPictureCaching() const { return pictureCaching; }

    // Children, for the editor's tests and tools.
    int getNumKnobs() const { return knobSprites.size(); }
    KnobSprite* getKnob (int index) const { return knobSprites[index]; }
    FootSwitchArea* getFootSwitchArea (int index) const { return footSwitchAreas[index]; }
    ModeSwitchArea* getModeSwitchArea (int index) const { return modeSwitchAreas[index]; }
    juce::Rectangle<int> getKeptPictureArea() const { return scaledSkin.getBounds(); }

private:
    std::atomic<float>* currentValue (const juce::String& parameterId) const;
    void paintSkin (juce::Graphics& g) const;
    void prepareScaledSkin (float scale);
    void paintLamp (juce::Graphics& g, const FootSwitchDefinition& footSwitch, const SkinGeometry& geometry) const;

    const PedalDefinition definition;
    juce::AudioProcessorValueTreeState& apvts;
    const juce::String parameterPrefix;
    juce::Image skinImage;
    juce::OwnedArray<KnobSprite> knobSprites;
    // After the knobs, so each attachment is destroyed before the knob it points at.
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>> sliderAttachments;
    juce::OwnedArray<FootSwitchArea> footSwitchAreas;
    juce::OwnedArray<ModeSwitchArea> modeSwitchAreas;
    std::vector<juce::Image> leverImages;

    // The black fill and the skin resampled to the component's size in device pixels (its size
    // times the display's scale), made again when either changes; each knob keeps its last
    // picture in its own square of it.
    bool pictureCaching = true;
    juce::Image scaledSkin;
    float scaledSkinScale = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PedalSkinComponent)
};
