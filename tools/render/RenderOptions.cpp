// SPDX-License-Identifier: AGPL-3.0-or-later
#include "tools/render/RenderOptions.h"
#include "core/FactoryPresets.h"
#include "tools/render/NativePath.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <filesystem>
#include <system_error>

#if JUCE_WINDOWS
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace
{
// What this build writes: the MinGW build's JUCE has no FLAC codec (Debian's JUCE source carries none).
#if JUCE_USE_FLAC
constexpr auto outputExtensions = ".wav, .flac, .aif or .aiff";
#else
// Goes into parse's error messages, so it has to agree with the extension checks there. In this
// build parse refuses .flac, and it also takes .wave, which is not listed.
constexpr auto outputExtensions = ".wav, .aif or .aiff";
#endif

// A name from the command line as the file it names. On Windows the system resolves it, as any
// program there would: "D:take.wav" is in drive D's current folder, "\takes\a.wav" on the current
// drive, and / separates as \ does.
juce::File fileNamed (const juce::String& name)
{
#if JUCE_WINDOWS
    const auto wide = name.toWideCharPointer();
    // Called with no buffer, GetFullPathNameW returns the size it needs, counting the terminating
    // null. The second call returns the length without that null, so a result of 0 or one not
    // below needed means failure, and the name falls through to the plain lookup at the end.
    if (const auto needed = GetFullPathNameW (wide, 0, nullptr, nullptr); needed > 0)
    {
        // The buffer has room for the terminating null too. That is why the result is read through
        // c_str(), which stops at the null, rather than as the whole string.
        std::wstring full (needed, L'\0');
        if (const auto length = GetFullPathNameW (wide, needed, full.data(), nullptr); length > 0 && length < needed)
            return juce::File (juce::String (full.c_str()));
    }
#endif
    // getChildFile returns an absolute name as it stands and places a relative one under the
    // current folder, so both kinds can be passed in.
    return juce::File::getCurrentWorkingDirectory().getChildFile (name);
}
} // namespace

// Returns the entry of names closest to text, or an empty string if none is close enough to
// suggest. parse uses it only to word the hint for an unknown --preset; a guess is never applied
// in place of what was typed.
juce::String RenderOptions::nearestName (const juce::String& text, const juce::StringArray& names)
{
    // The fewest single-character edits (insert, delete, replace) between two names, any case.
    const auto distance = [] (const juce::String& a, const juce::String& b)
    {
        const auto x = a.toLowerCase(), y = b.toLowerCase();
        // One row of the edit-distance table is kept instead of the whole table. After pass i,
        // row[j] is the distance between the first i letters of x and the first j letters of y. It
        // starts as 0, 1, 2, ... because building j letters from nothing takes j inserts.
        std::vector<int> row (static_cast<size_t> (y.length()) + 1);
        for (size_t j = 0; j < row.size(); ++j)
            row[j] = static_cast<int> (j);
        for (int i = 1; i <= x.length(); ++i)
        {
            // Holds the previous pass's value for j - 1, which the loop below overwrites before it
            // is needed. It must be saved before row[0] is set to i.
            int diagonal = row[0];
            row[0] = i;
            for (int j = 1; j <= y.length(); ++j)
            {
                const auto above = row[static_cast<size_t> (j)];
                // The three candidates are a delete, an insert and a replace, the last one free
                // when the letters match. For "hal" and "hall", the three matching letters cost
                // nothing and the final insert gives 1.
                row[static_cast<size_t> (j)] = std::min ({ above + 1, row[static_cast<size_t> (j - 1)] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1) });
                diagonal = above;
            }
        }
        return row.back();
    };
    juce::String best;
    int bestDistance = std::numeric_limits<int>::max();
    // The strict comparison keeps the earlier name on a tie. With no names at all, bestDistance
    // stays at the largest int and the result is empty.
    for (const auto& name : names)
        if (const auto d = distance (text.trim(), name); d < bestDistance)
        {
            best = name;
            bestDistance = d;
        }
    // Near enough to be the same name mistyped: about a third of its letters at most.
    return bestDistance <= std::max (2, best.length() / 3) ? best : juce::String();
}

// Reads text as a finite decimal number, or returns nullopt; range checks are left to the caller.
// The whole trimmed text must be a number: "1.2.3" stops at the second point and "5e" before its
// e, so both are refused.
std::optional<double> RenderOptions::number (const juce::String& text)
{
    auto trimmed = text.trim().toStdString();
    // Only digits, a point, a sign and an exponent: never "inf", "nan" or hexadecimal.
    if (trimmed.empty() || trimmed.find_first_not_of ("0123456789.-+eE") != std::string::npos)
        return std::nullopt;
    // std::from_chars takes a minus sign but not a leading plus, so "+3" has to lose its sign
    // first. A lone "+" becomes empty, which from_chars then reports as a failure.
    if (trimmed.front() == '+')
        trimmed.erase (0, 1);
    double value = 0.0;
    const auto* end = trimmed.data() + trimmed.size();
    const auto [stop, failure] = std::from_chars (trimmed.data(), end, value);
    // A value beyond the range of double, such as "1e999", comes back as a failure code and is
    // refused rather than clamped.
    if (failure != std::errc() || stop != end || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

juce::String RenderOptions::usage()
{
    // Neighbouring string literals are joined by the compiler, so the lines after each #endif
    // carry on the same literal and need no + between them. The limits and defaults quoted here
    // are plain text; change them together with the checks in parse.
    return juce::String ("usage: ossick-render INPUT OUTPUT [id=value ...] [options]\n")
#if JUCE_USE_FLAC
           + "  Processes a WAV, FLAC or AIFF file through the Ossick Veltrane VST3 plug-in into OUTPUT,\n"
             "  written as its extension says: .wav, .flac, .aif or .aiff. INPUT - reads standard input.\n"
#else
           + "  Processes a WAV or AIFF file through the Ossick Veltrane VST3 plug-in into OUTPUT,\n"
             "  written as its extension says: .wav, .aif or .aiff. INPUT - reads standard input.\n"
#endif
             "  id=value     a parameter in its own units: mass=0.7, mode=Principia or mode=2, active=off\n"
             "  --preset NAME   start from a factory preset (\"Stone Chapel\"); id=value and --automate\n"
             "               still set what they name\n"
             "  --list-presets  list the factory presets and stop\n"
             "  --block N    block size in samples, 1 to 8192 (default 512)\n"
             "  --tail S     seconds to render after the input ends (default: until the reverb has rung\n"
             "               out: at least as long as the plug-in says it rings at the settings the input\n"
             "               ends with, then until the output is 60 dB below its peak, ten minutes at most)\n"
             "  --float      write 32-bit float (WAV only; default 24-bit)\n"
             "  --automate id:T=V,T=V,...   ramp a parameter through values V at times T (seconds)\n"
#if JUCE_WINDOWS
             "  --plugin PATH   the .vst3 bundle to load (default: the installed one, in\n"
             "               %CommonProgramFiles%\\VST3, usually C:\\Program Files\\Common Files\\VST3)\n"
#else
             "  --plugin PATH   the .vst3 bundle to load (default: the one a package installed beside the\n"
             "               program, in ../lib/vst3 from its folder, else the installed one in ~/.vst3;\n"
             "               run from the folder it was built in, the one that build made)\n"
#endif
             "  --force      replace OUTPUT if it exists\n"
             "  --quiet      no progress on standard error\n"
             "  --verbose    also say which plug-in bundle was loaded\n"
             "  --version    say the version and stop\n"
             "  --           the end of the options: what follows are file names, even if they begin with -\n";
}

juce::String RenderOptions::presetList()
{
    // A preset stores its mode as an index into the choices of the mode parameter, so this table
    // turns it into the name shown in brackets.
    const auto& modes = veltrane::parameterTable[veltrane::modeSlot].choices;
    juce::String list;
    for (const auto& preset : veltrane::factoryPresets)
        list << preset.name << " (" << modes[static_cast<std::size_t> (preset.mode)] << "): " << preset.description << "\n";
    return list;
}

// Turns the arguments into options, or returns nullopt with the reason in error. error must be
// empty on entry, since --block and --tail keep any text already there. usageHelps stays true
// while the fault is in the form of the command line, and turns false for faults in what was asked
// for. Parameter ids and values are passed on as text without being checked here.
std::optional<RenderOptions> RenderOptions::parse (const juce::StringArray& args, const juce::File& defaultPlugin, juce::String& error, bool& usageHelps)
{
    usageHelps = true;
    RenderOptions options;
    options.plugin = defaultPlugin;
    juce::StringArray positional;
    // Remembered until all arguments are read, because the preset's values can only be merged once
    // it is known which parameters the command line sets itself.
    const veltrane::FactoryPreset* preset = nullptr;

    bool optionsEnded = false;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        // Takes the next argument and moves i past it, so the loop does not read it again as an
        // option or file. The value is taken whatever it looks like, even with a leading dash,
        // which is how "--tail -1" reaches the range check and its message.
        auto nextValue = [&] (const char* name) -> std::optional<juce::String> {
            if (i + 1 >= args.size())
            {
                error = juce::String (name) + " needs a value";
                return std::nullopt;
            }
            return args[++i];
        };

        // A lone "-" counts as a file name. The first two names are taken as files even if they
        // contain "=", so "a=b.wav" can be an input; from the third on, "=" marks a parameter
        // value.
        if (optionsEnded || ! arg.startsWith ("-") || arg == "-")
        {
            // The two files, then the parameters' values; after "--" a name may begin with a dash.
            if (arg.contains ("=") && positional.size() >= 2)
                options.settings.push_back ({ arg.upToFirstOccurrenceOf ("=", false, false).trim(), arg.fromFirstOccurrenceOf ("=", false, false).trim() });
            else
                positional.add (arg);
        }
        else if (arg == "--")
            optionsEnded = true;
        else if (arg == "--force")
            options.force = true;
        else if (arg == "--float")
            options.floatOutput = true;
        else if (arg == "--quiet")
            options.quiet = true;
        else if (arg == "--verbose")
            options.verbose = true;
        else if (arg == "--block")
        {
            const auto v = nextValue ("--block");
            const auto number = v ? RenderOptions::number (*v) : std::nullopt;
            const auto n = number.value_or (0.0);
            // Any spelling of a whole number passes, so "5e2" is 500, while "512.5" fails the
            // floor comparison. The limits also keep the cast to int below exact.
            if (! number || ! juce::exactlyEqual (n, std::floor (n)) || n < 1 || n > 8192)
            {
                // When the value is missing, nextValue has already said so in error, and that
                // message is kept over this one.
                error = error.isEmpty() ? "--block takes a whole number of samples from 1 to 8192, not \"" + v.value_or ("") + "\"" : error;
                return std::nullopt;
            }
            options.blockSize = static_cast<int> (n);
        }
        else if (arg == "--tail")
        {
            const auto v = nextValue ("--tail");
            const auto seconds = v ? RenderOptions::number (*v) : std::nullopt;
            // Zero is a valid tail, so the test is for below 0 and not for a missing amount.
            if (! seconds || *seconds < 0 || *seconds > 3600)
            {
                error = error.isEmpty() ? "--tail takes seconds from 0 to 3600, not \"" + v.value_or ("") + "\"" : error;
                return std::nullopt;
            }
            options.tailSeconds = *seconds;
        }
        else if (arg == "--preset")
        {
            const auto v = nextValue ("--preset");
            if (! v)
                return std::nullopt;
            // An unknown name returns at once, so a pointer that is already set means an earlier
            // --preset was matched.
            if (preset != nullptr)
            {
                usageHelps = false;
                error = "--preset is given more than once; start from one preset and set what differs with id=value";
                return std::nullopt;
            }
            // The loop gathers every name while it looks for a match, because nearestName needs
            // the full list if there is none. The comparison ignores case and outer spaces.
            juce::StringArray names;
            for (const auto& candidate : veltrane::factoryPresets)
            {
                names.add (candidate.name);
                if (v->trim().equalsIgnoreCase (candidate.name))
                    preset = &candidate;
            }
            if (preset == nullptr)
            {
                usageHelps = false;
                const auto guess = nearestName (*v, names);
                error = "no factory preset is called \"" + *v + "\"" + (guess.isNotEmpty() ? "; did you mean \"" + guess + "\"?" : juce::String())
                        + " (--list-presets lists them)";
                return std::nullopt;
            }
        }
        else if (arg == "--plugin")
        {
            const auto v = nextValue ("--plugin");
            if (! v)
                return std::nullopt;
            options.plugin = fileNamed (*v);
        }
        else if (arg == "--automate")
        {
            const auto v = nextValue ("--automate");
            if (! v)
                return std::nullopt;
            Automation automation;
            // Without a colon the id is the whole text and the list is empty, so the check below
            // catches a missing colon as well as a missing id or an empty list.
            automation.id = v->upToFirstOccurrenceOf (":", false, false).trim();
            const auto list = v->fromFirstOccurrenceOf (":", false, false);
            if (automation.id.isEmpty() || list.isEmpty())
            {
                error = "--automate takes id:T=V,T=V,... (for example mix:0=0,2.5=1), not \"" + *v + "\"";
                return std::nullopt;
            }
            // Each item must stand on its own as TIME=VALUE. A doubled comma, as in "0=0,,2=1",
            // gives an empty item, which is refused. The value stays text, since a parameter such
            // as mode can be given by name.
            for (const auto& item : juce::StringArray::fromTokens (list, ",", ""))
            {
                const auto timeText = item.upToFirstOccurrenceOf ("=", false, false);
                const auto valueText = item.fromFirstOccurrenceOf ("=", false, false).trim();
                const auto time = RenderOptions::number (timeText);
                if (! item.contains ("=") || ! time || *time < 0 || valueText.isEmpty())
                {
                    error = "--automate " + automation.id + ": \"" + item + "\" is not TIME=VALUE with a time in seconds";
                    return std::nullopt;
                }
                const auto seconds = *time;
                // Compares with the point typed just before, as sorting comes later. For times 0,
                // 2, 1 the last one draws the warning, and the render still goes ahead.
                if (! automation.points.empty() && seconds <= automation.points.back().seconds)
                    options.warnings.add ("--automate " + automation.id + ": "
                                          + (seconds < automation.points.back().seconds ? "the times are not in order; they are taken sorted"
                                                                                          : "two values at " + timeText.trim() + " s; the later one holds from then"));
                automation.points.push_back ({ seconds, valueText });
            }
            // The sort has to be stable: for "1=0,1=0.5" both points are at 1 s, and only by
            // keeping their typed order does the later one hold from then, as the warning says.
            std::stable_sort (automation.points.begin(), automation.points.end(), [] (const Point& a, const Point& b) { return a.seconds < b.seconds; });
            options.automations.push_back (automation);
        }
        else
        {
            error = "unknown option " + arg + (arg.startsWith ("--") ? "" : " (a file name that begins with - goes after --)");
            return std::nullopt;
        }
    }

    // Checked after the loop, since options and files may come in any order. A third name without
    // "=" also ends up here and is quoted in the error.
    if (positional.size() != 2)
    {
        error = positional.size() < 2 ? "needs an INPUT and an OUTPUT file" : "unexpected argument \"" + positional[2] + "\"";
        return std::nullopt;
    }

    for (int i = 0; i < 2; ++i)
        if (positional[i].isEmpty())
        {
            error = juce::String (i == 0 ? "INPUT" : "OUTPUT") + " is an empty name";
            return std::nullopt;
        }

    // The form of the command line is right from here on, so the errors below are about parameters
    // and files.
    usageHelps = false;
    // Each parameter is set once, by a value or by automation: never two answers to pick from.
    juce::StringArray given;
    // Compares ids in lower case, so "Mix=1" and "mix=0.5" clash. It also fills given, which the
    // preset merge below relies on, so both loops over settings and automations must run before
    // that merge.
    const auto giveOnce = [&] (const juce::String& id, const char* how)
    {
        const auto key = id.toLowerCase();
        if (given.contains (key))
        {
            error = id + " is given more than once (" + how + "); set each parameter once, by a value or by --automate";
            return false;
        }
        given.add (key);
        return true;
    };
    for (const auto& s : options.settings)
        if (! giveOnce (s.id, "as a value"))
            return std::nullopt;
    for (const auto& a : options.automations)
        if (! giveOnce (a.id, "with --automate"))
            return std::nullopt;

    // The preset's values come first; what the command line sets, it keeps.
    if (preset != nullptr)
    {
        // Leaves out the active parameter and whatever is in given, automated parameters included,
        // so no id ends up with both a preset value and one of its own. With "mix=0.5" on the
        // command line, the preset's mix is dropped. The mode is written as its index, the others
        // as decimals with nine places.
        std::vector<Setting> fromPreset;
        const auto slots = preset->slotValues();
        for (std::size_t i = 0; i < slots.size(); ++i)
            if (i != veltrane::activeSlot && ! given.contains (juce::String (veltrane::parameterTable[i].id).toLowerCase()))
                fromPreset.push_back ({ veltrane::parameterTable[i].id, i == veltrane::modeSlot ? juce::String (preset->mode) : juce::String (slots[i], 9) });
        options.settings.insert (options.settings.begin(), fromPreset.begin(), fromPreset.end());
    }

    // The output goes to a file of its own first and is then moved into place, as its extension
    // names its container: standard output can be neither.
    const auto toStandardOutput = [] (const juce::String& name)
    { return name == "-" || name == "/dev/stdout" || name == "/dev/fd/1" || name == "/proc/self/fd/1"; };
    if (toStandardOutput (positional[1]))
    {
        error = "cannot write to standard output: OUTPUT must be a file ending in " + juce::String (outputExtensions)
                + ", which is written whole and then moved into place";
        return std::nullopt;
    }

    // "-" is standard input, as for other tools.
#if JUCE_WINDOWS
    options.standardInput = positional[0] == "-";
    if (! options.standardInput)
        options.input = fileNamed (positional[0]);
#else
    options.input = positional[0] == "-" ? juce::File ("/dev/stdin") : fileNamed (positional[0]);
#endif
    options.output = fileNamed (positional[1]);

    // The output's extension names its container; never one container under another's name.
    const auto extension = options.output.getFileExtension().toLowerCase();
    // The comparison is on the lower-case extension, so "TAKE.WAV" is accepted too.
    if (extension == ".wav" || extension == ".wave")
        options.container = RenderOptions::Container::wav;
    else if (extension == ".flac")
    {
#if JUCE_USE_FLAC
        options.container = RenderOptions::Container::flac;
#else
        error = "cannot write \"" + options.output.getFileName() + "\": this build writes WAV and AIFF; FLAC is written by the Linux build";
        return std::nullopt;
#endif
    }
    else if (extension == ".aif" || extension == ".aiff")
        options.container = RenderOptions::Container::aiff;
    else
    {
        error = "cannot write \"" + options.output.getFileName() + "\": OUTPUT must end in " + outputExtensions;
        return std::nullopt;
    }
    // Has to wait until the container is known, as --float may come before or after the file
    // names.
    if (options.floatOutput && options.container != RenderOptions::Container::wav)
    {
#if JUCE_USE_FLAC
        error = "--float writes WAV only; FLAC and AIFF are written as 24-bit";
#else
        error = "--float writes WAV only; AIFF is written as 24-bit";
#endif
        return std::nullopt;
    }

    // Compared as files, not as paths: through a link the output can be the input itself.
    std::error_code sameError;
    // The path comparison comes first and needs no file on disk. equivalent then compares the
    // files themselves; with an error code passed in, it returns false instead of throwing when
    // the output does not exist yet. --force does not get past this check.
    if (! options.standardInput
        && (options.output == options.input || std::filesystem::equivalent (nativePath (options.input), nativePath (options.output), sameError)))
    {
        error = "OUTPUT must not be the INPUT file";
        return std::nullopt;
    }
    // A link is never replaced by a file, and never written through: either would surprise.
    std::error_code linkError;
    // symlink_status looks at the link itself, where status would follow it. This stands before
    // the exists check because a link whose target is gone would count as absent there and pass.
    if (std::filesystem::is_symlink (std::filesystem::symlink_status (nativePath (options.output), linkError)))
    {
        error = "will not replace " + options.output.getFullPathName() + ": it is a symbolic link (to " + options.output.getLinkedTarget().getFullPathName()
                + "); name the file itself, or remove the link";
        return std::nullopt;
    }
    if (options.output.exists() && ! options.force)
    {
        error = options.output.getFullPathName() + " exists; add --force to replace it";
        return std::nullopt;
    }
    // Only reached for an existing folder when --force is given; without it, the check above has
    // already returned.
    if (options.output.isDirectory())
    {
        error = options.output.getFullPathName() + " is a folder";
        return std::nullopt;
    }
    // A device, a pipe or a socket is never replaced by a file, whatever --force says.
    std::error_code statusError;
    // An output that does not exist yet has a status of its own, for which exists is false, so a
    // new file passes.
    const auto outputStatus = std::filesystem::status (nativePath (options.output), statusError);
    if (std::filesystem::exists (outputStatus) && ! std::filesystem::is_regular_file (outputStatus))
    {
        error = "will not replace " + options.output.getFullPathName() + ": it is not a regular file";
        return std::nullopt;
    }
    // A missing folder is an error and is not created, so a mistyped path does not leave new
    // folders behind.
    if (! options.output.getParentDirectory().isDirectory())
    {
        error = "cannot write " + options.output.getFullPathName() + ": its folder does not exist";
        return std::nullopt;
    }
    return options;
}

// Returns the arguments before the first "--", or all of them if there is none. Searching this
// list for an option such as --version will not mistake a file of that name given after "--" for
// the option.
juce::StringArray RenderOptions::optionArguments (const juce::StringArray& args)
{
    juce::StringArray before;
    for (const auto& arg : args)
    {
        if (arg == "--")
            break;
        before.add (arg);
    }
    return before;
}
