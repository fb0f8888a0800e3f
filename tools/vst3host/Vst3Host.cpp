// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Vst3Host.h"

#include "pluginterfaces/base/funknownimpl.h"
#include "pluginterfaces/vst/ivstmessage.h"

#include <algorithm>
#include <cstring>

using namespace Steinberg;

namespace vst3host
{
// Hosts one VST3 audio effect through the SDK's interfaces. A Module loads the bundle and its
// factory goes to Plugin::create, which builds, initialises and connects the component and
// controller; start() must then succeed before process() will run. Each process() call copies the
// caller's audio aside, puts the parameter changes into the reusable changesIn queues and lets the
// plug-in write into the caller's buffers. A Plugin keeps no hold on its Module, so the Module has
// to outlive it. The destructor takes the instance apart in the reverse order of its set-up.
std::string toUtf8 (const Vst::TChar* text)
{
    std::string out;
    for (; text != nullptr && *text != 0; ++text)
    {
        std::uint32_t c = static_cast<std::uint16_t> (*text);
        // Joins a surrogate pair into one code point: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600. Reading text[1] stays inside the string, because the current unit is
        // not the terminator, and ++text consumes the second half so that the loop does not see it
        // again.
        if (c >= 0xD800 && c < 0xDC00 && text[1] >= 0xDC00 && text[1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<std::uint16_t> (*++text) - 0xDC00);

        if (c < 0x80)
            out += static_cast<char> (c);
        else if (c < 0x800)
        {
            // Two bytes carry 5 + 6 bits: 0xE9 becomes 0xC3 0xA9.
            out += static_cast<char> (0xC0 | (c >> 6));
            out += static_cast<char> (0x80 | (c & 0x3F));
        }
        else if (c < 0x10000)
        {
            out += static_cast<char> (0xE0 | (c >> 12));
            out += static_cast<char> (0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char> (0x80 | (c & 0x3F));
        }
        else
        {
            // Four bytes carry 3 + 6 + 6 + 6 bits: 0x1F600 becomes F0 9F 98 80.
            out += static_cast<char> (0xF0 | (c >> 18));
            out += static_cast<char> (0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char> (0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char> (0x80 | (c & 0x3F));
        }
    }
    return out;
}

//==============================================================================
struct ParameterChanges::Queue : public Vst::IParamValueQueue
{
    Vst::ParamID id = 0;
    // Sample offset and value of each point, in the order they were added; nothing here sorts
    // them.
    std::vector<std::pair<int32, Vst::ParamValue>> points;

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return static_cast<int32> (points.size()); }

    tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value) override
    {
        if (index < 0 || index >= getPointCount())
            return kInvalidArgument;
        sampleOffset = points[static_cast<size_t> (index)].first;
        value = points[static_cast<size_t> (index)].second;
        return kResultOk;
    }

    tresult PLUGIN_API addPoint (int32 sampleOffset, Vst::ParamValue value, int32& index) override
    {
        // The size before the append is the index of the new point.
        index = static_cast<int32> (points.size());
        points.emplace_back (sampleOffset, value);
        return kResultOk;
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (iid, Vst::IParamValueQueue::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
        {
            *obj = static_cast<Vst::IParamValueQueue*> (this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // The count is a constant because the queues vector owns this object through a unique_ptr; a
    // release() from the plug-in must not delete it.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

// Both are defaulted here rather than in the header, because destroying the unique_ptrs needs the
// full definition of Queue, which the header only declares.
ParameterChanges::ParameterChanges() = default;
ParameterChanges::~ParameterChanges() = default;

// Empties the queues but keeps the objects and the capacity of their points, so later blocks can
// reuse them without allocating. Only the first "used" queues can hold points of the current
// block.
void ParameterChanges::clear()
{
    for (size_t i = 0; i < used; ++i)
        queues[i]->points.clear();
    used = 0;
}

void ParameterChanges::add (Vst::ParamID id, double normalisedValue, int sampleOffset)
{
    int32 index = 0;
    // Going through addParameterData means that a second change to the same parameter joins the
    // existing queue instead of opening another for the same id.
    auto* queue = addParameterData (id, index);
    int32 pointIndex = 0;
    queue->addPoint (sampleOffset, normalisedValue, pointIndex);
}

int32 PLUGIN_API ParameterChanges::getParameterCount()
{
    return static_cast<int32> (used);
}

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData (int32 index)
{
    // Queues at or beyond "used" are leftovers of earlier blocks, so they are refused just like an
    // index outside the vector.
    return index >= 0 && static_cast<size_t> (index) < used ? queues[static_cast<size_t> (index)].get() : nullptr;
}

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData (const Vst::ParamID& id, int32& index)
{
    for (size_t i = 0; i < used; ++i)
        if (queues[i]->id == id)
        {
            index = static_cast<int32> (i);
            return queues[i].get();
        }

    // The vector grows only when every queue is taken. It holds pointers, so queues already handed
    // out stay where they are when it reallocates.
    if (used == queues.size())
        queues.push_back (std::make_unique<Queue>());
    auto& queue = *queues[used];
    queue.id = id;
    queue.points.clear();
    // The index is the count before the increment: with two queues in use the new one gets index 2
    // and "used" becomes 3.
    index = static_cast<int32> (used++);
    return &queue;
}

tresult PLUGIN_API ParameterChanges::queryInterface (const TUID iid, void** obj)
{
    if (FUnknownPrivate::iidEqual (iid, Vst::IParameterChanges::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
    {
        *obj = static_cast<Vst::IParameterChanges*> (this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

//==============================================================================
std::string binaryPath (const std::string& bundlePath)
{
    auto name = bundlePath;
    // Without this a trailing separator would leave an empty stem. On Linux "/a/Foo.vst3/" becomes
    // "/a/Foo.vst3", the stem is "Foo" and the result is
    // "/a/Foo.vst3/Contents/x86_64-linux/Foo.so".
    while (! name.empty() && (name.back() == '/' || name.back() == '\\'))
        name.pop_back();
    const auto slash = name.find_last_of ("/\\");
    auto stem = slash == std::string::npos ? name : name.substr (slash + 1);
    // The size test comes first so that size() - 5 cannot wrap round; being strict, it also keeps
    // a name that is nothing but ".vst3" from shrinking to an empty stem.
    if (stem.size() > 5 && stem.compare (stem.size() - 5, 5, ".vst3") == 0)
        stem.resize (stem.size() - 5);
#if defined(_WIN32)
    return name + "/Contents/x86_64-win/" + stem + ".vst3";
#else
    return name + "/Contents/x86_64-linux/" + stem + ".so";
#endif
}

std::unique_ptr<Module> Module::open (const std::string& bundlePath, std::string& error)
{
    // The constructor is private, which rules out std::make_unique.
    std::unique_ptr<Module> module (new Module());
    std::string reason;
    module->sdkModule = VST3::Hosting::Module::create (bundlePath, reason);
    if (module->sdkModule == nullptr)
    {
        error = "cannot load " + bundlePath + ": " + (reason.empty() ? "unknown reason" : reason);
        return nullptr;
    }
    if (module->getFactory().get() == nullptr)
    {
        error = bundlePath + " gave no plug-in factory";
        return nullptr;
    }
    return module;
}

//==============================================================================
std::unique_ptr<Plugin> Plugin::create (const Module& module, std::string& error)
{
    const auto& factory = module.getFactory();
    std::unique_ptr<Plugin> plugin (new Plugin());

    // The first class in the effect category wins and later ones are ignored. Its id is kept
    // because preset files are written under it.
    for (const auto& info : factory.classInfos())
        if (info.category() == kVstAudioEffectClass)
        {
            plugin->component = factory.createInstance<Vst::IComponent> (info.ID());
            plugin->componentClass = FUID::fromTUID (info.ID().data());
            break;
        }

    if (plugin->component == nullptr)
    {
        error = "the module offers no audio effect";
        return nullptr;
    }
    if (plugin->component->initialize (&plugin->host) != kResultOk)
    {
        error = "the component did not initialise";
        return nullptr;
    }

    // The processor is a second interface of the component object, not an object of its own, so it
    // needs no initialize() call.
    plugin->processor = U::cast<Vst::IAudioProcessor> (plugin->component);
    if (plugin->processor == nullptr)
    {
        error = "the component has no IAudioProcessor";
        return nullptr;
    }

    // The controller is a class of its own; join it to the component as hosts do.
    TUID controllerId {};
    if (plugin->component->getControllerClassId (controllerId) == kResultOk)
        plugin->controller = factory.createInstance<Vst::IEditController> (VST3::UID::fromTUID (controllerId));
    // Without a separate controller class, or when it could not be created, the component itself
    // is asked for the controller interface.
    if (plugin->controller == nullptr)
        plugin->controller = U::cast<Vst::IEditController> (plugin->component);
    if (plugin->controller == nullptr || plugin->controller->initialize (&plugin->host) != kResultOk)
    {
        error = "no working edit controller";
        return nullptr;
    }

    auto componentPoint = U::cast<Vst::IConnectionPoint> (plugin->component);
    auto controllerPoint = U::cast<Vst::IConnectionPoint> (plugin->controller);
    // Messages run both ways, so each side is given the other; a plug-in where either lacks a
    // connection point is left unconnected.
    if (componentPoint != nullptr && controllerPoint != nullptr)
    {
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);
    }

    // The controller learns the component's state, as after any load.
    MemoryStream state;
    if (plugin->component->getState (&state) == kResultOk)
    {
        // Writing left the position at the end of the stream; without the rewind the controller
        // would find nothing to read.
        state.seek (0, IBStream::kIBSeekSet, nullptr);
        plugin->controller->setComponentState (&state);
    }
    return plugin;
}

// Processing ends first, then the two sides are disconnected, then each is terminated. The
// pointers are reset by hand because members are destroyed in reverse order of declaration: host
// is declared after them and would otherwise go before the plug-in.
Plugin::~Plugin()
{
    stop();
    auto componentPoint = U::cast<Vst::IConnectionPoint> (component);
    auto controllerPoint = U::cast<Vst::IConnectionPoint> (controller);
    if (componentPoint != nullptr && controllerPoint != nullptr)
    {
        componentPoint->disconnect (controllerPoint);
        controllerPoint->disconnect (componentPoint);
    }
    if (controller != nullptr)
        controller->terminate();
    if (component != nullptr)
        component->terminate();
    // The plug-in lets go of the host application when it is destroyed, so it goes first.
    processor = nullptr;
    controller = nullptr;
    component = nullptr;
}

// Ends any earlier run first, so it can be called again with another rate or block size. On a
// refusal "running" stays false, and process() then refuses too.
bool Plugin::start (double sampleRate, int maxBlockSize)
{
    stop();
    Vst::SpeakerArrangement stereo = Vst::SpeakerArr::kStereo;
    if (processor->setBusArrangements (&stereo, 1, &stereo, 1) != kResultOk)
        return false;

    Vst::ProcessSetup setup {};
    setup.processMode = Vst::kRealtime;
    setup.symbolicSampleSize = Vst::kSample32;
    setup.maxSamplesPerBlock = maxBlockSize;
    setup.sampleRate = sampleRate;
    if (processor->setupProcessing (setup) != kResultOk)
        return false;

    // The buses are switched on while the component is still inactive, before setActive.
    component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
    component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
    if (component->setActive (true) != kResultOk)
        return false;
    processor->setProcessing (true);

    maxBlock = maxBlockSize;
    // The input copies are sized for the largest block here, so process() need not allocate them.
    inLeft.assign (static_cast<size_t> (maxBlockSize), 0.0f);
    inRight.assign (static_cast<size_t> (maxBlockSize), 0.0f);
    running = true;
    return true;
}

// Does nothing when not running, so start() and the destructor can call it at any time. It undoes
// start() in reverse: processing off, then inactive.
void Plugin::stop()
{
    if (! running)
        return;
    processor->setProcessing (false);
    component->setActive (false);
    running = false;
}

bool Plugin::process (float* left, float* right, int numSamples, const std::vector<std::pair<Vst::ParamID, double>>& changes)
{
    // A block longer than start() announced would overrun inLeft and inRight as well as break what
    // the plug-in was told.
    if (! running || numSamples > maxBlock)
        return false;

    // Separate input buffers, as most hosts give them.
    std::copy (left, left + numSamples, inLeft.begin());
    std::copy (right, right + numSamples, inRight.begin());

    float* inputs[] = { inLeft.data(), inRight.data() };
    float* outputs[] = { left, right };
    Vst::AudioBusBuffers inBus {};
    inBus.numChannels = 2;
    inBus.channelBuffers32 = inputs;
    Vst::AudioBusBuffers outBus {};
    outBus.numChannels = 2;
    outBus.channelBuffers32 = outputs;

    // Drops the last block's changes, which would otherwise be sent again.
    changesIn.clear();
    for (const auto& [id, value] : changes)
        changesIn.add (id, value);

    Vst::ProcessData data {};
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = numSamples;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
    data.inputParameterChanges = &changesIn;
    return processor->process (data) == kResultOk;
}

std::vector<std::uint8_t> Plugin::saveState()
{
    MemoryStream stream;
    // An empty result stands for failure.
    if (component->getState (&stream) != kResultOk)
        return {};
    const auto* data = reinterpret_cast<const std::uint8_t*> (stream.getData());
    return { data, data + stream.getSize() };
}

// The component takes the state first and alone decides the result; if it refuses, the controller
// is left as it was. The controller's own answer is not passed on.
bool Plugin::loadState (const std::vector<std::uint8_t>& bytes)
{
    // The SDK's stream reads from memory it does not own; each reader gets its own copy.
    auto copy = bytes;
    MemoryStream stream (copy.data(), static_cast<TSize> (copy.size()));
    if (component->setState (&stream) != kResultOk)
        return false;
    copy = bytes;
    MemoryStream forController (copy.data(), static_cast<TSize> (copy.size()));
    controller->setComponentState (&forController);
    return true;
}

// Compares the whole title, case included, and returns the first match. Entries whose info cannot
// be read are passed over.
int Plugin::parameterIndex (const std::string& title)
{
    for (int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};
        if (controller->getParameterInfo (i, info) == kResultOk && toUtf8 (info.title) == title)
            return i;
    }
    return -1;
}
} // namespace vst3host
