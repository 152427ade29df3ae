#pragma once
// A scene GL test with the engine's own Lua stack installed as the script
// engine: scripts create nodes that draw on the headless view. Tear-down
// collects the scripts' objects and drains the pool before the GL context
// goes, so textures die while it still exists.

#include "scripting/host/lua_host_fixture.h"

#include "kite/foundation/Ref.h"
#include "kite/foundation/ScriptEngine.h"
#include "kite/scripting/host/LuaEngine.h"
#include "scene/scene_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace kite::test {

class ScriptSceneGLTest : public SceneGLTest {
protected:
    // Installs the script engine; a test's own SetUp writes its files first.
    void startScripts()
    {
        engine = LuaEngine::getInstance();
        ScriptEngineManager::getInstance()->setScriptEngine(engine);
        L = engine->getLuaStack()->getLuaState();
        luahosttest::takeErrors();
    }

    void TearDown() override
    {
        if (L != nullptr) {
            run("collectgarbage()");
        }
        PoolManager::getInstance()->getCurrentPool()->clear();
        ScriptEngineManager::getInstance()->removeScriptEngine();
        PoolManager::getInstance()->getCurrentPool()->clear();
        dropCaches();
        SceneGLTest::TearDown();
    }

    // Empties the process-wide caches a test filled, while GL still exists.
    virtual void dropCaches() {}

    std::string eval(const std::string& expr) { return luahosttest::eval(L, expr); }
    void run(const std::string& code) { ASSERT_EQ(luahosttest::run(L, code), "") << code; }
    template <class T>
    T* global(const char* name)
    {
        return luahosttest::global<T>(L, name);
    }

    LuaEngine* engine = nullptr;
    lua_State* L = nullptr;
};

} // namespace kite::test
