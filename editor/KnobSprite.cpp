#include "editor/KnobSprite.h"

namespace
{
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
    const auto p = static_cast<float> (valueToProportionOfLength (getValue()));
    return ((p - 0.5f) * rotationRangeDegrees + rotationOffsetDegrees) * radiansPerDegree;
}

void KnobSprite::paint (juce::Graphics& g)
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());

    // Only the circle turns; the square's corners keep showing the skin beneath.
    juce::Path circle;
    circle.addEllipse (0.0f, 0.0f, w, h);
    g.reduceClipRegion (circle);

    const auto angle = getAngleRadians();
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    if (! knobImage.isValid())
        return;

    const auto scale = w / static_cast<float> (knobImage.getWidth());
    const auto transform = juce::AffineTransform::scale (scale).rotated (angle, w * 0.5f, h * 0.5f);
    g.drawImageTransformed (knobImage, transform, false);
}
