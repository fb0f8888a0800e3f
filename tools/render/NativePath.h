// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <filesystem>

// A file's name as the system spells it: UTF-16 on Windows, UTF-8 bytes elsewhere.
inline std::filesystem::path nativePath (const juce::File& file)
{
#if JUCE_WINDOWS
    return file.getFullPathName().toWideCharPointer();
#else
    return file.getFullPathName().toStdString();
#endif
}
