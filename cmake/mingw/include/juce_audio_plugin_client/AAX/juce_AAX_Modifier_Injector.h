// SPDX-License-Identifier: AGPL-3.0-or-later
// Debian's JUCE source leaves out the AAX folder, but JUCE's Windows windowing code includes this
// header for the two interfaces through which an AAX host would report modifier keys. We build no
// AAX plug-in, so nothing ever provides them; the declarations only let the windowing code compile.
#pragma once

namespace juce
{
struct ModifierKeyProvider
{
    virtual ~ModifierKeyProvider() = default;
    virtual int getWin32Modifiers() const = 0;
};

struct ModifierKeyReceiver
{
    virtual ~ModifierKeyReceiver() = default;
    virtual void setModifierKeyProvider (ModifierKeyProvider*) = 0;
    virtual void removeModifierKeyProvider() = 0;
};
} // namespace juce
