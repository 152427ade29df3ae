/*
 * Fills and serves a name-to-animation map whose single shared instance is made on demand.
 * Property-list input flows from addAnimations, which reads the file, to
 * addAnimationsWithDictionary, which picks a parser by format number, and then to parseVersion1 or
 * parseVersion2, which build animations and insert them. Both parsers look frames up in the shared
 * SpriteFrameCache, so the sprite sheets have to be loaded there before parsing starts. Format 2
 * style properties can name those sheets; otherwise the caller loads them beforehand.
 */
#include "kite/scene/AnimationCache.h"

#include "kite/foundation/FileUtils.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/LogQuote.h"
#include "kite/scene/Animation.h"
#include "kite/scene/SpriteFrame.h"
#include "kite/scene/SpriteFrameCache.h"

namespace kite {

namespace {

AnimationCache* s_sharedAnimationCache = nullptr;

// The entry under key, or null when the map has none.
const Value* entry(const ValueMap& map, const char* key)
{
    auto it = map.find(key);
    // The pointer refers into the map itself, so it is usable just as long as the map keeps that
    // entry.
    return it != map.end() ? &it->second : nullptr;
}

// The entry under key when it is of the given type, else null.
const Value* entryOf(const ValueMap& map, const char* key, Value::Type type)
{
    const Value* value = entry(map, key);
    // A wrong type is treated like a missing key, so callers need a single null test before
    // calling asValueMap or asValueVector.
    return value != nullptr && value->getType() == type ? value : nullptr;
}

float floatEntry(const ValueMap& map, const char* key)
{
    const Value* value = entry(map, key);
    // A missing number reads as 0, so an animation without a delay entry gets a delay of 0.
    return value != nullptr ? value->asFloat() : 0.0f;
}

} // namespace

AnimationCache* AnimationCache::getInstance()
{
    if (s_sharedAnimationCache == nullptr) {
        // The static pointer keeps the reference that comes with new; destroyInstance gives it
        // back and nulls the pointer, which is what lets a later call build a fresh cache.
        s_sharedAnimationCache = new AnimationCache();
        s_sharedAnimationCache->init();
    }
    return s_sharedAnimationCache;
}

void AnimationCache::destroyInstance()
{
    KT_SAFE_RELEASE_NULL(s_sharedAnimationCache);
}

AnimationCache::AnimationCache()
{
    // Starting room for 20 names, not a limit.
    _animations.reserve(20);
}

AnimationCache::~AnimationCache() = default;

bool AnimationCache::init()
{
    return true;
}

void AnimationCache::addAnimation(Animation* animation, const std::string& name)
{
    if (animation == nullptr) {
        return;  // the map stores no null
    }
    _animations.insert(name, animation);
}

void AnimationCache::removeAnimation(const std::string& name)
{
    if (name.empty()) {
        return;
    }
    _animations.erase(name);
}

Animation* AnimationCache::getAnimation(const std::string& name)
{
    return _animations.at(name);
}

void AnimationCache::addAnimations(const std::string& plist)
{
    FileUtils* files = FileUtils::getInstance();
    if (files == nullptr) {
        return;
    }
    ValueMap dictionary;
    std::string unread;
    // On failure `unread` carries the reason for the log line, and the map is left as it was
    // because nothing has been parsed yet.
    if (!files->readValueMapFromFile(files->fullPathForFilename(plist), dictionary, unread)) {
        cpp_log("error", "AnimationCache::addAnimations: %s: %s\n", logQuote(plist).c_str(), unread.c_str());
        return;
    }
    // The name as the caller gave it is passed on, not the resolved path, and sheet paths are
    // worked out relative to it.
    addAnimationsWithDictionary(dictionary, plist);
}

void AnimationCache::addAnimationsWithDictionary(const ValueMap& dictionary, const std::string& plist)
{
    const Value* animations = entryOf(dictionary, "animations", Value::Type::MAP);
    if (animations == nullptr) {
        return;
    }
    const Value* properties = entry(dictionary, "properties");
    // A dictionary with no "properties" entry at all is taken as format 1. One that has the entry
    // must state its format, see below.
    if (properties == nullptr) {
        parseVersion1(animations->asValueMap());
        return;
    }
    const ValueMap& props = properties->getType() == Value::Type::MAP ? properties->asValueMap() : ValueMapNull;
    // Properties that are not a map, or lack "format", give version 0, which matches neither
    // parser, so no animation is added.
    const int version = entry(props, "format") != nullptr ? entry(props, "format")->asInt() : 0;
    // Sheets are loaded before the parsers run because those drop every frame whose name the frame
    // cache does not know. This happens for any version number, even one that is not parsed
    // afterwards.
    if (const Value* sheets = entryOf(props, "spritesheets", Value::Type::VECTOR)) {
        FileUtils* files = FileUtils::getInstance();
        for (const Value& sheet : sheets->asValueVector()) {
            if (files != nullptr) {
                SpriteFrameCache::getInstance()->addSpriteFramesWithFile(
                    files->fullPathFromRelativeFile(sheet.asString(), plist));
            }
        }
    }
    if (version == 1) {
        parseVersion1(animations->asValueMap());
    } else if (version == 2) {
        parseVersion2(animations->asValueMap());
    }
}

void AnimationCache::parseVersion1(const ValueMap& animations)
{
    SpriteFrameCache* frameCache = SpriteFrameCache::getInstance();
    for (const auto& [name, value] : animations) {
        if (value.getType() != Value::Type::MAP) {
            continue;
        }
        const ValueMap& animationDict = value.asValueMap();
        const Value* frameNames = entryOf(animationDict, "frames", Value::Type::VECTOR);
        if (frameNames == nullptr || frameNames->asValueVector().empty()) {
            continue;
        }
        // In format 1 the delay belongs to the whole animation and each frame counts as one unit.
        // With a delay of 0.2 and three frames, each frame lasts 0.2 and one pass takes 0.6.
        const float delay = floatEntry(animationDict, "delay");
        Vector<AnimationFrame*> frames;
        for (const Value& frameName : frameNames->asValueVector()) {
            SpriteFrame* spriteFrame = frameCache->getSpriteFrameByName(frameName.asString());
            if (spriteFrame == nullptr) {
                // An unknown frame is left out and the rest close up, so the animation becomes
                // shorter by one unit instead of showing a gap.
                continue;
            }
            frames.pushBack(AnimationFrame::create(spriteFrame, 1.0f, ValueMap()));
        }
        if (frames.empty()) {
            // When no frame was found, nothing is inserted, and an animation already stored under
            // this name stays.
            continue;
        }
        // Format 1 has no loop entry, so its animations play once.
        _animations.insert(name, Animation::create(frames, delay, 1));
    }
}

void AnimationCache::parseVersion2(const ValueMap& animations)
{
    SpriteFrameCache* frameCache = SpriteFrameCache::getInstance();
    for (const auto& [name, value] : animations) {
        if (value.getType() != Value::Type::MAP) {
            continue;
        }
        const ValueMap& animationDict = value.asValueMap();
        const Value* frameArray = entryOf(animationDict, "frames", Value::Type::VECTOR);
        if (frameArray == nullptr || frameArray->asValueVector().empty()) {
            continue;
        }
        const Value* restore = entry(animationDict, "restoreOriginalFrame");
        const bool restoreOriginalFrame = restore != nullptr && restore->asBool();

        Vector<AnimationFrame*> frames;
        for (const Value& frameValue : frameArray->asValueVector()) {
            if (frameValue.getType() != Value::Type::MAP) {
                continue;
            }
            const ValueMap& frameDict = frameValue.asValueMap();
            const Value* spriteFrameName = entry(frameDict, "spriteframe");
            SpriteFrame* spriteFrame =
                frameCache->getSpriteFrameByName(spriteFrameName != nullptr ? spriteFrameName->asString() : "");
            if (spriteFrame == nullptr) {
                continue;
            }
            // Format 2 gives each frame its own length in units, multiplied by the animation's
            // delayPerUnit. With delayPerUnit 0.1, a frame of 2 units lasts 0.2 and one of 0.5
            // units lasts 0.05. A missing entry counts as 0 units.
            const float delayUnits = floatEntry(frameDict, "delayUnits");
            const Value* notification = entryOf(frameDict, "notification", Value::Type::MAP);
            // A frame without a notification map gets an empty one.
            frames.pushBack(AnimationFrame::create(spriteFrame, delayUnits,
                                                   notification != nullptr ? notification->asValueMap() : ValueMap()));
        }

        const float delayPerUnit = floatEntry(animationDict, "delayPerUnit");
        const Value* loopsValue = entry(animationDict, "loops");
        const int loops = loopsValue != nullptr ? loopsValue->asInt() : 1;

        // Unlike format 1, there is no check for an empty result here: an animation whose frames
        // were all skipped is still stored, with no frames.
        Animation* animation = Animation::create(frames, delayPerUnit, static_cast<unsigned int>(loops));
        animation->setRestoreOriginalFrame(restoreOriginalFrame);
        _animations.insert(name, animation);
    }
}

} // namespace kite
