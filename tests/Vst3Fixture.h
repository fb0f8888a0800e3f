// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The built bundle, loaded once per test program, and what the VST3 tests share about it.
#include "Vst3Host.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
    #include <windows.h>
#else
    #include <dlfcn.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using vst3host::Module;
using vst3host::Plugin;

namespace vst3test
{
// The build's bundle, or the one OSSICK_TEST_BUNDLE names: the installer's test points it at the
// installed copy, so the same checks run on what a user's host finds.
inline std::string bundlePath()
{
    const char* chosen = std::getenv ("OSSICK_TEST_BUNDLE");
    return chosen != nullptr && *chosen != 0 ? std::string (chosen) : std::string (OSSICK_VST3_BUNDLE);
}

inline const Module& module()
{
    static const auto loaded = []
    {
        std::string error;
        auto m = Module::open (bundlePath(), error);
        if (m == nullptr)
            ADD_FAILURE() << error;
        return m;
    }();
    return *loaded;
}

// The module's GetPluginFactory, called anew, for tests that look at exactly what each call answers.
inline Steinberg::IPtr<Steinberg::IPluginFactory> freshFactory()
{
    module(); // loaded, so the library below is already in the process
    using GetFactory = Steinberg::IPluginFactory* (PLUGIN_API*)();
    const auto path = vst3host::binaryPath (bundlePath());
#if defined(_WIN32)
    auto* get = reinterpret_cast<GetFactory> (GetProcAddress (GetModuleHandleA (path.c_str()), "GetPluginFactory"));
#else
    auto* handle = dlopen (path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    auto* get = handle != nullptr ? reinterpret_cast<GetFactory> (dlsym (handle, "GetPluginFactory")) : nullptr;
    if (handle != nullptr)
        dlclose (handle); // only the reference this call took
#endif
    EXPECT_NE (get, nullptr) << path;
    return get != nullptr ? Steinberg::owned (get()) : nullptr;
}

inline std::unique_ptr<Plugin> makePlugin()
{
    std::string error;
    auto plugin = Plugin::create (module(), error);
    EXPECT_NE (plugin, nullptr) << error;
    return plugin;
}

constexpr Steinberg::Vst::ParamID bypassId = 0x62797073;

struct ParameterRow
{
    Steinberg::Vst::ParamID id;
    const char* title;
    Steinberg::int32 stepCount;
    double defaultValue;
    Steinberg::int32 flags;
};

inline const ParameterRow parameterTable[] = {
    { 3344116, "Mass", 0, 0.5, Steinberg::Vst::ParameterInfo::kCanAutomate },
    { 280523342, "Gravity", 0, 0.5, Steinberg::Vst::ParameterInfo::kCanAutomate },
    { 106004554, "Orbit", 0, 0.5, Steinberg::Vst::ParameterInfo::kCanAutomate },
    { 288459765, "Distance", 0, 0.5, Steinberg::Vst::ParameterInfo::kCanAutomate },
    { 108124, "Mix", 0, 0.5, Steinberg::Vst::ParameterInfo::kCanAutomate },
    { 3357091, "Mode", 2, 0.0, Steinberg::Vst::ParameterInfo::kCanAutomate },
    { 724532998, "Active", 1, 1.0, Steinberg::Vst::ParameterInfo::kCanAutomate },
    { bypassId, "Bypass", 1, 0.0, Steinberg::Vst::ParameterInfo::kCanAutomate | Steinberg::Vst::ParameterInfo::kIsBypass },
};

inline std::vector<double> parameterValues (Plugin& plugin)
{
    std::vector<double> values;
    for (const auto& row : parameterTable)
        values.push_back (plugin.controller->getParamNormalized (row.id));
    return values;
}

inline std::vector<std::uint8_t> processorBlock (const std::string& xml, std::int32_t lengthField, const char* magic = "VC2!")
{
    std::vector<std::uint8_t> block (magic, magic + 4);
    for (int i = 0; i < 4; ++i)
        block.push_back (static_cast<std::uint8_t> ((static_cast<std::uint32_t> (lengthField) >> (8 * i)) & 0xff));
    block.insert (block.end(), xml.begin(), xml.end());
    block.push_back (0);
    return block;
}

inline std::vector<std::uint8_t> processorBlock (const std::string& xml)
{
    return processorBlock (xml, static_cast<std::int32_t> (xml.size()));
}

inline const std::string stateXml = R"(<?xml version="1.0" encoding="UTF-8"?> <STATE><PARAM id="mass" value="0.125"/><PARAM id="gravity" value="0.25"/><PARAM id="orbit" value="0.375"/><PARAM id="distance" value="0.625"/><PARAM id="mix" value="0.75"/><PARAM id="mode" value="1.0"/><PARAM id="active" value="0.0"/></STATE>)";
} // namespace vst3test
