#pragma once
// Actions that do one thing to their target at once: show, hide, toggle,
// remove, flip, place, or call a function. Run directly they act on the
// first frame after they are added; inside a sequence, when the sequence
// reaches them. Each acts on its current target and does nothing without one.

#include "kite/actions/Action.h"
#include "kite/foundation/Vec2.h"

#include <functional>

namespace kite {

class Show : public ActionInstant {
public:
    static Show* create();
    void update(float time) override;
    ActionInstant* reverse() const override;  // a Hide
    Show* clone() const override;
};

class Hide : public ActionInstant {
public:
    static Hide* create();
    void update(float time) override;
    ActionInstant* reverse() const override;  // a Show
    Hide* clone() const override;
};

class ToggleVisibility : public ActionInstant {
public:
    static ToggleVisibility* create();
    void update(float time) override;
    ToggleVisibility* reverse() const override;
    ToggleVisibility* clone() const override;
};

class RemoveSelf : public ActionInstant {
public:
    static RemoveSelf* create(bool cleanup = true);
    void update(float time) override;
    RemoveSelf* reverse() const override;
    RemoveSelf* clone() const override;

private:
    bool _isNeedCleanUp = true;
};

// The target must be a sprite; any other node is left alone (logged).
class FlipX : public ActionInstant {
public:
    static FlipX* create(bool x);
    void update(float time) override;
    FlipX* reverse() const override;  // the opposite flag
    FlipX* clone() const override;

private:
    bool _flipX = false;
};

// The target must be a sprite; any other node is left alone (logged).
class FlipY : public ActionInstant {
public:
    static FlipY* create(bool y);
    void update(float time) override;
    FlipY* reverse() const override;  // the opposite flag
    FlipY* clone() const override;

private:
    bool _flipY = false;
};

class Place : public ActionInstant {
public:
    static Place* create(const Vec2& pos);
    void update(float time) override;
    Place* reverse() const override;  // the same place
    Place* clone() const override;

private:
    Vec2 _position;
};

// Member-function callbacks of a selector target, for native callers.
using SEL_CallFunc = void (Ref::*)();
using SEL_CallFuncN = void (Ref::*)(Node*);

// Calls a member function of a selector target (retained) or, without one, a
// function. A class may replace the call by overriding execute().
class CallFunc : public ActionInstant {
public:
    static CallFunc* create(const std::function<void()>& func);
    static CallFunc* create(Ref* selectorTarget, SEL_CallFunc selector);
    ~CallFunc() override;

    bool initWithFunction(const std::function<void()>& func);
    bool initWithTarget(Ref* selectorTarget, SEL_CallFunc selector);

    // The member callback when there is one, else the function, else nothing.
    virtual void execute();

    void update(float time) override;
    CallFunc* reverse() const override;  // a clone
    CallFunc* clone() const override;

    Ref* getTargetCallback() const { return _selectorTarget; }
    // Retains the new selector target and releases the old one.
    void setTargetCallback(Ref* selectorTarget);

protected:
    CallFunc() = default;

    Ref* _selectorTarget = nullptr;  // retained

private:
    SEL_CallFunc _callFunc = nullptr;
    std::function<void()> _function;
};

// As CallFunc, with the action's current target passed to the call.
class CallFuncN : public CallFunc {
public:
    static CallFuncN* create(const std::function<void(Node*)>& func);
    static CallFuncN* create(Ref* selectorTarget, SEL_CallFuncN selector);

    bool initWithFunction(const std::function<void(Node*)>& func);
    bool initWithTarget(Ref* selectorTarget, SEL_CallFuncN selector);

    void execute() override;
    CallFuncN* clone() const override;

protected:
    CallFuncN() = default;

private:
    SEL_CallFuncN _callFuncN = nullptr;
    std::function<void(Node*)> _functionN;
};

} // namespace kite
