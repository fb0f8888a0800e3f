// SPDX-License-Identifier: AGPL-3.0-or-later
#include "tools/windowshot/XCapture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

// Reads the window over a display connection of its own, clamps the requested size to the
// window's, and converts the pixels one by one to RGB. A failed read leaves the result null.
juce::Image captureWindow (void* nativeWindow, int width, int height)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return {};

    juce::Image result;
    // The pointer carries an X window ID, a number valid across the server's connections, so it is
    // never dereferenced.
    const auto window = static_cast<Window> (reinterpret_cast<uintptr_t> (nativeWindow));
    // No more than the window has: a window on a display that scales may round its size down.
    XWindowAttributes attributes {};
    if (XGetWindowAttributes (display, window, &attributes) != 0)
    {
        width = std::min (width, attributes.width);
        height = std::min (height, attributes.height);
    }
    if (XImage* image = XGetImage (display, window, 0, 0, static_cast<unsigned> (width), static_cast<unsigned> (height), AllPlanes, ZPixmap))
    {
        // Left uncleared because the loops below write every pixel.
        result = juce::Image (juce::Image::RGB, width, height, false);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const auto pixel = XGetPixel (image, x, y);
                // Pixels are taken as 0xRRGGBB: 0x336699 gives red 0x33, green 0x66, blue 0x99,
                // and higher bits are dropped.
                result.setPixelAt (x, y, juce::Colour (static_cast<juce::uint8> ((pixel >> 16) & 0xff), static_cast<juce::uint8> ((pixel >> 8) & 0xff), static_cast<juce::uint8> (pixel & 0xff)));
            }
        XDestroyImage (image);
    }
    XCloseDisplay (display);
    return result;
}
