/*
 * Plays an animation's frames on a sprite, driven by the progress update receives. Initialisation
 * turns the frames' delay units into start times within one loop; update scales the overall
 * progress to loops, shows each frame whose start time has been reached and sends an event for
 * those with user data. _nextFrame and _executedLoops carry the position from one update to the
 * next, and startWithTarget resets them. The sprite is known only between start and stop, so
 * update does nothing outside that span.
 */
#include "kite/actions/Animate.h"

#include "kite/foundation/EventCustom.h"
#include "kite/foundation/EventDispatcher.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/RunningLoop.h"
#include "kite/scene/Animation.h"
#include "kite/scene/Sprite.h"
#include "kite/scene/SpriteFrame.h"

#include <algorithm>
#include <cmath>

namespace kite {

Animate::Animate() = default;

Animate* Animate::create(Animation* animation)
{
    if (animation == nullptr) {
        cpp_log("error", "Animate: the animation can't be null\n");
        return nullptr;
    }
    return autoreleasedIfInitialised(new Animate(), &Animate::initWithAnimation, animation);
}

Animate::~Animate()
{
    KT_SAFE_RELEASE(_animation);
    KT_SAFE_RELEASE(_origFrame);
    delete _frameDisplayedEvent;
}

bool Animate::initWithAnimation(Animation* animation)
{
    const float singleDuration = animation->getDuration();
    // The action lasts for all loops together, while the split times below cover a single loop.
    initWithDuration(singleDuration * static_cast<float>(animation->getLoops()));
    _nextFrame = 0;
    setAnimation(animation);
    KT_SAFE_RELEASE(_origFrame);
    _origFrame = nullptr;
    _executedLoops = 0;

    // Each frame starts at its share of the loop. A loop of no length (no
    // delay units, or no time per unit) has no time to share out: its frames
    // take their share of the delay units, or all start at once.
    const float totalUnits = animation->getTotalDelayUnits();
    const Vector<AnimationFrame*>& frames = animation->getFrames();
    _splitTimes.clear();
    _splitTimes.reserve(static_cast<size_t>(frames.size()));
    float accumUnits = 0.0f;
    for (AnimationFrame* frame : frames) {
        float split = 0.0f;
        if (singleDuration != 0.0f && totalUnits != 0.0f) {
            // The units are summed before this frame's own are added, so its delay counts after it
            // appears. Delay units 1, 2 and 1 give the starts 0, 0.25 and 0.75.
            split = ((singleDuration / totalUnits) * accumUnits) / singleDuration;
        } else if (totalUnits != 0.0f) {
            split = accumUnits / totalUnits;
        }
        _splitTimes.push_back(std::isfinite(split) ? split : 0.0f);
        accumUnits += frame->getDelayUnits();
    }
    return true;
}

void Animate::setAnimation(Animation* animation)
{
    if (animation == nullptr) {
        cpp_log("error", "Animate::setAnimation: the animation can't be null\n");
        return;
    }
    setRetained(_animation, animation);
}

void Animate::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _sprite = dynamic_cast<Sprite*>(target);
    if (target != nullptr && _sprite == nullptr) {
        cpp_log("error", "Animate: the target must be a sprite\n");
    }
    KT_SAFE_RELEASE(_origFrame);
    _origFrame = nullptr;
    // Taken anew at each start and retained, so the frame is still there for stop even if the
    // sprite lets go of it meanwhile.
    if (_sprite != nullptr && _animation->getRestoreOriginalFrame()) {
        _origFrame = _sprite->getSpriteFrame();
        if (_origFrame != nullptr) {
            _origFrame->retain();
        }
    }
    _nextFrame = 0;
    _executedLoops = 0;
}

void Animate::stop()
{
    if (_animation->getRestoreOriginalFrame() && _origFrame != nullptr && _target != nullptr && _sprite != nullptr) {
        _sprite->setSpriteFrame(_origFrame);
    }
    // Clearing the sprite also ends a walk in update whose frame listener stopped this action.
    _sprite = nullptr;
    ActionInterval::stop();
}

void Animate::update(float t)
{
    if (_sprite == nullptr || _target == nullptr) {
        return;
    }
    // At the very end t is left at 1, so every start time still ahead counts as reached and the
    // last loop's remaining frames are shown. Taking the remainder there would give 0 and drop
    // them.
    if (t < 1.0f) {
        t *= static_cast<float>(_animation->getLoops());
        // The cap is the largest float below 2^32, as converting a larger one to unsigned int is
        // undefined; a NaN fails the comparison and counts as loop 0. With two loops, t = 0.6
        // becomes 1.2: loop 1, at 0.2 of its length.
        const unsigned int loopNumber = t > 0.0f ? static_cast<unsigned int>(std::fmin(t, 4294967040.0f)) : 0u;
        if (loopNumber > _executedLoops) {
            _nextFrame = 0;
            ++_executedLoops;
        }
        t = std::fmod(t, 1.0f);
    }

    // A frame listener may stop, restart or drop this action, or change its
    // animation: the action and the frame list are held for the walk, and
    // the walk ends when the action no longer runs on the same sprite.
    RetainScope keepThis(this);
    const Vector<AnimationFrame*> frames = _animation->getFrames();
    Sprite* const sprite = _sprite;
    // setAnimation can swap in an animation with more or fewer frames than there are start times,
    // so the walk stays within the shorter list.
    const size_t shown = std::min(static_cast<size_t>(frames.size()), _splitTimes.size());
    // A long step passes several frames in one call. Each is still shown in turn, so that none of
    // their events is skipped.
    for (size_t i = static_cast<size_t>(_nextFrame); i < shown; ++i) {
        if (_splitTimes[i] > t) {
            break;
        }
        AnimationFrame* frame = frames.at(static_cast<ssize_t>(i));
        sprite->setSpriteFrame(frame->getSpriteFrame());
        // Advanced before the event goes out, so an update made from within a listener doesn't
        // show this frame again.
        _nextFrame = static_cast<int>(i) + 1;
        const ValueMap& userInfo = frame->getUserInfo();
        if (!userInfo.empty()) {
            EventDispatcher* dispatcher = RunningLoop::current().eventDispatcher;
            if (dispatcher == nullptr) {
                continue;
            }
            if (_frameDisplayedEvent == nullptr) {
                _frameDisplayedEvent = new EventCustom(kFrameDisplayedEventName);
            }
            _frameDisplayedEventInfo.target = _target;
            // The event carries a pointer, not a copy, and the info is reused for the next frame:
            // a listener must copy what it wants to keep.
            _frameDisplayedEventInfo.userInfo = &userInfo;
            _frameDisplayedEvent->setUserData(&_frameDisplayedEventInfo);
            const int next = _nextFrame;
            dispatcher->dispatchEvent(_frameDisplayedEvent);
            // A restart on the same sprite leaves _sprite equal but sets _nextFrame to 0, while it
            // is at least 1 here, so the index shows it.
            if (_sprite != sprite || _target == nullptr || _nextFrame != next) {
                break;
            }
        }
    }
}

Animate* Animate::reverse() const
{
    Vector<AnimationFrame*> newArray;
    const Vector<AnimationFrame*>& frames = _animation->getFrames();
    // The index is signed, so an empty list starts at -1 and the loop is never entered.
    for (ssize_t i = frames.size() - 1; i >= 0; --i) {
        AnimationFrame* frame = frames.at(i);
        if (frame == nullptr) {
            break;
        }
        newArray.pushBack(frame->clone());
    }
    Animation* animation = Animation::create(newArray, _animation->getDelayPerUnit(), _animation->getLoops());
    // Animation::create isn't given this flag, so it is carried over separately.
    animation->setRestoreOriginalFrame(_animation->getRestoreOriginalFrame());
    return create(animation);
}

Animate* Animate::clone() const
{
    // Going through create works out the duration and start times from the animation held now,
    // which setAnimation may have replaced since this action was made.
    return create(_animation->clone());
}

} // namespace kite
