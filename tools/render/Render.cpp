// SPDX-License-Identifier: AGPL-3.0-or-later
// ossick-render: processes an audio file through the Ossick Veltrane VST3 bundle, loaded the way
// a DAW loads it, and writes the result as WAV, FLAC or AIFF, as the output's name says.
#include "Vst3Host.h"
#include "tools/render/InputFile.h"
#include "tools/render/OutputFile.h"
#include "tools/render/RenderOptions.h"
#include "dsp/Parameters.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <random>
#include <cstdio>
#include <cwchar>
#include <string>

#if JUCE_WINDOWS
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>
#else
#include <unistd.h>
#endif

using Steinberg::Vst::ParamID;

namespace
{
// Text for a person on standard output or error: on a Windows console as UTF-16, so that any file
// name shows as it was typed; into a pipe or a file, and elsewhere, as UTF-8.
void print (std::FILE* stream, const juce::String& text)
{
#if JUCE_WINDOWS
    const auto console = GetStdHandle (stream == stdout ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode (console, &mode))
    {
        std::fflush (stream);
        const auto* wide = text.toWideCharPointer();
        DWORD written = 0;
        WriteConsoleW (console, wide, static_cast<DWORD> (std::wcslen (wide)), &written, nullptr);
        return;
    }
#endif
    std::fputs (text.toRawUTF8(), stream);
    std::fflush (stream);
}

[[noreturn]] void fail (const juce::String& message, int code = 1)
{
    print (stderr, "ossick-render: " + message + "\n");
    std::exit (code);
}

void warn (const juce::String& message)
{
    print (stderr, "ossick-render: warning: " + message + "\n");
}

// Seconds as a person writes them: 2, 0.05, 1.5.
juce::String secondsText (double seconds)
{
    return juce::String (seconds, 3).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
}

juce::String decibels (float gain)
{
    const auto db = juce::Decibels::gainToDecibels (gain);
    return (db > 0.0f ? "+" : "") + juce::String (db, 1) + " dBFS";
}

#if JUCE_WINDOWS
// The half-written file of this run, removed at once on Ctrl-C, Ctrl-Break or a closed console.
// However else the program ends (taskkill /F, a crash), Windows removes it as its handle closes:
// OutputFile marks it so until it is finished.
std::wstring partialPath;

// Runs on a thread that Windows starts for the event. The program ends there with the status
// Windows' own handler gives, but at once: the plug-in is not torn down under a block in progress.
BOOL WINAPI removePartialAndStop (DWORD)
{
    DeleteFileW (partialPath.c_str());
    TerminateProcess (GetCurrentProcess(), static_cast<UINT> (STATUS_CONTROL_C_EXIT));
    return TRUE;
}

void removePartialOnInterruption (const juce::File& partial)
{
    partialPath = partial.getFullPathName().toWideCharPointer();
    SetConsoleCtrlHandler (removePartialAndStop, TRUE);
}
#else
// The half-written file of this run, removed if the user interrupts it (Ctrl-C, Ctrl-\, kill, a
// closed terminal).
std::string partialPath;

extern "C" void removePartialAndStop (int signalNumber)
{
    unlink (partialPath.c_str()); // safe in a signal handler, unlike the rest of the cleanup
    std::signal (signalNumber, SIG_DFL);
    std::raise (signalNumber); // so the shell sees the usual status of an interrupted program
}

void removePartialOnInterruption (const juce::File& partial)
{
    partialPath = partial.getFullPathName().toStdString();
    for (auto s : { SIGINT, SIGTERM, SIGHUP, SIGQUIT })
        if (std::signal (s, removePartialAndStop) == SIG_IGN)
            std::signal (s, SIG_IGN); // a signal the caller chose to ignore (nohup, a background job) stays ignored
}
#endif

// The name of this run's half-written file beside the output: its own, so that what a killed or
// crashed run left can never block another.
juce::File partialFileFor (const juce::File& output)
{
    std::random_device random;
    const auto tag = (static_cast<std::uint64_t> (random()) << 32) ^ random();
    return output.getSiblingFile (output.getFileName() + "." + juce::String::toHexString (static_cast<juce::int64> (tag)) + ".partial");
}

// Half-written files of earlier runs beside the output (this version's names and the one name
// earlier versions used).
juce::StringArray partialsBeside (const juce::File& output)
{
    juce::StringArray found;
    const auto prefix = output.getFileName() + ".";
    for (const auto& entry : juce::RangedDirectoryIterator (output.getParentDirectory(), false, "*", juce::File::findFiles | juce::File::ignoreHiddenFiles))
    {
        const auto name = entry.getFile().getFileName();
        if (name.startsWith (prefix) && name.endsWith (".partial"))
            found.add (name);
    }
    found.sort (false);
    return found;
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
    // Any case: Mass=0.7 is mass=0.7, as preset names and mode values are taken.
    for (const auto& p : parameters)
        if (p.id.equalsIgnoreCase (id))
            return p;

    juce::StringArray known;
    for (const auto& p : parameters)
        known.add (p.id);
    const auto guess = RenderOptions::nearestName (id, known);
    fail ("unknown parameter \"" + id + "\"" + (guess.isNotEmpty() ? " (did you mean " + guess + "?)" : juce::String()) + "; the parameters are "
              + known.joinIntoString (", "),
          2);
}

// A value in the parameter's own units, as the host's normalised value.
double normalise (const HostParameter& p, const juce::String& text)
{
    const auto trimmed = text.trim();
    const auto parsed = RenderOptions::number (trimmed);
    const bool numeric = parsed.has_value();
    const auto number = parsed.value_or (0.0);

    if (p.stepCount == 0)
    {
        if (! numeric)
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

// The installed bundle, as a DAW finds it.
juce::File defaultBundle()
{
    const auto bundleName = "Ossick Veltrane.vst3";
#if JUCE_WINDOWS
    // The 64-bit programs' Common Files, where Windows hosts look (a 32-bit program would be given
    // the x86 folder, which holds no 64-bit module).
    juce::File common (juce::SystemStats::getEnvironmentVariable ("CommonProgramFiles", "C:\\Program Files\\Common Files"));
    PWSTR known = nullptr;
    if (SUCCEEDED (SHGetKnownFolderPath (FOLDERID_ProgramFilesCommon, 0, nullptr, &known)))
        common = juce::File (juce::String (known));
    CoTaskMemFree (known);
    return common.getChildFile ("VST3").getChildFile (bundleName);
#else
    // The program's own file, however it was started: argv[0], which JUCE goes by, is only the name
    // typed when the shell found the program on the PATH.
    auto program = juce::File ("/proc/self/exe").getLinkedTarget();
    if (! program.existsAsFile())
        program = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    const auto programFolder = program.getParentDirectory();

    // The build's own copy only for the program run from the folder it was built in, so that an
    // installed renderer never depends on a checkout.
    const auto built = programFolder.getChildFile (OSSICK_BUILT_BUNDLE);
    if (built.isDirectory())
        return built;
    // A package's copy beside the program, as Debian installs both: /usr/bin/ossick-render and
    // /usr/lib/vst3/Ossick Veltrane.vst3.
    const auto packaged = programFolder.getSiblingFile ("lib").getChildFile ("vst3").getChildFile (bundleName);
    if (packaged.isDirectory())
        return packaged;
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3").getChildFile (bundleName);
#endif
}

// The command line as text: on Windows from the wide command line, since argv is in the ANSI code
// page, which cannot spell every file name.
juce::StringArray commandLineArguments (int argc, char** argv)
{
    juce::StringArray args;
#if JUCE_WINDOWS
    int count = 0;
    if (auto** wide = CommandLineToArgvW (GetCommandLineW(), &count))
    {
        for (int i = 1; i < count; ++i)
            args.add (juce::String (wide[i]));
        LocalFree (wide);
        return args;
    }
#endif
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    return args;
}
} // namespace

int main (int argc, char** argv)
{
#ifdef SIGXFSZ
    std::signal (SIGXFSZ, SIG_IGN); // past a file size limit a write then fails with its reason, instead of ending the program
#endif
#ifdef SIGPIPE
    // A closed pipe on standard error (| head) only stops the messages; the render goes on to its end.
    std::signal (SIGPIPE, SIG_IGN);
#endif
    const auto args = commandLineArguments (argc, argv);

    const auto optionArgs = RenderOptions::optionArguments (args);
    if (optionArgs.contains ("--help") || optionArgs.contains ("-h"))
    {
        print (stdout, RenderOptions::usage());
        return 0;
    }
    if (optionArgs.contains ("--version"))
    {
        print (stdout, "ossick-render " OSSICK_VERSION " (Ossick Veltrane by Brelloc Audio)\n"
                       "Copyright (C) 2026 Brelloc Audio.\n"
                       "License AGPLv3+: GNU AGPL version 3 or later <https://gnu.org/licenses/agpl.html>.\n"
                       "This is free software: you are free to change and redistribute it.\n"
                       "There is NO WARRANTY, to the extent permitted by law.\n"
                       "The complete source of this build is ossick-veltrane-" OSSICK_VERSION "-source.tar.xz,\n"
                       "published with it; the licences of what it contains are in THIRD-PARTY-NOTICES.\n");
        return 0;
    }
    if (optionArgs.contains ("--list-presets"))
    {
        print (stdout, RenderOptions::presetList());
        return 0;
    }

    juce::String error;
    bool usageHelps = false;
    const auto parsed = RenderOptions::parse (args, defaultBundle(), error, usageHelps);
    if (! parsed)
    {
        print (stderr, "ossick-render: " + error + "\n");
        if (usageHelps)
            print (stderr, "\n" + RenderOptions::usage());
        return 2;
    }
    const auto& options = *parsed;
    for (const auto& w : options.warnings)
        warn (w);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto input = options.standardInput ? InputFile::openStandardInput (formats, error) : InputFile::open (options.input, formats, error);
    if (input == nullptr)
        fail (error, 2);
    auto& reader = input->reader();
    if (reader.numChannels < 1 || reader.numChannels > 2)
        fail (input->name() + " has " + juce::String (reader.numChannels)
                  + " channels; Ossick Veltrane accepts mono (played to both sides) or stereo",
              2);
    const auto sampleRate = reader.sampleRate;
    if (! (sampleRate >= 8000.0 && sampleRate <= 384000.0))
        fail (input->name() + " has a sample rate of " + juce::String (sampleRate) + " Hz; the plug-in runs from 8000 to 384000 Hz", 2);
    if (input->warning().isNotEmpty())
        warn (input->warning());
    const auto inputLength = reader.lengthInSamples;
    if (inputLength <= 0)
        fail (input->name() + " holds no audio", 2);
    const auto inputSeconds = static_cast<double> (inputLength) / sampleRate;
    for (const auto& a : options.automations)
        if (a.points.back().seconds > inputSeconds)
            warn ("--automate " + a.id + ": " + secondsText (a.points.back().seconds) + " s is after the input ends (" + juce::String (inputSeconds, 2)
                  + " s); it acts on the tail, if the render lasts that long");

    if (! options.plugin.isDirectory())
        fail ("cannot load the plug-in: there is no bundle at " + options.plugin.getFullPathName(), 2);
    if (options.verbose)
        print (stderr, "ossick-render: using the plug-in at " + options.plugin.getFullPathName() + "\n");
#if JUCE_WINDOWS
    // The SDK's loader takes a bundle's UTF-8 name through a narrow std::filesystem::path, which is
    // not UTF-8 on Windows: a name beyond ASCII (C:\Users\Jörg) comes out garbled. The module file
    // inside the bundle it opens by its name as given.
    const auto moduleFile = options.plugin.getChildFile ("Contents").getChildFile ("x86_64-win").getChildFile (options.plugin.getFileName());
#else
    const auto& moduleFile = options.plugin;
#endif
    std::string loadError;
    auto module = vst3host::Module::open (moduleFile.getFullPathName().toStdString(), loadError);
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

    // With the footswitch off from the start and never automated, nothing ever enters the reverb:
    // there is no tail to wait for.
    const auto& footswitch = findParameter (parameters, veltrane::parameterTable[veltrane::activeSlot].id);
    const bool footswitchOffThroughout =
        std::any_of (initial.begin(), initial.end(), [&] (const auto& change) { return change.first == footswitch.pid && change.second < 0.5; })
        && std::none_of (ramps.begin(), ramps.end(), [&] (const Ramp& ramp) { return ramp.parameter == &footswitch; });

    for (const auto& [pid, value] : initial)
        plugin->controller->setParamNormalized (pid, value);
    if (! plugin->start (sampleRate, options.blockSize))
        fail ("the plug-in refused stereo processing at " + juce::String (sampleRate) + " Hz");

    const auto outputName = options.output.getFullPathName();
    if (const auto stale = partialsBeside (options.output); ! stale.isEmpty())
        warn ("beside the output lie half-written files of earlier renders, left where one was killed or crashed: "
              + stale.joinIntoString (", ") + "; unless a render of the same output is running, delete them");
    // A name no other file has: one that turns up between choosing it and making it, another is taken.
    juce::File partial;
    std::unique_ptr<OutputFile> file;
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        partial = partialFileFor (options.output);
        file = OutputFile::createNew (partial, error);
        if (file != nullptr || ! (partial.exists() || partial.isSymbolicLink()))
            break;
    }
    if (file == nullptr)
        fail ("cannot write " + outputName + ": " + error);
    removePartialOnInterruption (partial);

    std::unique_ptr<juce::AudioFormatWriter> writer;
    // On any failure once the file exists: it goes, and whatever OUTPUT was stays as it was.
    const auto abandon = [&] (const juce::String& why)
    {
        writer.reset();
        file.reset();
        partial.deleteFile();
        fail (why);
    };
    {
        std::unique_ptr<juce::AudioFormat> format;
        switch (options.container)
        {
            case RenderOptions::Container::wav:
                format = std::make_unique<juce::WavAudioFormat>();
                break;
            case RenderOptions::Container::flac:
#if JUCE_USE_FLAC // else RenderOptions refuses a .flac output
                format = std::make_unique<juce::FlacAudioFormat>();
#endif
                break;
            case RenderOptions::Container::aiff:
                format = std::make_unique<juce::AiffAudioFormat>();
                break;
        }
        auto stream = file->stream();
        writer.reset (format->createWriterFor (stream.get(), sampleRate, 2, options.floatOutput ? 32 : 24, {}, 0));
        if (writer == nullptr)
            abandon ("cannot write a " + format->getFormatName() + " file at " + juce::String (sampleRate) + " Hz");
        stream.release(); // the writer owns it now
    }

    // Without --tail, the render goes on for at least as long as the plug-in says its output rings
    // at the settings the input ends with (until the input ends, the settings it starts with give
    // an estimate), then while the output is still within 60 dB of its peak: the reported tail is
    // an estimate from a click, and a held tone can ring louder for longer.
    constexpr float ringOutGain = 1.0e-3f;
    constexpr double quietWindowSeconds = 0.1;
    constexpr double longestRingOutSeconds = 600.0;
    const auto reportedTail = [&]
    {
        if (options.tailSeconds)
            return static_cast<juce::int64> (std::llround (*options.tailSeconds * sampleRate));
        if (footswitchOffThroughout)
            return juce::int64 { 0 };
        // An infinite tail (the largest count) stops at an hour, as --tail does.
        constexpr double longestTailSeconds = 3600.0;
        return std::min (static_cast<juce::int64> (plugin->processor->getTailSamples()), static_cast<juce::int64> (longestTailSeconds * sampleRate));
    };
    const auto quietWindow = static_cast<juce::int64> (std::ceil (quietWindowSeconds * sampleRate));
    auto minimumEnd = inputLength + reportedTail();
    auto ceilingEnd = minimumEnd;
    juce::AudioBuffer<float> block (2, options.blockSize);
    const bool showProgress = ! options.quiet && minimumEnd > static_cast<juce::int64> (sampleRate * 20.0);
    int lastPercent = -1;

    juce::int64 clipped = 0, nonFinite = 0, nonFiniteOut = 0, lastLoud = 0;
    float peak = 0.0f;
    juce::int64 position = 0;
    for (;;)
    {
        if (position == inputLength && ! options.tailSeconds)
        {
            minimumEnd = inputLength + reportedTail();
            ceilingEnd = std::max (minimumEnd, inputLength + static_cast<juce::int64> (longestRingOutSeconds * sampleRate));
            if (options.verbose)
                print (stderr, "ossick-render: the plug-in rings for " + juce::String (static_cast<double> (minimumEnd - inputLength) / sampleRate, 2) + " s after the input\n");
        }
        if (position >= minimumEnd && (options.tailSeconds || position - lastLoud >= quietWindow))
            break;
        if (position >= ceilingEnd)
        {
            warn ("the output is still within 60 dB of its peak " + juce::String (static_cast<double> (position - inputLength) / sampleRate, 0)
                  + " s after the input; stopped there (--tail sets the length)");
            break;
        }
        // A block never straddles the input's end, so the tail is asked for just as it ends.
        const auto blockEnd = position < inputLength ? inputLength : ceilingEnd;
        const auto n = static_cast<int> (std::min<juce::int64> (options.blockSize, blockEnd - position));
        block.setSize (2, n, false, false, true);
        block.clear();
        if (position < inputLength)
        {
            reader.read (&block, 0, n, position, true, true);
            if (reader.numChannels == 1)
                block.copyFrom (1, 0, block, 0, 0, n);
            for (int ch = 0; ch < static_cast<int> (reader.numChannels); ++ch)
                for (int i = 0; i < n; ++i)
                    nonFinite += std::isfinite (block.getSample (ch, i)) ? 0 : 1;
        }

        std::vector<std::pair<ParamID, double>> changes = position == 0 ? initial : std::vector<std::pair<ParamID, double>> {};
        for (const auto& ramp : ramps)
            changes.emplace_back (ramp.parameter->pid, ramp.valueAt (static_cast<double> (position) / sampleRate));

        if (! plugin->process (block.getWritePointer (0), block.getWritePointer (1), n, changes))
            abandon ("the plug-in failed to process a block at " + juce::String (static_cast<double> (position) / sampleRate, 2) + " s");
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < 2; ++ch)
            {
                const auto magnitude = std::abs (block.getSample (ch, i));
                nonFiniteOut += std::isfinite (magnitude) ? 0 : 1;
                clipped += magnitude > 1.0f ? 1 : 0; // integer samples stop at full scale
                peak = std::max (peak, magnitude);
                if (magnitude > peak * ringOutGain)
                    lastLoud = position + i + 1;
            }
        if (! writer->writeFromAudioSampleBuffer (block, 0, n) || file->failed())
            abandon ("cannot write " + outputName + ": " + (file->failed() ? file->failure() : juce::String ("the encoder failed")));
        position += n;

        const auto percent = static_cast<int> (100 * position / std::max (position, minimumEnd));
        if (showProgress && percent / 10 != lastPercent / 10)
        {
            print (stderr, "ossick-render: " + juce::String (percent) + "%\n");
            lastPercent = percent;
        }
    }

    writer.reset(); // writes the header's final sizes
    if (const auto finished = file->finish(); finished.failed())
        abandon ("cannot write " + outputName + ": " + finished.getErrorMessage());
    file.reset();
    plugin.reset();
    if (const auto placed = replaceFile (partial, options.output); placed.failed())
    {
        partial.deleteFile();
        fail ("cannot put the result in place of " + outputName + ": " + placed.getErrorMessage());
    }

    if (nonFinite > 0)
        warn ("the input holds " + juce::String (nonFinite) + " samples that are not finite numbers (NaN or infinity); the dry sound passes them on, the reverb leaves them out");
    if (nonFiniteOut > 0)
        warn ("the output holds " + juce::String (nonFiniteOut) + " samples that are not finite numbers (NaN or infinity)"
              + (nonFinite > 0 ? juce::String (", where the input had them") : juce::String ("; the input had none: please report this")));
    if (clipped > 0 && ! options.floatOutput)
        warn (juce::String (clipped) + " samples clipped at full scale (peak " + decibels (peak) + "); write with --float to keep them, or lower mix");
    else if (clipped > 0)
        warn ("the output peaks at " + decibels (peak) + ", above full scale: the float file keeps it, but a device or a host after it may clip; lower the input or mix");
    if (! options.quiet)
        print (stderr, "ossick-render: wrote " + outputName + " (" + juce::String (static_cast<double> (position) / sampleRate, 2) + " s, "
                           + (options.floatOutput ? "32-bit float" : "24-bit") + ")\n");
    return 0;
}
