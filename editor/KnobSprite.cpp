// SPDX-License-Identifier: AGPL-3.0-or-later
#include "editor/KnobSprite.h"

#include <cstring>

namespace
{
// Draws a piece of a photograph as a round knob, turned by an angle worked out from the slider's
// value. While the canvas given by the parent still fits the knob's bounds and the display scale,
// the turned picture is drawn there once per angle and then copied to the screen; otherwise it is
// drawn straight, by the same method. The bounds are remembered when the canvas is handed over, so
// moving or resizing the knob afterwards puts it back on the straight path.
constexpr int dragSensitivityPixels = 220;
constexpr int bubbleHoverTimeoutMs = 2000;
constexpr float radiansPerDegree = 0.0174532924f;
} // namespace

KnobSprite::KnobSprite (juce::Image image, float rangeDegrees, float offsetDegrees)
    : knobImage (std::move (image)),
      rotationRangeDegrees (rangeDegrees),
      rotationOffsetDegrees (offsetDegrees)
{
    setSliderStyle (juce::Slider::RotaryVerticalDrag);
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    setMouseDragSensitivity (dragSensitivityPixels);
    setDoubleClickReturnValue (true, 0.5);
    setPopupDisplayEnabled (true, true, nullptr, bubbleHoverTimeoutMs);
}

KnobSprite::~KnobSprite() = default;

float KnobSprite::getAngleRadians()
{
    // The proportion takes the slider's skew into account, so the picture follows the drag
    // position. With a range of 270 degrees and no offset, a proportion of 0.75 gives 67.5
    // degrees, about 1.178 radians.
    const auto p = static_cast<float> (valueToProportionOfLength (getValue()));
    return ((p - 0.5f) * rotationRangeDegrees + rotationOffsetDegrees) * radiansPerDegree;
}

void KnobSprite::setPictureCanvas (juce::Image newCanvas, juce::Image newBackdrop, juce::Point<int> origin, float scale)
{
    canvas = std::move (newCanvas);
    backdrop = std::move (newBackdrop);
    canvasOrigin = origin;
    canvasScale = scale;
    canvasBounds = getBounds();
    pictureDrawn = false;
}

void KnobSprite::paint (juce::Graphics& g)
{
    const auto angle = getAngleRadians();

    // The picture is kept in device pixels, for the display scale it was made at and this knob's place.
    const auto keepsPicture = canvas.isValid() && canvasBounds == getBounds() && backdrop.getBounds() == canvas.getBounds()
                              && canvas.getFormat() == backdrop.getFormat()
                              && juce::exactlyEqual (g.getInternalContext().getPhysicalPixelScaleFactor(), canvasScale);
    if (! keepsPicture)
    {
        paintTurned (g, angle);
        return;
    }

    // From this knob's coordinates to the canvas's pixels, through the parent's device pixels.
    const auto toCanvas = juce::AffineTransform::translation (getPosition().toFloat()).scaled (canvasScale).translated (-canvasOrigin.toFloat());
    // Comparing bits rather than values lets a NaN angle match itself, so it does not force a
    // redraw on every repaint.
    if (! pictureDrawn || std::memcmp (&angle, &pictureAngle, sizeof (float)) != 0)
    {
        juce::Image::BitmapData from (backdrop, juce::Image::BitmapData::readOnly);
        juce::Image::BitmapData to (canvas, juce::Image::BitmapData::writeOnly);
        // The backdrop goes back first, or the soft rim of the old picture would show through the
        // new one. Rows are copied singly because the two images may have different line strides.
        for (int y = 0; y < from.height; ++y)
            std::memcpy (to.getLinePointer (y), from.getLinePointer (y), static_cast<size_t> (from.width * from.pixelStride));

        juce::Graphics pictureGraphics (canvas);
        pictureGraphics.addTransform (toCanvas);
        paintTurned (pictureGraphics, angle);
        pictureDrawn = true;
        pictureAngle = angle;
    }
    const juce::Graphics::ScopedSaveState unscaled (g);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed (canvas, toCanvas.inverted());
}

void KnobSprite::paintTurned (juce::Graphics& g, float angle)
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());

    // Only the circle turns; the square's corners keep showing the skin beneath.
    juce::Path circle;
    circle.addEllipse (0.0f, 0.0f, w, h);
    g.reduceClipRegion (circle);

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    if (! knobImage.isValid())
        return;

    // Width alone sets the scale, which suits a square knob: a 200 pixel image on an 80 pixel knob
    // is drawn at 0.4.
    const auto scale = w / static_cast<float> (knobImage.getWidth());
    const auto transform = juce::AffineTransform::scale (scale).rotated (angle, w * 0.5f, h * 0.5f);
    g.drawImageTransformed (knobImage, transform, false);
}
