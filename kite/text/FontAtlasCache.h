#pragma once
// Shares one font atlas between all users of the same font with the same
// settings. The map holds no reference of its own: an atlas's reference count
// is the number of its users, and every user gives its reference back with
// releaseFontAtlas, never with a plain release. Main thread only.

#include "kite/foundation/FontDefinition.h"
#include "kite/foundation/Vec2.h"

#include <string>

namespace kite {

class FontAtlas;
class Texture2D;

class FontAtlasCache {
public:
    // Each getter returns an atlas the caller owns one reference of, or null
    // when the font cannot be loaded (nothing is cached then).
    static FontAtlas* getTTFAtlas(const TTFConfig& config);
    static FontAtlas* getFNTAtlas(const std::string& fntFile, const Vec2& imageOffset = Vec2::ZERO);
    static FontAtlas* getCharMapAtlas(const std::string& plistFile);
    static FontAtlas* getCharMapAtlas(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap);
    static FontAtlas* getCharMapAtlas(const std::string& charMapFile, int itemWidth, int itemHeight,
                                      int startCharMap);

    // Gives one reference back; the last one erases the entry and frees the
    // atlas. False for null or an atlas the cache does not hold (whose
    // reference is given back all the same).
    static bool releaseFontAtlas(FontAtlas* atlas);
    // Cuts every cached TrueType atlas back to its first page.
    static void purgeCachedData();
    static size_t size();

    static std::string makeAtlasKey(const std::string& name, int size, GlyphCollection glyphs, bool useDistanceField);
};

} // namespace kite
