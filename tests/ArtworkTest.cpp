// SPDX-License-Identifier: AGPL-3.0-or-later
// The embedded artwork: formats the editor relies on, the lever's transparency, and knob
// pictures that can be turned without looking wrong.
#include "core/PedalDefinition.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace
{
struct PngHeader
{
    int width = 0, height = 0, bitDepth = 0, colourType = 0, interlace = -1;
};

PngHeader readHeader (const void* data, int size)
{
    const auto* bytes = static_cast<const juce::uint8*> (data);
    static const juce::uint8 signature[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
    PngHeader h;
    if (size < 33 || std::memcmp (bytes, signature, 8) != 0 || std::memcmp (bytes + 12, "IHDR", 4) != 0)
        return h;
    h.width = (int) juce::ByteOrder::bigEndianInt (bytes + 16);
    h.height = (int) juce::ByteOrder::bigEndianInt (bytes + 20);
    h.bitDepth = bytes[24];
    h.colourType = bytes[25];
    h.interlace = bytes[28];
    return h;
}

float luminance (juce::Colour c)
{
    return 0.2126f * c.getFloatRed() + 0.7152f * c.getFloatGreen() + 0.0722f * c.getFloatBlue();
}

// Luminance of the picture turned by the given angle about its centre, box-blurred so the knurl's grooves don't count.
std::vector<float> turnedAndBlurred (const juce::Image& picture, float degrees)
{
    const int n = picture.getWidth();
    juce::Image turned (juce::Image::ARGB, n, n, true);
    {
        juce::Graphics g (turned);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImageTransformed (picture, juce::AffineTransform::rotation (juce::degreesToRadians (degrees), n * 0.5f, n * 0.5f));
    }
    std::vector<float> lum ((size_t) (n * n)), blurred ((size_t) (n * n));
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            lum[(size_t) (y * n + x)] = luminance (turned.getPixelAt (x, y));
    const int r = 3;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
        {
            float sum = 0.0f;
            int count = 0;
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx)
                    if (juce::isPositiveAndBelow (x + dx, n) && juce::isPositiveAndBelow (y + dy, n))
                    {
                        sum += lum[(size_t) ((y + dy) * n + x + dx)];
                        ++count;
                    }
            blurred[(size_t) (y * n + x)] = sum / (float) count;
        }
    return blurred;
}

// Mean difference between the picture and itself turned by the given angle, over the knob's
// circle away from the pointer (straight up, and where the turn carries it).
float asymmetry (const juce::Image& picture, float degrees)
{
    const auto a = turnedAndBlurred (picture, 0.0f);
    const auto b = turnedAndBlurred (picture, degrees);
    const int n = picture.getWidth();
    double sum = 0.0;
    int count = 0;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
        {
            const auto dx = x + 0.5f - n * 0.5f, dy = y + 0.5f - n * 0.5f;
            const auto radius = std::hypot (dx, dy);
            const auto angle = juce::radiansToDegrees (std::atan2 (dx, -dy)); // 0 = up, clockwise
            const auto nearPointer = std::abs (angle) < 30.0f || std::abs (std::remainder (angle - degrees, 360.0f)) < 30.0f;
            if (radius < 8.0f || radius > n * 0.5f - 6.0f || nearPointer)
                continue;
            sum += std::abs (a[(size_t) (y * n + x)] - b[(size_t) (y * n + x)]);
            ++count;
        }
    return (float) (sum / count);
}

// Median luminance of the skin over the part of a ring round a knob's centre that lies between
// two angles (degrees clockwise from straight up, -180 to 180).
float ringMedian (const juce::Image& skin, const KnobDefinition& knob, float innerRadius, float outerRadius, float fromDegrees, float toDegrees)
{
    std::vector<float> values;
    const auto reach = (int) std::ceil (outerRadius);
    for (int y = knob.centreY - reach; y < knob.centreY + reach; ++y)
        for (int x = knob.centreX - reach; x < knob.centreX + reach; ++x)
        {
            const auto dx = x + 0.5f - (float) knob.centreX, dy = y + 0.5f - (float) knob.centreY;
            const auto radius = std::hypot (dx, dy);
            const auto angle = juce::radiansToDegrees (std::atan2 (dx, -dy));
            if (radius >= innerRadius && radius < outerRadius && angle >= fromDegrees && angle < toDegrees)
                values.push_back (luminance (skin.getPixelAt (x, y)));
        }
    if (values.empty())
        return 0.0f;
    std::nth_element (values.begin(), values.begin() + (std::ptrdiff_t) (values.size() / 2), values.end());
    return values[values.size() / 2];
}

juce::Image decodedSkin (const PedalDefinition& d)
{
    return juce::ImageFileFormat::loadFrom (d.skinImageData, (size_t) d.skinImageSize);
}
} // namespace

TEST (Artwork, FormatsAndSizes)
{
    const auto d = makePedalDefinition();
    const auto skin = readHeader (d.skinImageData, d.skinImageSize);
    EXPECT_EQ (skin.width, 1254);
    EXPECT_EQ (skin.height, 1254);
    EXPECT_EQ (skin.bitDepth, 8);
    EXPECT_EQ (skin.colourType, 2); // RGB, no alpha
    EXPECT_EQ (skin.interlace, 0);

    const auto& ms = d.modeSwitches[0];
    const auto lever = readHeader (ms.spriteImageData, ms.spriteImageSize);
    EXPECT_EQ (lever.width, 100);
    EXPECT_EQ (lever.height, 390);
    EXPECT_EQ (lever.bitDepth, 8);
    EXPECT_EQ (lever.colourType, 6); // RGBA
    EXPECT_EQ (lever.interlace, 0);
}

TEST (Artwork, LeverIsVisibleOnlyInItsMiddleColumns)
{
    const auto d = makePedalDefinition();
    const auto& ms = d.modeSwitches[0];
    const auto lever = juce::ImageFileFormat::loadFrom (ms.spriteImageData, (size_t) ms.spriteImageSize);
    ASSERT_TRUE (lever.isValid());

    std::vector<std::vector<juce::uint32>> frames (3);
    for (int y = 0; y < lever.getHeight(); ++y)
        for (int x = 0; x < lever.getWidth(); ++x)
        {
            const auto pixel = lever.getPixelAt (x, y);
            if (x < 31 || x > 74)
            {
                ASSERT_EQ (pixel.getAlpha(), 0) << x << ", " << y;
            }
            frames[(size_t) (y / 130)].push_back (pixel.getARGB());
        }

    for (size_t f = 0; f < 3; ++f)
    {
        const auto opaque = std::count_if (frames[f].begin(), frames[f].end(), [] (juce::uint32 argb) { return (argb >> 24) == 0xff; });
        EXPECT_GT (opaque, 150) << "frame " << f;
    }
    EXPECT_NE (frames[0], frames[1]);
    EXPECT_NE (frames[1], frames[2]);
}

TEST (Artwork, KnobPicturesTurnCleanly)
{
    const auto d = makePedalDefinition();
    const auto skin = decodedSkin (d);
    ASSERT_TRUE (skin.isValid());
    const auto side = d.knobRadius * 2;

    for (const auto& knob : d.knobs)
    {
        SCOPED_TRACE (knob.parameterId);
        const auto picture = skin.getClippedImage ({ knob.centreX - d.knobRadius, knob.centreY - d.knobRadius, side, side });
        // Both ends of the sweep and two angles between, each a whole number of knurl grooves.
        for (const auto degrees : { -150.0f, -90.0f, 60.0f, 150.0f })
            EXPECT_LT (asymmetry (picture, degrees), 0.01f) << degrees << " degrees";

        // The same measure on a square cut six pixels off centre shows what "not centred" looks like.
        const auto offCentre = asymmetry (skin.getClippedImage ({ knob.centreX - d.knobRadius + 6, knob.centreY - d.knobRadius, side, side }), 150.0f);
        EXPECT_GT (offCentre, asymmetry (picture, 150.0f) * 5.0f);
    }
}

// Round each knob the paint is shaded the same all round, as under a light straight above: no
// shadow cast to one side, no sheen or handling mark reaching in, nothing of the knob spilling out.
TEST (Artwork, ShadeRoundEachKnobIsTheSameAllRound)
{
    const auto d = makePedalDefinition();
    const auto skin = decodedSkin (d);
    ASSERT_TRUE (skin.isValid());
    // Just outside the circle the editor turns, inside the scale marks (which start 6 pixels out).
    const auto inner = d.knobRadius + 1.0f, outer = d.knobRadius + 5.0f;

    for (const auto& knob : d.knobs)
    {
        SCOPED_TRACE (knob.parameterId);
        std::vector<float> sectors;
        for (float from = -180.0f; from < 180.0f; from += 30.0f)
            sectors.push_back (ringMedian (skin, knob, inner, outer, from, from + 30.0f));
        const auto [darkest, brightest] = std::minmax_element (sectors.begin(), sectors.end());
        const auto mean = std::accumulate (sectors.begin(), sectors.end(), 0.0f) / (float) sectors.size();
        // The studio's light still falls off across the pedal by a few per cent over this ring.
        EXPECT_LT ((*brightest - *darkest) / mean, 0.1f);
    }
}

// The knob's picture meets the paint round it without a step: across the circle's edge the shade
// changes no more than it does from one pixel to the next on either side.
TEST (Artwork, KnobPicturesMeetThePaintWithoutASeam)
{
    const auto d = makePedalDefinition();
    const auto skin = decodedSkin (d);
    ASSERT_TRUE (skin.isValid());
    const auto edge = (float) d.knobRadius;

    for (const auto& knob : d.knobs)
        for (float from = -180.0f; from < 180.0f; from += 90.0f)
        {
            SCOPED_TRACE (knob.parameterId + " from " + juce::String (from) + " degrees");
            const auto band = [&] (float inner) { return ringMedian (skin, knob, inner, inner + 1.0f, from, from + 90.0f); };
            const auto across = std::abs (band (edge) - band (edge - 1.0f));
            const auto alongside = std::max (std::abs (band (edge - 1.0f) - band (edge - 2.0f)), std::abs (band (edge + 1.0f) - band (edge)));
            EXPECT_LT (across, alongside + 0.01f);
        }
}

// The scale marks stand at the eleven knob positions, every 30 degrees from -150 to +150, and
// nothing as bright lies between them.
TEST (Artwork, ScaleMarksStandAtTheKnobPositionsOnly)
{
    const auto d = makePedalDefinition();
    const auto skin = decodedSkin (d);
    ASSERT_TRUE (skin.isValid());

    for (const auto& knob : d.knobs)
    {
        SCOPED_TRACE (knob.parameterId);
        float dimmestMark = 1.0f, brightestGap = 0.0f;
        for (int degrees = -180; degrees < 180; degrees += 15)
        {
            // A mark is under three pixels wide: a window of 3 degrees is about that at this radius.
            const auto value = ringMedian (skin, knob, 70.0f, 76.0f, (float) degrees - 1.5f, (float) degrees + 1.5f);
            if (degrees % 30 == 0 && std::abs (degrees) <= 150)
                dimmestMark = std::min (dimmestMark, value);
            else
                brightestGap = std::max (brightestGap, value);
        }
        EXPECT_GT (dimmestMark, brightestGap * 1.25f);
    }
}
