#pragma once
// A grid map stored as a TGA image, drawn through an AtlasNode: each pixel of
// the map is one cell, and the pixel's red channel picks the item of the tile
// texture drawn there (0 leaves the cell empty). The map is read at the depth
// its file declares; cells are read and changed with getTileAt and setTile,
// both bounded to the map and refused once releaseMap has dropped it. Main
// thread only.

#include "kite/foundation/Types.h"
#include "kite/foundation/Value.h"
#include "kite/foundation/Vec2.h"
#include "kite/scene/AtlasNode.h"

#include <string>

namespace kite {

struct TGAImage;

class TileMapAtlas : public AtlasNode {
public:
    // Autoreleased, or null when the initialisation fails.
    static TileMapAtlas* create(const std::string& tile, const std::string& mapFile, int tileWidth, int tileHeight);

    TileMapAtlas() = default;
    ~TileMapAtlas() override;

    // False (logged) for a map that cannot be read, one with more cells to
    // draw than an atlas holds, a tile texture that cannot be loaded, or one
    // narrower than a single item.
    bool initWithTileFile(const std::string& tile, const std::string& mapFile, int tileWidth, int tileHeight);

    // The cell at position (x across, y up from the bottom row); black, with
    // a logged error, outside the map or when no map is held.
    Color3B getTileAt(const Vec2& position) const;
    // Changes a cell that is not empty and redraws its quad; an empty cell is
    // left alone. Refused (logged) outside the map or when no map is held.
    void setTile(const Color3B& tile, const Vec2& position);
    // Drops the map; the drawn quads stay.
    void releaseMap();

    void updateAtlasValues() override;

    TGAImage* getTGAInfo() const { return _TGAInfo; }
    const ValueMap& getPosToAtlasIndex() const { return _posToAtlasIndex; }
    int getItemsToRender() const { return _itemsToRender; }

protected:
    void calculateItemsToRender();
    void updateAtlasValueAt(const Vec2& pos, const Color3B& value, int index);
    // The map cell at the index; the map must be held and the index inside it.
    Color3B cellAt(size_t index) const;
    // False when the map's depth cannot hold the colour.
    bool storeCell(size_t index, const Color3B& value);
    // The cell index of position, or false (logged, naming `function`).
    bool cellIndex(const Vec2& position, const char* function, size_t* index) const;

    ValueMap _posToAtlasIndex;
    int _itemsToRender = 0;
    TGAImage* _TGAInfo = nullptr;  // owned
};

} // namespace kite
