#pragma once
// Two actions without a duration, meant to be run directly by the action
// manager: Speed runs an interval action faster or slower; Follow keeps its
// target placed so that another node stays at the centre of the screen,
// optionally clamped so that a world rectangle never leaves the screen. The
// screen is the scene services' window size, read when a follow is made.

#include "kite/actions/Action.h"
#include "kite/foundation/Geometry.h"
#include "kite/foundation/Vec2.h"

namespace kite {

class Speed : public Action {
public:
    // Null for a null action (logged).
    static Speed* create(ActionInterval* action, float speed);
    ~Speed() override;

    float getSpeed() const { return _speed; }
    // Applies from the next step.
    void setSpeed(float speed) { _speed = speed; }
    ActionInterval* getInnerAction() const { return _innerAction; }
    void setInnerAction(ActionInterval* action);

    Speed* clone() const override;
    Speed* reverse() const override;  // null when the inner action has none
    void startWithTarget(Node* target) override;
    void stop() override;
    void step(float dt) override;
    bool isDone() const override;

protected:
    Speed() = default;

    float _speed = 0.0f;
    ActionInterval* _innerAction = nullptr;  // retained
};

class Follow : public Action {
public:
    // Null for a null followed node (logged).
    static Follow* create(Node* followedNode, const Rect& rect = Rect::ZERO);
    ~Follow() override;

    bool initWithTarget(Node* followedNode, const Rect& rect = Rect::ZERO);

    bool isBoundarySet() const { return _boundarySet; }
    // Spelled as scripts call it.
    void setBoudarySet(bool value) { _boundarySet = value; }

    Follow* clone() const override;
    Follow* reverse() const override;  // a clone
    void step(float dt) override;
    // True once the followed node no longer runs (it left the scene).
    bool isDone() const override;
    void stop() override;

protected:
    Follow() = default;

    Node* _followedNode = nullptr;  // retained
    bool _boundarySet = false;
    bool _boundaryFullyCovered = false;
    Vec2 _halfScreenSize;
    Vec2 _fullScreenSize;
    float _leftBoundary = 0.0f;
    float _rightBoundary = 0.0f;
    float _topBoundary = 0.0f;
    float _bottomBoundary = 0.0f;
    Rect _worldRect;
};

} // namespace kite
