#pragma once
// Argument checks of the hand-written tables that raise Lua errors (the gl
// table, kt.DrawPrimitives, kt.GLNode and the compatibility tables): each
// argument's kind is checked in order and, unless told otherwise, nothing may
// follow the last one. A failed check raises the binding error
// "error in function '<name>'." followed by the argument that was wrong.
// Main thread only.

#include "kite/scripting/host/lbind.h"

#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace kite {

// Raises the binding error of `function` for the argument that err names.
// Does not return.
void luaRaiseBindingError(lua_State* L, const char* function, lbind_Error* err);
// The same for the argument at index lo, which should have been `expected`.
void luaRaiseArgumentError(lua_State* L, const char* function, int lo, const char* expected);

// Checks the values from index `first` on against `kinds`, one letter per
// argument: 'n' number (or numeric string), 'N' number or absent, 's' string
// (a number or nil too), 'b' boolean or nil, 't' table, 'T' table or absent.
// Then, unless allowExtra, that no value follows. Raises the binding error of
// `function` on the first failure.
void luaCheckArguments(lua_State* L, int first, const char* kinds, const char* function, bool allowExtra = false);

// Number conversions of checked arguments: unsigned 32-bit (enumerations,
// masks, names; wraps like a C conversion from a 64-bit integer), signed
// 32-bit (saturated), float. NaN and values beyond 64 bits read as 0.
uint32_t luaArgUint32(lua_State* L, int lo);
int32_t luaArgInt32(lua_State* L, int lo);
float luaArgFloat(lua_State* L, int lo);

// A string given as a template argument (the name and kinds of an entry).
template <size_t N>
struct LuaEntryText {
    constexpr LuaEntryText(const char (&text)[N])
    {
        for (size_t k = 0; k < N; ++k) {
            value[k] = text[k];
        }
    }
    char value[N];
};

// Calls body(args...) and pushes its result: nothing for void, a boolean for
// bool, a number for any other arithmetic type. Returns how many it pushed.
template <class Body, class... Args>
int luaCallAndPush(lua_State* L, Body body, Args&&... args)
{
    using Result = std::invoke_result_t<Body, Args...>;
    if constexpr (std::is_void_v<Result>) {
        body(static_cast<Args&&>(args)...);
        return 0;
    } else if constexpr (std::is_same_v<Result, bool>) {
        lua_pushboolean(L, body(static_cast<Args&&>(args)...) ? 1 : 0);
        return 1;
    } else {
        static_assert(std::is_arithmetic_v<Result>, "a result pushed as a number");
        lua_pushnumber(L, static_cast<lua_Number>(body(static_cast<Args&&>(args)...)));
        return 1;
    }
}

} // namespace kite
