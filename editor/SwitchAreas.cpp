// SPDX-License-Identifier: AGPL-3.0-or-later
#include "editor/SwitchAreas.h"

FootSwitchArea::~FootSwitchArea() = default;

void FootSwitchArea::mouseUp (const juce::MouseEvent& e)
{
    if (contains (e.getPosition()) && onClick)
        onClick();
}

ModeSwitchArea::~ModeSwitchArea() = default;

int ModeSwitchArea::positionForY (float y) const
{
    // On an area 90 high with 3 positions, y = 45 gives 0.5 * 3 = 1.5, cut to band 1. At y = 90 it
    // gives 3, which the clamp below brings back to 2.
    const auto k = static_cast<int> ((y / static_cast<float> (getHeight())) * static_cast<float> (numPositions));
    return juce::jlimit (0, numPositions - 1, k);
}

void ModeSwitchArea::mouseUp (const juce::MouseEvent& e)
{
    if (contains (e.getPosition()) && onPositionChosen)
        onPositionChosen (positionForY (e.position.y));
}
