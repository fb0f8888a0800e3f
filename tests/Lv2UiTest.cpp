// SPDX-License-Identifier: AGPL-3.0-or-later
// The LV2 bundle's UI embedded in an X11 window as a Linux LV2 host embeds it: the host's window
// as its parent, the plug-in instance at hand, events run through the idle interface, its size
// set through the UI's resize interface, clicked with the X server's own pointer.
#include "tests/Lv2Instance.h"
#include "tests/WindowManagerAtoms.h"
#include "tests/X11Picture.h"

#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

using namespace lv2test;

namespace
{
constexpr int resizeCorner = 18; // the resize grip drawn over the window's lower right corner

struct UiFixture : testing::Test
{
    LilvWorld* world = lilv_world_new();
    const LilvPlugin* plugin = nullptr;
    UridMap urids;
    LilvInstance* instance = nullptr;
    std::unique_ptr<RunningInstance> running;
    Display* display = nullptr;
    Window window = 0;
    void* library = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    LV2UI_Handle ui = nullptr;
    const LV2UI_Idle_Interface* idle = nullptr;
    const LV2UI_Resize* uiResize = nullptr;
    // The host's side of the UI's port writes and ui:touch, in the order they came.
    std::vector<std::string> toHost;
    LV2UI_Touch hostTouch { this, [] (LV2UI_Feature_Handle self, uint32_t port, bool grabbed)
                            { static_cast<UiFixture*> (self)->toHost.push_back ((grabbed ? "touch " : "release ") + std::to_string (port)); } };
    // The host's side of ui:resize: what the UI asked its parent's size to be.
    std::vector<std::pair<int, int>> requests;
    LV2UI_Resize hostResize { this, [] (LV2UI_Feature_Handle self, int width, int height)
                              {
                                  static_cast<UiFixture*> (self)->requests.emplace_back (width, height);
                                  return 0;
                              } };

    void SetUp() override
    {
        internWindowManagerAtoms();
        plugin = loadPlugin (world);
        ASSERT_NE (plugin, nullptr);
        instance = instantiate (plugin, urids, 48000.0, RunningInstance::block);
        ASSERT_NE (instance, nullptr);
        running = std::make_unique<RunningInstance> (urids, instance);
        lilv_instance_activate (instance);
        running->run(); // the first block takes the ports' values

        display = XOpenDisplay (nullptr);
        ASSERT_NE (display, nullptr) << "no X display (the test runs under xvfb-run)";
        window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 640, 711, 0, 0, 0);
        XMapWindow (display, window);
        XSync (display, False);

        char* path = lilv_file_uri_parse (lilv_node_as_uri (lilv_plugin_get_library_uri (plugin)), nullptr);
        library = dlopen (path, RTLD_NOW | RTLD_LOCAL);
        lilv_free (path);
        ASSERT_NE (library, nullptr) << dlerror();
        const auto getDescriptor = reinterpret_cast<const LV2UI_Descriptor* (*) (uint32_t)> (dlsym (library, "lv2ui_descriptor"));
        ASSERT_NE (getDescriptor, nullptr);
        descriptor = getDescriptor (0);
        ASSERT_NE (descriptor, nullptr);
    }

    // The UI, as a host that offers ui:resize or not.
    void openUi (bool offerResize)
    {
        const LV2_Feature map { LV2_URID__map, &urids.feature };
        const LV2_Feature parent { LV2_UI__parent, reinterpret_cast<void*> (window) };
        const LV2_Feature instanceAccess { LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle (instance) };
        const LV2_Feature resize { LV2_UI__resize, &hostResize };
        const LV2_Feature idleFeature { LV2_UI__idleInterface, nullptr };
        const LV2_Feature touch { LV2_UI__touch, &hostTouch };
        const LV2_Feature* features[] = { &map, &parent, &instanceAccess, &idleFeature, &touch, offerResize ? &resize : nullptr, nullptr };
        LV2UI_Widget widget = nullptr;
        const auto write = [] (LV2UI_Controller self, uint32_t port, uint32_t size, uint32_t protocol, const void* value)
        {
            if (protocol == 0 && size == sizeof (float))
            {
                char text[64];
                std::snprintf (text, sizeof (text), "write %u %g", port, static_cast<double> (*static_cast<const float*> (value)));
                static_cast<UiFixture*> (self)->toHost.push_back (text);
            }
        };
        ui = descriptor->instantiate (descriptor, pluginUri, OSSICK_LV2_BUNDLE "/", write, this, &widget, features);
        ASSERT_NE (ui, nullptr);
        idle = static_cast<const LV2UI_Idle_Interface*> (descriptor->extension_data (LV2_UI__idleInterface));
        uiResize = static_cast<const LV2UI_Resize*> (descriptor->extension_data (LV2_UI__resize));
        ASSERT_NE (idle, nullptr);
        ASSERT_NE (uiResize, nullptr);
        pump (600);
    }

    void TearDown() override
    {
        if (ui != nullptr)
            descriptor->cleanup (ui);
        if (display != nullptr)
        {
            XDestroyWindow (display, window);
            XCloseDisplay (display);
        }
        running.reset();
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
        if (library != nullptr)
            dlclose (library);
        lilv_world_free (world);
    }

    // The host's idle calls for about ms milliseconds.
    void pump (int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);
        while (std::chrono::steady_clock::now() < end)
        {
            idle->idle (ui);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    }

    // As a host does when the user resizes its window: the window, then the UI.
    void resize (int width, int height)
    {
        XResizeWindow (display, window, static_cast<unsigned> (width), static_cast<unsigned> (height));
        XSync (display, False);
        uiResize->ui_resize (ui, width, height);
        pump (400);
    }

    void click (int x, int y)
    {
        XTestFakeMotionEvent (display, -1, x, y, CurrentTime);
        XFlush (display);
        pump (50);
        for (const auto down : { True, False })
        {
            XTestFakeButtonEvent (display, 1, down, CurrentTime);
            XFlush (display);
            pump (50);
        }
        pump (400);
    }
};
} // namespace

TEST_F (UiFixture, AtAnySizeTheHostGivesTheWholePedalIsDrawnCentredAndAnswersThere)
{
    openUi (true);
    const auto asked = requests.size();
    expectFramedAtOffProportionSizes (display, window, [this] (int width, int height) { resize (width, height); }, resizeCorner);

    // Wider still, as a host window of 1200 x 875: the pedal 787 x 875 from x = 206, and its
    // footswitch, in the lower middle, answers where it is drawn.
    resize (1200, 875);
    const auto shown = capture (display, window, 1200, 875);
    EXPECT_EQ (pixelsOffTheSurround (shown, 206, 0, 787, 875, resizeCorner), 0);
    const auto scale = 787.0 / 1075.0;
    toHost.clear();
    click (206 + static_cast<int> ((627 - 90) * scale), static_cast<int> ((880 - 15) * scale));
    // The footswitch reaches the host as its own controls would: Active's port written to 0 (a
    // toggle opens no gesture), and the plug-in says its state changed.
    const auto activePort = std::to_string (firstParameterPort + 6);
    EXPECT_EQ (toHost, (std::vector<std::string> { "write " + activePort + " 0" }));
    EXPECT_TRUE (running->run());
    EXPECT_FALSE (running->run()) << "said once";

    // The lever's lowest label, Principia: Mode's port written to 2 between a touch and its
    // release, so a host recording touch automation records it.
    toHost.clear();
    click (206 + static_cast<int> ((895 + 97 - 90) * scale), static_cast<int> ((375 + 100 - 15) * scale));
    const auto modePort = std::to_string (firstParameterPort + 5);
    EXPECT_EQ (toHost, (std::vector<std::string> { "touch " + modePort, "write " + modePort + " 2", "release " + modePort }));
    EXPECT_TRUE (running->run());
    EXPECT_EQ (requests.size(), asked) << "the UI answered a size the host gave by asking for another";
}

TEST_F (UiFixture, ADragOfTheCornerResizesTheHostsWindowBothWays)
{
    // Hosts whose windows do not follow ui:resize (GTK's only grow, Qt's stay) still see their
    // window follow the corner: larger, then smaller, at the pedal's proportions.
    openUi (true);
    const auto size = [this]
    {
        XWindowAttributes attributes {};
        XGetWindowAttributes (display, window, &attributes);
        return std::pair { attributes.width, attributes.height };
    };
    ASSERT_EQ (size(), std::pair (640, 711));
    const auto drag = [this] (int fromX, int fromY, int by)
    {
        XTestFakeMotionEvent (display, -1, fromX, fromY, CurrentTime);
        XFlush (display);
        pump (50);
        XTestFakeButtonEvent (display, 1, True, CurrentTime);
        for (int step = 1; step <= 4; ++step)
        {
            XTestFakeMotionEvent (display, -1, fromX + by * step / 4, fromY + by * step / 4, CurrentTime);
            XFlush (display);
            pump (50);
        }
        XTestFakeButtonEvent (display, 1, False, CurrentTime);
        XFlush (display);
        pump (400);
    };
    const auto asked = requests.size();
    drag (640 - 5, 711 - 5, 120);
    const auto grown = size();
    EXPECT_GT (grown.first, 700);
    EXPECT_NEAR (grown.second, grown.first * 1195.0 / 1075.0, 1.5);
    EXPECT_GT (requests.size(), asked) << "the host was not asked through ui:resize";
    drag (grown.first - 5, grown.second - 5, -200);
    const auto shrunk = size();
    EXPECT_LT (shrunk.first, 620);
    EXPECT_NEAR (shrunk.second, shrunk.first * 1195.0 / 1075.0, 1.5);
    const auto shown = capture (display, window, shrunk.first, shrunk.second);
    EXPECT_EQ (pixelsOffTheSurround (shown, 0, 0, shrunk.first, shrunk.second, 0), 0) << "the pedal does not fill the window";
}

TEST_F (UiFixture, WithoutTheHostsResizeFeatureNoGripCanCutThePedalOff)
{
    // A host that cannot follow a drag of the corner: no corner to drag, the window resized by
    // the host alone.
    openUi (false);
    resize (760, 711);
    const auto shown = capture (display, window, 760, 711);
    EXPECT_EQ (pixelsOffTheSurround (shown, 60, 0, 640, 711, 0), 0);
}
