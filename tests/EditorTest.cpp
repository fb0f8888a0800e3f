// SPDX-License-Identifier: AGPL-3.0-or-later
// The editor in a real window (the tests run under Xvfb), driven with mouse events through
// the window's own event path.
#include "core/PedalPluginProcessor.h"
#include "editor/PedalPluginEditor.h"
#include "editor/SkinGeometry.h"
#include "tests/MessagePump.h"
#include "tests/WindowManagerAtoms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace
{
// Counts a parameter's callbacks, so that a test can tell a value change wrapped in a gesture from
// a bare one. The parameter keeps a plain pointer to its listener, so each test removes the
// counter before it goes out of scope.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    int begins = 0, ends = 0, changes = 0;
    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool starting) override { (starting ? begins : ends) += 1; }
};

// An editor on the desktop, with a mouse that clicks through the window's peer.
struct EditorFixture : testing::Test
{
    // Declared before the editor, which refers to it. Members are destroyed in reverse order, so
    // the processor outlives the editor even without the reset in TearDown.
    PedalPluginProcessor processor { makePedalDefinition() };
    std::unique_ptr<PedalPluginEditor> editor;
    // Event time in milliseconds, moved on by hand. Whether two presses make a double click
    // therefore depends on the steps a test takes and not on how fast the machine runs.
    juce::int64 clock = juce::Time::currentTimeMillis();

    void SetUp() override
    {
        internWindowManagerAtoms();
        open();
        // The mouse is the desktop's: a button an earlier test left down would make the first
        // click of this one a drag.
        release ({ 1.0f, 1.0f });
    }
    void TearDown() override { editor.reset(); }

    // Also called by tests that close the editor and want a new one. Putting the editor on the
    // desktop gives it the peer that mouse() sends its events through.
    void open()
    {
        editor = std::make_unique<PedalPluginEditor> (processor);
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
        settle();
    }

    // Belongs to the current editor. After editor.reset() this reference, and those to knobs and
    // switch areas taken from it, are dangling and must be fetched again.
    PedalSkinComponent& skin() { return editor->getSkinComponent(); }

    // Runs the message loop for a while, so that queued messages and timer callbacks get their
    // turn before a test looks at the result.
    static void settle (int ms = 10) { pumpMessages (ms); }

    // Feeds one mouse event to the window. The position is relative to the peer's window, which
    // matches editor coordinates as long as the editor sits at that window's top left, also when
    // it is a child of a host view. The ASSERT leaves only this helper, not the test that called
    // it.
    void mouse (juce::Point<float> positionInEditor, juce::ModifierKeys mods)
    {
        auto* peer = editor->getPeer();
        ASSERT_NE (peer, nullptr);
        clock += 5;
        // A window system keeps the keyboard modifiers here; the event carries the buttons.
        juce::ModifierKeys::currentModifiers = mods;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, positionInEditor, mods,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, clock);
    }

    // The left button is added to any extra modifiers, so a press with Alt carries both flags.
    void press (juce::Point<float> p, juce::ModifierKeys extra = {}) { mouse (p, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | extra.getRawFlags())); }
    void drag (juce::Point<float> p) { mouse (p, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)); }
    // No flags at all means no button is down: after a press this is the button coming up,
    // otherwise it is just a move.
    void release (juce::Point<float> p) { mouse (p, {}); }

    void click (juce::Point<float> p, juce::ModifierKeys extra = {})
    {
        press (p, extra);
        release (p);
        clock += 600; // beyond the double-click time
    }

    juce::Point<float> centreOf (juce::Component& c) { return editor->getLocalPoint (&c, c.getLocalBounds().getCentre()).toFloat(); }

    // The id must exist: getParameter returns null for an unknown one, and it is dereferenced
    // here.
    juce::RangedAudioParameter& parameter (const char* id) { return *processor.apvts.getParameter (id); }
    // The value in the parameter's own range, such as 2 for the third mode, whereas
    // setValueNotifyingHost takes a value from 0 to 1.
    float raw (const char* id) { return processor.apvts.getRawParameterValue (id)->load(); }

    juce::Image render (int width)
    {
        // The height follows from the skin area's 1075 by 1195 pixels: a width of 640 gives
        // 711.44, rounded to 711.
        editor->setSize (width, juce::roundToInt (width / (1075.0 / 1195.0)));
        juce::Image image (juce::Image::RGB, skin().getWidth(), skin().getHeight(), true);
        juce::Graphics g (image);
        skin().paintEntireComponent (g, true);
        return image;
    }
};

// The skin as the component draws it, without anything painted over it.
juce::Image bareSkin (int width, int height)
{
    // Stretches the definition's skin area over the whole image. Callers compare the result with
    // the component's own drawing pixel by pixel, so the size, the black ground and the resampling
    // quality must match what the component uses.
    const auto definition = makePedalDefinition();
    auto skin = juce::ImageCache::getFromMemory (definition.skinImageData, definition.skinImageSize);
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::black);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    const auto& a = definition.skinArea;
    g.drawImage (skin, 0, 0, width, height, a.getX(), a.getY(), a.getWidth(), a.getHeight());
    return image;
}

// Exact equality of colours. An empty region counts as the same, and pixels outside both images
// compare equal too, so the region must lie inside the images for the answer to mean anything.
bool sameRegion (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> region)
{
    for (int y = region.getY(); y < region.getBottom(); ++y)
        for (int x = region.getX(); x < region.getRight(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// The region must not be empty, since the sum is divided by its width and height.
double meanBrightness (const juce::Image& image, juce::Rectangle<int> region)
{
    double sum = 0.0;
    for (int y = region.getY(); y < region.getBottom(); ++y)
        for (int x = region.getX(); x < region.getRight(); ++x)
            sum += image.getPixelAt (x, y).getBrightness();
    return sum / region.getWidth() / region.getHeight();
}
} // namespace

TEST_F (EditorFixture, WindowSizeAndLimits)
{
    EXPECT_EQ (editor->getWidth(), 640);
    EXPECT_EQ (editor->getHeight(), 711);
    EXPECT_EQ (skin().getBounds(), editor->getLocalBounds());
    EXPECT_TRUE (editor->isResizable());

    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    // The limits keep the skin's proportions: 429 wide gives 476.9 high, rounded to 477, and 1280
    // wide gives 1422.9, rounded to 1423.
    EXPECT_EQ (constrainer->getMinimumWidth(), 429);
    EXPECT_EQ (constrainer->getMinimumHeight(), 477);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1280);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1423);
    EXPECT_NEAR (constrainer->getFixedAspectRatio(), 1075.0 / 1195.0, 1e-12);

    // One request below both minimums, one above both maximums, and one within the width limits
    // but too flat for the proportions.
    for (auto [w, h] : { std::pair { 100, 100 }, std::pair { 5000, 3000 }, std::pair { 900, 500 } })
    {
        juce::Rectangle<int> bounds (0, 0, w, h);
        // The four flags name the edges being dragged, in the order top, left, bottom, right: here
        // the window is pulled by its bottom right corner.
        constrainer->checkBounds (bounds, editor->getBounds(), juce::Desktop::getInstance().getDisplays().getTotalBounds (true), false, false, true, true);
        EXPECT_GE (bounds.getWidth(), 429);
        EXPECT_LE (bounds.getWidth(), 1280);
        // Both sides are whole pixels, so the height may be off by up to one from the exact
        // proportion.
        EXPECT_NEAR (bounds.getHeight(), bounds.getWidth() * 1195.0 / 1075.0, 1.0);
    }

    // A second editor after the first opens the same way.
    editor.reset();
    open();
    EXPECT_EQ (editor->getWidth(), 640);
    EXPECT_EQ (editor->getHeight(), 711);
}

// Positions are checked at two widths, against literals. At 640 the scale is 640 / 1075, about
// 0.595, so a knob 124 skin pixels wide comes out as 73.8, rounded to 74. At 1075 the scale is 1
// and only the offset of the skin area remains.
TEST_F (EditorFixture, ChildrenSitOnTheSkin)
{
    const juce::Rectangle<int> knobsAt640[] = { { 61, 81, 74, 74 }, { 171, 79, 74, 74 }, { 283, 79, 74, 74 }, { 397, 78, 74, 74 }, { 509, 79, 74, 74 } };
    ASSERT_EQ (skin().getNumKnobs(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (skin().getKnob (i)->getBounds(), knobsAt640[i]) << i;
    EXPECT_EQ (skin().getFootSwitchArea (0)->getBounds(), juce::Rectangle<int> (277, 472, 86, 86));
    EXPECT_EQ (skin().getModeSwitchArea (0)->getBounds(), juce::Rectangle<int> (479, 214, 116, 70));

    const auto definition = makePedalDefinition();
    const auto at640 = SkinGeometry::forWidth (definition.skinArea, 640);
    EXPECT_EQ (at640.mapRectangle (definition.modeSwitches[0].spriteArea), juce::Rectangle<int> (479, 211, 60, 77));
    // Coordinates lose the skin area's origin before scaling: (627 - 90) * 640 / 1075 is 319.70,
    // and (794 - 15) * 640 / 1075 is 463.78. Lengths are scaled only, so 46 becomes 27.386.
    EXPECT_NEAR (at640.mapX (627), 319.70f, 0.005f);
    EXPECT_NEAR (at640.mapY (794), 463.78f, 0.005f);
    EXPECT_NEAR (at640.mapLength (46), 27.386f, 0.0005f);
    EXPECT_NEAR (at640.mapLength (14), 8.335f, 0.0005f);

    // At width 1075 everything lands on the skin's own pixels shifted by the skin area's origin.
    editor->setSize (1075, 1195);
    for (int i = 0; i < 5; ++i)
    {
        const auto& knob = definition.knobs[(size_t) i];
        // The centre less half the knob's 124 pixels, less the skin area's origin at 90, 15.
        EXPECT_EQ (skin().getKnob (i)->getBounds(), juce::Rectangle<int> (knob.centreX - 62 - 90, knob.centreY - 62 - 15, 124, 124)) << i;
    }
    EXPECT_EQ (skin().getFootSwitchArea (0)->getBounds(), juce::Rectangle<int> (465, 793, 144, 144));
    EXPECT_EQ (skin().getModeSwitchArea (0)->getBounds(), juce::Rectangle<int> (805, 360, 195, 117));
    const auto at1075 = SkinGeometry::forWidth (definition.skinArea, 1075);
    EXPECT_EQ (at1075.mapRectangle (definition.modeSwitches[0].spriteArea), juce::Rectangle<int> (805, 355, 100, 130));
}

TEST_F (EditorFixture, KnobTurnsWithItsValueAndDragsOverTheFullRange)
{
    auto& knob = *skin().getKnob (0);
    auto& mass = parameter ("mass");
    const float pi = juce::MathConstants<float>::pi;

    // The knob covers 300 degrees, symmetrical about straight up, so the middle value stands at
    // angle 0.
    for (auto [value, angle] : { std::pair { 0.0f, -150.0f }, std::pair { 0.5f, 0.0f }, std::pair { 1.0f, 150.0f } })
    {
        mass.setValueNotifyingHost (value);
        settle();
        EXPECT_NEAR (knob.getAngleRadians(), angle * pi / 180.0f, 1e-5f) << value;
    }

    // From the minimum, 220 pixels up reach the maximum; further changes nothing.
    mass.setValueNotifyingHost (0.0f);
    settle();
    const auto start = centreOf (knob);
    GestureCounter gestures;
    mass.addListener (&gestures);
    press (start);
    // Each drag position is measured from the press and not from the previous event: 110 of 220
    // pixels gives half the range, and the next drag to 220 gives the whole of it.
    drag (start.translated (0, -110));
    EXPECT_NEAR (raw ("mass"), 0.5f, 0.006f);
    drag (start.translated (0, -220));
    EXPECT_FLOAT_EQ (raw ("mass"), 1.0f);
    drag (start.translated (0, -400));
    EXPECT_FLOAT_EQ (raw ("mass"), 1.0f);
    EXPECT_NEAR (knob.getAngleRadians(), 150.0f * pi / 180.0f, 1e-5f);
    release (start.translated (0, -400));
    mass.removeListener (&gestures);
    // Three drags between one press and one release make a single gesture, which a host can record
    // as one movement.
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);

    // The bubble shows the parameter's own text.
    EXPECT_EQ (knob.getTextFromValue (knob.getValue()), mass.getCurrentValueAsText());
}

TEST_F (EditorFixture, DoubleClickAndAltClickReturnToTheDefault)
{
    auto& knob = *skin().getKnob (4); // mix
    const auto at = centreOf (knob);

    parameter ("mix").setValueNotifyingHost (0.9f);
    settle();
    // Uses press and release directly because click() adds 600 ms after each release. Here the
    // clock moves 5 ms per event, so the second press comes 10 ms after the first and counts as a
    // double click.
    press (at);
    release (at);
    press (at);
    release (at);
    settle();
    EXPECT_FLOAT_EQ (raw ("mix"), 0.5f);

    parameter ("mix").setValueNotifyingHost (0.1f);
    settle();
    // Puts the next press well clear of the double click above. Otherwise a reset could come from
    // the click count and the test would not show that Alt does it. The start value is also on the
    // other side of the default this time, 0.1 after 0.9.
    clock += 1000;
    click (at, juce::ModifierKeys::altModifier);
    settle();
    EXPECT_FLOAT_EQ (raw ("mix"), 0.5f);
}

TEST_F (EditorFixture, FootswitchTogglesWithoutAGesture)
{
    auto& area = *skin().getFootSwitchArea (0);
    auto& active = parameter ("active");
    GestureCounter gestures;
    active.addListener (&gestures);

    // The parameter starts at 1, so the first click turns it off and the second on again.
    click (centreOf (area));
    EXPECT_EQ (raw ("active"), 0.0f);
    click (centreOf (area));
    EXPECT_EQ (raw ("active"), 1.0f);

    // Dragged off before release: nothing.
    press (centreOf (area));
    // The area is 86 pixels wide at this size, so 200 pixels to the right of its centre is well
    // outside it.
    drag (centreOf (area).translated (200, 0));
    release (centreOf (area).translated (200, 0));
    EXPECT_EQ (raw ("active"), 1.0f);
    active.removeListener (&gestures);
    EXPECT_EQ (gestures.begins, 0);
    // One change for each of the two full clicks, and none for the press that was dragged away.
    EXPECT_EQ (gestures.changes, 2);
}

TEST (Editor, FootswitchCountsExactlyHalfAsOff)
{
    // A footswitch on a continuous parameter can sit at exactly 0.5: the click turns it on.
    auto definition = makePedalDefinition();
    // The id is replaced before the processor is built from the definition, so the skin, which
    // reads processor.definition, ties its footswitch to the mix.
    definition.footSwitches[0].parameterId = "mix";
    PedalPluginProcessor processor (definition);
    PedalSkinComponent skin (processor.definition, processor.apvts, {});
    auto& mix = *processor.apvts.getParameter ("mix");

    mix.setValueNotifyingHost (0.5f);
    // Calls the handler directly, so no window or mouse is needed here.
    skin.getFootSwitchArea (0)->onClick();
    EXPECT_EQ (mix.getValue(), 1.0f);
    skin.getFootSwitchArea (0)->onClick();
    EXPECT_EQ (mix.getValue(), 0.0f);
    // Just above half already counts as on, so the click turns it off.
    mix.setValueNotifyingHost (0.51f);
    skin.getFootSwitchArea (0)->onClick();
    EXPECT_EQ (mix.getValue(), 0.0f);
}

TEST_F (EditorFixture, ModeBandsSetTheModeInOneGestureEach)
{
    auto& area = *skin().getModeSwitchArea (0);
    auto& mode = parameter ("mode");
    GestureCounter gestures;
    mode.addListener (&gestures);

    const auto origin = editor->getLocalPoint (&area, juce::Point<int>()).toFloat();
    const auto h = static_cast<float> (area.getHeight());
    // Heights with the mode each should choose. The area is 70 pixels high here, so the clicks
    // land at 56, 7, 35, 69 and 35. Starting from mode 0, each click asks for a mode other than
    // the current one, so each must bring exactly one more gesture.
    const std::pair<float, float> clicks[] = { { h * 0.8f, 2.0f }, { h * 0.1f, 0.0f }, { h * 0.5f, 1.0f }, { h - 1.0f, 2.0f }, { h * 0.5f, 1.0f } };
    int expectedGestures = 0;
    for (const auto& [y, expected] : clicks)
    {
        click (origin.translated (5.0f, y));
        ++expectedGestures;
        EXPECT_EQ (raw ("mode"), expected) << y;
        EXPECT_EQ (gestures.begins, expectedGestures);
        EXPECT_EQ (gestures.ends, expectedGestures);
    }
    mode.removeListener (&gestures);

    // The last pixel row is position 2, never 3, wherever in the row the pointer sits.
    EXPECT_EQ (area.positionForY (h - 0.01f), 2);
    // A pointer above the area has a negative y, which is held to the first position.
    EXPECT_EQ (area.positionForY (-3.0f), 0);
}

TEST_F (EditorFixture, LampAndLeverFollowTheParameters)
{
    const int width = 640;
    const auto bare = bareSkin (width, 711);
    const auto definition = makePedalDefinition();
    const auto geometry = SkinGeometry::forWidth (definition.skinArea, width);
    const auto lamp = geometry.mapSquare (definition.footSwitches[0].lampCentre, 20);

    // The lit lamp is part of the skin picture itself, so with the pedal on nothing may be painted
    // over it. Only the off state changes this region.
    parameter ("active").setValueNotifyingHost (1.0f);
    auto on = render (width);
    EXPECT_TRUE (sameRegion (on, bare, lamp));

    parameter ("active").setValueNotifyingHost (0.0f);
    auto off = render (width);
    EXPECT_FALSE (sameRegion (off, bare, lamp));
    // Off must be at least 30 % darker on average, so that a barely visible difference does not
    // pass.
    EXPECT_LT (meanBrightness (off, lamp), meanBrightness (on, lamp) * 0.7);
    // The centre shows the unlit disc.
    const auto centre = off.getPixelAt (juce::roundToInt (geometry.mapX (627)), juce::roundToInt (geometry.mapY (794)));
    EXPECT_NEAR (centre.getRed(), 0x3b, 2);
    EXPECT_NEAR (centre.getGreen(), 0x22, 2);
    EXPECT_NEAR (centre.getBlue(), 0x08, 2);

    // The lever shows frame k for mode k: the region equals the skin with that frame drawn on it.
    const auto& ms = definition.modeSwitches[0];
    const auto lever = juce::ImageCache::getFromMemory (ms.spriteImageData, ms.spriteImageSize);
    const auto leverArea = geometry.mapRectangle (ms.spriteArea);
    std::vector<juce::Image> rendered;
    for (int k = 0; k < 3; ++k)
    {
        // The mode number is converted because the setter takes a value from 0 to 1.
        parameter ("mode").setValueNotifyingHost (parameter ("mode").convertTo0to1 ((float) k));
        rendered.push_back (render (width));

        // A fresh copy for each frame, so that the lever drawn for one mode is not left under the
        // next.
        auto expected = bare.createCopy();
        juce::Graphics g (expected);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        // The frames are stacked in one image, 100 by 130 pixels each, so mode 2 is read from row
        // 260 on. The scaling must be done with the component's resampling quality, since the
        // comparison is exact.
        g.drawImage (lever, leverArea.getX(), leverArea.getY(), leverArea.getWidth(), leverArea.getHeight(), 0, k * 130, 100, 130);
        EXPECT_TRUE (sameRegion (rendered.back(), expected, leverArea)) << k;
    }
    // Neighbouring frames must differ, or the comparisons above would also pass for a lever that
    // never moved.
    EXPECT_FALSE (sameRegion (rendered[0], rendered[1], leverArea));
    EXPECT_FALSE (sameRegion (rendered[1], rendered[2], leverArea));

    // Whatever changes the parameters, the skin repaints every 50 ms.
    EXPECT_TRUE (skin().isTimerRunning());
    EXPECT_EQ (skin().getTimerInterval(), 50);
}

// Every pixel of the two images, row by row.
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    // Images of unlike size or format are unequal at once. This also has to come first because the
    // rows below are read from both images with the first one's width and height.
    if (a.getBounds() != b.getBounds() || a.getFormat() != b.getFormat())
        return false;
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
    // Compares only the bytes that hold pixels: a row may be followed by padding, whose content
    // means nothing.
    for (int y = 0; y < da.height; ++y)
        if (std::memcmp (da.getLinePointer (y), db.getLinePointer (y), static_cast<size_t> (da.width * da.pixelStride)) != 0)
            return false;
    return true;
}

// The component painted as a display of that scale paints it (a scale of 1.5 is Windows' 150 %).
juce::Image snapshot (juce::Component& c, juce::Image::PixelFormat format, float scale = 1.0f)
{
    // Rounded up so that a partly covered last row or column is still painted: 640 by 711 at 1.25
    // is 800 by 888.75, giving an image 889 high.
    const auto device = (c.getLocalBounds().toFloat() * scale).getSmallestIntegerContainer();
    juce::Image image (format, device.getWidth(), device.getHeight(), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    c.paintEntireComponent (g, true);
    return image;
}

TEST_F (EditorFixture, KeptPicturesGiveThePixelsOfAFreshPaint)
{
    // The editor keeps its pictures throughout; a second skin on the same parameters draws
    // everything afresh every time, as the first versions did.
    PedalSkinComponent fresh (processor.definition, processor.apvts, {});
    fresh.setPictureCaching (false);
    // Without this the test could compare two fresh paints with each other and pass while showing
    // nothing about the kept pictures.
    ASSERT_TRUE (skin().isPictureCaching());

    const char* knobIds[] = { "mass", "gravity", "orbit", "distance", "mix" };
    const float knobValues[] = { 0.0f, 0.137f, 0.5f, 0.81f, 1.0f };
    for (int width : { 640, 429, 1075, 1280, 640 }) // back to 640: the pictures of the first size are gone
    {
        editor->setSize (width, juce::roundToInt (width / (1075.0 / 1195.0)));
        fresh.setSize (skin().getWidth(), skin().getHeight());
        // Six states cover each pairing of the lamp's two states with the three modes once. The
        // knob values move on by one place per state, so within five states each knob has shown
        // each of the five values.
        for (int state = 0; state < 6; ++state)
        {
            for (int k = 0; k < 5; ++k)
                parameter (knobIds[k]).setValueNotifyingHost (knobValues[(k + state) % 5]);
            parameter ("active").setValueNotifyingHost (state % 2 == 0 ? 1.0f : 0.0f);
            parameter ("mode").setValueNotifyingHost (parameter ("mode").convertTo0to1 ((float) (state % 3)));

            for (auto format : { juce::Image::RGB, juce::Image::ARGB })
            {
                SCOPED_TRACE ("width " + std::to_string (width) + ", state " + std::to_string (state) + (format == juce::Image::RGB ? ", RGB" : ", ARGB"));
                // The first snapshot after a change may have to build pictures, and the third, of
                // the same skin, can reuse them. Both must match what the uncached skin paints.
                const auto kept = snapshot (skin(), format);
                EXPECT_TRUE (samePixels (kept, snapshot (fresh, format)));
                EXPECT_TRUE (samePixels (kept, snapshot (skin(), format))); // drawn again from what it kept
            }
        }
    }

    // On a display that scales (Windows at 125 % to 200 %), the pictures are kept in its device
    // pixels, so a repaint copies them one to one, and they are what a fresh paint at that scale gives.
    editor->setSize (640, 711);
    fresh.setSize (skin().getWidth(), skin().getHeight());
    // 1.5 comes twice, with other scales in between, so a return to an earlier scale is covered as
    // well as each first use.
    for (float scale : { 1.25f, 1.5f, 1.75f, 2.0f, 1.5f })
        for (int state = 0; state < 2; ++state)
            for (auto format : { juce::Image::RGB, juce::Image::ARGB })
            {
                SCOPED_TRACE ("scale " + std::to_string (scale) + ", state " + std::to_string (state) + (format == juce::Image::RGB ? ", RGB" : ", ARGB"));
                parameter ("mass").setValueNotifyingHost (state == 0 ? 0.137f : 0.81f);
                parameter ("active").setValueNotifyingHost (state == 0 ? 1.0f : 0.0f);
                const auto kept = snapshot (skin(), format, scale);
                const auto afresh = snapshot (fresh, format, scale);
                ASSERT_EQ (kept.getBounds(), afresh.getBounds());
                // The kept picture is measured in device pixels, not in the component's own: at
                // scale 1.5 the 640 by 711 skin keeps 960 by 1067.
                EXPECT_EQ (skin().getKeptPictureArea(), kept.getBounds());
                EXPECT_TRUE (samePixels (kept, afresh));
                EXPECT_TRUE (samePixels (kept, snapshot (skin(), format, scale))); // drawn again from what it kept
            }
}

TEST (Editor, DefinitionWithoutSwitchesOrImagesBuildsAndPaints)
{
    auto definition = makePedalDefinition();
    definition.footSwitches.clear();
    definition.modeSwitches.clear();
    PedalPluginProcessor processor (definition);
    PedalSkinComponent skin (processor.definition, processor.apvts, {});
    skin.setSize (640, 711);
    juce::Image image (juce::Image::RGB, 640, 711, true);
    juce::Graphics g (image);
    skin.paintEntireComponent (g, true);
    EXPECT_EQ (skin.getNumKnobs(), 5);

    // Undecodable images and unknown parameter ids leave inert controls and a black window.
    auto broken = makePedalDefinition();
    static const char notAPng[] = "not a png";
    broken.skinImageData = notAPng;
    broken.skinImageSize = sizeof (notAPng);
    broken.modeSwitches[0].spriteImageData = notAPng;
    broken.modeSwitches[0].spriteImageSize = sizeof (notAPng);
    broken.knobs[0].parameterId = "nosuch";
    broken.footSwitches[0].parameterId = "nosuch";
    broken.modeSwitches[0].parameterId = "nosuch";
    // Built from the broken definition but on the first processor's parameters, which still
    // include "active" and "mode". The checks at the end can therefore see whether a control
    // without a valid id touched them.
    PedalSkinComponent inert (broken, processor.apvts, {});
    inert.setSize (640, 711);
    juce::Image blank (juce::Image::RGB, 640, 711, true);
    juce::Graphics g2 (blank);
    inert.paintEntireComponent (g2, true);
    EXPECT_EQ (blank.getPixelAt (320, 355).getARGB(), 0xff000000u);
    // The handlers must be callable even though their ids name no parameter. Afterwards both
    // parameters still hold their starting values, 1 and 0.
    inert.getFootSwitchArea (0)->onClick();
    inert.getModeSwitchArea (0)->onPositionChosen (2);
    EXPECT_EQ (processor.apvts.getRawParameterValue ("active")->load(), 1.0f);
    EXPECT_EQ (processor.apvts.getRawParameterValue ("mode")->load(), 0.0f);
}

TEST_F (EditorFixture, OpeningAndClosingWhileDraggingAndRepainting)
{
    // Fifty rounds use each of the five knobs ten times. Knob and position are fetched anew in
    // every round because the editor they came from is gone.
    for (int round = 0; round < 50; ++round)
    {
        auto& knob = *skin().getKnob (round % 5);
        const auto at = centreOf (knob);
        press (at);
        drag (at.translated (0, -30));
        // 60 ms is longer than the skin's 50 ms repaint interval, so in every tenth round the
        // timer comes due during the drag. The other rounds close the editor almost at once.
        settle (round % 10 == 0 ? 60 : 1); // let the timer fire now and then
        editor.reset();                   // closed mid-drag
        open();
    }
    EXPECT_EQ (editor->getWidth(), 640);
}

TEST_F (EditorFixture, AWindowOfOtherProportionsShowsTheWholePedalCentred)
{
    // Sizes a host can give the view without asking first: the pedal at the largest size of its
    // own proportions that fits, centred on a dark surround, every control in that frame.
    struct Case
    {
        int width, height;
        juce::Rectangle<int> frame;
    };
    // The side that limits the size fills the window and the spare room is halved. At 1200 by 875
    // the height limits: 875 * 1075 / 1195 gives a width of 787, and half of the remaining 413 is
    // 206, rounded down.
    const Case cases[] = {
        { 640, 711, { 0, 0, 640, 711 } }, // its own proportions: the whole window
        { 760, 711, { 60, 0, 640, 711 } },
        { 640, 900, { 0, 94, 640, 711 } },
        { 1200, 875, { 206, 0, 787, 875 } },
        { 300, 300, { 15, 0, 270, 300 } },
    };
    // As in a plug-in window: the editor is a child of the host's view, which sets its bounds.
    juce::Component view;
    editor->removeFromDesktop();
    view.addAndMakeVisible (*editor);
    view.addToDesktop (0);
    view.setVisible (true);

    const auto definition = makePedalDefinition();
    // The reference for the pedal's picture: the same skin on the same parameters, sized to the
    // frame, with no window around it.
    PedalSkinComponent alone (processor.definition, processor.apvts, {});
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.width) + " x " + std::to_string (c.height));
        // The clicks and the drag at the end of each round change these three, so each case starts
        // by setting them back.
        parameter ("active").setValueNotifyingHost (0.0f);
        parameter ("mode").setValueNotifyingHost (0.0f);
        parameter ("mass").setValueNotifyingHost (0.5f);
        view.setSize (c.width, c.height);
        // Setting the bounds directly goes past the editor's own size limits, as a host can, so
        // even 300 by 300 must be handled.
        editor->setBounds (view.getLocalBounds());
        settle();
        ASSERT_EQ (skin().getBounds(), c.frame);

        // The picture, without the resize corner: the pedal as drawn at the frame's size, and
        // nothing but the surround around it.
        alone.setSize (c.frame.getWidth(), c.frame.getHeight());
        // Hides whatever else the editor has as a child, such as the resize corner, which would
        // otherwise count as a difference. The children are shown again right after the snapshot,
        // before any clicks.
        for (auto* child : editor->getChildren())
            child->setVisible (child == &skin());
        const auto window = snapshot (*editor, juce::Image::RGB);
        for (auto* child : editor->getChildren())
            child->setVisible (true);
        const auto expectedPedal = snapshot (alone, juce::Image::RGB);
        const auto drawnPedal = window.getClippedImage (c.frame).createCopy();
        // The lamp's gradient can land a level apart at another offset in the window.
        ASSERT_EQ (drawnPedal.getBounds(), expectedPedal.getBounds());
        int largestDifference = 0;
        for (int y = 0; y < drawnPedal.getHeight(); ++y)
            for (int x = 0; x < drawnPedal.getWidth(); ++x)
            {
                const auto p = drawnPedal.getPixelAt (x, y), q = expectedPedal.getPixelAt (x, y);
                largestDifference = std::max ({ largestDifference, std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                                std::abs (p.getBlue() - q.getBlue()) });
            }
        EXPECT_LE (largestDifference, 2);
        // Each side's surround is one dark colour, taken at the middle of its outer edge, which
        // meets the pedal's outermost line of pixels on that side without a seam.
        const auto surroundBeside = [&] (int x, int y)
        {
            // In these cases the frame touches the window's edges in at least one direction, so a
            // pixel outside it lies beside exactly one side and the order of the checks does not
            // matter.
            if (x < c.frame.getX())
                return window.getPixelAt (0, c.frame.getCentreY());
            if (x >= c.frame.getRight())
                return window.getPixelAt (c.width - 1, c.frame.getCentreY());
            if (y < c.frame.getY())
                return window.getPixelAt (c.frame.getCentreX(), 0);
            return window.getPixelAt (c.frame.getCentreX(), c.height - 1);
        };
        // The number of surround pixels also decides below whether there is a surround to click
        // on. It is zero for the window of the pedal's own proportions.
        int outside = 0, notSurround = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                if (! c.frame.contains (x, y))
                {
                    ++outside;
                    notSurround += window.getPixelAt (x, y) == surroundBeside (x, y) ? 0 : 1;
                }
        EXPECT_EQ (notSurround, 0);
        // Averages each colour channel along one line of pixels and returns the largest distance
        // of any channel from the band's colour. An average lets single pixels vary while the edge
        // as a whole still has to match. The count must be above zero.
        const auto seam = [&] (juce::Colour band, juce::Point<int> from, juce::Point<int> step, int count)
        {
            double sums[3] {};
            for (int i = 0; i < count; ++i)
            {
                const auto pixel = window.getPixelAt (from.x + step.x * i, from.y + step.y * i);
                sums[0] += pixel.getRed();
                sums[1] += pixel.getGreen();
                sums[2] += pixel.getBlue();
            }
            const int bandChannels[] = { band.getRed(), band.getGreen(), band.getBlue() };
            int largest = 0;
            for (int k = 0; k < 3; ++k)
                largest = std::max (largest, std::abs (juce::roundToInt (sums[k] / count) - bandChannels[k]));
            return largest;
        };
        const auto frame = c.frame;
        if (frame.getX() > 0)
        {
            const auto left = window.getPixelAt (0, frame.getCentreY()), right = window.getPixelAt (c.width - 1, frame.getCentreY());
            EXPECT_LT (std::max (left.getBrightness(), right.getBrightness()), 0.15f);
            EXPECT_LE (seam (left, frame.getTopLeft(), { 0, 1 }, frame.getHeight()), 2) << "a seam on the left";
            EXPECT_LE (seam (right, { frame.getRight() - 1, frame.getY() }, { 0, 1 }, frame.getHeight()), 2) << "a seam on the right";
        }
        if (frame.getY() > 0)
        {
            const auto top = window.getPixelAt (frame.getCentreX(), 0), bottom = window.getPixelAt (frame.getCentreX(), c.height - 1);
            EXPECT_LT (std::max (top.getBrightness(), bottom.getBrightness()), 0.15f);
            EXPECT_LE (seam (top, frame.getTopLeft(), { 1, 0 }, frame.getWidth()), 2) << "a seam above";
            EXPECT_LE (seam (bottom, { frame.getX(), frame.getBottom() - 1 }, { 1, 0 }, frame.getWidth()), 2) << "a seam below";
        }

        // The controls answer where the pedal is drawn, and the surround does nothing.
        const auto geometry = SkinGeometry::forWidth (definition.skinArea, c.frame.getWidth());
        // Turns a point in skin pixels into a window position. The geometry knows only the frame's
        // size, so the frame's offset is added: in the 760 wide window, skin x 627 maps to 319.7
        // and lands at 379.7.
        const auto onPedal = [&] (int skinX, int skinY)
        { return c.frame.getPosition().toFloat() + juce::Point<float> (geometry.mapX (skinX), geometry.mapY (skinY)); };
        if (outside > 0)
        {
            // A point near the bottom left corner, which lies outside the frame in each case that
            // has a surround. In the case without one it would be on the pedal, hence the
            // condition.
            click ({ 2.0f, static_cast<float> (c.height - 3) });
            EXPECT_EQ (raw ("active"), 0.0f);
        }
        click (onPedal (627, 880)); // the footswitch
        EXPECT_EQ (raw ("active"), 1.0f);
        // At width 640 this point is 57 pixels down the 70 pixel high switch area, inside the band
        // that chooses mode 2.
        click (onPedal (1000, 470)); // "Principia", the lowest of the lever's labels
        EXPECT_EQ (raw ("mode"), 2.0f);
        const auto mass = onPedal (255, 213);
        press (mass);
        // At 220 pixels for the full range, as measured at width 640, 40 pixels up from 0.5 reach
        // about 0.68, clear of the 0.6 checked below.
        drag (mass.translated (0.0f, -40.0f));
        release (mass.translated (0.0f, -40.0f));
        EXPECT_GT (raw ("mass"), 0.6f);
    }
    // The view does not own the editor. It is a local that goes away at the end of this test,
    // while the fixture closes the editor later, in TearDown.
    view.removeChildComponent (editor.get());
}
