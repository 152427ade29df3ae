/*
 * Carries out actions whose whole effect falls in one update() call, which ignores the time it is
 * given. The create functions fill in the fields and return an autoreleased action; update() later
 * applies those fields to _target. Cloning and reversing build new actions from the same fields
 * and leave the node alone. The callback classes add a layer: update() keeps the action alive
 * around a virtual execute(), which picks between a member callback and a stored function.
 */
#include "kite/actions/InstantActions.h"

#include "kite/foundation/Log.h"
#include "kite/scene/Node.h"
#include "kite/scene/Sprite.h"

namespace kite {

// ---- Show, Hide, ToggleVisibility -----------------------------------------------

Show* Show::create()
{
    return autoreleased(new Show());
}

void Show::update(float)
{
    if (_target != nullptr) {
        _target->setVisible(true);
    }
}

// Show and Hide are siblings, so the return type is their common base; a caller cannot assume it
// gets a Show back.
ActionInstant* Show::reverse() const
{
    return Hide::create();
}

Show* Show::clone() const
{
    return create();
}

Hide* Hide::create()
{
    return autoreleased(new Hide());
}

void Hide::update(float)
{
    if (_target != nullptr) {
        _target->setVisible(false);
    }
}

ActionInstant* Hide::reverse() const
{
    return Show::create();
}

Hide* Hide::clone() const
{
    return create();
}

ToggleVisibility* ToggleVisibility::create()
{
    return autoreleased(new ToggleVisibility());
}

void ToggleVisibility::update(float)
{
    if (_target != nullptr) {
        _target->setVisible(!_target->isVisible());
    }
}

// Toggling is its own inverse: a visible node is hidden by the first run and visible again after
// the second.
ToggleVisibility* ToggleVisibility::reverse() const
{
    return create();
}

ToggleVisibility* ToggleVisibility::clone() const
{
    return create();
}

// ---- RemoveSelf ---------------------------------------------------------------------

RemoveSelf* RemoveSelf::create(bool cleanup)
{
    auto* action = new RemoveSelf();
    action->_isNeedCleanUp = cleanup;
    return autoreleased(action);
}

void RemoveSelf::update(float)
{
    if (_target != nullptr) {
        _target->removeFromParentAndCleanup(_isNeedCleanUp);
    }
}

// A removal is not undone: the reverse is another removal with the same cleanup flag, so a
// reversed sequence still removes its node.
RemoveSelf* RemoveSelf::reverse() const
{
    return create(_isNeedCleanUp);
}

RemoveSelf* RemoveSelf::clone() const
{
    return create(_isNeedCleanUp);
}

// ---- FlipX, FlipY ---------------------------------------------------------------------

namespace {
// Sprites are the only nodes that flip; any other target is refused.
Sprite* spriteTarget(Node* target, const char* action)
{
    // A missing target is passed over silently; the error below is kept for a node that exists but
    // is of the wrong type.
    if (target == nullptr) {
        return nullptr;
    }
    auto* sprite = dynamic_cast<Sprite*>(target);
    if (sprite == nullptr) {
        cpp_log("error", "%s: the target is not a sprite\n", action);
    }
    return sprite;
}
} // namespace

FlipX* FlipX::create(bool x)
{
    auto* action = new FlipX();
    action->_flipX = x;
    return autoreleased(action);
}

void FlipX::update(float)
{
    if (Sprite* sprite = spriteTarget(_target, "FlipX")) {
        sprite->setFlippedX(_flipX);
    }
}

// Negates the stored flag and does not recall how the sprite stood before. A sprite already
// flipped when FlipX(true) runs stays flipped, and the reverse then leaves it unflipped.
FlipX* FlipX::reverse() const
{
    return create(!_flipX);
}

FlipX* FlipX::clone() const
{
    return create(_flipX);
}

FlipY* FlipY::create(bool y)
{
    auto* action = new FlipY();
    action->_flipY = y;
    return autoreleased(action);
}

void FlipY::update(float)
{
    if (Sprite* sprite = spriteTarget(_target, "FlipY")) {
        sprite->setFlippedY(_flipY);
    }
}

FlipY* FlipY::reverse() const
{
    return create(!_flipY);
}

FlipY* FlipY::clone() const
{
    return create(_flipY);
}

// ---- Place ------------------------------------------------------------------------------

Place* Place::create(const Vec2& pos)
{
    auto* action = new Place();
    action->_position = pos;
    return autoreleased(action);
}

void Place::update(float)
{
    if (_target != nullptr) {
        _target->setPosition(_position);
    }
}

// The node's earlier position is not recorded, so there is nothing to go back to and the reverse
// places it at the same point.
Place* Place::reverse() const
{
    return clone();
}

Place* Place::clone() const
{
    return create(_position);
}

// ---- CallFunc -----------------------------------------------------------------------------

CallFunc* CallFunc::create(const std::function<void()>& func)
{
    return autoreleasedIfInitialised(new CallFunc(), &CallFunc::initWithFunction, func);
}

CallFunc* CallFunc::create(Ref* selectorTarget, SEL_CallFunc selector)
{
    return autoreleasedIfInitialised(new CallFunc(), &CallFunc::initWithTarget, selectorTarget, selector);
}

// Gives back the reference taken by setTargetCallback(), which both classes use to store the
// selector target.
CallFunc::~CallFunc()
{
    KT_SAFE_RELEASE(_selectorTarget);
}

// An empty function is accepted too; execute() tests for it and then does nothing.
bool CallFunc::initWithFunction(const std::function<void()>& func)
{
    _function = func;
    return true;
}

bool CallFunc::initWithTarget(Ref* selectorTarget, SEL_CallFunc selector)
{
    setTargetCallback(selectorTarget);
    _callFunc = selector;
    return true;
}

void CallFunc::setTargetCallback(Ref* selectorTarget)
{
    setRetained(_selectorTarget, selectorTarget);
}

void CallFunc::execute()
{
    // A member callback takes precedence even when its selector target is null: then nothing is
    // called, and the function is not tried as a fallback.
    if (_callFunc != nullptr) {
        if (_selectorTarget != nullptr) {
            (_selectorTarget->*_callFunc)();
        }
    } else if (_function) {
        _function();
    }
}

void CallFunc::update(float)
{
    // The call may drop the last outside reference to this action.
    retain();
    execute();
    // This may destroy the action, so no member may be touched after it.
    release();
}

// clone() is virtual, so a CallFuncN reversed through this method yields a CallFuncN with its own
// callback.
CallFunc* CallFunc::reverse() const
{
    return clone();
}

CallFunc* CallFunc::clone() const
{
    auto* action = new CallFunc();
    // Only the callback in use is carried over. The copy retains the selector target for itself,
    // so it stays valid after this action is gone.
    if (_selectorTarget != nullptr) {
        action->initWithTarget(_selectorTarget, _callFunc);
    } else if (_function) {
        action->initWithFunction(_function);
    }
    return autoreleased(action);
}

// ---- CallFuncN ------------------------------------------------------------------------------

CallFuncN* CallFuncN::create(const std::function<void(Node*)>& func)
{
    return autoreleasedIfInitialised(new CallFuncN(), &CallFuncN::initWithFunction, func);
}

CallFuncN* CallFuncN::create(Ref* selectorTarget, SEL_CallFuncN selector)
{
    return autoreleasedIfInitialised(new CallFuncN(), &CallFuncN::initWithTarget, selectorTarget, selector);
}

// Fills _functionN and not the base class's _function. The two are separate fields, which is why
// execute() and clone() are both overridden here to read the node-taking pair.
bool CallFuncN::initWithFunction(const std::function<void(Node*)>& func)
{
    _functionN = func;
    return true;
}

bool CallFuncN::initWithTarget(Ref* selectorTarget, SEL_CallFuncN selector)
{
    setTargetCallback(selectorTarget);
    _callFuncN = selector;
    return true;
}

// Reached through CallFunc::update(), so the action is held during this call as well. The order of
// choice is that of the base class, with _target as the argument.
void CallFuncN::execute()
{
    if (_callFuncN != nullptr) {
        if (_selectorTarget != nullptr) {
            (_selectorTarget->*_callFuncN)(_target);
        }
    } else if (_functionN) {
        _functionN(_target);
    }
}

CallFuncN* CallFuncN::clone() const
{
    auto* action = new CallFuncN();
    if (_selectorTarget != nullptr) {
        action->initWithTarget(_selectorTarget, _callFuncN);
    } else if (_functionN) {
        action->initWithFunction(_functionN);
    }
    return autoreleased(action);
}

} // namespace kite
