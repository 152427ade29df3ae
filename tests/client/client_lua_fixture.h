#pragma once
// The client tests run their scripts on the engine's real Lua stack: the
// standard libraries, the binding core and the engine registrations, as the
// launch builds it.

#include "kite/foundation/Log.h"
#include "kite/foundation/Ref.h"
#include "kite/scripting/lua-bindings/manual/LuaStack.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

class ClientLuaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        stack = kite::LuaStack::create();
        ASSERT_NE(stack, nullptr);
        stack->retain();
        kite::PoolManager::getInstance()->getCurrentPool()->clear();
        L = stack->getLuaState();
        cpp_log_take();
    }
    void TearDown() override
    {
        L = nullptr;
        if (stack != nullptr) {
            stack->release();
            stack = nullptr;
        }
    }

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

    kite::LuaStack* stack = nullptr;
    lua_State* L = nullptr;
};
