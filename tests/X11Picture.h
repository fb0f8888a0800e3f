// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// What the X server shows of a host's window, plug-in views included, and comparisons of such
// pictures, for the tests that embed a plug-in's view as a Linux host does.
#include <gtest/gtest.h>

// After the test framework, whose names X11's macros (None, Bool) would break.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// A window's pixels as the X server shows them, children included.
struct Picture
{
    int width = 0, height = 0;
    std::vector<std::uint32_t> rgb;

    std::uint32_t at (int x, int y) const { return rgb[static_cast<size_t> (y * width + x)]; }

    static int channelDifference (std::uint32_t a, std::uint32_t b)
    {
        int largest = 0;
        for (int shift : { 0, 8, 16 })
            largest = std::max (largest, std::abs (static_cast<int> ((a >> shift) & 0xff) - static_cast<int> ((b >> shift) & 0xff)));
        return largest;
    }
};

inline Picture capture (Display* display, Window window, int width, int height)
{
    Picture picture { width, height, {} };
    auto* image = XGetImage (display, window, 0, 0, static_cast<unsigned> (width), static_cast<unsigned> (height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return {};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.rgb.push_back (static_cast<std::uint32_t> (XGetPixel (image, x, y)) & 0xffffffu);
    XDestroyImage (image);
    return picture;
}


// Windows off the pedal's proportions, wider and taller, and where its 640 x 711 picture lands.
struct OffProportionSize
{
    int width, height;
    int frameX, frameY;
};
inline constexpr OffProportionSize offProportionSizes[] = { { 760, 711, 60, 0 }, { 640, 900, 0, 94 } };

// The largest difference of a channel between the frame of a picture at (x, y) and a reference
// picture of the frame's size, leaving out the reference's lower right corner of corner pixels
// (where a resize grip is drawn).
inline int largestDifference (const Picture& shown, int x, int y, const Picture& reference, int corner)
{
    int largest = 0;
    for (int j = 0; j < reference.height; ++j)
        for (int i = 0; i < reference.width; ++i)
            if (i < reference.width - corner || j < reference.height - corner)
                largest = std::max (largest, Picture::channelDifference (shown.at (x + i, y + j), reference.at (i, j)));
    return largest;
}

// The surround's colour beside a frame at (x, y) of width x height, for a pixel outside it: each
// side's band has its own, taken at the middle of the band's outer edge.
inline std::uint32_t surroundBeside (const Picture& shown, int x, int y, int width, int height, int i, int j)
{
    if (i < x)
        return shown.at (0, y + height / 2);
    if (i >= x + width)
        return shown.at (shown.width - 1, y + height / 2);
    if (j < y)
        return shown.at (x + width / 2, 0);
    return shown.at (x + width / 2, shown.height - 1);
}

// How many pixels outside the frame (and outside the window's lower right corner) differ from
// their side's surround colour.
inline int pixelsOffTheSurround (const Picture& shown, int x, int y, int width, int height, int corner)
{
    int off = 0;
    for (int j = 0; j < shown.height; ++j)
        for (int i = 0; i < shown.width; ++i)
        {
            const bool inFrame = i >= x && i < x + width && j >= y && j < y + height;
            const bool inCorner = i >= shown.width - corner && j >= shown.height - corner;
            if (! inFrame && ! inCorner)
                off += shown.at (i, j) == surroundBeside (shown, x, y, width, height, i, j) ? 0 : 1;
        }
    return off;
}

// The largest difference of a channel between a side's surround and the average of the pedal's
// outermost line of pixels on that side, over the sides that have a surround: a seam shows there.
inline int largestSeam (const Picture& shown, int x, int y, int width, int height)
{
    const auto averageApart = [&] (std::uint32_t band, int fromX, int fromY, int stepX, int stepY, int count)
    {
        double sums[3] {};
        for (int k = 0; k < count; ++k)
            for (int c = 0; c < 3; ++c)
                sums[c] += (shown.at (fromX + stepX * k, fromY + stepY * k) >> (8 * c)) & 0xff;
        int largest = 0;
        for (int c = 0; c < 3; ++c)
            largest = std::max (largest, std::abs (static_cast<int> (std::lround (sums[c] / count)) - static_cast<int> ((band >> (8 * c)) & 0xff)));
        return largest;
    };
    int largest = 0;
    if (x > 0)
        largest = std::max (largest, averageApart (shown.at (0, y + height / 2), x, y, 0, 1, height));
    if (x + width < shown.width)
        largest = std::max (largest, averageApart (shown.at (shown.width - 1, y + height / 2), x + width - 1, y, 0, 1, height));
    if (y > 0)
        largest = std::max (largest, averageApart (shown.at (x + width / 2, 0), x, y, 1, 0, width));
    if (y + height < shown.height)
        largest = std::max (largest, averageApart (shown.at (x + width / 2, shown.height - 1), x, y + height - 1, 1, 0, width));
    return largest;
}

// Whether a colour is dark enough for a surround.
inline bool isDark (std::uint32_t rgb)
{
    return (rgb & 0xff) + ((rgb >> 8) & 0xff) + ((rgb >> 16) & 0xff) < 3u * 0x30u;
}

// A window of width x height that shows the pedal of the reference picture at its own size with
// its corner at (x, y), the gradients of the lamp a level or two apart at another offset, and on
// each side one dark colour that meets the pedal's edge without a seam, but for the resize grip
// in the window's lower right corner.
inline void expectFramedPedal (const Picture& shown, int x, int y, const Picture& reference, int corner)
{
    EXPECT_LE (largestDifference (shown, x, y, reference, corner), 2);
    if (x > 0)
        EXPECT_TRUE (isDark (shown.at (0, y + reference.height / 2)) && isDark (shown.at (shown.width - 1, y + reference.height / 2)));
    if (y > 0)
        EXPECT_TRUE (isDark (shown.at (x + reference.width / 2, 0)) && isDark (shown.at (x + reference.width / 2, shown.height - 1)));
    EXPECT_EQ (pixelsOffTheSurround (shown, x, y, reference.width, reference.height, corner), 0);
    EXPECT_LE (largestSeam (shown, x, y, reference.width, reference.height), 2);
}

// The pedal at its own size (the window's now), then the window resized to each size off its
// proportions by resize (width, height): each time the whole pedal framed as at its own size.
template <typename Resize>
void expectFramedAtOffProportionSizes (Display* display, Window window, Resize&& resize, int corner)
{
    const auto reference = capture (display, window, 640, 711);
    ASSERT_EQ (reference.rgb.size(), 640u * 711u);

    for (const auto& c : offProportionSizes)
    {
        SCOPED_TRACE (std::to_string (c.width) + " x " + std::to_string (c.height));
        resize (c.width, c.height);
        const auto shown = capture (display, window, c.width, c.height);
        ASSERT_EQ (shown.rgb.size(), static_cast<size_t> (c.width * c.height));
        expectFramedPedal (shown, c.frameX, c.frameY, reference, corner);
    }
}
