// SPDX-License-Identifier: AGPL-3.0-or-later
#include "core/ParameterLayout.h"

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout (const PedalDefinition& definition)
{
    static constexpr int idVersionHint = 1;
    static constexpr float continuousStep = 0.001f;

    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;

    for (const auto& p : definition.parameters)
    {
        const juce::ParameterID id { p.id, idVersionHint };

        if (! p.choices.isEmpty())
            parameters.push_back (std::make_unique<juce::AudioParameterChoice> (id, p.name, p.choices, static_cast<int> (p.defaultValue)));
        else if (p.isToggle)
            parameters.push_back (std::make_unique<juce::AudioParameterBool> (id, p.name, p.defaultValue > 0.5f));
        else
            parameters.push_back (std::make_unique<juce::AudioParameterFloat> (id, p.name, juce::NormalisableRange<float> (0.0f, 1.0f, continuousStep, 1.0f, false), p.defaultValue));
    }

    return { parameters.begin(), parameters.end() };
}
