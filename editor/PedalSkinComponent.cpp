// SPDX-License-Identifier: AGPL-3.0-or-later
#include "editor/PedalSkinComponent.h"
#include "editor/SkinGeometry.h"

namespace
{
// Builds a pedal's controls from its definition, lays them out over the skin and paints the skin,
// lamps and levers beneath them. Children and lever images are created in the order of the
// definition's lists, and layout and painting pair them up again by index, so those orders must
// stay the same. Knobs and switches write to the parameters, while lamps and levers read the
// current values at each paint, which a timer triggers. With caching on, paint prepares one
// device-pixel image of the skin, and the knobs, painted after their parent, draw into their own
// squares of it.
constexpr int repaintIntervalMs = 50;
constexpr float shadeSolidUntil = 0.65f;      // fraction of the shade radius
constexpr float derivedLampRadius = 0.58f;    // of the shade radius, when the definition gives none
constexpr float rimDarkening = 0.625f;
constexpr float rimThicknessPerRadius = 0.12f;
constexpr float minimumRimThickness = 1.0f;
} // namespace

PedalSkinComponent::PedalSkinComponent (const PedalDefinition& definitionToUse, juce::AudioProcessorValueTreeState& state, const juce::String& prefix)
    : definition (definitionToUse),
      apvts (state),
      parameterPrefix (prefix)
{
    skinImage = juce::ImageCache::getFromMemory (definition.skinImageData, definition.skinImageSize);

    for (const auto& knob : definition.knobs)
    {
        const auto side = definition.knobRadius * 2;
        auto picture = skinImage.getClippedImage ({ knob.centreX - definition.knobRadius, knob.centreY - definition.knobRadius, side, side });
        auto* sprite = knobSprites.add (new KnobSprite (picture, knob.rotationRangeDegrees, knob.rotationOffsetDegrees));
        addAndMakeVisible (sprite);

        const auto parameterId = parameterPrefix + knob.parameterId;
        // The attachment comes before the double-click value because it gives the slider the
        // parameter's range. The default is a proportion from 0 to 1 and has to be converted
        // through that range.
        sliderAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (apvts, parameterId, *sprite));

        if (auto* parameter = apvts.getParameter (parameterId))
            sprite->setDoubleClickReturnValue (true, sprite->proportionOfLengthToValue (parameter->getDefaultValue()));
    }

    for (const auto& footSwitch : definition.footSwitches)
    {
        auto* area = footSwitchAreas.add (new FootSwitchArea());
        area->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        area->onClick = [this, parameterId = parameterPrefix + footSwitch.parameterId] {
            if (auto* parameter = apvts.getParameter (parameterId))
                // Exactly 0.5 counts as off, so it turns on. A toggle opens no gesture.
                parameter->setValueNotifyingHost (parameter->getValue() > 0.5f ? 0.0f : 1.0f);
        };
        addAndMakeVisible (area);
    }

    for (const auto& modeSwitch : definition.modeSwitches)
    {
        // An image that fails to load is still added, so that the index keeps matching the
        // definition; paint skips it.
        leverImages.push_back (juce::ImageCache::getFromMemory (modeSwitch.spriteImageData, modeSwitch.spriteImageSize));

        auto* area = modeSwitchAreas.add (new ModeSwitchArea());
        area->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        area->numPositions = modeSwitch.numPositions;
        area->onPositionChosen = [this, parameterId = parameterPrefix + modeSwitch.parameterId] (int position) {
            if (auto* parameter = apvts.getParameter (parameterId))
            {
                parameter->beginChangeGesture();
                // The host takes values from 0 to 1, so the position is converted through the
                // parameter's range: position 1 in a range of 0 to 2 becomes 0.5.
                parameter->setValueNotifyingHost (parameter->convertTo0to1 (static_cast<float> (position)));
                parameter->endChangeGesture();
            }
        };
        addAndMakeVisible (area);
    }

    setOpaque (true); // black, then the skin, over every pixel
    startTimer (repaintIntervalMs);
}

PedalSkinComponent::~PedalSkinComponent() = default;

// Adds the prefix itself, so callers pass the id as the definition has it. The value is in the
// parameter's own range, not 0 to 1, which lets paint round it straight to a lever position.
std::atomic<float>* PedalSkinComponent::currentValue (const juce::String& parameterId) const
{
    // Null when no parameter has the id: the control is inert.
    return apvts.getRawParameterValue (parameterPrefix + parameterId);
}

void PedalSkinComponent::resized()
{
    const auto geometry = SkinGeometry::forWidth (definition.skinArea, getWidth());

    for (int i = 0; i < knobSprites.size(); ++i)
    {
        const auto& knob = definition.knobs[static_cast<size_t> (i)];
        knobSprites[i]->setBounds (geometry.mapSquare ({ knob.centreX, knob.centreY }, definition.knobRadius));
    }

    for (int i = 0; i < footSwitchAreas.size(); ++i)
    {
        const auto& footSwitch = definition.footSwitches[static_cast<size_t> (i)];
        footSwitchAreas[i]->setBounds (geometry.mapSquare (footSwitch.centre, footSwitch.hitRadius));
    }

    for (int i = 0; i < modeSwitchAreas.size(); ++i)
        modeSwitchAreas[i]->setBounds (geometry.mapRectangle (definition.modeSwitches[static_cast<size_t> (i)].hitArea));
}

void PedalSkinComponent::setPictureCaching (bool shouldCache)
{
    pictureCaching = shouldCache;
    // The knobs' canvases share this image's pixels, so both are dropped together. A scale of zero
    // matches no scale that paint accepts, so the next cached paint builds the image anew.
    scaledSkin = {};
    scaledSkinScale = 0.0f;
    for (auto* knob : knobSprites)
        knob->setPictureCanvas ({}, {}, {}, 1.0f);
    repaint();
}

void PedalSkinComponent::paintSkin (juce::Graphics& g) const
{
    g.fillAll (juce::Colour (0xff000000));
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    const auto& area = definition.skinArea;
    g.drawImage (skinImage, 0, 0, getWidth(), getHeight(), area.getX(), area.getY(), area.getWidth(), area.getHeight());
}

void PedalSkinComponent::prepareScaledSkin (float scale)
{
    const auto deviceArea = (getLocalBounds().toFloat() * scale).getSmallestIntegerContainer();
    // Size alone is not enough: a width of 301 rounds up to 452 pixels at a scale of 1.5 and also
    // at 1.501, but the skin is resampled differently.
    if (scaledSkin.getBounds() == deviceArea && juce::exactlyEqual (scaledSkinScale, scale))
        return;

    // The pixels start out uncleared; the black fill in paintSkin covers them before the skin is
    // drawn.
    scaledSkin = juce::Image (juce::Image::ARGB, deviceArea.getWidth(), deviceArea.getHeight(), false);
    scaledSkinScale = scale;
    {
        // The inner scope ends this drawing before the loop below copies parts of the image.
        juce::Graphics g (scaledSkin);
        g.addTransform (juce::AffineTransform::scale (scale));
        paintSkin (g);
    }
    // Each knob draws its picture into its own square of this image, over a copy of the skin there.
    for (auto* knob : knobSprites)
    {
        // Rounded outwards to whole pixels: at a scale of 1.5, a knob at x 11 and 81 wide spans
        // 16.5 to 138, so its square runs from 16 to 138.
        const auto square = (knob->getBounds().toFloat() * scale).getSmallestIntegerContainer().getIntersection (scaledSkin.getBounds());
        const auto canvas = scaledSkin.getClippedImage (square);
        // The clipped canvas shares pixels with scaledSkin, while the copy is separate. It has to
        // be taken now, while the square still holds bare skin and no knob.
        knob->setPictureCanvas (canvas, canvas.createCopy(), square.getPosition(), scale);
    }
}

void PedalSkinComponent::paint (juce::Graphics& g)
{
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (pictureCaching && ! getLocalBounds().isEmpty() && scale > 0.0f)
    {
        prepareScaledSkin (scale);
        // Kept in device pixels, so copied one to one at any display scale.
        const juce::Graphics::ScopedSaveState unscaled (g);
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        // The kept image also carries the knobs' last pictures, and each knob then paints its
        // current one over its own place.
        g.drawImageTransformed (scaledSkin, juce::AffineTransform::scale (1.0f / scale));
    }
    else
    {
        paintSkin (g);
    }
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    const auto geometry = SkinGeometry::forWidth (definition.skinArea, getWidth());

    for (const auto& footSwitch : definition.footSwitches)
        paintLamp (g, footSwitch, geometry);

    for (size_t i = 0; i < definition.modeSwitches.size(); ++i)
    {
        const auto& modeSwitch = definition.modeSwitches[i];
        const auto& lever = leverImages[i];
        auto* value = currentValue (modeSwitch.parameterId);
        if (! lever.isValid() || value == nullptr)
            continue;

        // Out-of-range values are held to the end positions: with three positions, 1.6 rounds to 2
        // and 7 is limited to 2.
        const auto frame = juce::jlimit (0, modeSwitch.numPositions - 1, juce::roundToInt (value->load()));
        const auto destination = geometry.mapRectangle (modeSwitch.spriteArea);
        const auto& sprite = modeSwitch.spriteArea;
        // The frames are stacked downwards in the lever image, each the size of spriteArea in skin
        // pixels; at a height of 60, frame 2 starts at row 120.
        g.drawImage (lever, destination.getX(), destination.getY(), destination.getWidth(), destination.getHeight(),
                     0, frame * sprite.getHeight(), sprite.getWidth(), sprite.getHeight());
    }
}

void PedalSkinComponent::paintLamp (juce::Graphics& g, const FootSwitchDefinition& footSwitch, const SkinGeometry& geometry) const
{
    // The photograph shows the lamp lit; only an off switch is painted over.
    auto* value = currentValue (footSwitch.parameterId);
    if (value == nullptr || ! (value->load() < 0.5f))
        return;

    // Unrounded: the lamp is drawn at the exact scaled position.
    const auto cx = geometry.mapX (footSwitch.lampCentre.x);
    const auto cy = geometry.mapY (footSwitch.lampCentre.y);
    const auto shadeRadius = geometry.mapLength (footSwitch.glowRadius);

    // The outer colour is the glow colour at zero alpha, so the shade fades without changing hue.
    // For a shade radius of 20 it is solid up to 13 and gone at 20.
    juce::ColourGradient shade (footSwitch.glowColour, cx, cy, footSwitch.glowColour.withAlpha (static_cast<juce::uint8> (0)), cx + shadeRadius, cy, true);
    shade.addColour (shadeSolidUntil, footSwitch.glowColour);
    g.setGradientFill (shade);
    g.fillEllipse (cx - shadeRadius, cy - shadeRadius, shadeRadius * 2.0f, shadeRadius * 2.0f);

    // A fully transparent lamp colour means that the shade alone covers the lamp.
    if (footSwitch.lampColour.getAlpha() == 0)
        return;

    // A radius of zero or less counts as not given: a shade radius of 20 then yields a lamp radius
    // of 11.6.
    const auto r = footSwitch.lampRadius > 0 ? geometry.mapLength (footSwitch.lampRadius) : derivedLampRadius * shadeRadius;
    g.setColour (footSwitch.lampColour);
    g.fillEllipse (cx - r, cy - r, r * 2.0f, r * 2.0f);

    const auto& lamp = footSwitch.lampColour;
    // The product is cut to a whole number, so a channel of 200 becomes 125 and one of 201 does
    // too.
    const auto darken = [] (juce::uint8 c) { return static_cast<juce::uint8> (static_cast<float> (c) * rimDarkening); };
    g.setColour (juce::Colour (darken (lamp.getRed()), darken (lamp.getGreen()), darken (lamp.getBlue()), lamp.getAlpha()));
    // The rim grows with the lamp but keeps a minimum: a radius of 20 gives 2.4, while a radius of
    // 5 would give 0.6 and is raised to 1.
    g.drawEllipse (cx - r, cy - r, r * 2.0f, r * 2.0f, juce::jmax (rimThicknessPerRadius * r, minimumRimThickness));
}

void PedalSkinComponent::timerCallback()
{
    // Lamps and levers have no listener on their parameters, so this is how a change made by the
    // host reaches the screen.
    repaint();
}
