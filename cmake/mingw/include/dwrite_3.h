// SPDX-License-Identifier: AGPL-3.0-or-later
// MinGW-w64's DirectWrite 3 header without the flag operators the Windows SDK declares, which
// JUCE's Windows code uses in constant expressions.
#pragma once
#include_next <dwrite_3.h>

#ifdef __cplusplus
constexpr DWRITE_GLYPH_IMAGE_FORMATS operator| (DWRITE_GLYPH_IMAGE_FORMATS a, DWRITE_GLYPH_IMAGE_FORMATS b)
{
    return static_cast<DWRITE_GLYPH_IMAGE_FORMATS> (static_cast<int> (a) | static_cast<int> (b));
}

constexpr DWRITE_GLYPH_IMAGE_FORMATS operator& (DWRITE_GLYPH_IMAGE_FORMATS a, DWRITE_GLYPH_IMAGE_FORMATS b)
{
    return static_cast<DWRITE_GLYPH_IMAGE_FORMATS> (static_cast<int> (a) & static_cast<int> (b));
}
#endif
