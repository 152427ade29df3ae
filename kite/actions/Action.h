#pragma once
// The action protocol: an action changes one node (its target) over time and
// is driven once per frame by the action manager. Action is the root;
// FiniteTimeAction adds a duration; ActionInterval spreads its change over
// that duration; ActionInstant does its work in one step.

#include "kite/foundation/Ref.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>

namespace kite {

class ActionChain;
class Node;

// The common kinds of action, which the action manager and the composites
// step by a switch instead of through the virtual calls (see
// ActionStepping.h). Other is any action stepped through its virtual calls:
// every action not made by the creator of one of these exact classes.
enum class ActionKind : uint8_t {
    Other,
    Sequence,
    Spawn,
    Repeat,
    RepeatForever,
    DelayTime,
    MoveBy,    // and MoveTo, which moves the same way
    RotateBy,
    RotateTo,
    ScaleTo,   // and ScaleBy
    FadeTo,    // and FadeIn, FadeOut
    EaseCurve, // an ease whose curve takes the time only
    EaseRate,  // an ease whose curve takes the time and its rate
    EaseElastic,
};

class Action : public Ref, public Clonable {
public:
    static constexpr int INVALID_TAG = -1;

    ~Action() override;

    // Actions are made and freed in great numbers, often all at once: their
    // memory comes from HotLines (ActionChain.h).
    static void* operator new(size_t bytes);
    static void operator delete(void* block, size_t bytes);

    // "<Action | Tag = %d" with the tag.
    virtual std::string getDescription() const;

    // A new autoreleased action with the same parameters, not started.
    Action* clone() const override = 0;
    // A new autoreleased action running the other way; null when there is none.
    virtual Action* reverse() const = 0;

    virtual bool isDone() const;
    // Brings the action back to its beginning on target.
    virtual void startWithTarget(Node* target);
    // Clears the target; the original target is kept.
    virtual void stop();
    // One frame of dt seconds.
    virtual void step(float dt);
    // Applies progress time (0 start, 1 end).
    virtual void update(float time);

    Node* getTarget() const
    {
        settle();
        return _target;
    }
    // Not retained.
    void setTarget(Node* target)
    {
        settle();
        _target = target;
    }
    Node* getOriginalTarget() const
    {
        settle();
        return _originalTarget;
    }
    // Not retained.
    void setOriginalTarget(Node* originalTarget)
    {
        settle();
        _originalTarget = originalTarget;
    }
    int getTag() const { return _tag; }
    void setTag(int tag) { _tag = tag; }
    // The inner action a step of this one reaches first (null for an action
    // without inner ones). The action manager reads it only to fetch memory
    // ahead of the frame's walk.
    const Action* getLeadingInner() const { return _leadingInner; }
    ActionKind getKind() const { return _kind; }

protected:
    friend class ActionChain;
    Action();

    // While the action runs in a record of its manager (ActionChain.h), its
    // running state is there: anything reading or changing that state calls
    // this first, which writes the record back into the actions.
    void settle() const
    {
        if (_chain != nullptr) {
            settleChain();
        }
    }

    // For creators: marks an action of the exact class they make, whose
    // step, update and isDone are those the kind stands for. Null passes.
    template <typename T>
    static T* ofKind(T* action, ActionKind kind)
    {
        if (action != nullptr) {
            action->_kind = kind;
        }
        return action;
    }

    Node* _originalTarget;  // the node last started on; not retained
    Node* _target;          // null while not running; not retained
    Action* _leadingInner = nullptr;  // held by the subclass that sets it
    int _tag;
    ActionKind _kind = ActionKind::Other;
    ActionChain* _chain = nullptr;  // the record running it, if any

private:
    void settleChain() const;
};

class FiniteTimeAction : public Action {
public:
    float getDuration() const { return _duration; }
    // Stored as given.
    void setDuration(float duration)
    {
        settle();
        _duration = duration;
    }

    FiniteTimeAction* clone() const override = 0;
    FiniteTimeAction* reverse() const override = 0;

protected:
    friend class ActionChain;
    FiniteTimeAction();

    float _duration;
};

class ActionInterval : public FiniteTimeAction {
public:
    // A duration of exactly 0 is stored as FLT_EPSILON; others as given.
    bool initWithDuration(float duration);

    float getElapsed() const
    {
        settle();
        return _elapsed;
    }
    void setAmplitudeRate(float) {}
    float getAmplitudeRate() const { return 0.0f; }

    bool isDone() const override
    {
        settle();
        return _elapsed >= _duration;
    }
    void startWithTarget(Node* target) override;
    // The first step after a start applies 0 whatever dt is; later steps add
    // dt and apply elapsed / duration, clamped to [0, 1].
    void step(float dt) override;
    // What step does to the clock: moves it by one frame and returns the
    // progress step then applies. The first step after a start stays at 0.
    float advance(float dt)
    {
        settle();
        if (_firstTick) {
            _firstTick = false;
            _elapsed = 0.0f;
        } else {
            _elapsed += dt;
        }
        return progressAt(_elapsed, _duration);
    }
    // The divisor that turns seconds into progress of `duration`: floored so
    // that a duration set to 0 (or below) after creation still gives finite
    // values.
    static float progressUnits(float duration) { return std::max(duration, FLT_EPSILON); }
    // The progress applied at `elapsed` seconds of `duration`: their ratio
    // clamped to [0, 1], 1 for NaN. The chain records step through it too,
    // so that they give the same bits.
    static float progressAt(float elapsed, float duration) { return clampedProgress(elapsed / progressUnits(duration)); }
    // A ratio of elapsed time over its units as progress: clamped to [0, 1],
    // 1 for NaN.
    static float clampedProgress(float t)
    {
        // The common case first, where it runs without a jump.
        if (__builtin_expect(t > 0.0f && t < 1.0f, 1)) {
            return t;
        }
        return t >= 1.0f || std::isnan(t) ? 1.0f : 0.0f;
    }

    ActionInterval* clone() const override = 0;
    ActionInterval* reverse() const override = 0;

protected:
    friend class ActionChain;
    ActionInterval();

    float _elapsed;
    bool _firstTick;
};

class ActionInstant : public FiniteTimeAction {
public:
    bool isDone() const override;
    void startWithTarget(Node* target) override;
    // update(1) whatever dt is.
    void step(float dt) override;

    ActionInstant* clone() const override = 0;
    ActionInstant* reverse() const override = 0;

protected:
    ActionInstant() = default;
};

} // namespace kite
