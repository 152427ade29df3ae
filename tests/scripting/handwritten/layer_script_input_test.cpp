// A layer's script input from Lua: the settings the scripts keep in the
// layer's user object drive the layer's own listeners (their kind,
// swallowing and priority), unregistering takes a listener away but keeps the
// setting, and acceleration reaches the script's handler.

#include "kite/foundation/EventAcceleration.h"
#include "kite/foundation/EventDispatcher.h"
#include "kite/foundation/EventKeyboard.h"
#include "kite/foundation/EventListenerTouch.h"
#include "kite/foundation/EventTouch.h"
#include "kite/foundation/ScriptEngine.h"
#include "kite/foundation/Touch.h"
#include "kite/scene/Layer.h"
#include "kite/scene/Scene.h"
#include "kite/scripting/host/LuaEngine.h"
#include "scripting/host/lua_host_fixture.h"
#include "support/TestLoop.h"

#include <gtest/gtest.h>

using namespace kite;

namespace {

class LayerScriptInputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        luahosttest::useFileLookup(luahosttest::luaDataDir() + "writable", luahosttest::luaDataDir() + "bundle");
        dispatcher = new EventDispatcher();
        dispatcher->setEnabled(true);
        loop.eventDispatcher = dispatcher;
        LuaEngine* engine = LuaEngine::getInstance();
        ScriptEngineManager::getInstance()->setScriptEngine(engine);
        L = engine->getLuaStack()->getLuaState();
        run("scene = kt.Scene:create() scene:retain() layer = kt.Layer:create() scene:addChild(layer) seen = {}");
        scene = global<Scene>("scene");
        layer = global<Layer>("layer");
        ASSERT_TRUE(scene != nullptr && layer != nullptr);
        dispatcher->setRunningSceneProvider([this]() -> EventNode* { return scene; });
        scene->onEnter();
    }

    void TearDown() override
    {
        scene->onExit();
        scene->release();
        run("collectgarbage()");
        PoolManager::getInstance()->getCurrentPool()->clear();
        ScriptEngineManager::getInstance()->removeScriptEngine();
        loop.eventDispatcher = nullptr;
        dispatcher->release();
        luahosttest::resetFileLookup();
    }

    void run(const std::string& code) { ASSERT_EQ(luahosttest::run(L, code), "") << code; }
    std::string eval(const std::string& expr) { return luahosttest::eval(L, expr); }
    template <class T>
    T* global(const char* name)
    {
        return luahosttest::global<T>(L, name);
    }
    void touch(EventTouch::EventCode code)
    {
        EventTouch event;
        event.setEventCode(code);
        event.setTouches({&finger});
        dispatcher->dispatchEvent(&event);
    }
    EventListenerTouchOneByOne* oneByOne() { return dynamic_cast<EventListenerTouchOneByOne*>(layer->getTouchListener()); }

    test::TestLoop loop;
    EventDispatcher* dispatcher = nullptr;
    lua_State* L = nullptr;
    Scene* scene = nullptr;
    Layer* layer = nullptr;
    Touch finger;
};

TEST_F(LayerScriptInputTest, TheStoredSettingsShapeTheLayersTouchListener)
{
    // Enabled before any registration: all at once (no mode stored yet).
    run("layer:setTouchEnabled(true)");
    EXPECT_NE(dynamic_cast<EventListenerTouchAllAtOnce*>(layer->getTouchListener()), nullptr);
    EXPECT_EQ(eval("layer:getTouchMode()"), "0");
    EXPECT_EQ(eval("layer:isSwallowsTouches()"), "false");

    // Registering stores mode 1 and swallowing: the listener is rebuilt one at a time.
    run("layer:registerScriptTouchHandler(function(phase) seen[#seen + 1] = phase return true end)");
    ASSERT_NE(oneByOne(), nullptr);
    EXPECT_TRUE(oneByOne()->isSwallowTouches());
    EXPECT_EQ(oneByOne()->getFixedPriority(), 0);
    finger.setTouchInfo(1, 10, 20);
    touch(EventTouch::EventCode::BEGAN);
    touch(EventTouch::EventCode::CANCELLED);
    EXPECT_EQ(eval("table.concat(seen, ',')"), "began,cancelled");

    // A priority moves it to that fixed priority.
    run("layer:registerScriptTouchHandler(function(phase) seen[#seen + 1] = phase end, false, 5)");
    ASSERT_NE(oneByOne(), nullptr);
    EXPECT_EQ(oneByOne()->getFixedPriority(), 5);

    // Unregistering takes the listener away and keeps the setting; enabling builds it again.
    run("layer:unregisterScriptTouchHandler()");
    EXPECT_EQ(layer->getTouchListener(), nullptr);
    EXPECT_EQ(eval("layer:isTouchEnabled()"), "true");
    run("layer:setTouchEnabled(true)");
    ASSERT_NE(oneByOne(), nullptr);
    EXPECT_EQ(oneByOne()->getFixedPriority(), 5);
    run("layer:setTouchEnabled(false)");
    EXPECT_EQ(layer->getTouchListener(), nullptr);
    EXPECT_EQ(eval("layer:isTouchEnabled()"), "false");

    // On a fresh layer the scripts' swallowing is off until a setting says otherwise.
    run("fresh = kt.Layer:create() scene:addChild(fresh) fresh:setTouchMode(1) fresh:setTouchEnabled(true)");
    auto* fresh = dynamic_cast<EventListenerTouchOneByOne*>(global<Layer>("fresh")->getTouchListener());
    ASSERT_NE(fresh, nullptr);
    EXPECT_FALSE(fresh->isSwallowTouches());
}

TEST_F(LayerScriptInputTest, AccelerationAndKeysKeepTheirSettingWhenUnregistered)
{
    run("layer:registerScriptAccelerateHandler(function(x, y, z, t) seen[#seen + 1] = x .. ' ' .. t end)\n"
        "layer:setAccelerometerEnabled(true)");
    EXPECT_EQ(eval("layer:isAccelerometerEnabled()"), "true");
    Acceleration sample{0.5, -1, 2, 8};
    EventAcceleration event(sample);
    dispatcher->dispatchEvent(&event);
    EXPECT_EQ(eval("table.concat(seen, ',')"), "0.5 8");

    run("layer:unregisterScriptAccelerateHandler()");
    dispatcher->dispatchEvent(&event);
    EXPECT_EQ(eval("#seen"), "1");
    EXPECT_EQ(eval("layer:isAccelerometerEnabled()"), "true");

    run("layer:registerScriptKeypadHandler(function(name) seen[#seen + 1] = name end) layer:setKeyboardEnabled(true)"
        " layer:unregisterScriptKeypadHandler()");
    EXPECT_EQ(eval("layer:isKeyboardEnabled()"), "true");
    // A handler again, but the listener is gone until keys are enabled anew.
    run("layer:registerScriptKeypadHandler(function(name) seen[#seen + 1] = name end)");
    EventKeyboard released(EventKeyboard::KeyCode(7), false);
    dispatcher->dispatchEvent(&released);
    EXPECT_EQ(eval("#seen"), "1");
    run("layer:setKeyboardEnabled(true)");
    dispatcher->dispatchEvent(&released);
    EXPECT_EQ(eval("seen[2]"), "backClicked");
}

} // namespace
