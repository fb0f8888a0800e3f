// SPDX-License-Identifier: AGPL-3.0-or-later
// Direct2D 1.3 as JUCE's Windows code names it: Wine's header (found next on the include path)
// plus the three interfaces it lacks. The MinGW build renders in software and never calls them;
// their declarations only let JUCE's Direct2D renderer compile.
#pragma once
#include_next <d2d1_3.h>

#ifdef __cplusplus
// Declares, for C++ only, an enum and three COM interfaces that continue the chain of the included
// header: ID2D1DeviceContext3 extends ID2D1DeviceContext2, and ID2D1DeviceContext4 extends
// ID2D1DeviceContext3. A context creates an ID2D1SpriteBatch, which is filled with sprites and
// handed back to the context to be drawn. Apart from one inline overload the methods are pure
// virtual, so there is nothing here to link. Their order and signatures are the binary layout of
// each interface and must not be changed.
typedef enum D2D1_COLOR_BITMAP_GLYPH_SNAP_OPTION
{
    D2D1_COLOR_BITMAP_GLYPH_SNAP_OPTION_DEFAULT = 0,
    D2D1_COLOR_BITMAP_GLYPH_SNAP_OPTION_DISABLE = 1,
    // Too large for a signed 32-bit int, this value makes the enum take a full 32 bits, the size
    // the interface passes.
    D2D1_COLOR_BITMAP_GLYPH_SNAP_OPTION_FORCE_DWORD = 0xffffffff
} D2D1_COLOR_BITMAP_GLYPH_SNAP_OPTION;

// The signatures below use only pointers to this type, so a forward declaration is enough; calling
// a method on it would need the full definition.
interface ID2D1SvgGlyphStyle;

// Sprites are described by parallel arrays, each with a stride in bytes from one element to the
// next. The defaults fit tightly packed arrays: D2D1_RECT_F is four floats, so rectangle 3 starts
// at byte 48. A caller whose rectangles sit inside larger structs passes the size of the struct
// instead. AddSprites insists on destination rectangles, while SetSprites lets them be null like
// the other arrays. Adding, removing or reordering a virtual method shifts the vtable slots after
// it, and calls would reach the wrong function.
MIDL_INTERFACE ("4dc583bf-3a10-438a-8722-e9765224f1f1")
ID2D1SpriteBatch : public ID2D1Resource
{
    virtual HRESULT STDMETHODCALLTYPE AddSprites (UINT32 spriteCount, const D2D1_RECT_F* destinationRectangles,
                                                  const D2D1_RECT_U* sourceRectangles = nullptr, const D2D1_COLOR_F* colors = nullptr,
                                                  const D2D1_MATRIX_3X2_F* transforms = nullptr,
                                                  UINT32 destinationRectanglesStride = sizeof (D2D1_RECT_F),
                                                  UINT32 sourceRectanglesStride = sizeof (D2D1_RECT_U),
                                                  UINT32 colorsStride = sizeof (D2D1_COLOR_F),
                                                  UINT32 transformsStride = sizeof (D2D1_MATRIX_3X2_F)) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSprites (UINT32 startIndex, UINT32 spriteCount, const D2D1_RECT_F* destinationRectangles = nullptr,
                                                  const D2D1_RECT_U* sourceRectangles = nullptr, const D2D1_COLOR_F* colors = nullptr,
                                                  const D2D1_MATRIX_3X2_F* transforms = nullptr,
                                                  UINT32 destinationRectanglesStride = sizeof (D2D1_RECT_F),
                                                  UINT32 sourceRectanglesStride = sizeof (D2D1_RECT_U),
                                                  UINT32 colorsStride = sizeof (D2D1_COLOR_F),
                                                  UINT32 transformsStride = sizeof (D2D1_MATRIX_3X2_F)) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSprites (UINT32 startIndex, UINT32 spriteCount, D2D1_RECT_F* destinationRectangles = nullptr,
                                                  D2D1_RECT_U* sourceRectangles = nullptr, D2D1_COLOR_F* colors = nullptr,
                                                  D2D1_MATRIX_3X2_F* transforms = nullptr) const = 0;
    virtual UINT32 STDMETHODCALLTYPE GetSpriteCount() const = 0;
    virtual void STDMETHODCALLTYPE Clear() = 0;
};
// MinGW's __uuidof takes the identifier from this declaration, so it must match the MIDL_INTERFACE
// string above. The first three groups are written as numbers and the last two as eight single
// bytes: "8722-e9765224f1f1" becomes 0x87, 0x22, 0xe9 and so on. It stands at global scope because
// it specialises templates there.
__CRT_UUID_DECL (ID2D1SpriteBatch, 0x4dc583bf, 0x3a10, 0x438a, 0x87, 0x22, 0xe9, 0x76, 0x52, 0x24, 0xf1, 0xf1)

MIDL_INTERFACE ("235a7496-8351-414c-bcd4-6672ab2d8e00")
ID2D1DeviceContext3 : public ID2D1DeviceContext2
{
    virtual HRESULT STDMETHODCALLTYPE CreateSpriteBatch (ID2D1SpriteBatch** spriteBatch) = 0;
    virtual void STDMETHODCALLTYPE DrawSpriteBatch (ID2D1SpriteBatch* spriteBatch, UINT32 startIndex, UINT32 spriteCount,
                                                    ID2D1Bitmap* bitmap, D2D1_BITMAP_INTERPOLATION_MODE interpolationMode,
                                                    D2D1_SPRITE_OPTIONS spriteOptions) = 0;

    void DrawSpriteBatch (ID2D1SpriteBatch* spriteBatch, ID2D1Bitmap* bitmap,
                          D2D1_BITMAP_INTERPOLATION_MODE interpolationMode = D2D1_BITMAP_INTERPOLATION_MODE_LINEAR,
                          D2D1_SPRITE_OPTIONS spriteOptions = D2D1_SPRITE_OPTIONS_NONE)
    {
        // Draws the whole batch: with three sprites it passes start 0 and count 3. Six arguments
        // select the virtual overload, so this does not call itself. The function is not virtual
        // and takes no vtable slot, which is why it can be added without disturbing the layout.
        // spriteBatch is dereferenced for its count and must not be null.
        DrawSpriteBatch (spriteBatch, 0, spriteBatch->GetSpriteCount(), bitmap, interpolationMode, spriteOptions);
    }
};
// Ties ID2D1DeviceContext3 to the identifier QueryInterface is asked for. A wrong byte here would
// still compile, but the request would fail or name another interface.
__CRT_UUID_DECL (ID2D1DeviceContext3, 0x235a7496, 0x8351, 0x414c, 0xbc, 0xd4, 0x66, 0x72, 0xab, 0x2d, 0x8e, 0x00)

MIDL_INTERFACE ("8c427831-3d90-4476-b647-c4fae349e4db")
ID2D1DeviceContext4 : public ID2D1DeviceContext3
{
    virtual HRESULT STDMETHODCALLTYPE CreateSvgGlyphStyle (ID2D1SvgGlyphStyle** svgGlyphStyle) = 0;
    virtual void STDMETHODCALLTYPE DrawText (const WCHAR* string, UINT32 stringLength, IDWriteTextFormat* textFormat,
                                             const D2D1_RECT_F* layoutRect, ID2D1Brush* defaultFillBrush,
                                             ID2D1SvgGlyphStyle* svgGlyphStyle, UINT32 colorPaletteIndex,
                                             D2D1_DRAW_TEXT_OPTIONS options, DWRITE_MEASURING_MODE measuringMode) = 0;
    virtual void STDMETHODCALLTYPE DrawTextLayout (D2D1_POINT_2F origin, IDWriteTextLayout* textLayout, ID2D1Brush* defaultFillBrush,
                                                   ID2D1SvgGlyphStyle* svgGlyphStyle, UINT32 colorPaletteIndex,
                                                   D2D1_DRAW_TEXT_OPTIONS options) = 0;
    virtual void STDMETHODCALLTYPE DrawColorBitmapGlyphRun (DWRITE_GLYPH_IMAGE_FORMATS glyphImageFormat, D2D1_POINT_2F baselineOrigin,
                                                            const DWRITE_GLYPH_RUN* glyphRun,
                                                            DWRITE_MEASURING_MODE measuringMode = DWRITE_MEASURING_MODE_NATURAL,
                                                            D2D1_COLOR_BITMAP_GLYPH_SNAP_OPTION bitmapSnapOption = D2D1_COLOR_BITMAP_GLYPH_SNAP_OPTION_DEFAULT) = 0;
    virtual void STDMETHODCALLTYPE DrawSvgGlyphRun (D2D1_POINT_2F baselineOrigin, const DWRITE_GLYPH_RUN* glyphRun,
                                                    ID2D1Brush* defaultFillBrush = nullptr, ID2D1SvgGlyphStyle* svgGlyphStyle = nullptr,
                                                    UINT32 colorPaletteIndex = 0,
                                                    DWRITE_MEASURING_MODE measuringMode = DWRITE_MEASURING_MODE_NATURAL) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetColorBitmapGlyphImage (DWRITE_GLYPH_IMAGE_FORMATS glyphImageFormat, D2D1_POINT_2F glyphOrigin,
                                                                IDWriteFontFace* fontFace, FLOAT fontEmSize, UINT16 glyphIndex,
                                                                BOOL isSideways, const D2D1_MATRIX_3X2_F* worldTransform,
                                                                FLOAT dpiX, FLOAT dpiY, D2D1_MATRIX_3X2_F* glyphTransform,
                                                                ID2D1Image** glyphImage) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSvgGlyphImage (D2D1_POINT_2F glyphOrigin, IDWriteFontFace* fontFace, FLOAT fontEmSize,
                                                        UINT16 glyphIndex, BOOL isSideways, const D2D1_MATRIX_3X2_F* worldTransform,
                                                        ID2D1Brush* defaultFillBrush, ID2D1SvgGlyphStyle* svgGlyphStyle,
                                                        UINT32 colorPaletteIndex, D2D1_MATRIX_3X2_F* glyphTransform,
                                                        ID2D1CommandList** glyphImage) = 0;
};
// The slots of ID2D1DeviceContext4 follow those of ID2D1DeviceContext3, so the two virtual methods
// added there have to stay even if nobody calls them. Its DrawText and DrawTextLayout take a glyph
// style and a palette index, and under C++ name lookup they hide the inherited methods of the same
// names; calling an older form through this type needs a base-class pointer or a qualified name.
// As with the interfaces above, these bytes and the MIDL_INTERFACE string must be changed
// together.
__CRT_UUID_DECL (ID2D1DeviceContext4, 0x8c427831, 0x3d90, 0x4476, 0xb6, 0x47, 0xc4, 0xfa, 0xe3, 0x49, 0xe4, 0xdb)
#endif
