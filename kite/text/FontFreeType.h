#pragma once
// TrueType fonts through FreeType 2: single glyphs rendered on demand into
// coverage bitmaps (plain, with an outline border, or as a signed distance
// field), kerning and line metrics, and the copy of a rendered glyph into a
// font atlas page. A font file's bytes are read once and shared by every face
// made from it. Main thread only.

#include "kite/foundation/Geometry.h"
#include "kite/text/Font.h"

#include <memory>
#include <string>
#include <vector>

struct FT_FaceRec_;
struct FT_StrokerRec_;
struct FT_StreamRec_;

namespace kite {

class FontFreeType : public Font {
public:
    // A distance-field glyph image is this many pixels larger on every side.
    static constexpr int kDistanceMapSpread = 3;

    // Not autoreleased: the caller owns one reference, which createFontAtlas
    // hands over to the atlas. Null when the face cannot be loaded.
    static FontFreeType* create(const std::string& fontName, int fontSize, GlyphCollection glyphs,
                                const char* customGlyphs, bool distanceFieldEnabled, int outline);
    // Closes the FreeType library when it is open. While faces still live it
    // stays open until the last of them is closed.
    static void shutdownFreeType();
    static bool isFreeTypeOpen();
    // Files whose bytes are held for live faces.
    static size_t cachedFontFiles();

    // The distance map of a width x height coverage bitmap: (width + 6) x
    // (height + 6) bytes, the edge at 128, 16 per pixel of distance (inside
    // up, outside down).
    static std::vector<unsigned char> makeDistanceMap(const unsigned char* bitmap, long width, long height);

    ~FontFreeType() override;

    FontAtlas* createFontAtlas() override;
    int* getHorizontalKerningForTextUTF16(const std::u16string& text, int& outNumLetters) const override;
    int getFontMaxHeight() const override;
    virtual int getFontAscender() const;

    int getKerningForPair(char16_t first, char16_t second) const;
    // The glyph's image (owned by this font, valid until the next call): one
    // byte per pixel, or two (outline, glyph) with an outline; its size, its
    // box (left bearing, minus the top bearing, width, height) and advance.
    // Null (zero box and advance) for a code unit without a glyph, a glyph
    // that cannot be stroked, or a bitmap of a pixel mode other than grey or
    // one-bit.
    unsigned char* renderGlyph(char16_t c, long& outWidth, long& outHeight, Rect& outRect, int& xAdvance);
    // Copies an image from renderGlyph into a page of pageWidth x pageHeight
    // pixels (one byte each, two with an outline) at (posX, posY); what would
    // fall outside the page is left out.
    void copyGlyphToPage(unsigned char* dest, int pageWidth, int pageHeight, int posX, int posY,
                         const unsigned char* bitmap, long width, long height) const;

    bool isDistanceFieldEnabled() const { return _distanceFieldEnabled; }
    float getOutlineSize() const { return _outlineSize; }
    const std::string& getFontName() const { return _fontName; }

protected:
    FontFreeType(bool distanceFieldEnabled, int outline);
    bool loadFontFace(const std::string& fontName, int fontSize);
    // The outside border of the glyph, grid-fitted box in 26.6 units, into
    // _outlineBuffer; false when the glyph cannot be stroked.
    bool renderGlyphOutline(char16_t c, long box[4]);

    FT_FaceRec_* _face = nullptr;
    FT_StrokerRec_* _stroker = nullptr;
    // The face reads its file through this stream (null for a face made
    // from bytes in memory); it outlives the face.
    std::unique_ptr<FT_StreamRec_> _stream;
    std::string _fontName;
    bool _dataHeld = false;
    bool _distanceFieldEnabled = false;
    float _outlineSize = 0;
    std::vector<unsigned char> _glyphBuffer;
    std::vector<unsigned char> _outlineBuffer;
    std::vector<unsigned char> _blendBuffer;
};

} // namespace kite
