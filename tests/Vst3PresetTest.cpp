// SPDX-License-Identifier: AGPL-3.0-or-later
// The factory presets' VST3 preset files, read as a host reads them: the SDK's preset-file reader,
// then the component's and the controller's setState.
#include "Vst3Fixture.h"
#include "core/FactoryPresets.h"

#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/vstpresetfile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

using namespace Steinberg;
using namespace vst3test;

namespace
{
std::vector<char> presetFile (const char* name)
{
    std::ifstream file (std::string (OSSICK_VST3_PRESETS_DIR) + "/" + name + ".vstpreset", std::ios::binary);
    EXPECT_TRUE (file.good()) << name;
    return { std::istreambuf_iterator<char> (file), std::istreambuf_iterator<char>() };
}

// Loads the bytes as a preset file into the plug-in; false where the reader refuses them.
bool loadPreset (Plugin& plugin, const std::vector<char>& bytes)
{
    IPtr<Steinberg::MemoryStream> stream (new Steinberg::MemoryStream (const_cast<char*> (bytes.data()), static_cast<TSize> (bytes.size())), false);
    return Vst::PresetFile::loadPreset (stream, plugin.componentClass, plugin.component, plugin.controller);
}

// The controller's normalised value of each of the table's parameters, in slot order.
std::vector<double> knobs (Plugin& plugin)
{
    std::vector<double> values;
    for (const auto& spec : veltrane::parameterTable)
    {
        Vst::ParameterInfo info {};
        EXPECT_EQ (plugin.controller->getParameterInfo (plugin.parameterIndex (spec.name), info), kResultOk) << spec.name;
        values.push_back (plugin.controller->getParamNormalized (info.id));
    }
    return values;
}

// The table's values as the controller shows them: the knobs from 0 to 1, the mode over its two steps.
std::vector<double> expectedKnobs (const veltrane::FactoryPreset& preset)
{
    std::vector<double> values;
    const auto slots = preset.slotValues();
    for (std::size_t i = 0; i < slots.size(); ++i)
        values.push_back (i == veltrane::modeSlot ? slots[i] / 2.0 : static_cast<double> (slots[i]));
    return values;
}

bool near (const std::vector<double>& a, const std::vector<double>& b)
{
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::abs (a[i] - b[i]) > 1e-6)
            return false;
    return a.size() == b.size();
}
} // namespace

TEST (Vst3Presets, EveryFactoryPresetLoadsWithTheTablesValuesAndName)
{
    for (const auto& preset : veltrane::factoryPresets)
    {
        SCOPED_TRACE (preset.name);
        auto plugin = makePlugin();
        ASSERT_NE (plugin, nullptr);
        const auto bytes = presetFile (preset.name);
        ASSERT_TRUE (loadPreset (*plugin, bytes));
        const auto loaded = knobs (*plugin);
        const auto expected = expectedKnobs (preset);
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR (loaded[i], expected[i], 1e-6) << veltrane::parameterTable[i].name;

        // The name a host lists is in the file's metadata.
        IPtr<Steinberg::MemoryStream> stream (new Steinberg::MemoryStream (const_cast<char*> (bytes.data()), static_cast<TSize> (bytes.size())), false);
        Vst::PresetFile file (stream);
        ASSERT_TRUE (file.readChunkList());
        const auto* metaInfo = file.getEntry (Vst::kMetaInfo);
        ASSERT_NE (metaInfo, nullptr);
        const std::string xml (bytes.data() + metaInfo->offset, static_cast<std::size_t> (metaInfo->size));
        EXPECT_NE (xml.find (std::string ("<Attr id=\"Name\" value=\"") + preset.name + "\""), std::string::npos) << xml;
    }
}

TEST (Vst3Presets, ADamagedPresetFileChangesNothingOrLoadsWhole)
{
    // Cut short at every length, and bytes changed in the file's header, chunk list and metadata:
    // the plug-in either refuses the file and keeps its settings, or takes the whole preset; it
    // never crashes or takes half. (The component's state inside is a state stream, which the
    // damaged-state table already covers.)
    const auto& preset = veltrane::factoryPresets[9];
    const auto intact = presetFile (preset.name);
    ASSERT_FALSE (intact.empty());
    auto fresh = makePlugin();
    ASSERT_NE (fresh, nullptr);
    const auto defaults = knobs (*fresh);
    const auto whole = expectedKnobs (preset);

    std::vector<std::vector<char>> damaged;
    for (std::size_t length = 0; length < intact.size(); length += 1 + length / 64)
        damaged.emplace_back (intact.begin(), intact.begin() + static_cast<std::ptrdiff_t> (length));
    IPtr<Steinberg::MemoryStream> stream (new Steinberg::MemoryStream (const_cast<char*> (intact.data()), static_cast<TSize> (intact.size())), false);
    Vst::PresetFile file (stream);
    ASSERT_TRUE (file.readChunkList());
    const auto* state = file.getEntry (Vst::kComponentState);
    ASSERT_NE (state, nullptr);
    std::mt19937 random (20261217);
    for (int i = 0; i < 400; ++i)
    {
        auto bytes = intact;
        auto at = static_cast<std::size_t> (random() % bytes.size());
        if (at >= static_cast<std::size_t> (state->offset) && at < static_cast<std::size_t> (state->offset + state->size))
            at = static_cast<std::size_t> (random() % static_cast<unsigned> (state->offset));
        bytes[at] = static_cast<char> (bytes[at] ^ static_cast<char> (1 + random() % 255));
        damaged.push_back (bytes);
    }

    for (const auto& bytes : damaged)
    {
        auto plugin = makePlugin();
        ASSERT_NE (plugin, nullptr);
        loadPreset (*plugin, bytes);
        const auto after = knobs (*plugin);
        EXPECT_TRUE (near (after, defaults) || near (after, whole)) << "a damaged file of " << bytes.size() << " bytes left a mix of settings";
    }
}
