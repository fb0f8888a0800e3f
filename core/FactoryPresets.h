#pragma once

#include "dsp/Parameters.h"

#include <array>
#include <cstddef>
#include <string_view>

// The factory presets, once: the VST3 preset files, the LV2 presets and the renderer's --preset are
// all made from this table. The module's own program list is not: it keeps its one unnamed program.

namespace veltrane
{
struct FactoryPreset
{
    const char* name;
    const char* description;
    // Every knob and the mode in the parameters' own units, in slot order (the footswitch stays on).
    float mass, gravity, orbit, distance, mix;
    int mode;

    constexpr SlotValues slotValues() const
    {
        SlotValues values = defaultSlotValues();
        values[massSlot] = mass;
        values[gravitySlot] = gravity;
        values[orbitSlot] = orbit;
        values[distanceSlot] = distance;
        values[mixSlot] = mix;
        values[modeSlot] = static_cast<float> (mode);
        return values;
    }
};

inline constexpr FactoryPreset factoryPresets[] = {
    // Apple: a still room.
    { "Small Room", "A short, close room that thickens a dry part without pushing it back", 0.15f, 0.5f, 0.5f, 0.08f, 0.3f, 0 },
    { "Wooden Hall", "A warm mid-sized hall a few metres off: the everyday reverb", 0.45f, 0.4f, 0.5f, 0.3f, 0.35f, 0 },
    { "Stone Chapel", "A long stone space that blooms behind the note, its highs dying first", 0.8f, 0.85f, 0.5f, 0.45f, 0.4f, 0 },
    { "Far Canyon", "The source a long way off: a quarter-second gap, then a wash, the direct sound low", 0.6f, 0.2f, 0.5f, 0.95f, 0.45f, 0 },
    // Orbital: the source circles the listener.
    { "Slow Satellite", "A small, gentle circle: the tail leans left and right as the source comes round", 0.3f, 0.35f, 0.25f, 0.2f, 0.35f, 1 },
    { "Comet", "A wide ellipse: the tail swells as the source passes close and fades as it swings away", 0.5f, 0.6f, 0.85f, 0.35f, 0.45f, 1 },
    { "Wide Orbit", "A big, slow orbit in a long room: ambient pads that move", 0.75f, 0.5f, 1.0f, 0.5f, 0.5f, 1 },
    { "Close Pass", "A tight orbit right at the listener's ear: movement with little room around it", 0.05f, 0.65f, 0.0f, 0.02f, 0.3f, 1 },
    // Principia: the orbit pulled by a second body.
    { "Three-Body Drift", "A long room whose image wanders and never quite repeats", 0.25f, 0.5f, 0.5f, 0.3f, 0.35f, 2 },
    { "Gravity Well", "Heavy pull, long decay: the tail sinks and turns around the listener", 0.7f, 0.9f, 0.6f, 0.4f, 0.5f, 2 },
    { "Deep Space", "The longest tail, far off and drifting: for swells and drones", 1.0f, 0.8f, 0.8f, 0.8f, 0.6f, 2 },
    { "Pocket Universe", "The smallest pulled orbit: a few seconds of tail skittering around the head", 0.0f, 0.3f, 0.7f, 0.12f, 0.3f, 2 },
};

// The preset of that name, or null.
constexpr const FactoryPreset* findFactoryPreset (std::string_view name)
{
    for (const auto& preset : factoryPresets)
        if (std::string_view (preset.name) == name)
            return &preset;
    return nullptr;
}
} // namespace veltrane
