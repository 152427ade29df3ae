/*
 * Drives one float from a start value to an end value over the action's duration, handing it with
 * its key to the target, which has to be a delegate to receive it.
 */
#include "kite/actions/ActionTween.h"

#include "kite/scene/Node.h"

namespace kite {

ActionTween* ActionTween::create(float duration, const std::string& key, float from, float to)
{
    return autoreleasedIfInitialised(new ActionTween(), &ActionTween::initWithDuration, duration, key, from, to);
}

bool ActionTween::initWithDuration(float duration, const std::string& key, float from, float to)
{
    ActionInterval::initWithDuration(duration);
    _key = key;
    _from = from;
    _to = to;
    return true;
}

void ActionTween::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _delta = _to - _from;
}

void ActionTween::update(float t)
{
    auto* delegate = dynamic_cast<ActionTweenDelegate*>(_target);
    if (delegate == nullptr) {
        return;
    }
    const std::string key = _key;  // the delegate gets its own copy
    // Counting back from the end lands exactly on _to at t = 1. From 2 to 10 at t = 0.25 this
    // gives 10 - 0.75 * 8 = 4.
    delegate->updateTweenAction(_to - (1.0f - t) * _delta, key);
}

ActionTween* ActionTween::reverse() const
{
    return create(_duration, _key, _to, _from);
}

ActionTween* ActionTween::clone() const
{
    return create(_duration, _key, _from, _to);
}

} // namespace kite
