// SPDX-License-Identifier: AGPL-3.0-or-later
// The built CLAP plug-in, loaded as a CLAP host loads it, against the built VST3 module it must
// match: the same parameters and texts, the same samples under the same automation, the same state
// bytes both ways, the same outcome of every damaged state, the same tail. Links no plug-in code.
#include "Vst3Fixture.h"
#include "tests/ClapHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace claptest;
using namespace vst3test;

namespace
{
constexpr double rate = 48000.0;
// The largest block in the automation test's list of sizes; both plug-ins are started with it.
constexpr uint32_t maxBlock = 1024;

// A VST3 row's normalised value as the CLAP parameter's plain value: stepped ones count steps.
double plainOf (const ParameterRow& row, double normalised)
{
    // With stepCount 2, 0.5 becomes 1.0, the middle step. A continuous row has stepCount 0 and
    // keeps its value.
    return row.stepCount > 0 ? normalised * row.stepCount : normalised;
}

// Read in table order, the same as vst3ValuesAsPlain, so the two lists can be compared index by
// index.
std::vector<double> clapValues (Instance& clap)
{
    std::vector<double> values;
    for (const auto& row : parameterTable)
        values.push_back (clap.value (row.id));
    return values;
}

std::vector<double> vst3ValuesAsPlain (Plugin& vst3)
{
    std::vector<double> values;
    for (const auto& row : parameterTable)
        values.push_back (plainOf (row, vst3.controller->getParamNormalized (row.id)));
    return values;
}

// The CLAP plug-in's values, held in single precision, against the VST3 controller's doubles.
void expectSameValues (const std::vector<double>& clap, const std::vector<double>& vst3)
{
    // Sizes must agree before the loop indexes both lists. A failed ASSERT leaves this helper
    // only, and the calling test goes on.
    ASSERT_EQ (clap.size(), vst3.size());
    // Exact equality would fail on rounding alone: 0.1 held as a float is about 1.5e-9 off. The
    // tolerance is far below any step of a stepped parameter, which is 1 in plain values.
    for (size_t i = 0; i < clap.size(); ++i)
        EXPECT_NEAR (clap[i], vst3[i], 1e-6) << parameterTable[i].title;
}

// VST3 text is UTF-16 and CLAP text is char, so it is converted before the two are compared.
std::string vst3Text (Plugin& vst3, Steinberg::Vst::ParamID id, double normalised)
{
    Steinberg::Vst::String128 text {};
    vst3.controller->getParamStringByValue (id, normalised, text);
    return vst3host::toUtf8 (text);
}
} // namespace

// ASSERT guards each pointer that later lines follow; EXPECT is for facts the rest can do without.
TEST (Clap, EntryFactoryAndDescriptorNameThePedal)
{
    auto& m = claptest::module();
    ASSERT_NE (m.entry, nullptr) << "no clap_entry in " << OSSICK_CLAP_FILE;
    EXPECT_TRUE (clap_version_is_compatible (m.entry->clap_version));
    ASSERT_TRUE (m.initialised);
    ASSERT_NE (m.factory, nullptr);
    EXPECT_EQ (m.entry->get_factory ("no.such.factory"), nullptr);
    ASSERT_EQ (m.factory->get_plugin_count (m.factory), 1u);
    // With one plug-in, index 1 is the first past the end and must give null.
    EXPECT_EQ (m.factory->get_plugin_descriptor (m.factory, 1), nullptr);

    const auto* d = m.factory->get_plugin_descriptor (m.factory, 0);
    ASSERT_NE (d, nullptr);
    EXPECT_STREQ (d->id, pluginId);
    EXPECT_STREQ (d->name, "Ossick Veltrane");
    EXPECT_STREQ (d->vendor, "Brelloc Audio");
    EXPECT_STREQ (d->version, OSSICK_VERSION);
    std::vector<std::string> features;
    // The feature list is an array of strings that ends with a null pointer.
    for (auto* f = d->features; f != nullptr && *f != nullptr; ++f)
        features.emplace_back (*f);
    // Compared as a vector, so the order counts as well as the names.
    EXPECT_EQ (features, (std::vector<std::string> { "audio-effect", "reverb", "stereo" }));

    Host host;
    // An id the factory does not know must give null, not the one plug-in it has.
    EXPECT_EQ (m.factory->create_plugin (m.factory, &host.clapHost, "com.example.other"), nullptr);
    Instance clap (host);
    ASSERT_TRUE (clap.ready);

    // One stereo main input and output, as the VST3's buses.
    ASSERT_NE (clap.audioPorts, nullptr);
    for (const auto input : { true, false })
    {
        ASSERT_EQ (clap.audioPorts->count (clap.plugin, input), 1u);
        // Zeroed for each direction, so nothing from the input port can pass for the output port's
        // answer.
        clap_audio_port_info_t info {};
        ASSERT_TRUE (clap.audioPorts->get (clap.plugin, 0, input, &info));
        EXPECT_EQ (info.channel_count, 2u);
        EXPECT_STREQ (info.port_type, CLAP_PORT_STEREO);
        EXPECT_NE (info.flags & CLAP_AUDIO_PORT_IS_MAIN, 0u);
        EXPECT_FALSE (clap.audioPorts->get (clap.plugin, 1, input, &info));
    }
    ASSERT_NE (clap.latency, nullptr);
    EXPECT_EQ (clap.latency->get (clap.plugin), 0u);
    ASSERT_NE (clap.render, nullptr);
    EXPECT_TRUE (clap.render->set (clap.plugin, CLAP_RENDER_OFFLINE));
    EXPECT_TRUE (clap.render->set (clap.plugin, CLAP_RENDER_REALTIME));
    // Covers the calls made while the Instance was created and its extensions fetched, too.
    EXPECT_TRUE (host.wrongThread.empty());
}

TEST (Clap, ParametersAreTheVst3sWithTheirTextsBothWays)
{
    Host host;
    Instance clap (host);
    ASSERT_TRUE (clap.ready);
    auto vst3 = makePlugin();
    ASSERT_NE (vst3, nullptr);

    // The loop below pairs CLAP index i with table row i, so the counts must match first.
    ASSERT_EQ (clap.params->count (clap.plugin), std::size (parameterTable));
    for (uint32_t i = 0; i < std::size (parameterTable); ++i)
    {
        const auto& row = parameterTable[i];
        SCOPED_TRACE (row.title);
        clap_param_info_t info {};
        ASSERT_TRUE (clap.params->get_info (clap.plugin, i, &info));
        EXPECT_EQ (info.id, row.id);
        EXPECT_STREQ (info.name, row.title);
        EXPECT_EQ (info.min_value, 0.0);
        // A row with stepCount 2 runs from 0 to 2, a continuous one from 0 to 1.
        EXPECT_EQ (info.max_value, row.stepCount > 0 ? row.stepCount : 1.0);
        EXPECT_EQ (info.default_value, plainOf (row, row.defaultValue));
        EXPECT_EQ ((info.flags & CLAP_PARAM_IS_STEPPED) != 0, row.stepCount > 0);
        EXPECT_EQ ((info.flags & CLAP_PARAM_IS_BYPASS) != 0, row.id == bypassId);
        EXPECT_NE (info.flags & CLAP_PARAM_IS_AUTOMATABLE, 0u);
        // The default in the info and the live value come from separate calls, so a new plug-in
        // must agree in both.
        EXPECT_EQ (clap.value (row.id), plainOf (row, row.defaultValue));

        // Every step, and knob positions between them: the VST3's text, and back to the value.
        std::vector<double> normalised;
        // A row with stepCount 2 gives 0, 0.5 and 1. A continuous row gives 21 positions, 0.05
        // apart.
        const auto points = row.stepCount > 0 ? row.stepCount : 20;
        for (int k = 0; k <= points; ++k)
            normalised.push_back (static_cast<double> (k) / points);
        // Lies between the twentieths, and for a stepped row it may fall between steps: with
        // stepCount 2 its plain value is 0.246. Both formats must then round to the same text.
        normalised.push_back (0.123);
        for (const auto v : normalised)
        {
            char text[CLAP_NAME_SIZE] {};
            ASSERT_TRUE (clap.params->value_to_text (clap.plugin, row.id, plainOf (row, v), text, sizeof (text)));
            EXPECT_EQ (std::string (text), vst3Text (*vst3, row.id, v)) << v;
            // -1 lies outside the range, so a call that returns true without writing a value is
            // caught.
            double back = -1.0;
            ASSERT_TRUE (clap.params->text_to_value (clap.plugin, row.id, text, &back));
            Steinberg::Vst::String128 wide {};
            vst3->controller->getParamStringByValue (row.id, v, wide);
            Steinberg::Vst::ParamValue vst3Back = -1.0;
            vst3->controller->getParamValueByString (row.id, wide, vst3Back);
            // Compared with what the VST3 reads from its own text and not with v, since text may
            // have lost digits.
            EXPECT_NEAR (back, plainOf (row, vst3Back), 1e-6) << text;
        }
    }
    // An id outside the table must be refused by a false return, for the value as for the text.
    double ignored = 0.0;
    char text[8] {};
    EXPECT_FALSE (clap.params->get_value (clap.plugin, 12345, &ignored));
    EXPECT_FALSE (clap.params->value_to_text (clap.plugin, 12345, 0.5, text, sizeof (text)));
    EXPECT_TRUE (host.wrongThread.empty());
}

// Both plug-ins get the same input, block sizes and parameter changes, and their outputs must be
// equal sample for sample with no tolerance.
TEST (Clap, AutomationGivesTheVst3sSamplesBitForBit)
{
    Host host;
    Instance clap (host);
    ASSERT_TRUE (clap.ready);
    ASSERT_TRUE (clap.start (rate, maxBlock));
    auto vst3 = makePlugin();
    ASSERT_NE (vst3, nullptr);
    ASSERT_TRUE (vst3->start (rate, static_cast<int> (maxBlock)));

    // A fixed seed, so a failing block number comes up again on the next run with the same build.
    std::mt19937 random (3);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    // From a single sample up to maxBlock, with sizes such as 31 and 100 that are not powers of
    // two, so block boundaries keep shifting.
    const uint32_t sizes[] = { 1, 31, 32, 64, 100, 256, 512, 1024 };
    std::vector<float> l1 (maxBlock), r1 (maxBlock), l2 (maxBlock), r2 (maxBlock);
    InputEvents events;
    // Counts blocks, so one early difference does not print a failure for each of the 1500.
    size_t differing = 0;

    for (int block = 0; block < 1500; ++block)
    {
        const auto n = sizes[std::uniform_int_distribution<size_t> (0, std::size (sizes) - 1) (random)];
        for (uint32_t i = 0; i < n; ++i)
        {
            // Of each 300 blocks the first 200 carry noise and the last 100 silence, so the decay
            // is compared as well. Each plug-in has its own copy, because both process in place.
            l1[i] = l2[i] = block % 300 < 200 ? noise (random) : 0.0f;
            r1[i] = r2[i] = block % 300 < 200 ? noise (random) : 0.0f;
        }
        // Now and then every knob, the lever, the footswitch and bypass, at the block's start.
        std::vector<std::pair<Steinberg::Vst::ParamID, double>> changes;
        // Without this the last changes would be sent again with each following block.
        events.clear();
        if (block % 7 == 0)
            for (const auto& row : parameterTable)
            {
                // Bypass changes in blocks 0, 49, 98 and so on, the other rows in each seventh
                // block, so there are long stretches in which the effect can be heard.
                if (row.id == bypassId && block % 49 != 0)
                    continue;
                // Gives each step the same chance: with stepCount 2, a draw of 0.7 becomes 2.1,
                // then 2, then 1.0. The draw stays below 1, so the result never passes the last
                // step.
                const auto v = row.stepCount > 0 ? std::floor (unit (random) * (row.stepCount + 1)) / row.stepCount : unit (random);
                changes.emplace_back (row.id, v);
                events.add (row.id, plainOf (row, v));
            }
        ASSERT_TRUE (vst3->process (l1.data(), r1.data(), static_cast<int> (n), changes));
        ASSERT_TRUE (clap.process (l2.data(), r2.data(), n, events));
        // Adds 1 if either channel differs. A NaN counts as a difference too, as it equals
        // nothing, not even itself.
        differing += ! std::equal (l1.begin(), l1.begin() + n, l2.begin()) || ! std::equal (r1.begin(), r1.begin() + n, r2.begin());
    }
    EXPECT_EQ (differing, 0u) << "blocks whose samples differ from the VST3's";
    // Equal sound could hide a parameter that ended up different, so the saved bytes are compared
    // too.
    EXPECT_EQ (clap.saveState(), vst3->saveState()) << "the automation left other values";
}

TEST (Clap, StateIsTheVst3sBytesEitherWay)
{
    Host host;
    Instance clap (host);
    ASSERT_TRUE (clap.ready);
    auto vst3 = makePlugin();
    ASSERT_NE (vst3, nullptr);

    // The same settings in both: the same bytes.
    const std::pair<size_t, double> settings[] = { { 0, 0.125 }, { 3, 0.625 }, { 4, 0.75 }, { 5, 1.0 }, { 6, 0.0 }, { 7, 1.0 } };
    for (const auto& [row, v] : settings)
    {
        // The VST3 takes the normalised value and the CLAP its plain one, so both end on the same
        // setting.
        vst3->controller->setParamNormalized (parameterTable[row].id, v);
        clap.set (parameterTable[row].id, plainOf (parameterTable[row], v));
    }
    const auto fromVst3 = vst3->saveState();
    const auto fromClap = clap.saveState();
    // saveState gives an empty vector on failure, which must not count as a match.
    ASSERT_FALSE (fromClap.empty());
    EXPECT_EQ (fromClap, fromVst3);

    // Saved by the VST3, loaded by the CLAP, and back.
    Instance other (host);
    ASSERT_TRUE (other.ready);
    // A new instance, so its values come from these bytes and not from the settings made above.
    ASSERT_TRUE (other.loadState (fromVst3));
    expectSameValues (clapValues (other), vst3ValuesAsPlain (*vst3));
    // Saving again must give the same bytes, so nothing is lost or rewritten on the way through
    // the CLAP plug-in.
    EXPECT_EQ (other.saveState(), fromVst3);
    // The way back: a new VST3 plug-in loads what the CLAP one saved and must save the original
    // bytes once more.
    auto fresh = makePlugin();
    ASSERT_TRUE (fresh->loadState (other.saveState()));
    EXPECT_EQ (fresh->saveState(), fromVst3);
    // Both instances share this Host, so the count covers the two together.
    EXPECT_GT (host.rescans.load(), 0) << "a loaded state changes values the host shows";
    EXPECT_TRUE (host.wrongThread.empty());
}

// Does not say which damage should be refused. Whatever the VST3 makes of a state, the CLAP must
// end with the same values and save the same bytes.
TEST (Clap, EveryDamagedStateLoadsAsInTheVst3)
{
    Host host;
    auto source = makePlugin();
    source->controller->setParamNormalized (parameterTable[4].id, 0.25);
    source->controller->setParamNormalized (parameterTable[5].id, 1.0);
    source->controller->setParamNormalized (bypassId, 1.0);
    const auto intact = source->saveState();
    ASSERT_GT (intact.size(), 40u);

    // Cut short anywhere in its last part, its trailer's size field anything, bytes flipped at random.
    std::vector<std::vector<std::uint8_t>> damaged;
    // Gives 120 states, which lack from 120 bytes down to the last one.
    for (size_t cut = intact.size() - 120; cut < intact.size(); ++cut)
        damaged.emplace_back (intact.begin(), intact.begin() + static_cast<std::ptrdiff_t> (cut));
    for (const std::uint64_t size : { std::uint64_t { 0 }, std::uint64_t { 1 }, std::uint64_t { 39 }, std::uint64_t { 1000 }, ~std::uint64_t { 0 }, std::uint64_t { 1 } << 63 })
    {
        auto bytes = intact;
        for (size_t i = 0; i < 8; ++i)
            bytes[bytes.size() - 15 - 8 + i] = static_cast<std::uint8_t> ((size >> (8 * i)) & 0xff);
        damaged.push_back (bytes);
    }
    std::mt19937 random (11);
    for (int k = 0; k < 300; ++k)
    {
        auto bytes = intact;
        // One to four bytes in turn: k = 0 changes one, k = 3 four, k = 4 one again. A new byte
        // may happen to equal the old one, which does no harm, as both plug-ins load the same
        // bytes.
        for (int flips = 1 + k % 4; flips > 0; --flips)
            bytes[std::uniform_int_distribution<size_t> (0, bytes.size() - 1) (random)] = static_cast<std::uint8_t> (random());
        damaged.push_back (bytes);
    }
    // An empty state, for which the CLAP stream reports its end at the first read.
    damaged.push_back ({});

    for (size_t i = 0; i < damaged.size(); ++i)
    {
        // The index tells the kind of damage: 0 to 119 cut short, 120 to 125 the size field, 126
        // to 425 random bytes, 426 empty.
        SCOPED_TRACE (i);
        // New plug-ins for each state, so a load that changes nothing leaves defaults and not the
        // values of the state before.
        auto vst3 = makePlugin();
        vst3->loadState (damaged[i]);
        Instance clap (host);
        ASSERT_TRUE (clap.ready);
        // The result is not checked here; what the load left behind is compared below.
        clap.loadState (damaged[i]);
        expectSameValues (clapValues (clap), vst3ValuesAsPlain (*vst3));
        EXPECT_EQ (clap.saveState(), vst3->saveState());
    }
}

TEST (Clap, TailIsTheVst3s)
{
    Host host;
    Instance clap (host);
    ASSERT_TRUE (clap.ready);
    auto vst3 = makePlugin();
    // Normalised pairs. The mode goes through plainOf for the CLAP, while the mass is passed on
    // unchanged, as fits a continuous row.
    for (const auto& [mass, mode] : { std::pair { 0.0, 0.0 }, std::pair { 0.982, 1.0 }, std::pair { 0.5, 0.5 } })
    {
        vst3->controller->setParamNormalized (parameterTable[0].id, mass);
        vst3->controller->setParamNormalized (parameterTable[5].id, mode);
        clap.set (parameterTable[0].id, mass);
        clap.set (parameterTable[5].id, plainOf (parameterTable[5], mode));
        // Started after the values are set, so the tail is asked of plug-ins that are active with
        // them. The CLAP's start stops the previous round first.
        ASSERT_TRUE (vst3->start (rate, 512));
        ASSERT_TRUE (clap.start (rate, 512));
        // Without this, two tails of 0 would pass as equal.
        EXPECT_GT (clap.tail->get (clap.plugin), 0u);
        EXPECT_EQ (clap.tail->get (clap.plugin), vst3->processor->getTailSamples());
    }
}

// Calls the plug-in's functions directly, because Instance keeps the right order by itself and
// would hide these cases.
TEST (Clap, ACarelessHostGetsErrorsNotACrash)
{
    // Calls out of the order the CLAP rules set, each case on a fresh plug-in: refused or nothing
    // done, and the plug-in still works where the host then keeps the rules.
    const auto* factory = claptest::module().factory;
    ASSERT_NE (factory, nullptr);
    Host host;
    std::vector<float> left (64, 0.1f), right (64, 0.1f);
    float* channels[] = { left.data(), right.data() };
    clap_audio_buffer_t in{}, out{};
    in.channel_count = out.channel_count = 2;
    // Input and output share the same channels, so the plug-in processes in place here.
    in.data32 = out.data32 = channels;
    // Zeroing leaves the event lists and the transport null, so the successful process calls below
    // also show that the plug-in can do without them.
    clap_process_t block{};
    block.frames_count = 64;
    block.steady_time = -1;
    block.audio_inputs = &in;
    block.audio_outputs = &out;
    block.audio_inputs_count = block.audio_outputs_count = 1;
    // One full cycle by the rules, which leaves the plug-in inactive. It needs a plug-in that has
    // had its init.
    auto works = [&] (const clap_plugin_t* p)
    {
        EXPECT_TRUE (p->activate (p, 48000.0, 1, 64));
        EXPECT_TRUE (p->start_processing (p));
        EXPECT_EQ (p->process (p, &block), CLAP_PROCESS_CONTINUE);
        p->stop_processing (p);
        p->deactivate (p);
    };

    const std::pair<const char*, std::function<void (const clap_plugin_t*)>> cases[] = {
        { "destroyed without init", [] (const clap_plugin_t*) {} },
        { "every call before init", [&] (const clap_plugin_t* p)
            {
                EXPECT_EQ (p->get_extension (p, CLAP_EXT_PARAMS), nullptr);
                EXPECT_FALSE (p->activate (p, 48000.0, 1, 64));
                EXPECT_FALSE (p->start_processing (p));
                EXPECT_EQ (p->process (p, &block), CLAP_PROCESS_ERROR);
                // These three return nothing, so what shows they did no harm is that init and the
                // full cycle still succeed.
                p->reset (p);
                p->stop_processing (p);
                p->deactivate (p);
                EXPECT_TRUE (p->init (p));
                works (p);
            } },
        { "init twice", [&] (const clap_plugin_t* p)
            {
                EXPECT_TRUE (p->init (p));
                EXPECT_TRUE (p->init (p));
                works (p);
            } },
        { "processing while inactive", [&] (const clap_plugin_t* p)
            {
                EXPECT_TRUE (p->init (p));
                p->deactivate (p);
                p->reset (p);
                EXPECT_FALSE (p->start_processing (p));
                EXPECT_EQ (p->process (p, &block), CLAP_PROCESS_ERROR);
                works (p);
                // The cycle in works ended with deactivate, so a process call must be refused
                // again.
                EXPECT_EQ (p->process (p, &block), CLAP_PROCESS_ERROR) << "after deactivate";
            } },
        { "activated and deactivated twice", [&] (const clap_plugin_t* p)
            {
                EXPECT_TRUE (p->init (p));
                EXPECT_TRUE (p->activate (p, 48000.0, 1, 64));
                // Its activate is the second in a row and must still succeed. Its deactivate is
                // the first of two, and the line after makes the second.
                works (p);
                p->deactivate (p);
            } },
        { "destroyed while processing", [&] (const clap_plugin_t* p)
            {
                EXPECT_TRUE (p->init (p));
                EXPECT_TRUE (p->activate (p, 48000.0, 1, 64));
                EXPECT_TRUE (p->start_processing (p));
                // Ends without stop_processing or deactivate, so the destroy in the loop below
                // meets a plug-in that is still processing.
                EXPECT_EQ (p->process (p, &block), CLAP_PROCESS_CONTINUE);
            } },
    };
    for (const auto& [name, calls] : cases)
    {
        SCOPED_TRACE (name);
        // Created without init, since several cases are about what happens before it.
        const auto* plugin = factory->create_plugin (factory, &host.clapHost, pluginId);
        ASSERT_NE (plugin, nullptr);
        calls (plugin);
        // Part of the test: for the first case it is the only call made. The cases use EXPECT, so
        // a failed check does not skip it.
        plugin->destroy (plugin);
    }
}
