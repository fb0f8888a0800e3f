// SPDX-License-Identifier: AGPL-3.0-or-later
// The factory presets' figures and their LV2 presets (port values and state), made from the one table in core/FactoryPresets.h.
//   ossick-presets measure         what each preset does, measured from renders: decay, pre-delay, brightness, movement
//   ossick-presets lv2 BUNDLE URI  writes BUNDLE/presets.ttl and lists the presets in BUNDLE/manifest.ttl
#include "core/FactoryPresets.h"
#include "dsp/KnobMapping.h"
#include "dsp/Orbit.h"
#include "dsp/OssickVeltraneDSP.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
constexpr double measureRate = 48000.0;
constexpr int measureBlock = 512;

double decibels (double gain)
{
    return 20.0 * std::log10 (std::max (gain, 1e-9));
}

struct Rendered
{
    std::vector<float> left, right;
    std::vector<veltrane::OssickVeltraneDSP::OrbitView> orbit; // where the source was after each block
};

// The preset's values through a fresh engine at 48 kHz, as a host would run it.
Rendered renderThrough (const veltrane::SlotValues& slots, const std::vector<float>& input, std::size_t frames)
{
    const juce::ScopedNoDenormals noDenormals;
    veltrane::OssickVeltraneDSP dsp;
    for (std::size_t i = 0; i < slots.size(); ++i)
        dsp.setParameter (static_cast<int> (i), slots[i]);
    dsp.prepare (measureRate);
    Rendered out{ std::vector<float> (frames), std::vector<float> (frames), {} };
    juce::AudioBuffer<float> block (2, measureBlock);
    for (std::size_t start = 0; start < frames; start += measureBlock)
    {
        const auto n = static_cast<int> (std::min<std::size_t> (measureBlock, frames - start));
        block.setSize (2, n, false, false, true);
        for (int i = 0; i < n; ++i)
        {
            const auto x = start + static_cast<std::size_t> (i) < input.size() ? input[start + static_cast<std::size_t> (i)] : 0.0f;
            block.setSample (0, i, x);
            block.setSample (1, i, x);
        }
        dsp.process (block);
        std::copy_n (block.getReadPointer (0), n, out.left.begin() + static_cast<std::ptrdiff_t> (start));
        std::copy_n (block.getReadPointer (1), n, out.right.begin() + static_cast<std::ptrdiff_t> (start));
        out.orbit.push_back (dsp.getOrbitView());
    }
    return out;
}

// Seconds for the wet impulse response's decay curve (Schroeder's backward sum of both
// channels' energy) to fall 60 dB below its start.
double measuredDecaySeconds (veltrane::SlotValues slots, double tailSeconds)
{
    slots[veltrane::mixSlot] = 1.0f; // the wet path alone: its decay does not depend on the mix
    const auto frames = static_cast<std::size_t> ((tailSeconds + 2.0) * measureRate);
    const auto response = renderThrough (slots, { 1.0f }, frames);
    std::vector<double> remaining (frames + 1, 0.0);
    for (auto i = frames; i-- > 0;)
        remaining[i] = remaining[i + 1] + static_cast<double> (response.left[i]) * response.left[i] + static_cast<double> (response.right[i]) * response.right[i];
    for (std::size_t i = 0; i < frames; ++i)
        if (remaining[i] <= remaining[0] * 1.0e-6)
            return static_cast<double> (i) / measureRate;
    return static_cast<double> (frames) / measureRate;
}

// Mono pink noise (Paul Kellet's filter on seeded white noise) about 20 dB below full scale.
std::vector<float> pinkNoise (std::size_t frames)
{
    juce::Random random (1234);
    std::vector<float> noise (frames);
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    for (auto& sample : noise)
    {
        const auto white = random.nextDouble() * 2.0 - 1.0;
        b0 = 0.99886 * b0 + white * 0.0555179;
        b1 = 0.99332 * b1 + white * 0.0750759;
        b2 = 0.96900 * b2 + white * 0.1538520;
        b3 = 0.86650 * b3 + white * 0.3104856;
        b4 = 0.55000 * b4 + white * 0.5329522;
        b5 = -0.7616 * b5 - white * 0.0168980;
        sample = static_cast<float> ((b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362) * 0.025);
        b6 = white * 0.115926;
    }
    return noise;
}

struct Movement
{
    double swayDecibels;    // standard deviation of the left/right level difference over half-second windows
    double swellDecibels;   // range of the orbit's nearness gain on the wet sound
    double wobbleCents;     // the largest pitch shift of the wet sound as the source nears or recedes
    double approachSeconds; // the mean time between the source's closest approaches; 0 if fewer than two
};

// What a minute of pink noise through the preset does: the first 2 s, while the room fills, are left out.
Movement measureMovement (const veltrane::SlotValues& slots, float speedOfSound)
{
    constexpr double seconds = 60.0, settle = 2.0, window = 0.5;
    const auto frames = static_cast<std::size_t> (seconds * measureRate);
    const auto out = renderThrough (slots, pinkNoise (frames), frames);

    const auto windowFrames = static_cast<std::size_t> (window * measureRate);
    std::vector<double> balances;
    for (auto start = static_cast<std::size_t> (settle * measureRate); start + windowFrames <= frames; start += windowFrames)
    {
        double left = 0, right = 0;
        for (auto i = start; i < start + windowFrames; ++i)
        {
            left += static_cast<double> (out.left[i]) * out.left[i];
            right += static_cast<double> (out.right[i]) * out.right[i];
        }
        balances.push_back (10.0 * std::log10 (left / right));
    }
    double mean = 0, spread = 0;
    for (auto b : balances)
        mean += b / static_cast<double> (balances.size());
    for (auto b : balances)
        spread += (b - mean) * (b - mean) / static_cast<double> (balances.size());

    double nearest = 0, farthest = 1e9, fastest = 0;
    const auto firstBlock = static_cast<std::size_t> (settle * measureRate) / measureBlock;
    for (auto b = firstBlock; b < out.orbit.size(); ++b)
    {
        nearest = std::max (nearest, static_cast<double> (out.orbit[b].proximity));
        farthest = std::min (farthest, static_cast<double> (out.orbit[b].proximity));
        const auto metresPerSecond = static_cast<double> (out.orbit[b].radialOffset - out.orbit[b - 1].radialOffset) * measureRate / measureBlock;
        fastest = std::max (fastest, std::abs (metresPerSecond));
    }
    // The closest approaches: the peaks of nearness in its upper half.
    std::vector<std::size_t> approaches;
    for (auto b = firstBlock + 1; b + 1 < out.orbit.size(); ++b)
    {
        const auto p = out.orbit[b].proximity;
        if (p > out.orbit[b - 1].proximity && p >= out.orbit[b + 1].proximity && static_cast<double> (p) > (nearest + farthest) / 2.0)
            approaches.push_back (b);
    }
    const auto approachSeconds = approaches.size() < 2 ? 0.0
                                                       : static_cast<double> (approaches.back() - approaches.front()) * measureBlock / measureRate / static_cast<double> (approaches.size() - 1);
    return { std::sqrt (spread), decibels (nearest / farthest), 1200.0 * std::log2 (1.0 + fastest / static_cast<double> (speedOfSound)), approachSeconds };
}

int measure()
{
    std::printf ("| Preset | Mode | Decay (T60) | Whole tail | Pre-delay | Damping | Left/right sway | Swell | Closest every | Pitch wobble | Wet / dry |\n");
    std::printf ("|---|---|---|---|---|---|---|---|---|---|---|\n");
    veltrane::OssickVeltraneDSP dsp;
    for (const auto& preset : veltrane::factoryPresets)
    {
        const auto slots = preset.slotValues();
        const auto targets = veltrane::mapKnobs (slots, measureRate);
        const auto tail = dsp.getTailSeconds (juce::Span<const float> (slots.data(), slots.size()), measureRate);
        const auto movement = measureMovement (slots, targets.speedOfSoundMetresPerSecond);
        std::printf ("| %s | %s | %.1f s | %.1f s | %.0f ms | %.0f Hz | %.1f dB | %.1f dB | %s | %.0f cents | %.1f / %.1f dB |\n", preset.name,
            veltrane::parameterTable[veltrane::modeSlot].choices[static_cast<std::size_t> (preset.mode)], measuredDecaySeconds (slots, tail), tail,
            1000.0 * static_cast<double> (targets.propagationSamples) / measureRate, static_cast<double> (targets.dampingHz),
            movement.swayDecibels, movement.swellDecibels,
            movement.approachSeconds > 0 ? (juce::String (movement.approachSeconds, 1) + " s").toRawUTF8() : "-", movement.wobbleCents,
            decibels (static_cast<double> (targets.wetGain)), decibels (static_cast<double> (targets.dryGain)));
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
        if (!value.containsChar ('.'))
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
        manifest << "\n"
                 << uri << "\n\ta pset:Preset ;\n\tlv2:appliesTo <" << pluginUri << "> ;\n\trdfs:label " << turtleString (preset.name)
                 << " ;\n\trdfs:seeAlso <presets.ttl> .\n";
        presets << "\n"
                << uri << "\n\ta pset:Preset ;\n\tlv2:appliesTo <" << pluginUri << "> ;\n\trdfs:label " << turtleString (preset.name)
                << " ;\n\trdfs:comment " << turtleString (preset.description) << " ;\n\tlv2:port " << portValues (preset)
                << " ;\n\tstate:state [\n\t\t<" << pluginUri
                << ":StateString> " << turtleString (stateString (preset)) << "\n\t] .\n";
    }

    const auto presetsFile = bundle.getChildFile ("presets.ttl");
    if (!presetsFile.replaceWithText (presets, false, false, "\n") || !manifestFile.replaceWithText (manifest, false, false, "\n"))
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
