// SPDX-License-Identifier: AGPL-3.0-or-later
// Small X11 chores for tests of the standalone application under Xvfb:
//   ossick-x11ctl atoms              intern the atoms a window manager would have made
//   ossick-x11ctl wait NAME SECONDS  wait until a top-level window with that name is mapped
//   ossick-x11ctl close NAME         ask that window to close, as a window manager's close button does
//   ossick-x11ctl churn SECONDS      make and destroy named windows without pause, as busy programs do
#include "tests/WindowManagerAtoms.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace
{
// A window listed by XQueryTree can be destroyed before its name is read (another program's
// transient windows come and go); Xlib's default handler would exit on that BadWindow.
int ignoreVanishedWindows (Display*, XErrorEvent* error)
{
    if (error->error_code == BadWindow || error->error_code == BadDrawable)
        return 0;
    char text[256] {};
    XGetErrorText (error->display, error->error_code, text, sizeof (text));
    std::fprintf (stderr, "ossick-x11ctl: X error: %s\n", text);
    std::exit (1);
}

std::string windowName (Display* display, Window window)
{
    std::string name;
    XTextProperty property {};
    // Prefer the UTF-8 _NET_WM_NAME that modern toolkits set; fall back to WM_NAME.
    if (XGetTextProperty (display, window, &property, XInternAtom (display, "_NET_WM_NAME", False)) != 0 && property.value != nullptr)
    {
        name.assign (reinterpret_cast<const char*> (property.value), property.nitems);
        XFree (property.value);
    }
    else if (XGetWMName (display, window, &property) != 0 && property.value != nullptr)
    {
        name.assign (reinterpret_cast<const char*> (property.value), property.nitems);
        XFree (property.value);
    }
    return name;
}

Window findWindow (Display* display, Window parent, const std::string& name)
{
    Window root = 0, ignored = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, parent, &root, &ignored, &children, &count) == 0)
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i)
    {
        if (windowName (display, children[i]) == name)
        {
            XWindowAttributes attributes {};
            if (XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable)
                found = children[i];
        }
        if (found == 0)
            found = findWindow (display, children[i], name);
    }
    if (children != nullptr)
        XFree (children);
    return found;
}
} // namespace

int main (int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        std::fprintf (stderr, "ossick-x11ctl: no X display\n");
        return 1;
    }

    XSetErrorHandler (ignoreVanishedWindows);

    int result = 0;
    if (command == "atoms")
        internWindowManagerAtoms();
    else if (command == "wait" && argc == 4)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (std::atof (argv[3]));
        while (findWindow (display, DefaultRootWindow (display), argv[2]) == 0)
        {
            if (std::chrono::steady_clock::now() > deadline)
            {
                std::fprintf (stderr, "ossick-x11ctl: no window \"%s\" appeared\n", argv[2]);
                result = 1;
                break;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        }
    }
    else if (command == "close" && argc == 3)
    {
        const auto window = findWindow (display, DefaultRootWindow (display), argv[2]);
        if (window == 0)
        {
            std::fprintf (stderr, "ossick-x11ctl: no window \"%s\"\n", argv[2]);
            result = 1;
        }
        else
        {
            XEvent event {};
            event.xclient.type = ClientMessage;
            event.xclient.window = window;
            event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
            event.xclient.format = 32;
            event.xclient.data.l[0] = static_cast<long> (XInternAtom (display, "WM_DELETE_WINDOW", False));
            event.xclient.data.l[1] = CurrentTime;
            XSendEvent (display, window, False, NoEventMask, &event);
        }
    }
    else if (command == "churn" && argc == 3)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (std::atof (argv[2]));
        while (std::chrono::steady_clock::now() < deadline)
        {
            Window windows[16] {};
            for (auto& window : windows)
            {
                window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 10, 10, 0, 0, 0);
                XStoreName (display, window, "ossick-x11ctl churn");
                XMapWindow (display, window);
            }
            XFlush (display);
            for (auto window : windows)
                XDestroyWindow (display, window);
            XSync (display, False);
        }
    }
    else
    {
        std::fprintf (stderr, "usage: ossick-x11ctl atoms | wait NAME SECONDS | close NAME | churn SECONDS\n");
        result = 2;
    }

    XSync (display, False);
    XCloseDisplay (display);
    return result;
}
