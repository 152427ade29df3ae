/*
 * Builds the engine action that carries a widget property to the value stored in a key frame. Each
 * kind's one-argument getAction creates a plain tween to that value and passes it through
 * getEasingAction, which wraps it according to _easingType. The two-argument form falls back on
 * the one-argument form, except in the rotation frame, which works from the angle between the two
 * frames. Easing type and parameters are read when the action is built, so set them before asking
 * for one; later changes do not reach actions already made.
 */
#include "kite/editor-content/ActionFrame.h"

#include "kite/actions/EaseActions.h"
#include "kite/actions/LookActions.h"
#include "kite/actions/TransformActions.h"
#include "kite/foundation/Log.h"

#include <cstdint>

namespace kitestudio {

using kite::ActionInterval;

ActionInterval* ActionFrame::getAction(float /*duration*/)
{
    kite::log("Need a definition of <getAction> for ActionFrame");
    return nullptr;
}

// The inner call is virtual, so a move, scale, tint or fade frame given a source still builds its
// own tween without overriding this form.
ActionInterval* ActionFrame::getAction(float duration, ActionFrame* /*srcFrame*/)
{
    return getAction(duration);
}

void ActionFrame::setEasingParameters(const std::vector<float>& parameters)
{
    _parameters = parameters;
}

ActionInterval* ActionFrame::getEasingAction(ActionInterval* action)
{
    if (action == nullptr) {
        return nullptr;
    }
    // The enum's underlying type is int, so casting any stored number is well defined. The table
    // ends at 30 (BounceInOut); 31 or -2 matches no case and reaches the return after the switch,
    // which hands back the action unwrapped.
    switch (static_cast<FrameEaseType>(_easingType)) {
    case FrameEaseType::Custom: {
        kite::EaseBezierAction* ease = kite::EaseBezierAction::create(action);
        if (ease != nullptr) {
            // Values the frame does not give come from the straight line
            // (0, 1/3, 2/3, 1), so a short list bends only what it names.
            float p[4] = {0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f};
            // Both bounds matter: a list holding only 0.5 gives (0.5, 1/3, 2/3, 1), and a fifth
            // value or later is ignored.
            for (size_t i = 0; i < 4 && i < _parameters.size(); ++i) {
                p[i] = _parameters[i];
            }
            ease->setBezierParamer(p[0], p[1], p[2], p[3]);
        }
        // If the wrapper could not be created, this returns null rather than the bare action, so
        // callers must be ready for null.
        return ease;
    }
    case FrameEaseType::Linear: return action;
    case FrameEaseType::SineIn: return kite::EaseSineIn::create(action);
    case FrameEaseType::SineOut: return kite::EaseSineOut::create(action);
    case FrameEaseType::SineInOut: return kite::EaseSineInOut::create(action);
    case FrameEaseType::QuadIn: return kite::EaseQuadraticActionIn::create(action);
    case FrameEaseType::QuadOut: return kite::EaseQuadraticActionOut::create(action);
    case FrameEaseType::QuadInOut: return kite::EaseQuadraticActionInOut::create(action);
    case FrameEaseType::CubicIn: return kite::EaseCubicActionIn::create(action);
    case FrameEaseType::CubicOut: return kite::EaseCubicActionOut::create(action);
    case FrameEaseType::CubicInOut: return kite::EaseCubicActionInOut::create(action);
    case FrameEaseType::QuartIn: return kite::EaseQuarticActionIn::create(action);
    case FrameEaseType::QuartOut: return kite::EaseQuarticActionOut::create(action);
    case FrameEaseType::QuartInOut: return kite::EaseQuarticActionInOut::create(action);
    case FrameEaseType::QuintIn: return kite::EaseQuinticActionIn::create(action);
    case FrameEaseType::QuintOut: return kite::EaseQuinticActionOut::create(action);
    case FrameEaseType::QuintInOut: return kite::EaseQuinticActionInOut::create(action);
    case FrameEaseType::ExpoIn: return kite::EaseExponentialIn::create(action);
    case FrameEaseType::ExpoOut: return kite::EaseExponentialOut::create(action);
    case FrameEaseType::ExpoInOut: return kite::EaseExponentialInOut::create(action);
    case FrameEaseType::CircIn: return kite::EaseCircleActionIn::create(action);
    case FrameEaseType::CircOut: return kite::EaseCircleActionOut::create(action);
    case FrameEaseType::CircInOut: return kite::EaseCircleActionInOut::create(action);
    case FrameEaseType::ElasticIn: return kite::EaseElasticIn::create(action);
    case FrameEaseType::ElasticOut: return kite::EaseElasticOut::create(action);
    case FrameEaseType::ElasticInOut: return kite::EaseElasticInOut::create(action);
    case FrameEaseType::BackIn: return kite::EaseBackIn::create(action);
    case FrameEaseType::BackOut: return kite::EaseBackOut::create(action);
    case FrameEaseType::BackInOut: return kite::EaseBackInOut::create(action);
    case FrameEaseType::BounceIn: return kite::EaseBounceIn::create(action);
    case FrameEaseType::BounceOut: return kite::EaseBounceOut::create(action);
    case FrameEaseType::BounceInOut: return kite::EaseBounceInOut::create(action);
    }
    return action;
}

ActionInterval* ActionMoveFrame::getAction(float duration)
{
    return getEasingAction(kite::MoveTo::create(duration, _position));
}

ActionInterval* ActionScaleFrame::getAction(float duration)
{
    return getEasingAction(kite::ScaleTo::create(duration, _scaleX, _scaleY));
}

ActionInterval* ActionRotationFrame::getAction(float duration)
{
    return getEasingAction(kite::RotateTo::create(duration, _rotation));
}

// Turns by a signed difference without choosing the shorter way round: from 350 to 10 degrees it
// rotates by -340, not +20. Because RotateBy adds to the node's current angle, the node must
// already stand at the source's angle for the end value to come out right;
// ActionNode::updateToTime applies the source frame first for this reason.
ActionInterval* ActionRotationFrame::getAction(float duration, ActionFrame* srcFrame)
{
    // The cast gives null both for a null source and for a frame of another kind, so either one
    // ends in the absolute rotation.
    auto* source = dynamic_cast<ActionRotationFrame*>(srcFrame);
    if (source == nullptr) {
        return getAction(duration);
    }
    return getEasingAction(kite::RotateBy::create(duration, _rotation - source->_rotation));
}

ActionInterval* ActionFadeFrame::getAction(float duration)
{
    // The opacity cut to its low eight bits: 300 fades to 44.
    const auto opacity = static_cast<uint8_t>(static_cast<unsigned int>(_opacity) & 0xffu);
    // Going through unsigned makes negative values wrap predictably: -1 becomes 255, fully opaque.
    return getEasingAction(kite::FadeTo::create(duration, opacity));
}

ActionInterval* ActionTintFrame::getAction(float duration)
{
    return getEasingAction(kite::TintTo::create(duration, _color.r, _color.g, _color.b));
}

} // namespace kitestudio
