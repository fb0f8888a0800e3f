// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The pedal's saved state as the VST3 component writes it: the processor's own block, then the
// wrapper's private tree with the bypass switch, its size and a marker. The CLAP plug-in saves and
// loads the same bytes, so a setting moves between the formats.
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace componentstate
{
juce::MemoryBlock save (juce::AudioProcessor& processor, bool bypassed);

// Damaged data loads nothing it cannot read: a damaged trailer loads nothing at all, a private tree
// that does not say whether the pedal was bypassed leaves the switch alone.
void load (juce::AudioProcessor& processor, const void* data, size_t size, const std::function<void (bool)>& setBypassed);
} // namespace componentstate
