/*
 * Builds frame animations from sprite frames, ready-made frames, textures or image files, the last
 * through the current TextureCache. Each factory returns an autoreleased object, so a caller that
 * keeps it must retain it. The total of delay units is added up as frames come in and is not
 * recomputed when a frame's own delay changes later; getDuration relies on that stored sum.
 */
#include "kite/scene/Animation.h"

#include "kite/foundation/Log.h"
#include "kite/renderer/Texture2D.h"
#include "kite/renderer/TextureCache.h"
#include "kite/scene/SpriteFrame.h"

namespace kite {

// ---- AnimationFrame -------------------------------------------------------------

AnimationFrame* AnimationFrame::create(SpriteFrame* spriteFrame, float delayUnits, const ValueMap& userInfo)
{
    auto* frame = new AnimationFrame();
    frame->setSpriteFrame(spriteFrame);
    frame->_delayUnits = delayUnits;
    frame->_userInfo = userInfo;
    frame->autorelease();
    return frame;
}

AnimationFrame::~AnimationFrame()
{
    KT_SAFE_RELEASE(_spriteFrame);
}

void AnimationFrame::setSpriteFrame(SpriteFrame* frame)
{
    // Retaining before releasing keeps the frame alive when the same one is set again and this
    // object held the last reference.
    KT_SAFE_RETAIN(frame);
    KT_SAFE_RELEASE(_spriteFrame);
    _spriteFrame = frame;
}

AnimationFrame* AnimationFrame::clone() const
{
    // The sprite frame may be null, in which case the clone has none either.
    SpriteFrame* copy = _spriteFrame != nullptr ? _spriteFrame->clone() : nullptr;
    return create(copy, _delayUnits, _userInfo);
}

// ---- Animation ----------------------------------------------------------------------

Animation* Animation::create()
{
    auto* animation = new Animation();
    animation->autorelease();
    return animation;
}

Animation* Animation::createWithSpriteFrames(const Vector<SpriteFrame*>& frames, float delay, unsigned int loops)
{
    auto* animation = new Animation();
    animation->_delayPerUnit = delay;
    animation->_loops = loops;
    for (SpriteFrame* frame : frames) {
        animation->_frames.pushBack(AnimationFrame::create(frame, 1.0f, ValueMap()));
        animation->_totalDelayUnits += 1.0f;
    }
    animation->autorelease();
    return animation;
}

Animation* Animation::create(const Vector<AnimationFrame*>& frames, float delayPerUnit, unsigned int loops)
{
    auto* animation = new Animation();
    animation->_delayPerUnit = delayPerUnit;
    animation->_loops = loops;
    animation->_frames = frames;
    // Summed from the frames' present delays: frames of 1, 2 and 1 units give a total of 4.
    for (AnimationFrame* frame : frames) {
        animation->_totalDelayUnits += frame->getDelayUnits();
    }
    animation->autorelease();
    return animation;
}

Animation::~Animation() = default;

void Animation::addSpriteFrame(SpriteFrame* frame)
{
    _frames.pushBack(AnimationFrame::create(frame, 1.0f, ValueMap()));
    _totalDelayUnits += 1.0f;
}

void Animation::addSpriteFrameWithFile(const std::string& filename)
{
    TextureCache* cache = TextureCache::getInstance();
    Texture2D* texture = cache != nullptr ? cache->addImage(filename) : nullptr;
    // addImage answers an unloadable file with its placeholder rather than null, so this branch is
    // for an empty name or no current cache.
    if (texture == nullptr) {
        cpp_log("error", "Animation::addSpriteFrameWithFile: %s could not be loaded\n", filename.c_str());
        return;
    }
    const Size size = texture->getContentSize();
    addSpriteFrame(SpriteFrame::createWithTexture(texture, Rect(0.0f, 0.0f, size.width, size.height)));
}

void Animation::addSpriteFrameWithTexture(Texture2D* texture, const Rect& rect)
{
    addSpriteFrame(SpriteFrame::createWithTexture(texture, rect));
}

Animation* Animation::clone() const
{
    // The frames are shared, so a change to one shows in both animations, while the total is
    // summed afresh. The restore flag is not a parameter of create and has to be copied
    // separately.
    Animation* animation = create(_frames, _delayPerUnit, _loops);
    animation->setRestoreOriginalFrame(_restoreOriginalFrame);
    return animation;
}

float Animation::getDuration() const
{
    // Eight one-unit frames at 0.1 s per unit last 0.8 s, whatever the loop count.
    return _totalDelayUnits * _delayPerUnit;
}

} // namespace kite
