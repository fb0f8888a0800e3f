// SPDX-License-Identifier: AGPL-3.0-or-later
#include "tests/WindowManagerAtoms.h"

#if defined(__linux__)
    #include <X11/Xlib.h>

    #include <initializer_list>

// Must run before the plug-in's windowing looks these atoms up; repeat calls reuse one connection.
void internWindowManagerAtoms()
{
    static Display* display = XOpenDisplay (nullptr); // kept open: the atoms live while a client does
    // A failed open is not retried on later calls, since the static keeps the null.
    if (display == nullptr)
        return;
    // False makes the server create a missing atom and return an existing one unchanged.
    for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE",
                              "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE_NORMAL",
                              "_NET_WM_WINDOW_TYPE_DIALOG", "_MOTIF_WM_HINTS", "_NET_FRAME_EXTENTS", "_NET_WORKAREA" })
        XInternAtom (display, name, False);
    XFlush (display);
}
#else
// Elsewhere a no-op, so callers need no platform check.
void internWindowManagerAtoms() {}
#endif
