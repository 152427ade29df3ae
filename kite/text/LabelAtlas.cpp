/*
 * Shows a string as one row of equal cells cut from a grid texture, with one quad for each byte of
 * text. The image and map-file initialisers both end in the texture form, which sets up the quad
 * store and the first character before it sets the text. Setting text grows the store if needed,
 * rewrites the quads, then updates the content size and the draw count. A colour change only
 * repaints quads that already exist.
 */
#include "kite/text/LabelAtlas.h"

#include "kite/foundation/FileUtils.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/RunningLoop.h"
#include "kite/foundation/StringUtils.h"
#include "kite/foundation/Value.h"
#include "kite/renderer/Texture2D.h"
#include "kite/renderer/TextureAtlas.h"
#include "kite/renderer/TextureCache.h"
#include "kite/text/FontCharMap.h"

namespace kite {

LabelAtlas* LabelAtlas::create()
{
    auto* label = new LabelAtlas();
    label->autorelease();
    return label;
}

LabelAtlas* LabelAtlas::create(const std::string& text, const std::string& charMapFile, int itemWidth,
                               int itemHeight, int startCharMap)
{
    using InitWithCharMap = bool (LabelAtlas::*)(const std::string&, const std::string&, int, int, int);
    // initWithString is overloaded, so the cast names the form whose address is passed.
    return autoreleasedIfInitialised(new LabelAtlas(), static_cast<InitWithCharMap>(&LabelAtlas::initWithString), text,
                                     charMapFile, itemWidth, itemHeight, startCharMap);
}

LabelAtlas* LabelAtlas::create(const std::string& text, const std::string& fntFile)
{
    // The label is returned whatever its initialiser answered: a map file
    // that cannot be read gives a label that shows nothing.
    auto* label = new LabelAtlas();
    label->initWithString(text, fntFile);
    label->autorelease();
    return label;
}

bool LabelAtlas::initWithString(const std::string& text, const std::string& charMapFile, int itemWidth,
                                int itemHeight, int startCharMap)
{
    TextureCache* cache = TextureCache::getInstance();
    Texture2D* texture = cache != nullptr ? cache->addImage(charMapFile) : nullptr;
    // GL reserves texture name 0, so a texture object with that name has no image behind it and
    // counts as a failed load.
    if (texture == nullptr || texture->getName() == 0) {
        cpp_log("error", "LabelAtlas: cannot load the image %s\n", charMapFile.c_str());
        return false;
    }
    return initWithString(text, texture, itemWidth, itemHeight, startCharMap);
}

bool LabelAtlas::initWithString(const std::string& text, Texture2D* texture, int itemWidth, int itemHeight,
                                int startCharMap)
{
    if (!AtlasNode::initWithTexture(texture, itemWidth, itemHeight, static_cast<int>(text.size()))) {
        return false;
    }
    // Must be set before setString, which computes each cell index from it.
    _mapStartChar = static_cast<char>(startCharMap);
    _string.clear();
    setString(text);
    return true;
}

bool LabelAtlas::initWithString(const std::string& text, const std::string& fntFile)
{
    const CharMapFile map = CharMapFile::read(fntFile);
    initWithString(text, map.image, static_cast<int>(map.itemWidth), static_cast<int>(map.itemHeight), map.firstChar);
    return true;
}

// Length is in bytes, so a character that UTF-8 encodes in two bytes takes two cells.
void LabelAtlas::setString(const std::string& text)
{
    if (_textureAtlas == nullptr) {
        // Not initialised: nothing to show the text with.
        _string = text;
        return;
    }
    const auto length = static_cast<ssize_t>(text.size());
    if (length > _textureAtlas->getTotalQuads() && length > _textureAtlas->getCapacity()) {
        _textureAtlas->resizeCapacity(length);
    }
    _string = text;
    // Runs after the resize, because it writes nothing when the text exceeds the capacity.
    updateAtlasValues();
    setContentSize(Size(static_cast<float>(length * _itemWidth), static_cast<float>(_itemHeight)));
    // The atlas's total only grows here: going from 8 characters to 3 leaves 5 old quads in it,
    // and this count is what follows the text.
    _quadsToDraw = length;
}

void LabelAtlas::updateAtlasValues()
{
    if (_textureAtlas == nullptr || _itemsPerRow <= 0 || _textureAtlas->getTexture() == nullptr) {
        return;
    }
    const auto n = static_cast<ssize_t>(_string.size());
    // The quads are written through a raw pointer, so the text must fit the capacity before the
    // loop starts.
    if (n > _textureAtlas->getCapacity()) {
        return;
    }
    Texture2D* texture = _textureAtlas->getTexture();
    const float wide = static_cast<float>(texture->getPixelsWide());
    const float high = static_cast<float>(texture->getPixelsHigh());
    // Cell sizes are in points and the texture is measured in pixels: at a scale of 2, a 16 point
    // cell covers 32 pixels.
    const float scale = _ignoreContentScaleFactor ? 1.0f : RunningLoop::current().pixelScale();
    const float cellWidth = static_cast<float>(_itemWidth) * scale;
    const float cellHeight = static_cast<float>(_itemHeight) * scale;
    V3F_C4B_T2F_Quad* quads = _textureAtlas->getQuads();
    const Color4B color(_displayedColor.r, _displayedColor.g, _displayedColor.b, _displayedOpacity);
    for (ssize_t i = 0; i < n; ++i) {
        const auto byte = static_cast<unsigned char>(_string[i]);
        // Unsigned arithmetic keeps the index within 0..255, wrapping for bytes below the first
        // character. With first character '0' (48) and 8 cells a row, 'A' (65) gives index 17, so
        // row 2, column 1. For 16 by 32 pixel cells in a 128 by 256 texture, that is left 0.125,
        // right 0.25, top 0.25 and bottom 0.375.
        const int index = static_cast<unsigned char>(byte - static_cast<unsigned char>(_mapStartChar));
        const int row = index / _itemsPerRow;
        const int column = index % _itemsPerRow;
        const float left = static_cast<float>(column) * cellWidth / wide;
        const float right = left + cellWidth / wide;
        const float top = static_cast<float>(row) * cellHeight / high;
        const float bottom = top + cellHeight / high;
        V3F_C4B_T2F_Quad& quad = quads[i];
        quad.tl.texCoords = Tex2F(left, top);
        quad.bl.texCoords = Tex2F(left, bottom);
        quad.tr.texCoords = Tex2F(right, top);
        quad.br.texCoords = Tex2F(right, bottom);
        const float x = static_cast<float>(i * _itemWidth);
        // Vertices are in points with y upwards from the label's bottom left, while the texture's
        // v grows downwards from its top row.
        quad.bl.vertices = Vec3(x, 0, 0);
        quad.br.vertices = Vec3(x + static_cast<float>(_itemWidth), 0, 0);
        quad.tl.vertices = Vec3(x, static_cast<float>(_itemHeight), 0);
        quad.tr.vertices = Vec3(x + static_cast<float>(_itemWidth), static_cast<float>(_itemHeight), 0);
        quad.bl.colors = quad.br.colors = quad.tl.colors = quad.tr.colors = color;
    }
    // Quads past the old total were filled in above, so the total is raised by the difference
    // only: from 3 to 5 adds 2.
    if (n > 0 && n > _textureAtlas->getTotalQuads()) {
        _textureAtlas->increaseTotalQuadsWith(n - _textureAtlas->getTotalQuads());
    }
}

void LabelAtlas::updateColor()
{
    if (_textureAtlas == nullptr) {
        return;
    }
    const Color4B color(_displayedColor.r, _displayedColor.g, _displayedColor.b, _displayedOpacity);
    // The smaller count keeps the loop on quads that the atlas counts and the current text uses.
    const ssize_t n = std::min(static_cast<ssize_t>(_string.size()), _textureAtlas->getTotalQuads());
    V3F_C4B_T2F_Quad* quads = _textureAtlas->getQuads();
    for (ssize_t i = 0; i < n; ++i) {
        // Works on a copy, so positions and texture coordinates go back unchanged with the new
        // colour.
        V3F_C4B_T2F_Quad quad = quads[i];
        quad.bl.colors = quad.br.colors = quad.tl.colors = quad.tr.colors = color;
        _textureAtlas->updateQuad(&quad, i);
    }
}

std::string LabelAtlas::getDescription() const
{
    return StringUtils::format("<LabelAtlas | Tag = %d, Label = '%s'>", _tag, _string.c_str());
}

} // namespace kite
