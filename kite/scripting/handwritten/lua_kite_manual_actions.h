#pragma once
// The hand-written creators of the action classes: kt.Sequence and kt.Spawn
// from a list of actions, kt.BezierBy and kt.BezierTo from a list of points,
// and kt.CallFunc from a Lua function.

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

} // namespace kite
