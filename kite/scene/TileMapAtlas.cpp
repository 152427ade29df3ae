/*
 * Draws a tile map whose cells are the pixels of a TGA image: a pixel's red value picks the item
 * in the tile texture, and red 0 means an empty cell. Loading counts the filled cells, sizes the
 * atlas to that count and writes one quad per filled cell. _posToAtlasIndex remembers which quad
 * belongs to which cell, so setTile() can rewrite a single quad. The image stays in memory as the
 * current state of the map and is owned by the node.
 */
#include "kite/scene/TileMapAtlas.h"

#include "kite/foundation/FileUtils.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/RunningLoop.h"
#include "kite/foundation/StringUtils.h"
#include "kite/renderer/TGAReader.h"
#include "kite/renderer/Texture2D.h"
#include "kite/renderer/TextureAtlas.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace kite {

namespace {

// The key has to be built from whole cell coordinates; updateAtlasValues() writes it and setTile()
// looks it up.
std::string cellKey(int x, int y)
{
    return StringUtils::format("%d,%d", x, y);
}

int bytesPerPixel(const TGAImage* image)
{
    return image->pixelDepth / 8;
}

} // namespace

TileMapAtlas* TileMapAtlas::create(const std::string& tile, const std::string& mapFile, int tileWidth,
                                   int tileHeight)
{
    return createInitialised<TileMapAtlas>(&TileMapAtlas::initWithTileFile, tile, mapFile, tileWidth, tileHeight);
}

TileMapAtlas::~TileMapAtlas()
{
    releaseMap();
}

// The order matters: the map is read first because the count of filled cells is the capacity given
// to the base class, and the quads come last because they need both the atlas and _itemsPerRow. A
// failure after loading releases the map again.
bool TileMapAtlas::initWithTileFile(const std::string& tile, const std::string& mapFile, int tileWidth,
                                    int tileHeight)
{
    releaseMap();
    _posToAtlasIndex.clear();
    _itemsToRender = 0;

    FileUtils* files = FileUtils::getInstance();
    TGAImage* image = files != nullptr ? tgaLoad(files->fullPathForFilename(mapFile)) : nullptr;
    if (image == nullptr || image->status != TGA_OK || image->imageData == nullptr) {
        cpp_log("error", "TileMapAtlas: the map %s could not be read\n", mapFile.c_str());
        tgaDestroy(image);
        return false;
    }
    _TGAInfo = image;

    calculateItemsToRender();
    if (_itemsToRender > TextureAtlas::MAX_CAPACITY) {
        cpp_log("error", "TileMapAtlas: the map %s has %d tiles, more than the %d an atlas holds\n",
                mapFile.c_str(), _itemsToRender, static_cast<int>(TextureAtlas::MAX_CAPACITY));
        releaseMap();
        return false;
    }
    if (!AtlasNode::initWithTileFile(tile, tileWidth, tileHeight, _itemsToRender)) {
        releaseMap();
        return false;
    }
    if (_itemsPerRow <= 0) {
        // An item index would be divided by zero.
        cpp_log("error", "TileMapAtlas: the tile texture %s is narrower than one %d-point item\n", tile.c_str(),
                tileWidth);
        releaseMap();
        return false;
    }
    updateAtlasValues();
    // The size covers the whole map, empty cells included: 10 x 5 cells of 32 x 32 give 320 x 160.
    setContentSize(Size(static_cast<float>(_TGAInfo->width) * static_cast<float>(_itemWidth),
                        static_cast<float>(_TGAInfo->height) * static_cast<float>(_itemHeight)));
    return true;
}

void TileMapAtlas::releaseMap()
{
    tgaDestroy(_TGAInfo);
    // Clearing the pointer keeps a second call, such as the destructor's after a failed init, from
    // destroying the image twice.
    _TGAInfo = nullptr;
}

// Does no range check; index must be below width * height. The 16-bit case returns the raw
// five-bit values, 0 to 31, without scaling them to 255, because red serves as an item number.
Color3B TileMapAtlas::cellAt(size_t index) const
{
    const int bpp = bytesPerPixel(_TGAInfo);
    const uint8_t* p = _TGAInfo->imageData + index * static_cast<size_t>(bpp);
    if (_TGAInfo->type == 3) {
        return Color3B(p[0], p[0], p[0]);  // grey: the one value is the red too
    }
    if (bpp == 2) {
        uint16_t v = 0;
        std::memcpy(&v, p, 2);  // RGB5A1: red in the top five bits
        return Color3B(static_cast<uint8_t>((v >> 11) & 0x1F), static_cast<uint8_t>((v >> 6) & 0x1F),
                       static_cast<uint8_t>((v >> 1) & 0x1F));
    }
    return Color3B(p[0], p[1], p[2]);
}

// The inverse of cellAt(), returning false with the image unchanged when a value does not fit. A
// grey map keeps the red value only.
bool TileMapAtlas::storeCell(size_t index, const Color3B& value)
{
    const int bpp = bytesPerPixel(_TGAInfo);
    uint8_t* p = _TGAInfo->imageData + index * static_cast<size_t>(bpp);
    if (_TGAInfo->type == 3) {
        p[0] = value.r;
        return true;
    }
    if (bpp == 2) {
        if (value.r > 0x1F || value.g > 0x1F || value.b > 0x1F) {
            cpp_log("error", "TileMapAtlas::setTile: (%d, %d, %d) does not fit a 16-bit map\n", value.r, value.g,
                    value.b);
            return false;
        }
        uint16_t v = 0;
        std::memcpy(&v, p, 2);
        // The lowest bit is kept from the old pixel. Colour (1, 1, 1) over a pixel with that bit
        // set gives 2048 + 64 + 2 + 1 = 2115.
        v = static_cast<uint16_t>((v & 1u) | (value.r << 11) | (value.g << 6) | (value.b << 1));
        std::memcpy(p, &v, 2);
        return true;
    }
    p[0] = value.r;
    p[1] = value.g;
    p[2] = value.b;
    return true;
}

bool TileMapAtlas::cellIndex(const Vec2& position, const char* function, size_t* index) const
{
    if (_TGAInfo == nullptr || _TGAInfo->imageData == nullptr) {
        cpp_log("error", "TileMapAtlas::%s: no map is loaded\n", function);
        return false;
    }
    const int w = _TGAInfo->width;
    const int h = _TGAInfo->height;
    // The negated form also rejects NaN, so the casts to size_t below get a value inside the map.
    // On a map 10 wide, (3, 2) and (3.7, 2.2) both give 3 + 2 * 10 = 23.
    if (!(position.x >= 0.0f && position.x < static_cast<float>(w) && position.y >= 0.0f &&
          position.y < static_cast<float>(h))) {
        cpp_log("error", "TileMapAtlas::%s: (%g, %g) is outside the %d x %d map\n", function,
                static_cast<double>(position.x), static_cast<double>(position.y), w, h);
        return false;
    }
    // The cell that holds the position (whole coordinates name it exactly).
    const auto x = static_cast<size_t>(position.x);
    const auto y = static_cast<size_t>(position.y);
    *index = x + y * static_cast<size_t>(w);
    return true;
}

// Must use the same test, red not 0, as updateAtlasValues(), since the result is both the atlas
// capacity and the limit of the loop there.
void TileMapAtlas::calculateItemsToRender()
{
    _itemsToRender = 0;
    const size_t cells = static_cast<size_t>(_TGAInfo->width) * static_cast<size_t>(_TGAInfo->height);
    for (size_t i = 0; i < cells; ++i) {
        if (cellAt(i).r != 0) {
            ++_itemsToRender;
        }
    }
}

Color3B TileMapAtlas::getTileAt(const Vec2& position) const
{
    size_t index = 0;
    if (!cellIndex(position, "getTileAt", &index)) {
        return Color3B(0, 0, 0);
    }
    return cellAt(index);
}

// Changes filled cells only, because the atlas has room for just the cells that were filled at
// loading. The image is updated before the quad, and a value it cannot hold leaves both as they
// were.
void TileMapAtlas::setTile(const Color3B& tile, const Vec2& position)
{
    size_t index = 0;
    if (!cellIndex(position, "setTile", &index)) {
        return;
    }
    if (cellAt(index).r == 0) {
        return;  // an empty cell has no quad
    }
    if (!storeCell(index, tile)) {
        return;
    }
    // The key of the cell that was read: whole coordinates.
    const int x = static_cast<int>(position.x);
    const int y = static_cast<int>(position.y);
    auto it = _posToAtlasIndex.find(cellKey(x, y));
    const int atlasIndex = it != _posToAtlasIndex.end() ? it->second.asInt() : 0;
    updateAtlasValueAt(Vec2(static_cast<float>(x), static_cast<float>(y)), tile, atlasIndex);
}

void TileMapAtlas::updateAtlasValues()
{
    if (_TGAInfo == nullptr || _textureAtlas == nullptr) {
        return;
    }
    int total = 0;
    const int width = _TGAInfo->width;
    const int height = _TGAInfo->height;
    // Quads are numbered down each column in turn: in a full 2 x 2 map (0,0) is 0, (0,1) is 1 and
    // (1,0) is 2.
    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < height && total < _itemsToRender; ++y) {
            const Color3B value = cellAt(static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(width));
            if (value.r != 0) {
                updateAtlasValueAt(Vec2(static_cast<float>(x), static_cast<float>(y)), value, total);
                _posToAtlasIndex[cellKey(x, y)] = Value(total);
                ++total;
            }
        }
    }
}

// Rewrites the quad at index completely: texture coordinates, corners and colour. Without a usable
// texture or with an index outside the capacity it does nothing.
void TileMapAtlas::updateAtlasValueAt(const Vec2& pos, const Color3B& value, int index)
{
    if (_textureAtlas == nullptr || index < 0 || index >= _textureAtlas->getCapacity() || _itemsPerRow <= 0) {
        return;
    }
    Texture2D* texture = _textureAtlas->getTexture();
    if (texture == nullptr || texture->getPixelsWide() <= 0 || texture->getPixelsHigh() <= 0) {
        return;
    }
    // row is the horizontal position in the texture and col the vertical one: value 10 with 8
    // items per row gives row 2, col 1.
    const int row = value.r % _itemsPerRow;
    const int col = value.r / _itemsPerRow;

    const float textureWide = static_cast<float>(texture->getPixelsWide());
    const float textureHigh = static_cast<float>(texture->getPixelsHigh());
    const float scale = RunningLoop::current().pixelScale();
    // Item sizes are in points but the texture is measured in pixels. A 32-point item at scale 2
    // is 64 pixels wide, so row 2 in a 512 pixel texture spans 0.25 to 0.375.
    const float itemWidthInPixels = static_cast<float>(_itemWidth) * scale;
    const float itemHeightInPixels = static_cast<float>(_itemHeight) * scale;

    const float left = static_cast<float>(row) * itemWidthInPixels / textureWide;
    const float right = left + itemWidthInPixels / textureWide;
    const float top = static_cast<float>(col) * itemHeightInPixels / textureHigh;
    const float bottom = top + itemHeightInPixels / textureHigh;

    V3F_C4B_T2F_Quad& quad = _textureAtlas->getQuads()[index];
    quad.tl.texCoords = Tex2F(left, top);
    quad.bl.texCoords = Tex2F(left, bottom);
    quad.tr.texCoords = Tex2F(right, top);
    quad.br.texCoords = Tex2F(right, bottom);

    const int x0 = static_cast<int>(pos.x) * _itemWidth;
    const int y0 = static_cast<int>(pos.y) * _itemHeight;
    // Corners are in points, with y growing from bl to tl, so map row 0 lies at the bottom of the
    // node.
    quad.bl.vertices = Vec3(static_cast<float>(x0), static_cast<float>(y0), 0.0f);
    quad.br.vertices = Vec3(static_cast<float>(x0 + _itemWidth), static_cast<float>(y0), 0.0f);
    quad.tl.vertices = Vec3(static_cast<float>(x0), static_cast<float>(y0 + _itemHeight), 0.0f);
    quad.tr.vertices = Vec3(static_cast<float>(x0 + _itemWidth), static_cast<float>(y0 + _itemHeight), 0.0f);

    const Color4B color(_displayedColor.r, _displayedColor.g, _displayedColor.b, _displayedOpacity);
    quad.tl.colors = color;
    quad.bl.colors = color;
    quad.tr.colors = color;
    quad.br.colors = color;

    const ssize_t total = _textureAtlas->getTotalQuads();
    // Grows the count of drawn quads just far enough to include this one: index 4 with a total of
    // 4 adds 1. Rewriting an existing quad leaves the count alone.
    if (index + 1 > total) {
        _textureAtlas->increaseTotalQuadsWith(index + 1 - total);
    }
}

} // namespace kite
