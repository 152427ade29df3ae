// kt.ProgressTimer and the progress actions kt.ProgressTo and kt.ProgressFromTo.

#include "kite/scripting/classes/lua_kite_classes.h"

#include "kite/actions/ProgressActions.h"
#include "kite/scene/ProgressTimer.h"
#include "kite/scene/Sprite.h"
#include "kite/scripting/host/LuaClassBinding.h"

namespace kite {

// Registers kt.ProgressTimer. Script and C++ names agree except for setReverseDirection, which
// calls setReverseProgress. The type crosses as an integer in both directions, so scripts depend
// on the numeric values of T::Type.
int lua_register_kite_ProgressTimer(lua_State* L)
{
    using S = LuaBind<ProgressTimer, "kt.ProgressTimer">;
    using T = ProgressTimer;
    static const LuaMethod methods[] = {
        {"isReverseDirection", S::method<&T::isReverseDirection>},
        {"setBarChangeRate", S::method<&T::setBarChangeRate>},
        {"getPercentage", S::method<&T::getPercentage>},
        {"setSprite", S::method<&T::setSprite>},
        {"getType", S::method<[](T* t) { return static_cast<int>(t->getType()); }>},
        {"getSprite", S::method<&T::getSprite>},
        {"setMidpoint", S::method<&T::setMidpoint>},
        {"getBarChangeRate", S::method<&T::getBarChangeRate>},
        // The flag alone: the shape is not rebuilt here.
        {"setReverseDirection", S::method<&T::setReverseProgress>},
        {"getMidpoint", S::method<&T::getMidpoint>},
        {"setPercentage", S::method<&T::setPercentage>},
        {"setType", S::method<[](T* t, int type) { t->setType(static_cast<T::Type>(type)); }>},
        {"create", S::function<[](Sprite* sprite) { return T::create(sprite); }>},
    };
    return S::registerClass(L, "kt.Node", methods);
}

// The progress actions expose only a factory; whatever else a script can call on them comes from
// kt.ActionInterval.
int lua_register_kite_ProgressTo(lua_State* L)
{
    using S = LuaBind<ProgressTo, "kt.ProgressTo">;
    static const LuaMethod methods[] = {
        {"create", S::function<[](float duration, float percent) { return ProgressTo::create(duration, percent); }>},
    };
    return S::registerClass(L, "kt.ActionInterval", methods);
}

int lua_register_kite_ProgressFromTo(lua_State* L)
{
    using S = LuaBind<ProgressFromTo, "kt.ProgressFromTo">;
    // All three parameters are floats, so a swapped order is not caught by their types. The
    // duration comes first: create(2, 25, 75) passes duration 2, from 25 and to 75.
    static const LuaMethod methods[] = {
        {"create", S::function<[](float duration, float from, float to) {
             return ProgressFromTo::create(duration, from, to);
         }>},
    };
    // The base is kt.ActionInterval, the same as for kt.ProgressTo: the two actions are siblings,
    // and neither is registered as a kind of the other.
    return S::registerClass(L, "kt.ActionInterval", methods);
}

} // namespace kite
