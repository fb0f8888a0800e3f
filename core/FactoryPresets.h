// SPDX-License-Identifier: AGPL-3.0-or-later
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

// Every Mass sits where the resonators fall between two semitones, a quarter tone from any note
// (the resonators ring up to 30 dB louder on a note at their pitch): so plucked notes in any key
// and the demo's phrase keep a decibel of headroom. The words say what `ossick-presets measure`
// finds: the decay, how the source moves and how often it comes closest.
inline constexpr FactoryPreset factoryPresets[] = {
    // Apple: a still room.
    { "Small Room", "The shortest room the pedal makes, about a second and a half: thickens a dry part without pushing it back", 0.023f, 0.3f, 0.5f, 0.08f, 0.3f, 0 },
    { "Wooden Hall", "A warm hall a few metres off, about three seconds long: the everyday reverb", 0.273f, 0.4f, 0.5f, 0.3f, 0.35f, 0 },
    { "Stone Chapel", "A long stone space, over ten seconds, that blooms behind the note, its highs dying first", 0.815f, 0.85f, 0.5f, 0.45f, 0.4f, 0 },
    { "Far Canyon", "The source a long way off: a quarter-second gap, then a wash, the direct sound low", 0.648f, 0.2f, 0.5f, 0.95f, 0.45f, 0 },
    // Orbital: the source circles the listener.
    { "Slow Satellite", "A small, gentle circle: the tail swells and ebbs as the source comes round, every four and a half seconds", 0.273f, 0.35f, 0.25f, 0.2f, 0.35f, 1 },
    { "Comet", "A wide ellipse: the tail swells as the source passes close, about every 25 seconds, and fades as it swings away", 0.523f, 0.6f, 0.85f, 0.35f, 0.45f, 1 },
    { "Wide Orbit", "A big orbit, more than a minute round, in a long room: pads that slowly swell and fade", 0.773f, 0.5f, 1.0f, 0.5f, 0.5f, 1 },
    { "Close Pass", "A tight orbit at the listener's ear: a short tail that throbs as the source whips round, nearly twice a second", 0.023f, 0.65f, 0.0f, 0.02f, 0.3f, 1 },
    // Principia: the orbit pulled by a second body.
    { "Three-Body Drift", "A long room, the source pulled off its path: it comes close every eight seconds or so, never quite the same way", 0.273f, 0.5f, 0.5f, 0.3f, 0.35f, 2 },
    { "Gravity Well", "Heavy pull, half a minute of tail: the source dives close every four seconds, its pitch bending slightly as it passes", 0.732f, 0.9f, 0.6f, 0.4f, 0.5f, 2 },
    { "Deep Space", "The longest tail, far off and drifting: for swells and drones", 0.982f, 0.8f, 0.8f, 0.8f, 0.6f, 2 },
    { "Pocket Universe", "The smallest pulled orbit: a few seconds of tail that pulses as the source darts close, about every two seconds", 0.023f, 0.3f, 0.0f, 0.12f, 0.3f, 2 },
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
