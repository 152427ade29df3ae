/*
 * Keeps one set of installed callbacks for the whole process and answers size, scale and texture
 * queries from it and from the texture cache. install replaces the whole set at once, and the
 * getters fall back to fixed values while a source is empty.
 */
#include "kite/scene/SceneServices.h"

#include "kite/renderer/TextureCache.h"

#include <utility>

namespace kite {

namespace {
SceneServices& current()
{
    // Built on first use, so a query made before install finds empty sources.
    static SceneServices services;
    return services;
}
} // namespace

void SceneServices::install(SceneServices services)
{
    current() = std::move(services);
}

const SceneServices& SceneServices::get()
{
    return current();
}

Size SceneServices::getWinSize()
{
    const SceneServices& s = current();
    return s.winSizeSource ? s.winSizeSource() : Size(0, 0);
}

float SceneServices::getContentScaleFactor()
{
    const SceneServices& s = current();
    const float f = s.contentScaleFactorSource ? s.contentScaleFactorSource() : 1.0f;
    // Zero, negative and NaN factors become 1, so callers can divide by the result.
    return f > 0.0f ? f : 1.0f;
}

Texture2D* SceneServices::addImageFile(const std::string& path)
{
    TextureCache* cache = TextureCache::getInstance();
    return (cache != nullptr && !path.empty()) ? cache->addImage(path) : nullptr;
}

Texture2D* SceneServices::addImage(Image* image, const std::string& key)
{
    TextureCache* cache = TextureCache::getInstance();
    return (cache != nullptr && image != nullptr) ? cache->addImage(image, key) : nullptr;
}

Texture2D* SceneServices::getTextureForKey(const std::string& key)
{
    TextureCache* cache = TextureCache::getInstance();
    return cache != nullptr ? cache->getTextureForKey(key) : nullptr;
}

bool SceneServices::isPlaceholder(const Texture2D* texture)
{
    return texture != nullptr && texture == TextureCache::placeholderTexture();
}

} // namespace kite
