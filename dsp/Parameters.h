// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

// The pedal's parameters, once: ids, names, defaults and kinds in the host's order, which is also
// the engine's slot order. The host layout, the engine's slots and every default are made from it.

namespace veltrane
{
struct ParameterSpec
{
    const char* id;
    const char* name;
    float defaultValue; // in the parameter's own units
    bool isToggle;
    std::array<const char*, 3> choices; // all null: not a choice parameter
};

inline constexpr ParameterSpec parameterTable[] = {
    { "mass", "Mass", 0.5f, false, {} },
    { "gravity", "Gravity", 0.5f, false, {} },
    { "orbit", "Orbit", 0.5f, false, {} },
    { "distance", "Distance", 0.5f, false, {} },
    { "mix", "Mix", 0.5f, false, {} },
    { "mode", "Mode", 0.0f, false, { "Apple", "Orbital", "Principia" } },
    { "active", "Active", 1.0f, true, {} },
};

// The engine's parameter slots: a row's index in the table.
enum Slot
{
    massSlot,
    gravitySlot,
    orbitSlot,
    distanceSlot,
    mixSlot,
    modeSlot,
    activeSlot,
    numSlots
};

constexpr bool slotHasId (Slot slot, std::string_view id)
{
    return std::string_view (parameterTable[slot].id) == id;
}

static_assert (numSlots == std::size (parameterTable));
static_assert (slotHasId (massSlot, "mass") && slotHasId (gravitySlot, "gravity") && slotHasId (orbitSlot, "orbit")
               && slotHasId (distanceSlot, "distance") && slotHasId (mixSlot, "mix") && slotHasId (modeSlot, "mode")
               && slotHasId (activeSlot, "active"));

using SlotValues = std::array<float, numSlots>;

// Every slot at its parameter's default.
constexpr SlotValues defaultSlotValues()
{
    SlotValues values {};
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = parameterTable[i].defaultValue;
    return values;
}
} // namespace veltrane
