#pragma once
// The hand-written methods of the draw node and the motion streak:
// kt.DrawNode's drawPolygon (points as a Lua array) and the blend-function
// setters of both. registerCoreManualMethods adds them at their places in its
// order.

#include "kite/scripting/host/LuaClassBinding.h"

#include <span>

namespace kite {

std::span<const LuaMethod> drawNodeManualMethods();
std::span<const LuaMethod> motionStreakManualMethods();

} // namespace kite
