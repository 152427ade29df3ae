// The instant, interval, composite and ease actions, Speed and Follow.

#include "kite/scripting/classes/lua_kite_classes.h"

#include "kite/actions/CompositeActions.h"
#include "kite/actions/EaseActions.h"
#include "kite/actions/InstantActions.h"
#include "kite/actions/LookActions.h"
#include "kite/actions/SpeedFollow.h"
#include "kite/actions/TransformActions.h"
#include "kite/scene/Node.h"
#include "kite/scripting/host/LuaClassBinding.h"

#include <cstdint>

namespace kite {

// ---- wrappers -------------------------------------------------------------------------

int lua_register_kite_Speed(lua_State* L)
{
    using S = LuaBind<Speed, "kt.Speed">;
    // The table is static, so it outlives the call and pointers into it stay valid after
    // registration. S::method entries act on an object, while S::function entries such as create
    // have no receiver. A plain address works only while the C++ name has a single overload; once
    // a second is added, its type can no longer be deduced and a lambda must choose.
    static const LuaMethod methods[] = {
        {"setInnerAction", S::method<&Speed::setInnerAction>},
        {"setSpeed", S::method<&Speed::setSpeed>},
        {"getInnerAction", S::method<&Speed::getInnerAction>},
        {"getSpeed", S::method<&Speed::getSpeed>},
        {"create", S::function<&Speed::create>},
    };
    return S::registerClass(L, "kt.Action", methods);
}

int lua_register_kite_Follow(lua_State* L)
{
    using S = LuaBind<Follow, "kt.Follow">;
    // The keys are the exact strings scripts look up, so setBoudarySet and isBoundarySet must keep
    // their spelling even if the C++ methods are renamed. create has two forms told apart by
    // argument count: a node with a rectangle, or a node alone, which leaves the rest to the C++
    // side instead of passing a made-up rectangle.
    static const LuaMethod methods[] = {
        {"setBoudarySet", S::method<&Follow::setBoudarySet>},
        {"isBoundarySet", S::method<&Follow::isBoundarySet>},
        {"create", S::function<[](Node* node, const Rect& rect) { return Follow::create(node, rect); },
                               [](Node* node) { return Follow::create(node); }>},
    };
    return S::registerClass(L, "kt.Action", methods);
}

int lua_register_kite_Sequence(lua_State* L)
{
    // Registered without a table, so this call gives the class a script name and a parent but no
    // entries of its own.
    return LuaBind<Sequence, "kt.Sequence">::registerClass(L, "kt.ActionInterval");
}

int lua_register_kite_Spawn(lua_State* L)
{
    // Like kt.Sequence, this has a name and a parent only; both sit directly on kt.ActionInterval
    // and neither is the other's parent.
    return LuaBind<Spawn, "kt.Spawn">::registerClass(L, "kt.ActionInterval");
}

int lua_register_kite_Repeat(lua_State* L)
{
    using S = LuaBind<Repeat, "kt.Repeat">;
    // The inner action can be read and replaced after creation, but the table has no entry for
    // reading or changing the repeat settings given to create.
    static const LuaMethod methods[] = {
        {"setInnerAction", S::method<&Repeat::setInnerAction>},
        {"getInnerAction", S::method<&Repeat::getInnerAction>},
        {"create", S::function<&Repeat::create>},
    };
    return S::registerClass(L, "kt.ActionInterval", methods);
}

int lua_register_kite_RepeatForever(lua_State* L)
{
    using S = LuaBind<RepeatForever, "kt.RepeatForever">;
    // Each entry is bound to RepeatForever's own functions, not shared with Repeat: the two
    // classes are siblings under kt.ActionInterval, so a change to one table does not reach the
    // other.
    static const LuaMethod methods[] = {
        {"setInnerAction", S::method<&RepeatForever::setInnerAction>},
        {"getInnerAction", S::method<&RepeatForever::getInnerAction>},
        {"create", S::function<&RepeatForever::create>},
    };
    return S::registerClass(L, "kt.ActionInterval", methods);
}

int lua_register_kite_TargetedAction(lua_State* L)
{
    using S = LuaBind<TargetedAction, "kt.TargetedAction">;
    // The forced target is exposed as a getter and setter pair, so a script can redirect an
    // existing action instead of creating another.
    static const LuaMethod methods[] = {
        {"getForcedTarget", S::method<&TargetedAction::getForcedTarget>},
        {"setForcedTarget", S::method<&TargetedAction::setForcedTarget>},
        {"create", S::function<&TargetedAction::create>},
    };
    return S::registerClass(L, "kt.ActionInterval", methods);
}

int lua_register_kite_DelayTime(lua_State* L)
{
    using S = LuaBind<DelayTime, "kt.DelayTime">;
    // The lambda fixes the script signature at one number. Taking the address of create would
    // instead expose its full C++ parameter list, since default arguments are not part of a
    // function's type.
    static const LuaMethod methods[] = {
        {"create", S::function<[](float duration) { return DelayTime::create(duration); }>},
    };
    return S::registerClass(L, "kt.ActionInterval", methods);
}

// ---- transform actions ------------------------------------------------------------------

int lua_register_kite_RotateTo(lua_State* L)
{
    using S = LuaBind<RotateTo, "kt.RotateTo">;
    // The argument count selects the form: (2, 90) passes one angle of 90, while (2, 90, 45)
    // passes x = 90 and y = 45. There is no Vec3 form here, unlike in kt.RotateBy.
    static const LuaMethod methods[] = {
        {"create", S::function<[](float duration, float angle) { return RotateTo::create(duration, angle); },
                               [](float duration, float x, float y) { return RotateTo::create(duration, x, y); }>},
    };
    return S::registerClass(L, "kt.ActionInterval", methods);
}

int lua_register_kite_RotateBy(lua_State* L)
{
    using S = LuaBind<RotateBy, "kt.RotateBy">;
    // Two of the three forms take two arguments, so the count alone cannot separate them; the
    // second argument's type does, a number for a single angle or a Vec3 for angle3D. Three
    // numbers select the x and y form. Any new two-argument form must differ from both in the type
    // of its second argument.
    static const LuaMethod methods[] = {
        {"create", S::function<[](float duration, float angle) { return RotateBy::create(duration, angle); },
                               [](float duration, const Vec3& angle3D) { return RotateBy::create(duration, angle3D); },
                               [](float duration, float x, float y) { return RotateBy::create(duration, x, y); }>},
    };
    // The parent is kt.ActionInterval, not kt.RotateTo, so the two rotate classes are siblings,
    // unlike the move, skew, jump, Bezier and scale pairs below.
    return S::registerClass(L, "kt.ActionInterval", methods);
}

int lua_register_kite_MoveBy(lua_State* L)
{
    using S = LuaBind<MoveBy, "kt.MoveBy">;
    static const LuaMethod methods[] = {
        {"create", S::function<&MoveBy::create>},
    };
    return S::registerClass(L, "kt.ActionInterval", methods);
}

int lua_register_kite_MoveTo(lua_State* L)
{
    using S = LuaBind<MoveTo, "kt.MoveTo">;
    static const LuaMethod methods[] = {
        {"create", S::function<&MoveTo::create>},
    };
    // The To class sits on the By class here, as it does for the jump and Bezier pairs; for skew
    // and scale it is the other way round. Check the direction when copying one of these
    // functions, because the parent is given only as a string.
    return S::registerClass(L, "kt.MoveBy", methods);
}

int lua_register_kite_SkewTo(lua_State* L)
{
    using S = LuaBind<SkewTo, "kt.SkewTo">;
    // The three floats are the duration, then the x and y skew. Spelling them out in a lambda
    // keeps the script signature fixed even if SkewTo::create gains overloads or defaulted
    // parameters.
    static const LuaMethod methods[] = {
        {"create", S::function<[](float duration, float sx, float sy) { return SkewTo::create(duration, sx, sy); }>},
    };
    return S::registerClass(L, "kt.ActionInterval", methods);
}

int lua_register_kite_SkewBy(lua_State* L)
{
    using S = LuaBind<SkewBy, "kt.SkewBy">;
    static const LuaMethod methods[] = {
        {"create", S::function<[](float duration, float deltaSkewX, float deltaSkewY) {
             // The arguments have the same order and types as in kt.SkewTo, but the last two are
             // changes, not end values, so exchanging the two classes in a script raises no type
             // mismatch.
             return SkewBy::create(duration, deltaSkewX, deltaSkewY);
         }>},
    };
    // SkewBy hangs from kt.SkewTo, the reverse of the move pair.
    return S::registerClass(L, "kt.SkewTo", methods);
}

int lua_register_kite_JumpBy(lua_State* L)
{
    using S = LuaBind<JumpBy, "kt.JumpBy">;
    static const LuaMethod methods[] = {
        {"create", S::function<&JumpBy::create>},
    };
    return S::registerClass(L, "kt.ActionInterval", methods);
}

int lua_register_kite_JumpTo(lua_State* L)
{
    using S = LuaBind<JumpTo, "kt.JumpTo">;
    static const LuaMethod methods[] = {
        {"create", S::function<&JumpTo::create>},
    };
    // The parent is kt.JumpBy, which has a create entry too; this class lists its own so that
    // kt.JumpTo's create builds a JumpTo.
    return S::registerClass(L, "kt.JumpBy", methods);
}

int lua_register_kite_BezierBy(lua_State* L)
{
    // No entries are added here, but the name must match the parent string that kt.BezierTo
    // passes.
    return LuaBind<BezierBy, "kt.BezierBy">::registerClass(L, "kt.ActionInterval");
}

int lua_register_kite_BezierTo(lua_State* L)
{
    return LuaBind<BezierTo, "kt.BezierTo">::registerClass(L, "kt.BezierBy");
}

int lua_register_kite_ScaleTo(lua_State* L)
{
    using S = LuaBind<ScaleTo, "kt.ScaleTo">;
    // The argument count selects the form: (1, 2) passes a single scale of 2, (1, 2, 3) passes sx
    // = 2 and sy = 3, and (1, 2, 3, 4) adds sz = 4. All are floats, so a missing argument is not a
    // type mismatch: it silently selects the shorter form.
    static const LuaMethod methods[] = {
        {"create", S::function<[](float duration, float scale) { return ScaleTo::create(duration, scale); },
                               [](float duration, float sx, float sy) { return ScaleTo::create(duration, sx, sy); },
                               [](float duration, float sx, float sy, float sz) { return ScaleTo::create(duration, sx, sy, sz); }>},
    };
    return S::registerClass(L, "kt.ActionInterval", methods);
}

int lua_register_kite_ScaleBy(lua_State* L)
{
    using S = LuaBind<ScaleBy, "kt.ScaleBy">;
    // Mirrors kt.ScaleTo's three forms by argument count. They are repeated because each lambda
    // must call ScaleBy::create; sharing the parent's entries would build a ScaleTo. Keep the two
    // lists in step when a form is added.
    static const LuaMethod methods[] = {
        {"create", S::function<[](float duration, float scale) { return ScaleBy::create(duration, scale); },
                               [](float duration, float sx, float sy) { return ScaleBy::create(duration, sx, sy); },
                               [](float duration, float sx, float sy, float sz) { return ScaleBy::create(duration, sx, sy, sz); }>},
    };
    return S::registerClass(L, "kt.ScaleTo", methods);
}

// ---- visibility, opacity and colour -------------------------------------------------------

int lua_register_kite_Blink(lua_State* L)
{
    using S = LuaBind<Blink, "kt.Blink">;
    static const LuaMethod methods[] = {
        {"create", S::function<&Blink::create>},
    };
    return S::registerClass(L, "kt.ActionInterval", methods);
}

int lua_register_kite_FadeTo(lua_State* L)
{
    using S = LuaBind<FadeTo, "kt.FadeTo">;
    // Keeping the low 8 bits means values outside 0 to 255 wrap instead of clamping: 256 becomes
    // 0, 300 becomes 44 and -1 becomes 255.
    static const LuaMethod methods[] = {
        {"create", S::function<&FadeTo::create>},  // the opacity's low 8 bits
    };
    return S::registerClass(L, "kt.ActionInterval", methods);
}

int lua_register_kite_FadeIn(lua_State* L)
{
    using S = LuaBind<FadeIn, "kt.FadeIn">;
    // The reverse action is declared as FadeTo, the class that both kt.FadeIn and kt.FadeOut name
    // as parent, so the parameter is not tied to one fade direction. create takes the duration
    // alone, with no opacity argument, unlike the parent's create.
    static const LuaMethod methods[] = {
        {"setReverseAction", S::method<[](FadeIn* f, FadeTo* reverse) { f->setReverseAction(reverse); }>},
        {"create", S::function<[](float duration) { return FadeIn::create(duration); }>},
    };
    return S::registerClass(L, "kt.FadeTo", methods);
}

int lua_register_kite_FadeOut(lua_State* L)
{
    using S = LuaBind<FadeOut, "kt.FadeOut">;
    // The counterpart of kt.FadeIn's table. The receiver type in the lambda and the type that
    // create returns must both be FadeOut, so the two tables cannot be merged.
    static const LuaMethod methods[] = {
        {"setReverseAction", S::method<[](FadeOut* f, FadeTo* reverse) { f->setReverseAction(reverse); }>},
        {"create", S::function<[](float duration) { return FadeOut::create(duration); }>},
    };
    return S::registerClass(L, "kt.FadeTo", methods);
}

int lua_register_kite_TintTo(lua_State* L)
{
    using S = LuaBind<TintTo, "kt.TintTo">;
    // The channels wrap separately: a red of 260 becomes 4 and leaves green and blue untouched, as
    // nothing carries from one channel to the next.
    static const LuaMethod methods[] = {
        {"create", S::function<&TintTo::create>},  // each channel's low 8 bits
    };
    return S::registerClass(L, "kt.ActionInterval", methods);
}

int lua_register_kite_TintBy(lua_State* L)
{
    using S = LuaBind<TintBy, "kt.TintBy">;
    // The low 16 bits of each change, as a signed value.
    static const LuaMethod methods[] = {
        {"create", S::function<[](float duration, int deltaRed, int deltaGreen, int deltaBlue) {
             // The casts make the narrowing explicit. Changes from -32768 to 32767 pass unchanged,
             // so a darkening such as -255 survives; beyond that they wrap, 40000 becoming -25536
             // and 70000 becoming 4464.
             return TintBy::create(duration, static_cast<int16_t>(deltaRed), static_cast<int16_t>(deltaGreen),
                                   static_cast<int16_t>(deltaBlue));
         }>},
    };
    // Sits beside kt.TintTo, not below it, since its arguments are signed changes and not channel
    // values.
    return S::registerClass(L, "kt.ActionInterval", methods);
}

// ---- ease actions --------------------------------------------------------------------------

int lua_register_kite_ActionEase(lua_State* L)
{
    using S = LuaBind<ActionEase, "kt.ActionEase">;
    // The root of the ease classes in this file. It offers access to the wrapped action but no
    // create, as the concrete eases below list their own.
    static const LuaMethod methods[] = {
        {"getInnerAction", S::method<&ActionEase::getInnerAction>},
    };
    return S::registerClass(L, "kt.ActionInterval", methods);
}

int lua_register_kite_EaseRateAction(lua_State* L)
{
    using S = LuaBind<EaseRateAction, "kt.EaseRateAction">;
    // Holds the rate accessors in one place for the classes made by KITE_EASE_RATE_CLASS, which
    // name this class as parent and list only create themselves.
    static const LuaMethod methods[] = {
        {"setRate", S::method<&EaseRateAction::setRate>},
        {"getRate", S::method<&EaseRateAction::getRate>},
    };
    return S::registerClass(L, "kt.ActionEase", methods);
}

int lua_register_kite_EaseElastic(lua_State* L)
{
    using S = LuaBind<EaseElastic, "kt.EaseElastic">;
    // Plays the same part for KITE_EASE_ELASTIC_CLASS: the period accessors live here, and the
    // three elastic classes add only create.
    static const LuaMethod methods[] = {
        {"setPeriod", S::method<&EaseElastic::setPeriod>},
        {"getPeriod", S::method<&EaseElastic::getPeriod>},
    };
    return S::registerClass(L, "kt.ActionEase", methods);
}

int lua_register_kite_EaseBounce(lua_State* L)
{
    // A parent with no entries of its own, it groups the three bounce eases, which pass this exact
    // name as BASE.
    return LuaBind<EaseBounce, "kt.EaseBounce">::registerClass(L, "kt.ActionEase");
}

int lua_register_kite_EaseBezierAction(lua_State* L)
{
    using S = LuaBind<EaseBezierAction, "kt.EaseBezierAction">;
    // The curve's parameters have a separate entry from create, so a script creates the action and
    // then calls setBezierParamer on it. The key is spelled as the C++ method is, and scripts
    // depend on that spelling.
    static const LuaMethod methods[] = {
        {"setBezierParamer", S::method<&EaseBezierAction::setBezierParamer>},
        {"create", S::function<&EaseBezierAction::create>},
    };
    return S::registerClass(L, "kt.ActionEase", methods);
}

// NAME is used in three ways: pasted into the function's name, as the C++ type, and turned into a
// string joined to "kt.". EaseIn therefore gives lua_register_kite_EaseIn and LuaBind<EaseIn,
// "kt.EaseIn">. NAME must be a plain identifier, since a qualified name could not be pasted. Do
// not put a // comment in the body: the backslashes join the lines, so it would swallow the rest
// of the macro.
#define KITE_EASE_RATE_CLASS(NAME)                                                      \
    int lua_register_kite_##NAME(lua_State* L)                                          \
    {                                                                                   \
        using S = LuaBind<NAME, "kt." #NAME>;                                           \
        static const LuaMethod methods[] = {                                            \
            {"create", S::function<&NAME::create>},                                     \
        };                                                                              \
        return S::registerClass(L, "kt.EaseRateAction", methods);                       \
    }

// Differs from the rate macro in giving create two forms: with a period, or with the action alone,
// where the C++ side settles the period. The lambdas name ActionInterval as the parameter type, so
// each NAME::create must accept an ActionInterval pointer.
#define KITE_EASE_ELASTIC_CLASS(NAME)                                                               \
    int lua_register_kite_##NAME(lua_State* L)                                                      \
    {                                                                                               \
        using S = LuaBind<NAME, "kt." #NAME>;                                                       \
        static const LuaMethod methods[] = {                                                        \
            {"create", S::function<[](ActionInterval* action, float period) { return NAME::create(action, period); }, \
                                   [](ActionInterval* action) { return NAME::create(action); }>},             \
        };                                                                                          \
        return S::registerClass(L, "kt.EaseElastic", methods);                                      \
    }

// For eases whose create has a single overload and whose parent varies. BASE is used as written,
// not turned into a string, so it must be passed as a quoted literal that includes the "kt."
// prefix.
#define KITE_EASE_CLASS(NAME, BASE)                                                     \
    int lua_register_kite_##NAME(lua_State* L)                                          \
    {                                                                                   \
        using S = LuaBind<NAME, "kt." #NAME>;                                           \
        static const LuaMethod methods[] = {                                            \
            {"create", S::function<&NAME::create>},                                     \
        };                                                                              \
        return S::registerClass(L, BASE, methods);                                      \
    }

// Each line expands to a complete function definition, so it needs no semicolon. For a new ease,
// choose the macro by parent and by the forms of create, and place the line before the #undef
// lines, after which the macros no longer exist. The bounce classes name kt.EaseBounce; those from
// EaseExponentialIn on sit directly on kt.ActionEase.
KITE_EASE_RATE_CLASS(EaseIn)
KITE_EASE_RATE_CLASS(EaseOut)
KITE_EASE_RATE_CLASS(EaseInOut)
KITE_EASE_ELASTIC_CLASS(EaseElasticIn)
KITE_EASE_ELASTIC_CLASS(EaseElasticOut)
KITE_EASE_ELASTIC_CLASS(EaseElasticInOut)
KITE_EASE_CLASS(EaseBounceIn, "kt.EaseBounce")
KITE_EASE_CLASS(EaseBounceOut, "kt.EaseBounce")
KITE_EASE_CLASS(EaseBounceInOut, "kt.EaseBounce")
KITE_EASE_CLASS(EaseExponentialIn, "kt.ActionEase")
KITE_EASE_CLASS(EaseExponentialOut, "kt.ActionEase")
KITE_EASE_CLASS(EaseExponentialInOut, "kt.ActionEase")
KITE_EASE_CLASS(EaseSineIn, "kt.ActionEase")
KITE_EASE_CLASS(EaseSineOut, "kt.ActionEase")
KITE_EASE_CLASS(EaseSineInOut, "kt.ActionEase")
KITE_EASE_CLASS(EaseBackIn, "kt.ActionEase")
KITE_EASE_CLASS(EaseBackOut, "kt.ActionEase")
KITE_EASE_CLASS(EaseBackInOut, "kt.ActionEase")
KITE_EASE_CLASS(EaseQuadraticActionIn, "kt.ActionEase")
KITE_EASE_CLASS(EaseQuadraticActionOut, "kt.ActionEase")
KITE_EASE_CLASS(EaseQuadraticActionInOut, "kt.ActionEase")
KITE_EASE_CLASS(EaseQuarticActionIn, "kt.ActionEase")
KITE_EASE_CLASS(EaseQuarticActionOut, "kt.ActionEase")
KITE_EASE_CLASS(EaseQuarticActionInOut, "kt.ActionEase")
KITE_EASE_CLASS(EaseQuinticActionIn, "kt.ActionEase")
KITE_EASE_CLASS(EaseQuinticActionOut, "kt.ActionEase")
KITE_EASE_CLASS(EaseQuinticActionInOut, "kt.ActionEase")
KITE_EASE_CLASS(EaseCircleActionIn, "kt.ActionEase")
KITE_EASE_CLASS(EaseCircleActionOut, "kt.ActionEase")
KITE_EASE_CLASS(EaseCircleActionInOut, "kt.ActionEase")
KITE_EASE_CLASS(EaseCubicActionIn, "kt.ActionEase")
KITE_EASE_CLASS(EaseCubicActionOut, "kt.ActionEase")
KITE_EASE_CLASS(EaseCubicActionInOut, "kt.ActionEase")

#undef KITE_EASE_RATE_CLASS
#undef KITE_EASE_ELASTIC_CLASS
#undef KITE_EASE_CLASS

// ---- instant actions -------------------------------------------------------------------------

int lua_register_kite_Show(lua_State* L)
{
    using S = LuaBind<Show, "kt.Show">;
    // The instant actions from here on name kt.ActionInstant as parent instead of
    // kt.ActionInterval, so they share none of the interval classes' script chain below their
    // common ancestors.
    static const LuaMethod methods[] = {
        {"create", S::function<&Show::create>},
    };
    return S::registerClass(L, "kt.ActionInstant", methods);
}

int lua_register_kite_Hide(lua_State* L)
{
    using S = LuaBind<Hide, "kt.Hide">;
    static const LuaMethod methods[] = {
        {"create", S::function<&Hide::create>},
    };
    return S::registerClass(L, "kt.ActionInstant", methods);
}

int lua_register_kite_ToggleVisibility(lua_State* L)
{
    using S = LuaBind<ToggleVisibility, "kt.ToggleVisibility">;
    static const LuaMethod methods[] = {
        {"create", S::function<&ToggleVisibility::create>},
    };
    return S::registerClass(L, "kt.ActionInstant", methods);
}

int lua_register_kite_RemoveSelf(lua_State* L)
{
    using S = LuaBind<RemoveSelf, "kt.RemoveSelf">;
    // Without an argument the call reaches RemoveSelf::create() with nothing passed, so the
    // cleanup default stays defined in C++ alone and is not copied here. Passing a bool sets it
    // explicitly.
    static const LuaMethod methods[] = {
        {"create", S::function<[] { return RemoveSelf::create(); }, [](bool cleanup) { return RemoveSelf::create(cleanup); }>},
    };
    return S::registerClass(L, "kt.ActionInstant", methods);
}

int lua_register_kite_FlipX(lua_State* L)
{
    using S = LuaBind<FlipX, "kt.FlipX">;
    // FlipX and kt.FlipY below are siblings with separate tables, because each create must build
    // its own type.
    static const LuaMethod methods[] = {
        {"create", S::function<&FlipX::create>},
    };
    return S::registerClass(L, "kt.ActionInstant", methods);
}

int lua_register_kite_FlipY(lua_State* L)
{
    using S = LuaBind<FlipY, "kt.FlipY">;
    static const LuaMethod methods[] = {
        {"create", S::function<&FlipY::create>},
    };
    return S::registerClass(L, "kt.ActionInstant", methods);
}

int lua_register_kite_Place(lua_State* L)
{
    using S = LuaBind<Place, "kt.Place">;
    // create is bound by address, so its script arguments follow the C++ parameter list directly;
    // changing that list changes what scripts must pass.
    static const LuaMethod methods[] = {
        {"create", S::function<&Place::create>},
    };
    return S::registerClass(L, "kt.ActionInstant", methods);
}

int lua_register_kite_CallFunc(lua_State* L)
{
    using S = LuaBind<CallFunc, "kt.CallFunc">;
    // There is no create entry in this table; the three entries all need an existing object.
    // execute is bound as an ordinary method, so a script can call it directly on that object.
    static const LuaMethod methods[] = {
        {"execute", S::method<&CallFunc::execute>},
        {"getTargetCallback", S::method<&CallFunc::getTargetCallback>},
        {"setTargetCallback", S::method<&CallFunc::setTargetCallback>},
    };
    return S::registerClass(L, "kt.ActionInstant", methods);
}

} // namespace kite
