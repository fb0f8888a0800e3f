// SPDX-License-Identifier: AGPL-3.0-or-later
// What each reverb costs a host: our VST3 and LV2 bundles and Debian's LV2 reverbs, loaded through
// JUCE's plug-in hosting and measured in one process, interleaved, so the machine's drift between
// fast and slow states falls on all of them alike and the ratios hold.
#include "HostingCommon.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace
{
using namespace hostbench;

// Loads every reverb into a Row, warms each one up, then times noise and the silence after it for
// row after row within each repeat, and prints the best times as a table. A Row with a null plugin
// carries its reason in whyNot: the timing loops pass over it, but printTable still lists it.
// runPhase does all the audio work and timing, while main keeps the best figures. Rows must be
// complete before the reference is picked, because the reference is a pointer into their vector.
constexpr double sampleRate = 48000.0;
// Passed to prepareToPlay as the block size and used as runPhase's step, so no block is longer
// than the plug-in was prepared for. At 48 kHz, 256 samples last about 5.3 ms.
constexpr int blockSize = 256;
constexpr double warmUpNoiseSeconds = 0.5;

// The first text is printed, the second must equal the plug-in's metadata name exactly, and the
// third appears only in the message for a missing plug-in.
constexpr Peer peers[] = {
    { "zita-rev1 stereo (guitarix)", "GxZita_rev1-Stereo", "guitarix-lv2" },
    { "Calf Reverb", "Calf Reverb", "calf-plugins" },
    { "Dragonfly Room", "Dragonfly Room Reverb", "dragonfly-reverb-lv2" },
    { "Dragonfly Plate", "Dragonfly Plate Reverb", "dragonfly-reverb-lv2" },
    { "Dragonfly Hall", "Dragonfly Hall Reverb", "dragonfly-reverb-lv2" },
    { "a-reverb (Ardour)", "ACE Reverb", "ardour-lv2-plugins" },
    { "mda Ambience", "MDA Ambience", "mda-lv2" },
};

// These texts serve three ends: one row per bundle for each, the accepted values of
// --reference-mode, and the choice texts the Mode parameter must show. A choice renamed in the
// plug-in but not here makes its row fail.
const juce::StringArray ourModes{ "Apple", "Orbital", "Principia" };

// The defaults of a run. printUsage spells the numbers and the mode out again in its text, so a
// change here needs one there.
struct Options
{
    juce::File buildDir{ OSSICK_DEFAULT_BUILD_DIR };
    // Left empty until the end of parseOptions, when the build folder is known.
    juce::File vst3, lv2;
    int repeats = 3;
    // --seconds sets this and tailSeconds together, so the tail/live ratio compares equal lengths
    // of audio.
    double liveSeconds = 20.0;
    double tailSeconds = 20.0;
    juce::String referenceMode = "Apple";
    bool markdown = false;
    bool help = false;
};

// One plug-in instance with its results. The unique_ptr makes it move-only, which is why rows are
// moved into the vector.
struct Row
{
    // mode stays empty for peers. That spares them the mode check after the warm-up and keeps them
    // from being chosen as the reference.
    juce::String name, format, mode;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::String whyNot;
    // Infinity lets the first measurement win std::min without a special case.
    double bestLiveSeconds = std::numeric_limits<double>::infinity();
    double bestTailSeconds = std::numeric_limits<double>::infinity();
    // Summed over all repeats, unlike the best times above, and so is processSeconds; their
    // quotient is a share over the whole run.
    double otherThreadsSeconds = 0.0;
    // CPU seconds inside processBlock, live plus tail, not the reading of the process-wide clock.
    double processSeconds = 0.0;
    // Overwritten by each repeat, so the table shows the last one.
    double liveOutRms = 0.0;
    // Stays set once a live block of any repeat has shown a NaN or an infinity; the tail is not
    // examined.
    bool nonFinite = false;
};


// Work a plug-in hands to threads of its own is invisible to the thread clock; this shows it.
double processCpuSeconds()
{
#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
    timespec t{};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) + 1e-9 * static_cast<double> (t.tv_nsec);
#else
    // With the same clock on both sides, the difference taken in main is close to zero and the
    // note about other threads does not appear.
    return threadCpuSeconds();
#endif
}

void printUsage()
{
    std::printf ("Usage: ossick_host_bench [options]\n"
                 "  --build DIR            main build folder with the plug-in bundles (default %s)\n"
                 "  --vst3 PATH            our VST3 bundle (default DIR/OssickVeltrane_artefacts/Release/VST3/%s.vst3)\n"
                 "  --lv2 PATH             our LV2 bundle (default DIR/OssickVeltrane_artefacts/Release/LV2/%s.lv2)\n"
                 "  --repeats N            round-robin repeats, the best of which counts (default 3)\n"
                 "  --seconds S            seconds of noise, and as many of silence after it (default 20)\n"
                 "  --reference-mode NAME  our mode whose VST3 row the others are compared with (default Apple)\n"
                 "  --markdown             print the table as Markdown\n"
                 "LV2 peers are looked for in the usual LV2 folders and in LV2_PATH.\n",
        OSSICK_DEFAULT_BUILD_DIR, OSSICK_PRODUCT_NAME, OSSICK_PRODUCT_NAME);
}

bool parseOptions (int argc, char** argv, Options& options)
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    // Kept aside until the loop ends, since the default paths depend on --build, which may come
    // after --vst3 or --lv2.
    juce::String vst3, lv2;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        const auto needsValue = arg == "--build" || arg == "--vst3" || arg == "--lv2" || arg == "--repeats" || arg == "--seconds" || arg == "--reference-mode";
        // Checked before any branch runs, so each ++i below lands on an existing argument.
        if (needsValue && i + 1 >= argc)
        {
            std::fprintf (stderr, "%s needs a value\n", argv[i]);
            return false;
        }

        if (arg == "--build")
            options.buildDir = cwd.getChildFile (argv[++i]);
        else if (arg == "--vst3")
            vst3 = argv[++i];
        else if (arg == "--lv2")
            lv2 = argv[++i];
        else if (arg == "--repeats")
            options.repeats = juce::String (argv[++i]).getIntValue();
        else if (arg == "--seconds")
            options.liveSeconds = options.tailSeconds = juce::String (argv[++i]).getDoubleValue();
        else if (arg == "--reference-mode")
            options.referenceMode = argv[++i];
        else if (arg == "--markdown")
            options.markdown = true;
        else if (arg == "--help" || arg == "-h")
            options.help = true;
        else
        {
            std::fprintf (stderr, "unknown option %s (see --help)\n", argv[i]);
            return false;
        }
    }

    // JUCE turns text that is no number into 0, so "--repeats abc" is caught here too. This check
    // also applies when --help is given.
    if (options.repeats < 1 || options.liveSeconds <= 0.0 || !ourModes.contains (options.referenceMode))
    {
        std::fprintf (stderr, "--repeats must be at least 1, --seconds above 0 and --reference-mode one of %s\n",
            ourModes.joinIntoString (", ").toRawUTF8());
        return false;
    }

    const auto artefacts = options.buildDir.getChildFile ("OssickVeltrane_artefacts/Release");
    // getChildFile returns an absolute path as it is and resolves a relative one against the
    // working directory. The default name is joined from adjacent literals, so OSSICK_PRODUCT_NAME
    // has to be a string literal.
    options.vst3 = vst3.isNotEmpty() ? cwd.getChildFile (vst3) : artefacts.getChildFile ("VST3/" OSSICK_PRODUCT_NAME ".vst3");
    options.lv2 = lv2.isNotEmpty() ? cwd.getChildFile (lv2) : artefacts.getChildFile ("LV2/" OSSICK_PRODUCT_NAME ".lv2");
    return true;
}




// Runs one phase block by block from the source (silence when null); returns thread CPU seconds inside processBlock.
double runPhase (Row& row, const juce::AudioBuffer<float>* source, int numSamples, juce::AudioBuffer<float>& buffer, double* outSumSquares)
{
    juce::MidiBuffer midi;
    double cpuSeconds = 0.0;

    // The last block may be short: the warm-up's 24000 samples make 93 blocks of 256 and one of
    // 192.
    for (int pos = 0; pos < numSamples; pos += blockSize)
    {
        const auto n = std::min (blockSize, numSamples - pos);
        // The final true keeps the existing allocation when the block shrinks, and the plug-in
        // sees exactly n samples.
        buffer.setSize (numChannels, n, false, false, true);
        // processBlock writes its output over its input, so the buffer has to be filled afresh for
        // every block, even with silence.
        for (int ch = 0; ch < numChannels; ++ch)
        {
            if (source != nullptr)
                buffer.copyFrom (ch, 0, *source, ch, pos % source->getNumSamples(), n);
            else
                buffer.clear (ch, 0, n);
        }
        // A plug-in may leave events of its own in the buffer; they must not come back as input.
        midi.clear();

        // The clock is read right around the call, which keeps filling the buffer and summing the
        // output out of the figure.
        const auto start = threadCpuSeconds();
        row.plugin->processBlock (buffer, midi);
        cpuSeconds += threadCpuSeconds() - start;

        if (outSumSquares != nullptr)
        {
            for (int ch = 0; ch < numChannels; ++ch)
            {
                const auto* out = buffer.getReadPointer (ch);
                for (int i = 0; i < n; ++i)
                {
                    // Bad samples are flagged and left out, because a single NaN would turn the
                    // whole sum into NaN.
                    if (!std::isfinite (out[i]))
                        row.nonFinite = true;
                    else
                        *outSumSquares += static_cast<double> (out[i]) * static_cast<double> (out[i]);
                }
            }
        }
    }
    return cpuSeconds;
}

// Adds one row per mode whatever happens: a missing or empty bundle gives all of them the same
// reason, so the table keeps its shape.
void addOurRows (std::vector<Row>& rows, juce::AudioPluginFormat& format, const juce::String& formatName, const juce::File& bundle)
{
    juce::OwnedArray<juce::PluginDescription> found;
    juce::String whyNot;

    if (!bundle.exists())
        whyNot = "not available: no bundle at " + bundle.getFullPathName();
    else
    {
        format.findAllTypesForFile (found, bundle.getFullPathName());
        if (found.isEmpty())
            whyNot = formatName == "LV2" ? "not available: no plug-in in the bundle (an installed copy with the same URI, in ~/.lv2 or /usr/lib/lv2, hides it)"
                                         : "not available: no plug-in in the bundle";
    }

    for (const auto& mode : ourModes)
    {
        // Each mode gets an instance of its own, so no mode has to be switched between
        // measurements.
        Row row;
        row.name = juce::String (OSSICK_PRODUCT_NAME) + " (" + mode + ")";
        row.format = formatName;
        row.mode = mode;
        row.whyNot = whyNot;

        // An empty whyNot means that found has an entry. On failure instantiate returns null and
        // writes the reason into the row.
        if (row.whyNot.isEmpty())
            row.plugin = instantiate (format, *found.getFirst(), sampleRate, blockSize, row.whyNot);

        if (row.plugin != nullptr)
        {
            auto* parameter = findParameter (*row.plugin, "Mode");
            const auto value = parameter != nullptr ? valueForChoice (*parameter, mode) : std::nullopt;
            if (!value.has_value())
            {
                row.whyNot = "failed: no Mode parameter with the choice " + mode;
                // Dropping the instance is what marks the row as unmeasured; the reason alone
                // would not stop it from being timed.
                row.plugin = nullptr;
            }
            else
                parameter->setValue (*value);
        }
        rows.push_back (std::move (row));
    }
}

void addPeerRows (std::vector<Row>& rows, juce::AudioPluginFormat& lv2)
{
    // The map owns the descriptions and has to live until the loop has instantiated its peers.
    const auto byName = hostbench::lv2PluginsByName (lv2);

    for (const auto& peer : peers)
    {
        Row row;
        row.name = peer.label;
        row.format = "LV2";

        if (const auto it = byName.find (peer.lv2Name); it == byName.end())
            row.whyNot = juce::String ("not available: not installed (Debian package ") + peer.package + ")";
        else
            row.plugin = instantiate (lv2, *it->second, sampleRate, blockSize, row.whyNot);

        rows.push_back (std::move (row));
    }
}

// Two decimals, or a dash for the NaN that stands for a missing reference.
juce::String formatRatio (double r)
{
    return std::isfinite (r) ? juce::String (r, 2) : juce::String ("-");
}

void printTable (const std::vector<Row>& rows, const Row* reference, const Options& options)
{
    const auto caption = juce::String::formatted (
        "%.0f Hz, %d-sample blocks, stereo; %.0f s of white noise at %.0f dBFS RMS, then %.0f s of silence (the tail). "
        "Thread CPU time inside processBlock, best of %d round-robin repeats; default parameters. "
        "Real-time factor = audio seconds / CPU seconds. Reference: %s, %s.",
        sampleRate, blockSize, options.liveSeconds, static_cast<double> (noiseRmsDb), options.tailSeconds, options.repeats,
        reference != nullptr ? reference->name.toRawUTF8() : "none loaded", reference != nullptr ? reference->format.toRawUTF8() : "-");

    if (options.markdown)
    {
        std::printf ("%s\n\n", caption.toRawUTF8());
        std::printf ("| Plug-in | Format | Real-time factor (live) | Live CPU vs ours | Tail CPU / live CPU |\n");
        std::printf ("| --- | --- | ---: | ---: | ---: |\n");
    }
    else
    {
        std::printf ("%s\n\n", caption.toRawUTF8());
        std::printf ("%-30s %-6s %12s %14s %10s %14s\n", "plug-in", "format", "real-time x", "live vs ours", "tail/live", "live out dBFS");
    }

    for (const auto& row : rows)
    {
        // Markdown keeps only the words before the colon: "not available: no bundle at ..."
        // becomes "not available". The plain table prints the whole reason.
        if (row.plugin == nullptr)
        {
            if (options.markdown)
                std::printf ("| %s | %s | %s | | |\n", row.name.toRawUTF8(), row.format.toRawUTF8(), row.whyNot.upToFirstOccurrenceOf (":", false, false).toRawUTF8());
            else
                std::printf ("%-30s %-6s %s\n", row.name.toRawUTF8(), row.format.toRawUTF8(), row.whyNot.toRawUTF8());
            continue;
        }

        // For 20 s of audio, 0.1 s of CPU gives 200.0. If the reference needs 0.05 s, the next
        // ratio is 2.00, and the reference's own row reads 1.00.
        const auto realTime = options.liveSeconds / row.bestLiveSeconds;
        const auto vsOurs = reference != nullptr ? row.bestLiveSeconds / reference->bestLiveSeconds : std::numeric_limits<double>::quiet_NaN();
        // The two best times may come from different repeats. A value below 1 means that silence
        // costs less than noise.
        const auto tailRatio = row.bestTailSeconds / row.bestLiveSeconds;

        if (options.markdown)
            std::printf ("| %s | %s | %.1f | %s | %s |\n", row.name.toRawUTF8(), row.format.toRawUTF8(), realTime,
                formatRatio (vsOurs).toRawUTF8(), formatRatio (tailRatio).toRawUTF8());
        else
            std::printf ("%-30s %-6s %12.1f %14s %10s %14.1f\n", row.name.toRawUTF8(), row.format.toRawUTF8(), realTime,
                formatRatio (vsOurs).toRawUTF8(), formatRatio (tailRatio).toRawUTF8(),
                static_cast<double> (juce::Decibels::gainToDecibels (static_cast<float> (row.liveOutRms), -200.0f)));
    }

    // Notes go to stderr in Markdown mode so the table can be pasted as it is.
    auto* notes = options.markdown ? stderr : stdout;
    bool first = true;
    for (const auto& row : rows)
    {
        if (row.plugin == nullptr)
            continue;

        // Every loaded plug-in's housekeeping threads count against whichever row is running; only
        // a plug-in that hands its audio to a thread of its own shows well above that.
        static constexpr double noticeableOtherShare = 0.25;
        // Both limits must be passed: 0.02 s beside 0.04 s of processBlock is a share of 50%, but
        // too little time to report.
        static constexpr double noticeableOtherSeconds = 0.05;
        const auto otherShare = row.otherThreadsSeconds / row.processSeconds;
        juce::StringArray what;
        if (row.nonFinite)
            what.add ("its output had NaN or infinite samples");
        if (otherShare > noticeableOtherShare && row.otherThreadsSeconds > noticeableOtherSeconds)
            what.add (juce::String::formatted ("other threads took %.0f%% as much CPU as its processBlock (not in the figures)", 100.0 * otherShare));
        if (what.isEmpty())
            continue;

        std::fprintf (notes, "%s%s %s: %s\n", first ? "\n" : "", row.name.toRawUTF8(), row.format.toRawUTF8(), what.joinIntoString ("; ").toRawUTF8());
        first = false;
    }
}
} // namespace

// Returns 2 for bad options and 0 otherwise, even when no plug-in could be loaded.
int main (int argc, char** argv)
{
    Options options;
    if (!parseOptions (argc, argv, options))
        return 2;
    if (options.help)
    {
        printUsage();
        return 0;
    }

    // Hosting needs a message thread: this one, which also runs every plug-in's audio below.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    // Locals are destroyed in reverse order, so the rows with their plug-ins go before the
    // formats, and JUCE itself shuts down last.
    juce::VST3PluginFormat vst3;
    juce::LV2PluginFormat lv2;

    std::fprintf (stderr, "loading the plug-ins...\n");
    std::vector<Row> rows;
    // The order of these calls is the order of both the measurements and the table.
    addOurRows (rows, vst3, "VST3", options.vst3);
    addOurRows (rows, lv2, "LV2", options.lv2);
    addPeerRows (rows, lv2);

    const auto liveSamples = static_cast<int> (std::lround (options.liveSeconds * sampleRate));
    const auto tailSamples = static_cast<int> (std::lround (options.tailSeconds * sampleRate));
    // One buffer for all rows and repeats, so every plug-in hears the same samples.
    const auto noise = makeNoise (liveSamples);
    juce::AudioBuffer<float> buffer (numChannels, blockSize);

    // Hosts run their audio threads with denormals flushed; so does this one.
    juce::ScopedNoDenormals noDenormals;

    // The mode parameter reaches the plug-in with its first blocks, and every plug-in touches its
    // memory once; the silence after lets the warm-up's tail die as the tail phase lets each repeat's.
    // There is no reset between repeats: JUCE's LV2 hosting has none short of a new instance.
    for (auto& row : rows)
    {
        if (row.plugin == nullptr)
            continue;
        runPhase (row, &noise, static_cast<int> (warmUpNoiseSeconds * sampleRate), buffer, nullptr);
        runPhase (row, nullptr, tailSamples, buffer, nullptr);

        // addOurRows dropped rows without a Mode parameter, so the lookup is expected to succeed
        // here. The text is read only now because the value set there needs processed blocks to
        // take effect.
        if (row.mode.isNotEmpty())
            if (auto* parameter = findParameter (*row.plugin, "Mode"); parameter->getCurrentValueAsText() != row.mode)
            {
                row.whyNot = "failed: the mode reads " + parameter->getCurrentValueAsText() + ", not " + row.mode;
                row.plugin = nullptr;
            }
    }

    for (int repeat = 0; repeat < options.repeats; ++repeat)
    {
        std::fprintf (stderr, "repeat %d of %d...\n", repeat + 1, options.repeats);
        // Rows are the inner loop: each plug-in is timed once per repeat instead of having all its
        // repeats in a row.
        for (auto& row : rows)
        {
            if (row.plugin == nullptr)
                continue;

            double sumSquares = 0.0;
            const auto threadStart = threadCpuSeconds();
            const auto processStart = processCpuSeconds();
            const auto live = runPhase (row, &noise, liveSamples, buffer, &sumSquares);
            // Must follow the live phase directly, since the tail is the decay of that noise.
            const auto tail = runPhase (row, nullptr, tailSamples, buffer, nullptr);
            const auto threadSeconds = threadCpuSeconds() - threadStart;
            const auto processSeconds = processCpuSeconds() - processStart;

            row.bestLiveSeconds = std::min (row.bestLiveSeconds, live);
            row.bestTailSeconds = std::min (row.bestTailSeconds, tail);
            // The two clocks are read at slightly different moments, so the difference can fall
            // just below zero.
            row.otherThreadsSeconds += std::max (0.0, processSeconds - threadSeconds);
            row.processSeconds += live + tail;
            // Averaged over both channels: noise passed through unchanged would give about 0.25,
            // which is -12 dBFS.
            row.liveOutRms = std::sqrt (sumSquares / (static_cast<double> (liveSamples) * numChannels));
        }
    }

    const Row* reference = nullptr;
    // With the format as the outer loop, any VST3 row of the mode wins over an LV2 one, which
    // serves only when the VST3 did not load.
    for (const auto& format : { "VST3", "LV2" })
        for (const auto& row : rows)
            if (reference == nullptr && row.plugin != nullptr && row.format == format && row.mode == options.referenceMode)
                reference = &row;

    printTable (rows, reference, options);

    // The counterpart of the prepareToPlay call in instantiate, made before the instances are
    // destroyed.
    for (auto& row : rows)
        if (row.plugin != nullptr)
            row.plugin->releaseResources();
    return 0;
}
