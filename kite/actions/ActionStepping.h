#pragma once
// Stepping the common kinds of action without a virtual call: a switch on
// the action's kind goes straight to the code of its exact class (the same
// code its virtual step, update and isDone run), and every other action is
// stepped through its virtual calls. The action manager steps its actions
// through here, and the composites and eases their inner ones, so a chain
// such as RepeatForever(Sequence(MoveBy, RotateBy, FadeTo)) is stepped
// through direct calls from top to bottom.

#include "kite/actions/Action.h"
#include "kite/actions/CompositeActions.h"
#include "kite/actions/EaseActions.h"
#include "kite/actions/LookActions.h"
#include "kite/actions/TransformActions.h"
#include "kite/foundation/ClampedCast.h"
#include "kite/scene/Node.h"

namespace kite {

// Where a move that stacks with other moves of the node goes next: the
// start moved by what others moved the node since the last step, and the
// offset added to it (stackedMove, without setting it).
inline Vec2 stackedPosition(Node* target, Vec2& startPosition, const Vec2& previousPosition, const Vec2& offset)
{
    const Vec2 current = target->getPosition();
    startPosition = startPosition + (current - previousPosition);
    return startPosition + offset;
}

// A move that stacks with other moves of the node: the node's position
// since the last step is taken as the start moved by others, the offset is
// added to it, and the new position (the next step's "last") is returned.
// MoveBy and the chain records step through it, so they give the same bits.
inline Vec2 stackedMove(Node* target, Vec2& startPosition, const Vec2& previousPosition, const Vec2& offset)
{
    const Vec2 next = stackedPosition(target, startPosition, previousPosition, offset);
    target->setPosition(next);
    return next;
}

// An opacity or colour channel from its interpolated value: the fraction
// dropped (toward zero), then the low byte kept. A value no int holds (a
// script's step time can be any number) is clamped to an int first.
inline uint8_t channel(float value)
{
    return static_cast<uint8_t>(clampedCast<int>(value));
}

struct ActionStepping {
    static void update(Action* action, float time)
    {
        switch (action->getKind()) {
        case ActionKind::Sequence:
            static_cast<Sequence*>(action)->Sequence::update(time);
            return;
        case ActionKind::Spawn:
            static_cast<Spawn*>(action)->Spawn::update(time);
            return;
        case ActionKind::Repeat:
            static_cast<Repeat*>(action)->Repeat::update(time);
            return;
        case ActionKind::RepeatForever:
        case ActionKind::DelayTime:
            return;  // neither changes anything by its progress
        case ActionKind::MoveBy:
            static_cast<MoveBy*>(action)->MoveBy::update(time);
            return;
        case ActionKind::RotateBy:
            static_cast<RotateBy*>(action)->RotateBy::update(time);
            return;
        case ActionKind::RotateTo:
            static_cast<RotateTo*>(action)->RotateTo::update(time);
            return;
        case ActionKind::ScaleTo:
            static_cast<ScaleTo*>(action)->ScaleTo::update(time);
            return;
        case ActionKind::FadeTo:
            static_cast<FadeTo*>(action)->FadeTo::update(time);
            return;
        case ActionKind::EaseCurve: {
            auto* ease = static_cast<ActionEase*>(action);
            update(ease->_inner, ease->_curve(time));
            return;
        }
        case ActionKind::EaseRate: {
            auto* ease = static_cast<EaseRateAction*>(action);
            update(ease->_inner, ease->_rateCurve(time, ease->_rate));
            return;
        }
        case ActionKind::EaseElastic: {
            auto* ease = static_cast<EaseElastic*>(action);
            update(ease->_inner, ease->_periodCurve(time, ease->_period));
            return;
        }
        case ActionKind::Other:
            break;
        }
        action->update(time);
    }

    static void step(Action* action, float dt)
    {
        switch (action->getKind()) {
        case ActionKind::Other:
            action->step(dt);
            return;
        case ActionKind::RepeatForever:
            static_cast<RepeatForever*>(action)->RepeatForever::step(dt);
            return;
        default:
            // Every other kind is an interval stepped by ActionInterval::step.
            update(action, static_cast<ActionInterval*>(action)->advance(dt));
            return;
        }
    }

    static bool isDone(const Action* action)
    {
        switch (action->getKind()) {
        case ActionKind::Other:
            return action->isDone();
        case ActionKind::RepeatForever:
            return false;
        case ActionKind::Repeat:
            return static_cast<const Repeat*>(action)->Repeat::isDone();
        default:
            return static_cast<const ActionInterval*>(action)->ActionInterval::isDone();
        }
    }
};

} // namespace kite
