// SPDX-License-Identifier: AGPL-3.0-or-later
// The editor view of the built bundle in a real X11 window, embedded as a Linux DAW embeds it:
// attached to a window of the host's, its events run by the host's run loop, its size set by
// onSize, clicked with the X server's own pointer. Links no plug-in code.
#include "Vst3Fixture.h"
#include "tests/Vst3RunLoop.h"
#include "tests/WindowManagerAtoms.h"
#include "tests/X11Picture.h"

#include "pluginterfaces/gui/iplugview.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

using namespace Steinberg;
using namespace vst3test;

namespace
{
struct ViewFixture : testing::Test
{
    Display* display = nullptr;
    Window window = 0;
    HostRunLoop runLoop;
    std::unique_ptr<HostFrame> frame;
    std::unique_ptr<Plugin> plugin;
    IPtr<IPlugView> view;

    void SetUp() override
    {
        // The module stays loaded to the program's end, as in a DAW: what its windowing keeps for
        // its whole life (the display connection) is then still referenced at exit, not a leak.
        static const auto* keptLoaded = dlopen (vst3host::binaryPath (OSSICK_VST3_BUNDLE).c_str(), RTLD_NOW | RTLD_NODELETE);
        ASSERT_NE (keptLoaded, nullptr) << dlerror();
        internWindowManagerAtoms();
        display = XOpenDisplay (nullptr);
        ASSERT_NE (display, nullptr) << "no X display (the test runs under xvfb-run)";
        window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 640, 711, 0, 0, 0);
        XMapWindow (display, window);
        XSync (display, False);
        frame = std::make_unique<HostFrame> (runLoop, display, window);

        plugin = makePlugin();
        ASSERT_NE (plugin, nullptr);
        view = owned (plugin->controller->createView (Vst::ViewType::kEditor));
        ASSERT_NE (view, nullptr);
        ASSERT_EQ (view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID), kResultTrue);
        view->setFrame (frame.get());
        ASSERT_EQ (view->attached (reinterpret_cast<void*> (window), kPlatformTypeX11EmbedWindowID), kResultTrue);
        runLoop.run (300);
        ASSERT_TRUE (runLoop.hasHandlers()) << "the view never joined the host's run loop";
    }

    void TearDown() override
    {
        if (view != nullptr)
        {
            view->removed();
            view->setFrame (nullptr);
            view = nullptr;
        }
        plugin.reset();
        if (display != nullptr)
        {
            XDestroyWindow (display, window);
            XCloseDisplay (display);
        }
    }

    // As a host does when its window is resized: the window first, then the view.
    void resize (int width, int height)
    {
        XResizeWindow (display, window, static_cast<unsigned> (width), static_cast<unsigned> (height));
        XSync (display, False);
        ViewRect rect (0, 0, width, height);
        ASSERT_EQ (view->onSize (&rect), kResultOk);
        runLoop.run (400); // several of the editor's 50 ms repaints
    }

    void pointer (int x, int y)
    {
        XTestFakeMotionEvent (display, -1, x, y, CurrentTime);
        XFlush (display);
        runLoop.run (30);
    }
    void button (bool down)
    {
        XTestFakeButtonEvent (display, 1, down ? True : False, CurrentTime);
        XFlush (display);
        runLoop.run (30);
    }
    void click (int x, int y)
    {
        pointer (x, y);
        button (true);
        button (false);
        runLoop.run (400); // past the double-click time
    }

    double value (Vst::ParamID id) { return plugin->controller->getParamNormalized (id); }
};

constexpr Vst::ParamID massId = 3344116, modeId = 3357091, activeId = 724532998;
constexpr int resizeCorner = 18; // the resize grip drawn over the window's lower right corner
} // namespace

TEST_F (ViewFixture, AtAnySizeTheHostGivesTheWholePedalIsDrawnCentredAndAnswersThere)
{
    // The pedal at its own size is the reference for every frame.
    expectFramedAtOffProportionSizes (display, window, [this] (int width, int height) { resize (width, height); }, resizeCorner);

    // The controls answer in the frame: at 760 x 711 the pedal starts 60 pixels in. Skin pixels
    // map to the frame at 640 / 1075 of their distance from the shown area's corner (90, 15).
    resize (760, 711);
    const auto at = [] (int skinX, int skinY) { return std::pair { 60 + (skinX - 90) * 640 / 1075, (skinY - 15) * 640 / 1075 }; };
    const auto active = value (activeId);
    const auto [footX, footY] = at (627, 880);
    click (footX, footY);
    EXPECT_NE (value (activeId), active);
    const auto [principiaX, principiaY] = at (1000, 470);
    click (principiaX, principiaY);
    EXPECT_EQ (value (modeId), 1.0);
    const auto [massX, massY] = at (255, 213);
    const auto mass = value (massId);
    pointer (massX, massY);
    button (true);
    for (int step = 1; step <= 8; ++step)
        pointer (massX, massY - 5 * step);
    button (false);
    EXPECT_GT (value (massId), mass + 0.05);

    // A click on the surround changes nothing.
    const auto before = parameterValues (*plugin);
    click (20, 700);
    EXPECT_EQ (parameterValues (*plugin), before);
}
