// SPDX-License-Identifier: AGPL-3.0-or-later
// The editor view of the Windows module in a window of a Windows host's (under Wine): attached as
// an HWND child, painted, compared with the Linux editor's picture, then closed, which must not hang.
// The same for the CLAP plug-in's editor, parented by the host's window. And, run by view_test.sh
// once for each common Windows DPI, both editors opened as a DPI-aware host opens them: the scaled
// size, the pedal whole and sharp, the controls answering where they are drawn.
#include "core/PedalDefinition.h"
#include "editor/SkinGeometry.h"
#include "tests/ClapHost.h"
#include "tests/Vst3Fixture.h"
#include "tests/Vst3HostFrame.h"

#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>

using namespace Steinberg;
using namespace vst3test;

namespace Steinberg
{
DEF_CLASS_IID (IPlugViewContentScaleSupport)
}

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

// The host's frame window, as a DAW makes one for a plug-in's editor; `procedure` handles its
// messages (the default does nothing of its own).
HWND makeHostWindow (int width, int height, WNDPROC procedure = DefWindowProcW)
{
    static std::map<WNDPROC, std::wstring> classes;
    auto& className = classes[procedure];
    if (className.empty())
    {
        className = L"OssickTestHostFrame" + std::to_wstring (classes.size());
        WNDCLASSW windowClass {};
        windowClass.lpfnWndProc = procedure;
        windowClass.hInstance = GetModuleHandleW (nullptr);
        windowClass.lpszClassName = className.c_str();
        RegisterClassW (&windowClass);
    }
    RECT frame { 0, 0, width, height };
    AdjustWindowRect (&frame, WS_OVERLAPPEDWINDOW, FALSE);
    return CreateWindowW (className.c_str(), L"host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE, 40, 40,
                          frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, GetModuleHandleW (nullptr), nullptr);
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

// How many pixels of two pictures differ by more than `levels` in some channel, over the area both have.
int pixelsApart (const juce::Image& a, const juce::Image& b, int levels)
{
    int count = 0;
    for (int y = 0; y < std::min (a.getHeight(), b.getHeight()); ++y)
        for (int x = 0; x < std::min (a.getWidth(), b.getWidth()); ++x)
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

// The view removed and released, the host's window closed and the plug-in released, as a host
// closes a plug-in: each step returns within 30 s or the test fails.
void closeViewAndRelease (IPtr<IPlugView>& view, HWND frame, std::unique_ptr<Plugin>& plugin)
{
    {
        const Watchdog watchdog ("closing the editor view", 30);
        EXPECT_EQ (view->removed(), kResultOk);
        view->setFrame (nullptr);
        view = nullptr;
        pumpMessages (300);
    }
    DestroyWindow (frame);
    const Watchdog watchdog ("releasing the plug-in", 30);
    plugin = nullptr;
}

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

    closeViewAndRelease (view, frame, plugin);
}
// The CLAP editor destroyed, the host's window closed and the plug-in destroyed, each within 30 s,
// every call on the main thread.
void destroyEditorAndPlugin (std::unique_ptr<claptest::Instance>& clap, HWND frame, const claptest::Host& host)
{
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

    destroyEditorAndPlugin (clap, frame, host);
}

// The screen's DPI this run is for, as view_test.sh set it in the Wine prefix (LogPixels); 0 when
// the run is not one of the DPI table's.
int dpiUnderTest()
{
    const char* text = std::getenv ("OSSICK_WINDOWS_DPI");
    return text != nullptr ? std::atoi (text) : 0;
}

template <typename Function>
Function user32 (const char* name)
{
    return reinterpret_cast<Function> (reinterpret_cast<void*> (GetProcAddress (GetModuleHandleW (L"user32.dll"), name)));
}

// A host that follows each screen's DPI, as DAWs on Windows do: its windows are in physical pixels.
bool isPerMonitorDpiAware()
{
    using SetContext = BOOL (WINAPI*) (HANDLE);
    using GetContext = HANDLE (WINAPI*)();
    using AwarenessOf = int (WINAPI*) (HANDLE);
    if (auto set = user32<SetContext> ("SetProcessDpiAwarenessContext"))
        if (! set (reinterpret_cast<HANDLE> (static_cast<LONG_PTR> (-4)))) // per monitor, version 2
            set (reinterpret_cast<HANDLE> (static_cast<LONG_PTR> (-3))); // per monitor (Wine 8 has no version 2)
    auto get = user32<GetContext> ("GetThreadDpiAwarenessContext");
    auto awarenessOf = user32<AwarenessOf> ("GetAwarenessFromDpiAwarenessContext");
    return get != nullptr && awarenessOf != nullptr && awarenessOf (get()) == 2;
}

// The host's side of the view: resizes the host's window when the view asks.
class WindowsHostFrame final : public HostFrameBase
{
public:
    explicit WindowsHostFrame (HWND w) : window (w) {}

private:
    void resizeWindow (int width, int height) override
    {
        RECT frame { 0, 0, width, height };
        AdjustWindowRect (&frame, WS_OVERLAPPEDWINDOW, FALSE);
        SetWindowPos (window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    HWND window;
};

// How much fine detail a picture holds: the mean difference between neighbouring pixels. The pedal
// drawn at its own size and stretched to twice it has 0.80 to 0.85 of what one drawn at that size has.
double detail (const juce::Image& picture)
{
    double sum = 0.0;
    for (int y = 0; y + 1 < picture.getHeight(); ++y)
        for (int x = 0; x + 1 < picture.getWidth(); ++x)
        {
            const auto p = picture.getPixelAt (x, y);
            const auto right = picture.getPixelAt (x + 1, y), below = picture.getPixelAt (x, y + 1);
            sum += std::abs (p.getBrightness() - right.getBrightness()) + std::abs (p.getBrightness() - below.getBrightness());
        }
    return sum / ((picture.getWidth() - 1) * (picture.getHeight() - 1));
}

// Processor time of this process, seconds.
double processSeconds()
{
    FILETIME created, exited, kernel, user;
    GetProcessTimes (GetCurrentProcess(), &created, &exited, &kernel, &user);
    const auto seconds = [] (FILETIME t) { return static_cast<double> ((static_cast<std::uint64_t> (t.dwHighDateTime) << 32) | t.dwLowDateTime) * 1e-7; };
    return seconds (kernel) + seconds (user);
}

// A left click at a point of the editor's window, in its physical pixels, through the system's
// input queue as a mouse's click arrives.
void click (HWND editorWindow, int x, int y)
{
    POINT where { x, y };
    ClientToScreen (editorWindow, &where);
    SetCursorPos (where.x, where.y);
    pumpMessages (100);
    INPUT input[1] {};
    input[0].type = INPUT_MOUSE;
    input[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    SendInput (1, input, sizeof (INPUT));
    pumpMessages (100);
    input[0].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput (1, input, sizeof (INPUT));
    pumpMessages (300);
}

struct ScaledEditor
{
    HWND frame;
    int width, height;
};

// What a musician sees and does at this DPI: the pedal whole and sharp at the window's size, as the
// Linux editor draws it at that pixel size; the footswitch and the lever answer where they are drawn;
// the editor at rest costs little. `value` reads a parameter's normalised value ("active", "mode").
void checkScaledEditor (const char* format, const ScaledEditor& shown, const juce::Image& reference, const std::function<double (const char*)>& value)
{
    auto* editorWindow = GetWindow (shown.frame, GW_CHILD);
    ASSERT_NE (editorWindow, nullptr);
    RECT client {};
    GetClientRect (editorWindow, &client);
    EXPECT_EQ (client.right, shown.width) << "the editor's window is not the host's size";
    EXPECT_EQ (client.bottom, shown.height) << "the editor's window is not the host's size";

    const auto picture = capture (shown.frame, shown.width, shown.height);
    if (const auto* folder = std::getenv ("OSSICK_PICTURE_DIR"))
    {
        juce::MemoryOutputStream stream;
        juce::PNGImageFormat().writeImageToStream (picture, stream);
        std::ofstream (std::string (folder) + "/windows-" + format + "-" + std::to_string (dpiUnderTest()) + "dpi.png", std::ios::binary)
            .write (static_cast<const char*> (stream.getData()), static_cast<std::streamsize> (stream.getDataSize()));
    }
    const auto total = shown.width * shown.height;
    const auto apart = pixelsApart (picture, reference, 8);
    const auto sharpness = detail (picture) / detail (reference);
    std::printf ("%s at %d DPI, %d x %d: pixels more than 8 levels apart from the Linux editor %.3f %%, detail %.3f of its\n",
                 format, dpiUnderTest(), shown.width, shown.height, 100.0 * apart / total, sharpness);
    // At a whole scale the two are drawn alike. At a fractional one the Linux window, whole pixels
    // tall, scales its height by a hair less than its width (1066 / 711 at 150 %), so edges land a
    // fraction of a pixel apart (1 to 2 % of the pixels); the pedal shifted by one pixel differs in
    // 4.5 % to 6.5 %, cut off or drawn at its own size in far more.
    const auto wholeScale = dpiUnderTest() % 96 == 0;
    EXPECT_LT (apart, wholeScale ? total / 200 : total * 3 / 100) << "the pedal is not drawn as the Linux editor draws it at this scale";
    EXPECT_GT (sharpness, 0.95) << "the pedal is drawn blurred";

    // At rest the editor repaints every 50 ms; on Windows the skin is drawn in software.
    const auto before = processSeconds();
    const auto start = std::chrono::steady_clock::now();
    pumpMessages (2000);
    const auto wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    std::printf ("%s at %d DPI at rest: %.1f %% of one core\n", format, dpiUnderTest(), 100.0 * (processSeconds() - before) / wall);

    // Where the Linux editor's test clicks, in the photograph's own pixels.
    const auto geometry = SkinGeometry::forWidth (makePedalDefinition().skinArea, shown.width);
    const auto at = [&] (int skinX, int skinY) { return std::pair (juce::roundToInt (geometry.mapX (skinX)), juce::roundToInt (geometry.mapY (skinY))); };
    const auto [footX, footY] = at (627, 880);
    click (editorWindow, footX, footY);
    EXPECT_EQ (value ("active"), 0.0) << "the footswitch did not answer a click at " << footX << ", " << footY;
    const auto [leverX, leverY] = at (1000, 470); // "Principia"
    click (editorWindow, leverX, leverY);
    EXPECT_EQ (value ("mode"), 1.0) << "the lever did not answer a click at " << leverX << ", " << leverY;
}

// The editor's 640 x 711 times the screen's scale, to the pixel (the Linux editor's window at
// that scale may round the half pixel the other way).
void expectScaledSize (int width, int height, const juce::Image& reference)
{
    const auto scale = dpiUnderTest() / 96.0;
    EXPECT_NEAR (width, 640 * scale, 1.0) << "the editor does not ask for its scaled size";
    EXPECT_NEAR (height, 711 * scale, 1.0) << "the editor does not ask for its scaled size";
    EXPECT_NEAR (width, reference.getWidth(), 1);
    EXPECT_NEAR (height, reference.getHeight(), 1);
}

TEST (Vst3WindowsView, FollowsTheScreensDpiAsADpiAwareHostAsksIt)
{
    const auto dpi = dpiUnderTest();
    if (dpi == 0)
        GTEST_SKIP() << "run by view_test.sh for each DPI of its table";
    ASSERT_TRUE (isPerMonitorDpiAware());
    ASSERT_EQ (user32<UINT (WINAPI*)()> ("GetDpiForSystem")(), static_cast<UINT> (dpi)) << "Wine's LogPixels";
    const auto reference = loadPicture (std::getenv ("OSSICK_LINUX_EDITOR_PNG"));
    ASSERT_TRUE (reference.isValid());

    auto plugin = makePlugin();
    ASSERT_NE (plugin, nullptr);
    auto view = owned (plugin->controller->createView (Vst::ViewType::kEditor));
    ASSERT_NE (view, nullptr);
    auto* frame = makeHostWindow (100, 100);
    WindowsHostFrame hostFrame (frame);
    ASSERT_EQ (view->setFrame (&hostFrame), kResultOk);
    FUnknownPtr<IPlugViewContentScaleSupport> scaling (view);
    ASSERT_TRUE (scaling);
    EXPECT_EQ (scaling->setContentScaleFactor (static_cast<float> (dpi / 96.0)), kResultOk);

    ViewRect size {};
    ASSERT_EQ (view->getSize (&size), kResultOk);
    expectScaledSize (size.getWidth(), size.getHeight(), reference);
    hostFrame.resizeView (view, &size);
    ASSERT_EQ (view->attached (frame, kPlatformTypeHWND), kResultOk);
    pumpMessages (2000);

    const ScaledEditor shown { frame, size.getWidth(), size.getHeight() };
    checkScaledEditor ("VST3", shown, reference, [&] (const char* id)
                       {
                           const auto parameter = id == std::string ("active") ? parameterTable[6].id : parameterTable[5].id;
                           return plugin->controller->getParamNormalized (parameter);
                       });
    closeViewAndRelease (view, frame, plugin);
}

TEST (ClapWindowsView, FollowsTheScreensDpiAsADpiAwareHostAsksIt)
{
    const auto dpi = dpiUnderTest();
    if (dpi == 0)
        GTEST_SKIP() << "run by view_test.sh for each DPI of its table";
    ASSERT_TRUE (isPerMonitorDpiAware());
    const auto reference = loadPicture (std::getenv ("OSSICK_LINUX_EDITOR_PNG"));
    ASSERT_TRUE (reference.isValid());

    // In the order the CLAP headers give an embedding host: create, set_scale, get_size, set_parent, show.
    claptest::Host host;
    auto clap = std::make_unique<claptest::Instance> (host);
    ASSERT_TRUE (clap->ready);
    ASSERT_TRUE (clap->gui->create (clap->plugin, CLAP_WINDOW_API_WIN32, false));
    EXPECT_TRUE (clap->gui->set_scale (clap->plugin, dpi / 96.0));
    uint32_t width = 0, height = 0;
    ASSERT_TRUE (clap->gui->get_size (clap->plugin, &width, &height));
    expectScaledSize (static_cast<int> (width), static_cast<int> (height), reference);
    auto* frame = makeHostWindow (static_cast<int> (width), static_cast<int> (height));
    clap_window_t parent { CLAP_WINDOW_API_WIN32, {} };
    parent.win32 = frame;
    ASSERT_TRUE (clap->gui->set_parent (clap->plugin, &parent));
    ASSERT_TRUE (clap->gui->show (clap->plugin));
    pumpMessages (2000);

    const ScaledEditor shown { frame, static_cast<int> (width), static_cast<int> (height) };
    checkScaledEditor ("CLAP", shown, reference, [&] (const char* id)
                       {
                           const auto parameter = id == std::string ("active") ? parameterTable[6] : parameterTable[5];
                           return clap->value (parameter.id) / std::max (1, parameter.stepCount);
                       });
    destroyEditorAndPlugin (clap, frame, host);
}
} // namespace

namespace
{
// Esc pressed in the editor's window, and a host that closes the editor for it, removing and
// releasing the view in the middle of its handling of that key, then runs its message loop on:
// the host's loop sees the key first (as hosts with keyboard shortcuts do), or the host's window
// gets it from the editor's, or a keyboard hook of the host's fires while the key is fetched.
enum class EscapeRoute
{
    hostsLoop,
    hostsWindow,
    keyboardHook,
};

std::function<void()> closeEditorForEscape;

LRESULT CALLBACK escapeClosingFrameProc (HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_KEYDOWN && wParam == VK_ESCAPE && closeEditorForEscape)
        std::exchange (closeEditorForEscape, nullptr)();
    return DefWindowProcW (window, message, wParam, lParam);
}

LRESULT CALLBACK escapeClosingHook (int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HC_ACTION && wParam == VK_ESCAPE && (lParam & (1u << 31)) == 0 && closeEditorForEscape)
        std::exchange (closeEditorForEscape, nullptr)();
    return CallNextHookEx (nullptr, code, wParam, lParam);
}

// Presses and releases Esc in the editor's window, then runs the host's loop for ms milliseconds.
void pressEscape (HWND editorWindow, EscapeRoute route, int ms)
{
    SetFocus (editorWindow);
    const auto down = static_cast<LPARAM> (1 | (MapVirtualKeyW (VK_ESCAPE, MAPVK_VK_TO_VSC) << 16));
    PostMessageW (editorWindow, WM_KEYDOWN, VK_ESCAPE, down);
    PostMessageW (editorWindow, WM_KEYUP, VK_ESCAPE, down | (1 << 30) | (1u << 31));
    HHOOK hook = route == EscapeRoute::keyboardHook ? SetWindowsHookExW (WH_KEYBOARD, escapeClosingHook, nullptr, GetCurrentThreadId()) : nullptr;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);
    while (std::chrono::steady_clock::now() < end)
    {
        MSG message;
        while (PeekMessageW (&message, nullptr, 0, 0, PM_REMOVE))
        {
            if (route == EscapeRoute::hostsLoop && message.message == WM_KEYDOWN && message.wParam == VK_ESCAPE && closeEditorForEscape)
            {
                std::exchange (closeEditorForEscape, nullptr)();
                continue;
            }
            TranslateMessage (&message);
            DispatchMessageW (&message);
        }
        Sleep (5);
    }
    if (hook != nullptr)
        UnhookWindowsHookEx (hook);
}

// Esc in the editor shown in the host's `frame`, with a host that closes the editor (`close`) and
// its window when it sees the key: it sees it, the editor's window goes, the loop runs on.
void expectEscapeClosesTheEditor (HWND frame, EscapeRoute route, const std::function<void()>& close)
{
    auto* editorWindow = GetWindow (frame, GW_CHILD);
    ASSERT_NE (editorWindow, nullptr);
    bool closed = false;
    closeEditorForEscape = [&]
    {
        close();
        DestroyWindow (frame);
        closed = true;
    };
    {
        const Watchdog watchdog ("the host's loop after Esc closed the editor", 30);
        pressEscape (editorWindow, route, 400);
    }
    closeEditorForEscape = nullptr;
    EXPECT_TRUE (closed) << "the host never saw Esc";
    EXPECT_FALSE (IsWindow (editorWindow)) << "the editor's window outlived its view";
    if (! closed)
    {
        close();
        DestroyWindow (frame);
    }
}

TEST (Vst3WindowsView, EscClosingTheEditorInsideItsKeyHandlingLeavesTheHostRunning)
{
    auto plugin = makePlugin();
    ASSERT_NE (plugin, nullptr);
    for (auto route : { EscapeRoute::hostsLoop, EscapeRoute::hostsWindow, EscapeRoute::keyboardHook, EscapeRoute::hostsWindow })
    {
        SCOPED_TRACE (static_cast<int> (route));
        auto view = owned (plugin->controller->createView (Vst::ViewType::kEditor));
        ASSERT_NE (view, nullptr);
        ViewRect size {};
        ASSERT_EQ (view->getSize (&size), kResultOk);
        auto* frame = makeHostWindow (size.getWidth(), size.getHeight(), escapeClosingFrameProc);
        ASSERT_EQ (view->attached (frame, kPlatformTypeHWND), kResultOk);
        pumpMessages (300);
        expectEscapeClosesTheEditor (frame, route, [&]
                                     {
                                         EXPECT_EQ (view->removed(), kResultOk);
                                         view = nullptr;
                                     });
    }

    // The plug-in carries on: a new editor opens and draws.
    auto view = owned (plugin->controller->createView (Vst::ViewType::kEditor));
    ASSERT_NE (view, nullptr);
    auto* frame = makeHostWindow (640, 711);
    ASSERT_EQ (view->attached (frame, kPlatformTypeHWND), kResultOk);
    pumpMessages (500);
    EXPECT_GT (detail (capture (frame, 640, 711)), 0.01) << "the editor opened after Esc draws nothing";
    EXPECT_EQ (view->removed(), kResultOk);
    view = nullptr;
    DestroyWindow (frame);
    const Watchdog watchdog ("releasing the plug-in", 30);
    plugin = nullptr;
}

TEST (ClapWindowsView, EscClosingTheEditorInsideItsKeyHandlingLeavesTheHostRunning)
{
    claptest::Host host;
    auto clap = std::make_unique<claptest::Instance> (host);
    ASSERT_TRUE (clap->ready);
    for (auto route : { EscapeRoute::hostsLoop, EscapeRoute::hostsWindow, EscapeRoute::keyboardHook })
    {
        SCOPED_TRACE (static_cast<int> (route));
        ASSERT_TRUE (clap->gui->create (clap->plugin, CLAP_WINDOW_API_WIN32, false));
        auto* frame = makeHostWindow (640, 711, escapeClosingFrameProc);
        clap_window_t parent { CLAP_WINDOW_API_WIN32, {} };
        parent.win32 = frame;
        ASSERT_TRUE (clap->gui->set_parent (clap->plugin, &parent));
        ASSERT_TRUE (clap->gui->show (clap->plugin));
        pumpMessages (300);
        expectEscapeClosesTheEditor (frame, route, [&] { clap->gui->destroy (clap->plugin); });
    }
    const Watchdog watchdog ("destroying the CLAP plug-in", 30);
    clap.reset();
    EXPECT_TRUE (host.wrongThread.empty());
}
} // namespace
