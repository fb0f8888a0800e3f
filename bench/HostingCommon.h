// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// What the host-level benchmarks share: the thread clock, loading a plug-in through JUCE's hosting
// as a stereo effect, and finding a parameter and a choice by their texts.
#include <juce_audio_processors/juce_audio_processors.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <map>
#include <memory>
#include <optional>

namespace hostbench
{
constexpr int numChannels = 2;
constexpr float noiseRmsDb = -12.0f;
constexpr juce::int64 noiseSeed = 4242;

// Debian's LV2 reverbs by the name lv2ls -n shows, so no vendor's URI has to be spelled here.
struct Peer
{
    const char* label;
    const char* lv2Name;
    const char* package;
};

// Stereo white noise at noiseRmsDb, the same every run.
inline juce::AudioBuffer<float> makeNoise (int numSamples)
{
    // Uniform noise in [-a, a] has an RMS of a / sqrt (3).
    const auto peak = juce::Decibels::decibelsToGain (noiseRmsDb) * std::sqrt (3.0f);
    juce::Random random (noiseSeed);
    juce::AudioBuffer<float> noise (numChannels, numSamples);
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            noise.setSample (ch, i, (2.0f * random.nextFloat() - 1.0f) * peak);
    return noise;
}
// CPU time of the calling thread: what processBlock itself costs, not what other processes take from the cores.
inline double threadCpuSeconds()
{
#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
    timespec t{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) + 1e-9 * static_cast<double> (t.tv_nsec);
#else
    return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
#endif
}

// Creates the plug-in and gives it the stereo-in, stereo-out layout every row runs with; on failure says why.
inline std::unique_ptr<juce::AudioPluginInstance> instantiate (juce::AudioPluginFormat& format, const juce::PluginDescription& description,
    double sampleRate, int blockSize, juce::String& whyNot)
{
    juce::String error;
    auto plugin = format.createInstanceFromDescription (description, sampleRate, blockSize, error);
    if (plugin == nullptr)
    {
        whyNot = "failed to load: " + (error.isNotEmpty() ? error : juce::String ("no instance"));
        return nullptr;
    }

    if (plugin->getTotalNumInputChannels() != numChannels || plugin->getTotalNumOutputChannels() != numChannels)
    {
        juce::AudioProcessor::BusesLayout stereo;
        stereo.inputBuses.add (juce::AudioChannelSet::stereo());
        stereo.outputBuses.add (juce::AudioChannelSet::stereo());
        plugin->setBusesLayout (stereo);
    }

    if (plugin->getTotalNumInputChannels() != numChannels || plugin->getTotalNumOutputChannels() != numChannels)
    {
        whyNot = juce::String::formatted ("not stereo: %d in, %d out", plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
        return nullptr;
    }

    plugin->setNonRealtime (false);
    plugin->prepareToPlay (sampleRate, blockSize);
    return plugin;
}

inline juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& plugin, const juce::String& name)
{
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName (128) == name)
            return parameter;
    return nullptr;
}

// The normalised value whose text is the choice: asked of the plug-in, else found among its steps.
inline std::optional<float> valueForChoice (const juce::AudioProcessorParameter& parameter, const juce::String& choice)
{
    static constexpr int maxStepsToScan = 128;

    if (const auto v = parameter.getValueForText (choice); parameter.getText (v, 128) == choice)
        return v;

    const auto steps = parameter.getNumSteps();
    if (steps < 2 || steps > maxStepsToScan)
        return std::nullopt;

    for (int i = 0; i < steps; ++i)
        if (const auto v = static_cast<float> (i) / static_cast<float> (steps - 1); parameter.getText (v, 128) == choice)
            return v;

    return std::nullopt;
}

// Debian's LV2 plug-ins by the name their metadata gives (lv2ls -n), from the usual folders and LV2_PATH.
inline std::map<juce::String, std::unique_ptr<juce::PluginDescription>> lv2PluginsByName (juce::AudioPluginFormat& lv2)
{
    // The usual folders are loaded when the format is made; loading them again only repeats warnings.
    juce::FileSearchPath extraPaths;
    for (const auto& path : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("LV2_PATH", {}), ":", {}))
        if (path.isNotEmpty())
            extraPaths.add (juce::File (path));

    // Names come from the plug-ins' own metadata; nothing is loaded until one is picked.
    std::map<juce::String, std::unique_ptr<juce::PluginDescription>> byName;
    for (const auto& uri : lv2.searchPathsForPlugins (extraPaths, true, false))
    {
        juce::OwnedArray<juce::PluginDescription> found;
        lv2.findAllTypesForFile (found, uri);
        for (int i = found.size(); --i >= 0;)
        {
            const auto name = found[i]->name;
            byName.emplace (name, found.removeAndReturn (i));
        }
    }
    return byName;
}
} // namespace hostbench
