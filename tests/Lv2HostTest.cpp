// SPDX-License-Identifier: AGPL-3.0-or-later
// Loads the built LV2 bundle through lilv, as an LV2 host does, checks its manifest and ports,
// and runs audio through it.
#include "tests/Lv2Instance.h"
#include "core/FactoryPresets.h"
#include "tools/vst3host/Vst3Host.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

using namespace lv2test;

namespace
{
// Each test gets its own fixture and so its own LilvWorld, made before SetUp runs. The plug-in
// pointer is borrowed from that world and valid only until TearDown frees it, so a test frees its
// instances, nodes and collections itself before its body ends.
struct Lv2Fixture : testing::Test
{
    LilvWorld* world = lilv_world_new();
    const LilvPlugin* plugin = nullptr;

    // A fatal failure here makes gtest skip the test body, so the tests use `plugin` without
    // checking it again. TearDown still runs and frees the world.
    void SetUp() override
    {
        plugin = loadPlugin (world);
        ASSERT_NE (plugin, nullptr) << "the bundle's manifest does not describe " << pluginUri;
    }

    void TearDown() override { lilv_world_free (world); }

    // Leaves the helper's minBlock at its default, which makes the minimum block length equal the
    // maximum: the plug-in is told that blocks always have this one size.
    LilvInstance* instantiate (UridMap& urids, double rate, int32_t block) { return lv2test::instantiate (plugin, urids, rate, block); }

    // A port has several classes at once, one for its direction and one for what it carries, so
    // callers ask once for each. The index must be an existing port's.
    bool portIs (uint32_t index, const char* classUri)
    {
        auto* node = lilv_new_uri (world, classUri);
        const bool is = lilv_port_is_a (plugin, lilv_plugin_get_port_by_index (plugin, index), node);
        lilv_node_free (node);
        return is;
    }
};
} // namespace

TEST_F (Lv2Fixture, ManifestPortsAndParameters)
{
    // The name is a new node that the caller frees, unlike the port symbol read further down,
    // which stays the port's own.
    auto* name = lilv_plugin_get_name (plugin);
    EXPECT_STREQ (lilv_node_as_string (name), "Ossick Veltrane");
    lilv_node_free (name);
    EXPECT_TRUE (lilv_plugin_verify (plugin));

    // Fatal, because the checks below ask for ports by index up to 9 + 7 - 1 = 15 and would
    // otherwise get null ports.
    ASSERT_EQ (lilv_plugin_get_num_ports (plugin), firstParameterPort + numParameterPorts);
    for (uint32_t i : { 0u, 1u })
        EXPECT_TRUE (portIs (i, LV2_CORE__AudioPort) && portIs (i, LV2_CORE__InputPort)) << i;
    for (uint32_t i : { 2u, 3u })
        EXPECT_TRUE (portIs (i, LV2_CORE__AudioPort) && portIs (i, LV2_CORE__OutputPort)) << i;
    EXPECT_TRUE (portIs (4, LV2_ATOM__AtomPort) && portIs (4, LV2_CORE__InputPort));
    EXPECT_TRUE (portIs (5, LV2_ATOM__AtomPort) && portIs (5, LV2_CORE__OutputPort));
    // Only the control type is checked for these three, since their directions differ: the plug-in
    // writes the latency, and the host writes the other two.
    for (uint32_t i : { 6u, 7u, 8u })
        EXPECT_TRUE (portIs (i, LV2_CORE__ControlPort)) << i;

    // The seven parameters are control input ports, the form every host reads and automates,
    // with the pedal's names, ranges and defaults.
    struct Expected
    {
        const char* symbol;
        const char* name;
        float minimum, maximum, defaultValue;
        const char* property; // toggled, enumeration or none
        // The label at index i belongs to the scale point with value i, so for the mode 1.0 reads
        // "Orbital". A parameter without labels must have no scale points.
        std::vector<std::string> labels;
    };
    // The rows stand in port order: row k is compared with port firstParameterPort + k, so "mode"
    // in row 5 is port 14. RunningInstance::parameters holds its defaults in the same order, and a
    // change to one needs the other.
    const Expected expected[] = {
        { "mass", "Mass", 0.0f, 1.0f, 0.5f, nullptr, {} },
        { "gravity", "Gravity", 0.0f, 1.0f, 0.5f, nullptr, {} },
        { "orbit", "Orbit", 0.0f, 1.0f, 0.5f, nullptr, {} },
        { "distance", "Distance", 0.0f, 1.0f, 0.5f, nullptr, {} },
        { "mix", "Mix", 0.0f, 1.0f, 0.5f, nullptr, {} },
        { "mode", "Mode", 0.0f, 2.0f, 0.0f, LV2_CORE__enumeration, { "Apple", "Orbital", "Principia" } },
        { "active", "Active", 0.0f, 1.0f, 1.0f, LV2_CORE__toggled, {} },
    };
    auto* toggled = lilv_new_uri (world, LV2_CORE__toggled);
    auto* enumeration = lilv_new_uri (world, LV2_CORE__enumeration);
    for (uint32_t k = 0; k < numParameterPorts; ++k)
    {
        const auto& want = expected[k];
        SCOPED_TRACE (want.symbol);
        const auto* port = lilv_plugin_get_port_by_index (plugin, firstParameterPort + k);
        EXPECT_TRUE (portIs (firstParameterPort + k, LV2_CORE__ControlPort) && portIs (firstParameterPort + k, LV2_CORE__InputPort));
        EXPECT_STREQ (lilv_node_as_string (lilv_port_get_symbol (plugin, port)), want.symbol);
        auto* name = lilv_port_get_name (plugin, port);
        EXPECT_STREQ (lilv_node_as_string (name), want.name);
        lilv_node_free (name);
        // lilv fills these with new nodes that the caller frees, and leaves one null where the
        // manifest gives no value, hence the fatal check before they are read as floats.
        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        lilv_port_get_range (plugin, port, &def, &min, &max);
        ASSERT_TRUE (def != nullptr && min != nullptr && max != nullptr);
        EXPECT_FLOAT_EQ (lilv_node_as_float (min), want.minimum);
        EXPECT_FLOAT_EQ (lilv_node_as_float (max), want.maximum);
        EXPECT_FLOAT_EQ (lilv_node_as_float (def), want.defaultValue);
        lilv_node_free (def);
        lilv_node_free (min);
        lilv_node_free (max);
        // A string_view cannot be made from a null pointer, hence the substitute. Comparing views
        // compares the characters, where comparing the raw pointers would compare addresses.
        const std::string_view property = want.property != nullptr ? want.property : "";
        EXPECT_EQ (lilv_port_has_property (plugin, port, toggled), property == LV2_CORE__toggled);
        EXPECT_EQ (lilv_port_has_property (plugin, port, enumeration), property == LV2_CORE__enumeration);

        // Keyed by value, so the order in which lilv hands out the points does not matter.
        std::map<float, std::string> points;
        auto* scalePoints = lilv_port_get_scale_points (plugin, port);
        LILV_FOREACH (scale_points, it, scalePoints)
        {
            const auto* point = lilv_scale_points_get (scalePoints, it);
            points[lilv_node_as_float (lilv_scale_point_get_value (point))] = lilv_node_as_string (lilv_scale_point_get_label (point));
        }
        lilv_scale_points_free (scalePoints);
        std::vector<std::string> labels;
        // Reads the labels back at 0, 1, 2 and so on, with an empty label where a point is
        // missing. A surplus point, say at 3.0, would go unseen here, so the number of points is
        // compared as well.
        for (std::size_t i = 0; i < want.labels.size(); ++i)
            labels.push_back (points.count (static_cast<float> (i)) != 0 ? points[static_cast<float> (i)] : "");
        EXPECT_EQ (labels, want.labels);
        EXPECT_EQ (points.size(), want.labels.size());
    }
    lilv_node_free (enumeration);
    lilv_node_free (toggled);

    // No LV2 properties besides: hosts would list the parameters twice.
    auto* writable = lilv_new_uri (world, LV2_PATCH__writable);
    auto* values = lilv_plugin_get_value (plugin, writable);
    EXPECT_EQ (lilv_nodes_size (values), 0u);
    lilv_nodes_free (values);
    lilv_node_free (writable);
}

TEST_F (Lv2Fixture, ListedAsAReverbWithoutEmptyContactsWithTheFactoryPresets)
{
    // The plug-in classes are LV2's own, from its core bundle (Debian's lv2-dev, which lilv needs).
    auto* core = lilv_new_file_uri (world, nullptr, "/usr/lib/lv2/core.lv2/");
    // The order matters: the bundle tells lilv of the core specification, the next call reads the
    // specification's data, and the last collects the plug-in classes from it. Only then can the
    // plug-in's class be looked up as the reverb class.
    lilv_world_load_bundle (world, core);
    lilv_node_free (core);
    lilv_world_load_specifications (world);
    lilv_world_load_plugin_classes (world);
    ASSERT_NE (plugin, nullptr);
    EXPECT_STREQ (lilv_node_as_uri (lilv_plugin_class_get_uri (lilv_plugin_get_class (plugin))), LV2_CORE__ReverbPlugin);

    // No e-mail or home page: empty ones would name the bundle's own file. (The caller owns each answer.)
    const auto owned = [] (LilvNode* node) { return std::unique_ptr<LilvNode, void (*) (LilvNode*)> (node, lilv_node_free); };
    const auto name = owned (lilv_plugin_get_author_name (plugin));
    ASSERT_NE (name, nullptr);
    EXPECT_STREQ (lilv_node_as_string (name.get()), "Brelloc Audio");
    EXPECT_EQ (owned (lilv_plugin_get_author_email (plugin)), nullptr);
    EXPECT_EQ (owned (lilv_plugin_get_author_homepage (plugin)), nullptr);

    // The factory presets by name, and not the framework's one unnamed program.
    auto* presetClass = lilv_new_uri (world, LV2_PRESETS__Preset);
    auto* label = lilv_new_uri (world, LILV_NS_RDFS "label");
    // This gives the presets' URIs only. The labels are in the presets' own data, which each pass
    // of the loop loads before asking for one.
    auto* presets = lilv_plugin_get_related (plugin, presetClass);
    std::set<std::string> names;
    LILV_FOREACH (nodes, i, presets)
    {
        const auto* preset = lilv_nodes_get (presets, i);
        lilv_world_load_resource (world, preset);
        const auto text = owned (lilv_world_get (world, preset, label, nullptr));
        ASSERT_NE (text, nullptr) << lilv_node_as_uri (preset);
        names.insert (lilv_node_as_string (text.get()));
    }
    std::set<std::string> expected;
    for (const auto& preset : veltrane::factoryPresets)
        expected.insert (preset.name);
    // Sets are compared, so the order of the presets in the bundle is free. Their number is
    // checked by the test that loads each of them.
    EXPECT_EQ (names, expected);
    lilv_nodes_free (presets);
    lilv_node_free (label);
    lilv_node_free (presetClass);
}

TEST_F (Lv2Fixture, TheUserResizesTheUiThroughTheResizeFeature)
{
    // ui:resize is the UI's extension data and a feature it uses; ui:noUserResize is a feature
    // that would say the user cannot resize it, so it is listed nowhere.
    auto* uis = lilv_plugin_get_uis (plugin);
    // Exactly one UI is required, as the next line takes the first and looks at no other.
    ASSERT_EQ (lilv_uis_size (uis), 1u);
    const auto* uiNode = lilv_ui_get_uri (lilv_uis_get (uis, lilv_uis_begin (uis)));
    // The call returns the number of files it read, so zero means the UI has no data file and a
    // negative number means an error. Without that data the lookups below would find nothing, and
    // the check that ui:noUserResize is absent would pass for the wrong reason.
    ASSERT_GT (lilv_world_load_resource (world, uiNode), 0); // its own Turtle file, ui.ttl
    // Collects every object the UI has for one predicate; the null argument is the wildcard. The
    // URIs are copied into strings because the nodes are freed before the lambda returns.
    const auto listed = [&] (const char* predicate)
    {
        auto* predicateNode = lilv_new_uri (world, predicate);
        auto* values = lilv_world_find_nodes (world, uiNode, predicateNode, nullptr);
        std::vector<std::string> uris;
        LILV_FOREACH (nodes, it, values)
            uris.push_back (lilv_node_as_uri (lilv_nodes_get (values, it)));
        lilv_nodes_free (values);
        lilv_node_free (predicateNode);
        std::sort (uris.begin(), uris.end());
        return uris;
    };
    const auto has = [] (const std::vector<std::string>& uris, const char* uri) { return std::find (uris.begin(), uris.end(), uri) != uris.end(); };
    const auto extensionData = listed (LV2_CORE__extensionData);
    const auto optional = listed (LV2_CORE__optionalFeature);
    const auto required = listed (LV2_CORE__requiredFeature);
    EXPECT_TRUE (has (extensionData, LV2_UI__resize));
    EXPECT_TRUE (has (optional, LV2_UI__resize));
    // All three lists are searched, as the feature would count under any of these predicates.
    for (const auto* list : { &extensionData, &optional, &required })
        EXPECT_FALSE (has (*list, LV2_UI__noUserResize));
    lilv_uis_free (uis);
}

TEST_F (Lv2Fixture, ProcessesAudioWithATail)
{
    const double rate = 48000.0;
    const int32_t block = 256;
    UridMap urids;
    auto* instance = instantiate (urids, rate, block);
    ASSERT_NE (instance, nullptr);

    std::vector<float> inL (block), inR (block), outL (block), outR (block);
    // The latency starts at -1, a value the plug-in should not report, so the final check for 0
    // also proves that the plug-in wrote to the port.
    float latency = -1.0f, freeWheeling = 0.0f, enabled = 1.0f;
    // An empty event sequence in, room for the plug-in's events out.
    alignas (8) uint8_t atomIn[64] {}, atomOut[8192] {};
    auto* sequenceIn = reinterpret_cast<LV2_Atom_Sequence*> (atomIn);
    // The size counts what follows the atom header. With no events that is the sequence body
    // alone, 8 bytes.
    sequenceIn->atom.size = sizeof (LV2_Atom_Sequence_Body);
    sequenceIn->atom.type = UridMap::map (&urids, LV2_ATOM__Sequence);
    auto* sequenceOut = reinterpret_cast<LV2_Atom_Sequence*> (atomOut);

    lilv_instance_connect_port (instance, 0, inL.data());
    lilv_instance_connect_port (instance, 1, inR.data());
    lilv_instance_connect_port (instance, 2, outL.data());
    lilv_instance_connect_port (instance, 3, outR.data());
    lilv_instance_connect_port (instance, 4, atomIn);
    lilv_instance_connect_port (instance, 5, atomOut);
    lilv_instance_connect_port (instance, 6, &latency);
    lilv_instance_connect_port (instance, 7, &freeWheeling);
    lilv_instance_connect_port (instance, 8, &enabled);
    lilv_instance_activate (instance);

    // A fixed seed gives the same noise on every run, so the energies compared below do not vary
    // from one run to the next.
    std::mt19937 random (3);
    std::uniform_real_distribution<float> level (-0.3f, 0.3f);
    double inputEnergy = 0.0, differenceEnergy = 0.0, tailEnergy = 0.0;
    for (int n = 0; n < 375; ++n) // two seconds: one of noise, one of silence
    {
        // Blocks 0 to 187 carry noise, 188 * 256 = 48128 samples or just over a second at 48 kHz.
        // The other 187 blocks are silent, and whatever sounds in them is the tail.
        const bool live = n < 188;
        for (int i = 0; i < block; ++i)
        {
            inL[(size_t) i] = live ? level (random) : 0.0f;
            inR[(size_t) i] = live ? level (random) : 0.0f;
        }
        // The size field works both ways: before a run it tells the plug-in how much room there
        // is, 8192 - 8 = 8184 bytes, and afterwards it holds the size of what was written. It is
        // set again before each run, or the next block would be offered only the last one's size
        // as room.
        sequenceOut->atom.size = sizeof (atomOut) - sizeof (LV2_Atom);
        lilv_instance_run (instance, block);
        for (int i = 0; i < block; ++i)
        {
            // Checked sample by sample because an infinite sample would satisfy both energy
            // comparisons at the end.
            ASSERT_TRUE (std::isfinite (outL[(size_t) i]) && std::isfinite (outR[(size_t) i]));
            if (live)
            {
                // Input and difference are both taken from the left channel, so their ratio is
                // fair. The tail below sums both channels.
                inputEnergy += inL[(size_t) i] * inL[(size_t) i];
                differenceEnergy += (outL[(size_t) i] - inL[(size_t) i]) * (outL[(size_t) i] - inL[(size_t) i]);
            }
            else
                tailEnergy += outL[(size_t) i] * outL[(size_t) i] + outR[(size_t) i] * outR[(size_t) i];
        }
    }
    EXPECT_EQ (latency, 0.0f);
    // The bound is relative to the input. Uniform noise within 0.3 has a mean square of 0.3 * 0.3
    // / 3 = 0.03, so about 48128 samples give an energy near 1444, and the difference must exceed
    // about 72. The tail has no input to be measured against, so its bound is absolute.
    EXPECT_GT (differenceEnergy, inputEnergy * 0.05); // the reverb changes the sound
    EXPECT_GT (tailEnergy, 1e-3);                    // and rings on after the input stops

    lilv_instance_deactivate (instance);
    lilv_instance_free (instance);
}

namespace
{
// The plug-in's state as an LV2 host keeps it: one string property, stored and handed back.
// The framework's state block: magic, text length, the XML text and a zero byte.
std::string stateBlock (const std::string& xml)
{
    std::string block = "VC2!";
    // The length goes in as four bytes, lowest first, and does not count the closing zero byte:
    // 300 characters of XML (0x12C) give the bytes 2C 01 00 00. The whole block is therefore 9
    // bytes longer than the XML.
    for (int i = 0; i < 4; ++i)
        block += static_cast<char> ((xml.size() >> (8 * i)) & 0xff);
    return block + xml + '\0';
}

// The framework's base64 text: "<size>.", then six bits a character, least significant bit first.
std::string frameworkBase64 (const std::string& bytes)
{
    static const char* table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    const auto numBits = bytes.size() * 8;
    // The number before the dot counts the bytes that were encoded, not the characters that follow
    // it.
    std::string text = std::to_string (bytes.size()) + ".";
    // Each pass gathers up to six bits, the first as the lowest, and uses the value from 0 to 63
    // as an index into the table. The single byte "V" (0x56) gives 0x56 & 63 = 22 and then 0x56 >>
    // 6 = 1, which makes the text "1.VA". Bits past the end of the last byte stay zero.
    for (size_t start = 0; start < numBits; start += 6)
    {
        int value = 0;
        for (size_t b = 0; b < 6 && start + b < numBits; ++b)
            value |= ((static_cast<unsigned char> (bytes[(start + b) / 8]) >> ((start + b) % 8)) & 1) << b;
        text += table[value];
    }
    return text;
}
} // namespace

TEST_F (Lv2Fixture, DamagedStateStringsChangeNothing)
{
    UridMap urids;
    auto* instance = instantiate (urids, 48000.0, 256);
    ASSERT_NE (instance, nullptr);
    // The extension data is null for a plug-in without the state interface, so it is checked
    // before its functions are called.
    const auto* state = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
    ASSERT_NE (state, nullptr);
    auto* handle = lilv_instance_get_handle (instance);

    // Every call starts with a new store, so what it returns is what the plug-in wrote this time,
    // and the count of one shows that the state is a single property.
    auto save = [&] {
        StateStore store { urids };
        state->save (handle, &StateStore::store, &store, 0, nullptr);
        EXPECT_EQ (store.values.size(), 1u);
        return store.values.empty() ? std::string() : store.values.begin()->second;
    };
    // The key must come from the same UridMap the instance was given, since a URID has meaning
    // only within its map. The status that restore returns is not looked at: the tests judge by
    // what the plug-in saves afterwards.
    auto restore = [&] (const std::string& text) {
        StateStore store { urids };
        store.values[UridMap::map (&urids, (std::string (pluginUri) + ":StateString").c_str())] = text;
        state->restore (handle, &StateStore::retrieve, &store, 0, nullptr);
    };

    const auto defaults = save();
    // The dot is required before the text is split: with none found, npos + 1 wraps to 0 and
    // `encoded` would be the whole string.
    ASSERT_NE (defaults.find ('.'), std::string::npos);
    const auto encoded = defaults.substr (defaults.find ('.') + 1);

    // The text is "<size>.<base64>": cases damage the declared size and the text.
    struct Case
    {
        const char* what;
        std::string text;
    };
    // Every case starts from the plug-in's own text, so only the named damage differs. For the
    // third, n characters of six bits hold n * 6 / 8 whole bytes: 12 characters hold 9, and the
    // case declares 10.
    const Case cases[] = {
        { "negative size", "-1." + encoded },
        { "a size far beyond the text", "2147483647." + encoded },
        { "one byte more than the text can hold", std::to_string ((encoded.size() * 6) / 8 + 1) + "." + encoded },
        { "a size and no text", "4096." },
        { "no dot", encoded },
        { "empty", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        restore (c.text);
        // The comparison is with the state saved before any case ran. All cases share one
        // instance, so a change made by one would also show in those after it.
        EXPECT_EQ (save(), defaults);
    }

    // A well-formed string with other values still loads, so the cases above reached the decoder.
    restore (frameworkBase64 (stateBlock ("<STATE><PARAM id=\"mix\" value=\"0.75\"/></STATE>")));
    // Saving, restoring that text and saving again must give the same text, which shows that the
    // plug-in reads back what it writes itself.
    const auto after = save();
    EXPECT_NE (after, defaults);
    restore (after);
    EXPECT_EQ (save(), after);
    lilv_instance_free (instance);
}


namespace
{
// The VST3 module beside the LV2 bundle, driven block by block with the same input.
struct Vst3Beside
{
    // Declared before the plug-in so that it is destroyed after it: the plug-in is created from
    // this module and must not outlive it.
    std::unique_ptr<vst3host::Module> module;
    std::unique_ptr<vst3host::Plugin> plugin;

    // A constructor cannot use gtest's ASSERT macros, as they return from the function. A failure
    // to open or create is recorded here and leaves `plugin` null, so each test asserts on that
    // before using it.
    explicit Vst3Beside (int block)
    {
        std::string error;
        module = vst3host::Module::open (OSSICK_VST3_BUNDLE, error);
        if (module != nullptr)
            plugin = vst3host::Plugin::create (*module, error);
        EXPECT_TRUE (plugin != nullptr && plugin->start (48000.0, block)) << error;
    }

    // A parameter's value in its own units, as the VST3's normalised value of its id.
    std::pair<Steinberg::Vst::ParamID, double> change (uint32_t slot, float value)
    {
        // The slot serves as the controller's parameter index, so this relies on the VST3 listing
        // its parameters in slot order. Only the id is taken from the answer.
        Steinberg::Vst::ParameterInfo info {};
        plugin->controller->getParameterInfo (static_cast<Steinberg::int32> (slot), info);
        // The VST3 takes values from 0 to 1. The mode runs from 0 to 2, so mode 1 becomes 0.5 and
        // mode 2 becomes 1.0; the others already lie between 0 and 1.
        return { info.id, slot == veltrane::modeSlot ? value / 2.0 : value };
    }
};

// Noise at -10 dB, the same for every host.
void fillNoise (std::mt19937& random, std::vector<float>& left, std::vector<float>& right)
{
    std::uniform_real_distribution<float> level (-0.3f, 0.3f);
    // Draws left and right in turn, and both vectors must have the same length. The generator
    // belongs to the caller and moves on, so each block gets new noise while a test with the same
    // seed repeats the same sequence.
    for (std::size_t i = 0; i < left.size(); ++i)
    {
        left[i] = level (random);
        right[i] = level (random);
    }
}
} // namespace

TEST_F (Lv2Fixture, APortWrittenChangesTheSoundAsTheVst3ParameterDoes)
{
    // Port values written between blocks, as a host's controls and automation write them, and the
    // same values as VST3 parameter changes at the same blocks: the same samples, bit for bit.
    UridMap urids;
    auto* lilvInstance = instantiate (urids, 48000.0, RunningInstance::block);
    ASSERT_NE (lilvInstance, nullptr);
    // The constructor connects all the ports, so it must come before the activation and the first
    // run. The ports point into this object, which therefore has to stay in place while the
    // instance runs.
    RunningInstance lv2 (urids, lilvInstance);
    lilv_instance_activate (lilvInstance);
    Vst3Beside vst3 (RunningInstance::block);
    ASSERT_NE (vst3.plugin, nullptr);

    struct Change
    {
        int block;
        uint32_t slot;
        float value;
    };
    // Changes with the same block number reach both plug-ins together. The list also covers
    // changes in neighbouring blocks (40 and 41), and a stretch with the pedal inactive, blocks
    // 160 to 199, that ends in the same block as a mode change.
    const Change changes[] = {
        { 10, veltrane::mixSlot, 0.8f },     { 10, veltrane::modeSlot, 1.0f },    { 40, veltrane::massSlot, 0.3f },
        { 40, veltrane::orbitSlot, 0.9f },   { 41, veltrane::mixSlot, 0.65f },    { 80, veltrane::modeSlot, 2.0f },
        { 80, veltrane::gravitySlot, 0.95f }, { 120, veltrane::distanceSlot, 0.7f }, { 160, veltrane::activeSlot, 0.0f },
        { 200, veltrane::activeSlot, 1.0f }, { 200, veltrane::modeSlot, 0.0f },
    };
    std::mt19937 random (11);
    std::vector<float> left (RunningInstance::block), right (RunningInstance::block);
    int differing = 0;
    for (int n = 0; n < 240; ++n)
    {
        std::vector<std::pair<Steinberg::Vst::ParamID, double>> vst3Changes;
        for (const auto& c : changes)
            if (c.block == n)
            {
                // Writing the array element is all a host does: the port is connected to this
                // address, and the plug-in reads it in the next run.
                lv2.parameters[c.slot] = c.value;
                vst3Changes.push_back (vst3.change (c.slot, c.value));
            }
        fillNoise (random, left, right);
        // Copied, not moved or swapped: the ports hold the addresses of these vectors' buffers,
        // and assigning a vector of equal size keeps the buffer. The copy must also precede the
        // VST3's process call, which overwrites `left` and `right` with its output.
        lv2.inL = left;
        lv2.inR = right;
        EXPECT_FALSE (lv2.run()) << "a value the host wrote is no news to the host, block " << n;
        ASSERT_TRUE (vst3.plugin->process (left.data(), right.data(), RunningInstance::block, vst3Changes));
        // `left` and `right` now hold the VST3's output. A frame counts once if either channel
        // differs at all, and a NaN counts too, since it equals nothing.
        for (int i = 0; i < RunningInstance::block; ++i)
            differing += (lv2.outL[(size_t) i] != left[(size_t) i] || lv2.outR[(size_t) i] != right[(size_t) i]) ? 1 : 0;
    }
    EXPECT_EQ (differing, 0) << "samples that differ from the VST3's";
    vst3.plugin->stop();
    lilv_instance_deactivate (lilvInstance);
    lilv_instance_free (lilvInstance);
}

TEST_F (Lv2Fixture, PortValuesSetBeforeTheFirstRunAreTheSettingsUnlessAStateWasRestored)
{
    // A host that sets the ports and then runs, with no state to restore (lv2apply, a new instance
    // in a session): its values from the first block, as the VST3 with the same values from its
    // first block, bit for bit. A state restored before the first run wins over the ports' values
    // until a port moves.
    struct Case
    {
        const char* what;
        const char* restoredState; // null: none
        // In order of use: port values written before activation, port values written after the
        // state is restored, and the values the sound must show, which the VST3 is given.
        std::vector<std::pair<uint32_t, float>> portsBefore, portsAfterRestore, heard;
    };
    // In the last case the state sets mix 0.75 and mode 1, and then only the mix port moves, to
    // 0.25. The mode port still stands at its default 0, yet mode 1 must be heard: a port that has
    // not moved does not override the state.
    const Case cases[] = {
        { "the host's values, no state", nullptr, { { veltrane::mixSlot, 1.0f }, { veltrane::modeSlot, 2.0f } }, {}, { { veltrane::mixSlot, 1.0f }, { veltrane::modeSlot, 2.0f } } },
        { "a state over the ports' defaults", R"(<STATE><PARAM id="mix" value="0.75"/><PARAM id="mode" value="1.0"/></STATE>)", {}, {}, { { veltrane::mixSlot, 0.75f }, { veltrane::modeSlot, 1.0f } } },
        { "a state, then a port moved", R"(<STATE><PARAM id="mix" value="0.75"/><PARAM id="mode" value="1.0"/></STATE>)", {}, { { veltrane::mixSlot, 0.25f } }, { { veltrane::mixSlot, 0.25f }, { veltrane::modeSlot, 1.0f } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Every case has its own map and instance, so no port value or state carries over from the
        // case before.
        UridMap urids;
        auto* lilvInstance = instantiate (urids, 48000.0, RunningInstance::block);
        ASSERT_NE (lilvInstance, nullptr);
        RunningInstance lv2 (urids, lilvInstance);
        for (const auto& [slot, value] : c.portsBefore)
            lv2.parameters[slot] = value;
        lilv_instance_activate (lilvInstance);
        // The restore falls between activation and the first run, so the plug-in has not yet read
        // a port when the state arrives.
        if (c.restoredState != nullptr)
        {
            const auto* state = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (lilvInstance, LV2_STATE__interface));
            ASSERT_NE (state, nullptr);
            StateStore store { urids };
            store.values[UridMap::map (&urids, (std::string (pluginUri) + ":StateString").c_str())] = frameworkBase64 (stateBlock (c.restoredState));
            state->restore (lilv_instance_get_handle (lilvInstance), &StateStore::retrieve, &store, 0, nullptr);
        }
        for (const auto& [slot, value] : c.portsAfterRestore)
            lv2.parameters[slot] = value;

        Vst3Beside vst3 (RunningInstance::block);
        ASSERT_NE (vst3.plugin, nullptr);
        std::vector<std::pair<Steinberg::Vst::ParamID, double>> vst3Values;
        for (const auto& [slot, value] : c.heard)
            vst3Values.push_back (vst3.change (slot, value));
        std::mt19937 random (5);
        std::vector<float> left (RunningInstance::block), right (RunningInstance::block);
        int differing = 0;
        for (int n = 0; n < 100; ++n)
        {
            fillNoise (random, left, right);
            lv2.inL = left;
            lv2.inR = right;
            lv2.run();
            // The VST3 gets its values with block 0 alone and keeps them. Parameters not listed
            // stay at its defaults, which must therefore match the defaults in
            // RunningInstance::parameters.
            ASSERT_TRUE (vst3.plugin->process (left.data(), right.data(), RunningInstance::block, n == 0 ? vst3Values : decltype (vst3Values) {}));
            for (int i = 0; i < RunningInstance::block; ++i)
                differing += (lv2.outL[(size_t) i] != left[(size_t) i] || lv2.outR[(size_t) i] != right[(size_t) i]) ? 1 : 0;
        }
        EXPECT_EQ (differing, 0) << "samples that differ from the VST3's with the values the LV2 should have";
        vst3.plugin->stop();
        lilv_instance_deactivate (lilvInstance);
        lilv_instance_free (lilvInstance);
    }
}

TEST_F (Lv2Fixture, AStateSavedBeforeThePortsRestoresItsOwnValuesAndPortsStillMoveThem)
{
    // A session saved by the LV2 before its parameters had ports holds the state string alone:
    // the host gives the ports their defaults, and the state's values must hold until a port moves.
    UridMap urids;
    auto* lilvInstance = instantiate (urids, 48000.0, RunningInstance::block);
    ASSERT_NE (lilvInstance, nullptr);
    RunningInstance running (urids, lilvInstance);
    lilv_instance_activate (lilvInstance);
    const auto* state = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (lilvInstance, LV2_STATE__interface));
    ASSERT_NE (state, nullptr);
    auto* handle = lilv_instance_get_handle (lilvInstance);
    const auto stateKey = UridMap::map (&urids, (std::string (pluginUri) + ":StateString").c_str());
    // Looks the text up by the expected key. If the plug-in stored nothing under it, every save
    // would come back empty, and the later check that the restored state differs from the defaults
    // would fail.
    const auto save = [&]
    {
        StateStore store { urids };
        state->save (handle, &StateStore::store, &store, 0, nullptr);
        return store.values[stateKey];
    };
    const auto restore = [&] (const std::string& text)
    {
        StateStore store { urids };
        store.values[stateKey] = text;
        state->restore (handle, &StateStore::retrieve, &store, 0, nullptr);
    };

    // One block runs first, so the plug-in has already read the ports' defaults when the state
    // arrives. The test above covers a restore before the first run.
    running.run();
    const auto defaults = save();
    const auto saved = frameworkBase64 (stateBlock ("<STATE><PARAM id=\"mix\" value=\"0.75\"/><PARAM id=\"mode\" value=\"2.0\"/></STATE>"));
    restore (saved);
    const auto restored = save();
    // The ports still hold mix 0.5 and mode 0 in these blocks while the state holds 0.75 and 2.0,
    // so a plug-in that simply copied its ports would lose the state here.
    for (int n = 0; n < 3; ++n)
        EXPECT_FALSE (running.run()) << "a state the host restored is no news to the host";
    EXPECT_EQ (save(), restored) << "the ports' defaults overrode the restored state";
    // Without this, a restore that did nothing would pass the comparison above.
    EXPECT_NE (restored, defaults);

    // A port the host then moves takes over; the state saved after it holds the new value.
    running.parameters[veltrane::mixSlot] = 0.25f;
    running.run();
    const auto moved = save();
    EXPECT_NE (moved, restored);
    // Builds the expected state from text and lets the plug-in save it, so both sides have the
    // plug-in's own formatting. Mode 2.0 is part of it: moving the mix port must leave the
    // restored mode alone, although the mode's port still says 0.
    restore (frameworkBase64 (stateBlock ("<STATE><PARAM id=\"mix\" value=\"0.25\"/><PARAM id=\"mode\" value=\"2.0\"/></STATE>")));
    EXPECT_EQ (save(), moved) << "the port did not set the mix to 0.25";
    lilv_instance_deactivate (lilvInstance);
    lilv_instance_free (lilvInstance);
}

namespace
{
// The port values a preset carries, by symbol, as lilv hands them to a host.
struct PresetPorts
{
    std::map<std::string, float> values;

    // lilv calls this once for each port value in the preset, with `self` being the pointer passed
    // to lilv_state_restore. A value that is not the size of a float is left out, so its symbol is
    // missing when the map is compared.
    static void set (const char* symbol, void* self, const void* value, uint32_t size, uint32_t)
    {
        if (size == sizeof (float))
            static_cast<PresetPorts*> (self)->values[symbol] = *static_cast<const float*> (value);
    }
};
} // namespace

TEST_F (Lv2Fixture, EachFactoryPresetGivesTheHostItsValuesAndSoundsAsThoseValuesDo)
{
    // As a host loads a preset: its port values for the host's controls, its state restored into
    // a running instance. It sounds as a second instance whose ports the host set to the table's
    // values at the same block.
    auto* presetClass = lilv_new_uri (world, LV2_PRESETS__Preset);
    auto* presets = lilv_plugin_get_related (plugin, presetClass);
    // Counts the presets that got through the loop. Without it, a bundle that listed none would
    // pass without testing anything.
    int restored = 0;
    LILV_FOREACH (nodes, i, presets)
    {
        const auto* node = lilv_nodes_get (presets, i);
        lilv_world_load_resource (world, node);
        UridMap urids;
        // Builds the state from the data just loaded into the world, so the preset's resource must
        // be loaded first. The state's keys and types are URIDs of this map, so both instances
        // below are given the same one.
        auto* state = lilv_state_new_from_world (world, &urids.feature, node);
        ASSERT_NE (state, nullptr) << lilv_node_as_uri (node);
        // The label is the link between the bundle and the table, so a preset whose label the
        // table does not know fails here.
        const auto* preset = veltrane::findFactoryPreset (lilv_state_get_label (state));
        ASSERT_NE (preset, nullptr) << lilv_state_get_label (state);
        SCOPED_TRACE (preset->name);
        const auto slots = preset->slotValues();

        auto* loadedInstance = instantiate (urids, 48000.0, RunningInstance::block);
        auto* setInstance = instantiate (urids, 48000.0, RunningInstance::block);
        ASSERT_TRUE (loadedInstance != nullptr && setInstance != nullptr);
        RunningInstance loaded (urids, loadedInstance), set (urids, setInstance);
        lilv_instance_activate (loadedInstance);
        lilv_instance_activate (setInstance);
        // Both instances run one block of silence at the default settings, so they have the same
        // history when the preset arrives.
        loaded.run();
        set.run();

        PresetPorts ports;
        // Does both halves of a preset load: it passes each port value to the callback and
        // restores the state into the loaded instance. The other instance gets its values through
        // its ports alone.
        lilv_state_restore (state, loadedInstance, &PresetPorts::set, &ports, 0, nullptr);
        lilv_state_free (state);
        std::map<std::string, float> expected;
        for (std::size_t k = 0; k < slots.size(); ++k)
        {
            expected[veltrane::parameterTable[k].id] = slots[k];
            // The loaded instance's ports get what the preset supplied, not the table's values.
            // For a missing value -1 is written, which is outside every parameter's range.
            loaded.parameters[k] = ports.values.count (veltrane::parameterTable[k].id) != 0 ? ports.values[veltrane::parameterTable[k].id] : -1.0f;
            set.parameters[k] = slots[k];
        }
        // Maps are equal only if symbols and values match exactly, so this also catches a value
        // for a port outside the table and a decimal in the preset that reads as a slightly
        // different float.
        EXPECT_EQ (ports.values, expected) << "the port values the host shows";

        std::mt19937 random (5);
        std::vector<float> left (RunningInstance::block), right (RunningInstance::block);
        int differing = 0;
        for (int n = 0; n < 80; ++n)
        {
            fillNoise (random, left, right);
            loaded.inL = set.inL = left;
            loaded.inR = set.inR = right;
            loaded.run();
            set.run();
            // Whole blocks are compared here, so the count is of blocks, not of samples as in the
            // VST3 comparisons.
            differing += loaded.outL != set.outL || loaded.outR != set.outR ? 1 : 0;
        }
        EXPECT_EQ (differing, 0) << "blocks that differ";
        for (auto* instance : { loadedInstance, setInstance })
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
        ++restored;
    }
    EXPECT_EQ (restored, static_cast<int> (std::size (veltrane::factoryPresets)));
    lilv_nodes_free (presets);
    lilv_node_free (presetClass);
}
