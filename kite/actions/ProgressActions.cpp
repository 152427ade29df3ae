#include "kite/actions/ProgressActions.h"

#include "kite/foundation/Ref.h"
#include "kite/scene/ProgressTimer.h"

namespace kite {

namespace {

ProgressTimer* timerOf(Node* target)
{
    return dynamic_cast<ProgressTimer*>(target);
}

} // namespace

// ---- ProgressTo --------------------------------------------------------------------

ProgressTo* ProgressTo::create(float duration, float percent)
{
    auto* action = new ProgressTo();
    action->initWithDuration(duration, percent);
    return autoreleased(action);
}

bool ProgressTo::initWithDuration(float duration, float percent)
{
    if (!ActionInterval::initWithDuration(duration)) {
        return false;
    }
    _to = percent;
    return true;
}

ProgressTo* ProgressTo::clone() const
{
    return create(_duration, _to);
}

ProgressTo* ProgressTo::reverse() const
{
    return nullptr;
}

void ProgressTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    if (ProgressTimer* timer = timerOf(target)) {
        _from = timer->getPercentage();
    }
}

void ProgressTo::update(float time)
{
    if (ProgressTimer* timer = timerOf(_target)) {
        timer->setPercentage(_from + (_to - _from) * time);
    }
}

// ---- ProgressFromTo ----------------------------------------------------------------

ProgressFromTo* ProgressFromTo::create(float duration, float fromPercentage, float toPercentage)
{
    auto* action = new ProgressFromTo();
    action->initWithDuration(duration, fromPercentage, toPercentage);
    return autoreleased(action);
}

bool ProgressFromTo::initWithDuration(float duration, float fromPercentage, float toPercentage)
{
    if (!ActionInterval::initWithDuration(duration)) {
        return false;
    }
    _from = fromPercentage;
    _to = toPercentage;
    return true;
}

ProgressFromTo* ProgressFromTo::clone() const
{
    return create(_duration, _from, _to);
}

ProgressFromTo* ProgressFromTo::reverse() const
{
    return create(_duration, _to, _from);
}

void ProgressFromTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
}

void ProgressFromTo::update(float time)
{
    if (ProgressTimer* timer = timerOf(_target)) {
        timer->setPercentage(_from + (_to - _from) * time);
    }
}

} // namespace kite
