#pragma once
// A widget test fixture (Base: test::WidgetSceneTest, test::LeafWidgetTest)
// with the Lua engine installed: scripts see the running scene as `scene`
// and an empty table `log`, and the test reaches the state through eval, run
// and takeLog. A test program adds its own Lua set-up after this SetUp.

#include "kite/foundation/ScriptEngine.h"
#include "kite/scripting/host/LuaEngine.h"
#include "scripting/host/lua_host_fixture.h"

#include <string>

namespace kite::test {

template <class Base>
class WidgetScriptTest : public Base {
public:
    void SetUp() override
    {
        Base::SetUp();
        engine = kite::LuaEngine::getInstance();
        kite::ScriptEngineManager::getInstance()->setScriptEngine(engine);
        L = engine->getLuaStack()->getLuaState();
        run("scene = kt.Director:getInstance():getRunningScene() log = {}");
    }

    void TearDown() override
    {
        run("scene = nil collectgarbage()");
        Base::TearDown();
        kite::ScriptEngineManager::getInstance()->removeScriptEngine();
    }

    std::string eval(const std::string& expr) { return luahosttest::eval(L, expr); }
    void run(const std::string& code) { ASSERT_EQ(luahosttest::run(L, code), "") << code; }
    // The script log since the last call, joined by commas.
    std::string takeLog()
    {
        std::string out = eval("table.concat(log, ',')");
        run("log = {}");
        return out;
    }

    kite::LuaEngine* engine = nullptr;
    lua_State* L = nullptr;
};

} // namespace kite::test
