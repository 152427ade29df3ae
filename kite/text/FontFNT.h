#pragma once
// Bitmap fonts: a .fnt description (the BMFont text form or its binary form)
// beside one page image. BMFontConfiguration reads the description into
// character definitions, kerning pairs, a line height, a padding and the
// image's path; configurations are cached by file name until
// FontFNT::purgeCachedData. FontFNT is the font over one configuration: it
// makes its whole atlas at once and answers kerning questions.

#include "kite/foundation/Geometry.h"
#include "kite/foundation/Ref.h"
#include "kite/foundation/Vec2.h"
#include "kite/text/Font.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace kite {

struct BMFontDef {
    uint32_t charID = 0;
    Rect rect;  // in the image's pixels
    int16_t xOffset = 0;
    int16_t yOffset = 0;
    int16_t xAdvance = 0;
};

struct BMFontPadding {
    int left = 0, top = 0, right = 0, bottom = 0;
};

class BMFontConfiguration : public Ref {
public:
    // A description file larger than this is refused before it is read,
    // with an error naming the file and the limit.
    static constexpr size_t kMaxFileBytes = 16u * 1024u * 1024u;

    // Autoreleased, or null when the file cannot be read or parsed.
    static BMFontConfiguration* create(const std::string& fntFile);

    // Parses a description held in memory (the image path is taken relative
    // to fntFile). False for empty or malformed data.
    bool initWithData(const unsigned char* bytes, size_t size, const std::string& fntFile);

    // The definitions in the order they were read (a later one of the same id
    // replaces an earlier one in look-ups).
    const std::vector<BMFontDef>& getDefinitions() const { return _definitions; }
    const BMFontDef* getDefinition(uint32_t charID) const;
    const std::unordered_map<int, int>& getKerning() const { return _kerning; }
    int getKerningAmount(char16_t first, char16_t second) const;
    const std::set<uint32_t>* getCharacterSet() const { return _characterSet.get(); }
    int getCommonHeight() const { return _commonHeight; }
    const BMFontPadding& getPadding() const { return _padding; }
    const std::string& getAtlasName() const { return _atlasName; }
    void setAtlasName(const std::string& name) { _atlasName = name; }

    // "<BMFontConfiguration | Glphys:%d Kernings:%d | Image = %s>"
    std::string getDescription() const;

private:
    bool parseText(const char* text, size_t size, const std::string& fntFile);
    bool parseBinary(const unsigned char* bytes, size_t size, const std::string& fntFile);
    void addDefinition(const BMFontDef& def);

    std::vector<BMFontDef> _definitions;
    std::unordered_map<uint32_t, size_t> _index;
    int _commonHeight = 0;
    BMFontPadding _padding;
    std::string _atlasName;
    std::unordered_map<int, int> _kerning;  // (first << 16) | (second & 0xFFFF)
    std::unique_ptr<std::set<uint32_t>> _characterSet;
};

class FontFNT : public Font {
public:
    // The cached configuration of the file, read and cached on first use.
    static BMFontConfiguration* loadConfiguration(const std::string& fntFile);
    // Releases every cached configuration.
    static void purgeCachedData();
    static size_t cachedConfigurations();

    // Autoreleased, or null without a configuration or a page image.
    static FontFNT* create(const std::string& fntFile, const Vec2& imageOffset = Vec2::ZERO);

    ~FontFNT() override;

    FontAtlas* createFontAtlas() override;
    // The kerning between two letters is stored at the earlier one.
    int* getHorizontalKerningForTextUTF16(const std::u16string& text, int& outNumLetters) const override;
    int getKerningForPair(char16_t first, char16_t second) const;

    BMFontConfiguration* getConfiguration() const { return _configuration; }

protected:
    FontFNT(BMFontConfiguration* configuration, const Vec2& imageOffset);

    BMFontConfiguration* _configuration;  // retained
    Vec2 _imageOffset;                    // points
};

} // namespace kite
