/*
 * Keeps one loader, made on demand, that passes property list paths on to the sprite-frame cache;
 * it stores nothing itself, so purging it does not remove loaded frames.
 */
#include "kite/editor-content/SpriteFrameFileLoader.h"

#include "kite/scene/SpriteFrameCache.h"

namespace kitestudio {

namespace {
SpriteFrameFileLoader* s_loader = nullptr;
}

SpriteFrameFileLoader* SpriteFrameFileLoader::getInstance()
{
    if (s_loader == nullptr) {
        s_loader = new SpriteFrameFileLoader();
    }
    return s_loader;
}

void SpriteFrameFileLoader::purge()
{
    delete s_loader;
    s_loader = nullptr;
}

void SpriteFrameFileLoader::addSpriteFrameFromFile(const std::string& plistPath)
{
    kite::SpriteFrameCache::getInstance()->addSpriteFramesWithFile(plistPath);
}

} // namespace kitestudio
