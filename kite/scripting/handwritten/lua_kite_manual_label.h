#pragma once
// The hand-written methods of the atlas node and label classes: the atlas
// node's blend function and kt.Label's text and configuration creators.
// registerCoreManualMethods adds them at their places in its order.

#include "kite/scripting/host/LuaClassBinding.h"

#include <span>

namespace kite {

std::span<const LuaMethod> atlasNodeManualMethods();
std::span<const LuaMethod> labelManualMethods();

} // namespace kite
