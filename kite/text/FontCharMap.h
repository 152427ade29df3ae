#pragma once
// Character-map fonts: one image cut into equal cells, read left to right and
// top to bottom, holding consecutive character codes from a start character
// on. No kerning; the whole atlas is made at once.

#include "kite/text/Font.h"

#include <string>

namespace kite {

class Texture2D;

// What a character map's property list says: the image (beside the list), the
// cell size in points (the list gives pixels) and the first character.
struct CharMapFile {
    std::string image;
    unsigned int itemWidth = 0;
    unsigned int itemHeight = 0;
    int firstChar = 0;

    static CharMapFile read(const std::string& plistFile);
};

class FontCharMap : public Font {
public:
    // Autoreleased, or null when the image cannot be loaded or a cell size is
    // not positive. The property list ("textureFilename", "itemWidth",
    // "itemHeight", "firstChar") gives its cell size in pixels.
    static FontCharMap* create(const std::string& plistFile);
    static FontCharMap* create(const std::string& charMapFile, int itemWidth, int itemHeight, int startCharMap);
    static FontCharMap* create(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap);

    FontAtlas* createFontAtlas() override;
    int* getHorizontalKerningForTextUTF16(const std::u16string& text, int& outNumLetters) const override;

protected:
    FontCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap);

    Texture2D* _texture;  // not retained: its cache or the caller keeps it
    int _mapStartChar;
    int _itemWidth;
    int _itemHeight;
};

} // namespace kite
