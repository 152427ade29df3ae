/*
 * Finds or builds font atlases by a text key made from the font's name and settings. Each getter
 * composes a key and hands lookUp a function that creates the font and its atlas, which runs only
 * when the key is absent. The map stores bare pointers without retaining them, so releaseFontAtlas
 * has to erase an entry before the last reference goes. purgeCachedData takes temporary references
 * and returns them by that same path.
 */
#include "kite/text/FontAtlasCache.h"

#include "kite/foundation/RunningLoop.h"
#include "kite/foundation/StringUtils.h"
#include "kite/renderer/Texture2D.h"
#include "kite/text/FontAtlas.h"
#include "kite/text/FontCharMap.h"
#include "kite/text/FontFNT.h"
#include "kite/text/FontFreeType.h"

#include <unordered_map>

namespace kite {

namespace {

// The map is built on first use, so callers don't depend on the order in which static objects are
// initialised.
std::unordered_map<std::string, FontAtlas*>& atlasMap()
{
    static std::unordered_map<std::string, FontAtlas*> map;
    return map;
}

// The cached atlas for the key (one more reference), or the one `make` gives,
// stored under the key with the caller's reference.
template <class Make>
FontAtlas* lookUp(const std::string& key, Make make)
{
    auto& map = atlasMap();
    auto it = map.find(key);
    if (it != map.end()) {
        it->second->retain();
        return it->second;
    }
    // A failed creation leaves no entry, so the next request for the key tries again.
    FontAtlas* atlas = make();
    if (atlas != nullptr) {
        map.emplace(key, atlas);
    }
    return atlas;
}

} // namespace

// The size always ends the key: "a.ttf" at 24 with DYNAMIC gives "a.ttf_DYNAMIC_24", and with a
// distance field at 25 "a.ttf_DYNAMIC_df25".
std::string FontAtlasCache::makeAtlasKey(const std::string& name, int size, GlyphCollection glyphs,
                                         bool useDistanceField)
{
    std::string key = name;
    switch (glyphs) {
    case GlyphCollection::DYNAMIC:
        key += "_DYNAMIC_";
        break;
    case GlyphCollection::NEHE:
        key += "_NEHE_";
        break;
    case GlyphCollection::ASCII:
        key += "_ASCII_";
        break;
    case GlyphCollection::CUSTOM:
        key += "_CUSTOM_";
        break;
    }
    if (useDistanceField) {
        key += "df";
    }
    return key + std::to_string(size);
}

FontAtlas* FontAtlasCache::getTTFAtlas(const TTFConfig& config)
{
    // An outline switches the distance field off. With the field on, the requested font size is
    // ignored and one base size serves all sizes of the font: at pixel scale 2 it is 50 / 2 = 25.
    const bool useDistanceField = config.distanceFieldEnabled && config.outlineSize <= 0;
    const int size = useDistanceField ? static_cast<int>(50 / RunningLoop::current().pixelScale()) : config.fontSize;
    const std::string key = makeAtlasKey(config.fontFilePath, size, GlyphCollection::DYNAMIC, useDistanceField) +
                            "_outline_" + std::to_string(config.outlineSize);
    return lookUp(key, [&]() -> FontAtlas* {
        FontFreeType* font = FontFreeType::create(config.fontFilePath, size, config.glyphs, config.customGlyphs,
                                                  useDistanceField, config.outlineSize);
        return font != nullptr ? font->createFontAtlas() : nullptr;
    });
}

FontAtlas* FontAtlasCache::getFNTAtlas(const std::string& fntFile, const Vec2& imageOffset)
{
    // No size is asked for here, so the key carries 0, as in "a.fnt_CUSTOM_0".
    return lookUp(makeAtlasKey(fntFile, 0, GlyphCollection::CUSTOM, false), [&]() -> FontAtlas* {
        FontFNT* font = FontFNT::create(fntFile, imageOffset);
        return font != nullptr ? font->createFontAtlas() : nullptr;
    });
}

FontAtlas* FontAtlasCache::getCharMapAtlas(const std::string& plistFile)
{
    return lookUp(makeAtlasKey(plistFile, 0, GlyphCollection::CUSTOM, false), [&]() -> FontAtlas* {
        FontCharMap* font = FontCharMap::create(plistFile);
        return font != nullptr ? font->createFontAtlas() : nullptr;
    });
}

FontAtlas* FontAtlasCache::getCharMapAtlas(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap)
{
    if (texture == nullptr) {
        return nullptr;
    }
    // A texture has no file name to go by, so its texture name and the cell layout identify it:
    // texture 7 with 16 x 16 cells from 32 gives "name:7_16_16_32". The atlas retains the texture
    // as its page.
    const std::string name =
        StringUtils::format("name:%u_%d_%d_%d", texture->getName(), itemWidth, itemHeight, startCharMap);
    return lookUp(makeAtlasKey(name, 0, GlyphCollection::CUSTOM, false), [&]() -> FontAtlas* {
        FontCharMap* font = FontCharMap::create(texture, itemWidth, itemHeight, startCharMap);
        return font != nullptr ? font->createFontAtlas() : nullptr;
    });
}

FontAtlas* FontAtlasCache::getCharMapAtlas(const std::string& charMapFile, int itemWidth, int itemHeight,
                                           int startCharMap)
{
    return lookUp(makeAtlasKey(charMapFile, 0, GlyphCollection::CUSTOM, false), [&]() -> FontAtlas* {
        FontCharMap* font = FontCharMap::create(charMapFile, itemWidth, itemHeight, startCharMap);
        return font != nullptr ? font->createFontAtlas() : nullptr;
    });
}

bool FontAtlasCache::releaseFontAtlas(FontAtlas* atlas)
{
    if (atlas == nullptr) {
        return false;
    }
    auto& map = atlasMap();
    // Entries are searched by pointer because an atlas doesn't know its key; the cost grows with
    // the number of cached atlases.
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (it->second == atlas) {
            // A count of 1 means the caller holds the last reference. The entry goes before the
            // release, or the map would be left with a pointer to a freed atlas.
            if (atlas->getReferenceCount() == 1) {
                map.erase(it);
            }
            atlas->release();
            return true;
        }
    }
    // Not (or no longer) cached: the user's reference still goes back, or
    // the atlas would never be freed.
    atlas->release();
    return false;
}

void FontAtlasCache::purgeCachedData()
{
    // A purge event may make labels give their atlases back: walk a copy.
    std::vector<FontAtlas*> atlases;
    for (auto& entry : atlasMap()) {
        entry.second->retain();
        atlases.push_back(entry.second);
    }
    for (FontAtlas* atlas : atlases) {
        atlas->purgeTexturesAtlas();
    }
    // If users gave their atlas back during the purge, the reference taken above is now the last
    // one. With two users the count goes from 3 to 1, and releaseFontAtlas then erases the entry,
    // which a plain release would leave dangling.
    for (FontAtlas* atlas : atlases) {
        releaseFontAtlas(atlas);
    }
}

size_t FontAtlasCache::size()
{
    return atlasMap().size();
}

} // namespace kite
