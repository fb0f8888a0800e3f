// SPDX-License-Identifier: AGPL-3.0-or-later
#include "core/PedalPluginProcessor.h"
#include "tests/RecordingEngine.h"

#include <gtest/gtest.h>

namespace
{
// A processor whose parameters come from the given list, to look at what the layout made.
struct LayoutFixture
{
    // Hands the log to the engine's definition, so the test and the processor's engine share one
    // record of calls.
    explicit LayoutFixture (std::vector<ParameterDefinition> parameters)
        : processor (RecordingEngine::definitionWith (std::move (parameters), log))
    {
    }

    // Null when no parameter has this id.
    juce::RangedAudioParameter* parameter (const juce::String& id) { return processor.apvts.getParameter (id); }
    // The value in the parameter's own units: a choice's index, 0 or 1 for a toggle. The id must
    // exist, since the pointer is dereferenced unchecked.
    float raw (const juce::String& id) { return processor.apvts.getRawParameterValue (id)->load(); }

    // Has to stay above the processor: members are initialised in the order they are declared, and
    // the processor's initialiser uses the log.
    std::shared_ptr<RecordingEngine::Log> log = std::make_shared<RecordingEngine::Log>();
    PedalPluginProcessor processor;
};
} // namespace

TEST (ParameterLayout, KindFollowsChoicesThenToggle)
{
    // Each entry is id, name, default, toggle flag and choices. The last has both the flag and
    // choices, and the choices win.
    LayoutFixture f ({
        { "plain", "Plain", 0.25f, false, {} },
        { "toggle", "Toggle", 1.0f, true, {} },
        { "choice", "Choice", 1.0f, false, { "A", "B", "C" } },
        { "both", "Both", 0.0f, true, { "X", "Y" } },
    });

    EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (f.parameter ("plain")), nullptr);
    EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (f.parameter ("toggle")), nullptr);
    EXPECT_NE (dynamic_cast<juce::AudioParameterChoice*> (f.parameter ("choice")), nullptr);

    auto* both = dynamic_cast<juce::AudioParameterChoice*> (f.parameter ("both"));
    ASSERT_NE (both, nullptr);
    EXPECT_EQ (both->choices, juce::StringArray ({ "X", "Y" }));
}

TEST (ParameterLayout, DefaultsAreRoundedByKind)
{
    struct Case
    {
        ParameterDefinition definition;
        // In the parameter's own units, not normalised to 0..1.
        float expectedRaw;
    };
    // A choice's default loses its fraction, so 1.9 selects index 1, not 2. A toggle is on only
    // above one half: 0.5 gives off, 0.51 on.
    const Case cases[] = {
        { { "choiceTruncated", "C", 1.9f, false, { "a", "b", "c" } }, 1.0f },
        { { "choiceZero", "C", 0.0f, false, { "a", "b", "c" } }, 0.0f },
        { { "toggleHalf", "T", 0.5f, true, {} }, 0.0f },
        { { "toggleAboveHalf", "T", 0.51f, true, {} }, 1.0f },
        { { "continuous", "F", 0.25f, false, {} }, 0.25f },
    };

    std::vector<ParameterDefinition> definitions;
    for (const auto& c : cases)
        definitions.push_back (c.definition);
    LayoutFixture f (definitions);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.definition.id);
        EXPECT_FLOAT_EQ (f.raw (c.definition.id), c.expectedRaw);
        // The default is reported normalised: index 1 of three choices becomes 0.5.
        EXPECT_FLOAT_EQ (f.parameter (c.definition.id)->getDefaultValue(), f.parameter (c.definition.id)->convertTo0to1 (c.expectedRaw));
    }
}

TEST (ParameterLayout, TheOnePedalInHostOrder)
{
    PedalPluginProcessor processor (makePedalDefinition());
    const auto& params = processor.getParameters();

    // Compared by position, so swapping two parameters fails here even if their ids and names are
    // intact.
    const char* ids[] = { "mass", "gravity", "orbit", "distance", "mix", "mode", "active" };
    const char* names[] = { "Mass", "Gravity", "Orbit", "Distance", "Mix", "Mode", "Active" };
    ASSERT_EQ (params.size(), 7);

    for (int i = 0; i < 7; ++i)
    {
        // The processor's list holds base-class pointers; the id is read through the derived type.
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), ids[i]);
        EXPECT_EQ (p->getName (100), names[i]);
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_TRUE (p->getLabel().isEmpty());
    }

    // Positions 5 and 6 are "mode" and "active" in the list above.
    auto* mode = dynamic_cast<juce::AudioParameterChoice*> (params[5]);
    ASSERT_NE (mode, nullptr);
    EXPECT_EQ (mode->getIndex(), 0);
    EXPECT_EQ (mode->getCurrentValueAsText(), "Apple");

    auto* active = dynamic_cast<juce::AudioParameterBool*> (params[6]);
    ASSERT_NE (active, nullptr);
    EXPECT_TRUE (active->get());
}

TEST (ParameterLayout, ContinuousValuesSnapToThousandths)
{
    PedalPluginProcessor processor (makePedalDefinition());
    auto* mass = processor.apvts.getParameter ("mass");
    const auto& range = mass->getNormalisableRange();

    EXPECT_FLOAT_EQ (range.start, 0.0f);
    EXPECT_FLOAT_EQ (range.end, 1.0f);
    EXPECT_FLOAT_EQ (range.interval, 0.001f);
    EXPECT_FLOAT_EQ (range.skew, 1.0f);
    EXPECT_FALSE (range.symmetricSkew);

    // Rounded to the nearest step, not cut off: 0.12345 is 123.45 steps and goes to 123, 0.12351
    // is 123.51 and goes to 124. The last two pairs land on the ends of the range.
    const std::pair<float, float> cases[] = { { 0.12345f, 0.123f }, { 0.12351f, 0.124f }, { 0.0004f, 0.0f }, { 0.9996f, 1.0f } };
    for (const auto& [hostValue, expected] : cases)
    {
        // Takes a normalised value. With a range of 0 to 1 and no skew that equals the parameter's
        // own value, so the pairs need no conversion.
        mass->setValueNotifyingHost (hostValue);
        EXPECT_NEAR (processor.apvts.getRawParameterValue ("mass")->load(), expected, 1e-6f) << hostValue;
    }
}

TEST (ParameterLayout, EmptyListMakesNoParametersAndHandsNothingOver)
{
    LayoutFixture f ({});
    EXPECT_TRUE (f.processor.getParameters().isEmpty());

    f.processor.prepareToPlay (48000.0, 64);
    // Shorter than the 64 samples prepared for, as a host's block may be.
    juce::AudioBuffer<float> buffer (2, 16);
    juce::MidiBuffer midi;
    f.processor.processBlock (buffer, midi);

    EXPECT_TRUE (f.log->ofKind (RecordingEngine::Call::Kind::setParameter).empty());
    // The engine still gets its one process call for the one block, with no parameters to set.
    EXPECT_EQ (f.log->ofKind (RecordingEngine::Call::Kind::process).size(), 1u);
}
