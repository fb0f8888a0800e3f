// SPDX-License-Identifier: AGPL-3.0-or-later
// The editor view of the Windows module in a window of a Windows host's (under Wine): attached as
// an HWND child, painted, compared with the Linux editor's picture, then closed, which must not hang.
// The same for the CLAP plug-in's editor, parented by the host's window.
#include "tests/ClapHost.h"
#include "tests/Vst3Fixture.h"

#include "pluginterfaces/gui/iplugview.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

using namespace Steinberg;
using namespace vst3test;

namespace
{
// Runs the thread's message loop for about ms milliseconds, as a host's UI thread does.
void pumpMessages (int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);
    while (std::chrono::steady_clock::now() < end)
    {
        MSG message;
        while (PeekMessageW (&message, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage (&message);
            DispatchMessageW (&message);
        }
        Sleep (5);
    }
}

// The host's frame window, as a DAW makes one for a plug-in's editor.
HWND makeHostWindow (int width, int height)
{
    static const auto className = []
    {
        WNDCLASSW windowClass {};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW (nullptr);
        windowClass.lpszClassName = L"OssickTestHostFrame";
        RegisterClassW (&windowClass);
        return windowClass.lpszClassName;
    }();
    RECT frame { 0, 0, width, height };
    AdjustWindowRect (&frame, WS_OVERLAPPEDWINDOW, FALSE);
    auto* window = CreateWindowW (className, L"host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE, 40, 40,
                                  frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, GetModuleHandleW (nullptr), nullptr);
    return window;
}

// What the frame window's client area shows, read back through GDI.
juce::Image capture (HWND window, int width, int height)
{
    juce::Image picture (juce::Image::RGB, width, height, true, juce::SoftwareImageType());
    auto* source = GetDC (window);
    auto* memory = CreateCompatibleDC (source);
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof (BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    auto* bitmap = CreateDIBSection (memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    auto* old = SelectObject (memory, bitmap);
    BitBlt (memory, 0, 0, width, height, source, 0, 0, SRCCOPY);
    GdiFlush();
    const auto* pixels = static_cast<const std::uint8_t*> (bits);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const auto* p = pixels + 4 * (y * width + x);
            picture.setPixelAt (x, y, juce::Colour (p[2], p[1], p[0]));
        }
    SelectObject (memory, old);
    DeleteObject (bitmap);
    DeleteDC (memory);
    ReleaseDC (window, source);
    return picture;
}

juce::Image loadPicture (const char* path)
{
    std::ifstream file (path, std::ios::binary);
    const std::string bytes ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
    return juce::ImageFileFormat::loadFrom (bytes.data(), bytes.size());
}

// How many pixels of two same-sized pictures differ by more than `levels` in some channel.
int pixelsApart (const juce::Image& a, const juce::Image& b, int levels)
{
    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            const auto apart = std::max ({ std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()), std::abs (p.getBlue() - q.getBlue()) });
            count += apart > levels ? 1 : 0;
        }
    return count;
}

// Ends the process if a step of closing the view has not returned in time: a hang fails the test.
class Watchdog
{
public:
    explicit Watchdog (const char* what, int seconds)
        : thread ([this, what, seconds]
                  {
                      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (seconds);
                      while (! done && std::chrono::steady_clock::now() < end)
                          Sleep (20);
                      if (! done)
                      {
                          std::fprintf (stderr, "FAILED: %s did not return within %d s\n", what, seconds);
                          std::fflush (stderr);
                          TerminateProcess (GetCurrentProcess(), 3);
                      }
                  })
    {
    }
    ~Watchdog()
    {
        done = true;
        thread.join();
    }

private:
    std::atomic<bool> done { false };
    std::thread thread;
};

TEST (Vst3WindowsView, DrawsTheLinuxEditorsPedalAndClosesWithoutHanging)
{
    const char* linuxPicture = std::getenv ("OSSICK_LINUX_EDITOR_PNG");
    ASSERT_NE (linuxPicture, nullptr) << "OSSICK_LINUX_EDITOR_PNG names the Linux editor's picture (view_test.sh sets it)";
    const auto reference = loadPicture (linuxPicture);
    ASSERT_TRUE (reference.isValid()) << linuxPicture;

    auto plugin = makePlugin();
    ASSERT_NE (plugin, nullptr);
    auto view = owned (plugin->controller->createView (Vst::ViewType::kEditor));
    ASSERT_NE (view, nullptr);
    EXPECT_EQ (view->isPlatformTypeSupported (kPlatformTypeHWND), kResultTrue);
    ViewRect size {};
    ASSERT_EQ (view->getSize (&size), kResultOk);
    ASSERT_EQ (size.getWidth(), reference.getWidth());
    ASSERT_EQ (size.getHeight(), reference.getHeight());

    auto* frame = makeHostWindow (size.getWidth(), size.getHeight());
    ASSERT_NE (frame, nullptr);
    ASSERT_EQ (view->attached (frame, kPlatformTypeHWND), kResultOk);
    pumpMessages (2000);

    const auto shown = capture (frame, size.getWidth(), size.getHeight());
    if (const auto* folder = std::getenv ("OSSICK_PICTURE_DIR"))
    {
        juce::MemoryOutputStream stream;
        juce::PNGImageFormat().writeImageToStream (shown, stream);
        std::ofstream (std::string (folder) + "/windows-editor.png", std::ios::binary)
            .write (static_cast<const char*> (stream.getData()), static_cast<std::streamsize> (stream.getDataSize()));
    }

    // The two draw the same skin with the same software renderer; only anti-aliased edges of the
    // knob sprites' rotation may land a level or so apart. A blank or shifted picture differs
    // almost everywhere, a wrong knob angle in thousands of pixels.
    const auto total = size.getWidth() * size.getHeight();
    const auto apart = pixelsApart (shown, reference, 8);
    std::printf ("pixels more than 8 levels apart from the Linux editor: %d of %d (%.3f %%)\n", apart, total, 100.0 * apart / total);
    EXPECT_LT (apart, total / 200) << "more than 0.5 % of the pixels differ from the Linux editor by more than 8 levels";

    {
        const Watchdog watchdog ("closing the editor view", 30);
        EXPECT_EQ (view->removed(), kResultOk);
        view = nullptr;
        pumpMessages (300);
    }
    DestroyWindow (frame);
    const Watchdog watchdog ("releasing the plug-in", 30);
    plugin = nullptr;
}
TEST (ClapWindowsView, DrawsTheLinuxEditorsPedalTakesTheHostsSizeAndClosesWithoutHanging)
{
    const char* linuxPicture = std::getenv ("OSSICK_LINUX_EDITOR_PNG");
    ASSERT_NE (linuxPicture, nullptr) << "OSSICK_LINUX_EDITOR_PNG names the Linux editor's picture (view_test.sh sets it)";
    const auto reference = loadPicture (linuxPicture);
    ASSERT_TRUE (reference.isValid()) << linuxPicture;

    claptest::Host host;
    auto clap = std::make_unique<claptest::Instance> (host);
    ASSERT_TRUE (clap->ready);
    ASSERT_NE (clap->gui, nullptr);
    EXPECT_TRUE (clap->gui->is_api_supported (clap->plugin, CLAP_WINDOW_API_WIN32, false));
    EXPECT_FALSE (clap->gui->is_api_supported (clap->plugin, CLAP_WINDOW_API_X11, false));
    ASSERT_TRUE (clap->gui->create (clap->plugin, CLAP_WINDOW_API_WIN32, false));
    uint32_t width = 0, height = 0;
    ASSERT_TRUE (clap->gui->get_size (clap->plugin, &width, &height));
    ASSERT_EQ (static_cast<int> (width), reference.getWidth());
    ASSERT_EQ (static_cast<int> (height), reference.getHeight());

    auto* frame = makeHostWindow (static_cast<int> (width), static_cast<int> (height));
    ASSERT_NE (frame, nullptr);
    clap_window_t parent { CLAP_WINDOW_API_WIN32, {} };
    parent.win32 = frame;
    ASSERT_TRUE (clap->gui->set_parent (clap->plugin, &parent));
    ASSERT_TRUE (clap->gui->show (clap->plugin));
    pumpMessages (2000);

    const auto total = static_cast<int> (width * height);
    const auto apart = pixelsApart (capture (frame, static_cast<int> (width), static_cast<int> (height)), reference, 8);
    std::printf ("CLAP: pixels more than 8 levels apart from the Linux editor: %d of %d (%.3f %%)\n", apart, total, 100.0 * apart / total);
    EXPECT_LT (apart, total / 200) << "more than 0.5 % of the pixels differ from the Linux editor by more than 8 levels";

    // A size the host forces is taken (under Wine a window grown this way shows its old picture
    // beside the new strip, for the VST3 view as for this one: the Linux test checks the framing).
    ASSERT_TRUE (clap->gui->set_size (clap->plugin, width + 120, height));
    uint32_t forcedWidth = 0, forcedHeight = 0;
    ASSERT_TRUE (clap->gui->get_size (clap->plugin, &forcedWidth, &forcedHeight));
    EXPECT_EQ (forcedWidth, width + 120);
    EXPECT_EQ (forcedHeight, height);
    pumpMessages (300);

    {
        const Watchdog watchdog ("destroying the CLAP editor", 30);
        clap->gui->destroy (clap->plugin);
        pumpMessages (300);
    }
    DestroyWindow (frame);
    const Watchdog watchdog ("destroying the CLAP plug-in", 30);
    clap.reset();
    EXPECT_TRUE (host.wrongThread.empty());
}
} // namespace
