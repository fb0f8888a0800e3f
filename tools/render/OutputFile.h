// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

// A new file written with every failure kept: each write, seek, flush, the sync to the disk and
// the close report what the system said, so a full disk is never taken for success.
class OutputFile
{
public:
    // Creates the file, which must not exist yet; nullptr with the system's reason in error.
    static std::unique_ptr<OutputFile> createNew (const juce::File& file, juce::String& error);
    ~OutputFile();

    // A stream into the file for a writer to own; it never closes the file itself.
    std::unique_ptr<juce::OutputStream> stream();

    // Writes out what is buffered, makes it durable on the disk and closes the file; the first
    // failure of the whole life of the file, if any, in the result.
    juce::Result finish();

    // The first failure so far: writers drop it, so it is asked here.
    bool failed() const { return error.isNotEmpty(); }
    const juce::String& failure() const { return error; }

private:
    class Stream;
    explicit OutputFile (int fd);

    bool write (const void* data, size_t bytes);
    bool writeBuffered();
    bool seek (juce::int64 position);
    bool fail(); // keeps the system's reason for the first failure

    int fd = -1;
    juce::int64 position = 0;
    std::vector<char> buffer;
    juce::String error;
};

// Puts a finished file in place of target in one step, so a failure leaves target as it was.
juce::Result replaceFile (const juce::File& finished, const juce::File& target);
