// SPDX-License-Identifier: AGPL-3.0-or-later
// The whole persistent state is the parameter tree, written as XML behind JUCE's binary header.
#include "core/PedalPluginProcessor.h"

#include <cmath>

void PedalPluginProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = apvts.copyState();

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

namespace
{
// Well-formed UTF-8 up to the first zero byte: every lead byte followed by exactly its
// continuation bytes, no overlong forms, no surrogates, nothing above U+10FFFF.
bool isWellFormedUtf8 (const juce::uint8* text, int numBytes)
{
    for (int i = 0; i < numBytes;)
    {
        const auto lead = text[i];
        if (lead == 0)
            return true;
        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        int extra = 0;
        juce::uint8 low = 0x80, high = 0xbf; // allowed range of the first continuation byte
        if (lead >= 0xc2 && lead <= 0xdf)
            extra = 1;
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            extra = 2;
            low = lead == 0xe0 ? 0xa0 : 0x80;
            high = lead == 0xed ? 0x9f : 0xbf;
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            extra = 3;
            low = lead == 0xf0 ? 0x90 : 0x80;
            high = lead == 0xf4 ? 0x8f : 0xbf;
        }
        else
            return false;

        if (i + extra >= numBytes)
            return false;
        if (text[i + 1] < low || text[i + 1] > high)
            return false;
        for (int k = 2; k <= extra; ++k)
            if ((text[i + k] & 0xc0) != 0x80)
                return false;
        i += extra + 1;
    }
    return true;
}

// JUCE's XML reader steps over a multi-byte UTF-8 sequence whole, so a sequence cut short by
// damaged data would carry it past the end of the text. Such text is not decodable: refuse it.
bool hasDecodableText (const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 8)
        return true; // too short for any state; JUCE's own checks refuse it
    const auto length = static_cast<int> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));
    const auto textBytes = juce::jmin (sizeInBytes - 8, length);
    return textBytes <= 0 || isWellFormedUtf8 (static_cast<const juce::uint8*> (data) + 8, textBytes);
}
} // namespace

void PedalPluginProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Damaged or foreign data is ignored: the parameters keep their values.
    if (data == nullptr || ! hasDecodableText (data, sizeInBytes))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (apvts.state.getType()))
        return;

    auto newState = juce::ValueTree::fromXml (*xml);
    static const juce::Identifier idProperty ("id"), valueProperty ("value"), entryType ("PARAM");

    for (const auto& p : definition.parameters)
    {
        bool hasEntry = false;

        for (auto child : newState)
        {
            if (child.getProperty (idProperty).toString() != p.id)
                continue;

            hasEntry = true;

            // A value that is no finite number ("nan", "inf") counts as no value at all.
            if (child.hasProperty (valueProperty) && ! std::isfinite (static_cast<double> (child.getProperty (valueProperty))))
                child.removeProperty (valueProperty, nullptr);
        }

        // The parameter tree would reset a parameter without an entry to its default; it keeps its value.
        if (! hasEntry)
            newState.appendChild (juce::ValueTree (entryType, { { idProperty, p.id }, { valueProperty, plainValueOf (apvts.getParameter (p.id))->load() } }), nullptr);
    }

    apvts.replaceState (newState);
}
