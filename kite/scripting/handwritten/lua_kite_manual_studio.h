#pragma once
// The hand-written methods of the "kts" classes: the movement and frame event
// callbacks of kts.ArmatureAnimation.

#include <lua.hpp>

namespace kite {

// Adds them to the registered class tables (nothing to a class that is not
// registered).
void registerStudioManualMethods(lua_State* L);

} // namespace kite
