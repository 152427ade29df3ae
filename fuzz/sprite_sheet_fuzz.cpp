// Fuzzes the sprite-sheet reader: bytes on disk read as a property list and
// handed to the sprite-frame cache as a sheet (every frame layout, aliases,
// removal by the same dictionary). No GL is needed: frames only name
// rectangles of a texture that is never uploaded.
#include "kite/foundation/Log.h"
#include "kite/foundation/Ref.h"
#include "kite/platform/FileUtilsLinux.h"
#include "kite/renderer/Texture2D.h"
#include "kite/scene/SpriteFrame.h"
#include "kite/scene/SpriteFrameCache.h"

#include "fuzz/FuzzSupport.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = [] {
        const std::string& d = kitefuzz::scratchDirectory("sheet-fuzz");
        kite::FileUtilsLinux::registerFactory();
        kite::FileUtilsLinux::setBundleRoot(d);
        return d + "/sheet.plist";
    }();
    static kite::Texture2D* texture = kite::Texture2D::poolNew();

    if (!kitefuzz::writeFile(path, data, size)) {
        return 0;
    }

    kite::ValueMap sheet = kite::FileUtils::getInstance()->getValueMapFromFile(path);
    kite::SpriteFrameCache* cache = kite::SpriteFrameCache::getInstance();
    if (cache->addSpriteFramesWithDictionary(sheet, texture)) {
        auto frames = sheet.find("frames");
        if (frames != sheet.end() && frames->second.getType() == kite::Value::Type::MAP) {
            for (const auto& entry : frames->second.asValueMap()) {
                if (kite::SpriteFrame* frame = cache->getSpriteFrameByName(entry.first)) {
                    (void)frame->getRect();
                }
            }
        }
        cache->removeSpriteFramesFromDictionary(sheet);
    }
    kite::SpriteFrameCache::destroyInstance();
    kite::PoolManager::getInstance()->getCurrentPool()->clear();
    cpp_log_take();
    return 0;
}
