// SPDX-License-Identifier: AGPL-3.0-or-later
#include "host/clap/ComponentState.h"

#include <cstring>

namespace componentstate
{
namespace
{
constexpr const char* privateDataMarker = "JUCEPrivateData";
const juce::Identifier bypassProperty ("Bypass");
} // namespace

// The trailer after the processor's block is eight zero bytes, the tree, the tree's size in eight
// bytes, then the marker, so load can find its way back from the end.
juce::MemoryBlock save (juce::AudioProcessor& processor, bool bypassed)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);

    juce::MemoryOutputStream trailer;
    trailer.writeInt64 (0);
    juce::ValueTree privateData (privateDataMarker);
    privateData.setProperty (bypassProperty, juce::var (bypassed), nullptr);
    privateData.writeToStream (trailer);
    // The count is taken before this write, so it covers the zeros and the tree; taking off the
    // zeros' eight bytes leaves the tree alone.
    trailer.writeInt64 (static_cast<juce::int64> (trailer.getDataSize() - sizeof (juce::int64)));
    trailer << privateDataMarker;

    state.append (trailer.getData(), trailer.getDataSize());
    return state;
}

void load (juce::AudioProcessor& processor, const void* data, size_t size, const std::function<void (bool)>& setBypassed)
{
    const auto markerSize = std::strlen (privateDataMarker);
    const auto* bytes = static_cast<const char*> (data);

    // Data without the marker at its end skips this branch and goes whole to the processor.
    if (data != nullptr && size >= markerSize + sizeof (juce::uint64) && std::memcmp (bytes + size - markerSize, privateDataMarker, markerSize) == 0)
    {
        juce::uint64 privateSize = 0;
        std::memcpy (&privateSize, bytes + size - markerSize - sizeof (juce::uint64), sizeof (privateSize));
        // The stream writes integers little-endian; memcpy is used because the field may lie
        // unaligned.
        privateSize = juce::ByteOrder::swapIfBigEndian (privateSize);

        // The tree, its size, the marker and the separator before them must all fit.
        const auto overhead = static_cast<juce::uint64> (markerSize + 2 * sizeof (juce::uint64));
        // Subtracting from size, once it is known to cover the overhead, keeps a huge privateSize
        // from wrapping round the check.
        if (size < overhead || privateSize > size - overhead)
            return;

        // Size becomes the tree's offset: with a 100-byte block and a 40-byte tree, 171 - 40 - 15
        // - 8 = 108, and dropping the separator below leaves 100.
        size -= static_cast<size_t> (privateSize) + markerSize + sizeof (juce::uint64);
        if (privateSize > 0)
        {
            const auto privateData = juce::ValueTree::readFromData (bytes + size, static_cast<size_t> (privateSize));
            const auto bypass = privateData.getProperty (bypassProperty);
            if (privateData.hasType (privateDataMarker) && bypass.isBool())
                setBypassed (static_cast<bool> (bypass));
        }
        size -= sizeof (juce::uint64);
    }

    // The processor takes an int length; an empty or larger block is not passed on, though the
    // bypass may already be set.
    if (size > 0 && size <= static_cast<size_t> (std::numeric_limits<int>::max()))
        processor.setStateInformation (data, static_cast<int> (size));
}
} // namespace componentstate
