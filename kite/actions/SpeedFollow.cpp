/*
 * Implements two actions that lean on another object. Speed hands start, stop and completion to
 * the interval action it holds and changes only the time passed to each step. Follow works out its
 * limits once at initialisation, then on each step moves its target opposite to the followed node,
 * within those limits. Both retain the object they depend on and release it in the destructor.
 */
#include "kite/actions/SpeedFollow.h"

#include "kite/foundation/Log.h"
#include "kite/foundation/RunningLoop.h"
#include "kite/scene/Node.h"

#include <algorithm>

namespace kite {

// ---- Speed -------------------------------------------------------------------------

Speed* Speed::create(ActionInterval* action, float speed)
{
    if (action == nullptr) {
        cpp_log("error", "Speed: the action can't be null\n");
        return nullptr;
    }
    auto* result = new Speed();
    result->setInnerAction(action);
    result->_speed = speed;
    result->autorelease();
    return result;
}

Speed::~Speed()
{
    KT_SAFE_RELEASE(_innerAction);
}

void Speed::setInnerAction(ActionInterval* action)
{
    // The action must not be null: the other methods use _innerAction unchecked. _leadingInner is
    // set along with it so that it does not go on pointing at the action just replaced.
    setRetained(_innerAction, action);
    _leadingInner = _innerAction;
}

Speed* Speed::clone() const
{
    // The inner action is cloned as well, so the two Speed objects do not step the same one.
    return create(_innerAction->clone(), _speed);
}

Speed* Speed::reverse() const
{
    ActionInterval* reversed = _innerAction->reverse();
    if (reversed == nullptr) {
        cpp_log("error", "Speed::reverse: the inner action has no reverse\n");
        return nullptr;
    }
    return create(reversed, _speed);
}

void Speed::startWithTarget(Node* target)
{
    Action::startWithTarget(target);
    _innerAction->startWithTarget(target);
}

void Speed::stop()
{
    // The inner action stops first, the opposite of the order in startWithTarget.
    _innerAction->stop();
    Action::stop();
}

void Speed::step(float dt)
{
    // At speed 2 a dt of 0.5 moves the inner action on by 1; at speed 0 it is stepped by 0.
    _innerAction->step(dt * _speed);
}

bool Speed::isDone() const
{
    return _innerAction->isDone();
}

// ---- Follow -------------------------------------------------------------------------------

Follow* Follow::create(Node* followedNode, const Rect& rect)
{
    return autoreleasedIfInitialised(new Follow(), &Follow::initWithTarget, followedNode, rect);
}

Follow::~Follow()
{
    KT_SAFE_RELEASE(_followedNode);
}

bool Follow::initWithTarget(Node* followedNode, const Rect& rect)
{
    if (followedNode == nullptr) {
        cpp_log("error", "Follow: the followed node can't be null\n");
        return false;
    }
    setRetained(_followedNode, followedNode);
    _worldRect = rect;
    _boundarySet = !rect.equals(Rect::ZERO);
    _boundaryFullyCovered = false;

    const Size winSize = RunningLoop::current().winSize;
    _fullScreenSize = Vec2(winSize.width, winSize.height);
    _halfScreenSize = _fullScreenSize * 0.5f;

    if (_boundarySet) {
        // The limits are target positions, not world positions. For an 800x600 screen and a
        // 2000x1000 world at the origin, x may run from -(2000 - 800) = -1200 to 0 and y from
        // -(1000 - 600) = -400 to 0.
        _leftBoundary = -((rect.origin.x + rect.size.width) - _fullScreenSize.x);
        _rightBoundary = -rect.origin.x;
        _topBoundary = -rect.origin.y;
        _bottomBoundary = -((rect.origin.y + rect.size.height) - _fullScreenSize.y);

        if (_rightBoundary < _leftBoundary) {
            // The screen is wider than the world.
            _rightBoundary = _leftBoundary = (_leftBoundary + _rightBoundary) * 0.5f;
        }
        if (_topBoundary < _bottomBoundary) {
            // The screen is taller than the world.
            _topBoundary = _bottomBoundary = (_topBoundary + _bottomBoundary) * 0.5f;
        }
        // Exact comparison works because a collapsed axis gets both limits from one value. With a
        // single position left on both axes, step leaves the target where it stands.
        if (_topBoundary == _bottomBoundary && _leftBoundary == _rightBoundary) {
            _boundaryFullyCovered = true;
        }
    }
    return true;
}

Follow* Follow::clone() const
{
    return create(_followedNode, _worldRect);
}

Follow* Follow::reverse() const
{
    return clone();
}

void Follow::step(float)
{
    if (_target == nullptr) {
        return;
    }
    if (!_boundarySet) {
        _target->setPosition(_halfScreenSize - _followedNode->getPosition());
        return;
    }
    if (_boundaryFullyCovered) {
        return;
    }
    // The target moves against the node: on an 800x600 screen a node at (1000, 100) asks for
    // (-600, 200), and an upper y limit of 0 turns that into (-600, 0).
    const Vec2 p = _halfScreenSize - _followedNode->getPosition();
    auto clampTo = [](float value, float a, float b) {
        const float lower = std::min(a, b);
        const float upper = std::max(a, b);
        return value < lower ? lower : std::min(value, upper);
    };
    _target->setPosition(Vec2(clampTo(p.x, _leftBoundary, _rightBoundary), clampTo(p.y, _bottomBoundary, _topBoundary)));
}

bool Follow::isDone() const
{
    return !_followedNode->isRunning();
}

void Follow::stop()
{
    Action::stop();
}

} // namespace kite
