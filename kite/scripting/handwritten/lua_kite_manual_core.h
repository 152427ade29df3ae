#pragma once
// The hand-written methods of the core kt classes (handlers, listeners whose
// callbacks are Lua functions, and the methods the class descriptions do not
// cover), and the listener factories they use.

#include <lua.hpp>

#include <span>
#include <string>

namespace kite {

struct LuaMethod;
class EventListenerAcceleration;
class EventListenerCustom;

// A custom-event listener for the name whose events reach the Lua handler
// registered for it under the custom-event kind (registered here). Null
// when the listener cannot be made.
struct LuaEventListenerCustom {
    static EventListenerCustom* create(const std::string& eventName, int handler);
};

// An acceleration listener whose samples reach the Lua handler registered for
// it under the acceleration kind (registered here).
struct LuaEventListenerAcceleration {
    static EventListenerAcceleration* create(int handler);
};

// The hand-written methods of the console.
std::span<const LuaMethod> consoleManualMethods();

// Adds the methods to the registered class tables, in their fixed order; a
// class that is not registered gets nothing.
void registerCoreManualMethods(lua_State* L);
// The widget listener entries and the layout parameter's margin accessors,
// added to the "ktui" classes (lua_kite_manual_ui.cpp).
void registerUiManualMethods(lua_State* L);

} // namespace kite
