#pragma once
// The client tests run their scripts on the engine's real Lua stack: the
// script engine is created and installed as the launch does, and the client
// reaches its state through it (luaseq::script_stack). Tests register the
// client's functions into that state.

#include "kite/foundation/Log.h"
#include "kite/foundation/Ref.h"
#include "kite/foundation/ScriptEngine.h"
#include "kite/scripting/host/LuaEngine.h"
#include "kite/scripting/host/LuaStack.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

class ClientLuaTest : public ::testing::Test {
protected:
    void SetUp() override { startEngine(); }
    void TearDown() override { stopEngine(); }

    // Creates and installs the script engine; L is its stack's state.
    void startEngine()
    {
        engine = kite::LuaEngine::getInstance();
        ASSERT_NE(engine, nullptr);
        kite::ScriptEngineManager::getInstance()->setScriptEngine(engine);
        // The stack was autoreleased: from here the engine alone holds it.
        kite::PoolManager::getInstance()->getCurrentPool()->clear();
        stack = engine->getLuaStack();
        ASSERT_NE(stack, nullptr);
        L = stack->getLuaState();
        ASSERT_NE(L, nullptr);
        cpp_log_take();
    }
    // Removes (and so destroys) the engine with its stack and state.
    void stopEngine()
    {
        L = nullptr;
        stack = nullptr;
        engine = nullptr;
        kite::PoolManager::getInstance()->getCurrentPool()->clear();
        kite::ScriptEngineManager::getInstance()->removeScriptEngine();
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

    kite::LuaEngine* engine = nullptr;
    kite::LuaStack* stack = nullptr;
    lua_State* L = nullptr;
};
