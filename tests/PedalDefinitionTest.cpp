// SPDX-License-Identifier: AGPL-3.0-or-later
#include "core/PedalDefinition.h"
#include "core/PedalPluginProcessor.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// Compares two definitions field by field. Each list's length is asserted before its elements are
// indexed; a failed ASSERT leaves only this function, and the calling test goes on.
void expectSameRecord (const PedalDefinition& a, const PedalDefinition& b)
{
    EXPECT_EQ (a.id, b.id);
    EXPECT_EQ (a.name, b.name);
    // Compares addresses, not image bytes: a copy points to the same picture as its source. The
    // lever's sprite further down is treated likewise.
    EXPECT_EQ (a.skinImageData, b.skinImageData);
    EXPECT_EQ (a.skinImageSize, b.skinImageSize);
    EXPECT_EQ (a.skinArea, b.skinArea);
    EXPECT_EQ (a.knobRadius, b.knobRadius);
    EXPECT_EQ (a.editorWidth, b.editorWidth);
    EXPECT_EQ (a.enableParameterId, b.enableParameterId);
    EXPECT_EQ (a.stereoOnly, b.stereoOnly);

    ASSERT_EQ (a.knobs.size(), b.knobs.size());
    for (size_t i = 0; i < a.knobs.size(); ++i)
    {
        EXPECT_EQ (a.knobs[i].parameterId, b.knobs[i].parameterId);
        EXPECT_EQ (a.knobs[i].centreX, b.knobs[i].centreX);
        EXPECT_EQ (a.knobs[i].centreY, b.knobs[i].centreY);
        EXPECT_EQ (a.knobs[i].rotationRangeDegrees, b.knobs[i].rotationRangeDegrees);
        EXPECT_EQ (a.knobs[i].rotationOffsetDegrees, b.knobs[i].rotationOffsetDegrees);
    }

    ASSERT_EQ (a.footSwitches.size(), b.footSwitches.size());
    for (size_t i = 0; i < a.footSwitches.size(); ++i)
    {
        const auto& x = a.footSwitches[i];
        const auto& y = b.footSwitches[i];
        EXPECT_EQ (x.parameterId, y.parameterId);
        EXPECT_EQ (x.centre, y.centre);
        EXPECT_EQ (x.hitRadius, y.hitRadius);
        EXPECT_EQ (x.lampCentre, y.lampCentre);
        EXPECT_EQ (x.glowRadius, y.glowRadius);
        EXPECT_EQ (x.glowColour, y.glowColour);
        EXPECT_EQ (x.lampColour, y.lampColour);
        EXPECT_EQ (x.lampRadius, y.lampRadius);
    }

    ASSERT_EQ (a.modeSwitches.size(), b.modeSwitches.size());
    for (size_t i = 0; i < a.modeSwitches.size(); ++i)
    {
        const auto& x = a.modeSwitches[i];
        const auto& y = b.modeSwitches[i];
        EXPECT_EQ (x.parameterId, y.parameterId);
        EXPECT_EQ (x.hitArea, y.hitArea);
        EXPECT_EQ (x.spriteArea, y.spriteArea);
        EXPECT_EQ (x.spriteImageData, y.spriteImageData);
        EXPECT_EQ (x.spriteImageSize, y.spriteImageSize);
        EXPECT_EQ (x.numPositions, y.numPositions);
    }

    ASSERT_EQ (a.parameters.size(), b.parameters.size());
    for (size_t i = 0; i < a.parameters.size(); ++i)
    {
        EXPECT_EQ (a.parameters[i].id, b.parameters[i].id);
        EXPECT_EQ (a.parameters[i].name, b.parameters[i].name);
        EXPECT_EQ (a.parameters[i].defaultValue, b.parameters[i].defaultValue);
        EXPECT_EQ (a.parameters[i].isToggle, b.parameters[i].isToggle);
        EXPECT_EQ (a.parameters[i].choices, b.parameters[i].choices);
    }

    // Two std::function objects cannot be compared with each other, so this checks only that both
    // are set or both are empty.
    EXPECT_EQ (static_cast<bool> (a.createDSP), static_cast<bool> (b.createDSP));
}
} // namespace

TEST (PedalDefinition, DefaultConstructedRecordHoldsTheDocumentedDefaults)
{
    const PedalDefinition d;

    EXPECT_TRUE (d.id.isEmpty());
    EXPECT_TRUE (d.name.isEmpty());
    EXPECT_EQ (d.skinImageData, nullptr);
    EXPECT_EQ (d.skinImageSize, 0);
    EXPECT_EQ (d.skinArea, juce::Rectangle<int>());
    // This and the editor width are the numbers here that do not start at zero. The real pedal
    // replaces both, with 62 and 640.
    EXPECT_EQ (d.knobRadius, 70);
    EXPECT_EQ (d.editorWidth, 453);
    EXPECT_FALSE (d.stereoOnly);
    EXPECT_TRUE (d.knobs.empty());
    EXPECT_TRUE (d.footSwitches.empty());
    EXPECT_TRUE (d.modeSwitches.empty());
    EXPECT_TRUE (d.parameters.empty());
    EXPECT_TRUE (d.enableParameterId.isEmpty());
    EXPECT_FALSE (static_cast<bool> (d.createDSP));

    // The processor calls createDSP while it is being constructed, and calling an empty
    // std::function throws this. The braces matter: with round brackets the statement would
    // declare a new variable d instead of building a processor from the record.
    EXPECT_THROW (PedalPluginProcessor { d }, std::bad_function_call);
}

TEST (PedalDefinition, CopyEqualsItsSourceAndOutlivesIt)
{
    // Held on the heap so that it can be destroyed while the copy lives on.
    auto source = std::make_unique<PedalDefinition> (makePedalDefinition());
    const PedalDefinition copy = *source;
    expectSameRecord (copy, *source);

    // Changes an element, empties a list and then destroys the source. If the copy shared any of
    // that storage, the checks below would see it.
    source->knobs[0].centreX = -1;
    source->parameters.clear();
    source.reset();

    // The mass knob's centre as makePedalDefinition set it, not the -1 written to the source.
    EXPECT_EQ (copy.knobs[0].centreX, 255);
    ASSERT_EQ (copy.parameters.size(), 7u);

    // Called once the source is gone, so the function must not depend on the record it was copied
    // from. Each call has to make an engine of its own, because two processors may be built from
    // one definition.
    auto first = copy.createDSP();
    auto second = copy.createDSP();
    // Both are checked for null first, or one null and one engine would pass as two different
    // engines.
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    EXPECT_NE (first.get(), second.get());
}

TEST (PedalDefinition, TheOnePedal)
{
    const auto d = makePedalDefinition();

    EXPECT_EQ (d.id, "ossick");
    EXPECT_EQ (d.name, "Ossick Veltrane");
    EXPECT_NE (d.skinImageData, nullptr);
    EXPECT_GT (d.skinImageSize, 0);
    // The part of the skin picture that is shown, in the picture's own pixels as x, y, width and
    // height. It ends at 1165 across and 1210 down, inside the 1254 x 1254 picture.
    EXPECT_EQ (d.skinArea, juce::Rectangle<int> (90, 15, 1075, 1195));
    EXPECT_EQ (d.knobRadius, 62);
    // The height follows from the shown area's proportions: 640 x 1195 / 1075 is about 711.
    EXPECT_EQ (d.editorWidth, 640);
    EXPECT_TRUE (d.enableParameterId.isEmpty());
    EXPECT_TRUE (d.stereoOnly);

    struct Knob { const char* id; int x, y; };
    // Centres are in the skin picture's pixels, so the shown area's corner has to be taken off
    // before scaling: mass lies at 255 - 90 = 165 from the left edge of the pedal. The order has
    // to match the definition's list.
    const Knob knobs[] = { { "mass", 255, 213 }, { "gravity", 439, 209 }, { "orbit", 628, 209 }, { "distance", 819, 208 }, { "mix", 1007, 210 } };
    ASSERT_EQ (d.knobs.size(), std::size (knobs));
    for (size_t i = 0; i < std::size (knobs); ++i)
    {
        SCOPED_TRACE (knobs[i].id);
        EXPECT_EQ (d.knobs[i].parameterId, knobs[i].id);
        EXPECT_EQ (d.knobs[i].centreX, knobs[i].x);
        EXPECT_EQ (d.knobs[i].centreY, knobs[i].y);
        EXPECT_EQ (d.knobs[i].rotationRangeDegrees, 300.0f);
        EXPECT_EQ (d.knobs[i].rotationOffsetDegrees, 0.0f);
    }

    ASSERT_EQ (d.footSwitches.size(), 1u);
    const auto& fs = d.footSwitches[0];
    EXPECT_EQ (fs.parameterId, "active");
    // In an editor 640 wide this falls at (627 - 90) x 640 / 1075, about 320, the middle of the
    // pedal.
    EXPECT_EQ (fs.centre, juce::Point<int> (627, 880));
    EXPECT_EQ (fs.hitRadius, 72);
    // The lamp is 86 pixels above the switch's centre, so its own centre lies outside the hit
    // radius of 72.
    EXPECT_EQ (fs.lampCentre, juce::Point<int> (627, 794));
    EXPECT_EQ (fs.glowRadius, 46);
    // Packed as alpha, red, green, blue. The leading ff makes both colours opaque.
    EXPECT_EQ (fs.glowColour.getARGB(), 0xff2c2016u);
    EXPECT_EQ (fs.lampColour.getARGB(), 0xff3b2208u);
    EXPECT_EQ (fs.lampRadius, 14);

    ASSERT_EQ (d.modeSwitches.size(), 1u);
    const auto& ms = d.modeSwitches[0];
    EXPECT_EQ (ms.parameterId, "mode");
    // Reaches 95 pixels further right than the sprite, to 1090 against 995, so clicks beside the
    // lever count too. Vertically it is the smaller of the two, 375 to 492 within 370 to 500.
    EXPECT_EQ (ms.hitArea, juce::Rectangle<int> (895, 375, 195, 117));
    EXPECT_EQ (ms.spriteArea, juce::Rectangle<int> (895, 370, 100, 130));
    EXPECT_NE (ms.spriteImageData, nullptr);
    EXPECT_GT (ms.spriteImageSize, 0);
    // One position for each of the mode parameter's three choices; the two numbers have to change
    // together.
    EXPECT_EQ (ms.numPositions, 3);

    struct Param { const char* id; const char* name; float defaultValue; bool isToggle; int numChoices; };
    // In the order the host sees them. The defaults 0, 0.5 and 1 are exact as floats, so plain
    // equality is enough below.
    const Param params[] = {
        { "mass", "Mass", 0.5f, false, 0 },
        { "gravity", "Gravity", 0.5f, false, 0 },
        { "orbit", "Orbit", 0.5f, false, 0 },
        { "distance", "Distance", 0.5f, false, 0 },
        { "mix", "Mix", 0.5f, false, 0 },
        { "mode", "Mode", 0.0f, false, 3 },
        { "active", "Active", 1.0f, true, 0 },
    };
    ASSERT_EQ (d.parameters.size(), std::size (params));
    for (size_t i = 0; i < std::size (params); ++i)
    {
        SCOPED_TRACE (params[i].id);
        EXPECT_EQ (d.parameters[i].id, params[i].id);
        EXPECT_EQ (d.parameters[i].name, params[i].name);
        EXPECT_EQ (d.parameters[i].defaultValue, params[i].defaultValue);
        EXPECT_EQ (d.parameters[i].isToggle, params[i].isToggle);
        EXPECT_EQ (d.parameters[i].choices.size(), params[i].numChoices);
    }
    // The order gives each mode its number: Apple is 0, Orbital 1 and Principia 2. Reordering the
    // names would change what a stored value of the parameter means.
    EXPECT_EQ (d.parameters[5].choices, juce::StringArray ({ "Apple", "Orbital", "Principia" }));

    // An ASSERT because the next line calls the function, which throws when empty.
    ASSERT_TRUE (static_cast<bool> (d.createDSP));
    const auto engine = d.createDSP();
    ASSERT_NE (engine, nullptr);
    // Asked of an engine that has not been prepared: the figure is already zero at creation.
    EXPECT_EQ (engine->getLatencySamples(), 0);
}

TEST (PedalDefinition, EmbeddedImagesDecodeToTheirFormats)
{
    const auto d = makePedalDefinition();

    const auto skin = juce::ImageFileFormat::loadFrom (d.skinImageData, static_cast<size_t> (d.skinImageSize));
    // loadFrom returns an invalid image when it cannot decode the data, so this has to hold before
    // the sizes mean anything.
    ASSERT_TRUE (skin.isValid());
    // The knob, switch and area coordinates are measured in this picture's pixels. A skin of
    // another size would need all of them worked out again.
    EXPECT_EQ (skin.getWidth(), 1254);
    EXPECT_EQ (skin.getHeight(), 1254);

    const auto& ms = d.modeSwitches[0];
    const auto lever = juce::ImageFileFormat::loadFrom (ms.spriteImageData, static_cast<size_t> (ms.spriteImageSize));
    ASSERT_TRUE (lever.isValid());
    // The lever is drawn over the skin and needs transparency for the skin to show around it.
    EXPECT_TRUE (lever.hasAlphaChannel());
    EXPECT_EQ (lever.getWidth(), ms.spriteArea.getWidth());
    // The sprite holds one frame per position, stacked from top to bottom: 3 x 130 = 390 pixels
    // high and 100 wide. A frame has exactly the size of the area it is drawn into.
    EXPECT_EQ (lever.getHeight(), ms.spriteArea.getHeight() * ms.numPositions);
}
