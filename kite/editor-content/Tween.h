#pragma once
// The key-frame interpolator of one bone: blends the bone from its current
// pose into the movement's first frame, then walks the key frames, eases the
// fraction between the two around the played time and writes the pose (and
// colour, when the frames carry it) into the bone's tween data. Reaching a
// key frame switches the bone's display, z-order and blend function. Pooled.

#include "kite/editor-content/ProcessBase.h"
#include "kite/editor-content/RuntimePool.h"

namespace kitestudio {

class ArmatureAnimation;
class Bone;
class FrameData;
class MovementBoneData;

class Tween : public ProcessBase {
    KITESTUDIO_RUNTIME_POOLED(Tween)
public:
    // A tween from the pool, initialised with the bone; autoreleased.
    static Tween* create(Bone* bone);

    Tween() = default;
    ~Tween() override;

    virtual bool init(Bone* bone);
    virtual void play(MovementBoneData* movementBoneData, int durationTo, int durationTween, int loop,
                      int tweenEasing);
    virtual void gotoAndPlay(int frameIndex);
    virtual void gotoAndPause(int frameIndex);
    // Retained, as the frames are read from it while the tween plays.
    virtual void setMovementBoneData(MovementBoneData* data);
    virtual MovementBoneData* getMovementBoneData() const { return _movementBoneData; }

    void setAnimation(ArmatureAnimation* animation) { _animation = animation; }
    ArmatureAnimation* getAnimation() const { return _animation; }

    // The eased curve of `type` at `time` (see the easing numbers); params
    // may be null. A custom curve needs eight parameters and an elastic one
    // one: with fewer the curve is linear, or has the default period.
    static float tweenTo(float time, int type, const float* params, int paramCount);

protected:
    // The clock-only start of the base, for this class's own use; its play
    // above starts a movement.
    using ProcessBase::play;

    void updateHandler() override;
    virtual float updateFrameData(float currentPercent);
    virtual void setBetween(FrameData* from, FrameData* to, bool limit = true);
    virtual FrameData* tweenNodeTo(float percent, FrameData* node = nullptr);
    virtual void tweenColorTo(float percent, FrameData* node);
    virtual void arriveKeyFrame(FrameData* keyFrameData);

    MovementBoneData* _movementBoneData = nullptr;  // retained
    FrameData* _tweenData = nullptr;                // the bone's, weak
    FrameData* _from = nullptr;                     // owned
    FrameData* _between = nullptr;                  // owned
    Bone* _bone = nullptr;                          // weak
    int _frameTweenEasing = 0;
    int _betweenDuration = 0;
    int _totalDuration = 0;
    int _fromIndex = 0;
    int _toIndex = 0;
    ArmatureAnimation* _animation = nullptr;  // weak
    bool _passLastFrame = false;
};

} // namespace kitestudio
