/*
 * Gives actions their storage and default life cycle: startWithTarget binds a node, step turns
 * frame time into an update call, and stop unbinds the node. Interval actions pass update what
 * advance makes of the frame time, while instant ones pass 1 whatever the frame time is.
 */
#include "kite/actions/Action.h"

#include "kite/actions/ActionChain.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <new>

namespace kite {

// ---- Action -------------------------------------------------------------------

Action::Action() : _originalTarget(nullptr), _target(nullptr), _tag(INVALID_TAG)
{
}

Action::~Action() = default;

void* Action::operator new(size_t bytes)
{
    void* block = HotLines::take(bytes, HotLines::kActions);
    // A null block has to become an exception, because a throwing operator new may not return
    // null.
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

void Action::operator delete(void* block, size_t bytes)
{
    HotLines::give(block, bytes, HotLines::kActions);
}

std::string Action::getDescription() const
{
    char text[64];
    std::snprintf(text, sizeof(text), "<Action | Tag = %d", _tag);
    return text;
}

bool Action::isDone() const
{
    return true;
}

void Action::startWithTarget(Node* target)
{
    settle();
    _originalTarget = target;
    _target = target;
}

void Action::stop()
{
    settle();
    // _originalTarget is kept, so the node the action was started on can still be told after the
    // stop.
    _target = nullptr;
}

void Action::step(float)
{
    settle();
}

void Action::update(float)
{
    settle();
}

// ---- FiniteTimeAction -----------------------------------------------------------

FiniteTimeAction::FiniteTimeAction() : _duration(0.0f)
{
}

// ---- ActionInterval -------------------------------------------------------------

ActionInterval::ActionInterval() : _elapsed(0.0f), _firstTick(true)
{
}

bool ActionInterval::initWithDuration(float duration)
{
    settle();
    // Zero becomes FLT_EPSILON, about 1.19e-7, so _duration is not zero after this call; negative
    // values pass unchanged.
    _duration = duration == 0.0f ? FLT_EPSILON : duration;
    _elapsed = 0.0f;
    _firstTick = true;
    return true;
}

void ActionInterval::startWithTarget(Node* target)
{
    settle();
    FiniteTimeAction::startWithTarget(target);
    // Rewinding here lets one action object be started again and run from its beginning.
    _elapsed = 0.0f;
    _firstTick = true;
}

void ActionInterval::step(float dt)
{
    settle();
    update(advance(dt));
}

// ---- ActionInstant --------------------------------------------------------------

bool ActionInstant::isDone() const
{
    return true;
}

void ActionInstant::startWithTarget(Node* target)
{
    FiniteTimeAction::startWithTarget(target);
}

void ActionInstant::step(float)
{
    update(1.0f);
}

} // namespace kite
