#pragma once
// The hand-written creators of the action classes: kt.Sequence and kt.Spawn
// from a list of actions, kt.BezierBy, kt.BezierTo, kt.CardinalSplineBy,
// kt.CatmullRomBy and kt.CatmullRomTo from a list of points, and kt.CallFunc
// from a Lua function; and kt.ActionCamera's reverse.

#include "kite/scripting/host/LuaClassBinding.h"

#include <span>

namespace kite {

// Objects of the script-made call-function action reach Lua as kt.CallFunc
// (from clone, reverse and the getters too).
void registerLuaCallFuncType();

std::span<const LuaMethod> sequenceManualMethods();
std::span<const LuaMethod> callFuncManualMethods();
std::span<const LuaMethod> spawnManualMethods();
std::span<const LuaMethod> bezierByManualMethods();
std::span<const LuaMethod> bezierToManualMethods();
std::span<const LuaMethod> cardinalSplineByManualMethods();
std::span<const LuaMethod> catmullRomByManualMethods();
std::span<const LuaMethod> catmullRomToManualMethods();
std::span<const LuaMethod> actionCameraManualMethods();

} // namespace kite
