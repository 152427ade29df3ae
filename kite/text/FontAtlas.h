#pragma once
// A set of 512 x 512 glyph pages with one letter definition per UTF-16 code
// unit: where on which page the glyph lies and how it sits on the line.
// TrueType atlases grow: letters are rendered into the current page when a
// label first needs them (shelf packing), a new page opens when one is full.
// Bitmap-font and character-map atlases are filled once by their font and
// keep the font's own image as their only page. Main thread only.

#include "kite/foundation/Ref.h"

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace kite {

class Font;
class Texture2D;

struct FontLetterDefinition {
    char16_t codeUnit = 0;
    float U = 0, V = 0;            // top-left of the glyph box on its page, points
    float width = 0, height = 0;   // the box, points
    float offsetX = 0, offsetY = 0;  // from the pen / the top of the line, font pixels
    int textureID = 0;             // page index
    bool isValid = false;
    int xAdvance = 0;              // font pixels
    int bottomMargin = 0;          // room below the box to the bottom of the line, pixels
};

class FontAtlas : public Ref {
public:
    static constexpr int kPageSize = 512;
    // Twice the distance-map spread.
    static constexpr int kDistanceFieldMargin = 6;
    static constexpr const char* kPurgeEvent = "__kt_FontAtlasPurgeTextures";

    // Retains the font. A TrueType font gets page 0 (zeroed) at once.
    explicit FontAtlas(Font& font);
    ~FontAtlas() override;

    void addTexture(Texture2D* texture, int page);
    Texture2D* getTexture(int page) const;
    int getPageCount() const { return static_cast<int>(_pages.size()); }
    const std::map<int, Texture2D*>& getTextures() const { return _pages; }

    void addLetterDefinition(const FontLetterDefinition& def);
    bool getLetterDefinition(char16_t letter, FontLetterDefinition& out) const;
    size_t getLetterCount() const { return _letters.size(); }

    // Renders the letters of `text` that have no definition yet. False when
    // the font is not a TrueType font.
    bool prepareLetters(const std::u16string& text);

    float getCommonLineHeight() const { return _commonLineHeight; }
    void setCommonLineHeight(float height) { _commonLineHeight = height; }
    Font* getFont() const { return _font; }
    bool isTrueType() const { return _trueType; }
    // Cuts a TrueType atlas of several pages back to an empty page 0 and
    // announces it with the purge event (user data: this atlas).
    void purgeTexturesAtlas();

    void setAntiAliasTexParameters() { _antialiasEnabled = true; }
    void setAliasTexParameters() { _antialiasEnabled = false; }

    FontAtlas(const FontAtlas&) = delete;
    FontAtlas& operator=(const FontAtlas&) = delete;

private:
    bool openPage();
    void uploadRows(int fromRow, int rows);

    std::map<int, Texture2D*> _pages;  // each retained
    std::unordered_map<char16_t, FontLetterDefinition> _letters;
    float _commonLineHeight = 0;
    Font* _font = nullptr;  // retained
    bool _trueType = false;
    int _currentPage = 0;
    std::vector<unsigned char> _pageData;  // TrueType atlases only
    int _bytesPerPixel = 1;
    float _originX = 0, _originY = 0;
    // The tallest glyph on the current shelf: a shelf is at least a line high.
    float _shelfHeight = 0;
    float _glyphMargin = 0;
    int _fontAscender = 0;
    bool _antialiasEnabled = true;
};

} // namespace kite
