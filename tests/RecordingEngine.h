// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "core/PedalDefinition.h"
#include "tests/FpMode.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

// A stand-in engine that writes down every call the processor makes, for tests of the processor.
class RecordingEngine : public PedalDSP
{
public:
    struct Call
    {
        enum class Kind { prepare, setParameter, process };
        Kind kind = Kind::prepare;
        // Fields that do not belong to a call's kind keep their defaults: a prepare record has
        // index -1 and no audio.
        int index = -1;
        float value = 0.0f;
        double sampleRate = 0.0;
        int numChannels = 0;
        int numSamples = 0;
        std::vector<std::vector<float>> audioSeen; // the buffer as process() received it
        std::uint32_t fpMode = 0;                  // floating-point mode inside process()
    };

    // Shared by the test and the engine, so it can be read after the processor has destroyed the
    // engine. The calls flow out to the test; latencySamples and tailSeconds flow in, set by the
    // test as the engine's answers.
    struct Log
    {
        std::vector<Call> calls;
        int latencySamples = 0;
        double tailSeconds = 0.0;
        // What the last getTailSeconds() was asked about.
        std::vector<float> tailValues;
        double tailRate = 0.0;

        // Returns copies in the order the calls came, so later calls cannot invalidate what a test
        // holds.
        std::vector<Call> ofKind (Call::Kind kind) const
        {
            std::vector<Call> result;
            for (const auto& c : calls)
                if (c.kind == kind)
                    result.push_back (c);
            return result;
        }
    };

    explicit RecordingEngine (std::shared_ptr<Log> logToUse) : log (std::move (logToUse)) {}

    void prepare (double sampleRate) override
    {
        Call c {};
        c.kind = Call::Kind::prepare;
        c.sampleRate = sampleRate;
        log->calls.push_back (c);
    }

    void setParameter (int index, float value) override
    {
        Call c {};
        c.kind = Call::Kind::setParameter;
        c.index = index;
        c.value = value;
        log->calls.push_back (c);
    }

    void process (juce::AudioBuffer<float>& buffer) override
    {
        Call c {};
        c.kind = Call::Kind::process;
        c.numChannels = buffer.getNumChannels();
        c.numSamples = buffer.getNumSamples();
        // The samples are copied out because the buffer belongs to the caller and is reused. The
        // buffer itself is not written to, so the audio passes through unchanged.
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            c.audioSeen.emplace_back (buffer.getReadPointer (ch), buffer.getReadPointer (ch) + buffer.getNumSamples());
        // Read here, inside the call, to catch the mode the caller has set around process().
        c.fpMode = currentFpMode();
        log->calls.push_back (c);
    }

    int getLatencySamples() const override { return log->latencySamples; }

    // A const method can still write to the log: the pointer is const here, not what it points to.
    double getTailSeconds (juce::Span<const float> values, double sampleRate) const override
    {
        log->tailValues.assign (values.begin(), values.end());
        log->tailRate = sampleRate;
        return log->tailSeconds;
    }

    // A definition whose engine records into the log; geometry is left at its defaults.
    static PedalDefinition definitionWith (std::vector<ParameterDefinition> parameters, std::shared_ptr<Log> log, juce::String enableParameterId = {})
    {
        PedalDefinition d;
        d.id = "recorder";
        d.name = "Recorder";
        d.parameters = std::move (parameters);
        d.enableParameterId = std::move (enableParameterId);
        d.stereoOnly = true;
        // The lambda keeps its own share of the log, so engines created later, or more than once,
        // append to the same record.
        d.createDSP = [log] { return std::make_unique<RecordingEngine> (log); };
        return d;
    }

private:
    std::shared_ptr<Log> log;
};
