// SPDX-License-Identifier: AGPL-3.0-or-later
#include "core/ParameterLayout.h"

namespace
{
// Turns the definition's parameter list into JUCE parameters that also publish their value in
// plain units through an atomic. Each class seeds the atomic when constructed and refreshes it in
// valueChanged, and plainValueOf finds it again from the base pointer for the processor to read on
// each block.
class PlainFloat final : public juce::AudioParameterFloat, public PlainValueSource
{
public:
    // A virtual call made during the base's construction can't reach the override below, so the
    // default is copied here; otherwise plainValue would stay 0 until the first change.
    template <typename... Args>
    explicit PlainFloat (Args&&... args) : juce::AudioParameterFloat (std::forward<Args> (args)...) { plainValue = get(); }

private:
    void valueChanged (float newValue) override { plainValue = newValue; }
};

class PlainChoice final : public juce::AudioParameterChoice, public PlainValueSource
{
public:
    template <typename... Args>
    explicit PlainChoice (Args&&... args) : juce::AudioParameterChoice (std::forward<Args> (args)...) { plainValue = static_cast<float> (getIndex()); }

private:
    // The index itself, not the host's normalised value: the last of three choices gives 2, where
    // the host sees 1.
    void valueChanged (int newIndex) override { plainValue = static_cast<float> (newIndex); }
};

class PlainBool final : public juce::AudioParameterBool, public PlainValueSource
{
public:
    template <typename... Args>
    explicit PlainBool (Args&&... args) : juce::AudioParameterBool (std::forward<Args> (args)...) { plainValue = get() ? 1.0f : 0.0f; }

private:
    void valueChanged (bool newValue) override { plainValue = newValue ? 1.0f : 0.0f; }
};
} // namespace

std::atomic<float>* plainValueOf (juce::AudioProcessorParameter* parameter)
{
    // A cast across to the second base, so it needs the run-time type; a null parameter also gives
    // null.
    auto* source = dynamic_cast<PlainValueSource*> (parameter);
    return source != nullptr ? &source->plainValue : nullptr;
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout (const PedalDefinition& definition)
{
    static constexpr int idVersionHint = 1;
    static constexpr float continuousStep = 0.001f;

    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;

    for (const auto& p : definition.parameters)
    {
        const juce::ParameterID id { p.id, idVersionHint };

        // Choices are tested before isToggle, so they win when both are set. A choice's default is
        // cut to a whole index, and a toggle defaulting to exactly 0.5 starts off.
        if (! p.choices.isEmpty())
            parameters.push_back (std::make_unique<PlainChoice> (id, p.name, p.choices, static_cast<int> (p.defaultValue)));
        else if (p.isToggle)
            parameters.push_back (std::make_unique<PlainBool> (id, p.name, p.defaultValue > 0.5f));
        else
            parameters.push_back (std::make_unique<PlainFloat> (id, p.name, juce::NormalisableRange<float> (0.0f, 1.0f, continuousStep, 1.0f, false), p.defaultValue));
    }

    return { parameters.begin(), parameters.end() };
}
