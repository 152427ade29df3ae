#pragma once
// Frame animations: an Animation is an ordered list of AnimationFrames (a
// sprite frame, a length in delay units, user data) with the seconds per
// delay unit, a loop count and whether the sprite's original frame comes back
// at the end. The Animate action plays one on a sprite. Main thread only.

#include "kite/foundation/Geometry.h"
#include "kite/foundation/Ref.h"
#include "kite/foundation/RefVector.h"
#include "kite/foundation/Value.h"

#include <string>

namespace kite {

class SpriteFrame;
class Texture2D;

class AnimationFrame : public Ref, public Clonable {
public:
    // Autoreleased; the sprite frame is retained and the user data copied.
    static AnimationFrame* create(SpriteFrame* spriteFrame, float delayUnits, const ValueMap& userInfo);

    ~AnimationFrame() override;

    // A new frame over a copy of the sprite frame, with the same delay units
    // and user data; autoreleased.
    AnimationFrame* clone() const override;

    SpriteFrame* getSpriteFrame() const { return _spriteFrame; }
    void setSpriteFrame(SpriteFrame* frame);
    float getDelayUnits() const { return _delayUnits; }
    void setDelayUnits(float delayUnits) { _delayUnits = delayUnits; }
    const ValueMap& getUserInfo() const { return _userInfo; }
    ValueMap& getUserInfo() { return _userInfo; }
    void setUserInfo(const ValueMap& userInfo) { _userInfo = userInfo; }

protected:
    AnimationFrame() = default;

    SpriteFrame* _spriteFrame = nullptr;  // retained
    float _delayUnits = 0.0f;
    ValueMap _userInfo;
};

class Animation : public Ref, public Clonable {
public:
    // No frames, no delay, one loop.
    static Animation* create();
    // Each sprite frame becomes a frame of one delay unit.
    static Animation* createWithSpriteFrames(const Vector<SpriteFrame*>& frames, float delay = 0.0f,
                                             unsigned int loops = 1);
    // The frames are taken over as they are (shared, not copied).
    static Animation* create(const Vector<AnimationFrame*>& frames, float delayPerUnit, unsigned int loops = 1);

    ~Animation() override;

    // Appends a frame of one delay unit.
    void addSpriteFrame(SpriteFrame* frame);
    // The whole image as a frame.
    void addSpriteFrameWithFile(const std::string& filename);
    void addSpriteFrameWithTexture(Texture2D* texture, const Rect& rect);

    // A new animation over the same AnimationFrame objects; autoreleased.
    Animation* clone() const override;

    // Seconds of one loop: total delay units times the delay per unit.
    float getDuration() const;
    float getTotalDelayUnits() const { return _totalDelayUnits; }
    float getDelayPerUnit() const { return _delayPerUnit; }
    void setDelayPerUnit(float delayPerUnit) { _delayPerUnit = delayPerUnit; }
    const Vector<AnimationFrame*>& getFrames() const { return _frames; }
    // Replaces the list; the total delay units stay as they were.
    void setFrames(const Vector<AnimationFrame*>& frames) { _frames = frames; }
    unsigned int getLoops() const { return _loops; }
    void setLoops(unsigned int loops) { _loops = loops; }
    bool getRestoreOriginalFrame() const { return _restoreOriginalFrame; }
    void setRestoreOriginalFrame(bool restore) { _restoreOriginalFrame = restore; }

protected:
    Animation() = default;

    float _totalDelayUnits = 0.0f;
    float _delayPerUnit = 0.0f;
    Vector<AnimationFrame*> _frames;
    bool _restoreOriginalFrame = false;
    unsigned int _loops = 1;
};

} // namespace kite
