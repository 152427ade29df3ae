// The frame animation, camera, tween and spline actions.

#include "kite/scripting/classes/lua_kite_classes.h"

#include "kite/actions/ActionTween.h"
#include "kite/actions/Animate.h"
#include "kite/actions/CameraActions.h"
#include "kite/actions/SplineActions.h"
#include "kite/scene/Animation.h"
#include "kite/scene/Node.h"
#include "kite/scripting/host/LuaClassBinding.h"

namespace kite {

// Makes the frame animation, camera, tween and spline action classes known to Lua, one function
// per class. Each function ties a C++ type to its script name through LuaBind, lists the entries
// the class adds, if any, and passes them with the parent's script name to registerClass, whose
// result it returns. The parent names build the chains: kt.OrbitCamera sits on kt.ActionCamera,
// and the spline classes lead back through kt.CardinalSplineTo to kt.ActionInterval.
int lua_register_kite_Animate(lua_State* L)
{
    using S = LuaBind<Animate, "kt.Animate">;
    static const LuaMethod methods[] = {
        {"getAnimation", S::method<&Animate::getAnimation>},
        {"setAnimation", S::method<&Animate::setAnimation>},
        {"create", S::function<&Animate::create>},
    };
    return S::registerClass(L, "kt.ActionInterval", methods);
}

int lua_register_kite_ActionCamera(lua_State* L)
{
    using S = LuaBind<ActionCamera, "kt.ActionCamera">;
    using C = ActionCamera;
    // setEye takes one Vec3 or three numbers, so it lists one lambda per form. The getters'
    // lambdas declare no return type and so return by value: the binding receives a copy even
    // where the C++ getter returns a reference.
    static const LuaMethod methods[] = {
        {"setEye", S::method<[](C* c, const Vec3& eye) { c->setEye(eye); },
                             [](C* c, float x, float y, float z) { c->setEye(x, y, z); }>},
        {"getEye", S::method<[](C* c) { return c->getEye(); }>},
        {"setUp", S::method<&C::setUp>},
        {"getCenter", S::method<[](C* c) { return c->getCenter(); }>},
        {"setCenter", S::method<&C::setCenter>},
        {"getUp", S::method<[](C* c) { return c->getUp(); }>},
        {"new", S::function<[] { return luaNew<ActionCamera>(); }>},
    };
    return S::registerClass(L, "kt.ActionInterval", methods);
}

int lua_register_kite_OrbitCamera(lua_State* L)
{
    using S = LuaBind<OrbitCamera, "kt.OrbitCamera">;
    static const LuaMethod methods[] = {
        {"create", S::function<[](float duration, float radius, float deltaRadius, float angleZ, float deltaAngleZ,
                                  float angleX, float deltaAngleX) {
             // All seven arguments are floats, so a swapped pair still compiles. The order is the
             // duration, then each start value followed by its change: radius, angleZ, angleX.
             return OrbitCamera::create(duration, radius, deltaRadius, angleZ, deltaAngleZ, angleX, deltaAngleX);
         }>},
    };
    return S::registerClass(L, "kt.ActionCamera", methods);
}

int lua_register_kite_ActionTween(lua_State* L)
{
    using S = LuaBind<ActionTween, "kt.ActionTween">;
    static const LuaMethod methods[] = {
        {"create", S::function<&ActionTween::create>},
    };
    return S::registerClass(L, "kt.ActionInterval", methods);
}

// The point arrays have no script class: a points argument takes only nil
// and getPoints gives nil.
int lua_register_kite_CardinalSplineTo(lua_State* L)
{
    using S = LuaBind<CardinalSplineTo, "kt.CardinalSplineTo">;
    using C = CardinalSplineTo;
    // An object from new has no duration, points or tension passed to it; initWithDuration
    // supplies them in a second call.
    static const LuaMethod methods[] = {
        {"getPoints", S::method<&C::getPoints>},
        {"updatePosition", S::method<&C::updatePosition>},
        {"initWithDuration", S::method<[](C* c, float duration, PointArray* points, float tension) {
             return c->initWithDuration(duration, points, tension);
         }>},
        {"new", S::function<[] { return luaNew<CardinalSplineTo>(); }>},
    };
    return S::registerClass(L, "kt.ActionInterval", methods);
}

int lua_register_kite_CardinalSplineBy(lua_State* L)
{
    // Adds no entries of its own, but its script name must stay as it is because kt.CatmullRomBy
    // names it as parent.
    return LuaBind<CardinalSplineBy, "kt.CardinalSplineBy">::registerClass(L, "kt.CardinalSplineTo");
}

int lua_register_kite_CatmullRomTo(lua_State* L)
{
    using S = LuaBind<CatmullRomTo, "kt.CatmullRomTo">;
    static const LuaMethod methods[] = {
        {"initWithDuration", S::method<[](CatmullRomTo* c, float duration, PointArray* points) {
             // Shares its script name with the kt.CardinalSplineTo entry but takes no tension, so
             // the points come last.
             return c->initWithDuration(duration, points);
         }>},
    };
    return S::registerClass(L, "kt.CardinalSplineTo", methods);
}

int lua_register_kite_CatmullRomBy(lua_State* L)
{
    using S = LuaBind<CatmullRomBy, "kt.CatmullRomBy">;
    static const LuaMethod methods[] = {
        {"initWithDuration", S::method<[](CatmullRomBy* c, float duration, PointArray* points) {
             // Repeated here because this class descends from kt.CardinalSplineBy, not from
             // kt.CatmullRomTo, whose two-argument form it matches.
             return c->initWithDuration(duration, points);
         }>},
    };
    return S::registerClass(L, "kt.CardinalSplineBy", methods);
}

} // namespace kite
