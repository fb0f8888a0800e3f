// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A small VST3 host: loads a bundle the way a DAW does and drives one instance through the
// SDK's interfaces. Used by the host-level tests and by the offline renderer.

#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "public.sdk/source/vst/hosting/module.h"
#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vst3host
{
using Steinberg::IPtr;

std::string toUtf8 (const Steinberg::Vst::TChar* text);

// The SDK's own in-memory stream: bytes written grow it, getData()/getSize() read them back.
using MemoryStream = Steinberg::MemoryStream;

// Parameter changes for one process() call: each change lands at sample offset 0.
class ParameterChanges : public Steinberg::Vst::IParameterChanges
{
public:
    ParameterChanges();
    ~ParameterChanges();

    void clear();
    void add (Steinberg::Vst::ParamID id, double normalisedValue, int sampleOffset = 0);

    Steinberg::int32 PLUGIN_API getParameterCount() override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData (Steinberg::int32 index) override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData (const Steinberg::Vst::ParamID& id, Steinberg::int32& index) override;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    struct Queue;
    std::vector<std::unique_ptr<Queue>> queues;
    size_t used = 0;
};

// A loaded module: the shared library of a .vst3 bundle, through the SDK's module loader
// (ModuleEntry/ModuleExit on Linux, InitDll/ExitDll on Windows).
class Module
{
public:
    // Returns null and sets error when the bundle cannot be loaded.
    static std::unique_ptr<Module> open (const std::string& bundlePath, std::string& error);

    // The factory the module gave when it was loaded.
    const VST3::Hosting::PluginFactory& getFactory() const noexcept { return sdkModule->getFactory(); }

private:
    Module() = default;
    VST3::Hosting::Module::Ptr sdkModule;
};

// The path of the library inside a bundle, for this platform, for tests that look at the binary.
std::string binaryPath (const std::string& bundlePath);

// One instance of an audio effect class, with its controller, connected and set up for stereo.
class Plugin
{
public:
    // Takes the first "Audio Module Class" of the factory.
    static std::unique_ptr<Plugin> create (const Module& module, std::string& error);
    ~Plugin();

    IPtr<Steinberg::Vst::IComponent> component;
    IPtr<Steinberg::Vst::IAudioProcessor> processor;
    IPtr<Steinberg::Vst::IEditController> controller;
    Steinberg::FUID componentClass; // as preset files name the class

    // Stereo in and out, 32-bit float, realtime mode; then active and processing.
    bool start (double sampleRate, int maxBlockSize);
    void stop();

    // Processes numSamples in place on two channels; changes are applied at the start of the block.
    bool process (float* left, float* right, int numSamples, const std::vector<std::pair<Steinberg::Vst::ParamID, double>>& changes = {});

    std::vector<std::uint8_t> saveState();
    bool loadState (const std::vector<std::uint8_t>& bytes);

    // Index of the parameter with the given title, or -1.
    int parameterIndex (const std::string& title);

private:
    Plugin() = default;
    Steinberg::Vst::HostApplication host;
    ParameterChanges changesIn;
    bool running = false;
    int maxBlock = 0;
    std::vector<float> inLeft, inRight;
};
} // namespace vst3host
