// Fuzzes the animation reader: bytes on disk read as a property list and
// handed to an animation cache (formats 1 and 2, sprite sheets named beside
// the list, frames looked up by name). The sprite-frame cache holds the
// frames "a" and "b" of a texture that is never uploaded, so no GL is needed.
#include "fuzz/FuzzSupport.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/Ref.h"
#include "kite/platform/FileUtilsLinux.h"
#include "kite/renderer/Texture2D.h"
#include "kite/scene/Animation.h"
#include "kite/scene/AnimationCache.h"
#include "kite/scene/SpriteFrame.h"
#include "kite/scene/SpriteFrameCache.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::string path = [] {
        const std::string& d = kitefuzz::scratchDirectory("animation-fuzz");
        kite::FileUtilsLinux::registerFactory();
        kite::FileUtilsLinux::setBundleRoot(d);
        return d + "/animations.plist";
    }();
    static kite::Texture2D* texture = kite::Texture2D::poolNew();

    if (!kitefuzz::writeFile(path, data, size)) {
        return 0;
    }

    kite::SpriteFrameCache* frames = kite::SpriteFrameCache::getInstance();
    frames->addSpriteFrame(kite::SpriteFrame::createWithTexture(texture, kite::Rect(0, 0, 4, 4)), "a");
    frames->addSpriteFrame(kite::SpriteFrame::createWithTexture(texture, kite::Rect(4, 0, 4, 4)), "b");

    auto* cache = new kite::AnimationCache();
    cache->addAnimations("animations.plist");
    for (const char* name : {"a", "b", "walk", "jump"}) {
        if (kite::Animation* animation = cache->getAnimation(name)) {
            (void)animation->getDuration();
            for (kite::AnimationFrame* frame : animation->getFrames()) {
                (void)frame->getUserInfo().size();
            }
        }
    }
    cache->release();
    kite::SpriteFrameCache::destroyInstance();
    kite::PoolManager::getInstance()->getCurrentPool()->clear();
    cpp_log_take();
    return 0;
}
