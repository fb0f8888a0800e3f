// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// What the LV2 tests share: the plug-in's URI, a host's URID map, and an instance run as a host
// runs it, with its event ports.
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace lv2test
{
inline const char* const pluginUri = "urn:brelloc:ossick-veltrane";

// A host's URID map: every URI gets a number of its own.
struct UridMap
{
    std::map<std::string, LV2_URID> ids;
    LV2_URID_Map feature { this, &UridMap::map };

    static LV2_URID map (LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& ids = static_cast<UridMap*> (handle)->ids;
        const auto [it, added] = ids.emplace (uri, static_cast<LV2_URID> (ids.size() + 1));
        return it->second;
    }
};

// The plug-in as lilv finds it in the built bundle; null if the manifest does not describe it.
inline const LilvPlugin* loadPlugin (LilvWorld* world)
{
    auto* bundle = lilv_new_file_uri (world, nullptr, OSSICK_LV2_BUNDLE "/");
    lilv_world_load_bundle (world, bundle);
    lilv_node_free (bundle);
    auto* uri = lilv_new_uri (world, pluginUri);
    const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
    lilv_node_free (uri);
    return plugin;
}

// Instantiates with the features a host offers: URID map, block-length options.
inline LilvInstance* instantiate (const LilvPlugin* plugin, UridMap& urids, double rate, int32_t block, int32_t minBlock = -1)
{
    if (minBlock < 0)
        minBlock = block;
    const LV2_URID intType = UridMap::map (&urids, LV2_ATOM__Int);
    const LV2_Options_Option options[] = {
        { LV2_OPTIONS_INSTANCE, 0, UridMap::map (&urids, LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &block },
        { LV2_OPTIONS_INSTANCE, 0, UridMap::map (&urids, LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &minBlock },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    const LV2_Feature mapFeature { LV2_URID__map, &urids.feature };
    const LV2_Feature optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options) };
    const LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const LV2_Feature* features[] = { &mapFeature, &optionsFeature, &boundedFeature, nullptr };
    return lilv_plugin_instantiate (plugin, rate, features);
}

// The parameters' control ports follow the nine fixed ports (audio, events, latency, free-wheeling,
// enabled), in the parameters' order.
inline constexpr uint32_t firstParameterPort = 9;
inline constexpr uint32_t numParameterPorts = 7;

// The plug-in's state as an LV2 host keeps it: string properties, stored and handed back.
struct StateStore
{
    UridMap& urids;
    std::map<LV2_URID, std::string> values;
    LV2_URID stringType = UridMap::map (&urids, LV2_ATOM__String);

    static LV2_State_Status store (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t)
    {
        auto& self = *static_cast<StateStore*> (handle);
        if (type != self.stringType || size == 0)
            return LV2_STATE_ERR_BAD_TYPE;
        self.values[key] = std::string (static_cast<const char*> (value), size - 1);
        return LV2_STATE_SUCCESS;
    }

    static const void* retrieve (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
    {
        auto& self = *static_cast<StateStore*> (handle);
        const auto it = self.values.find (key);
        if (it == self.values.end())
            return nullptr;
        *size = it->second.size() + 1;
        *type = self.stringType;
        *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        return it->second.c_str();
    }
};

// A running instance with its ports, as an LV2 host drives it: the parameters' values written to
// their control ports, events in, the plug-in's notifications out.
struct RunningInstance
{
    UridMap& urids;
    LilvInstance* instance;
    static constexpr int32_t block = 64;
    std::vector<float> inL = std::vector<float> (block), inR = std::vector<float> (block), outL = std::vector<float> (block), outR = std::vector<float> (block);
    float latency = 0.0f, freeWheeling = 0.0f, enabled = 1.0f;
    // What a host gives the parameters' ports before it knows better: their defaults.
    float parameters[numParameterPorts] { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f, 1.0f };
    alignas (8) uint8_t atomIn[1024] {};
    alignas (8) uint8_t atomOut[16384] {};

    RunningInstance (UridMap& u, LilvInstance* i) : urids (u), instance (i)
    {
        void* ports[] = { inL.data(), inR.data(), outL.data(), outR.data(), atomIn, atomOut, &latency, &freeWheeling, &enabled };
        for (uint32_t p = 0; p < firstParameterPort; ++p)
            lilv_instance_connect_port (instance, p, ports[p]);
        for (uint32_t p = 0; p < numParameterPorts; ++p)
            lilv_instance_connect_port (instance, firstParameterPort + p, &parameters[p]);
    }

    LV2_URID map (const std::string& uri) { return UridMap::map (&urids, uri.c_str()); }

    // One block with no events in; true when the plug-in sent state:StateChanged.
    bool run()
    {
        auto* in = reinterpret_cast<LV2_Atom_Sequence*> (atomIn);
        in->atom.size = sizeof (LV2_Atom_Sequence_Body);
        in->atom.type = map (LV2_ATOM__Sequence);
        auto* out = reinterpret_cast<LV2_Atom_Sequence*> (atomOut);
        out->atom.size = sizeof (atomOut) - sizeof (LV2_Atom);
        lilv_instance_run (instance, block);

        bool stateChanged = false;
        const auto changedType = map (LV2_STATE__StateChanged), objectType = map (LV2_ATOM__Object);
        LV2_ATOM_SEQUENCE_FOREACH (out, event)
            stateChanged = stateChanged
                           || (event->body.type == objectType && reinterpret_cast<const LV2_Atom_Object*> (&event->body)->body.otype == changedType);
        return stateChanged;
    }
};
} // namespace lv2test
