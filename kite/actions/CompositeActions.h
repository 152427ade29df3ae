#pragma once
// Timelines made of other actions: one after another (Sequence), together
// (Spawn), a number of times (Repeat) or endlessly (RepeatForever), backwards
// in time (ReverseTime), or on another node (TargetedAction); DelayTime is the
// empty interval and ExtraAction the empty filler of one-element groups.
// Each composite retains its inner actions for its whole life. A composite
// asked to wrap a null action, or to reverse one that has no reverse, is not
// made (a logged error and null).

#include "kite/actions/Action.h"
#include "kite/foundation/RefVector.h"

#include <cstdarg>

namespace kite {

class ExtraAction : public FiniteTimeAction {
public:
    static ExtraAction* create();
    ExtraAction* clone() const override;
    ExtraAction* reverse() const override;
    void update(float time) override;
    void step(float dt) override;
};

class DelayTime : public ActionInterval {
public:
    static DelayTime* create(float d);
    void update(float time) override;
    DelayTime* reverse() const override;
    DelayTime* clone() const override;
};

// Where a sequence of `duration` seconds whose first part lasts
// `firstDuration` passes to its second part, as a fraction of the whole.
inline float sequenceSplit(float firstDuration, float duration)
{
    return firstDuration / ActionInterval::progressUnits(duration);
}

// Which of a sequence's two parts runs at `t` (0..1 of the whole) when the
// first part ends at `split`, and the time within that part (0..1). Every
// stepper of sequences goes through this, so they give the same bits.
inline int sequencePartAt(float t, float split, float& partTime)
{
    if (t < split) {
        partTime = split != 0.0f ? t / split : 1.0f;
        return 0;
    }
    partTime = split == 1.0f ? 1.0f : (t - split) / (1.0f - split);
    return 1;
}

class Sequence : public ActionInterval {
public:
    // A null-terminated list, paired from the left: Sequence(Sequence(a1, a2), a3)...
    // A single action is paired with an ExtraAction; a null first action gives null.
    static Sequence* create(FiniteTimeAction* action1, ...);
    static Sequence* createWithVariableList(FiniteTimeAction* action1, va_list args);
    // Empty gives null; one action is paired with an ExtraAction.
    static Sequence* create(const Vector<FiniteTimeAction*>& arrayOfActions);
    static Sequence* createWithTwoActions(FiniteTimeAction* actionOne, FiniteTimeAction* actionTwo);
    ~Sequence() override;

    bool initWithTwoActions(FiniteTimeAction* actionOne, FiniteTimeAction* actionTwo);

    Sequence* clone() const override;
    Sequence* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float t) override;

protected:
    friend class ActionChain;
    Sequence() = default;

    FiniteTimeAction* _actions[2] = {nullptr, nullptr};
    float _split = 0.0f;
    int _last = -1;
};

class Repeat : public ActionInterval {
public:
    // An instant inner action runs once per completed pass after the first,
    // that is times - 1 times in all (never below zero).
    static Repeat* create(FiniteTimeAction* action, unsigned int times);
    ~Repeat() override;

    bool initWithAction(FiniteTimeAction* action, unsigned int times);

    Repeat* clone() const override;  // with the count it was created with
    Repeat* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float t) override;
    bool isDone() const override;

    FiniteTimeAction* getInnerAction() const { return _innerAction; }
    void setInnerAction(FiniteTimeAction* action);

protected:
    Repeat() = default;

    unsigned int _times = 0;      // passes that complete the repeat
    unsigned int _requested = 0;  // the count it was created with
    unsigned int _total = 0;
    float _nextDt = 0.0f;
    bool _actionInstant = false;
    FiniteTimeAction* _innerAction = nullptr;
};

class RepeatForever : public ActionInterval {
public:
    static RepeatForever* create(ActionInterval* action);
    ~RepeatForever() override;

    bool initWithAction(ActionInterval* action);

    RepeatForever* clone() const override;
    RepeatForever* reverse() const override;
    void startWithTarget(Node* target) override;
    void step(float dt) override;
    bool isDone() const override;
    // Stops the inner action too (a blink puts the visibility back).
    void stop() override;

    ActionInterval* getInnerAction() const { return _innerAction; }
    void setInnerAction(ActionInterval* action);

protected:
    friend class ActionChain;
    RepeatForever() = default;

    ActionInterval* _innerAction = nullptr;
};

class Spawn : public ActionInterval {
public:
    // A null-terminated list, grouped from the left.
    static Spawn* create(FiniteTimeAction* action1, ...);
    static Spawn* createWithVariableList(FiniteTimeAction* action1, va_list args);
    // Empty gives null; one action is paired with an ExtraAction.
    static Spawn* create(const Vector<FiniteTimeAction*>& arrayOfActions);
    static Spawn* createWithTwoActions(FiniteTimeAction* action1, FiniteTimeAction* action2);
    ~Spawn() override;

    // The shorter action is padded with a DelayTime to the longer's duration.
    bool initWithTwoActions(FiniteTimeAction* action1, FiniteTimeAction* action2);

    Spawn* clone() const override;
    Spawn* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float time) override;

protected:
    Spawn() = default;

    FiniteTimeAction* _one = nullptr;
    FiniteTimeAction* _two = nullptr;
};

class ReverseTime : public ActionInterval {
public:
    // Works on a clone of the action.
    static ReverseTime* create(FiniteTimeAction* action);
    ~ReverseTime() override;

    bool initWithAction(FiniteTimeAction* action);

    ReverseTime* clone() const override;
    ActionInterval* reverse() const override;  // a clone of the inner action
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float time) override;

protected:
    ReverseTime() = default;

    FiniteTimeAction* _other = nullptr;
};

// Runs its action on the forced target instead of the node it is run on.
// Without a forced target the inner action is never started or updated.
class TargetedAction : public ActionInterval {
public:
    static TargetedAction* create(Node* target, FiniteTimeAction* action);
    ~TargetedAction() override;

    bool initWithTarget(Node* target, FiniteTimeAction* action);

    TargetedAction* clone() const override;
    TargetedAction* reverse() const override;
    void startWithTarget(Node* target) override;
    // Stops the inner action only: this action's own target stays set.
    void stop() override;
    void update(float time) override;

    Node* getForcedTarget() const { return _forcedTarget; }
    void setForcedTarget(Node* forcedTarget);

protected:
    TargetedAction() = default;

    FiniteTimeAction* _action = nullptr;
    Node* _forcedTarget = nullptr;  // retained
    // The node the inner action was started on, retained until the inner
    // action is stopped: a new forced target set meanwhile leaves it alive.
    Node* _innerTarget = nullptr;
    bool _innerStarted = false;     // the inner action was started on the forced target
};

} // namespace kite
