#pragma once
// LuaObjcBridge: scripts call class methods of the platform's object runtime
// by name: LuaObjcBridge.callStaticMethod(className, methodName, arguments).

#include <lua.hpp>

namespace kite {

class LuaBridge {
public:
    // Gives the Lua function at functionIndex (a negative index counted from
    // the top) its function id, creating one on first sight, and adds one to
    // its retain count (written to retainCountOut when set).
    static int retainLuaFunction(lua_State* L, int functionIndex, int* retainCountOut);
};

class LuaObjcBridge : public LuaBridge {
public:
    // Result codes returned as the second value of a failed call.
    enum {
        kLuaBridgeErrorInvalidParameters = -1,
        kLuaBridgeErrorClassNotFound = -2,
        kLuaBridgeErrorMethodNotFound = -3,
        kLuaBridgeErrorExceptionOccurred = -4,
        kLuaBridgeErrorMethodSignature = -5,
    };

    // The script function; always returns (ok, value).
    static int callStaticMethod(lua_State* L);
};

} // namespace kite

// Creates the global table LuaObjcBridge with callStaticMethod.
int register_lua_objc_bridge(lua_State* L);
