// SPDX-License-Identifier: AGPL-3.0-or-later
// How steady each block is, and what a small block costs: our VST3 in every mode and Debian's LV2
// reverbs, loaded through JUCE's plug-in hosting in one process, the processing thread pinned to
// one core. Every block's thread CPU time is kept; the rows take turns in chunks of blocks, so the
// machine's drift falls on all of them alike and the ratios between them hold.
#include "HostingCommon.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#if JUCE_LINUX
    #include <sched.h>
#endif

namespace
{
using namespace hostbench;

// Cut down to whole blocks at each rate and size: 48000 Hz in blocks of 256 gives 187.
constexpr double warmUpSeconds = 1.0;
// The rows take turns in chunks this long; the first blocks of each turn find the caches holding
// the other plug-ins' memory, a cost of the turn-taking, and are left out of the figures.
constexpr int chunkBlocks = 10000;
// Added on top of each chunk, not taken from it: a full turn plays 10016 blocks and keeps 10000,
// so a row still ends with exactly the number of blocks asked for.
constexpr int coldBlocksPerTurn = 16;

// The label is printed, the second name is the key looked up among the installed LV2 plug-ins, and
// the package goes into the "not installed" message. The first entry is also the divisor of the
// closing comparison, so the order matters.
constexpr Peer peers[] = {
    { "zita-rev1 stereo (guitarix)", "GxZita_rev1-Stereo", "guitarix-lv2" },
    { "Calf Reverb", "Calf Reverb", "calf-plugins" },
};

// Each mode becomes a row of its own, and the text must match a choice of the plug-in's Mode
// parameter or the row fails to load.
const juce::StringArray ourModes { "Apple", "Orbital", "Principia" };
constexpr double steadyRates[] = { 48000.0, 96000.0 };
constexpr int steadyBlocks[] = { 32, 64, 128, 256 };
// Block 32 must stay first and 256 must stay in the list: the last column divides the first entry
// by the one found for 256, and the first entry also tells whether a row was measured.
constexpr int costBlocks[] = { 32, 64, 128, 256, 512, 1024, 2048 };
constexpr double costRate = 48000.0;

// A negative cpu stands for the last core, and an empty before file means no second build is
// measured.
struct Options
{
    juce::File vst3 { juce::File (OSSICK_DEFAULT_BUILD_DIR).getChildFile ("OssickVeltrane_artefacts/Release/VST3/" OSSICK_PRODUCT_NAME ".vst3") };
    juce::File before; // another build of ours, measured beside it in the same run
    int blocks = 100000;
    double costSeconds = 30.0;
    int cpu = -1;
    bool help = false;
};

// One contender. The description and format are borrowed from objects in main that must outlive
// their use here; the plug-in instance is owned, and is present only between a successful load and
// the end of that configuration.
struct Row
{
    juce::String name, mode;
    const juce::PluginDescription* description = nullptr;
    juce::AudioPluginFormat* format = nullptr;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::String whyNot;
    bool fixedWork = false; // the same arithmetic every block: what spread it shows is the machine's
    std::vector<float> blockMicroseconds;
    double costCpuSeconds = 0.0;
    // Set once and never cleared, so a single bad block in either table is reported at the end.
    bool nonFinite = false;
};

struct Stats
{
    double median = 0, p99 = 0, p999 = 0, max = 0;
};

// Takes its own copy, since sorting would lose the order of the caller's blocks. No values give
// all zeros.
Stats statsOf (std::vector<float> values)
{
    Stats s;
    if (values.empty())
        return s;
    std::sort (values.begin(), values.end());
    // Nearest rank, without interpolation: with 5 values, q = 0.5 gives ceil (2.5) - 1 = index 2,
    // and q = 0.99 gives index 4. q must be above 0, or the rank of zero wraps round and picks the
    // largest value.
    const auto at = [&values] (double q) { return static_cast<double> (values[std::min (values.size() - 1, static_cast<size_t> (std::ceil (q * static_cast<double> (values.size()))) - 1)]); };
    s.median = at (0.5);
    s.p99 = at (0.99);
    s.p999 = at (0.999);
    s.max = static_cast<double> (values.back());
    return s;
}

// Exactly the same work every block of a size, about as much per sample as our engine does.
void fixedArithmetic (juce::AudioBuffer<float>& buffer)
{
    static constexpr int chainLength = 12;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        // One chain of dependent multiply-adds through the block, which nothing can vectorise.
        auto* x = buffer.getWritePointer (ch);
        // Carried from sample to sample and restarted for each channel. The factor of 0.999 keeps
        // it within about 1000 times the largest input, so the chain can't run off to infinity.
        auto v = 0.0f;
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            for (int k = 0; k < chainLength; ++k)
                v = v * 0.999f + x[i];
            // Storing the result makes the whole chain count: play reads samples of this buffer
            // afterwards, so the arithmetic can't be dropped as dead code.
            x[i] = v;
        }
    }
}

// Meaningful only after load: a plug-in that failed to load, or was released after its figures
// were printed, leaves the pointer null.
bool available (const Row& row)
{
    return row.fixedWork || row.plugin != nullptr;
}

enum class Timing
{
    eachBlock, // every block's time kept, the clock read around each
    whole      // one time for all the blocks: the clock read twice, the input copied in between
};

// Plays blocks of noise through the row; returns the thread CPU seconds they took.
double play (Row& row, const juce::AudioBuffer<float>& noise, int& position, int blockSize, int numBlocks, Timing timing)
{
    // Processing is in place, so this one buffer is both input and output of every block.
    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    juce::MidiBuffer midi;
    double total = 0.0;
    const auto wholeStart = threadCpuSeconds();
    for (int b = 0; b < numBlocks; ++b)
    {
        // Only whole blocks are played, and a remainder too short for one is skipped: with 960000
        // samples and blocks of 2048, the 469th would end at 960512, so it starts again from 0.
        // The caller keeps the position, so a row's next turn carries on where this one stopped.
        if (position + blockSize > noise.getNumSamples())
            position = 0;
        // The noise is copied in afresh each time because the last block's output has overwritten
        // the buffer.
        for (int ch = 0; ch < numChannels; ++ch)
            buffer.copyFrom (ch, 0, noise, ch, position, blockSize);
        position += blockSize;
        // A plug-in may leave events of its own in the MIDI buffer, which would otherwise be its
        // input in the next block.
        midi.clear();

        if (timing == Timing::eachBlock)
        {
            // The clock is read after the copying and before the check for finite samples, so
            // neither counts towards the block.
            const auto start = threadCpuSeconds();
            if (row.fixedWork)
                fixedArithmetic (buffer);
            else
                row.plugin->processBlock (buffer, midi);
            const auto seconds = threadCpuSeconds() - start;
            total += seconds;
            if (b >= coldBlocksPerTurn)
                row.blockMicroseconds.push_back (static_cast<float> (seconds * 1e6));
        }
        else if (row.fixedWork)
            fixedArithmetic (buffer);
        else
            row.plugin->processBlock (buffer, midi);

        // Two samples stand for the block, one from each end and each channel. A full scan would
        // weigh on the whole timing, which includes this check.
        if (! std::isfinite (buffer.getSample (0, 0)) || ! std::isfinite (buffer.getSample (1, blockSize - 1)))
            row.nonFinite = true;
    }
    return timing == Timing::whole ? threadCpuSeconds() - wholeStart : total;
}

// What reading the clock around nothing measures, to take from every block's time.
Stats clockAlone (int count)
{
    // Converted to microseconds in float just as play does, so the median can be subtracted
    // directly from the block times.
    std::vector<float> values;
    values.reserve (static_cast<size_t> (count));
    for (int i = 0; i < count; ++i)
    {
        const auto start = threadCpuSeconds();
        values.push_back (static_cast<float> ((threadCpuSeconds() - start) * 1e6));
    }
    return statsOf (std::move (values));
}

// A fresh instance at the rate and block size, in its mode; false (with why) when it cannot be had.
bool load (Row& row, double rate, int blockSize)
{
    // The old instance goes first, so any failure below leaves the row unavailable instead of
    // running at the previous rate or block size.
    row.plugin = nullptr;
    if (row.fixedWork)
        return true;
    // The reason was already written when the row was made, so it is left as it is.
    if (row.description == nullptr)
        return false;
    row.plugin = instantiate (*row.format, *row.description, rate, blockSize, row.whyNot);
    if (row.plugin == nullptr)
        return false;
    // The LV2 rows have no mode and keep their default parameters.
    if (row.mode.isNotEmpty())
    {
        auto* parameter = findParameter (*row.plugin, "Mode");
        const auto value = parameter != nullptr ? valueForChoice (*parameter, row.mode) : std::nullopt;
        if (! value.has_value())
        {
            row.whyNot = "failed: no Mode parameter with the choice " + row.mode;
            row.plugin = nullptr;
            return false;
        }
        // Set before the warm-up, so the change of mode has settled by the time blocks are timed.
        parameter->setValue (*value);
    }
    return true;
}

bool parseOptions (int argc, char** argv, Options& options)
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        // Checked once here, so that each argv[++i] below stays within the arguments.
        const auto needsValue = arg == "--vst3" || arg == "--before" || arg == "--blocks" || arg == "--seconds" || arg == "--cpu";
        if (needsValue && i + 1 >= argc)
        {
            std::fprintf (stderr, "%s needs a value\n", argv[i]);
            return false;
        }
        if (arg == "--vst3")
            options.vst3 = cwd.getChildFile (argv[++i]);
        else if (arg == "--before")
            options.before = cwd.getChildFile (argv[++i]);
        else if (arg == "--blocks")
            options.blocks = juce::String (argv[++i]).getIntValue();
        else if (arg == "--seconds")
            options.costSeconds = juce::String (argv[++i]).getDoubleValue();
        else if (arg == "--cpu")
            options.cpu = juce::String (argv[++i]).getIntValue();
        else if (arg == "--help" || arg == "-h")
            options.help = true;
        else
        {
            std::fprintf (stderr, "unknown option %s (see --help)\n", argv[i]);
            return false;
        }
    }
    // Text that isn't a number reads as 0, so this catches it too. The count needn't be a multiple
    // of the chunk: 25000 runs as turns of 10000, 10000 and 5000.
    if (options.blocks < chunkBlocks || options.costSeconds <= 0.0)
    {
        std::fprintf (stderr, "--blocks must be at least %d and --seconds above 0\n", chunkBlocks);
        return false;
    }
    return true;
}

void pin (int cpu)
{
#if JUCE_LINUX
    // Cores count from 0, so 8 online gives core 7; if the count can't be read, the maximum makes
    // it core 0.
    if (cpu < 0)
        cpu = static_cast<int> (std::max (1L, sysconf (_SC_NPROCESSORS_ONLN))) - 1;
    cpu_set_t set;
    CPU_ZERO (&set);
    CPU_SET (static_cast<size_t> (cpu), &set);
    // Process id 0 means the calling thread. A refusal is only a warning, and the run goes on
    // unpinned.
    if (sched_setaffinity (0, sizeof (set), &set) != 0)
        std::fprintf (stderr, "could not pin the processing thread to core %d: the figures are noisier\n", cpu);
    else
        std::fprintf (stderr, "processing on core %d\n", cpu);
#else
    juce::ignoreUnused (cpu);
#endif
}

juce::String times (double ratio)
{
    return juce::String (ratio, 2) + " x";
}
} // namespace

int main (int argc, char** argv)
{
    Options options;
    if (! parseOptions (argc, argv, options))
        return 2;
    if (options.help)
    {
        std::printf ("Usage: ossick_block_bench [options]\n"
                     "  --vst3 PATH    our VST3 bundle (default %s)\n"
                     "  --before PATH  another build's VST3 bundle, measured beside it (rows marked \"before\")\n"
                     "  --blocks N     blocks timed per plug-in, rate and block size (default 100000)\n"
                     "  --seconds S    seconds of audio per plug-in and block size for the cost table (default 30)\n"
                     "  --cpu N        the core to process on (default the last)\n",
            options.vst3.getFullPathName().toRawUTF8());
        return 0;
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    // Done before any plug-in is loaded: on Linux, threads started later by this one inherit its
    // core.
    pin (options.cpu);
    juce::ScopedNoDenormals noDenormals;

    // The formats are declared before the rows, which point to them and hold instances made from
    // them, so they are destroyed after the rows.
    juce::VST3PluginFormat vst3;
    juce::LV2PluginFormat lv2;
    const auto byName = lv2PluginsByName (lv2);

    std::vector<Row> rows;
    {
        Row row;
        row.name = "fixed arithmetic (the machine)";
        row.fixedWork = true;
        rows.push_back (std::move (row));
    }
    juce::OwnedArray<juce::PluginDescription> ours, before;
    // Adds a row for every mode even when the bundle is missing, so that the table can say why it
    // has no figures. The three rows share one description but each loads its own instance.
    const auto addOurs = [&] (const juce::File& bundle, juce::OwnedArray<juce::PluginDescription>& found, const char* suffix)
    {
        if (bundle.exists())
            vst3.findAllTypesForFile (found, bundle.getFullPathName());
        for (const auto& mode : ourModes)
        {
            Row row;
            row.name = juce::String (OSSICK_PRODUCT_NAME) + " (" + mode + ")" + suffix;
            row.mode = mode;
            row.format = &vst3;
            row.description = found.getFirst();
            if (row.description == nullptr)
                row.whyNot = "not available: no plug-in at " + bundle.getFullPathName();
            rows.push_back (std::move (row));
        }
    };
    if (options.before != juce::File())
        addOurs (options.before, before, " before");
    addOurs (options.vst3, ours, "");
    // The rows from here on are peers, and those before it are the fixed arithmetic and our
    // builds; the closing comparison relies on this split.
    const auto firstPeer = rows.size();
    for (const auto& peer : peers)
    {
        Row row;
        row.name = peer.label;
        row.format = &lv2;
        if (const auto it = byName.find (peer.lv2Name); it != byName.end())
            row.description = it->second.get();
        else
            row.whyNot = juce::String ("not available: not installed (Debian package ") + peer.package + ")";
        rows.push_back (std::move (row));
    }

    const auto noise = makeNoise (static_cast<int> (10.0 * 96000.0));

    // As many readings as blocks per row, so the clock's rare extremes have had as many chances to
    // show as a plug-in's.
    const auto clock = clockAlone (options.blocks);
    std::printf ("Block times: thread CPU time of each processBlock call, %d blocks per plug-in, rate and block size after %.0f s of warm-up, "
                 "white noise at %.0f dBFS RMS, default parameters; the plug-ins take turns in chunks of %d blocks (the first %d of each turn "
                 "left out). The clock read around nothing takes %.2f us (99th %.2f, 99.9th %.2f, maximum %.1f us): its median is taken "
                 "from every figure, and the percentiles and maximum are given as multiples of the median.\n\n",
        options.blocks, warmUpSeconds, static_cast<double> (noiseRmsDb), chunkBlocks, coldBlocksPerTurn, clock.median, clock.p99, clock.p999, clock.max);
    std::printf ("| Plug-in | Rate | Block | Median | 99th | 99.9th | Maximum |\n| --- | ---: | ---: | ---: | ---: | ---: | ---: |\n");
    for (const auto rate : steadyRates)
        for (const auto blockSize : steadyBlocks)
        {
            std::fprintf (stderr, "block times at %.0f Hz, %d samples...\n", rate, blockSize);
            // Every row starts at 0 and plays the same number of blocks, so all of them hear the
            // same noise.
            std::vector<int> positions (rows.size(), 0);
            for (size_t r = 0; r < rows.size(); ++r)
                if (load (rows[r], rate, blockSize))
                {
                    rows[r].blockMicroseconds.clear();
                    // Room for every block up front, so the vector doesn't reallocate and move its
                    // contents in the middle of a turn.
                    rows[r].blockMicroseconds.reserve (static_cast<size_t> (options.blocks));
                    play (rows[r], noise, positions[r], blockSize, static_cast<int> (warmUpSeconds * rate / blockSize), Timing::whole);
                }
            for (int done = 0; done < options.blocks; done += chunkBlocks)
                for (size_t r = 0; r < rows.size(); ++r)
                    if (available (rows[r]))
                        play (rows[r], noise, positions[r], blockSize, std::min (chunkBlocks, options.blocks - done) + coldBlocksPerTurn, Timing::eachBlock);

            for (auto& row : rows)
            {
                if (! available (row))
                {
                    std::printf ("| %s | | | %s | | | |\n", row.name.toRawUTF8(), row.whyNot.toRawUTF8());
                    continue;
                }
                auto s = statsOf (row.blockMicroseconds);
                // The clock's cost comes off before the ratios are taken: with 0.2 us for the
                // clock, a median of 10.2 and a 99th of 12.2 become 10 and 12, printed as 1.20 x.
                for (auto* v : { &s.median, &s.p99, &s.p999, &s.max })
                    *v -= clock.median;
                std::printf ("| %s | %.0f kHz | %d | %.2f µs | %s | %s | %s |\n", row.name.toRawUTF8(), rate / 1000.0, blockSize, s.median,
                    times (s.p99 / s.median).toRawUTF8(), times (s.p999 / s.median).toRawUTF8(), times (s.max / s.median).toRawUTF8());
                row.plugin = nullptr;
            }
        }

    std::printf ("\nCost by block size at %.0f Hz: real-time factor (audio seconds / thread CPU seconds) over %.0f s of white noise per "
                 "plug-in and block size, best of 3 interleaved repeats; the last column is block 32's against block 256's.\n\n",
        costRate, options.costSeconds);
    std::printf ("| Plug-in |");
    for (const auto blockSize : costBlocks)
        std::printf (" %d |", blockSize);
    std::printf (" 32 / 256 |\n| --- |");
    for (size_t i = 0; i <= std::size (costBlocks); ++i)
        std::printf (" ---: |");
    std::printf ("\n");

    // Zero marks a row with no measurement, and the printing below tests for it.
    std::vector<std::vector<double>> realTime (rows.size(), std::vector<double> (std::size (costBlocks), 0.0));
    for (size_t b = 0; b < std::size (costBlocks); ++b)
    {
        const auto blockSize = costBlocks[b];
        std::fprintf (stderr, "cost at %d-sample blocks...\n", blockSize);
        std::vector<int> positions (rows.size(), 0);
        for (size_t r = 0; r < rows.size(); ++r)
            if (load (rows[r], costRate, blockSize))
                play (rows[r], noise, positions[r], blockSize, static_cast<int> (warmUpSeconds * costRate / blockSize), Timing::whole);
        // Rounded down to whole blocks: 30 s at 2048 samples is 703 blocks, or 29.99 s. The
        // real-time factor is therefore worked out from the blocks played, not from the seconds
        // asked for.
        const auto numBlocks = static_cast<int> (options.costSeconds * costRate / blockSize);
        // Infinity lets the first repeat win. The least of the three is kept because interference
        // from the machine mostly adds time.
        std::vector<double> best (rows.size(), std::numeric_limits<double>::infinity());
        for (int repeat = 0; repeat < 3; ++repeat)
            for (size_t r = 0; r < rows.size(); ++r)
                if (rows[r].plugin != nullptr)
                    best[r] = std::min (best[r], play (rows[r], noise, positions[r], blockSize, numBlocks, Timing::whole));
        for (size_t r = 0; r < rows.size(); ++r)
        {
            // 30 s of audio in 0.15 s of processor time gives 200. The fixed arithmetic has no
            // plug-in, so it gets 0 and stays out of this table.
            realTime[r][b] = rows[r].plugin != nullptr ? numBlocks * blockSize / costRate / best[r] : 0.0;
            rows[r].plugin = nullptr;
        }
    }

    const auto at256 = static_cast<size_t> (std::find (std::begin (costBlocks), std::end (costBlocks), 256) - std::begin (costBlocks));
    for (size_t r = 0; r < rows.size(); ++r)
    {
        if (realTime[r][0] <= 0.0)
            continue;
        std::printf ("| %s |", rows[r].name.toRawUTF8());
        for (const auto v : realTime[r])
            std::printf (" %.0f |", v);
        // Below 1 means small blocks cost more: 150 at block 32 against 200 at block 256 prints
        // 0.75.
        std::printf (" %.2f |\n", realTime[r][0] / realTime[r][at256]);
    }
    // Ours against the first peer, block size by block size.
    if (realTime[firstPeer][0] > 0.0)
        for (size_t r = 0; r < firstPeer; ++r)
        {
            if (realTime[r][0] <= 0.0 || rows[r].fixedWork)
                continue;
            // Real-time factors are divided, so above 1 means ours is the cheaper of the two at
            // that block size.
            std::printf ("| %s / %s |", rows[r].name.toRawUTF8(), peers[0].label);
            for (size_t b = 0; b < std::size (costBlocks); ++b)
                std::printf (" %.2f x |", realTime[r][b] / realTime[firstPeer][b]);
            std::printf (" |\n");
        }

    for (const auto& row : rows)
        if (row.nonFinite)
            std::fprintf (stderr, "%s: its output had NaN or infinite samples\n", row.name.toRawUTF8());
    return 0;
}
