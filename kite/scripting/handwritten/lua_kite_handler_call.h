#pragma once
// How native code calls a script's Lua handler: every native event's handler
// runs through callScriptHandler, inside the host's one call scope. Main
// thread only.

#include "kite/scripting/host/LuaScriptHandlerMgr.h"
#include "kite/scripting/host/LuaStack.h"

#include <lua.hpp>

#include <functional>
#include <utility>

namespace kite {

// The room on the Lua stack that one handler call checks for before its
// values are pushed.
inline constexpr int kScriptHandlerStackRoom = 16;

// The installed Lua engine's stack, or null.
LuaStack* installedScriptStack();

// The object's handler id of the kind; 0 for a null object or none.
int scriptHandlerOf(Ref* object, ScriptHandlerMgr::HandlerType kind);

// Runs `call` inside the stack's call scope when the stack has the room,
// then empties the stack. 0 without a stack or a handler (handler id 0),
// without the room, or when anything in the scope fails (logged as
// "[LUA ERROR] ..."); otherwise call's result.
int runScriptHandlerCall(LuaStack* stack, int handler, const std::function<int(LuaStack&)>& call);

// Calls the Lua handler `handler` with the values that push(stack) pushes;
// push returns how many it pushed. The handler's first result as an int (a
// number truncated, a boolean 1 or 0, anything else 0); 0 as above.
template <class Push>
int callScriptHandler(LuaStack* stack, int handler, Push&& push)
{
    return runScriptHandlerCall(stack, handler, [&](LuaStack& s) {
        const int numArgs = push(s);
        return s.executeFunctionByHandler(handler, numArgs);
    });
}

// The same on the installed engine's stack.
template <class Push>
int callScriptHandler(int handler, Push&& push)
{
    return callScriptHandler(installedScriptStack(), handler, std::forward<Push>(push));
}

// A call for numResults results, which `collect` pops (see
// LuaStack::executeFunctionWithResults): 1 after a successful call, 0 as above.
template <class Push>
int callScriptHandlerForResults(LuaStack* stack, int handler, int numResults,
                                const std::function<void(lua_State*, int)>& collect, Push&& push)
{
    return runScriptHandlerCall(stack, handler, [&](LuaStack& s) {
        const int numArgs = push(s);
        return s.executeFunctionWithResults(handler, numArgs, numResults, collect);
    });
}

} // namespace kite
