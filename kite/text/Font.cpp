/*
 * Keeps the choice of glyph set for a font: the two fixed sets are static UTF-8 strings, while
 * custom text lives in a heap copy owned by the font. The setter records the choice, and the
 * getter turns it back into a string.
 */
#include "kite/text/Font.h"

#include <cstring>

namespace kite {

const char* const Font::GLYPHS_NEHE =
    "!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~ ";

// U+0022, U+0021, U+0023..U+007E, U+00A1..U+00FE, U+0020, in UTF-8.
const char* const Font::GLYPHS_ASCII =
    "\"!#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~"
    "\xC2\xA1\xC2\xA2\xC2\xA3\xC2\xA4\xC2\xA5\xC2\xA6\xC2\xA7\xC2\xA8\xC2\xA9\xC2\xAA\xC2\xAB\xC2\xAC\xC2\xAD"
    "\xC2\xAE\xC2\xAF\xC2\xB0\xC2\xB1\xC2\xB2\xC2\xB3\xC2\xB4\xC2\xB5\xC2\xB6\xC2\xB7\xC2\xB8\xC2\xB9\xC2\xBA"
    "\xC2\xBB\xC2\xBC\xC2\xBD\xC2\xBE\xC2\xBF\xC3\x80\xC3\x81\xC3\x82\xC3\x83\xC3\x84\xC3\x85\xC3\x86\xC3\x87"
    "\xC3\x88\xC3\x89\xC3\x8A\xC3\x8B\xC3\x8C\xC3\x8D\xC3\x8E\xC3\x8F\xC3\x90\xC3\x91\xC3\x92\xC3\x93\xC3\x94"
    "\xC3\x95\xC3\x96\xC3\x97\xC3\x98\xC3\x99\xC3\x9A\xC3\x9B\xC3\x9C\xC3\x9D\xC3\x9E\xC3\x9F\xC3\xA0\xC3\xA1"
    "\xC3\xA2\xC3\xA3\xC3\xA4\xC3\xA5\xC3\xA6\xC3\xA7\xC3\xA8\xC3\xA9\xC3\xAA\xC3\xAB\xC3\xAC\xC3\xAD\xC3\xAE"
    "\xC3\xAF\xC3\xB0\xC3\xB1\xC3\xB2\xC3\xB3\xC3\xB4\xC3\xB5\xC3\xB6\xC3\xB7\xC3\xB8\xC3\xB9\xC3\xBA\xC3\xBB"
    "\xC3\xBC\xC3\xBD\xC3\xBE ";

Font::~Font()
{
    // Null when no custom text was kept, which delete[] accepts.
    delete[] _customGlyphs;
}

void Font::setCurrentGlyphCollection(GlyphCollection glyphs, const char* customGlyphs)
{
    delete[] _customGlyphs;
    // Must be null when no copy follows, since the getter and destructor both rely on this
    // pointer.
    _customGlyphs = nullptr;
    if (glyphs != GlyphCollection::NEHE && glyphs != GlyphCollection::ASCII && customGlyphs != nullptr) {
        const size_t length = std::strlen(customGlyphs);
        // Room for the text and both zero bytes: "AB" takes 4 bytes. Empty text still gets an
        // array, so the getter returns "" and not null.
        _customGlyphs = new char[length + 2];
        std::memcpy(_customGlyphs, customGlyphs, length);
        _customGlyphs[length] = 0;
        _customGlyphs[length + 1] = 0;
    }
    _usedGlyphs = glyphs;
}

const char* Font::getCurrentGlyphCollection() const
{
    if (_customGlyphs != nullptr) {
        return _customGlyphs;
    }
    switch (_usedGlyphs) {
    case GlyphCollection::NEHE:
        return GLYPHS_NEHE;
    case GlyphCollection::ASCII:
        return GLYPHS_ASCII;
    // Reached when a non-fixed collection was set without text, so callers must expect null.
    default:
        return nullptr;
    }
}

} // namespace kite
