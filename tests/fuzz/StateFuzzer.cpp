// SPDX-License-Identifier: AGPL-3.0-or-later
// libFuzzer target: each input is a whole VST3 state stream, loaded into the built module through
// IComponent::setState as a host loads a saved project. A crash, a sanitizer report or a parameter
// outside [0, 1] is a finding; with OSSICK_FUZZ_ROUND_TRIP=1, so is a state saved after the load
// that does not load back the same values.
#include "Vst3Host.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace Steinberg;

namespace
{
// State that lingers between loads is part of what a host sees; a fresh instance now and then
// keeps one early input from shaping every later one.
constexpr int inputsPerInstance = 1000;

constexpr char privateMarker[] = "JUCEPrivateData";
constexpr size_t markerBytes = sizeof (privateMarker) - 1;
constexpr size_t sizeFieldBytes = 8;
constexpr size_t blockHeaderBytes = 8; // "VC2!" and the text's length

[[noreturn]] void fail (const std::string& what)
{
    std::fprintf (stderr, "state fuzzer: %s\n", what.c_str());
    std::fflush (stderr);
    std::abort();
}

// A memory stream that also tells its size, as most hosts' streams do: the wrapper then reads it in
// one go, a path the plain stream of vst3host::Plugin::loadState never takes.
class SizedStream : public vst3host::MemoryStream, public ISizeableStream
{
public:
    // Holds its own copy of the bytes, so the wrapper may also resize it.
    explicit SizedStream (const std::vector<std::uint8_t>& bytes)
    {
        auto copy = bytes;
        write (copy.data(), static_cast<int32> (copy.size()), nullptr);
        seek (0, kIBSeekSet, nullptr);
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (iid, ISizeableStream::iid))
        {
            addRef();
            *obj = static_cast<ISizeableStream*> (this);
            return kResultOk;
        }
        return MemoryStream::queryInterface (iid, obj);
    }

    uint32 PLUGIN_API addRef() override { return MemoryStream::addRef(); }
    uint32 PLUGIN_API release() override { return MemoryStream::release(); }

    tresult PLUGIN_API getStreamSize (int64& streamSize) override
    {
        streamSize = static_cast<int64> (getSize());
        return kResultOk;
    }

    tresult PLUGIN_API setStreamSize (int64 streamSize) override
    {
        if (streamSize < 0)
            return kInvalidArgument;
        setSize (static_cast<TSize> (streamSize));
        return kResultOk;
    }
};

struct Fuzzing
{
    // Declared first so it is closed last, after every instance made from it.
    std::unique_ptr<vst3host::Module> module;
    std::unique_ptr<vst3host::Plugin> plugin;
    int inputsOnThisInstance = 0;
    // Off unless asked for: the framework keeps an XML attribute written twice as two values, reads
    // the first and saves the last, so a damaged stream can fail this check within seconds.
    bool checkRoundTrips = false;
};

Fuzzing& fuzzing()
{
    static Fuzzing f;
    return f;
}

// libFuzzer ends with exit(): the instance and the module close first, as in a host, while the
// module's own statics are still alive.
void closeModule()
{
    fuzzing().plugin.reset();
    fuzzing().module.reset();
}

std::unique_ptr<vst3host::Plugin> makePlugin()
{
    std::string error;
    auto plugin = vst3host::Plugin::create (*fuzzing().module, error);
    if (plugin == nullptr)
        fail ("cannot create an instance: " + error);
    return plugin;
}

Vst::ParamID idOf (vst3host::Plugin& plugin, const char* title)
{
    const auto index = plugin.parameterIndex (title);
    Vst::ParameterInfo info {};
    if (index < 0 || plugin.controller->getParameterInfo (index, info) != kResultOk)
        fail (std::string ("the module has no parameter titled ") + title);
    return info.id;
}

std::vector<double> parameterValues (vst3host::Plugin& plugin)
{
    std::vector<double> values;
    const auto count = plugin.controller->getParameterCount();
    for (int32 i = 0; i < count; ++i)
    {
        Vst::ParameterInfo info {};
        if (plugin.controller->getParameterInfo (i, info) != kResultOk)
            fail ("getParameterInfo failed for index " + std::to_string (i));
        values.push_back (plugin.controller->getParamNormalized (info.id));
    }
    return values;
}

void checkRange (vst3host::Plugin& plugin, const char* how)
{
    const auto values = parameterValues (plugin);
    for (size_t i = 0; i < values.size(); ++i)
    {
        const auto v = values[i];
        if (! (v >= 0.0 && v <= 1.0))
        {
            Vst::ParameterInfo info {};
            plugin.controller->getParameterInfo (static_cast<int32> (i), info);
            fail (std::string ("after a load ") + how + ", parameter " + vst3host::toUtf8 (info.title) + " has normalised value " + std::to_string (v));
        }
    }
}

// The stream a host gets back after any load must load again; with round trips checked, it must
// also give the same values.
void checkSavedState (vst3host::Plugin& plugin, bool sameValues)
{
    const auto loaded = parameterValues (plugin);
    const auto saved = plugin.saveState();
    if (saved.empty())
        fail ("getState gave no data after a load");
    if (! plugin.loadState (saved))
        fail ("the instance's own saved state did not load");
    checkRange (plugin, "of the instance's own saved state");
    if (! sameValues)
        return;
    const auto reloaded = parameterValues (plugin);
    for (size_t i = 0; i < loaded.size(); ++i)
        if (reloaded[i] != loaded[i])
            fail ("parameter index " + std::to_string (i) + " was " + std::to_string (loaded[i]) + " when saved and " + std::to_string (reloaded[i]) + " after loading that state");
}

// The first argument that is no flag is libFuzzer's corpus folder.
std::filesystem::path corpusFolder (int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] != '-')
            return argv[i];
    return {};
}

void writeFile (const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out (path, std::ios::binary);
    out.write (reinterpret_cast<const char*> (bytes.data()), static_cast<std::streamsize> (bytes.size()));
    if (! out)
        fail ("cannot write " + path.string());
}

// Real streams the module saved, so the first mutations start from what hosts store.
void writeSeeds (const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::create_directories (folder, error);
    if (! std::filesystem::is_directory (folder) || ! std::filesystem::is_empty (folder))
        return;

    struct Seed
    {
        const char* name;
        std::vector<std::pair<const char*, double>> changes;
    };
    const Seed seeds[] = {
        { "seed-defaults", {} },
        { "seed-mix-mode", { { "Mix", 0.25 }, { "Mode", 1.0 } } },
        { "seed-bypass", { { "Bypass", 1.0 } } },
        { "seed-all-changed", { { "Mass", 0.125 }, { "Gravity", 0.875 }, { "Orbit", 0.0 }, { "Distance", 1.0 }, { "Mix", 0.75 }, { "Mode", 0.5 }, { "Active", 0.0 }, { "Bypass", 1.0 } } },
    };

    for (const auto& seed : seeds)
    {
        auto plugin = makePlugin();
        for (const auto& [title, value] : seed.changes)
            plugin->controller->setParamNormalized (idOf (*plugin, title), value);
        const auto bytes = plugin->saveState();
        if (bytes.size() < blockHeaderBytes + markerBytes + 2 * sizeFieldBytes)
            fail (std::string ("the module saved a stream too short to be a state for ") + seed.name);
        writeFile (folder / seed.name, bytes);
    }
    std::fprintf (stderr, "state fuzzer: wrote %zu seed streams into %s\n", std::size (seeds), folder.string().c_str());
}

// Puts the length fields back in line with the bytes around them, so a mutation inside the XML
// text or the private tree reaches the parser behind the field instead of a refused header.
void repairLengths (std::uint8_t* data, size_t size)
{
    auto blockEnd = size;

    if (size >= markerBytes + sizeFieldBytes && std::memcmp (data + size - markerBytes, privateMarker, markerBytes) == 0)
    {
        const auto sizeField = size - markerBytes - sizeFieldBytes;
        // The tree starts with its type name and a zero byte; find the last such name before the field.
        for (auto at = sizeField; at-- > 0;)
        {
            if (at + markerBytes + 1 <= sizeField && std::memcmp (data + at, privateMarker, markerBytes) == 0 && data[at + markerBytes] == 0)
            {
                const auto treeBytes = static_cast<std::uint64_t> (sizeField - at);
                for (size_t i = 0; i < sizeFieldBytes; ++i)
                    data[sizeField + i] = static_cast<std::uint8_t> ((treeBytes >> (8 * i)) & 0xff);
                blockEnd = at >= sizeFieldBytes ? at - sizeFieldBytes : 0;
                break;
            }
        }
    }

    if (blockEnd >= blockHeaderBytes && std::memcmp (data, "VC2!", 4) == 0)
    {
        auto textEnd = blockHeaderBytes;
        while (textEnd < blockEnd && data[textEnd] != 0)
            ++textEnd;
        const auto textBytes = static_cast<std::uint32_t> (textEnd - blockHeaderBytes);
        for (size_t i = 0; i < 4; ++i)
            data[4 + i] = static_cast<std::uint8_t> ((textBytes >> (8 * i)) & 0xff);
    }
}
} // namespace

extern "C" size_t LLVMFuzzerMutate (std::uint8_t* data, size_t size, size_t maxSize);

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv)
{
    const char* bundle = std::getenv ("OSSICK_FUZZ_BUNDLE");
    if (bundle == nullptr)
        bundle = OSSICK_VST3_BUNDLE;

    std::string error;
    fuzzing().module = vst3host::Module::open (bundle, error);
    if (fuzzing().module == nullptr)
        fail ("cannot open the module: " + error);

    if (const char* roundTrips = std::getenv ("OSSICK_FUZZ_ROUND_TRIP"))
        fuzzing().checkRoundTrips = std::strcmp (roundTrips, "1") == 0;

    const auto folder = corpusFolder (*argc, *argv);
    if (! folder.empty())
        writeSeeds (folder);

    fuzzing().plugin = makePlugin();
    std::atexit (closeModule);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    auto& f = fuzzing();
    if (++f.inputsOnThisInstance > inputsPerInstance)
    {
        f.plugin.reset();
        f.plugin = makePlugin();
        f.inputsOnThisInstance = 1;
    }
    auto& plugin = *f.plugin;
    const std::vector<std::uint8_t> bytes (data, data + size);

    // A stream of unknown size: the wrapper reads it in blocks of 4096 bytes.
    plugin.loadState (bytes);
    checkRange (plugin, "from a stream of unknown size");

    // The same bytes from a stream that tells its size.
    SizedStream sized (bytes);
    if (plugin.component->setState (&sized) == kResultOk)
    {
        SizedStream forController (bytes);
        plugin.controller->setComponentState (&forController);
    }
    checkRange (plugin, "from a stream of known size");

    checkSavedState (plugin, f.checkRoundTrips);
    return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator (std::uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    size = LLVMFuzzerMutate (data, size, maxSize);

    // Half the time the damage stays as it is: damaged length fields are what the bounds are for.
    std::minstd_rand random (seed);
    if (random() % 2 == 0)
        repairLengths (data, size);
    return size;
}
