/*
 * Changes the pace of an interval action without changing its length: an ease wraps one inner
 * action, bends the 0..1 progress it receives through a curve, and passes the result on.
 * ActionEase supplies the shared part, that is holding, starting and stopping the inner action.
 * The concrete eases override update with their own curve, and two macros generate those that
 * differ only in curve, parameter and reverse class. EaseBezierAction is written out because it
 * takes four values, set after creation. Every clone or reverse wraps a new inner action, so no
 * two eases drive the same one.
 */
#include "kite/actions/EaseActions.h"

#include "kite/actions/ActionStepping.h"

#include "kite/actions/TweenFunction.h"
#include "kite/foundation/Log.h"

namespace kite {

namespace {

// A new autoreleased ease of class T around action, with its parameter set
// by setup; null (logged) for a null action.
template <typename T, typename Setup>
T* makeEase(ActionInterval* action, const char* name, Setup setup)
{
    // Tested before anything is allocated. The name is that of the concrete ease, so the log tells
    // which one was refused.
    if (action == nullptr) {
        cpp_log("error", "%s: the inner action can't be null\n", name);
        return nullptr;
    }
    T* ease = autoreleasedIfInitialised(new T(), &T::initWithAction, action);
    // setup runs only on an ease that was initialised, so the callbacks can use the pointer
    // without a test.
    if (ease != nullptr) {
        setup(ease);
    }
    return ease;
}

// Asks the inner action for its reverse and logs the name of the ease when there is none. The null
// goes back to the caller, which then returns null itself and builds no ease around it.
ActionInterval* reversedInner(ActionInterval* inner, const char* name)
{
    ActionInterval* reversed = inner->reverse();
    if (reversed == nullptr) {
        cpp_log("error", "%s::reverse: the inner action has no reverse\n", name);
    }
    return reversed;
}

} // namespace

// ---- ActionEase --------------------------------------------------------------------------

ActionEase::~ActionEase()
{
    // Drops the reference that initWithAction took on the inner action.
    KT_SAFE_RELEASE(_inner);
}

bool ActionEase::initWithAction(ActionInterval* action)
{
    if (action == nullptr) {
        cpp_log("error", "ActionEase: the inner action can't be null\n");
        return false;
    }
    // The ease lasts as long as its inner action: one around a 2 s move also takes 2 s, and only
    // the progress within that time is bent.
    initWithDuration(action->getDuration());
    setRetained(_inner, action);
    // Points at the same action as _inner, so the two have to be changed together.
    _leadingInner = _inner;
    return true;
}

void ActionEase::startWithTarget(Node* target)
{
    // The base call comes first because the next line reads _target, which has to be this run's
    // node by then.
    ActionInterval::startWithTarget(target);
    _inner->startWithTarget(_target);
}

void ActionEase::stop()
{
    // settle() comes before the inner action is stopped, and the ease's own stop follows last.
    settle();
    _inner->stop();
    ActionInterval::stop();
}

// The plain ease passes the progress on unchanged; a derived ease overrides this to apply its
// curve first.
void ActionEase::update(float time)
{
    ActionStepping::update(_inner, time);
}

// The ease keeps its reference to the action, so a caller that wants it for longer than the ease
// lives must retain it.
ActionInterval* ActionEase::getInnerAction()
{
    return _inner;
}

// ---- the eases without a parameter --------------------------------------------------------

#define KITE_DEFINE_EASE(NAME, CURVE, REVERSE)                                          \
    NAME* NAME::create(ActionInterval* action)                                          \
    {                                                                                   \
        NAME* ease = makeEase<NAME>(action, #NAME, [](NAME*) {});                       \
        if (ease != nullptr) {                                                          \
            ease->_curve = &tweenfunc::CURVE;                                           \
        }                                                                               \
        return ofKind(ease, ActionKind::EaseCurve);                                     \
    }                                                                                   \
    NAME* NAME::clone() const                                                           \
    {                                                                                   \
        return create(_inner->clone());                                                 \
    }                                                                                   \
    ActionEase* NAME::reverse() const                                                   \
    {                                                                                   \
        ActionInterval* reversed = reversedInner(_inner, #NAME);                        \
        return reversed != nullptr ? REVERSE::create(reversed) : nullptr;               \
    }                                                                                   \
    void NAME::update(float time)                                                       \
    {                                                                                   \
        ActionStepping::update(_inner, tweenfunc::CURVE(time));                         \
    }

// Each line generates create, clone, reverse and update for one class. The second argument is used
// twice, for the _curve pointer set in create and for the direct call in update, so both ways of
// reaching the curve agree. The third names the class that reverse puts around the reversed inner
// action: EaseSineIn gives EaseSineOut, while EaseSineInOut gives its own kind. The curve's result
// goes to the inner action as it is, without being clamped to 0..1. To add an ease of this sort,
// declare the class with these methods and add a line here.
KITE_DEFINE_EASE(EaseExponentialIn, expoEaseIn, EaseExponentialOut)
KITE_DEFINE_EASE(EaseExponentialOut, expoEaseOut, EaseExponentialIn)
KITE_DEFINE_EASE(EaseExponentialInOut, expoEaseInOut, EaseExponentialInOut)
KITE_DEFINE_EASE(EaseSineIn, sineEaseIn, EaseSineOut)
KITE_DEFINE_EASE(EaseSineOut, sineEaseOut, EaseSineIn)
KITE_DEFINE_EASE(EaseSineInOut, sineEaseInOut, EaseSineInOut)
KITE_DEFINE_EASE(EaseBounceIn, bounceEaseIn, EaseBounceOut)
KITE_DEFINE_EASE(EaseBounceOut, bounceEaseOut, EaseBounceIn)
KITE_DEFINE_EASE(EaseBounceInOut, bounceEaseInOut, EaseBounceInOut)
KITE_DEFINE_EASE(EaseBackIn, backEaseIn, EaseBackOut)
KITE_DEFINE_EASE(EaseBackOut, backEaseOut, EaseBackIn)
KITE_DEFINE_EASE(EaseBackInOut, backEaseInOut, EaseBackInOut)
KITE_DEFINE_EASE(EaseQuadraticActionIn, quadraticIn, EaseQuadraticActionIn)
KITE_DEFINE_EASE(EaseQuadraticActionOut, quadraticOut, EaseQuadraticActionOut)
KITE_DEFINE_EASE(EaseQuadraticActionInOut, quadraticInOut, EaseQuadraticActionInOut)
KITE_DEFINE_EASE(EaseQuarticActionIn, quartEaseIn, EaseQuarticActionIn)
KITE_DEFINE_EASE(EaseQuarticActionOut, quartEaseOut, EaseQuarticActionOut)
KITE_DEFINE_EASE(EaseQuarticActionInOut, quartEaseInOut, EaseQuarticActionInOut)
KITE_DEFINE_EASE(EaseQuinticActionIn, quintEaseIn, EaseQuinticActionIn)
KITE_DEFINE_EASE(EaseQuinticActionOut, quintEaseOut, EaseQuinticActionOut)
KITE_DEFINE_EASE(EaseQuinticActionInOut, quintEaseInOut, EaseQuinticActionInOut)
KITE_DEFINE_EASE(EaseCircleActionIn, circEaseIn, EaseCircleActionIn)
KITE_DEFINE_EASE(EaseCircleActionOut, circEaseOut, EaseCircleActionOut)
KITE_DEFINE_EASE(EaseCircleActionInOut, circEaseInOut, EaseCircleActionInOut)
KITE_DEFINE_EASE(EaseCubicActionIn, cubicEaseIn, EaseCubicActionIn)
KITE_DEFINE_EASE(EaseCubicActionOut, cubicEaseOut, EaseCubicActionOut)
KITE_DEFINE_EASE(EaseCubicActionInOut, cubicEaseInOut, EaseCubicActionInOut)

#undef KITE_DEFINE_EASE

// ---- rate and period ---------------------------------------------------------------------------

#define KITE_DEFINE_EASE_PARAM(NAME, FIELD, CURVE, KIND, CURVE_FIELD, REVERSE, REVERSED_PARAM) \
    NAME* NAME::create(ActionInterval* action, float param)                                 \
    {                                                                                       \
        NAME* ease = makeEase<NAME>(action, #NAME, [param](NAME* e) { e->FIELD = param; }); \
        if (ease != nullptr) {                                                              \
            ease->CURVE_FIELD = &tweenfunc::CURVE;                                          \
        }                                                                                   \
        return ofKind(ease, ActionKind::KIND);                                              \
    }                                                                                       \
    NAME* NAME::clone() const                                                               \
    {                                                                                       \
        return create(_inner->clone(), FIELD);                                              \
    }                                                                                       \
    ActionEase* NAME::reverse() const                                                       \
    {                                                                                       \
        ActionInterval* reversed = reversedInner(_inner, #NAME);                            \
        return reversed != nullptr ? REVERSE::create(reversed, REVERSED_PARAM) : nullptr;   \
    }                                                                                       \
    void NAME::update(float time)                                                           \
    {                                                                                       \
        ActionStepping::update(_inner, tweenfunc::CURVE(time, FIELD));                      \
    }

KITE_DEFINE_EASE_PARAM(EaseIn, _rate, easeIn, EaseRate, _rateCurve, EaseIn, 1.0f / _rate)
KITE_DEFINE_EASE_PARAM(EaseOut, _rate, easeOut, EaseRate, _rateCurve, EaseOut, 1.0f / _rate)
KITE_DEFINE_EASE_PARAM(EaseInOut, _rate, easeInOut, EaseRate, _rateCurve, EaseInOut, _rate)
KITE_DEFINE_EASE_PARAM(EaseElasticIn, _period, elasticEaseIn, EaseElastic, _periodCurve, EaseElasticOut, _period)
KITE_DEFINE_EASE_PARAM(EaseElasticOut, _period, elasticEaseOut, EaseElastic, _periodCurve, EaseElasticIn, _period)
KITE_DEFINE_EASE_PARAM(EaseElasticInOut, _period, elasticEaseInOut, EaseElastic, _periodCurve, EaseElasticInOut,
                       _period)

#undef KITE_DEFINE_EASE_PARAM

// ---- Bezier ----------------------------------------------------------------------------------------

EaseBezierAction* EaseBezierAction::create(ActionInterval* action)
{
    // The setup does nothing because the four curve values are not arguments of create. They come
    // from a separate call to setBezierParamer, which should be made before the action runs.
    // Unlike the generated eases, this one is given no ActionKind here.
    return makeEase<EaseBezierAction>(action, "EaseBezierAction", [](EaseBezierAction*) {});
}

// Stores the values as given, with no range check or reordering, and update reads them on every
// call. A change made during a run therefore shows from the next update on.
void EaseBezierAction::setBezierParamer(float start, float control1, float control2, float end)
{
    _p0 = start;
    _p1 = control1;
    _p2 = control2;
    _p3 = end;
}

EaseBezierAction* EaseBezierAction::clone() const
{
    EaseBezierAction* copy = create(_inner->clone());
    // create doesn't know the curve, so the four values have to be copied over by hand; without
    // this line the clone would run with the values a new object starts with.
    copy->setBezierParamer(_p0, _p1, _p2, _p3);
    return copy;
}

ActionEase* EaseBezierAction::reverse() const
{
    ActionInterval* reversed = reversedInner(_inner, "EaseBezierAction");
    // Tested before create, because the new ease is used right after it: create returns null for a
    // null action, and setBezierParamer would then be called on nothing.
    if (reversed == nullptr) {
        return nullptr;
    }
    EaseBezierAction* ease = create(reversed);
    ease->setBezierParamer(_p3, _p2, _p1, _p0);
    return ease;
}

// The curve is evaluated from the four stored values at the current time, and the result becomes
// the inner action's progress, again without clamping.
void EaseBezierAction::update(float time)
{
    ActionStepping::update(_inner, tweenfunc::bezieratFunction(_p0, _p1, _p2, _p3, time));
}

} // namespace kite
