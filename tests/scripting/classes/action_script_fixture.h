#pragma once
// The action script class tests' fixture: the engine's own Lua stack with an
// action manager of its own on the test loop, file lookup over a temporary
// writable directory and bundle, and the global `node`: a running node made
// in Lua, so that its actions start unpaused.

#include "scripting/host/lua_host_fixture.h"
#include "support/TestLoop.h"

#include "kite/actions/ActionManager.h"
#include "kite/foundation/ScriptEngine.h"
#include "kite/scene/Node.h"
#include "kite/scripting/host/LuaEngine.h"
#include "kite/scripting/host/lbind.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

namespace kite::test {

class ActionScriptFixture : public ::testing::Test {
protected:
    // The temporary folders go under the system's temporary directory, in
    // `folder` (one per test program, so that programs may run side by side).
    explicit ActionScriptFixture(std::string folder)
        : _root((std::filesystem::temp_directory_path() / folder).string() + "/")
    {
    }

    void SetUp() override
    {
        std::filesystem::create_directories(_root + "writable");
        std::filesystem::create_directories(_root + "bundle");
        luahosttest::useFileLookup(_root + "writable", _root + "bundle");
        manager = new ActionManager();
        loop.actionManager = manager;
        engine = LuaEngine::getInstance();
        ScriptEngineManager::getInstance()->setScriptEngine(engine);
        L = engine->getLuaStack()->getLuaState();
        luahosttest::takeErrors();
        run("node = kt.Node:create() node:retain()");
        lua_getglobal(L, "node");
        node = dynamic_cast<Node*>(static_cast<Ref*>(lbind_tousertype(L, lua_gettop(L), nullptr)));
        lua_pop(L, 1);
        ASSERT_NE(node, nullptr);
        node->onEnter();
    }

    void TearDown() override
    {
        node->onExit();
        run("node:stopAllActions() node:release() node = nil collectgarbage()");
        manager->removeAllActions();
        PoolManager::getInstance()->getCurrentPool()->clear();
        loop.actionManager = nullptr;
        manager->release();
        ScriptEngineManager::getInstance()->removeScriptEngine();
        luahosttest::resetFileLookup();
        luahosttest::takeErrors();
    }

    std::string eval(const std::string& expr) { return luahosttest::eval(L, expr); }
    void run(const std::string& code) { ASSERT_EQ(luahosttest::run(L, code), "") << code; }
    // `count` action manager updates of `dt` seconds.
    void frames(int count, float dt)
    {
        for (int i = 0; i < count; ++i) {
            manager->update(dt);
        }
    }

    ActionManager* manager = nullptr;
    TestLoop loop;
    Node* node = nullptr;
    LuaEngine* engine = nullptr;
    lua_State* L = nullptr;

private:
    std::string _root;
};

} // namespace kite::test
