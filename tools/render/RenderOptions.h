// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

// The command line of ossick-render, parsed and checked before any audio is touched.
struct RenderOptions
{
    juce::File input, output, plugin;
    bool standardInput = false; // INPUT is "-" where the system has no /dev/stdin to name it
    int blockSize = 512;
    std::optional<double> tailSeconds; // none: until the reverb has rung out, as the plug-in says
    bool floatOutput = false;

    // The container the output's extension names: .wav, .flac or .aif/.aiff.
    enum class Container
    {
        wav,
        flac,
        aiff,
    };
    Container container = Container::wav;
    bool force = false;
    bool quiet = false;
    bool verbose = false;

    struct Setting
    {
        juce::String id, value;
    };
    std::vector<Setting> settings; // id=value, in the order given

    struct Point
    {
        double seconds;
        juce::String value;
    };
    struct Automation
    {
        juce::String id;
        std::vector<Point> points; // sorted by time
    };
    std::vector<Automation> automations;
    juce::StringArray warnings; // what was taken, though it looks like a slip

    // The arguments before "--", where the options are.
    static juce::StringArray optionArguments (const juce::StringArray& args);

    // Returns the options, or nullopt with a message in error; usageHelps says whether the
    // command line itself was malformed (rather than a file being wrong).
    static std::optional<RenderOptions> parse (const juce::StringArray& args, const juce::File& defaultPlugin, juce::String& error, bool& usageHelps);
    static juce::String usage();

    // The factory presets --preset takes: name, mode and what each sounds like, one a line.
    static juce::String presetList();

    // Of the names, the one the text most likely meant to type (any case, a few letters off), or
    // nothing when none is near.
    static juce::String nearestName (const juce::String& text, const juce::StringArray& names);

    // The whole text, spaces aside, as a finite number ("0.5", ".5", "+1", "-2", "1e-3"), or
    // nothing: "0.5.5", "1-2", "1e", ".", "-" and "" are typing slips, not numbers.
    static std::optional<double> number (const juce::String& text);
};
