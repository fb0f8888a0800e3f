// SPDX-License-Identifier: AGPL-3.0-or-later
// The audio thread never waits, whatever a host does around it. The built VST3, CLAP and LV2 plug-ins are
// driven as a DAW drives them: an audio thread processing blocks of every size from 1 to 4096 with
// automation of every parameter several times a block, the lever and the footswitch thrown, bypass
// and silence flags; meanwhile, on the message thread, the editor open with its knobs dragged and
// its switches clicked, the state saved and restored and the parameters set. The realtime watch
// records every allocation, lock, wait and system call made inside a process or run call, with its
// call stack; any one is a failure. Links no plug-in code.
#include "Vst3Fixture.h"
#include "tests/ClapHost.h"
#include "tests/Lv2Instance.h"
#include "tests/Vst3RunLoop.h"
#include "tests/WindowManagerAtoms.h"
#include "tests/realtime/RealtimeWatch.h"

#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"

#include <gtest/gtest.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <dlfcn.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <thread>

using namespace Steinberg;
using namespace vst3test;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int maxBlock = 4096;
// Long enough for every kind of block and every message-thread action to meet many times.
constexpr auto runTime = std::chrono::seconds (4);

// Sizes a host gives: 1, odd ones, powers of two up to the most it said, and a change every call.
int nextBlockSize (std::mt19937& random)
{
    static constexpr int sizes[] = { 1, 2, 3, 7, 16, 31, 32, 33, 64, 100, 128, 256, 441, 512, 1000, 1024, 2048, 4095, 4096 };
    return sizes[std::uniform_int_distribution<size_t> (0, std::size (sizes) - 1) (random)];
}

// Fails the test with every finding of the watch, each with its stack.
void expectNoFindings (const char* format)
{
    const auto found = realtimewatch::findings();
    std::string report;
    for (const auto& finding : found)
        report += realtimewatch::describe (finding);
    EXPECT_TRUE (found.empty()) << format << ": " << found.size() << " call stacks made forbidden calls in the audio thread:\n" << report;
}

// The window the editor lives in, and the pointer a user moves over it: at 640 x 711 the pedal
// fills the window, skin pixels mapped at 640 / 1075 from the shown area's corner (90, 15).
struct UserAtWindow
{
    Display* display = XOpenDisplay (nullptr);
    Window window = 0;
    std::function<void (int ms)> pump; // runs the plug-in's events for about ms milliseconds

    UserAtWindow()
    {
        if (display == nullptr)
            return;
        window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 640, 711, 0, 0, 0);
        XMapWindow (display, window);
        XSync (display, False);
    }

    ~UserAtWindow()
    {
        if (display != nullptr)
        {
            XDestroyWindow (display, window);
            XCloseDisplay (display);
        }
    }

    static std::pair<int, int> at (int skinX, int skinY) { return { (skinX - 90) * 640 / 1075, (skinY - 15) * 640 / 1075 }; }

    void pointer (std::pair<int, int> p)
    {
        XTestFakeMotionEvent (display, -1, p.first, p.second, CurrentTime);
        XFlush (display);
        pump (15);
    }

    void button (bool down)
    {
        XTestFakeButtonEvent (display, 1, down ? True : False, CurrentTime);
        XFlush (display);
        pump (15);
    }

    // One of the five knobs dragged up or down, or a switch clicked, in turn.
    void act (int turn)
    {
        static constexpr std::pair<int, int> knobs[] = { { 255, 213 }, { 439, 209 }, { 628, 209 }, { 819, 208 }, { 1007, 210 } };
        static constexpr std::pair<int, int> switches[] = { { 627, 880 }, { 1000, 470 }, { 1000, 330 }, { 1000, 610 } };
        if (turn % 3 == 2)
        {
            const auto [x, y] = switches[(turn / 3) % std::size (switches)];
            pointer (at (x, y));
            button (true);
            button (false);
            pump (300); // past the double-click time
            return;
        }
        const auto [x, y] = knobs[turn % std::size (knobs)];
        const auto start = at (x, y);
        const auto direction = turn % 2 == 0 ? -1 : 1;
        pointer (start);
        button (true);
        for (int step = 1; step <= 6; ++step)
            pointer ({ start.first, start.second + direction * 6 * step });
        button (false);
    }
};

//==============================================================================
// The watch itself: it sees what it looks for, on the thread that is in a real-time call only.
TEST (RealtimeHost, TheWatchRecordsForbiddenCallsInsideARealtimeCallOnly)
{
#if OSSICK_REALTIME_SANITIZER
    GTEST_SKIP() << "the sanitizer stops the program at a forbidden call rather than record it";
#endif
    ossick_realtime_clear();
    std::mutex mutex;
    const auto forbiddenCalls = [&mutex]
    {
        std::vector<int> grown (100); // allocates and frees
        const std::lock_guard<std::mutex> lock (mutex);
        std::FILE* file = std::fopen ("/dev/null", "w");
        if (file != nullptr)
            std::fclose (file);
    };

    forbiddenCalls();
    std::thread other ([&]
    {
        realtimewatch::ScopedRealtime realtime;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    });
    other.join();
    EXPECT_EQ (ossick_realtime_finding_count(), 1u) << "only the other thread's sleep, in its real-time call";

    {
        realtimewatch::ScopedRealtime realtime;
        // The same stacks twice (a volatile count keeps the loop from being unrolled): counted, not listed twice.
        for (volatile int i = 0; i < 2; i = i + 1)
            forbiddenCalls();
    }
    std::set<std::string> calls;
    for (const auto& finding : realtimewatch::findings())
    {
        calls.insert (finding.call);
        EXPECT_FALSE (finding.stack.empty());
        if (finding.call != "nanosleep" && finding.call != "clock_nanosleep")
            EXPECT_EQ (finding.times, 2u) << realtimewatch::describe (finding);
    }
    for (const auto* call : { "malloc", "free", "pthread_mutex_lock", "pthread_mutex_unlock", "fopen", "fclose" })
        EXPECT_EQ (calls.count (call), 1u) << call;
    const auto report = realtimewatch::describe (realtimewatch::findings().front());
    EXPECT_NE (report.find ("RealtimeHostTest"), std::string::npos) << "the stack names the caller:\n" << report;
    ossick_realtime_clear();
}

//==============================================================================
// The host's side of the controller: the editor's edits, which the host sends to the processor in
// its next block, as a DAW does.
class HostEdits final : public Vst::IComponentHandler
{
public:
    tresult PLUGIN_API beginEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API endEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API restartComponent (int32) override { return kResultOk; }

    tresult PLUGIN_API performEdit (Vst::ParamID id, Vst::ParamValue value) override
    {
        for (size_t i = 0; i < std::size (parameterTable); ++i)
            if (parameterTable[i].id == id)
            {
                values[i] = value;
                pending[i] = true;
                ++count;
                return kResultOk;
            }
        return kInvalidArgument;
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (iid, Vst::IComponentHandler::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    // On the audio thread: the edit to send for the row, if one came since the last block.
    std::optional<double> take (size_t row) { return pending[row].exchange (false) ? std::optional<double> (values[row].load()) : std::nullopt; }

    std::atomic<int> count { 0 };

private:
    std::array<std::atomic<double>, std::size (parameterTable)> values {};
    std::array<std::atomic<bool>, std::size (parameterTable)> pending {};
};

//==============================================================================
// The VST3 side: a host's process calls, with parameter queues, contexts and silence flags.
class Vst3AudioThread
{
public:
    Vst3AudioThread (Plugin& p, HostEdits& e) : plugin (p), edits (e)
    {
        // The host's own queues are sized before the first call, as a host sizes its buffers.
        for (Vst::ParamID id = 1; id <= 32; ++id)
            for (int point = 0; point < 16; ++point)
            {
                changesIn.add (id, 0.5, point);
                changesOut.add (id, 0.5, point);
            }
        changesIn.clear();
        changesOut.clear();
    }

    void start() { thread = std::thread ([this] { run(); }); }

    void stop()
    {
        stopping = true;
        thread.join();
    }

    std::atomic<int> blocks { 0 };
    std::atomic<bool> failed { false };

private:
    void run()
    {
        std::mt19937 random (31);
        std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
        std::uniform_real_distribution<double> unit (0.0, 1.0);
        auto active = 1.0, bypass = 0.0, mode = 0.0;

        for (int index = 0; ! stopping; ++index)
        {
            const auto n = nextBlockSize (random);
            const auto silent = index % 7 == 3;
            for (int i = 0; i < n; ++i)
            {
                inL[(size_t) i] = silent ? 0.0f : noise (random);
                inR[(size_t) i] = silent ? 0.0f : noise (random);
            }

            // Every knob moves three times a block; the lever, the footswitch and bypass now and then;
            // the editor's edits in place of the automation.
            changesIn.clear();
            for (size_t row = 0; row < std::size (parameterTable); ++row)
            {
                const auto id = parameterTable[row].id;
                if (const auto edit = edits.take (row))
                    changesIn.add (id, *edit);
                else if (parameterTable[row].stepCount == 0)
                    for (int point = 0; point < 3; ++point)
                        changesIn.add (id, unit (random), point * n / 3);
                else if (row == 5 && index % 23 == 0)
                    changesIn.add (id, mode = std::fmod (mode + 0.5, 1.5));
                else if (row == 6 && index % 37 == 0)
                    changesIn.add (id, active = 1.0 - active);
                else if (id == bypassId && (index % 101 == 0 || index % 101 == 20))
                    changesIn.add (id, bypass = 1.0 - bypass);
            }
            changesOut.clear();

            float* inputs[] = { inL.data(), inR.data() };
            float* outputs[] = { outL.data(), outR.data() };
            Vst::AudioBusBuffers inBus {};
            inBus.numChannels = 2;
            inBus.channelBuffers32 = inputs;
            inBus.silenceFlags = silent ? 3 : 0;
            Vst::AudioBusBuffers outBus {};
            outBus.numChannels = 2;
            outBus.channelBuffers32 = outputs;

            context.state ^= (index % 50 == 0) ? Vst::ProcessContext::kPlaying : 0;
            context.projectTimeSamples += n;

            Vst::ProcessData data {};
            data.processMode = Vst::kRealtime;
            data.symbolicSampleSize = Vst::kSample32;
            data.numSamples = n;
            data.numInputs = 1;
            data.numOutputs = 1;
            data.inputs = &inBus;
            data.outputs = &outBus;
            data.inputParameterChanges = &changesIn;
            data.outputParameterChanges = &changesOut;
            data.processContext = index % 5 == 0 ? nullptr : &context;

            tresult result;
            {
                realtimewatch::ScopedRealtime realtime;
                result = plugin.processor->process (data);
            }
            if (result != kResultOk || ! std::isfinite (outL[0]) || ! std::isfinite (outR[(size_t) n - 1]))
                failed = true;
            ++blocks;
        }
    }

    Plugin& plugin;
    HostEdits& edits;
    std::thread thread;
    std::atomic<bool> stopping { false };
    vst3host::ParameterChanges changesIn, changesOut;
    Vst::ProcessContext context = []
    {
        Vst::ProcessContext c {};
        c.sampleRate = sampleRate;
        c.tempo = 120.0;
        c.timeSigNumerator = c.timeSigDenominator = 4;
        c.state = Vst::ProcessContext::kTempoValid | Vst::ProcessContext::kTimeSigValid;
        return c;
    }();
    std::vector<float> inL = std::vector<float> (maxBlock), inR = std::vector<float> (maxBlock);
    std::vector<float> outL = std::vector<float> (maxBlock), outR = std::vector<float> (maxBlock);
};

TEST (RealtimeHost, Vst3ProcessNeverWaitsWhileTheEditorAndTheHostWork)
{
    // The module stays loaded to the program's end, as in a DAW (its display connection with it).
    static const auto* keptLoaded = dlopen (vst3host::binaryPath (OSSICK_VST3_BUNDLE).c_str(), RTLD_NOW | RTLD_NODELETE);
    ASSERT_NE (keptLoaded, nullptr) << dlerror();
    internWindowManagerAtoms();
    UserAtWindow user;
    ASSERT_NE (user.display, nullptr) << "no X display (the test runs under xvfb-run)";
    HostRunLoop runLoop;
    HostFrame frame (runLoop, user.display, user.window);
    user.pump = [&runLoop] (int ms) { runLoop.run (ms); };

    auto plugin = makePlugin();
    ASSERT_NE (plugin, nullptr);
    HostEdits edits;
    plugin->controller->setComponentHandler (&edits);
    ASSERT_TRUE (plugin->start (sampleRate, maxBlock));
    auto view = owned (plugin->controller->createView (Vst::ViewType::kEditor));
    ASSERT_NE (view, nullptr);
    view->setFrame (&frame);
    ASSERT_EQ (view->attached (reinterpret_cast<void*> (user.window), kPlatformTypeX11EmbedWindowID), kResultTrue);
    runLoop.run (300);

    ossick_realtime_clear();
    Vst3AudioThread audio (*plugin, edits);
    audio.start();

    std::mt19937 random (7);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    const auto end = std::chrono::steady_clock::now() + runTime;
    for (int turn = 0; std::chrono::steady_clock::now() < end; ++turn)
    {
        user.act (turn);
        // The host saves and restores the session, and shows its automation on the controller.
        const auto state = plugin->saveState();
        EXPECT_TRUE (plugin->loadState (state));
        for (const auto& row : parameterTable)
            plugin->controller->setParamNormalized (row.id, row.stepCount == 0 ? unit (random) : plugin->controller->getParamNormalized (row.id));
        runLoop.run (20);
    }

    audio.stop();
    EXPECT_GT (audio.blocks.load(), 1000);
    EXPECT_GT (edits.count.load(), 0) << "the editor's drags never reached the host";
    EXPECT_FALSE (audio.failed.load()) << "a process call failed or gave a sample that is not a number";
    expectNoFindings ("VST3");

    plugin->controller->setComponentHandler (nullptr);
    view->removed();
    view->setFrame (nullptr);
    view = nullptr;
    plugin.reset();
}

//==============================================================================
// The CLAP side: process calls with parameter events inside the block, the host's run loop (its fd
// and timer support) driving the editor on the main thread.
TEST (RealtimeHost, ClapProcessNeverWaitsWhileTheEditorAndTheHostWork)
{
    internWindowManagerAtoms();
    UserAtWindow user;
    ASSERT_NE (user.display, nullptr) << "no X display (the test runs under xvfb-run)";
    claptest::Host host;
    claptest::Instance clap (host);
    ASSERT_TRUE (clap.ready);
    ASSERT_NE (clap.fds, nullptr);
    ASSERT_NE (clap.timers, nullptr);
    user.pump = [&clap] (int ms) { clap.runHostLoop (ms); };

    ASSERT_TRUE (clap.start (sampleRate, maxBlock));
    ASSERT_TRUE (clap.gui->create (clap.plugin, CLAP_WINDOW_API_X11, false));
    clap_window_t window { CLAP_WINDOW_API_X11, {} };
    window.x11 = user.window;
    ASSERT_TRUE (clap.gui->set_parent (clap.plugin, &window));
    ASSERT_TRUE (clap.gui->set_size (clap.plugin, 640, 711));
    ASSERT_TRUE (clap.gui->show (clap.plugin));
    user.pump (300);

    ossick_realtime_clear();
    std::atomic<bool> stopping { false }, failed { false };
    std::atomic<int> blocks { 0 }, editorEvents { 0 };
    std::thread audio ([&]
    {
        std::mt19937 random (23);
        std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
        std::uniform_real_distribution<double> unit (0.0, 1.0);
        std::vector<float> left (maxBlock), right (maxBlock);
        claptest::InputEvents events;
        claptest::OutputEvents out;
        // The host's lists are sized before the first call, as its buffers are.
        for (int i = 0; i < 64; ++i)
            events.add (1, 0.0);
        out.events.reserve (4096);
        auto active = 1.0, bypass = 0.0, mode = 0.0;
        for (int index = 0; ! stopping; ++index)
        {
            const auto n = static_cast<uint32_t> (nextBlockSize (random));
            const auto silent = index % 7 == 3;
            for (uint32_t i = 0; i < n; ++i)
            {
                left[i] = silent ? 0.0f : noise (random);
                right[i] = silent ? 0.0f : noise (random);
            }
            events.clear();
            for (const auto& row : parameterTable)
            {
                if (row.stepCount == 0)
                    for (uint32_t point = 0; point < 3; ++point)
                        events.add (row.id, unit (random), point * n / 3);
                else if (row.stepCount == 2 && index % 23 == 0)
                    events.add (row.id, mode = std::fmod (mode + 1.0, 3.0));
                else if (row.id == bypassId && (index % 101 == 0 || index % 101 == 20))
                    events.add (row.id, bypass = 1.0 - bypass);
                else if (row.stepCount == 1 && row.id != bypassId && index % 37 == 0)
                    events.add (row.id, active = 1.0 - active);
            }
            out.events.clear();
            bool ok;
            {
                realtimewatch::ScopedRealtime realtime;
                ok = clap.process (left.data(), right.data(), n, events, &out);
            }
            editorEvents += static_cast<int> (out.events.size());
            if (! ok || ! std::isfinite (left[0]) || ! std::isfinite (right[n - 1]))
                failed = true;
            ++blocks;
        }
    });

    const auto end = std::chrono::steady_clock::now() + runTime;
    for (int turn = 0; std::chrono::steady_clock::now() < end; ++turn)
    {
        user.act (turn);
        // The host saves and restores the session and reads the values it shows.
        EXPECT_TRUE (clap.loadState (clap.saveState()));
        for (const auto& row : parameterTable)
            clap.value (row.id);
        user.pump (20);
    }

    stopping = true;
    audio.join();
    EXPECT_GT (blocks.load(), 1000);
    EXPECT_GT (editorEvents.load(), 0) << "the editor's drags never reached the host";
    EXPECT_FALSE (failed.load()) << "a process call failed or gave a sample that is not a number";
    EXPECT_TRUE (host.wrongThread.empty());
    expectNoFindings ("CLAP");

    clap.gui->destroy (clap.plugin);
}

//==============================================================================
// The LV2 side: run calls with the control ports a host writes between them, the UI's port writes
// reaching the ports as a host forwards them, the state saved meanwhile and restored between runs.
struct Lv2Ports
{
    static constexpr uint32_t enabledPort = 8;
    std::vector<float> inL = std::vector<float> (maxBlock), inR = std::vector<float> (maxBlock);
    std::vector<float> outL = std::vector<float> (maxBlock), outR = std::vector<float> (maxBlock);
    float latency = 0.0f, freeWheeling = 0.0f, enabled = 1.0f;
    float parameters[lv2test::numParameterPorts] { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f, 1.0f };
    alignas (8) uint8_t atomIn[1024] {};
    alignas (8) uint8_t atomOut[16384] {};
    // What the UI wrote, for the audio thread to put in the ports before its next run.
    std::array<std::atomic<float>, lv2test::numParameterPorts> fromUi {};
    std::array<std::atomic<bool>, lv2test::numParameterPorts> uiWrote {};
    std::atomic<int> uiWrites { 0 };

    void connect (LilvInstance* instance)
    {
        void* ports[] = { inL.data(), inR.data(), outL.data(), outR.data(), atomIn, atomOut, &latency, &freeWheeling, &enabled };
        for (uint32_t p = 0; p < lv2test::firstParameterPort; ++p)
            lilv_instance_connect_port (instance, p, ports[p]);
        for (uint32_t p = 0; p < lv2test::numParameterPorts; ++p)
            lilv_instance_connect_port (instance, lv2test::firstParameterPort + p, &parameters[p]);
    }
};

TEST (RealtimeHost, Lv2RunNeverWaitsWhileTheUiAndTheHostWork)
{
    auto* world = lilv_world_new();
    const auto* lilvPlugin = lv2test::loadPlugin (world);
    ASSERT_NE (lilvPlugin, nullptr);
    lv2test::UridMap urids;
    // Every URI the run may meet is mapped before it starts: mapping allocates.
    const auto sequenceType = lv2test::UridMap::map (&urids, LV2_ATOM__Sequence);
    const auto chunkType = lv2test::UridMap::map (&urids, LV2_ATOM__Chunk);
    auto* instance = lv2test::instantiate (lilvPlugin, urids, sampleRate, maxBlock, 1);
    ASSERT_NE (instance, nullptr);
    Lv2Ports ports;
    ports.connect (instance);
    lilv_instance_activate (instance);

    internWindowManagerAtoms();
    UserAtWindow user;
    ASSERT_NE (user.display, nullptr) << "no X display (the test runs under xvfb-run)";

    // The UI with the plug-in instance at hand, as the bundle's UI asks.
    char* libraryPath = lilv_file_uri_parse (lilv_node_as_uri (lilv_plugin_get_library_uri (lilvPlugin)), nullptr);
    auto* library = dlopen (libraryPath, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    lilv_free (libraryPath);
    ASSERT_NE (library, nullptr) << dlerror();
    const auto getDescriptor = reinterpret_cast<const LV2UI_Descriptor* (*) (uint32_t)> (dlsym (library, "lv2ui_descriptor"));
    ASSERT_NE (getDescriptor, nullptr);
    const auto* descriptor = getDescriptor (0);
    ASSERT_NE (descriptor, nullptr);
    const LV2_Feature map { LV2_URID__map, &urids.feature };
    const LV2_Feature parent { LV2_UI__parent, reinterpret_cast<void*> (user.window) };
    const LV2_Feature instanceAccess { LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle (instance) };
    const LV2_Feature idleFeature { LV2_UI__idleInterface, nullptr };
    const LV2_Feature* features[] = { &map, &parent, &instanceAccess, &idleFeature, nullptr };
    const auto write = [] (LV2UI_Controller self, uint32_t port, uint32_t size, uint32_t protocol, const void* value)
    {
        auto& p = *static_cast<Lv2Ports*> (self);
        const auto index = port - lv2test::firstParameterPort;
        if (protocol == 0 && size == sizeof (float) && port >= lv2test::firstParameterPort && index < lv2test::numParameterPorts)
        {
            p.fromUi[index] = *static_cast<const float*> (value);
            p.uiWrote[index] = true;
            ++p.uiWrites;
        }
    };
    LV2UI_Widget widget = nullptr;
    auto* ui = descriptor->instantiate (descriptor, lv2test::pluginUri, OSSICK_LV2_BUNDLE "/", write, &ports, &widget, features);
    ASSERT_NE (ui, nullptr);
    const auto* idle = static_cast<const LV2UI_Idle_Interface*> (descriptor->extension_data (LV2_UI__idleInterface));
    ASSERT_NE (idle, nullptr);
    user.pump = [&] (int ms)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);
        do
        {
            idle->idle (ui);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        } while (std::chrono::steady_clock::now() < until);
    };
    user.pump (300);

    const auto* stateInterface = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
    ASSERT_NE (stateInterface, nullptr);
    auto* handle = lilv_instance_get_handle (instance);

    // Restoring is in the instantiation class: the audio thread stands aside for it.
    std::atomic<bool> stopping { false }, pauseWanted { false }, paused { false }, failed { false };
    std::atomic<int> blocks { 0 };
    ossick_realtime_clear();
    std::thread audio ([&]
    {
        std::mt19937 random (41);
        std::uniform_real_distribution<float> noise (-0.5f, 0.5f), unit (0.0f, 1.0f);
        for (int index = 0; ! stopping; ++index)
        {
            if (pauseWanted)
            {
                paused = true;
                while (pauseWanted && ! stopping)
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
                paused = false;
            }

            const auto n = nextBlockSize (random);
            const auto silent = index % 7 == 3;
            for (int i = 0; i < n; ++i)
            {
                ports.inL[(size_t) i] = silent ? 0.0f : noise (random);
                ports.inR[(size_t) i] = silent ? 0.0f : noise (random);
            }
            // The host's automation, the UI's writes, the lever, the footswitch and bypass.
            for (uint32_t p = 0; p < 5; ++p)
                ports.parameters[p] = unit (random);
            if (index % 23 == 0)
                ports.parameters[5] = std::fmod (ports.parameters[5] + 1.0f, 3.0f);
            if (index % 37 == 0)
                ports.parameters[6] = 1.0f - ports.parameters[6];
            if (index % 101 == 0 || index % 101 == 20)
                ports.enabled = 1.0f - ports.enabled;
            for (uint32_t p = 0; p < lv2test::numParameterPorts; ++p)
                if (ports.uiWrote[p].exchange (false))
                    ports.parameters[p] = ports.fromUi[p];

            auto* in = reinterpret_cast<LV2_Atom_Sequence*> (ports.atomIn);
            in->atom.size = sizeof (LV2_Atom_Sequence_Body);
            in->atom.type = sequenceType;
            auto* out = reinterpret_cast<LV2_Atom_Sequence*> (ports.atomOut);
            out->atom.size = sizeof (ports.atomOut) - sizeof (LV2_Atom);
            out->atom.type = chunkType;
            {
                realtimewatch::ScopedRealtime realtime;
                lilv_instance_run (instance, (uint32_t) n);
            }
            if (! std::isfinite (ports.outL[0]) || ! std::isfinite (ports.outR[(size_t) n - 1]))
                failed = true;
            ++blocks;
        }
    });

    std::mt19937 random (5);
    const auto stateKey = lv2test::UridMap::map (&urids, (std::string (lv2test::pluginUri) + ":StateString").c_str());
    const auto end = std::chrono::steady_clock::now() + runTime;
    for (int turn = 0; std::chrono::steady_clock::now() < end; ++turn)
    {
        user.act (turn);
        lv2test::StateStore saved { urids };
        EXPECT_EQ (stateInterface->save (handle, &lv2test::StateStore::store, &saved, 0, nullptr), LV2_STATE_SUCCESS);
        EXPECT_FALSE (saved.values[stateKey].empty());
        pauseWanted = true;
        while (! paused)
            std::this_thread::yield();
        EXPECT_EQ (stateInterface->restore (handle, &lv2test::StateStore::retrieve, &saved, 0, nullptr), LV2_STATE_SUCCESS);
        pauseWanted = false;
        user.pump (20);
    }

    stopping = true;
    audio.join();
    EXPECT_GT (blocks.load(), 1000);
    EXPECT_GT (ports.uiWrites.load(), 0) << "the UI's drags never reached the host";
    EXPECT_FALSE (failed.load()) << "a run gave a sample that is not a number";
    expectNoFindings ("LV2");

    descriptor->cleanup (ui);
    lilv_instance_deactivate (instance);
    lilv_instance_free (instance);
    lilv_world_free (world);
}
} // namespace
