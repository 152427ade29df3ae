#pragma once
// The movement player of one armature: starts movements by name, by index or
// as a list, starts the tween of every bone the movement animates and hides
// the others, tracks the end of each pass, and delivers the movement events
// (start, complete, loop complete) to a listener after all tweens of the
// update have moved. Main thread only.

#include "kite/editor-content/ProcessBase.h"
#include "kite/foundation/RefVector.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace kitestudio {

class AnimationData;
class Armature;
class Bone;
class MovementData;
class Tween;

enum MovementEventType : int {
    Start = 0,
    Complete = 1,
    LoopComplete = 2,
};

using MovementEventListener = std::function<void(Armature*, MovementEventType, const std::string&)>;
using FrameEventListener = std::function<void(Bone*, const std::string&, int, int)>;

class ArmatureAnimation : public ProcessBase {
public:
    // Constructed and initialised with the armature, autoreleased.
    static ArmatureAnimation* create(Armature* armature);

    ArmatureAnimation();
    ~ArmatureAnimation() override;

    virtual bool init(Armature* armature);
    virtual void setAnimationScale(float scale) { setSpeedScale(scale); }
    virtual float getAnimationScale() const { return getSpeedScale(); }
    // Scales the clock of the animation and of every bone's tween.
    virtual void setSpeedScale(float speedScale);
    virtual float getSpeedScale() const { return _speedScale; }
    virtual void setAnimationInternal(float) {}
    // durationTo -1 and a negative loop take the movement's own values.
    virtual void play(const std::string& animationName, int durationTo = -1, int loop = -1);
    virtual void playByIndex(int animationIndex, int durationTo = -1, int loop = -1)
    {
        playWithIndex(animationIndex, durationTo, loop);
    }
    // An index outside the movement names is ignored.
    virtual void playWithIndex(int animationIndex, int durationTo = -1, int loop = -1);
    // Plays the movements one after another, each without looping; with loop,
    // the list starts again at its end.
    virtual void playWithNames(const std::vector<std::string>& movementNames, int durationTo = -1, bool loop = true);
    // Indexes outside the movement names are skipped.
    virtual void playWithIndexes(const std::vector<int>& movementIndexes, int durationTo = -1, bool loop = true);
    // Nothing outside the current movement's frames.
    virtual void gotoAndPlay(int frameIndex);
    virtual void gotoAndPause(int frameIndex);
    virtual void setAnimationData(AnimationData* data);
    virtual AnimationData* getAnimationData() const { return _animationData; }
    virtual kite::Ref* getUserObject() { return _userObject; }
    virtual const kite::Ref* getUserObject() const { return _userObject; }
    virtual void setUserObject(kite::Ref* userObject);

    void pause() override;
    void resume() override;
    void stop() override;
    void update(float dt) override;
    void updateHandler() override;

    ssize_t getMovementCount() const;
    // Empty while complete.
    std::string getCurrentMovementID() const;
    MovementData* getMovementData() const { return _movementData; }
    Armature* getArmature() const { return _armature; }

    void setMovementEventCallFunc(MovementEventListener listener) { _movementEventListener = std::move(listener); }
    void setFrameEventCallFunc(FrameEventListener listener) { _frameEventListener = std::move(listener); }

    // Queues a movement event (only while a listener is set).
    void movementEvent(Armature* armature, MovementEventType type, const std::string& movementID);
    bool isIgnoreFrameEvent() const { return _ignoreFrameEvent; }

protected:
    // The clock-only start of the base, for this class's own use; its play
    // above starts a movement by name.
    using ProcessBase::play;

private:
    struct FrameEvent {
        Bone* bone;
        std::string frameEventName;
        int originFrameIndex;
        int currentFrameIndex;
    };
    struct MovementEvent {
        Armature* armature;
        MovementEventType type;
        std::string movementID;
    };

    void updateMovementList();
    void deliverEvents();

    AnimationData* _animationData = nullptr;  // retained
    float _speedScale = 1.0f;
    MovementData* _movementData = nullptr;  // retained
    Armature* _armature = nullptr;  // weak
    std::string _movementID;
    int _toIndex = 0;
    kite::Vector<Tween*> _tweenList;
    bool _ignoreFrameEvent = false;
    // Delivered as the update ends; nothing fills it, since key frames carry
    // no event names.
    std::deque<FrameEvent> _frameEventQueue;
    std::deque<MovementEvent> _movementEventQueue;
    std::vector<std::string> _movementList;
    bool _onMovementList = false;
    bool _movementListLoop = false;
    unsigned int _movementIndex = 0;
    int _movementListDurationTo = -1;
    kite::Ref* _userObject = nullptr;  // retained
    MovementEventListener _movementEventListener;
    FrameEventListener _frameEventListener;
};

} // namespace kitestudio
