#pragma once
// A bare Lua state (standard libraries only) for the client protocol tests.

#include "kite/foundation/Log.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

class ClientLuaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        L = luaL_newstate();
        luaL_openlibs(L);
        cpp_log_take();
    }
    void TearDown() override { lua_close(L); }

    // Runs a chunk; a failure fails the test with the Lua message.
    void run(const std::string& code)
    {
        if (luaL_dostring(L, code.c_str()) != 0) {
            ADD_FAILURE() << "lua: " << lua_tostring(L, -1);
            lua_pop(L, 1);
        }
    }

    // tostring() of a Lua expression, for compact checks.
    std::string eval(const std::string& expr)
    {
        int top = lua_gettop(L);
        std::string code = "return tostring(" + expr + ")";
        if (luaL_dostring(L, code.c_str()) != 0) {
            std::string message = lua_tostring(L, -1);
            lua_settop(L, top);
            return "<error: " + message + ">";
        }
        size_t len = 0;
        const char* text = lua_tolstring(L, -1, &len);
        std::string result(text, len);
        lua_settop(L, top);
        return result;
    }

    lua_State* L = nullptr;
};
