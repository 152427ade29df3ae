// The class registration shared by every script class description.

#include "kite/scripting/host/LuaClassBinding.h"

#include <cstring>

namespace kite {

namespace {

LuaRegistrationObserver g_registrationObserver = nullptr;

} // namespace

void luaSetRegistrationObserver(LuaRegistrationObserver observer)
{
    g_registrationObserver = observer;
}

int luaRegisterClass(lua_State* L, const char* type, const char* base, const char* runtimeName,
                     std::span<const LuaMethod> methods)
{
    if (L == nullptr || type == nullptr) {
        return 0;
    }
    const char* dot = std::strrchr(type, '.');
    const char* shortName = dot != nullptr ? dot + 1 : type;
    lbind_usertype(L, type);
    lbind_cclass(L, shortName, type, base != nullptr ? base : "", nullptr);
    lbind_beginmodule(L, shortName);
    for (const LuaMethod& method : methods) {
        lbind_function(L, method.name, method.function);
    }
    lbind_endmodule(L);
    g_luaType[runtimeName] = type;
    g_typeCast[shortName] = type;
    if (g_registrationObserver != nullptr) {
        g_registrationObserver(type, base != nullptr ? base : "", methods);
    }
    return 1;
}

void luaAddMethods(lua_State* L, const char* type, std::span<const LuaMethod> methods)
{
    if (L == nullptr || type == nullptr) {
        return;
    }
    lua_pushstring(L, type);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) {
        for (const LuaMethod& method : methods) {
            lua_pushstring(L, method.name);
            lua_pushcfunction(L, method.function);
            lua_rawset(L, -3);
        }
        if (g_registrationObserver != nullptr) {
            g_registrationObserver(type, nullptr, methods);
        }
    }
    lua_pop(L, 1);
}

} // namespace kite
