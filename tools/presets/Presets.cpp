// The factory presets' figures and their LV2 presets (port values and state), made from the one table in core/FactoryPresets.h.
//   ossick-presets measure         what each preset does: decay, tail, brightness, pre-delay, orbit
//   ossick-presets lv2 BUNDLE URI  writes BUNDLE/presets.ttl and lists the presets in BUNDLE/manifest.ttl
#include "core/FactoryPresets.h"
#include "dsp/KnobMapping.h"
#include "dsp/Orbit.h"
#include "dsp/OssickVeltraneDSP.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdio>

namespace
{
constexpr double measureRate = 48000.0;

double decibels (float gain)
{
    return 20.0 * std::log10 (std::max (static_cast<double> (gain), 1e-9));
}

int measure()
{
    std::printf ("| Preset | Mode | Network decay | Whole tail | Damping | Pre-delay | Orbit radius | Proximity swing | Wet / dry |\n");
    std::printf ("|---|---|---|---|---|---|---|---|---|\n");
    veltrane::OssickVeltraneDSP dsp;
    for (const auto& preset : veltrane::factoryPresets)
    {
        const auto slots = preset.slotValues();
        const auto targets = veltrane::mapKnobs (slots, measureRate);
        const auto tail = dsp.getTailSeconds (juce::Span<const float> (slots.data(), slots.size()), measureRate);
        const auto swing = veltrane::Orbit::proximitySwingDecibels (preset.mode, targets.eccentricity);
        std::printf ("| %s | %s | %.2f s | %.1f s | %.0f Hz | %.0f ms | %.1f m | %.1f dB | %.1f / %.1f dB |\n", preset.name, veltrane::parameterTable[veltrane::modeSlot].choices[static_cast<std::size_t> (preset.mode)],
            static_cast<double> (targets.decayTimeSeconds), tail, static_cast<double> (targets.dampingHz),
            1000.0 * static_cast<double> (targets.propagationSamples) / measureRate, static_cast<double> (targets.orbitRadiusMetres), swing,
            decibels (targets.wetGain), decibels (targets.dryGain));
    }
    return 0;
}

// "Small Room" -> "small-room".
juce::String slug (const char* name)
{
    return juce::String (name).toLowerCase().replaceCharacter (' ', '-').retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789-");
}

juce::String turtleString (const juce::String& text)
{
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
}

// The processor's own state for the preset, as the LV2 wrapper stores it: JUCE's base-64 text.
juce::String stateString (const veltrane::FactoryPreset& preset)
{
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    const auto slots = preset.slotValues();
    for (auto* parameter : processor->getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        for (std::size_t i = 0; ranged != nullptr && i < slots.size(); ++i)
            if (ranged->paramID == veltrane::parameterTable[i].id)
                ranged->setValueNotifyingHost (ranged->convertTo0to1 (slots[i]));
    }
    juce::MemoryBlock block;
    processor->getStateInformation (block);
    return block.toBase64Encoding();
}

// The values hosts show on the parameters' control ports, by port symbol (the parameter's id).
juce::String portValues (const veltrane::FactoryPreset& preset)
{
    const auto slots = preset.slotValues();
    juce::StringArray ports;
    for (std::size_t i = 0; i < slots.size(); ++i)
    {
        // A decimal, never an integer literal: hosts are handed the value as a float.
        auto value = juce::String (slots[i]);
        if (! value.containsChar ('.'))
            value << ".0";
        ports.add ("[\n\t\tlv2:symbol \"" + juce::String (veltrane::parameterTable[i].id) + "\" ;\n\t\tpset:value " + value + "\n\t]");
    }
    return ports.joinIntoString (" , ");
}

int writeLv2 (const juce::File& bundle, const juce::String& pluginUri)
{
    const auto manifestFile = bundle.getChildFile ("manifest.ttl");
    auto manifest = manifestFile.loadFileAsString();
    if (manifest.isEmpty())
    {
        std::fprintf (stderr, "ossick-presets: cannot read %s\n", manifestFile.getFullPathName().toRawUTF8());
        return 1;
    }
    // A manifest this tool wrote to before keeps what came before its presets, so a rebuild changes nothing.
    const juce::String marker ("\n# Factory presets\n");
    manifest = manifest.upToFirstOccurrenceOf (marker, false, false);

    juce::String presets ("@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                          "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                          "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                          "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n");
    manifest << marker;
    for (const auto& preset : veltrane::factoryPresets)
    {
        const auto uri = "<" + pluginUri + ":preset:" + slug (preset.name) + ">";
        manifest << "\n" << uri << "\n\ta pset:Preset ;\n\tlv2:appliesTo <" << pluginUri << "> ;\n\trdfs:label " << turtleString (preset.name)
                 << " ;\n\trdfs:seeAlso <presets.ttl> .\n";
        presets << "\n" << uri << "\n\ta pset:Preset ;\n\tlv2:appliesTo <" << pluginUri << "> ;\n\trdfs:label " << turtleString (preset.name)
                << " ;\n\trdfs:comment " << turtleString (preset.description) << " ;\n\tlv2:port " << portValues (preset)
                << " ;\n\tstate:state [\n\t\t<" << pluginUri
                << ":StateString> " << turtleString (stateString (preset)) << "\n\t] .\n";
    }

    const auto presetsFile = bundle.getChildFile ("presets.ttl");
    if (! presetsFile.replaceWithText (presets, false, false, "\n") || ! manifestFile.replaceWithText (manifest, false, false, "\n"))
    {
        std::fprintf (stderr, "ossick-presets: cannot write the presets into %s\n", bundle.getFullPathName().toRawUTF8());
        return 1;
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const juce::String command = argc > 1 ? argv[1] : "";
    if (command == "measure" && argc == 2)
        return measure();
    if (command == "lv2" && argc == 4)
        return writeLv2 (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]), argv[3]);
    std::fprintf (stderr, "usage: ossick-presets measure\n       ossick-presets lv2 BUNDLE PLUGIN_URI\n");
    return 2;
}
