// ossick-render: processes an audio file through the Ossick Veltrane VST3 bundle, loaded the way
// a DAW loads it, and writes the result as WAV, FLAC or AIFF, as the output's name says.
#include "Vst3Host.h"
#include "tools/render/RenderOptions.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <iostream>
#include <string>

#if JUCE_WINDOWS
#include <io.h>
#else
#include <unistd.h>
#endif

using Steinberg::Vst::ParamID;

namespace
{
[[noreturn]] void fail (const juce::String& message, int code = 1)
{
    std::cerr << "ossick-render: " << message << "\n";
    std::exit (code);
}

// The half-written file of this run, removed if the user interrupts it (Ctrl-C, kill, a closed terminal).
std::string partialPath;

extern "C" void removePartialAndStop (int signalNumber)
{
#if JUCE_WINDOWS
    _unlink (partialPath.c_str());
#else
    unlink (partialPath.c_str()); // safe in a signal handler, unlike the rest of the cleanup
#endif
    std::signal (signalNumber, SIG_DFL);
    std::raise (signalNumber); // so the shell sees the usual status of an interrupted program
}

void removePartialOnInterruption (const juce::File& partial)
{
    partialPath = partial.getFullPathName().toStdString();
    int signals[] = { SIGINT, SIGTERM,
#ifdef SIGHUP
                      SIGHUP,
#endif
    };
    for (auto s : signals)
        if (std::signal (s, removePartialAndStop) == SIG_IGN)
            std::signal (s, SIG_IGN); // a signal the caller chose to ignore (nohup, a background job) stays ignored
}

// The host-visible id of a parameter: JUCE's hash of its string id, top bit cleared.
ParamID paramIdFor (const juce::String& id)
{
    juce::uint32 hash = 0;
    for (auto c : id)
        hash = hash * 31u + static_cast<juce::uint32> (c);
    return hash & 0x7fffffffu;
}

struct HostParameter
{
    juce::String id;
    ParamID pid = 0;
    int stepCount = 0;
    juce::StringArray choices; // the texts of the steps, for discrete parameters
};

std::vector<HostParameter> discoverParameters (vst3host::Plugin& plugin)
{
    std::vector<HostParameter> parameters;
    auto& controller = *plugin.controller;
    for (Steinberg::int32 i = 0; i < controller.getParameterCount(); ++i)
    {
        Steinberg::Vst::ParameterInfo info {};
        if (controller.getParameterInfo (i, info) != Steinberg::kResultOk || (info.flags & Steinberg::Vst::ParameterInfo::kIsBypass) != 0)
            continue;

        // This pedal's string ids are its titles in lower case; the hash confirms it.
        const auto id = juce::String (vst3host::toUtf8 (info.title)).toLowerCase();
        if (paramIdFor (id) != info.id)
            continue;

        HostParameter p { id, info.id, info.stepCount, {} };
        for (int step = 0; step <= info.stepCount && info.stepCount > 0; ++step)
        {
            Steinberg::Vst::String128 text {};
            controller.getParamStringByValue (info.id, static_cast<double> (step) / info.stepCount, text);
            p.choices.add (vst3host::toUtf8 (text));
        }
        parameters.push_back (p);
    }
    return parameters;
}

const HostParameter& findParameter (const std::vector<HostParameter>& parameters, const juce::String& id)
{
    for (const auto& p : parameters)
        if (p.id == id)
            return p;

    juce::StringArray known;
    for (const auto& p : parameters)
        known.add (p.id);
    fail ("unknown parameter \"" + id + "\"; the parameters are " + known.joinIntoString (", "), 2);
}

// A value in the parameter's own units, as the host's normalised value.
double normalise (const HostParameter& p, const juce::String& text)
{
    const auto trimmed = text.trim();
    const bool numeric = trimmed.isNotEmpty() && trimmed.containsOnly ("0123456789.-+eE");
    const auto number = trimmed.getDoubleValue();

    if (p.stepCount == 0)
    {
        if (! numeric || ! std::isfinite (number))
            fail (p.id + " takes a number from 0 to 1, not \"" + text + "\"", 2);
        if (number < 0.0 || number > 1.0)
            fail (p.id + "=" + text + " is out of range: " + p.id + " takes 0 to 1", 2);
        return number;
    }

    for (int step = 0; step < p.choices.size(); ++step)
        if (p.choices[step].equalsIgnoreCase (trimmed))
            return static_cast<double> (step) / p.stepCount;

    if (p.stepCount == 1)
    {
        if (trimmed.equalsIgnoreCase ("true"))
            return 1.0;
        if (trimmed.equalsIgnoreCase ("false"))
            return 0.0;
    }

    if (numeric && juce::exactlyEqual (number, std::floor (number)) && number >= 0.0 && number <= p.stepCount)
        return number / p.stepCount;

    fail (p.id + "=" + text + " is out of range: " + p.id + " takes 0 to " + juce::String (p.stepCount) + " or one of "
              + p.choices.joinIntoString (", "),
          2);
}

// One automated parameter: normalised values at times, stepped for discrete parameters.
struct Ramp
{
    const HostParameter* parameter;
    std::vector<std::pair<double, double>> points;

    double valueAt (double seconds) const
    {
        if (seconds <= points.front().first)
            return points.front().second;
        for (size_t i = 1; i < points.size(); ++i)
        {
            const auto& [t0, v0] = points[i - 1];
            const auto& [t1, v1] = points[i];
            if (seconds < t1)
            {
                if (parameter->stepCount > 0 || t1 <= t0)
                    return v0;
                return v0 + (v1 - v0) * (seconds - t0) / (t1 - t0);
            }
        }
        return points.back().second;
    }
};

// The sample frames a WAV or AIFF file really holds. Its header's own count can be wrong: 0 or
// 0xFFFFFFFF from a program that wrote to a pipe (then everything up to the end of the file is
// sound), or more than is there in a file cut short. Empty for other containers, or where the
// chunks cannot be followed.
std::optional<juce::int64> framesInFile (const juce::File& file, const juce::AudioFormatReader& reader)
{
    juce::FileInputStream in (file);
    const auto bytesPerFrame = static_cast<juce::int64> (reader.numChannels) * static_cast<juce::int64> (reader.bitsPerSample / 8);
    if (! in.openedOk() || bytesPerFrame <= 0)
        return std::nullopt;

    char form[4], kind[4];
    if (in.read (form, 4) != 4)
        return std::nullopt;
    in.readInt(); // the whole form's size, which pipes leave wrong as well
    if (in.read (kind, 4) != 4)
        return std::nullopt;
    const auto isWav = std::memcmp (form, "RIFF", 4) == 0 && std::memcmp (kind, "WAVE", 4) == 0;
    const auto isAiff = std::memcmp (form, "FORM", 4) == 0 && (std::memcmp (kind, "AIFF", 4) == 0 || std::memcmp (kind, "AIFC", 4) == 0);
    if (! isWav && ! isAiff)
        return std::nullopt;

    while (! in.isExhausted())
    {
        char id[4];
        if (in.read (id, 4) != 4)
            return std::nullopt;
        const auto size = static_cast<juce::int64> (static_cast<juce::uint32> (isWav ? in.readInt() : in.readIntBigEndian()));
        auto dataStart = in.getPosition();
        const auto streamed = size == 0 || size == 0xffffffff;
        if (isWav && std::memcmp (id, "data", 4) == 0)
        {
            const auto present = std::max<juce::int64> (0, (in.getTotalLength() - dataStart) / bytesPerFrame);
            return streamed ? present : std::min (present, size / bytesPerFrame);
        }
        if (isAiff && std::memcmp (id, "SSND", 4) == 0)
        {
            dataStart += 8 + static_cast<juce::uint32> (in.readIntBigEndian()); // the sound data's offset, then its block size
            const auto present = std::max<juce::int64> (0, (in.getTotalLength() - dataStart) / bytesPerFrame);
            return streamed ? present : std::min (present, (size - 8) / bytesPerFrame);
        }
        if (! in.setPosition (dataStart + size + (size & 1)))
            return std::nullopt;
    }
    return std::nullopt;
}

// The installed bundle, as a DAW finds it; the build's own copy only for the program run from the
// folder it was built in, so that an installed renderer never depends on a checkout.
juce::File defaultBundle()
{
    const juce::File built (OSSICK_DEFAULT_BUNDLE);
    const auto programFolder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    if (built.isAChildOf (programFolder) && built.isDirectory())
        return built;
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3/Ossick Veltrane.vst3");
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    if (args.contains ("--help") || args.contains ("-h"))
    {
        std::cout << RenderOptions::usage();
        return 0;
    }

    juce::String error;
    bool usageHelps = false;
    const auto parsed = RenderOptions::parse (args, defaultBundle(), error, usageHelps);
    if (! parsed)
    {
        std::cerr << "ossick-render: " << error << "\n";
        if (usageHelps)
            std::cerr << "\n" << RenderOptions::usage();
        return 2;
    }
    const auto& options = *parsed;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (options.input));
    if (reader == nullptr)
        fail ("cannot read " + options.input.getFullPathName() + ": not a WAV, FLAC or AIFF file this tool can decode", 2);
    if (reader->numChannels < 1 || reader->numChannels > 2)
        fail (options.input.getFileName() + " has " + juce::String (reader->numChannels)
                  + " channels; Ossick Veltrane accepts mono (played to both sides) or stereo",
              2);
    const auto sampleRate = reader->sampleRate;
    if (! (sampleRate >= 8000.0 && sampleRate <= 384000.0))
        fail (options.input.getFileName() + " has a sample rate of " + juce::String (sampleRate) + " Hz; the plug-in runs from 8000 to 384000 Hz", 2);

    // Render what the file holds, never silence that a wrong header makes up.
    if (const auto present = framesInFile (options.input, *reader); present && *present != reader->lengthInSamples)
    {
        std::cerr << "ossick-render: warning: the header of " << options.input.getFileName() << " says "
                  << juce::String (static_cast<double> (reader->lengthInSamples) / sampleRate, 2) << " s but the file holds "
                  << juce::String (static_cast<double> (*present) / sampleRate, 2) << " s; rendering what is there\n";
        reader->lengthInSamples = *present;
    }
    if (reader->lengthInSamples <= 0)
        fail (options.input.getFileName() + " holds no audio", 2);

    if (options.verbose)
        std::cerr << "ossick-render: using the plug-in at " << options.plugin.getFullPathName() << "\n";
    std::string loadError;
    auto module = vst3host::Module::open (options.plugin.getFullPathName().toStdString(), loadError);
    if (module == nullptr)
        fail (loadError);
    auto plugin = vst3host::Plugin::create (*module, loadError);
    if (plugin == nullptr)
        fail (loadError);

    // Every setting and automation is checked before any audio is written.
    const auto parameters = discoverParameters (*plugin);
    std::vector<std::pair<ParamID, double>> initial;
    for (const auto& s : options.settings)
    {
        const auto& p = findParameter (parameters, s.id);
        initial.emplace_back (p.pid, normalise (p, s.value));
    }
    std::vector<Ramp> ramps;
    for (const auto& a : options.automations)
    {
        Ramp ramp { &findParameter (parameters, a.id), {} };
        for (const auto& point : a.points)
            ramp.points.emplace_back (point.seconds, normalise (*ramp.parameter, point.value));
        ramps.push_back (ramp);
    }

    for (const auto& [pid, value] : initial)
        plugin->controller->setParamNormalized (pid, value);
    if (! plugin->start (sampleRate, options.blockSize))
        fail ("the plug-in refused stereo processing at " + juce::String (sampleRate) + " Hz");

    const auto partial = options.output.getSiblingFile (options.output.getFileName() + ".partial");
    if (partial.exists())
        fail (partial.getFullPathName() + " exists and this run did not make it (an earlier render's remains?): move or delete it", 2);
    removePartialOnInterruption (partial);
    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = std::make_unique<juce::FileOutputStream> (partial);
        if (! stream->openedOk() || ! stream->setPosition (0) || ! stream->truncate().wasOk())
            fail ("cannot write " + options.output.getFullPathName() + ": " + stream->getStatus().getErrorMessage());
        std::unique_ptr<juce::AudioFormat> format;
        switch (options.container)
        {
            case RenderOptions::Container::wav:
                format = std::make_unique<juce::WavAudioFormat>();
                break;
            case RenderOptions::Container::flac:
                format = std::make_unique<juce::FlacAudioFormat>();
                break;
            case RenderOptions::Container::aiff:
                format = std::make_unique<juce::AiffAudioFormat>();
                break;
        }
        writer.reset (format->createWriterFor (stream.get(), sampleRate, 2, options.floatOutput ? 32 : 24, {}, 0));
        if (writer == nullptr)
        {
            stream.reset();
            partial.deleteFile();
            fail ("cannot write a " + format->getFormatName() + " file at " + juce::String (sampleRate) + " Hz");
        }
        stream.release(); // the writer owns it now
    }

    // Without --tail, the render goes on for as long as the plug-in says its output rings at the
    // settings the input ends with; until the input ends, the settings it starts with give an estimate.
    const auto tailLength = [&]
    {
        if (options.tailSeconds)
            return static_cast<juce::int64> (std::llround (*options.tailSeconds * sampleRate));
        // An infinite tail (the largest count) stops at an hour, as --tail does.
        constexpr double longestTailSeconds = 3600.0;
        return std::min (static_cast<juce::int64> (plugin->processor->getTailSamples()), static_cast<juce::int64> (longestTailSeconds * sampleRate));
    };
    const auto inputLength = reader->lengthInSamples;
    auto totalLength = inputLength + tailLength();
    juce::AudioBuffer<float> block (2, options.blockSize);
    const bool showProgress = ! options.quiet && totalLength > static_cast<juce::int64> (sampleRate * 20.0);
    int lastPercent = -1;

    juce::int64 clipped = 0;
    float peak = 0.0f;
    for (juce::int64 position = 0; position < totalLength;)
    {
        if (position == inputLength && ! options.tailSeconds)
        {
            totalLength = inputLength + tailLength();
            if (options.verbose)
                std::cerr << "ossick-render: the plug-in rings for " << juce::String (static_cast<double> (totalLength - inputLength) / sampleRate, 2)
                          << " s after the input\n";
            if (position == totalLength)
                break;
        }
        // A block never straddles the input's end, so the tail is asked for just as it ends.
        const auto blockEnd = position < inputLength ? std::min (inputLength, totalLength) : totalLength;
        const auto n = static_cast<int> (std::min<juce::int64> (options.blockSize, blockEnd - position));
        block.setSize (2, n, false, false, true);
        block.clear();
        if (position < inputLength)
        {
            reader->read (&block, 0, n, position, true, true);
            if (reader->numChannels == 1)
                block.copyFrom (1, 0, block, 0, 0, n);
        }

        std::vector<std::pair<ParamID, double>> changes = position == 0 ? initial : std::vector<std::pair<ParamID, double>> {};
        for (const auto& ramp : ramps)
            changes.emplace_back (ramp.parameter->pid, ramp.valueAt (static_cast<double> (position) / sampleRate));

        if (! plugin->process (block.getWritePointer (0), block.getWritePointer (1), n, changes))
        {
            writer.reset();
            partial.deleteFile();
            fail ("the plug-in failed to process a block at " + juce::String (static_cast<double> (position) / sampleRate, 2) + " s");
        }
        // Integer samples stop at full scale: count what the file cannot hold.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
            {
                const auto magnitude = std::abs (block.getSample (ch, i));
                clipped += magnitude > 1.0f ? 1 : 0;
                peak = std::max (peak, magnitude);
            }
        if (! writer->writeFromAudioSampleBuffer (block, 0, n))
        {
            writer.reset();
            partial.deleteFile();
            fail ("cannot write " + partial.getFullPathName() + " (disk full?)");
        }
        position += n;

        const auto percent = static_cast<int> (100 * position / totalLength);
        if (showProgress && percent / 10 != lastPercent / 10)
        {
            std::cerr << "ossick-render: " << percent << "%\n";
            lastPercent = percent;
        }
    }

    writer.reset(); // flushes and closes the file
    plugin.reset();
    if (! partial.moveFileTo (options.output))
    {
        partial.deleteFile();
        fail ("cannot move the result to " + options.output.getFullPathName());
    }
    if (clipped > 0 && ! options.floatOutput)
        std::cerr << "ossick-render: warning: " << clipped << " samples clipped at full scale (peak +" << juce::String (juce::Decibels::gainToDecibels (peak), 1)
                  << " dBFS); write with --float to keep them, or lower mix\n";
    if (! options.quiet)
        std::cerr << "ossick-render: wrote " << options.output.getFullPathName() << " (" << juce::String (static_cast<double> (totalLength) / sampleRate, 2)
                  << " s, " << (options.floatOutput ? "32-bit float" : "24-bit") << ")\n";
    return 0;
}
