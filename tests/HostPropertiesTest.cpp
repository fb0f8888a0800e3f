#include "core/PedalPluginProcessor.h"
#include "tests/RecordingEngine.h"

#include <gtest/gtest.h>

TEST (HostProperties, FixedAnswers)
{
    PedalPluginProcessor processor (makePedalDefinition());
    EXPECT_EQ (processor.getName(), "Ossick Veltrane");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    EXPECT_EQ (processor.getBypassParameter(), nullptr);

    EXPECT_EQ (processor.getNumPrograms(), 1);
    processor.setCurrentProgram (3);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    for (int index : { 0, 5, -1 })
        EXPECT_TRUE (processor.getProgramName (index).isEmpty()) << index;
    processor.changeProgramName (0, "Renamed");
    EXPECT_TRUE (processor.getProgramName (0).isEmpty());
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
