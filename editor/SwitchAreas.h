// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Invisible click areas over the footswitch and the mode toggle. A click counts only when it
// starts on the area and ends inside it.

class FootSwitchArea : public juce::Component
{
public:
    ~FootSwitchArea() override;
    void mouseUp (const juce::MouseEvent& e) override;

    std::function<void()> onClick;
};

class ModeSwitchArea : public juce::Component
{
public:
    ~ModeSwitchArea() override;
    void mouseUp (const juce::MouseEvent& e) override;

    // The band (0 = top) that a point at height y of the area falls in.
    int positionForY (float y) const;

    std::function<void (int)> onPositionChosen;
    int numPositions = 3;
};
