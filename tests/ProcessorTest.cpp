// SPDX-License-Identifier: AGPL-3.0-or-later
#include "core/PedalPluginProcessor.h"
#include "tests/RecordingEngine.h"

#include <gtest/gtest.h>

using Kind = RecordingEngine::Call::Kind;

namespace
{
// The real pedal's parameters, driving a recording engine.
struct ProcessorFixture : testing::Test
{
    // Shared between the test and the engine, so the test can read the calls after each block. It
    // must stay declared above `processor`, whose initializer passes it on, because members are
    // initialized in declaration order.
    std::shared_ptr<RecordingEngine::Log> log = std::make_shared<RecordingEngine::Log>();
    PedalPluginProcessor processor { RecordingEngine::definitionWith (makePedalDefinition().parameters, log) };
    juce::MidiBuffer midi;

    // Takes a value in the parameter's own units and normalizes it, since setValueNotifyingHost
    // expects 0 to 1. The id must exist: getParameter gives null for an unknown one and the next
    // line dereferences it.
    void setRaw (const juce::String& id, float raw)
    {
        auto* p = processor.apvts.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (raw));
    }

    // Sends one silent stereo block through the processor. A count of 0 is allowed and gives an
    // empty buffer.
    void runBlock (int numSamples)
    {
        juce::AudioBuffer<float> buffer (2, numSamples);
        buffer.clear();
        processor.processBlock (buffer, midi);
    }

    // The values handed over in the latest block, by slot.
    std::vector<float> lastHandedOver() const
    {
        // Values gather in `pending` until a process call closes the block. The exchange then
        // empties `pending`, so the next block starts afresh and the last closed block wins.
        // Values set after the last process call are left out, and with no process call the result
        // is empty.
        std::vector<float> pending, handedOver;
        for (const auto& c : log->calls)
        {
            if (c.kind == Kind::setParameter)
                pending.push_back (c.value);
            else if (c.kind == Kind::process)
                handedOver = std::exchange (pending, {});
        }
        return handedOver;
    }
};
} // namespace

TEST_F (ProcessorFixture, EveryValueIsHandedOverInOrderOnEveryBlock)
{
    processor.prepareToPlay (48000.0, 128);

    runBlock (64);
    // The defaults, before any parameter is touched.
    EXPECT_EQ (lastHandedOver(), (std::vector<float> { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f, 1.0f }));

    // These four ids land in slots 0, 4, 5 and 6 of the list expected below. Slots 1 to 3 keep
    // their default 0.5.
    setRaw ("mass", 0.123f);
    setRaw ("mix", 1.0f);
    setRaw ("mode", 2.0f);
    setRaw ("active", 0.0f);
    runBlock (0); // zero samples: values still go over and process() is still called
    EXPECT_EQ (lastHandedOver(), (std::vector<float> { 0.123f, 0.5f, 0.5f, 0.5f, 1.0f, 2.0f, 0.0f }));

    // Only slot 5 changes, from 2 to 1, yet all seven values are expected again.
    setRaw ("mode", 1.0f);
    runBlock (32);
    EXPECT_EQ (lastHandedOver(), (std::vector<float> { 0.123f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f, 0.0f }));

    // Indices go out 0..6 in order before each process() call, changed or not.
    std::vector<int> indices;
    for (const auto& c : log->calls)
        if (c.kind == Kind::setParameter)
            indices.push_back (c.index);
    // Three blocks of seven values. Entry 13, the last of the second block, must carry index 13 %
    // 7 = 6, and entry 14 starts again at 0.
    ASSERT_EQ (indices.size(), 21u);
    for (size_t i = 0; i < indices.size(); ++i)
        EXPECT_EQ (indices[i], static_cast<int> (i % 7));

    const auto processCalls = log->ofKind (Kind::process);
    ASSERT_EQ (processCalls.size(), 3u);
    EXPECT_EQ (processCalls[1].numSamples, 0);
}

TEST_F (ProcessorFixture, StereoBlockReachesTheEngineUntouchedInPlace)
{
    processor.prepareToPlay (44100.0, 8);
    juce::AudioBuffer<float> buffer (2, 8);
    // A ramp of about 0.1 to 0.8 on the left and its negative on the right, so a swapped channel
    // or shifted sample in the recording would not match.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 8; ++i)
            buffer.setSample (ch, i, 0.1f * static_cast<float> (i + 1) * (ch == 0 ? 1.0f : -1.0f));

    processor.processBlock (buffer, midi);

    // at() throws if the engine was never called, where an index would read past the end.
    const auto seen = log->ofKind (Kind::process).at (0).audioSeen;
    ASSERT_EQ (seen.size(), 2u);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ (seen[(size_t) ch][(size_t) i], buffer.getSample (ch, i));
}

TEST_F (ProcessorFixture, PreparingTwiceReachesTheEngineTwiceAndKeepsLatencyZero)
{
    // Counts only the notices that flag a latency change, as audioProcessorChanged also reports
    // other kinds of change.
    struct LatencyListener : juce::AudioProcessorListener
    {
        int latencyChanges = 0;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            latencyChanges += details.latencyChanged ? 1 : 0;
        }
    } listener;
    // Added before the first prepare, so a notice from any of the calls below is counted.
    processor.addListener (&listener);

    processor.prepareToPlay (44100.0, 512);
    processor.prepareToPlay (96000.0, 64);
    processor.releaseResources();

    const auto prepares = log->ofKind (Kind::prepare);
    ASSERT_EQ (prepares.size(), 2u);
    EXPECT_EQ (prepares[0].sampleRate, 44100.0);
    EXPECT_EQ (prepares[1].sampleRate, 96000.0);
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_EQ (listener.latencyChanges, 0);

    // An engine that reports latency has it passed to the host.
    log->latencySamples = 64;
    processor.prepareToPlay (48000.0, 64);
    EXPECT_EQ (processor.getLatencySamples(), 64);
    EXPECT_EQ (listener.latencyChanges, 1);

    // The listener is local while the processor belongs to the fixture and outlives it, so it has
    // to be removed before the test returns.
    processor.removeListener (&listener);
}

TEST_F (ProcessorFixture, CallerFloatingPointModeIsRestored)
{
    processor.prepareToPlay (44100.0, 16);
    // Read after prepareToPlay, so the comparison covers processBlock alone.
    const auto callerMode = currentFpMode();

    runBlock (16);

    EXPECT_EQ (currentFpMode(), callerMode);
    // Inside the callback denormals are flushed, so the engine saw a different mode.
    EXPECT_NE (log->ofKind (Kind::process).at (0).fpMode, callerMode);
}

namespace
{
// Accepts any layout, so a block can have more output than input channels.
struct PermissiveProcessor : PedalPluginProcessor
{
    using PedalPluginProcessor::PedalPluginProcessor;
    bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }
};
} // namespace

TEST (Processor, SurplusOutputChannelsAreSilentBeforeTheEngineRuns)
{
    auto log = std::make_shared<RecordingEngine::Log>();
    PermissiveProcessor processor { RecordingEngine::definitionWith (makePedalDefinition().parameters, log) };
    processor.setPlayConfigDetails (1, 2, 48000.0, 4);
    // Confirms that the 1-in, 2-out layout was accepted. Without it channel 1 would not be a
    // surplus output and the test would prove nothing.
    ASSERT_EQ (processor.getTotalNumInputChannels(), 1);
    ASSERT_EQ (processor.getTotalNumOutputChannels(), 2);
    processor.prepareToPlay (48000.0, 4);

    juce::AudioBuffer<float> buffer (2, 4);
    for (int i = 0; i < 4; ++i)
    {
        buffer.setSample (0, i, 0.25f);
        buffer.setSample (1, i, 0.75f); // whatever the host left there
    }
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    const auto seen = log->ofKind (Kind::process).at (0).audioSeen;
    EXPECT_EQ (seen[0], (std::vector<float> (4, 0.25f)));
    // Channel 1 has no input behind it, so the 0.75 left there must be zero by the time the engine
    // sees the block.
    EXPECT_EQ (seen[1], (std::vector<float> (4, 0.0f)));
}

TEST (Processor, EnableParameterSkipsTheEngineOnlyStrictlyBelowHalf)
{
    struct Case
    {
        const char* enableId;
        float enableValue;
        bool engineRuns;
    };
    // The threshold itself counts as on: 0.5 runs the engine and 0.499 does not. In the last row
    // the id matches no parameter, so the engine runs although "enable" is 0.
    const Case cases[] = {
        { "enable", 1.0f, true },
        { "enable", 0.5f, true },
        { "enable", 0.499f, false },
        { "enable", 0.0f, false },
        { "", 0.0f, true },
        { "nosuchparameter", 0.0f, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.enableId) + " = " + juce::String (c.enableValue));
        // A new log for each case, so the call counts below belong to that case alone.
        auto log = std::make_shared<RecordingEngine::Log>();
        PedalPluginProcessor processor {
            RecordingEngine::definitionWith ({ { "level", "Level", 0.3f, false, {} }, { "enable", "Enable", 1.0f, false, {} } }, log, c.enableId)
        };
        auto* enable = processor.apvts.getParameter ("enable");
        enable->setValueNotifyingHost (enable->convertTo0to1 (c.enableValue));
        processor.prepareToPlay (44100.0, 4);

        juce::AudioBuffer<float> buffer (2, 4);
        // Left holds 0 to 3 and right 10 to 13. The same values are expected afterwards whether or
        // not the engine ran, so a skipped block passes its input through.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 4; ++i)
                buffer.setSample (ch, i, static_cast<float> (ch * 10 + i));
        const auto callerMode = currentFpMode();
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);

        // The caller's mode must come back on the skipping path too.
        EXPECT_EQ (currentFpMode(), callerMode);
        EXPECT_EQ (log->ofKind (Kind::process).size(), c.engineRuns ? 1u : 0u);
        // A skipped block hands over no values either. Otherwise both parameters go, "level" and
        // "enable".
        EXPECT_EQ (log->ofKind (Kind::setParameter).size(), c.engineRuns ? 2u : 0u);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ (buffer.getSample (ch, i), static_cast<float> (ch * 10 + i));
    }
}

TEST (Processor, ThisPedalRunsTheEngineWithActiveOff)
{
    auto definition = makePedalDefinition();
    auto log = std::make_shared<RecordingEngine::Log>();
    // Replaces only the engine factory, so every other setting of the pedal's own definition stays
    // in force. The lambda holds its own reference to the log.
    definition.createDSP = [log] { return std::make_unique<RecordingEngine> (log); };
    PedalPluginProcessor processor { definition };
    auto* active = processor.apvts.getParameter ("active");
    active->setValueNotifyingHost (0.0f);
    processor.prepareToPlay (44100.0, 4);

    juce::AudioBuffer<float> buffer (2, 4);
    buffer.clear();
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    const auto params = log->ofKind (Kind::setParameter);
    // Stops here if the count is wrong, since params[6] is read next. "active" reaches the engine
    // as an ordinary value, 0 in slot 6, and the process call still follows.
    ASSERT_EQ (params.size(), 7u);
    EXPECT_EQ (params[6].index, 6);
    EXPECT_EQ (params[6].value, 0.0f);
    EXPECT_EQ (log->ofKind (Kind::process).size(), 1u);
}
