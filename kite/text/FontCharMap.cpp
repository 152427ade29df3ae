/*
 * Turns an image holding a regular grid of characters into a font and its atlas. The create
 * overloads that take a file load the image first, the plist one reading the cell layout through
 * CharMapFile::read, and both end in the overload that takes a texture, where the cell size is
 * checked. createFontAtlas then defines one letter for each whole cell and sets the image itself
 * as page 0, so nothing is rendered later.
 */
#include "kite/text/FontCharMap.h"

#include "kite/foundation/ClampedCast.h"
#include "kite/foundation/FileUtils.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/RunningLoop.h"
#include "kite/foundation/Value.h"
#include "kite/renderer/Texture2D.h"
#include "kite/renderer/TextureCache.h"
#include "kite/text/FontAtlas.h"

namespace kite {

namespace {

// A texture whose name is 0 counts as a failed load, just like null, so callers have one case to
// test.
Texture2D* loadImage(const std::string& file)
{
    TextureCache* textures = TextureCache::getInstance();
    Texture2D* texture = textures != nullptr ? textures->addImage(file) : nullptr;
    return texture != nullptr && texture->getName() != 0 ? texture : nullptr;
}

} // namespace

CharMapFile CharMapFile::read(const std::string& plistFile)
{
    FileUtils* files = FileUtils::getInstance();
    const std::string fullPath = files->fullPathForFilename(plistFile);
    const size_t slash = fullPath.rfind('/');
    const std::string folder = (slash == std::string::npos ? fullPath : fullPath.substr(0, slash)) + "/";
    ValueMap dict = files->getValueMapFromFile(fullPath);
    // A missing key yields a default Value instead of adding an entry to the dictionary.
    auto get = [&dict](const char* key) {
        auto it = dict.find(key);
        return it != dict.end() ? it->second : Value();
    };
    const float scale = RunningLoop::current().pixelScale();
    CharMapFile map;
    map.image = folder + get("textureFilename").asString();
    // The plist gives cell sizes in pixels, while the font works in points: a cell of 32 at pixel
    // scale 2 becomes 16.
    map.itemWidth = clampedCast<unsigned int>(static_cast<float>(get("itemWidth").asInt()) / scale);
    map.itemHeight = clampedCast<unsigned int>(static_cast<float>(get("itemHeight").asInt()) / scale);
    map.firstChar = get("firstChar").asInt();
    return map;
}

FontCharMap* FontCharMap::create(const std::string& plistFile)
{
    const CharMapFile map = CharMapFile::read(plistFile);
    Texture2D* texture = loadImage(map.image);
    if (texture == nullptr) {
        cpp_log("error", "FontCharMap: cannot load the image of %s\n", plistFile.c_str());
        return nullptr;
    }
    return create(texture, static_cast<int>(map.itemWidth), static_cast<int>(map.itemHeight), map.firstChar);
}

FontCharMap* FontCharMap::create(const std::string& charMapFile, int itemWidth, int itemHeight, int startCharMap)
{
    Texture2D* texture = loadImage(charMapFile);
    if (texture == nullptr) {
        cpp_log("error", "FontCharMap: cannot load the image %s\n", charMapFile.c_str());
        return nullptr;
    }
    return create(texture, itemWidth, itemHeight, startCharMap);
}

// Both file overloads come through here, so a plist with an unusable cell size is refused too.
FontCharMap* FontCharMap::create(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap)
{
    if (texture == nullptr) {
        return nullptr;
    }
    // createFontAtlas divides by both values, so zero must not get past this point.
    if (itemWidth <= 0 || itemHeight <= 0) {
        cpp_log("error", "FontCharMap: cell size %d x %d refused\n", itemWidth, itemHeight);
        return nullptr;
    }
    auto* font = new FontCharMap(texture, itemWidth, itemHeight, startCharMap);
    // The caller gets no reference of its own; the atlas made from the font retains it and keeps
    // it alive.
    font->autorelease();
    return font;
}

FontCharMap::FontCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap)
    : _texture(texture), _mapStartChar(startCharMap), _itemWidth(itemWidth), _itemHeight(itemHeight)
{
}

// Grid characters have no kerning pairs, so the array is all zeros; the trailing parentheses do
// the zeroing.
int* FontCharMap::getHorizontalKerningForTextUTF16(const std::u16string& text, int& outNumLetters) const
{
    outNumLetters = static_cast<int>(text.size());
    return outNumLetters == 0 ? nullptr : new int[outNumLetters]();
}

FontAtlas* FontCharMap::createFontAtlas()
{
    auto* atlas = new FontAtlas(*this);
    const Size size = _texture->getContentSize();
    // Only whole cells count: an image 100 high with cells of 16 has 6 rows, and the last 4 points
    // are unused. Cells larger than the image give an atlas without letters.
    const int rows = static_cast<int>(size.height / static_cast<float>(_itemHeight));
    const int columns = static_cast<int>(size.width / static_cast<float>(_itemWidth));
    atlas->setCommonLineHeight(static_cast<float>(_itemHeight));

    FontLetterDefinition def;
    def.width = static_cast<float>(_itemWidth);
    def.height = static_cast<float>(_itemHeight);
    def.isValid = true;
    // Advances are kept in pixels, unlike the box: a cell 16 points wide at pixel scale 2 advances
    // by 32.
    def.xAdvance = clampedCast<int>(static_cast<float>(_itemWidth) * RunningLoop::current().pixelScale());
    // Character codes are 16 bits: a start beyond them wraps, as the unit does.
    auto code = static_cast<unsigned int>(_mapStartChar);
    // Codes run left to right, then down. With 16 columns of 16 x 16 cells starting at 32, row 2,
    // column 1 holds 32 + 32 + 1 = 65, the letter A, at U 16 and V 32.
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            def.codeUnit = static_cast<char16_t>(code + static_cast<unsigned int>(c));
            def.U = static_cast<float>(_itemWidth * c);
            def.V = static_cast<float>(_itemHeight * r);
            atlas->addLetterDefinition(def);
        }
        code += static_cast<unsigned int>(columns);
    }
    // Each definition keeps textureID at its default 0, so the image has to be page 0.
    atlas->addTexture(_texture, 0);
    return atlas;
}

} // namespace kite
