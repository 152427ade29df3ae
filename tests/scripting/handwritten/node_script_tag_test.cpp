// A tapped menu item reaches its Lua handler with its tag: the menu-click
// binding reads the node's tag itself.

#include "kite/foundation/ScriptEngine.h"
#include "kite/scene/Node.h"
#include "kite/scripting/host/LuaEngine.h"
#include "kite/scripting/host/LuaScriptHandlerMgr.h"
#include "kite/scripting/host/LuaStack.h"
#include "scripting/host/lua_host_fixture.h"

#include <gtest/gtest.h>

using namespace kite;

// Sets a Lua function as the click handler of a plain Node, sends a menu event through the engine
// and reads back the global that the function stored. The event carries only the node, so the 42
// must come from the node itself.
TEST(NodeScriptTag, TappedItemReportsItsNodeTag)
{
    luahosttest::useFileLookup(luahosttest::luaDataDir() + "writable", luahosttest::luaDataDir() + "bundle");
    LuaEngine* engine = LuaEngine::getInstance();
    ScriptEngineManager::getInstance()->setScriptEngine(engine);
    lua_State* L = engine->getLuaStack()->getLuaState();

    Node* item = Node::create();
    item->retain();
    item->setTag(42);
    const int handler = luahosttest::refFunction(L, "return function(tag) tapped = tag return 1 end");
    ASSERT_NE(handler, 0);
    ScriptHandlerMgr::getInstance()->addObjectHandler(item, handler, ScriptHandlerMgr::HandlerType::MENU_CLICKED);

    ScriptEventObjectData tap(item);
    ScriptEvent event(kMenuClickedEvent, &tap);
    engine->sendEvent(&event);
    EXPECT_EQ(luahosttest::eval(L, "tapped"), "42");

    // The item is released and the pool cleared while the engine is still installed, so that a
    // dying node can still have its Lua side detached.
    item->release();
    PoolManager::getInstance()->getCurrentPool()->clear();
    ScriptEngineManager::getInstance()->removeScriptEngine();
    luahosttest::resetFileLookup();
}
