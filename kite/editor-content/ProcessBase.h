#pragma once
// The frame clock of an armature's movement player and of each bone's tween:
// a frame counter that advances at 60 frames per second of movement time,
// scaled by the process scale, turned into the percent of the current stretch,
// with a handler of the derived class run on every step. A new clock is
// complete and paused until it is played. Main thread only.

#include "kite/foundation/Ref.h"

namespace kitestudio {

// Loop types of a clock.
enum AnimationType : int {
    SingleFrame = -4,  // a movement of raw duration 0
    NoLoop = -3,       // first stretch of a non-looping movement
    ToLoopFront = -2,  // first stretch of a looping movement
    LoopFront = 0,     // looping
    LoopBack = 1,      // the initial value
    Ended = 2,         // last pass of a non-looping movement
};

class ProcessBase : public kite::Ref {
public:
    ProcessBase() = default;
    ~ProcessBase() override = default;

    // complete, pause = false; playing; current frame 0; the first stretch
    // lasts durationTo frames. durationTween and loop are the derived
    // classes' business.
    virtual void play(int durationTo, int durationTween, int loop, int tweenEasing);
    virtual void pause();
    virtual void resume();
    virtual void stop();
    // Advances the clock by dt seconds; a stalled frame (dt > 1) and a clock
    // without duration stay where they are.
    virtual void update(float dt);
    // The frame index of the current percent within the raw duration.
    virtual int getCurrentFrame();
    virtual void setProcessScale(float processScale) { _processScale = processScale; }
    virtual float getFrameRate() const { return _processScale; }  // the process scale
    virtual void setIsPause(bool pause) { _isPause = pause; }
    virtual bool isPause() const { return _isPause; }
    virtual void setIsComplete(bool complete) { _isComplete = complete; }
    virtual bool isComplete() const { return _isComplete; }
    virtual void setIsPlaying(bool playing) { _isPlaying = playing; }
    virtual bool isPlaying() const { return _isPlaying; }
    virtual float getCurrentPercent() const { return _currentPercent; }
    virtual int getTotalFrames() const { return _rawDuration; }
    // Jumps to frameIndex; a first stretch counts as over.
    virtual void gotoFrame(int frameIndex);
    virtual void updateHandler() {}

    float getProcessScale() const { return _processScale; }
    int getLoopType() const { return _loopType; }

protected:
    // A frame count from a float, cut toward zero and held within
    // +-kMaxFrames (NaN gives 0), so the int arithmetic on it cannot overflow.
    static constexpr int kMaxFrames = 1 << 24;
    static int toFrames(float frames);

    float _processScale = 1.0f;
    bool _isPause = true;
    bool _isComplete = true;
    bool _isPlaying = false;
    float _currentPercent = 0.0f;
    int _rawDuration = 0;
    int _loopType = LoopBack;
    int _tweenEasing = 0;
    float _animationInternal = 1.0f / 60.0f;
    int _durationTween = 0;
    float _currentFrame = 0.0f;
    int _curFrameIndex = 0;
    int _nextFrameIndex = 0;
    bool _isLoopBack = false;
};

} // namespace kitestudio
