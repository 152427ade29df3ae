/*
 * Drives a ProgressTimer's percentage as a straight-line blend between two values. Starting an
 * action settles the ends of the blend and each update writes one blended value, so
 * startWithTarget has to come before update. ProgressTo reads its first value from the timer at
 * that moment, while ProgressFromTo carries both ends from creation and can therefore be reversed.
 */
#include "kite/actions/ProgressActions.h"

#include "kite/foundation/Ref.h"
#include "kite/scene/ProgressTimer.h"

namespace kite {

namespace {

ProgressTimer* timerOf(Node* target)
{
    // A null target gives null here too, so callers need one check for both a missing target and a
    // target of another type.
    return dynamic_cast<ProgressTimer*>(target);
}

} // namespace

// ---- ProgressTo --------------------------------------------------------------------

ProgressTo* ProgressTo::create(float duration, float percent)
{
    return createInitialised<ProgressTo>(&ProgressTo::initWithDuration, duration, percent);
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
    // The value to return to is not known until the action starts, so there are no two ends to
    // swap.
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
        // From 30 to 80, a time of 0.5 gives 30 + 50 * 0.5 = 55.
        timer->setPercentage(_from + (_to - _from) * time);
    }
}

// ---- ProgressFromTo ----------------------------------------------------------------

ProgressFromTo* ProgressFromTo::create(float duration, float fromPercentage, float toPercentage)
{
    return createInitialised<ProgressFromTo>(&ProgressFromTo::initWithDuration, duration, fromPercentage, toPercentage);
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
