/*
 * Plays the movements of one armature by keeping its own clock and the bones' tweens in step.
 * Starting a movement looks its data up in _animationData, which has to be set first, starts the
 * base clock and fills _tweenList with the tweens of the bones that have frames; pausing, jumping,
 * stopping and updating then act on that list. When a pass ends, updateHandler moves _loopType on,
 * queues movement events and, for a movement list, starts the next name. An update advances the
 * clock, then the tweens, and hands the queued events to the listeners last.
 */
#include "kite/editor-content/ArmatureAnimation.h"

#include "kite/editor-content/Armature.h"
#include "kite/editor-content/ArmatureDataModel.h"
#include "kite/editor-content/Bone.h"
#include "kite/editor-content/DisplayManager.h"
#include "kite/editor-content/Tween.h"
#include "kite/foundation/Log.h"

#include <cmath>

namespace kitestudio {

ArmatureAnimation* ArmatureAnimation::create(Armature* armature)
{
    return createInitialised<ArmatureAnimation>(armature);
}

ArmatureAnimation::ArmatureAnimation() = default;

ArmatureAnimation::~ArmatureAnimation()
{
    // The tweens come from the bones, so clearing the list would not end their playback; each is
    // stopped first. _armature gets no release because it is held without a reference.
    for (Tween* tween : _tweenList) {
        tween->stop();
    }
    _tweenList.clear();
    KT_SAFE_RELEASE_NULL(_movementData);
    KT_SAFE_RELEASE_NULL(_animationData);
    KT_SAFE_RELEASE_NULL(_userObject);
}

bool ArmatureAnimation::init(Armature* armature)
{
    _armature = armature;
    _tweenList.clear();
    return true;
}

void ArmatureAnimation::setAnimationData(AnimationData* data)
{
    if (data == _animationData) {
        return;
    }
    // The movement already loaded stays in _movementData, so new data takes effect for playback at
    // the next play.
    KT_SAFE_RETAIN(data);
    KT_SAFE_RELEASE(_animationData);
    _animationData = data;
}

void ArmatureAnimation::setUserObject(kite::Ref* userObject)
{
    // With no check for the same object, the retain has to come first: releasing first could
    // destroy an object passed in again while this held its last reference.
    KT_SAFE_RETAIN(userObject);
    KT_SAFE_RELEASE(_userObject);
    _userObject = userObject;
}

ssize_t ArmatureAnimation::getMovementCount() const
{
    return _animationData != nullptr ? _animationData->getMovementCount() : 0;
}

std::string ArmatureAnimation::getCurrentMovementID() const
{
    return _isComplete ? std::string() : _movementID;
}

void ArmatureAnimation::setSpeedScale(float speedScale)
{
    if (speedScale == _speedScale) {
        return;
    }
    _speedScale = speedScale;
    // A speed of 2 on a movement with scale 0.5 gives a process scale of 1. Before a movement is
    // loaded the speed stands alone, and play multiplies in the movement's scale later.
    _processScale = _movementData != nullptr ? _speedScale * _movementData->scale : _speedScale;
    if (_armature == nullptr) {
        return;
    }
    for (const auto& entry : _armature->getBoneDic()) {
        Bone* bone = entry.second;
        bone->getTween()->setProcessScale(_processScale);
        if (Armature* child = bone->getChildArmature()) {
            // The child receives the combined scale directly and its own _speedScale is untouched,
            // so the child's next play computes its scale afresh from its own speed.
            child->getAnimation()->setProcessScale(_processScale);
        }
    }
}

void ArmatureAnimation::pause()
{
    // The list is kept, unlike in stop, so that resume reaches the same tweens.
    for (Tween* tween : _tweenList) {
        tween->pause();
    }
    ProcessBase::pause();
}

void ArmatureAnimation::resume()
{
    for (Tween* tween : _tweenList) {
        tween->resume();
    }
    ProcessBase::resume();
}

void ArmatureAnimation::stop()
{
    for (Tween* tween : _tweenList) {
        tween->stop();
    }
    _tweenList.clear();
    ProcessBase::stop();
}

void ArmatureAnimation::play(const std::string& animationName, int durationTo, int loop)
{
    if (_animationData == nullptr) {
        cpp_log("error", "ArmatureAnimation::play: [%s]_animationData can not be null\n", animationName.c_str());
        return;
    }
    // The result is stored before it is checked, so an unknown name leaves no movement loaded and
    // gotoAndPlay returns early until a later play succeeds.
    setRetained(_movementData, _animationData->getMovement(animationName));
    if (_movementData == nullptr) {
        cpp_log("error", "ArmatureAnimation::play: [%s]_movementData can not be null\n", animationName.c_str());
        return;
    }
    _rawDuration = _movementData->duration;
    _movementID = animationName;
    _processScale = _speedScale * _movementData->scale;

    durationTo = durationTo == -1 ? _movementData->durationTo : durationTo;
    // A tween length of 0 means the movement's own length: duration 30 with durationTween 0 plays
    // over 30 frames.
    const int durationTween = _movementData->durationTween == 0 ? _rawDuration : _movementData->durationTween;
    const int tweenEasing = _movementData->tweenEasing;
    loop = loop < 0 ? static_cast<int>(_movementData->loop) : loop;

    // A direct play leaves list mode, so the end of this movement does not start another listed
    // one. updateMovementList sets the flag again after its own call to play.
    _onMovementList = false;
    ProcessBase::play(durationTo, durationTween, loop, tweenEasing);

    // A movement without duration completes as a single frame whatever loop says. Otherwise both
    // modes begin with the lead-in of durationTo frames, and updateHandler switches them to the
    // movement proper.
    if (_rawDuration == 0) {
        _loopType = SingleFrame;
    } else {
        _durationTween = durationTween;
        _loopType = loop != 0 ? ToLoopFront : NoLoop;
    }

    // Rebuilt from the bones at each play, since another movement may animate a different set of
    // them.
    _tweenList.clear();
    if (_armature != nullptr) {
        for (const auto& entry : _armature->getBoneDic()) {
            Bone* bone = entry.second;
            MovementBoneData* boneData = _movementData->getMovementBoneData(bone->getName());
            Tween* tween = bone->getTween();
            if (boneData != nullptr && !boneData->frameList.empty()) {
                _tweenList.pushBack(tween);
                // The length is written into the bone's data before the tween is started with that
                // data.
                boneData->duration = static_cast<float>(_movementData->duration);
                tween->play(boneData, durationTo, durationTween, loop, tweenEasing);
                tween->setProcessScale(_processScale);
                if (Armature* child = bone->getChildArmature()) {
                    child->getAnimation()->setProcessScale(_processScale);
                }
            } else if (!bone->isIgnoreMovementBoneData()) {
                bone->getDisplayManager()->changeDisplayWithIndex(-1, false);
                tween->stop();
            }
        }
        // A step of zero time brings the armature up to date with the new movement without moving
        // the clock on.
        _armature->update(0.0f);
    }
}

void ArmatureAnimation::playWithIndex(int animationIndex, int durationTo, int loop)
{
    if (_animationData == nullptr || animationIndex < 0 ||
        static_cast<size_t>(animationIndex) >= _animationData->movementNames.size()) {
        cpp_log("error", "ArmatureAnimation::playWithIndex: no movement at index %d\n", animationIndex);
        return;
    }
    const std::string name = _animationData->movementNames[animationIndex];
    play(name, durationTo, loop);
}

void ArmatureAnimation::playWithNames(const std::vector<std::string>& movementNames, int durationTo, bool loop)
{
    _movementList.clear();
    _movementListLoop = loop;
    _movementListDurationTo = durationTo;
    _onMovementList = true;
    _movementIndex = 0;
    _movementList = movementNames;
    // Starts the first name at once. An empty list starts nothing, and a movement already playing
    // carries on.
    updateMovementList();
}

void ArmatureAnimation::playWithIndexes(const std::vector<int>& movementIndexes, int durationTo, bool loop)
{
    _movementList.clear();
    _movementListLoop = loop;
    _movementListDurationTo = durationTo;
    _onMovementList = true;
    _movementIndex = 0;
    if (_animationData != nullptr) {
        const std::vector<std::string>& names = _animationData->movementNames;
        for (int index : movementIndexes) {
            // With three names, the indexes 0, 5, 1 give a list of the first and second name.
            // Without animation data the list stays empty.
            if (index >= 0 && static_cast<size_t>(index) < names.size()) {
                _movementList.push_back(names[index]);
            }
        }
    }
    updateMovementList();
}

void ArmatureAnimation::updateMovementList()
{
    if (!_onMovementList || _movementList.empty()) {
        return;
    }
    if (_movementListLoop) {
        const std::string name = _movementList[_movementIndex];
        // The index moves on before play, so it already points at the following entry when this
        // movement completes; with three names it runs 0, 1, 2, 0. The loop argument of 0 lets
        // each movement end, which is what brings updateHandler back here.
        _movementIndex = (_movementIndex + 1) % _movementList.size();
        play(name, _movementListDurationTo, 0);
    } else if (_movementIndex < _movementList.size()) {
        const std::string name = _movementList[_movementIndex];
        ++_movementIndex;
        play(name, _movementListDurationTo, 0);
    }
    // Puts back the flag that play cleared; without it the list would stop after one movement.
    _onMovementList = true;
}

void ArmatureAnimation::gotoAndPlay(int frameIndex)
{
    if (_movementData == nullptr || frameIndex < 0 || frameIndex >= _movementData->duration) {
        return;
    }
    const bool ignoreFrameEvent = _ignoreFrameEvent;
    // Raised for the length of the jump and put back to its earlier value at the end, so a jump
    // made while the flag is already up does not lower it.
    _ignoreFrameEvent = true;
    _isPlaying = true;
    _isComplete = _isPause = false;
    // Has to precede the two lines below, which read the frame indexes of the clock.
    ProcessBase::gotoFrame(frameIndex);
    _currentPercent = static_cast<float>(_curFrameIndex) / static_cast<float>(_movementData->duration - 1);
    _currentFrame = static_cast<float>(_nextFrameIndex) * _currentPercent;
    for (Tween* tween : _tweenList) {
        tween->gotoAndPlay(frameIndex);
    }
    if (_armature != nullptr) {
        _armature->update(0.0f);
    }
    _ignoreFrameEvent = ignoreFrameEvent;
}

void ArmatureAnimation::gotoAndPause(int frameIndex)
{
    gotoAndPlay(frameIndex);
    // Pausing comes second because gotoAndPlay clears _isPause. A frame outside the movement skips
    // the jump but still pauses.
    pause();
}

void ArmatureAnimation::update(float dt)
{
    // The clock goes first: if its step starts the next listed movement, the walk below already
    // uses the rebuilt tween list.
    ProcessBase::update(dt);
    // No copy of the list per frame: a tween's update does not change the
    // list (listeners run after the walk, in deliverEvents). Should the list
    // change all the same, the walk re-reads its size and keeps the tween it
    // is updating alive.
    for (ssize_t i = 0; i < _tweenList.size(); ++i) {
        Tween* tween = _tweenList.at(i);
        kite::RetainScope keep(tween);
        tween->update(dt);
    }
    deliverEvents();
}

void ArmatureAnimation::deliverEvents()
{
    if (_frameEventQueue.empty() && _movementEventQueue.empty()) {
        return;
    }
    // A listener may drop the last reference to the armature (and so to this
    // animation) or play again, which delivers the rest of the queue from
    // inside the call: both stay alive until the batch is out, and each event
    // leaves its queue before its listener runs, so none is delivered twice.
    kite::Ref* keepArmature = _armature;
    if (keepArmature != nullptr) {
        keepArmature->retain();
    }
    retain();
    while (!_frameEventQueue.empty()) {
        FrameEvent event = std::move(_frameEventQueue.front());
        _frameEventQueue.pop_front();
        _ignoreFrameEvent = true;
        if (_frameEventListener) {
            FrameEventListener listener = _frameEventListener;
            listener(event.bone, event.frameEventName, event.originFrameIndex, event.currentFrameIndex);
        }
        _ignoreFrameEvent = false;
    }
    // The queue is tested again after each listener, so events queued by a listener go out in the
    // same batch, after the frame events.
    while (!_movementEventQueue.empty()) {
        MovementEvent event = std::move(_movementEventQueue.front());
        _movementEventQueue.pop_front();
        if (_movementEventListener) {
            // Calling a copy keeps the function alive when the listener replaces or clears itself
            // through setMovementEventCallFunc.
            MovementEventListener listener = _movementEventListener;
            listener(event.armature, event.type, event.movementID);
        }
    }
    // May destroy this object, so from here on only the local armature pointer is used, not a
    // member.
    release();
    if (keepArmature != nullptr) {
        keepArmature->release();
    }
}

void ArmatureAnimation::movementEvent(Armature* armature, MovementEventType type, const std::string& movementID)
{
    // An event raised without a listener is dropped, so a listener set later does not hear of it.
    if (_movementEventListener) {
        _movementEventQueue.push_back({armature, type, movementID});
    }
}

void ArmatureAnimation::updateHandler()
{
    if (_currentPercent < 1.0f) {
        return;
    }
    switch (_loopType) {
    case NoLoop: {
        _loopType = Ended;
        // Carries the overshoot of the lead-in into the movement. With a lead-in of 10 frames, a
        // percent of 1.2 and a movement of 20, the frame becomes 2 and the percent 0.1.
        _currentFrame = (_currentPercent - 1.0f) * static_cast<float>(_nextFrameIndex);
        _currentPercent = _currentFrame / static_cast<float>(_durationTween);
        if (_currentPercent >= 1.0f) {
            break;
        }
        _nextFrameIndex = _durationTween;
        movementEvent(_armature, Start, _movementID);
        break;
    }
    case Ended:
    case SingleFrame: {
        _currentPercent = 1.0f;
        _isComplete = true;
        _isPlaying = false;
        // Queued before the list moves on, because play overwrites _movementID; the event keeps
        // its own copy of the finished name.
        movementEvent(_armature, Complete, _movementID);
        updateMovementList();
        break;
    }
    case ToLoopFront: {
        _loopType = LoopFront;
        _currentPercent = std::fmod(_currentPercent, 1.0f);
        // The lead-in may be 0 frames long, and fmod by zero gives NaN, hence the test. With 10
        // frames, frame 12 wraps to 2.
        _currentFrame = _nextFrameIndex == 0 ? 0.0f : std::fmod(_currentFrame, static_cast<float>(_nextFrameIndex));
        // At least 1, so that the looping case below does not wrap by zero.
        _nextFrameIndex = _durationTween > 0 ? _durationTween : 1;
        movementEvent(_armature, Start, _movementID);
        break;
    }
    default: {
        // Later passes keep the overshoot too: frame 32.5 of 30 goes on at 2.5, so the loop does
        // not lose time at its seam.
        _currentFrame = std::fmod(_currentFrame, static_cast<float>(_nextFrameIndex));
        _toIndex = 0;
        movementEvent(_armature, LoopComplete, _movementID);
        break;
    }
    }
}

} // namespace kitestudio
