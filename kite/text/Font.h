#pragma once
// The source of glyphs behind a font atlas. Three kinds derive from it:
// TrueType faces rendered on demand (FontFreeType), bitmap fonts described by
// a .fnt file (FontFNT) and fixed-grid character images (FontCharMap). A font
// makes the atlas labels draw from and answers kerning questions.

#include "kite/foundation/FontDefinition.h"
#include "kite/foundation/Ref.h"

#include <string>

namespace kite {

class FontAtlas;

class Font : public Ref {
public:
    // The pre-rendered sets: the 94 printable ASCII characters and a space
    // (NEHE), and 189 characters of ASCII and Latin-1 (ASCII).
    static const char* const GLYPHS_NEHE;
    static const char* const GLYPHS_ASCII;

    ~Font() override;

    // A new atlas (one reference, the caller's) or null.
    virtual FontAtlas* createFontAtlas() = 0;
    // A new[] array of one kerning amount per UTF-16 code unit (the caller
    // deletes it), or null for an empty text. outNumLetters gets the length.
    virtual int* getHorizontalKerningForTextUTF16(const std::u16string& text, int& outNumLetters) const = 0;
    virtual const char* getCurrentGlyphCollection() const;
    virtual int getFontMaxHeight() const { return 0; }

    // Drops the previous custom text; keeps a copy of `customGlyphs` for the
    // DYNAMIC and CUSTOM collections (none for NEHE and ASCII).
    void setCurrentGlyphCollection(GlyphCollection glyphs, const char* customGlyphs = nullptr);
    GlyphCollection getGlyphCollection() const { return _usedGlyphs; }

protected:
    Font() = default;

    GlyphCollection _usedGlyphs = GlyphCollection::ASCII;
    char* _customGlyphs = nullptr;  // owned, two zero bytes after the text
};

} // namespace kite
