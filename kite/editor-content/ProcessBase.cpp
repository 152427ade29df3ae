/*
 * Keeps the playing state of a clock and turns elapsed seconds into a percent of the current
 * stretch. Derived classes supply _rawDuration, which play leaves alone; while it is 0, update
 * does nothing.
 */
#include "kite/editor-content/ProcessBase.h"

#include <cmath>

namespace kitestudio {

void ProcessBase::play(int durationTo, int, int, int tweenEasing)
{
    _isComplete = false;
    _isPause = false;
    _isPlaying = true;
    _currentFrame = 0.0f;
    _nextFrameIndex = durationTo;
    _tweenEasing = tweenEasing;
}

void ProcessBase::pause()
{
    _isPause = true;
    _isPlaying = false;
}

void ProcessBase::resume()
{
    // _isComplete stays as it was, so a stopped clock does not advance again until play clears it.
    _isPause = false;
    _isPlaying = true;
}

void ProcessBase::stop()
{
    _isComplete = true;
    _isPlaying = false;
}

void ProcessBase::update(float dt)
{
    if (_isComplete || _isPause) {
        return;
    }
    if (_rawDuration <= 0 || dt > 1.0f) {
        return;
    }
    if (_nextFrameIndex <= 0) {
        _currentPercent = 1.0f;
        _currentFrame = 0.0f;
    } else {
        _currentFrame += _processScale * (dt / _animationInternal);
        // The percent is taken before the wrap, so it can pass 1: frame 9.5 of 10 plus one step
        // gives 1.05, then wraps to 0.5.
        _currentPercent = _currentFrame / static_cast<float>(_nextFrameIndex);
        _currentFrame = std::fmod(_currentFrame, static_cast<float>(_nextFrameIndex));
    }
    updateHandler();
}

void ProcessBase::gotoFrame(int frameIndex)
{
    if (_loopType == NoLoop) {
        _loopType = Ended;
    } else if (_loopType == ToLoopFront) {
        _loopType = LoopFront;
    }
    _curFrameIndex = frameIndex;
    _nextFrameIndex = _durationTween;
}

int ProcessBase::toFrames(float frames)
{
    // The negated comparison is also true for NaN, which must not reach the int cast.
    if (!(frames > static_cast<float>(-kMaxFrames))) {
        return frames != frames ? 0 : -kMaxFrames;
    }
    if (!(frames < static_cast<float>(kMaxFrames))) {
        return kMaxFrames;
    }
    return static_cast<int>(frames);
}

int ProcessBase::getCurrentFrame()
{
    _curFrameIndex = toFrames(static_cast<float>(toFrames(static_cast<float>(_rawDuration)) - 1) * _currentPercent);
    return _curFrameIndex;
}

} // namespace kitestudio
