/*
 * Moves a bone through the key frames of a movement. play starts a lead-in from the current pose
 * to the first frame, and updateHandler switches from the lead-in to the movement itself when the
 * percent reaches 1. During the movement updateFrameData finds the two key frames around the
 * played time, setBetween stores the start pose in _from and the difference in _between, and
 * tweenNodeTo writes the mix into the bone's tween data. _totalDuration and _betweenDuration hold
 * the start and length of the current span; zeroing them forces a new search.
 */
#include "kite/editor-content/Tween.h"

#include "kite/actions/TweenFunction.h"
#include "kite/editor-content/Armature.h"
#include "kite/editor-content/ArmatureAnimation.h"
#include "kite/editor-content/ArmatureDataModel.h"
#include "kite/editor-content/Bone.h"
#include "kite/editor-content/DisplayManager.h"

#include <algorithm>
#include <cmath>

namespace kitestudio {

KITESTUDIO_RUNTIME_POOLED_IMPL(Tween)

namespace {
// A frame easing of this value makes updateHandler skip writing the interpolated pose, and
// updateFrameData then leaves the fraction uneased.
constexpr int kNoTween = 10000;
constexpr double kHalfPi = 1.5707963267948966;
} // namespace

Tween* Tween::create(Bone* bone)
{
    Tween* tween = createFromPool();
    if (tween == nullptr) {
        return nullptr;
    }
    if (!tween->init(bone)) {
        // init can fail with one of its two frames already made; the destructor run by this
        // release lets go of it.
        tween->release();
        return nullptr;
    }
    tween->autorelease();
    return tween;
}

Tween::~Tween()
{
    KT_SAFE_RELEASE_NULL(_from);
    KT_SAFE_RELEASE_NULL(_between);
    KT_SAFE_RELEASE_NULL(_movementBoneData);
}

void Tween::setMovementBoneData(MovementBoneData* data)
{
    setRetained(_movementBoneData, data);
}

bool Tween::init(Bone* bone)
{
    // Releasing first keeps a second init from leaking the earlier pair.
    KT_SAFE_RELEASE_NULL(_from);
    KT_SAFE_RELEASE_NULL(_between);
    _from = FrameData::createFromPool();
    _between = FrameData::createFromPool();
    if (_from == nullptr || _between == nullptr) {
        return false;
    }
    // The bone is not retained and must not be null, as it is used at once.
    _bone = bone;
    _tweenData = bone->getTweenData();
    // A negative index stands for no display; setBetween treats it that way too.
    _tweenData->displayIndex = -1;
    _animation = bone->getArmature() != nullptr ? bone->getArmature()->getAnimation() : nullptr;
    return true;
}

void Tween::play(MovementBoneData* movementBoneData, int durationTo, int durationTween, int loop, int tweenEasing)
{
    ProcessBase::play(durationTo, durationTween, loop, tweenEasing);
    _loopType = loop != 0 ? ToLoopFront : NoLoop;
    // With an empty span at 0, any played time from 0 up falls outside it, so the next
    // updateFrameData searches from the first frame.
    _betweenDuration = _totalDuration = _fromIndex = _toIndex = 0;
    _passLastFrame = false;

    // Must be compared before the next line replaces the stored movement.
    const bool differentMovement = movementBoneData != _movementBoneData;
    setMovementBoneData(movementBoneData);
    // The steps below need a frame 0, so an empty movement stops here.
    if (movementBoneData == nullptr || movementBoneData->frameList.empty()) {
        stop();
        return;
    }
    _rawDuration = toFrames(movementBoneData->duration);

    FrameData* firstFrame = movementBoneData->getFrameData(0);
    _tweenData->displayIndex = firstFrame->displayIndex;
    // The tween data holds the pose relative to the bone data at all times
    // (the bone adds its data into a copy), so nothing is taken off here.

    if (_rawDuration == 0) {
        _loopType = SingleFrame;
        // A movement without length is one pose: it is blended in from the current pose when
        // durationTo is set, and taken at once otherwise.
        setBetween(durationTo != 0 ? _tweenData : firstFrame, firstFrame);
        // Clears an easing left by an earlier movement, which could otherwise keep updateHandler
        // from writing the pose.
        _frameTweenEasing = 0;
    } else if (movementBoneData->frameList.size() > 1) {
        _durationTween = toFrames(static_cast<float>(durationTween) * movementBoneData->scale);
        if (loop != 0 && movementBoneData->delay != 0.0f) {
            // A delayed loop leads in to the pose it will start from: delay 0.25 aims at 0.75 of
            // the movement. _between doubles as the output here, which works because tweenNodeTo
            // reads a field's difference before overwriting that field.
            setBetween(_tweenData, tweenNodeTo(updateFrameData(1.0f - movementBoneData->delay), _between));
        } else {
            // Replaying the same movement, or a durationTo of 0, starts right on the first frame;
            // a different movement blends in from the current pose.
            setBetween(differentMovement && durationTo != 0 ? _tweenData : firstFrame, firstFrame);
        }
    }
    // Writes the starting pose now instead of waiting for the next update.
    tweenNodeTo(0.0f);
}

void Tween::gotoAndPlay(int frameIndex)
{
    ProcessBase::gotoFrame(frameIndex);
    _betweenDuration = _totalDuration = _fromIndex = _toIndex = 0;
    _isPlaying = true;
    _isComplete = _isPause = false;
    // Frames count from 0, so with a raw duration of 11 the last is 10 and frame 5 gives 0.5. A
    // duration of 1 or less would make the divisor zero or negative, so it gives 0.
    _currentPercent = _rawDuration > 1 ? static_cast<float>(_curFrameIndex) / static_cast<float>(_rawDuration - 1)
                                       : 0.0f;
    _currentFrame = static_cast<float>(_nextFrameIndex) * _currentPercent;
}

void Tween::gotoAndPause(int frameIndex)
{
    gotoAndPlay(frameIndex);
    // Has to come last, since gotoAndPlay clears the pause flag.
    pause();
}

void Tween::updateHandler()
{
    if (_movementBoneData == nullptr) {
        return;
    }
    if (_currentPercent >= 1.0f) {
        auto finish = [this] {
            _currentPercent = 1.0f;
            _isComplete = true;
            _isPlaying = false;
        };
        switch (_loopType) {
        case SingleFrame:
        case Ended:
            finish();
            break;
        case NoLoop:
            _loopType = Ended;
            // Without a movement length there is nothing to play after the lead-in, and the
            // division below would be by zero.
            if (_durationTween < 1) {
                finish();
                break;
            }
            // Time past the end of the lead-in counts toward the movement: a lead-in of 10 frames
            // at percent 1.2 is 2 frames over, which is 0.1 of a 20-frame movement.
            _currentPercent = static_cast<float>(_nextFrameIndex) * (_currentPercent - 1.0f) /
                              static_cast<float>(_durationTween);
            if (_currentPercent >= 1.0f) {
                finish();
                break;
            }
            _nextFrameIndex = _durationTween;
            _currentFrame = _currentPercent * static_cast<float>(_nextFrameIndex);
            _betweenDuration = _totalDuration = _fromIndex = _toIndex = 0;
            break;
        case ToLoopFront:
            _loopType = LoopFront;
            // At least 1, because it is a divisor below. Unlike the unlooped case, the overshoot
            // is dropped: a loop starts at 0, or with delay 0.25 and 20 frames at frame 15,
            // percent 0.75.
            _nextFrameIndex = _durationTween > 0 ? _durationTween : 1;
            if (_movementBoneData->delay != 0.0f) {
                _currentFrame = (1.0f - _movementBoneData->delay) * static_cast<float>(_nextFrameIndex);
                _currentPercent = _currentFrame / static_cast<float>(_nextFrameIndex);
            } else {
                _currentPercent = 0.0f;
                _currentFrame = 0.0f;
            }
            _betweenDuration = _totalDuration = _fromIndex = _toIndex = 0;
            break;
        default:
            // Later laps wrap the frame counter, so 22 of 20 becomes 2; _currentPercent keeps its
            // value past 1 for the rest of this call.
            if (_nextFrameIndex > 0) {
                _currentFrame = std::fmod(_currentFrame, static_cast<float>(_nextFrameIndex));
            }
            break;
        }
    }

    float percent = _currentPercent;
    // Loop types below zero follow a quarter sine, fast at first and slow at the end: 0.5 becomes
    // about 0.707. The other types take their fraction from the key frames.
    if (_currentPercent < 1.0f && _loopType < 0) {
        _currentPercent = static_cast<float>(std::sin(static_cast<double>(_currentPercent) * kHalfPi));
        percent = _currentPercent;
    } else if (_loopType >= 0) {
        percent = updateFrameData(_currentPercent);
    }
    if (_frameTweenEasing != kNoTween) {
        tweenNodeTo(percent);
    }
}

float Tween::updateFrameData(float currentPercent)
{
    if (currentPercent > 1.0f && _movementBoneData->delay != 0.0f) {
        currentPercent = std::fmod(currentPercent, 1.0f);
    }
    // The last frame is one less than the duration: raw duration 11 at percent 0.5 gives played
    // time 5.
    const float playedTime = static_cast<float>(toFrames(static_cast<float>(_rawDuration)) - 1) * currentPercent;
    const kite::Vector<FrameData*>& frames = _movementBoneData->frameList;
    const int length = static_cast<int>(frames.size());
    if (length == 0) {
        return currentPercent;
    }

    // While the time stays inside the current span, the search is skipped and just the fraction
    // below changes.
    if (playedTime < static_cast<float>(_totalDuration) ||
        playedTime >= static_cast<float>(_totalDuration + _betweenDuration)) {
        FrameData* first = frames.at(0);
        FrameData* last = frames.at(length - 1);
        if (playedTime < static_cast<float>(first->frameIndex)) {
            // The same frame at both ends leaves no difference, so the pose holds whatever percent
            // is returned.
            setBetween(first, first);
            return currentPercent;
        }
        if (playedTime >= static_cast<float>(last->frameIndex)) {
            // The first call at or past the last frame still runs the search, which ends on that
            // frame; later calls hold it here until the time falls back before it.
            if (_passLastFrame) {
                setBetween(last, last);
                return currentPercent;
            }
            _passLastFrame = true;
        } else {
            _passLastFrame = false;
        }

        // The walk resumes at the end of the previous pair. With frames at 0, 10 and 20 and time
        // 12, a fresh walk rejects 0 to 10 and stops at 10 to 20, giving a fraction of 0.2.
        if (_toIndex < 0 || _toIndex >= length) {
            _toIndex = 0;
        }
        FrameData* from = nullptr;
        FrameData* to = nullptr;
        // At most one lap of the list: frame indexes out of order cannot
        // keep the walk going.
        for (int step = 0; step <= length; ++step) {
            _fromIndex = _toIndex;
            from = frames.at(_fromIndex);
            _toIndex = _fromIndex + 1;
            if (_toIndex >= length) {
                _toIndex = 0;
            }
            to = frames.at(_toIndex);
            // The last frame needs its own test, because its partner wraps round to the first
            // frame and the range test below would not match.
            if (playedTime == static_cast<float>(from->frameIndex) || (_passLastFrame && _fromIndex == length - 1)) {
                break;
            }
            if (static_cast<float>(from->frameIndex) <= playedTime && playedTime < static_cast<float>(to->frameIndex)) {
                break;
            }
        }
        // The reader holds frame indexes within +-kMaxFrames; held here too,
        // as frames may also come from code.
        _totalDuration = toFrames(static_cast<float>(from->frameIndex));
        _betweenDuration = toFrames(static_cast<float>(to->frameIndex)) - _totalDuration;
        _frameTweenEasing = from->tweenEasing;
        setBetween(from, to, false);
    }

    // Two ends on the same frame index give an empty span, which must not be divided by.
    float fraction = _betweenDuration == 0
                         ? 0.0f
                         : (playedTime - static_cast<float>(_totalDuration)) / static_cast<float>(_betweenDuration);
    // The frame's own easing wins; 0 falls back to the easing of the whole movement. No easing is
    // applied once the last frame is passed.
    const int tweenType = _frameTweenEasing != 0 ? _frameTweenEasing : _tweenEasing;
    if (tweenType != 0 && tweenType != kNoTween && !_passLastFrame) {
        fraction = tweenTo(fraction, tweenType, _from->easingParams, _from->easingParamCount);
    }
    return fraction;
}

void Tween::setBetween(FrameData* from, FrameData* to, bool limit)
{
    if (from == nullptr || to == nullptr) {
        return;
    }
    // When one end has no display, the visible end supplies the pose and the difference is zero,
    // so the bone does not slide in or out. From index -1 at x 0 to index 0 at x 100, it stays at
    // 100.
    if (from->displayIndex < 0 && to->displayIndex >= 0) {
        _from->copy(to);
        _between->subtract(to, to, limit);
    } else if (to->displayIndex < 0 && from->displayIndex >= 0) {
        _from->copy(from);
        _between->subtract(to, to, limit);
    } else {
        _from->copy(from);
        _between->subtract(from, to, limit);
    }
    if (!from->isTween) {
        _tweenData->copy(from);
        // play may pass the tween data back in as the start of a blend; left false, this flag
        // would make tweenNodeTo hold that blend at percent 0.
        _tweenData->isTween = true;
    }
    arriveKeyFrame(from);
}

void Tween::arriveKeyFrame(FrameData* keyFrameData)
{
    if (keyFrameData == nullptr || _bone == nullptr) {
        return;
    }
    DisplayManager* displayManager = _bone->getDisplayManager();
    // A forced display is left alone, while the z order and blend function of the key frame still
    // apply.
    if (displayManager != nullptr && !displayManager->isForceChangeDisplay()) {
        displayManager->changeDisplayWithIndex(keyFrameData->displayIndex, false);
    }
    _tweenData->zOrder = keyFrameData->zOrder;
    _bone->updateZOrder();
    _bone->setBlendFunc(keyFrameData->blendFunc);
}

FrameData* Tween::tweenNodeTo(float percent, FrameData* node)
{
    if (node == nullptr) {
        node = _tweenData;
    }
    // A start frame that is not tweened holds its pose until the next key frame is reached.
    if (!_from->isTween) {
        percent = 0.0f;
    }
    // Start plus a share of the difference: 10 with a difference of 30 at percent 0.5 gives 25.
    // Eased percents may lie outside 0 to 1 and then overshoot the end pose.
    node->x = _from->x + percent * _between->x;
    node->y = _from->y + percent * _between->y;
    node->scaleX = _from->scaleX + percent * _between->scaleX;
    node->scaleY = _from->scaleY + percent * _between->scaleY;
    node->skewX = _from->skewX + percent * _between->skewX;
    node->skewY = _from->skewY + percent * _between->skewY;
    _bone->setTransformDirty(true);
    if (_between->hasColor) {
        tweenColorTo(percent, node);
    }
    return node;
}

void Tween::tweenColorTo(float percent, FrameData* node)
{
    // A channel stays a channel: easing curves overshoot, and file values
    // may be anything, so the result is held within 0..255 (NaN gives 0).
    auto channel = [percent](int from, int between) {
        // A channel of 200 with a difference of 60 at percent 1.2 gives 272, held at 255;
        // fractions are cut off.
        const float value = static_cast<float>(from) + percent * static_cast<float>(between);
        return value > 0.0f ? static_cast<int>(std::min(value, 255.0f)) : 0;
    };
    node->a = channel(_from->a, _between->a);
    node->r = channel(_from->r, _between->r);
    node->g = channel(_from->g, _between->g);
    node->b = channel(_from->b, _between->b);
    _bone->updateColor();
}

float Tween::tweenTo(float time, int type, const float* params, int paramCount)
{
    using namespace kite::tweenfunc;
    switch (type) {
    case -1: {
        // A custom curve needs eight values; with fewer the time passes through unchanged.
        if (params == nullptr || paramCount < 8) {
            return time;
        }
        const float u = 1.0f - time;
        // A cubic Bezier curve over the odd-numbered entries, with time used directly as the curve
        // parameter. Entries 0, 0, 1, 1 at time 0.5 give 0.375 + 0.125 = 0.5.
        return params[1] * u * u * u + 3.0f * params[3] * time * u * u + 3.0f * params[5] * time * time * u +
               params[7] * time * time * time;
    }
    case 0: return time;
    case 1: return sineEaseIn(time);
    case 2: return sineEaseOut(time);
    case 3: return sineEaseInOut(time);
    case 4: return quadraticIn(time);
    case 5: return quadraticOut(time);
    case 6: return quadraticInOut(time);
    case 7: return cubicEaseIn(time);
    case 8: return cubicEaseOut(time);
    case 9: return cubicEaseInOut(time);
    case 10: return quartEaseIn(time);
    case 11: return quartEaseOut(time);
    case 12: return quartEaseInOut(time);
    case 13: return quintEaseIn(time);
    case 14: return quintEaseOut(time);
    case 15: return quintEaseInOut(time);
    case 16: return expoEaseIn(time);
    case 17: return expoEaseOut(time);
    case 18: return expoEaseInOut(time);
    case 19: return circEaseIn(time);
    case 20: return circEaseOut(time);
    case 21: return circEaseInOut(time);
    case 22:
    case 23:
    case 24: {
        // The elastic curves take their period from the first parameter, or 0.3 when none is
        // given.
        const float period = params != nullptr && paramCount >= 1 ? params[0] : 0.3f;
        return type == 22 ? elasticEaseIn(time, period)
                          : type == 23 ? elasticEaseOut(time, period) : elasticEaseInOut(time, period);
    }
    case 25: return backEaseIn(time);
    case 26: return backEaseOut(time);
    case 27: return backEaseInOut(time);
    case 28: return bounceEaseIn(time);
    case 29: return bounceEaseOut(time);
    case 30: return bounceEaseInOut(time);
    // An unknown type gets the same curve as type 3.
    default: return sineEaseInOut(time);
    }
}

} // namespace kitestudio
