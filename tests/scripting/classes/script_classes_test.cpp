// The script classes on the engine's own Lua stack: the shared binding rules
// (counts, forms, conversions, results, silent failure, the logged
// traceback), receivers and object arguments of the wrong class, inheritance,
// and the hand-written handlers of nodes, schedulers and listeners driven by
// injected events.

#include "scripting/host/lua_host_fixture.h"

#include "kite/foundation/EventCustom.h"
#include "kite/foundation/EventDispatcher.h"
#include "kite/foundation/EventKeyboard.h"
#include "kite/foundation/EventTouch.h"
#include "kite/foundation/FileUtils.h"
#include "kite/foundation/Scheduler.h"
#include "kite/foundation/ScriptEngine.h"
#include "kite/foundation/Touch.h"
#include "kite/scene/Layer.h"
#include "kite/scene/Node.h"
#include "kite/scene/Scene.h"
#include "kite/scripting/host/LuaClassBinding.h"
#include "kite/scripting/host/LuaEngine.h"
#include "kite/scripting/host/LuaScriptHandlerMgr.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace kite;

namespace {

// Two node classes of the test's own, described as any class is: one
// registered under "kt.TestSprite" (base kt.Node), one never registered.
class TestSprite : public Node {
public:
    static TestSprite* create()
    {
        auto* sprite = new TestSprite();
        sprite->autorelease();
        return sprite;
    }
    int frame = 7;
};
class UnboundNode : public Node {
public:
    static UnboundNode* create()
    {
        auto* node = new UnboundNode();
        node->autorelease();
        return node;
    }
};

int registerTestSprite(lua_State* L)
{
    using S = LuaBind<TestSprite, "kt.TestSprite">;
    static const LuaMethod methods[] = {
        {"getFrame", S::method<[](TestSprite* s) { return s->frame; }>},
        {"create", S::function<&TestSprite::create>},
    };
    return S::registerClass(L, "kt.Node", methods);
}

std::string tempRoot()
{
    return (std::filesystem::temp_directory_path() / "kite_script_classes").string() + "/";
}

class ScriptClassTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(tempRoot() + "writable");
        std::filesystem::create_directories(tempRoot() + "bundle");
        luahosttest::useFileLookup(tempRoot() + "writable", tempRoot() + "bundle");
        engine = LuaEngine::getInstance();
        ScriptEngineManager::getInstance()->setScriptEngine(engine);
        L = engine->getLuaStack()->getLuaState();
        lua_getglobal(L, "kt");
        registerTestSprite(L);
        lua_pop(L, 1);
        luahosttest::takeErrors();
    }

    void TearDown() override
    {
        PoolManager::getInstance()->getCurrentPool()->clear();
        ScriptEngineManager::getInstance()->removeScriptEngine();
        luahosttest::resetFileLookup();
        luahosttest::takeErrors();
    }

    std::string eval(const std::string& expr) { return luahosttest::eval(L, expr); }
    template <class T>
    T* global(const char* name)
    {
        return luahosttest::global<T>(L, name);
    }
    void run(const std::string& code) { ASSERT_EQ(luahosttest::run(L, code), "") << code; }

    LuaEngine* engine = nullptr;
    lua_State* L = nullptr;
};

TEST_F(ScriptClassTest, ClassesAreRegisteredInTheirModuleWithTheirBases)
{
    EXPECT_EQ(eval("type(kt.Node)"), "table");
    EXPECT_EQ(eval("type(kt.Ref.retain)"), "function");
    EXPECT_EQ(eval("type(kt.Scheduler:new().retain)"), "function");  // through kt.Ref
    // Classes without a base inherit nothing.
    EXPECT_EQ(eval("kt.FileUtils.retain"), "nil");
    EXPECT_EQ(eval("kt.SimpleAudioEngine.release"), "nil");
    // An engine class that the list does not name is not registered.
    EXPECT_EQ(eval("kt.PointArray"), "nil");
    EXPECT_EQ(g_luaType[typeid(Node).name()], "kt.Node");
    EXPECT_EQ(g_typeCast["EventListenerTouchOneByOne"], "kt.EventListenerTouchOneByOne");
    // Hand-written methods are on their classes.
    EXPECT_EQ(eval("type(kt.Node.registerScriptHandler)"), "function");
    EXPECT_EQ(eval("type(kt.EventListenerKeyboard.create)"), "function");
    EXPECT_EQ(eval("type(kt.EventListener.registerScriptHandler)"), "nil");
}

// The shared rules as a table of calls and what they give.
TEST_F(ScriptClassTest, CallsAndOutcomes)
{
    run("n = kt.Node:create() n:retain() other = kt.Node:create() other:retain()");
    struct Case {
        const char* code;   // run first
        const char* expr;   // then evaluated
        const char* value;  // tostring() of it
    };
    const Case cases[] = {
        // A static method called with a dot: the string takes the receiver's place.
        {"made = kt.Node.create('file.png')", "lbind.type(made)", "kt.Node"},
        {"", "select('#', kt.Node.create())", "0"},
        // Extra or missing arguments call nothing and return nothing.
        {"", "select('#', n:getTag(1))", "0"},
        {"n:setPosition(1, 2, 3)", "n:getPositionX()", "0"},
        {"n:setPosition({x = 5})", "n:getPositionX() .. ',' .. n:getPositionY()", "5,0"},
        {"n:setPosition(3, 4)", "n:getPositionY()", "4"},
        {"n:setPosition('7', 4)", "n:getPositionX()", "7"},
        {"n:setPosition('x', 4)", "n:getPositionX()", "7"},
        // A number is not a boolean; nil is false.
        {"n:setVisible(1)", "n:isVisible()", "true"},
        {"n:setVisible(nil)", "n:isVisible()", "false"},
        {"n:setVisible(true)", "n:isVisible()", "true"},
        // Integers: strings that read as numbers, cut toward zero.
        {"n:setTag('12')", "n:getTag()", "12"},
        {"n:setTag(1.9)", "n:getTag()", "1"},
        {"n:setTag(-1.9)", "n:getTag()", "-1"},
        {"n:setTag({})", "n:getTag()", "-1"},
        // Opacity keeps the low 8 bits.
        {"n:setOpacity(300)", "n:getOpacity()", "44"},
        {"n:setOpacity(255.9)", "n:getOpacity()", "255"},
        // Strings: a number gives its text, nil the empty string.
        {"c = kt.Component:create() c:setName(12)", "c:getName()", "12"},
        {"c:setName(nil)", "'[' .. c:getName() .. ']'", "[]"},
        // Tables missing fields give 0; a non-table fails.
        {"n:setColor({r = 10})", "n:getColor().r .. ',' .. n:getColor().g", "10,0"},
        {"n:setColor(5)", "n:getColor().r", "10"},
        {"n:setScale(2)", "n:getScaleX() .. ',' .. n:getScaleY()", "2,2"},
        {"n:setScale(3, 4)", "n:getScaleX() .. ',' .. n:getScaleY()", "3,4"},
        {"n:setContentSize(100, 50)", "n:getContentSize().width .. ',' .. n:getContentSize().height", "100,50"},
        {"n:setContentSize({width = 7, height = 8})", "n:getContentSize().width", "7"},
        {"n:setAnchorPoint(0.5)", "n:getAnchorPoint().x", "0"},
        {"n:setAnchorPoint(0.25, 1)", "n:getAnchorPoint().x", "0.25"},
        // getPosition gives two numbers.
        {"n:setPosition(3, 4) px, py = n:getPosition()", "px .. ',' .. py", "3,4"},
        {"", "select('#', n:getPosition(1, 2, 3))", "0"},
        // Objects: nil passes null, a node of another class is refused.
        {"n:addChild(nil)", "n:getChildrenCount()", "0"},
        {"n:setUserObject(kt.Touch:new())", "n:getChildrenCount()", "0"},
        {"n:addChild(other, 5)", "other:getLocalZOrder() .. ',' .. other:getTag()", "5,-1"},
        {"n:removeChild(other, true, 1, 2)", "n:getChildrenCount()", "1"},
        {"n:removeAllChildren(false)", "n:getChildrenCount()", "0"},
        {"n:addChild(other, 1, 9)", "n:getChildByTag(9) == other", "true"},
        {"", "select('#', n:getChildByTag(77))", "1"},
        {"", "n:getChildByTag(77)", "nil"},
        {"", "n:getParent()", "nil"},
        {"", "other:getParent() == n", "true"},
        // Additional transform: a table, or nil for off.
        {"m = kt.Node:create() m:setPosition(3, 0) m:setAdditionalTransform({a = 1, b = 0, c = 0, d = 1, tx = 10, ty = 0})",
         "m:getNodeToParentTransform()[13]", "13"},
        {"m:setAdditionalTransform(nil)", "m:getNodeToParentTransform()[13]", "3"},
        // Mat4 results are arrays of 16.
        {"", "#n:getNodeToWorldTransform()", "16"},
        // Enumerations that index engine tables are checked.
        {"t = kt.Texture2D:new()", "t:getBitsPerPixelForFormat(2)", "32"},
        {"", "select('#', t:getBitsPerPixelForFormat(99))", "0"},
        {"", "select('#', t:getBitsPerPixelForFormat(-2))", "0"},
        // new on the class table; called without a receiver it does nothing.
        {"s = kt.Scheduler:new()", "s:getTimeScale()", "1"},
        {"", "select('#', kt.Scheduler.new())", "0"},
        {"e = kt.EventCustom:new('hello')", "e:getEventName()", "hello"},
        {"", "select('#', kt.EventCustom:new())", "0"},
        // A touch remembers its start point.
        {"tc = kt.Touch:new() tc:setTouchInfo(1, 10, 20) tc:setTouchInfo(1, 30, 40)",
         "tc:getStartLocationInView().x .. ',' .. tc:getPreviousLocationInView().x .. ',' .. tc:getLocationInView().x",
         "10,10,30"},
    };
    for (const Case& c : cases) {
        if (*c.code != '\0') {
            run(c.code);
        }
        EXPECT_EQ(eval(c.expr), c.value) << c.code << " ; " << c.expr;
    }
    EXPECT_TRUE(luahosttest::takeErrors().empty());
    run("n:removeAllChildren() n:release() other:release()");
}

// Point and size arguments read their fields as lua_getfield reads them,
// whatever holds the field: the table itself, its __index table or function
// (asked in field order), or nothing; and the same when the binding is
// called as a plain function, without the names its registration keeps.
TEST_F(ScriptClassTest, PointAndSizeTablesReadTheirFieldsAsByName)
{
    run("n = kt.Node:create() n:retain() asked = ''");
    lua_getglobal(L, "kt");
    lua_getfield(L, -1, "Node");
    lua_getfield(L, -1, "setPosition");
    lua_pushcfunction(L, lua_tocfunction(L, -1));
    lua_setglobal(L, "plainSetPosition");
    lua_getfield(L, -2, "setContentSize");
    lua_pushcfunction(L, lua_tocfunction(L, -1));
    lua_setglobal(L, "plainSetContentSize");
    lua_pop(L, 4);
    run("function asking(t, k) asked = asked .. k return k == 'y' and 6 or k == 'height' and 9 or nil end");
    struct Case {
        const char* table;
        const char* point;  // x,y read from the table
        const char* size;   // width,height
    };
    const Case cases[] = {
        {"{x = 1.5, y = -2, width = 3, height = 4}", "1.5,-2", "3,4"},
        {"{x = '7', y = ' 0x10 ', width = '8', height = '1e2'}", "7,16", "8,100"},
        {"{x = 'a', y = true, width = {}, height = print}", "0,0", "0,0"},
        {"{}", "0,0", "0,0"},
        {"{1, 2}", "0,0", "0,0"},
        {"{x = 1e39, y = -1e39, width = 1e39, height = 0}", "inf,-inf", "inf,0"},
        {"setmetatable({}, {__index = {x = 3, y = 4, width = 5, height = 6}})", "3,4", "5,6"},
        {"setmetatable({x = 1, width = 2}, {__index = {x = 30, y = 40, width = 50, height = 60}})", "1,40", "2,60"},
        {"setmetatable({x = 'b'}, {__index = {x = 30, y = 40}})", "0,40", "0,0"},
        {"setmetatable({x = 2}, {__index = asking})", "2,6", "0,9"},
        {"setmetatable({}, {__index = asking})", "0,6", "0,9"},
    };
    const char* setters[][2] = {{"n.setPosition", "n.setContentSize"}, {"plainSetPosition", "plainSetContentSize"}};
    for (const auto& setter : setters) {
        for (const Case& c : cases) {
            run(std::string("asked = '' local t = ") + c.table + " " + setter[0] + "(n, t) " + setter[1] + "(n, t)");
            EXPECT_EQ(eval("string.format('%g,%g', n:getPositionX(), n:getPositionY())"), c.point)
                << setter[0] << " " << c.table;
            EXPECT_EQ(eval("string.format('%g,%g', n:getContentSize().width, n:getContentSize().height)"), c.size)
                << setter[1] << " " << c.table;
        }
        // The __index function is asked for the missing fields only, in order.
        run(std::string("asked = '' local t = setmetatable({x = 1}, {__index = asking}) ") + setter[0] + "(n, t)");
        EXPECT_EQ(eval("asked"), "y") << setter[0];
        run(std::string("asked = '' local t = setmetatable({}, {__index = asking}) ") + setter[1] + "(n, t)");
        EXPECT_EQ(eval("asked"), "widthheight") << setter[1];
    }
    // A non-table still fails the form: nothing is called.
    run("n:setPosition(1, 1) n:setPosition('1,2')");
    EXPECT_EQ(eval("n:getPositionX()"), "1");
    EXPECT_TRUE(luahosttest::takeErrors().empty());
    run("n:release()");
}

TEST_F(ScriptClassTest, AddChildLogsTheTracebackWhenNoFormFits)
{
    // Scripts run through the engine, as the game's do, so that a traceback exists.
    auto script = [&](const std::string& code) { ASSERT_EQ(engine->executeString(code.c_str()), 0) << code; };
    script("n = kt.Node:create() child = kt.Node:create()");
    script("function addNumber() n:addChild(5) end addNumber()");
    std::vector<std::string> errors = luahosttest::takeErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("addNumber"), std::string::npos) << errors[0];
    EXPECT_EQ(eval("n:getChildrenCount()"), "0");

    script("n:addChild(child, 1, 2, 3)");
    EXPECT_EQ(luahosttest::takeErrors().size(), 1u);
    script("n:addChild(kt.Touch:new())");  // an object of another class
    EXPECT_EQ(luahosttest::takeErrors().size(), 1u);
    script("n:addChild(nil) n:removeChild(child, true, 1, 2) n:setTag()");
    EXPECT_TRUE(luahosttest::takeErrors().empty());
    script("n:addChild(child)");
    EXPECT_EQ(eval("n:getChildrenCount()"), "1");
    EXPECT_TRUE(luahosttest::takeErrors().empty());
}

TEST_F(ScriptClassTest, ChildrenArriveAsTheirOwnClass)
{
    Scene* parent = Scene::create();
    parent->addChild(TestSprite::create());
    parent->addChild(UnboundNode::create());
    parent->addChild(Node::create());
    parent->addChild(Layer::create());
    luaPushObject(L, parent);
    lua_setglobal(L, "parent");
    run("kids = parent:getChildren()");
    // The unregistered class is left out; the next child takes its index.
    EXPECT_EQ(eval("#kids"), "3");
    EXPECT_EQ(eval("lbind.type(kids[1])"), "kt.TestSprite");
    EXPECT_EQ(eval("lbind.type(kids[2])"), "kt.Node");
    EXPECT_EQ(eval("lbind.type(kids[3])"), "kt.Layer");
    EXPECT_EQ(eval("lbind.type(parent)"), "kt.Scene");
    EXPECT_EQ(eval("kids[3]:getScene() == parent"), "true");
    EXPECT_EQ(eval("kt.Node:create():getScene()"), "nil");
    // Inheritance through the base links: kt.Node and kt.Ref methods on a sprite.
    EXPECT_EQ(eval("kids[1]:getFrame()"), "7");
    EXPECT_EQ(eval("kids[1]:getParent() == parent"), "true");
    EXPECT_EQ(eval("kids[1]:getReferenceCount()"), "2");  // the parent and the autorelease pool
    EXPECT_EQ(eval("kids[2].getFrame"), "nil");
    EXPECT_EQ(eval("#kt.Node:create():getChildren()"), "0");
}

// Every binding refuses a receiver that is not a live object of its class,
// as it refuses a failed conversion: no call, no result.
TEST_F(ScriptClassTest, WrongReceiversMakeNoCall)
{
    run("dead = kt.Node:create()");
    PoolManager::getInstance()->getCurrentPool()->clear();  // its only owner
    run("n = kt.Node:create() n:setTag(3) touch = kt.Touch:new() holder = {['.c_instance'] = n}");
    const char* receivers[] = {"nil", "kt.Node", "5", "'text'", "{}", "touch", "dead", "kt.FileUtils:getInstance()"};
    for (const char* r : receivers) {
        EXPECT_EQ(eval(std::string("select('#', kt.Node.getTag(") + r + "))"), "0") << r;
        EXPECT_EQ(eval(std::string("select('#', kt.Node.setTag(") + r + ", 1))"), "0") << r;
        EXPECT_EQ(eval(std::string("select('#', kt.Node.addChild(") + r + ", kt.Node:create()))"), "0") << r;
        EXPECT_EQ(eval(std::string("select('#', kt.Ref.getReferenceCount(") + r + "))"),
                  std::string(r) == "touch" ? "1" : "0")
            << r;
    }
    luahosttest::takeErrors();
    EXPECT_EQ(eval("kt.Node.getTag(holder)"), "3");  // a table carrying the object counts as it
    EXPECT_EQ(eval("kt.Node.getTag(n)"), "3");
    // Object arguments are checked the same way.
    run("d = kt.EventDispatcher:new() d:setEnabled(true)");
    EXPECT_EQ(eval("select('#', d:addEventListenerWithFixedPriority(n, 1))"), "0");
    run("n:setUserObject(dead)");  // a destroyed object is not nil
    EXPECT_EQ(eval("n:getChildrenCount()"), "0");
}

// A receiver called again and again is checked on every call: once its
// object has died, the next call makes none, and other objects are served.
TEST_F(ScriptClassTest, AReceiverCalledInALoopIsCheckedAgainAfterItDies)
{
    run("n = kt.Node:create() n:setTag(5) s = 0 for i = 1, 3 do s = s + n:getTag() end");
    EXPECT_EQ(eval("s"), "15");
    PoolManager::getInstance()->getCurrentPool()->clear();  // its only owner
    EXPECT_EQ(eval("select('#', n:getTag())"), "0");
    EXPECT_EQ(eval("select('#', n:setPosition({x = 1, y = 2}))"), "0");
    run("m = kt.Node:create() m:setTag(6)");
    EXPECT_EQ(eval("m:getTag() + m:getTag()"), "12");
    EXPECT_EQ(eval("select('#', n:getTag())"), "0");
    luahosttest::takeErrors();
}

TEST_F(ScriptClassTest, NodeEventAndUpdateHandlers)
{
    Scheduler* scheduler = new Scheduler();
    Node* node = Node::create();
    node->retain();
    node->setScheduler(scheduler);
    lbindfix_pushusertype_ktobject(L, static_cast<int>(node->objectID), &node->luaID,
                                   static_cast<void*>(static_cast<Ref*>(node)), "kt.Node");
    lua_setglobal(L, "node");
    run("events = {} node:registerScriptHandler(function(name) events[#events + 1] = name end)");
    run("steps = {} node:scheduleUpdateWithPriorityLua(function(dt) steps[#steps + 1] = dt end, 0)");
    node->onEnter();
    scheduler->update(0.25f);
    scheduler->update(0.5f);
    EXPECT_EQ(eval("events[1]"), "enter");
    EXPECT_EQ(eval("#steps .. ':' .. steps[1] .. ',' .. steps[2]"), "2:0.25,0.5");
    run("node:unscheduleUpdate()");
    scheduler->update(0.5f);
    EXPECT_EQ(eval("#steps"), "2");
    // A handler that is not a function replaces the earlier one: nothing is called.
    run("node:registerScriptHandler(5)");
    node->onExit();
    EXPECT_EQ(eval("#events"), "1");

    // A handler that drops its node's handlers and its last reference while
    // it runs: the node lives until the event is over.
    PoolManager::getInstance()->getCurrentPool()->clear();
    run("node:registerScriptHandler(function(name)\n"
        "  events[#events + 1] = name\n"
        "  node:unregisterScriptHandler()\n"
        "  node:release()\n"
        "end)");
    node->onEnter();
    EXPECT_EQ(eval("events[2]"), "enter");
    EXPECT_EQ(eval("select('#', node:getTag())"), "0");  // gone afterwards
    scheduler->release();
}

TEST_F(ScriptClassTest, ScheduledScriptFunctions)
{
    run("s = kt.Scheduler:new() s:retain() calls = {}\n"
        "id = s:scheduleScriptFunc(function(dt) calls[#calls + 1] = dt end, 0, false)\n"
        "once = s:scheduleScriptFunc(function(dt) s:unscheduleScriptEntry(once) calls.once = (calls.once or 0) + 1 end, 0, false)\n"
        "paused = s:scheduleScriptFunc(function() calls.paused = true end, 0, true)");
    EXPECT_EQ(eval("type(id)"), "number");
    EXPECT_EQ(eval("id ~= once"), "true");
    auto* scheduler = global<Scheduler>("s");
    ASSERT_NE(scheduler, nullptr);
    scheduler->update(0.125f);  // the timers start counting
    scheduler->update(0.25f);
    scheduler->update(0.5f);
    EXPECT_EQ(eval("#calls .. ':' .. calls[1] .. ',' .. calls[2]"), "2:0.25,0.5");
    EXPECT_EQ(eval("calls.once"), "1");
    EXPECT_EQ(eval("calls.paused"), "nil");
    run("s:unscheduleScriptEntry(id) s:unscheduleScriptEntry(-5) s:unscheduleScriptEntry('x')");
    scheduler->update(0.1f);
    EXPECT_EQ(eval("#calls"), "2");
    run("s:release()");
}

// One-at-a-time touch listeners made from Lua, fed touches through a dispatcher.
TEST_F(ScriptClassTest, TouchListenersReceiveInjectedTouches)
{
    run("d = kt.EventDispatcher:new() d:retain() d:setEnabled(true) seen = {}\n"
        "claim = kt.EventListenerTouchOneByOne:create()\n"
        "claim:registerScriptHandler(function(t, e) seen[#seen + 1] = 'began ' .. lbind.type(t) .. ' ' .. lbind.type(e) return true end, 40)\n"
        "claim:registerScriptHandler(function(t) seen[#seen + 1] = 'moved ' .. t:getLocationInView().x end, 41)\n"
        "claim:registerScriptHandler(function(t) seen[#seen + 1] = 'ended' end, 42)\n"
        "claim:registerScriptHandler(function() seen.wrong = true end, 44)\n"
        "d:addEventListenerWithFixedPriority(claim, 1)");
    auto* dispatcher = global<EventDispatcher>("d");
    ASSERT_NE(dispatcher, nullptr);
    PoolManager::getInstance()->getCurrentPool()->clear();  // the dispatcher holds the listener now

    Touch* touch = new Touch();
    auto send = [&](EventTouch::EventCode code, float x) {
        touch->setTouchInfo(1, x, 5);
        EventTouch event;
        event.setEventCode(code);
        event.setTouches({touch});
        dispatcher->dispatchEvent(&event);
    };
    send(EventTouch::EventCode::BEGAN, 1);
    send(EventTouch::EventCode::MOVED, 2);
    send(EventTouch::EventCode::ENDED, 3);
    EXPECT_EQ(eval("seen[1]"), "began kt.Touch kt.EventTouch");
    EXPECT_EQ(eval("seen[2]"), "moved 2");
    EXPECT_EQ(eval("seen[3]"), "ended");
    EXPECT_EQ(eval("seen.wrong"), "nil");

    // A began handler that returns nothing claims nothing; one that removes
    // its own listener from the dispatcher (its last owner) while it runs
    // leaves nothing dangling.
    run("seen = {}\n"
        "claim:registerScriptHandler(function(t) seen[#seen + 1] = 'began' d:removeEventListener(claim) end, 40)");
    send(EventTouch::EventCode::BEGAN, 1);
    send(EventTouch::EventCode::MOVED, 2);
    EXPECT_EQ(eval("#seen .. seen[1]"), "1began");
    touch->release();
    run("d:release()");
}

TEST_F(ScriptClassTest, KeyboardCustomAndClonedListeners)
{
    run("d = kt.EventDispatcher:new() d:retain() d:setEnabled(true) keys = {}\n"
        "k = kt.EventListenerKeyboard:create()\n"
        "k:registerScriptHandler(function(code, e) keys[#keys + 1] = 'down ' .. code .. ' ' .. lbind.type(e) end, 38)\n"
        "k:registerScriptHandler(function(code) keys[#keys + 1] = 'up ' .. code end, 39)\n"
        "copy = k:clone()\n"
        "d:addEventListenerWithFixedPriority(copy, 1)\n"
        "custom = {}\n"
        "c = kt.EventListenerCustom:create('ping', function(e) custom[#custom + 1] = e:getEventName() end)\n"
        "d:addEventListenerWithFixedPriority(c, 1)\n"
        "silent = d:addCustomEventListener('ping', function() custom.silent = true end)");
    EXPECT_EQ(eval("lbind.type(copy)"), "kt.EventListenerKeyboard");
    EXPECT_EQ(eval("lbind.type(silent)"), "kt.EventListenerCustom");
    EXPECT_EQ(eval("select('#', kt.EventListenerMouse:create())"), "0");
    EXPECT_EQ(eval("lbind.type(kt.EventListenerMouse:create(false))"), "kt.EventListenerMouse");
    auto* dispatcher = global<EventDispatcher>("d");
    ASSERT_NE(dispatcher, nullptr);

    // The original's handlers are dropped; the copy keeps the same functions.
    run("k:registerScriptHandler(nil, 38) k:registerScriptHandler(nil, 39)");
    EventKeyboard pressed(EventKeyboard::KeyCode::KEY_A, true);
    EventKeyboard released(EventKeyboard::KeyCode::KEY_A, false);
    dispatcher->dispatchEvent(&pressed);
    dispatcher->dispatchEvent(&released);
    const int code = static_cast<int>(EventKeyboard::KeyCode::KEY_A);
    EXPECT_EQ(eval("keys[1]"), "down " + std::to_string(code) + " kt.EventKeyboard");
    EXPECT_EQ(eval("keys[2]"), "up " + std::to_string(code));

    run("d:dispatchEvent(kt.EventCustom:new('ping')) d:dispatchEvent(kt.EventCustom:new('pong'))");
    EXPECT_EQ(eval("#custom .. custom[1]"), "1ping");
    EXPECT_EQ(eval("custom.silent"), "nil");
    run("d:release()");
}

TEST_F(ScriptClassTest, FilesThroughFileUtils)
{
    {
        std::ofstream out(tempRoot() + "writable/note.txt", std::ios::binary);
        out << "line one\nline two";
    }
    run("fu = kt.FileUtils:getInstance()");
    EXPECT_EQ(eval("fu == kt.FileUtils:getInstance()"), "true");
    EXPECT_EQ(eval("fu:getStringFromFile('note.txt')"), "line one\nline two");
    EXPECT_EQ(eval("'[' .. fu:getStringFromFile('missing.txt') .. ']'"), "[]");
    EXPECT_EQ(eval("fu:isFileExist('note.txt')"), "true");
    EXPECT_EQ(eval("fu:isFileExist('missing.txt')"), "false");
    EXPECT_EQ(eval("fu:fullPathForFilename('note.txt')"), tempRoot() + "writable/note.txt");
    // getSearchPaths gives a new array each call.
    run("paths = fu:getSearchPaths() paths[1] = 'elsewhere/'");
    EXPECT_NE(eval("fu:getSearchPaths()[1]"), "elsewhere/");
    EXPECT_EQ(eval("select('#', fu:setSearchPaths('x'))"), "0");
    // A userdata kept across destroyInstance reaches only the live instance.
    run("kt.FileUtils:destroyInstance()");
    luahosttest::useFileLookup(tempRoot() + "writable", tempRoot() + "bundle");
    run("old = fu fresh = kt.FileUtils:getInstance()");
    if (eval("old == fresh") == "false") {
        EXPECT_EQ(eval("select('#', old:getWritablePath())"), "0");
    }
    EXPECT_EQ(eval("fresh:getStringFromFile('note.txt')"), "line one\nline two");
}

} // namespace
