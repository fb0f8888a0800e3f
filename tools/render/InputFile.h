// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// The audio file a render reads, opened so that every refusal names its cause, with its length
// taken from what the file holds rather than from what its header claims.
class InputFile
{
public:
    // nullptr with the reason in error. A pipe or a device is read whole into memory first,
    // since the readers need to seek.
    static std::unique_ptr<InputFile> open (const juce::File& file, juce::AudioFormatManager& formats, juce::String& error);

    // Standard input, read whole in binary, where the system has no file name for it.
    static std::unique_ptr<InputFile> openStandardInput (juce::AudioFormatManager& formats, juce::String& error);

    juce::AudioFormatReader& reader() { return *audio; }

    // The input as messages name it: the file's name, or "standard input".
    const juce::String& name() const { return displayName; }

    // Where the header and the contents disagree, what the render does about it; else empty.
    const juce::String& warning() const { return headerWarning; }

private:
    InputFile() = default;
    std::unique_ptr<juce::InputStream> createStream() const;
    static std::unique_ptr<InputFile> decode (std::unique_ptr<InputFile> input, juce::AudioFormatManager& formats, juce::String& error);

    juce::File file;
    juce::String displayPath, displayName;
    std::unique_ptr<juce::MemoryBlock> piped; // outlives the reader that reads it
    std::unique_ptr<juce::AudioFormatReader> audio;
    juce::String headerWarning;
};
