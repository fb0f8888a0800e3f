// SPDX-License-Identifier: AGPL-3.0-or-later
// The CLAP plug-in's editor in a real X11 window, embedded as a CLAP host embeds it: parented in a
// window of the host's, JUCE's messages run by the host's fd and timer support, its size at the
// pedal's proportions or forced off them, clicked with the X server's own pointer, and destroyed
// promptly. Every call on the main thread, as the CLAP rules name it. Links no plug-in code.
#include "Vst3Fixture.h"
#include "tests/ClapHost.h"
#include "tests/Vst3RunLoop.h"
#include "tests/WindowManagerAtoms.h"
#include "tests/X11Picture.h"

#include "pluginterfaces/gui/iplugview.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cmath>
#include <tuple>

using namespace claptest;

namespace
{
constexpr clap_id activeId = 724532998, modeId = 3357091;
constexpr int resizeCorner = 18; // the resize grip drawn over the window's lower right corner

struct ClapGui : testing::Test
{
    Display* display = nullptr;
    Window window = 0;
    Host host;
    std::unique_ptr<Instance> clap;

    void SetUp() override
    {
        internWindowManagerAtoms();
        display = XOpenDisplay (nullptr);
        ASSERT_NE (display, nullptr) << "no X display (the test runs under xvfb-run)";
        window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 640, 711, 0, 0, 0);
        XMapWindow (display, window);
        XSync (display, False);
        clap = std::make_unique<Instance> (host);
        ASSERT_TRUE (clap->ready);
        ASSERT_NE (clap->gui, nullptr);
        ASSERT_NE (clap->fds, nullptr);
        ASSERT_NE (clap->timers, nullptr);
        EXPECT_FALSE (host.fds.empty()) << "JUCE's descriptors were not given to the host";
        EXPECT_FALSE (host.timers.empty()) << "no timer asked of the host";
    }

    void TearDown() override
    {
        clap.reset();
        if (display != nullptr)
        {
            XDestroyWindow (display, window);
            XCloseDisplay (display);
        }
        EXPECT_TRUE (host.wrongThread.empty()) << host.wrongThread.front();
    }

    void pump (int ms) { clap->runHostLoop (ms); }

    void open()
    {
        ASSERT_TRUE (clap->gui->is_api_supported (clap->plugin, CLAP_WINDOW_API_X11, false));
        EXPECT_FALSE (clap->gui->is_api_supported (clap->plugin, CLAP_WINDOW_API_X11, true));
        EXPECT_FALSE (clap->gui->is_api_supported (clap->plugin, CLAP_WINDOW_API_WIN32, false));
        ASSERT_TRUE (clap->gui->create (clap->plugin, CLAP_WINDOW_API_X11, false));
        clap_window_t parent { CLAP_WINDOW_API_X11, {} };
        parent.x11 = window;
        ASSERT_TRUE (clap->gui->set_parent (clap->plugin, &parent));
        ASSERT_TRUE (clap->gui->set_size (clap->plugin, 640, 711));
        ASSERT_TRUE (clap->gui->show (clap->plugin));
        pump (400);
    }

    // As a host does when its window is resized: the window first, then the editor.
    void resize (int width, int height)
    {
        XResizeWindow (display, window, static_cast<unsigned> (width), static_cast<unsigned> (height));
        XSync (display, False);
        ASSERT_TRUE (clap->gui->set_size (clap->plugin, static_cast<uint32_t> (width), static_cast<uint32_t> (height)));
        pump (400);
    }

    void click (int x, int y)
    {
        XTestFakeMotionEvent (display, -1, x, y, CurrentTime);
        XFlush (display);
        pump (30);
        for (const auto down : { True, False })
        {
            XTestFakeButtonEvent (display, 1, down, CurrentTime);
            XFlush (display);
            pump (30);
        }
        pump (400);
    }
};
} // namespace

TEST_F (ClapGui, AtAnySizeTheHostGivesTheWholePedalIsDrawnCentredAndAnswersThere)
{
    open();
    uint32_t width = 0, height = 0;
    ASSERT_TRUE (clap->gui->get_size (clap->plugin, &width, &height));
    EXPECT_EQ (width, 640u);
    EXPECT_EQ (height, 711u);

    // Resizable at the pedal's proportions; a size asked for comes back as the nearest that fits.
    EXPECT_TRUE (clap->gui->can_resize (clap->plugin));
    clap_gui_resize_hints_t hints {};
    ASSERT_TRUE (clap->gui->get_resize_hints (clap->plugin, &hints));
    EXPECT_TRUE (hints.can_resize_horizontally && hints.can_resize_vertically && hints.preserve_aspect_ratio);
    EXPECT_NEAR (static_cast<double> (hints.aspect_ratio_width) / hints.aspect_ratio_height, 640.0 / 711.0, 0.002);
    const std::pair<uint32_t, uint32_t> asked[] = { { 1000, 700 }, { 500, 2000 }, { 100, 100 }, { 5000, 5000 } };
    for (auto [w, h] : asked)
    {
        const auto askedWidth = w, askedHeight = h;
        ASSERT_TRUE (clap->gui->adjust_size (clap->plugin, &w, &h));
        EXPECT_NEAR (static_cast<double> (w) / h, 640.0 / 711.0, 0.01) << askedWidth << " x " << askedHeight;
        if (askedWidth >= 400 && askedHeight >= 400 && askedWidth <= 1600)
            EXPECT_TRUE (w <= askedWidth && h <= askedHeight && (w + 2 >= askedWidth || h + 2 >= askedHeight)) << w << " x " << h;
    }

    // At its own size it is the VST3 editor's picture, embedded the same way in a window beside it.
    {
        static const auto* keptLoaded = dlopen (vst3host::binaryPath (OSSICK_VST3_BUNDLE).c_str(), RTLD_NOW | RTLD_NODELETE);
        ASSERT_NE (keptLoaded, nullptr) << dlerror();
        const auto clapPicture = capture (display, window, 640, 711);
        const auto vst3Window = XCreateSimpleWindow (display, DefaultRootWindow (display), 700, 0, 640, 711, 0, 0, 0);
        XMapWindow (display, vst3Window);
        XSync (display, False);
        vst3test::HostRunLoop runLoop;
        vst3test::HostFrame frame (runLoop, display, vst3Window);
        auto vst3 = vst3test::makePlugin();
        ASSERT_NE (vst3, nullptr);
        auto view = Steinberg::owned (vst3->controller->createView (Steinberg::Vst::ViewType::kEditor));
        ASSERT_NE (view, nullptr);
        view->setFrame (&frame);
        ASSERT_EQ (view->attached (reinterpret_cast<void*> (vst3Window), Steinberg::kPlatformTypeX11EmbedWindowID), Steinberg::kResultTrue);
        Steinberg::ViewRect rect (0, 0, 640, 711);
        view->onSize (&rect);
        runLoop.run (600);
        const auto vst3Picture = capture (display, vst3Window, 640, 711);
        EXPECT_LE (largestDifference (clapPicture, 0, 0, vst3Picture, resizeCorner), 8) << "the CLAP editor does not look as the VST3's";
        view->removed();
        view->setFrame (nullptr);
        view = nullptr;
        vst3.reset();
        XDestroyWindow (display, vst3Window);
        pump (100);
    }

    // Sizes the host forces, off the proportions: the whole pedal, centred, as at its own size.
    expectFramedAtOffProportionSizes (display, window, [this] (int w, int h) { resize (w, h); }, resizeCorner);

    // Its footswitch and lever answer where they are drawn (at 760 x 711 the pedal starts 60 pixels
    // in), and the host hears of it: the toggle as a value, the lever's move between a gesture's
    // begin and end.
    resize (760, 711);
    const auto at = [] (int skinX, int skinY) { return std::pair { 60 + (skinX - 90) * 640 / 1075, (skinY - 15) * 640 / 1075 }; };
    const auto before = clap->value (activeId);
    const auto [footX, footY] = at (627, 880);
    click (footX, footY);
    const auto [leverX, leverY] = at (1000, 470);
    click (leverX, leverY);
    EXPECT_GT (host.flushRequests.load(), 0) << "the editor's changes were not offered to the host";
    InputEvents none;
    OutputEvents out;
    clap->params->flush (clap->plugin, &none.list, &out.list);
    EXPECT_NE (clap->value (activeId), before);
    EXPECT_EQ (clap->value (modeId), 2.0) << "Principia, the lever's third position";
    std::vector<std::pair<uint16_t, clap_id>> told;
    for (const auto& e : out.events)
        told.emplace_back (e.type, e.id);
    const std::vector<std::pair<uint16_t, clap_id>> expected {
        { CLAP_EVENT_PARAM_VALUE, activeId },
        { CLAP_EVENT_PARAM_GESTURE_BEGIN, modeId },
        { CLAP_EVENT_PARAM_VALUE, modeId },
        { CLAP_EVENT_PARAM_GESTURE_END, modeId },
    };
    EXPECT_EQ (told, expected);
    for (const auto& e : out.events)
        if (e.type == CLAP_EVENT_PARAM_VALUE)
            EXPECT_EQ (e.value, clap->value (e.id));

    // Scale and visibility, then the editor goes promptly.
    EXPECT_TRUE (clap->gui->set_scale (clap->plugin, 1.0));
    EXPECT_TRUE (clap->gui->hide (clap->plugin));
    EXPECT_TRUE (clap->gui->show (clap->plugin));
    const auto start = std::chrono::steady_clock::now();
    clap->gui->destroy (clap->plugin);
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::milliseconds (500));
    uint32_t w = 0, h = 0;
    EXPECT_FALSE (clap->gui->get_size (clap->plugin, &w, &h)) << "the editor outlived destroy";
}

TEST_F (ClapGui, AHostWithoutDescriptorSupportStillRunsTheEditorFromItsTimer)
{
    clap.reset();
    host.fds.clear();
    host.offerFds = false;
    clap = std::make_unique<Instance> (host);
    ASSERT_TRUE (clap->ready);
    EXPECT_TRUE (host.fds.empty());
    open();
    resize (760, 711);
    const auto before = clap->value (activeId);
    click (60 + (627 - 90) * 640 / 1075, (880 - 15) * 640 / 1075);
    EXPECT_NE (clap->value (activeId), before) << "the editor did not answer with only the host's timer to run it";
    clap->gui->destroy (clap->plugin);
}

TEST_F (ClapGui, AHostsScaleSizesTheEditorInTheWindowsPixels)
{
    // Sizes are the window's pixels: at a host's scale the editor asks for that many times its
    // own size, takes sizes in them, and asks the host for its new size when the scale changes
    // under a shown editor.
    ASSERT_TRUE (clap->gui->create (clap->plugin, CLAP_WINDOW_API_X11, false));
    uint32_t w = 0, h = 0;
    const std::tuple<double, uint32_t, uint32_t> scales[] = { { 2.0, 1280, 1422 }, { 1.5, 960, 1067 }, { 1.0, 640, 711 } };
    for (const auto& [scale, width, height] : scales)
    {
        SCOPED_TRACE (scale);
        EXPECT_TRUE (clap->gui->set_scale (clap->plugin, scale));
        ASSERT_TRUE (clap->gui->get_size (clap->plugin, &w, &h));
        EXPECT_EQ (w, width);
        EXPECT_EQ (h, height);
    }
    for (double refused : { 0.0, -1.0, std::nan ("") })
        EXPECT_FALSE (clap->gui->set_scale (clap->plugin, refused));

    EXPECT_TRUE (clap->gui->set_scale (clap->plugin, 2.0));
    uint32_t largest = 100000, tall = 100000;
    ASSERT_TRUE (clap->gui->adjust_size (clap->plugin, &largest, &tall));
    uint32_t largestAtOne = 100000, tallAtOne = 100000;
    EXPECT_TRUE (clap->gui->set_scale (clap->plugin, 1.0));
    ASSERT_TRUE (clap->gui->adjust_size (clap->plugin, &largestAtOne, &tallAtOne));
    EXPECT_NEAR (largest, 2 * largestAtOne, 1) << "the editor's largest size is not scaled";

    clap_window_t parent { CLAP_WINDOW_API_X11, {} };
    parent.x11 = window;
    ASSERT_TRUE (clap->gui->set_parent (clap->plugin, &parent));
    ASSERT_TRUE (clap->gui->show (clap->plugin));
    pump (200);
    host.resizeRequests.clear();
    EXPECT_TRUE (clap->gui->set_scale (clap->plugin, 2.0));
    ASSERT_FALSE (host.resizeRequests.empty());
    EXPECT_EQ (host.resizeRequests.back(), std::make_pair (1280u, 1422u));
    clap->gui->destroy (clap->plugin);
}
