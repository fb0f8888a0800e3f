// SPDX-License-Identifier: AGPL-3.0-or-later
// A careless host: every component and controller call the interfaces allow, made before the two
// are connected, after they are disconnected, after they are terminated, and twice over. Each
// returns (an error, or having done nothing); none may take the host down.
#include "Vst3Fixture.h"

#include "pluginterfaces/base/funknownimpl.h"
#include "pluginterfaces/gui/iplugview.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace Steinberg;
using vst3host::MemoryStream;
using namespace vst3test;

namespace
{
// A component and its controller from the factory, each initialised with a host context, joined
// or not as a case asks.
struct Pair
{
    Vst::HostApplication host;
    IPtr<Vst::IComponent> component;
    IPtr<Vst::IAudioProcessor> processor;
    IPtr<Vst::IEditController> controller;
    IPtr<Vst::IConnectionPoint> componentPoint, controllerPoint;

    Pair()
    {
        const auto& factory = module().getFactory();
        for (const auto& info : factory.classInfos())
            if (info.category() == kVstAudioEffectClass)
                component = factory.createInstance<Vst::IComponent> (info.ID());
            else if (info.category() == kVstComponentControllerClass)
                controller = factory.createInstance<Vst::IEditController> (info.ID());
        EXPECT_NE (component, nullptr);
        EXPECT_NE (controller, nullptr);
        processor = U::cast<Vst::IAudioProcessor> (component);
        componentPoint = U::cast<Vst::IConnectionPoint> (component);
        controllerPoint = U::cast<Vst::IConnectionPoint> (controller);
    }

    // Whatever came before, the host lets go as it should at last: a pair left connected holds
    // itself alive, and its timers would outlive the program's own statics.
    ~Pair()
    {
        disconnect();
        terminate();
    }

    void initialise()
    {
        EXPECT_EQ (component->initialize (&host), kResultOk);
        EXPECT_EQ (controller->initialize (&host), kResultOk);
    }
    void connect()
    {
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);
    }
    void disconnect()
    {
        componentPoint->disconnect (controllerPoint);
        controllerPoint->disconnect (componentPoint);
    }
    void terminate()
    {
        controller->terminate();
        component->terminate();
    }
};

// A state saved by a well-behaved host, for the calls that take one.
std::vector<std::uint8_t> savedState()
{
    std::string error;
    auto plugin = vst3host::Plugin::create (module(), error);
    EXPECT_NE (plugin, nullptr) << error;
    return plugin != nullptr ? plugin->saveState() : std::vector<std::uint8_t>{};
}

// Every call a host can make on the pair, each with whatever answer it gives.
void everyCall (Pair& p, const std::vector<std::uint8_t>& state, const std::string& when)
{
    auto call = [&] (const char* name, const std::function<void()>& f)
    {
        // Named before it runs: if it takes the test down, the log says which call did.
        std::printf ("%s: %s\n", when.c_str(), name);
        std::fflush (stdout);
        f();
    };
    auto stream = [&]
    { return owned (new MemoryStream (const_cast<std::uint8_t*> (state.data()), static_cast<TSize> (state.size()))); };

    call ("controller setComponentState", [&]
        { p.controller->setComponentState (stream()); });
    call ("controller setState", [&]
        { p.controller->setState (stream()); });
    call ("controller getState", [&]
        { p.controller->getState (owned (new MemoryStream())); });
    call ("controller parameters", [&]
        {
        const auto count = p.controller->getParameterCount();
        for (int32 i = 0; i < count + 1; ++i)
        {
            Vst::ParameterInfo info{};
            const auto id = p.controller->getParameterInfo (i, info) == kResultOk ? info.id : 12345u;
            Vst::String128 text{};
            Vst::ParamValue value = 0.0;
            p.controller->getParamStringByValue (id, 0.5, text);
            p.controller->getParamValueByString (id, text, value);
            p.controller->normalizedParamToPlain (id, 0.5);
            p.controller->plainParamToNormalized (id, 0.5);
            p.controller->setParamNormalized (id, p.controller->getParamNormalized (id));
        } });
    call ("controller setComponentHandler", [&]
        { p.controller->setComponentHandler (nullptr); });
    call ("controller createView", [&]
        {
        if (auto* view = p.controller->createView (Vst::ViewType::kEditor))
            view->release(); });

    call ("component getState", [&]
        { p.component->getState (owned (new MemoryStream())); });
    call ("component setState", [&]
        { p.component->setState (stream()); });
    call ("component buses", [&]
        {
        for (auto direction : { Vst::kInput, Vst::kOutput })
        {
            Vst::BusInfo info{};
            p.component->getBusCount (Vst::kAudio, direction);
            p.component->getBusInfo (Vst::kAudio, direction, 0, info);
            p.component->activateBus (Vst::kAudio, direction, 0, true);
        }
        Vst::SpeakerArrangement stereo = Vst::SpeakerArr::kStereo;
        p.processor->setBusArrangements (&stereo, 1, &stereo, 1); });
    call ("processor setup, active, processing, a block", [&]
        {
        Vst::ProcessSetup setup{ Vst::kRealtime, Vst::kSample32, 64, 48000.0 };
        p.processor->setupProcessing (setup);
        p.component->setActive (true);
        p.processor->setProcessing (true);
        std::vector<float> left (64, 0.1f), right (64, 0.1f);
        float* channels[] = { left.data(), right.data() };
        Vst::AudioBusBuffers in{}, out{};
        in.numChannels = out.numChannels = 2;
        in.channelBuffers32 = out.channelBuffers32 = channels;
        Vst::ProcessData data{};
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = 64;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &in;
        data.outputs = &out;
        p.processor->process (data);
        p.processor->getLatencySamples();
        p.processor->getTailSamples();
        p.processor->setProcessing (false);
        p.component->setActive (false); });
}
} // namespace

TEST (Vst3CarelessHost, EveryCallInEveryOrderTheInterfacesAllowReturns)
{
    const auto state = savedState();
    ASSERT_FALSE (state.empty());

    const std::pair<const char*, std::function<void (Pair&)>> cases[] = {
        { "initialised, never connected", [] (Pair& p)
            { p.initialise(); } },
        { "connected, then disconnected", [] (Pair& p)
            { p.initialise(); p.connect(); p.disconnect(); } },
        { "connected twice", [] (Pair& p)
            { p.initialise(); p.connect(); p.connect(); } },
        { "disconnected without a connection", [] (Pair& p)
            { p.initialise(); p.disconnect(); } },
        { "initialised twice, connected", [] (Pair& p)
            { p.initialise(); p.initialise(); p.connect(); } },
        { "terminated after a connection", [] (Pair& p)
            { p.initialise(); p.connect(); p.disconnect(); p.terminate(); } },
        { "terminated while connected", [] (Pair& p)
            { p.initialise(); p.connect(); p.terminate(); } },
        { "terminated, never connected", [] (Pair& p)
            { p.initialise(); p.terminate(); } },
        { "terminated twice", [] (Pair& p)
            { p.initialise(); p.connect(); p.disconnect(); p.terminate(); p.terminate(); } },
        { "terminated and initialised again, connected", [] (Pair& p)
            { p.initialise(); p.terminate(); p.initialise(); p.connect(); } },
    };
    for (const auto& [name, prepare] : cases)
    {
        Pair pair;
        prepare (pair);
        everyCall (pair, state, name);
        everyCall (pair, state, std::string (name) + ", each call again");
    }
}

TEST (Vst3CarelessHost, AControllerNotConnectedRefusesTheComponentState)
{
    // It has no component to read the values from: an error, where it read through a null pointer.
    const auto state = savedState();
    Pair pair;
    pair.initialise();
    MemoryStream stream (const_cast<std::uint8_t*> (state.data()), static_cast<TSize> (state.size()));
    EXPECT_NE (pair.controller->setComponentState (&stream), kResultOk);
}
