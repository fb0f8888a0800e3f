// SPDX-License-Identifier: AGPL-3.0-or-later
#include "core/PedalPluginProcessor.h"
#include "tests/RecordingEngine.h"

#include <gtest/gtest.h>

// Puts a host's questions to the plug-in processor and checks the answers: fixed properties,
// program calls, tail length and bus layouts. The definition given to the constructor supplies the
// engine, the parameters and the layout rule, so tests vary the definition to vary the behaviour.
// Tail length is asked of a recording engine, whose log shows what it was handed, and then of the
// pedal's own engine.
TEST (HostProperties, FixedAnswers)
{
    PedalPluginProcessor processor (makePedalDefinition());
    EXPECT_EQ (processor.getName(), "Ossick Veltrane");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    EXPECT_EQ (processor.getBypassParameter(), nullptr);

    EXPECT_EQ (processor.getNumPrograms(), 1);
    // There is one program, so 3 is past the end and the current program must stay 0.
    processor.setCurrentProgram (3);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    for (int index : { 0, 5, -1 })
        EXPECT_TRUE (processor.getProgramName (index).isEmpty()) << index;
    processor.changeProgramName (0, "Renamed");
    EXPECT_TRUE (processor.getProgramName (0).isEmpty());
}

TEST (HostProperties, TailFollowsTheParametersAndTheEngine)
{
    // The processor hands the engine the parameters' current values; the engine's own answer is
    // checked against a measurement in TailTest.
    auto log = std::make_shared<RecordingEngine::Log>();
    // The log is shared with the engine inside the processor, so the test can set the engine's
    // answer and later read the arguments it received.
    PedalPluginProcessor recorder (RecordingEngine::definitionWith ({ { "a", "A", 0.25f, false, {} }, { "b", "B", 0.75f, false, {} } }, log));
    log->tailSeconds = 3.5;
    EXPECT_EQ (recorder.getTailLengthSeconds(), 3.5);
    ASSERT_EQ (log->tailValues.size(), 2u);
    EXPECT_FLOAT_EQ (log->tailValues[0], 0.25f);
    EXPECT_FLOAT_EQ (log->tailValues[1], 0.75f);
    EXPECT_EQ (log->tailRate, 48000.0); // before the host prepares it

    recorder.setRateAndBufferSizeDetails (96000.0, 64); // as the wrappers do before preparing
    recorder.prepareToPlay (96000.0, 64);
    recorder.getParameters()[0]->setValueNotifyingHost (1.0f);
    // The result is not needed; the call refreshes the log, which still holds the values and rate
    // of the first query.
    recorder.getTailLengthSeconds();
    EXPECT_FLOAT_EQ (log->tailValues[0], 1.0f);
    EXPECT_EQ (log->tailRate, 96000.0);

    // The pedal's engine: a heavier mass rings longer.
    PedalPluginProcessor processor (makePedalDefinition());
    const auto atNoon = processor.getTailLengthSeconds();
    EXPECT_GT (atNoon, 1.0);
    processor.apvts.getParameter ("mass")->setValueNotifyingHost (1.0f);
    // No block or new preparation comes between the two queries, so the tail must be worked out
    // from the parameter's present value.
    EXPECT_GT (processor.getTailLengthSeconds(), atNoon * 2.0);
}

TEST (HostProperties, BusLayoutRule)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        const char* what;
        Set in, out;
        bool stereoOnly, supported;
    };
    // With stereoOnly set, only stereo in and out passes. Without it mono to mono passes too, but
    // both sides must still match, so mono to stereo is refused either way.
    const Case cases[] = {
        { "stereo", Set::stereo(), Set::stereo(), true, true },
        { "mono", Set::mono(), Set::mono(), true, false },
        { "mono to stereo", Set::mono(), Set::stereo(), true, false },
        { "stereo to mono", Set::stereo(), Set::mono(), true, false },
        { "5.1", Set::create5point1(), Set::create5point1(), true, false },
        { "disabled", Set::disabled(), Set::disabled(), true, false },
        { "mono, not stereo-only", Set::mono(), Set::mono(), false, true },
        { "stereo, not stereo-only", Set::stereo(), Set::stereo(), false, true },
        { "mono to stereo, not stereo-only", Set::mono(), Set::stereo(), false, false },
        { "disabled, not stereo-only", Set::disabled(), Set::disabled(), false, false },
        { "5.1, not stereo-only", Set::create5point1(), Set::create5point1(), false, false },
    };

    for (const auto& c : cases)
    {
        auto definition = makePedalDefinition();
        // The flag must be set before the processor is built from the definition, hence a new
        // processor for each case.
        definition.stereoOnly = c.stereoOnly;
        PedalPluginProcessor processor (definition);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.supported) << c.what;
    }

    // With no buses at all both sides are the empty set.
    PedalPluginProcessor processor (makePedalDefinition());
    EXPECT_FALSE (processor.checkBusesLayoutSupported ({}));
}
