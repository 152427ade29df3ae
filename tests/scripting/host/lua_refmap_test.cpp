// Object references, handler ids and the handler registry through a real
// LuaJIT state and a script engine that detaches dying objects.

#include "lbind_fixture.h"

#include <string>
#include <vector>

using namespace lbindtest;
using kite::ScriptHandlerMgr;
using HT = ScriptHandlerMgr::HandlerType;

class RefMapTest : public LuaFixture {
protected:
    void SetUp() override
    {
        LuaFixture::SetUp();
        register_script_handler_mgr(L);
    }

    // The type recorded for the id, "nil" when there is no record.
    std::string recordedType(int id, void** ptr = nullptr)
    {
        const char* type = lbindfix_recorded_type(L, id, ptr);
        return type != nullptr ? type : "nil";
    }

    bool inValueRoot(void* ptr)
    {
        lua_getfield(L, LUA_REGISTRYINDEX, "lbind_value_root");
        lua_pushlightuserdata(L, ptr);
        lua_rawget(L, -2);
        bool present = !lua_isnil(L, -1);
        lua_pop(L, 2);
        return present;
    }

    int refFunction(const char* code)
    {
        luaL_loadstring(L, code);
        lua_pcall(L, 0, 1, 0);
        int id = lbindfix_ref_function(L, -1, 0);
        lua_pop(L, 1);
        return id;
    }

    bool handlerAlive(int id)
    {
        lbindfix_get_function_by_refid(L, id);
        bool alive = lua_isfunction(L, -1);
        lua_pop(L, 1);
        return alive;
    }
};

TEST_F(RefMapTest, FirstPushRecordsTheObject)
{
    auto* sprite = new TSprite();
    int id = static_cast<int>(sprite->objectID);
    EXPECT_EQ(sprite->luaID, 0);
    // Pushed as its base, it arrives as its most derived registered class.
    setGlobal("s", sprite, "kt.Node");
    EXPECT_EQ(sprite->luaID, id);
    EXPECT_EQ(eval("lbind.type(s)"), "kt.Sprite");
    void* recorded = nullptr;
    EXPECT_EQ(recordedType(id, &recorded), "kt.Sprite");
    EXPECT_EQ(recorded, static_cast<void*>(static_cast<kite::Ref*>(sprite)));
    EXPECT_TRUE(inValueRoot(sprite));
    // A second push keeps the mappings as they were.
    pushObject(static_cast<kite::Ref*>(sprite), "kt.Ref");
    lua_pop(L, 1);
    EXPECT_EQ(recordedType(id), "kt.Sprite");

    // A class without an entry arrives under the fallback type.
    auto* unbound = new TUnbound();
    setGlobal("u", unbound, "kt.Node");
    EXPECT_EQ(eval("lbind.type(u)"), "kt.Node");

    // The value root keeps the userdata (and its fields) through collection.
    run("s.score = 9; s = nil; collectgarbage(); collectgarbage()");
    setGlobal("s", sprite, "kt.Node");
    EXPECT_EQ(eval("s.score"), "9");
    unbound->release();
    sprite->release();
}

TEST_F(RefMapTest, LuaSideLearnsOfDeath)
{
    auto* node = new TNode();
    int id = static_cast<int>(node->objectID);
    setGlobal("n", node, "kt.Node");
    EXPECT_EQ(run("n.score = 5; n:setX(3)"), "");
    EXPECT_EQ(eval("lbind.isnull(n)"), "false");
    node->release();

    EXPECT_EQ(eval("lbind.isnull(n)"), "true");
    EXPECT_EQ(eval("n.score"), "nil");
    EXPECT_EQ(eval("select(2, pcall(n.getX, n))"), "invalid 'self'");
    EXPECT_EQ(eval("select(2, pcall(n.add, n, 1, 2))"), "invalid 'self' in function 'add'");
    EXPECT_EQ(recordedType(id), "nil");
    EXPECT_FALSE(inValueRoot(node));
    // The stale id can be removed again harmlessly.
    EXPECT_EQ(lbindfix_remove_ktobject_by_refid(L, id), -2);
    EXPECT_EQ(lbindfix_remove_ktobject_by_refid(L, 0), -1);

    // The cache no longer knows the address: a new object there gets a new userdata.
    lbind_push_ubox(L, "kt.Node");
    lua_pushlightuserdata(L, node);
    lua_rawget(L, -2);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 2);
}

TEST_F(RefMapTest, ScriptsChangingTheCacheLeaveNoLiveUserdataOfADeadObject)
{
    // The userdata cache lies in the class tables, where a script can reach
    // it. Whatever it does there, an object keeps one userdata while it lives
    // and that userdata holds null once the object is gone.
    const char* const tamperings[] = {
        "kt.Sprite.lbind_ubox = {}",
        "kt.Sprite.lbind_ubox = nil",
        // Entries of two objects swapped.
        "local c, ka, kb = kt.Node.lbind_ubox "
        "for k, v in pairs(c) do if rawequal(v, a) then ka = k elseif rawequal(v, other) then kb = k end end "
        "c[ka], c[kb] = c[kb], c[ka]",
        // A block of another kind (no room for a pointer) in the object's place.
        "local c = kt.Node.lbind_ubox for k, v in pairs(c) do if rawequal(v, a) then c[k] = newproxy() end end",
    };
    for (const char* tamper : tamperings) {
        auto* sprite = new TSprite();
        sprite->x = 5;
        auto* other = new TNode();
        setGlobal("a", sprite, "kt.Node");
        setGlobal("other", other, "kt.Node");
        EXPECT_EQ(run(tamper), "") << tamper;
        setGlobal("b", sprite, "kt.Sprite");
        EXPECT_EQ(eval("rawequal(a, b) and lbind.type(a)"), "kt.Sprite") << tamper;
        EXPECT_EQ(eval("lbind.type(other)"), "kt.Node") << tamper;
        EXPECT_EQ(eval("a:getX()"), "5") << tamper;
        sprite->release();
        EXPECT_EQ(eval("lbind.isnull(a)"), "true") << tamper;
        EXPECT_EQ(eval("select(2, pcall(a.getX, a))"), "invalid 'self'") << tamper;
        EXPECT_FALSE(inValueRoot(sprite)) << tamper;
        EXPECT_EQ(eval("lbind.isnull(other)"), "false") << tamper;
        EXPECT_EQ(run("a, b, other = nil"), "");
        other->release();
        // The next object gets caches as they were made.
        EXPECT_EQ(run("kt.Sprite.lbind_ubox = kt.Ref.lbind_ubox"), "");
    }
}

TEST_F(RefMapTest, RemovalInconsistencies)
{
    // No userdata cached any more.
    auto* other = new TNode();
    setGlobal("o", other, "kt.Node");
    lbind_push_ubox(L, "kt.Node");
    lua_pushlightuserdata(L, other);
    lua_pushnil(L);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    EXPECT_EQ(lbindfix_remove_ktobject_by_refid(L, static_cast<int>(other->objectID)), -3);
    EXPECT_FALSE(inValueRoot(other));
    other->luaID = 0;  // already detached by hand
    other->release();
}

// Many objects pushed, then every third one dying: the records of the others
// (moved about as the record table grows and closes its gaps) still lead to
// their own objects and userdata.
TEST_F(RefMapTest, ManyObjectsKeepTheirOwnRecordsAsOthersDie)
{
    std::vector<TNode*> nodes;
    run("objects = {}");
    for (int i = 0; i < 3000; ++i) {
        auto* node = i % 2 ? new TSprite() : new TNode();
        node->x = i;
        nodes.push_back(node);
        pushObject(node, "kt.Node");
        lua_getglobal(L, "objects");
        lua_insert(L, -2);
        lua_rawseti(L, -2, i + 1);
        lua_pop(L, 1);
    }
    for (int i = 0; i < 3000; i += 3) {
        nodes[i]->release();
        nodes[i] = nullptr;
    }
    for (int i = 0; i < 3000; ++i) {
        std::string n = std::to_string(i + 1);
        if (nodes[i] == nullptr) {
            ASSERT_EQ(eval("lbind.isnull(objects[" + n + "])"), "true") << i;
            continue;
        }
        void* ptr = nullptr;
        ASSERT_EQ(recordedType(static_cast<int>(nodes[i]->objectID), &ptr), i % 2 ? "kt.Sprite" : "kt.Node") << i;
        ASSERT_EQ(ptr, static_cast<void*>(static_cast<kite::Ref*>(nodes[i]))) << i;
        ASSERT_EQ(eval("objects[" + n + "]:getX()"), std::to_string(i)) << i;
    }
    for (TNode* node : nodes) {
        if (node != nullptr) {
            int id = static_cast<int>(node->objectID);
            node->release();
            ASSERT_EQ(recordedType(id), "nil");
        }
    }
    EXPECT_EQ(eval("lbind.isnull(objects[2])"), "true");
}

// Pushes look up the script type of an object's run-time type on every
// push; the answer must follow every change of the type map.
TEST_F(RefMapTest, TypeLookupsFollowEveryChangeOfTheTypeMap)
{
    struct UnregisteredType {};
    const char* name = typeid(UnregisteredType).name();
    const std::string longType = "kt.ATypeWithANameTooLongToBeStoredInline";
    EXPECT_STREQ(lbindfix_lua_type_for(name, "def"), "def");
    g_luaType[name] = longType;
    EXPECT_EQ(lbindfix_lua_type_for(name, "def"), longType);
    EXPECT_EQ(lbindfix_lua_type_for(name, "def"), longType);
    g_luaType[name] = "kt.Other";
    EXPECT_STREQ(lbindfix_lua_type_for(name, "def"), "kt.Other");
    g_luaType.erase(name);
    EXPECT_STREQ(lbindfix_lua_type_for(name, "def"), "def");
    g_luaType[name] = longType;
    EXPECT_EQ(lbindfix_lua_type_for(name, nullptr), longType);
    EXPECT_STREQ(lbindfix_lua_type_for(typeid(TNode).name(), "def"), "kt.Node");
    g_luaType.clear();
    EXPECT_EQ(lbindfix_lua_type_for(name, nullptr), nullptr);
    EXPECT_STREQ(lbindfix_lua_type_for(typeid(TNode).name(), "def"), "def");
}

TEST_F(RefMapTest, FunctionReferences)
{
    lua_pushnumber(L, 4);
    EXPECT_EQ(lbindfix_ref_function(L, -1, 0), 0);
    EXPECT_EQ(lbindfix_ref_function(L, 5, 0), 0);
    lua_pop(L, 1);

    run("f = function() return 1 end");
    lua_getglobal(L, "f");
    int a = lbindfix_ref_function(L, -1, 0);
    int b = lbindfix_ref_function(L, 1, 0);
    lua_pop(L, 1);
    EXPECT_GT(a, 0);
    EXPECT_EQ(b, a + 1);
    lbindfix_get_function_by_refid(L, a);
    lua_getglobal(L, "f");
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    lua_pop(L, 2);
    lbindfix_remove_function_by_refid(L, a);
    EXPECT_FALSE(handlerAlive(a));
    EXPECT_TRUE(handlerAlive(b));
    lbindfix_get_function_by_refid(L, 0);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);

    lbind_Error err{0, 0, nullptr};
    EXPECT_EQ(lbindfix_isfunction(L, 1, "LUA_FUNCTION", 1, &err), 0);  // absent fails even with def
    EXPECT_STREQ(err.type, "[not function]");
}

TEST_F(RefMapTest, OneHandlerPerKind)
{
    auto* mgr = ScriptHandlerMgr::getInstance();
    auto* node = new TNode();
    int first = refFunction("return function() end");
    int second = refFunction("return function() end");
    mgr->addObjectHandler(node, first, HT::NODE);
    mgr->addObjectHandler(node, second, HT::NODE);
    EXPECT_EQ(mgr->getObjectHandler(node, HT::NODE), second);
    EXPECT_EQ(mgr->getObjectHandlers().at(node).size(), 1u);
    EXPECT_FALSE(handlerAlive(first));
    EXPECT_TRUE(handlerAlive(second));

    mgr->removeObjectHandler(node, HT::NODE);
    EXPECT_EQ(mgr->getObjectHandler(node, HT::NODE), 0);
    EXPECT_FALSE(handlerAlive(second));
    EXPECT_EQ(mgr->getObjectHandler(nullptr, HT::NODE), 0);
    mgr->addObjectHandler(static_cast<void*>(nullptr), 5, HT::NODE);
    int unknown = 0;
    mgr->removeObjectAllHandlers(&unknown);  // no entry: nothing happens
    node->release();
    EXPECT_EQ(mgr->getObjectHandlers().count(node), 0u);
}

TEST_F(RefMapTest, CustomKindsNeverCollide)
{
    auto* mgr = ScriptHandlerMgr::getInstance();
    auto* node = new TNode();
    EXPECT_EQ(mgr->addCustomHandler(node, 0), HT::EVENT_CUSTOM_BEGAN);
    EXPECT_EQ(static_cast<int>(mgr->addCustomHandler(node, 0)), 10001);
    mgr->removeObjectHandler(node, HT::EVENT_CUSTOM_BEGAN);
    mgr->removeObjectHandler(node, static_cast<HT>(10001));
    EXPECT_EQ(mgr->addCustomHandler(node, 0), HT::EVENT_CUSTOM_BEGAN);

    // A standard kind added last must not make the next custom kind a
    // standard one (NODE + 1 would be MENU_CLICKED).
    mgr->addObjectHandler(node, 0, HT::NODE);
    int next = static_cast<int>(mgr->addCustomHandler(node, 0));
    EXPECT_EQ(next, 10001);
    auto* other = new TNode();
    mgr->addObjectHandler(other, 0, HT::TOUCHES);
    EXPECT_EQ(mgr->addCustomHandler(other, 0), HT::EVENT_CUSTOM_BEGAN);
    // Every kind of the object stays unique.
    const auto& pairs = mgr->getObjectHandlers().at(node);
    for (size_t i = 0; i < pairs.size(); ++i) {
        for (size_t j = i + 1; j < pairs.size(); ++j) {
            EXPECT_NE(pairs[i].first, pairs[j].first);
        }
    }
    other->release();
    node->release();
}

TEST_F(RefMapTest, HandlersDieWithTheirObject)
{
    auto* mgr = ScriptHandlerMgr::getInstance();
    // An object that never reached Lua.
    auto* hidden = new TNode();
    void* address = hidden;
    int handler = refFunction("return function() end");
    mgr->addObjectHandler(hidden, handler, HT::CALLFUNC);
    mgr->addCustomHandler(hidden, refFunction("return function() end"));
    int removedBefore = engine->removedHandlers;
    hidden->release();
    EXPECT_EQ(engine->removedHandlers, removedBefore + 2);
    EXPECT_FALSE(handlerAlive(handler));
    // Whatever is built at that address next starts without handlers.
    EXPECT_EQ(mgr->getObjectHandler(address, HT::CALLFUNC), 0);
    EXPECT_EQ(mgr->getObjectHandlers().count(address), 0u);

    // An object that has handlers first and reaches Lua later is still
    // detached when it dies.
    auto* late = new TNode();
    mgr->addObjectHandler(late, refFunction("return function() end"), HT::NODE);
    setGlobal("late", late, "kt.Node");
    late->release();
    EXPECT_EQ(eval("lbind.isnull(late)"), "true");
}

TEST_F(RefMapTest, ScriptClass)
{
    auto* node = new TNode();
    setGlobal("n", node, "kt.Node");
    EXPECT_EQ(run("mgr = ScriptHandlerMgr:getInstance()"), "");
    EXPECT_EQ(eval("lbind.type(mgr)"), "ScriptHandlerMgr");
    EXPECT_EQ(eval("rawequal(mgr, ScriptHandlerMgr.getInstance(ScriptHandlerMgr))"), "true");
    EXPECT_EQ(run("called = 0; mgr:registerScriptHandler(n, function() called = called + 1 end, 0.9)"), "");
    int handler = ScriptHandlerMgr::getInstance()->getObjectHandler(node, HT::NODE);
    ASSERT_NE(handler, 0);
    lbindfix_get_function_by_refid(L, handler);
    lua_call(L, 0, 0);
    EXPECT_EQ(eval("called"), "1");
    EXPECT_EQ(run("mgr:registerScriptHandler(n, function() end, 4)"), "");
    EXPECT_NE(ScriptHandlerMgr::getInstance()->getObjectHandler(node, HT::TOUCHES), 0);
    EXPECT_EQ(run("mgr:unregisterScriptHandler(n, 0)"), "");
    EXPECT_EQ(ScriptHandlerMgr::getInstance()->getObjectHandler(node, HT::NODE), 0);
    EXPECT_FALSE(handlerAlive(handler));
    EXPECT_EQ(run("mgr:removeObjectAllHandlers(n)"), "");
    EXPECT_EQ(ScriptHandlerMgr::getInstance()->getObjectHandlers().count(node), 0u);

    struct Case {
        const char* call;
        const char* message;
    } cases[] = {
        {"mgr:registerScriptHandler(n, function() end, 0, 1)",
         "error in function 'registerScriptHandler'.\n     argument #5 is 'number'; '[no object]' expected.\n"},
        {"mgr:registerScriptHandler(n, 3, 0)",
         "error in function 'registerScriptHandler'.\n     argument #3 is 'number'; '[not function]' expected.\n"},
        {"mgr:registerScriptHandler({}, function() end, 0)",
         "error in function 'registerScriptHandler'.\n     argument #2 is 'table'; 'kt.Ref' expected.\n"},
        {"mgr:registerScriptHandler(n, function() end, 'x')",
         "error in function 'registerScriptHandler'.\n     argument #4 is 'string'; 'number' expected.\n"},
        {"mgr:unregisterScriptHandler(n)",
         "error in function 'unregisterScriptHandler'.\n     argument #3 is '[no object]'; 'number' expected.\n"},
        {"mgr:removeObjectAllHandlers(n, n)",
         "error in function 'removeObjectAllHandlers'.\n     argument #3 is 'kt.Node'; '[no object]' expected.\n"},
        {"ScriptHandlerMgr.getInstance(ScriptHandlerMgr, 1)",
         "error in function 'getInstance'.\n     argument #2 is 'number'; '[no object]' expected.\n"},
        {"ScriptHandlerMgr.getInstance(mgr)",
         "error in function 'getInstance'.\n     argument #1 is 'ScriptHandlerMgr'; 'ScriptHandlerMgr' expected.\n"},
        {"ScriptHandlerMgr.registerScriptHandler(nil, n, function() end, 0)",
         "invalid 'scriptHanlderMgr' in function 'lbind_Kite_ScriptHandlerMgr_registerScriptHandler00'\n"},
        {"ScriptHandlerMgr.unregisterScriptHandler(nil, n, 0)",
         "invalid 'scriptHanlderMgr' in function 'lbind_Kite_ScriptHandlerMgr_unregisterScriptHandler00'\n"},
        {"ScriptHandlerMgr.removeObjectAllHandlers(nil, n)",
         "invalid 'scriptHanlderMgr' in function 'lbind_Kite_ScriptHandlerMgr_removeObjectAllHandlers00'\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.call), c.message) << c.call;
    }
    // A nil object registers nothing and keeps no function.
    EXPECT_EQ(run("mgr:registerScriptHandler(nil, function() end, 0)"), "");
    node->release();
}
