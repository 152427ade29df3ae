// The Lua engine and the way native events reach Lua: creation with the
// compatibility scripts, every script event kind delivered by the one route
// with its arguments, the one helper that runs a handler in the call scope,
// the script event listeners, the typed functions of the view, widget and
// armature events, the data-source queries, parseConfig and the protocol
// operations. Classes of higher subsystems are small stand-ins pushed under
// the same script type names.

#include "kite/foundation/EventAcceleration.h"
#include "kite/foundation/EventCustom.h"
#include "kite/foundation/EventDispatcher.h"
#include "kite/foundation/EventKeyboard.h"
#include "kite/foundation/EventListenerAcceleration.h"
#include "kite/foundation/EventListenerCustom.h"
#include "kite/foundation/EventListenerKeyboard.h"
#include "kite/foundation/EventListenerMouse.h"
#include "kite/foundation/EventListenerTouch.h"
#include "kite/foundation/EventMouse.h"
#include "kite/foundation/EventTouch.h"
#include "kite/foundation/ScriptEngine.h"
#include "kite/foundation/Touch.h"
#include "kite/scene/Node.h"
#include "kite/scripting/handwritten/lua_kite_handler_call.h"
#include "kite/scripting/handwritten/lua_kite_manual_core.h"
#include "kite/scripting/handwritten/lua_kite_script_events.h"
#include "kite/scripting/host/LuaEngine.h"
#include "kite/scripting/host/LuaRefMap.h"
#include "kite/scripting/host/LuaScriptHandlerMgr.h"
#include "kite/scripting/host/lbind.h"

#include "scripting/host/lua_host_fixture.h"

#include <typeinfo>

using namespace luahosttest;
using kite::LuaEngine;
using kite::Ref;
using kite::ScriptHandlerMgr;

namespace {

// Stand-ins for engine classes of the scene graph, widgets, extensions and
// armatures.
class FakeNode : public Ref {};
class FakeMenuItem : public FakeNode {};
class FakeLayer : public FakeNode {};
class FakeControl : public FakeLayer {};
class FakeTableView : public FakeLayer {};
class FakeTableViewCell : public FakeNode {};
class FakeWidget : public FakeNode {};
class FakeButton : public FakeWidget {};
class FakeArmature : public FakeNode {};
class FakeBone : public FakeNode {};
// Left out of the table in registerStandIns, so its runtime type has no script name. An event that
// gives no class name for it therefore pushes it as "kt.Ref".
class FakeUnregistered : public Ref {};

// One row of the registration table. The module and name say where the class table sits in Lua,
// type and base are the full script type names, and runtimeName is the typeid key that leads from
// a C++ object back to its script type.
struct StandIn {
    const char* module;
    const char* name;
    const char* type;
    const char* base;
    const char* runtimeName;
};

void registerStandIns(lua_State* L)
{
    const StandIn standIns[] = {
        {"kt", "Node", "kt.Node", "kt.Ref", typeid(FakeNode).name()},
        {"kt", "MenuItem", "kt.MenuItem", "kt.Node", typeid(FakeMenuItem).name()},
        {"kt", "Layer", "kt.Layer", "kt.Node", typeid(FakeLayer).name()},
        {"kt", "Control", "kt.Control", "kt.Layer", typeid(FakeControl).name()},
        {"kt", "TableView", "kt.TableView", "kt.Layer", typeid(FakeTableView).name()},
        {"kt", "TableViewCell", "kt.TableViewCell", "kt.Node", typeid(FakeTableViewCell).name()},
        {"ktui", "Widget", "ktui.Widget", "kt.Node", typeid(FakeWidget).name()},
        {"ktui", "Button", "ktui.Button", "ktui.Widget", typeid(FakeButton).name()},
        {"kts", "Armature", "kts.Armature", "kt.Node", typeid(FakeArmature).name()},
        {"kts", "Bone", "kts.Bone", "kt.Node", typeid(FakeBone).name()},
    };
    // A pass of its own, so that all type names are declared before the next loop links classes to
    // their bases by name.
    for (const StandIn& s : standIns) {
        lbind_usertype(L, s.type);
    }
    for (const StandIn& s : standIns) {
        // The null module is the global scope, and the named module opens inside it. The two
        // lbind_endmodule calls close both again, so each row starts from the same stack.
        lbind_module(L, nullptr, 0);
        lbind_beginmodule(L, nullptr);
        lbind_module(L, s.module, 0);
        lbind_beginmodule(L, s.module);
        lbind_cclass(L, s.name, s.type, s.base, nullptr);
        lbind_endmodule(L);
        lbind_endmodule(L);
        // This entry is what makes a pushed object show its most derived type: a FakeButton handed
        // over as a plain Ref arrives in Lua as "ktui.Button".
        g_luaType[s.runtimeName] = s.type;
    }
}

// Describes the arguments of the last recorded handler call: userdata by
// script type, tables by their elements, everything else by tostring.
const char* const kDescribe = R"(
function describeGot()
  local function one(v)
    if type(v) == 'userdata' then return lbind.type(v) end
    if type(v) == 'table' then
      local parts = {}
      for i = 1, #v do parts[#parts + 1] = one(v[i]) end
      return '{' .. table.concat(parts, ',') .. '}'
    end
    return tostring(v)
  end
  local parts = {}
  for i = 1, got.n do parts[#parts + 1] = one(got[i]) end
  return table.concat(parts, ' ')
end
)";

kite::Vec2 flipY(const kite::Vec2& p)
{
    return kite::Vec2(p.x, 640.0f - p.y);
}

class LuaEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The lookup paths have to be in place before the engine starts, because its creation
        // already searches them for the compatibility scripts.
        useFileLookup(luaDataDir() + "writable", luaDataDir() + "bundle");
        // Drops messages logged earlier, so that a later takeErrors() returns this test's own
        // errors.
        takeErrors();
        startEngine();
    }

    // The order matters: objects go first, then the engine, and last the process-wide state that
    // would otherwise reach the next test.
    void TearDown() override
    {
        // Objects die while the engine can still detach their Lua side.
        for (Ref* object : objects) {
            object->release();
        }
        // Autoreleased objects, such as the node from Node::create(), hold a reference in the
        // pool. Clearing it here lets them die before the engine is removed.
        kite::PoolManager::getInstance()->getCurrentPool()->clear();
        kite::ScriptEngineManager::getInstance()->removeScriptEngine();
        kite::Touch::setViewToGLConverter(nullptr);
        kite::__NotificationCenter::getInstance()->removeAllObservers();
        resetFileLookup();
    }

    void startEngine()
    {
        engine = LuaEngine::getInstance();
        kite::ScriptEngineManager::getInstance()->setScriptEngine(engine);
        L = engine->getLuaStack()->getLuaState();
        ASSERT_NE(L, nullptr);
        registerStandIns(L);
        ASSERT_EQ(run(L, kDescribe), "");
    }

    // Creates an object whose first reference belongs to the fixture and is released in TearDown.
    // A test must not release such an object itself; one that has to die earlier is created with
    // plain new.
    template <class T, class... Args>
    T* make(Args&&... args)
    {
        T* object = new T(std::forward<Args>(args)...);
        objects.push_back(object);
        return object;
    }

    // A handler that records its arguments in `got` and returns `ret`.
    int recorder(const std::string& ret = "nil")
    {
        // `ret` is pasted in as Lua source, so "7" returns a number and "true" a boolean. The
        // count comes from select('#', ...), which also counts nil arguments that the length
        // operator could miss.
        return refFunction(L, "return function(...) got = {n = select('#', ...), ...} calls = (calls or 0) + 1 return " +
                                  ret + " end");
    }

    // Attaches a recorder to an object under a numeric handler kind. Adding a second handler of
    // the same kind replaces the first. The handler id is returned for tests that check what
    // becomes of it.
    int on(Ref* object, int kind, const std::string& ret = "nil")
    {
        int handler = recorder(ret);
        ScriptHandlerMgr::getInstance()->addObjectHandler(object, handler,
                                                          static_cast<ScriptHandlerMgr::HandlerType>(kind));
        return handler;
    }

    // Describes the last recorded call, which stays in place when a later event calls nothing. A
    // test that expects no call must therefore compare calls() instead.
    std::string got() { return eval(L, "describeGot()"); }
    // The leading "0" keeps std::stoi from throwing on empty text and does not change a number:
    // "5" becomes "05", which is still 5.
    int calls() { return std::stoi("0" + eval(L, "calls or 0")); }

    // The event only points at the caller's record, so `data` must be of the type that belongs to
    // `kind` and must outlive the call.
    int send(kite::ScriptEventKind kind, void* data)
    {
        kite::ScriptEvent event(kind, data);
        return engine->sendEvent(&event);
    }

    template <class T>
    T* global(const char* name)
    {
        // The qualified name is needed, because inside the class a plain `global` would find this
        // member and not the free function.
        return luahosttest::global<T>(L, name);
    }

    LuaEngine* engine = nullptr;
    lua_State* L = nullptr;
    // Holds one reference for each entry, given back in TearDown.
    std::vector<Ref*> objects;
};

} // namespace

TEST_F(LuaEngineTest, CreationRunsTheCompatibilityScriptsFromTheSearchPaths)
{
    EXPECT_EQ(engine->getScriptType(), kite::kScriptTypeLua);
    EXPECT_EQ(LuaEngine::getInstance(), engine);
    // The writable copy of the first script wins over the bundled one.
    EXPECT_EQ(eval(L, "table.concat(__compat, ',')"), "enum:writable,class:bundle,deprecated:bundle");
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_TRUE(takeErrors().empty());
}

TEST_F(LuaEngineTest, MissingCompatibilityScriptsAreSkippedAndTheOwnOnesLoad)
{
    // The scripts run when the engine is created, so the one from SetUp has to go before other
    // search paths can show an effect.
    kite::ScriptEngineManager::getInstance()->removeScriptEngine();
    std::string empty = luaDataDir() + "empty";
    useFileLookup(empty, empty);
    // Capturing has to begin before the engine starts, as a missing-file line would be printed
    // during its creation.
    testing::internal::CaptureStdout();
    startEngine();
    // Skipped silently: no missing-file line for them.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(eval(L, "__compat"), "nil");
    EXPECT_TRUE(takeErrors().empty());

    kite::ScriptEngineManager::getInstance()->removeScriptEngine();
    // The writable directory stays empty, so the second start can only find the scripts in the
    // project's own script directory.
    useFileLookup(empty, std::string(KITE_TEST_DATA_DIR) + "/../../kite/scripting/script");
    startEngine();
    EXPECT_TRUE(takeErrors().empty());
    // A boolean result of a chunk comes back as an integer, so true is 1. A missing table would
    // make the expression false and the result 0.
    EXPECT_EQ(engine->executeString("return type(kt) == 'table' and type(ScriptHandlerMgr) == 'table'"), 1);
}

TEST_F(LuaEngineTest, NodeEvents)
{
    auto* node = make<FakeNode>();
    on(node, 0, "7");
    const char* names[] = {"enter", "exit", "enterTransitionFinish", "exitTransitionStart", "cleanup"};
    for (int action = 0; action < 5; ++action) {
        // The record carries the address of the action number, not its value, so `action` has to
        // stay alive until send() returns.
        kite::ScriptEventObjectData data(node, &action);
        EXPECT_EQ(send(kite::kNodeEvent, &data), 7);
        EXPECT_EQ(got(), names[action]);
    }
    // The valid actions are 0 to 4, so 5 is the first value without a name. The count of 5 below
    // comes from the loop alone and shows that the handler was not called a sixth time.
    int unknown = 5;
    kite::ScriptEventObjectData data(node, &unknown);
    EXPECT_EQ(send(kite::kNodeEvent, &data), 0);
    EXPECT_EQ(calls(), 5);

    // A record without a value, an event without a record and no event at all each give 0 and
    // leave the Lua stack empty.
    kite::ScriptEventObjectData noValue(node, nullptr);
    EXPECT_EQ(send(kite::kNodeEvent, &noValue), 0);
    EXPECT_EQ(send(kite::kNodeEvent, nullptr), 0);
    EXPECT_EQ(engine->sendEvent(nullptr), 0);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaEngineTest, MenuItemCallFuncAndScheduleEvents)
{
    auto* item = make<FakeMenuItem>();
    on(item, 1, "true");
    kite::ScriptEventObjectData tap(item);
    EXPECT_EQ(send(kite::kMenuClickedEvent, &tap), 1);
    EXPECT_EQ(got(), "-1 kt.MenuItem");  // not a node: no tag
    kite::Node* node = kite::Node::create();
    // create() returns an autoreleased node. The extra retain gives the fixture a reference of its
    // own, which matches the release in TearDown.
    node->retain();
    objects.push_back(node);
    node->setTag(42);
    on(node, 1, "true");
    kite::ScriptEventObjectData tapNode(node);
    EXPECT_EQ(send(kite::kMenuClickedEvent, &tapNode), 1);
    EXPECT_EQ(got(), "42 kt.Node");  // the binding reads the node's own tag; a plain node keeps its type

    auto* action = make<FakeNode>();
    auto* target = make<FakeButton>();
    // The handler belongs to the action, while the target is only the argument. Without a target
    // the handler still runs, with no arguments at all.
    on(action, 2, "3");
    kite::ScriptEventObjectData withTarget(action, target);
    EXPECT_EQ(send(kite::kCallFuncEvent, &withTarget), 3);
    EXPECT_EQ(got(), "ktui.Button");
    kite::ScriptEventObjectData withoutTarget(action);
    EXPECT_EQ(send(kite::kCallFuncEvent, &withoutTarget), 3);
    EXPECT_EQ(eval(L, "got.n"), "0");

    // A schedule record names its handler directly instead of an object to look it up on, so
    // handler 0 simply means there is nothing to call.
    kite::ScriptScheduleData tick(recorder("2"), 0.25f);
    EXPECT_EQ(send(kite::kScheduleEvent, &tick), 2);
    EXPECT_EQ(got(), "0.25");
    kite::ScriptScheduleData none(0, 0.25f);
    EXPECT_EQ(send(kite::kScheduleEvent, &none), 0);
}

TEST_F(LuaEngineTest, LayerTouchKeypadAndAccelerometerEvents)
{
    kite::Touch::setViewToGLConverter(&flipY);
    auto* layer = make<FakeLayer>();
    on(layer, 4, "1");
    auto* touch = make<kite::Touch>();
    // The arguments are id, x and y. The converter turns y = 20 into 640 - 20 = 620, and the
    // single-touch event passes no id.
    touch->setTouchInfo(5, 10, 20);

    kite::ScriptTouchData ended(2, layer, touch, nullptr);
    EXPECT_EQ(send(kite::kTouchEvent, &ended), 1);
    EXPECT_EQ(got(), "ended 10 620");
    kite::ScriptTouchData noTouch(2, layer, nullptr, nullptr);
    EXPECT_EQ(send(kite::kTouchEvent, &noTouch), 0);
    // Phase 4 has no event name, so the result is 0 even though the layer has a touch handler that
    // returns 1.
    kite::ScriptTouchData badPhase(4, layer, touch, nullptr);
    EXPECT_EQ(send(kite::kTouchEvent, &badPhase), 0);

    std::vector<kite::Touch*> touches;
    for (int i = 1; i <= 3; ++i) {
        auto* t = make<kite::Touch>();
        // Touch i gets id 11 * i and position (i, 100 * i). The handler receives one flat table of
        // x, y, id triples, so the first touch becomes 1, 540, 11.
        t->setTouchInfo(i * 11, static_cast<float>(i), static_cast<float>(100 * i));
        touches.push_back(t);
    }
    kite::ScriptTouchesData moved(1, layer, &touches, nullptr);
    EXPECT_EQ(send(kite::kTouchesEvent, &moved), 1);
    EXPECT_EQ(got(), "moved {1,540,11,2,440,22,3,340,33}");
    // An empty list calls no handler, in contrast to passing the handler an empty table.
    std::vector<kite::Touch*> noTouches;
    kite::ScriptTouchesData empty(1, layer, &noTouches, nullptr);
    EXPECT_EQ(send(kite::kTouchesEvent, &empty), 0);

    on(layer, 5);
    const std::pair<int, const char*> keys[] = {{7, "backClicked"}, {15, "menuClicked"}, {3, nullptr}};
    for (const auto& [code, name] : keys) {
        // The count is taken for each key, because for code 3 `got` would still hold the text of
        // the key before it.
        int before = calls();
        kite::ScriptKeypadData key(code, layer);
        send(kite::kKeypadEvent, &key);
        if (name != nullptr) {
            EXPECT_EQ(got(), name);
            EXPECT_EQ(calls(), before + 1);
        } else {
            EXPECT_EQ(calls(), before);
        }
    }

    on(layer, 6, "0");
    // 0.1 as a float is about 0.100000001490116, which Lua prints with 14 digits. -0.5 and 1234.5
    // fit a float exactly and come through unchanged.
    kite::Acceleration acc{0.1, -0.5, 9.81, 1234.5};
    kite::ScriptEventObjectData shake(layer, &acc);
    EXPECT_EQ(send(kite::kAccelerometerEvent, &shake), 0);
    // Each value rounded to a float on the way.
    EXPECT_EQ(got(), "0.10000000149012 -0.5 9.8100004196167 1234.5");
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaEngineTest, ControlAndCommonEvents)
{
    auto* control = make<FakeControl>();
    on(control, 7, "11");
    ASSERT_EQ(run(L, "controlKinds = {}"), "");
    // This handler leaves `calls` alone and adds to controlKinds instead, so the two counters tell
    // which of the control's handlers ran.
    int upInside = refFunction(L, "return function(c, m) got = {n = 2, c, m} controlKinds[#controlKinds + 1] = 12 "
                                  "return 12 end");
    ScriptHandlerMgr::getInstance()->addObjectHandler(control, upInside,
                                                      ScriptHandlerMgr::HandlerType::CONTROL_TOUCH_UP_INSIDE);
    // The mask is 1 + 32 + 256 = 289. Each set bit with a handler causes one call that gets the
    // whole mask, and the result is 12 from the bit 5 handler, neither 11 nor the sum 23.
    int mask = (1 << 0) | (1 << 5) | (1 << 8);  // bit 8 has no handler
    kite::ScriptEventObjectData data(control, &mask);
    EXPECT_EQ(send(kite::kControlEvent, &data), 12);
    EXPECT_EQ(calls(), 1);
    EXPECT_EQ(eval(L, "#controlKinds"), "1");
    EXPECT_EQ(got(), "kt.Control 289");

    auto* button = make<FakeButton>();
    auto* plain = make<FakeUnregistered>();
    struct Case {
        const char* name;
        Ref* source;
        const char* className;
        const char* expected;
    };
    // An empty class name leaves the script type to the object's runtime type, and a given one is
    // used as it stands. A null source drops the second argument, so only the event name arrives.
    const Case cases[] = {
        {"changed", button, "", "changed ktui.Button"},  // most derived type
        {"began", plain, "", "began kt.Ref"},
        {"ended", plain, "kt.Node", "ended kt.Node"},
        {"return", nullptr, nullptr, "return"},
    };
    int handler = recorder("true");
    for (const Case& c : cases) {
        kite::ScriptCommonEventData common(handler, c.name, c.source, c.className);
        EXPECT_EQ(send(kite::kCommonEvent, &common), 1);
        EXPECT_EQ(got(), c.expected);
    }
    // The event name is cut to 63 characters, so names that differ only after that point would
    // look the same to a script.
    std::string longName(100, 'n');
    kite::ScriptCommonEventData truncated(handler, longName.c_str());
    send(kite::kCommonEvent, &truncated);
    EXPECT_EQ(got(), std::string(63, 'n'));

    kite::ScriptCommonEventData noHandler(0, "x");
    EXPECT_EQ(send(kite::kCommonEvent, &noHandler), 0);
    int component = 0;
    kite::ScriptEventObjectData componentData(button, &component);
    EXPECT_EQ(send(kite::kComponentEvent, &componentData), 0);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaEngineTest, FailingHandlersAreLoggedAndEventsGoOn)
{
    auto* node = make<FakeNode>();
    int failing = refFunction(L, "return function(name) error('handler failed on ' .. name) end");
    // The handler raises on purpose. Its error must end inside the engine as one log entry with a
    // traceback, and the sender sees only the result 0.
    ScriptHandlerMgr::getInstance()->addObjectHandler(node, failing, ScriptHandlerMgr::HandlerType::NODE);
    int enter = 0;
    kite::ScriptEventObjectData data(node, &enter);
    EXPECT_EQ(send(kite::kNodeEvent, &data), 0);
    std::vector<std::string> errors = takeErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("handler failed on enter"), std::string::npos);
    EXPECT_NE(errors[0].find("stack traceback:"), std::string::npos);

    // Replaces the failing handler on the same node, which shows that the error left neither the
    // engine nor the object unusable.
    on(node, 0, "4");
    EXPECT_EQ(send(kite::kNodeEvent, &data), 4);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaEngineTest, FinalizerErrorsWhileEventsArePreparedStayInTheEngine)
{
    // Any allocation may run a script's finalizer, and this LuaJIT raises the
    // finalizer's error where the allocation happened: also while an event's
    // arguments are pushed, before the handler's protected call.
    ASSERT_EQ(run(L, "for i = 1, 20 do local p = newproxy(true) "
                     "getmetatable(p).__gc = function() error('finalizer') end end"),
              "");
    auto* node = make<FakeNode>();
    int handler = refFunction(L, "return function() calls = (calls or 0) + 1 end");
    int sent = 0;
    for (int i = 0; i < 20000; ++i) {
        // The number makes each name a new Lua string. A repeated name would be found among the
        // interned strings and would not allocate, so fewer finalizers would get a chance to run
        // here.
        std::string name = "event" + std::to_string(i);
        kite::ScriptCommonEventData common(handler, name.c_str(), node, "kt.Node");
        send(kite::kCommonEvent, &common);
        // Sends through a second kind as well, so that preparing a schedule event meets the
        // finalizers too.
        kite::ScriptScheduleData schedule(handler, 0.5f);
        send(kite::kScheduleEvent, &schedule);
        sent += 2;
    }
    EXPECT_EQ(lua_gettop(L), 0);
    // The handlers whose calls met a finalizer's error fail; the others run.
    EXPECT_GT(calls(), sent - 100);
    // An event calls its handler at most once. The 20 finalizers can each raise one error, so the
    // lower bound of 100 lost calls out of 40000 leaves ample room.
    EXPECT_LE(calls(), sent);

    // The same for code and global functions the engine runs.
    ASSERT_EQ(run(L, "for i = 1, 20 do local p = newproxy(true) "
                     "getmetatable(p).__gc = function() error('finalizer') end end "
                     "function bump() ran = (ran or 0) + 1 return 1 end"),
              "");
    int ok = 0;
    for (int i = 0; i < 20000; ++i) {
        // A different text in each round forces new strings while the chunk is compiled and run.
        std::string code = "local s = '" + std::to_string(i) + "' .. 'x' return bump()";
        // bump() returns 1 and a failed run gives 0, so `ok` counts the successful runs out of 2 *
        // 20000 = 40000.
        ok += engine->executeString(code.c_str());
        ok += engine->executeGlobalFunction("bump");
    }
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_GT(ok, 40000 - 100);
    // `ran` may exceed `ok`, because an error can strike after bump() has raised its counter but
    // before its result is back in C++.
    EXPECT_GE(std::stoi(eval(L, "ran")), ok);
}

TEST_F(LuaEngineTest, ViewWidgetAndArmatureEventsThroughTheirTypedFunctions)
{
    using HT = ScriptHandlerMgr::HandlerType;
    auto* view = make<FakeTableView>();
    auto* cell = make<FakeTableViewCell>();
    on(view, 21, "5");
    EXPECT_EQ(kite::sendTableViewEvent(view, HT::SCROLLVIEW_SCROLL), 5);
    EXPECT_EQ(got(), "kt.TableView");

    on(view, 23, "6");
    EXPECT_EQ(kite::sendTableViewEvent(view, HT::TABLECELL_TOUCHED, cell), 6);
    EXPECT_EQ(got(), "kt.TableView kt.TableViewCell");
    // The view has a handler for this kind, but without a cell the event is dropped before the
    // handler is called.
    EXPECT_EQ(kite::sendTableViewEvent(view, HT::TABLECELL_TOUCHED, nullptr), 0);

    // Two further kinds, one sent with an integer and one with no arguments. The different
    // results, 1 and 2, show that each function reached the handler of its own kind.
    on(view, 31, "1");
    on(view, 32, "2");
    EXPECT_EQ(kite::sendIntValueEvent(view, static_cast<HT>(31), 9), 1);
    EXPECT_EQ(got(), "9");
    EXPECT_EQ(kite::sendPlainEvent(view, static_cast<HT>(32)), 2);
    EXPECT_EQ(eval(L, "got.n"), "0");

    auto* listener = make<FakeNode>();
    auto* button = make<FakeButton>();
    on(listener, 34, "1");
    EXPECT_EQ(kite::sendWidgetEvent(listener, button, 2), 0);  // whatever the handler returns
    EXPECT_EQ(got(), "ktui.Button 2");

    auto* wrapper = make<FakeNode>();
    on(wrapper, 35, "1");
    // The armature made in the argument list belongs to the fixture as well, so it outlives the
    // call.
    EXPECT_EQ(kite::sendArmatureMovementEvent(wrapper, make<FakeArmature>(), 1, "walk"), 0);
    EXPECT_EQ(got(), "kts.Armature 1 walk");
    EXPECT_EQ(kite::sendArmatureFrameEvent(wrapper, make<FakeBone>(), "hit", 3, 4), 0);
    EXPECT_EQ(got(), "kts.Bone hit 3 4");
    EXPECT_EQ(kite::sendArmatureLoadingEvent(wrapper, 0.5f), 0);
    EXPECT_EQ(got(), "0.5");

    // Objects without a handler of the kind call nothing.
    int before = calls();
    auto* bare = make<FakeNode>();
    EXPECT_EQ(kite::sendWidgetEvent(bare, button, 2), 0);
    EXPECT_EQ(kite::sendArmatureLoadingEvent(bare, 0.5f), 0);
    EXPECT_EQ(kite::sendTableViewEvent(bare, HT::SCROLLVIEW_SCROLL), 0);
    // A null object is treated like one without handlers: the result is 0 and nothing is looked up
    // in Lua.
    EXPECT_EQ(kite::sendTableViewEvent(nullptr, HT::SCROLLVIEW_SCROLL), 0);
    EXPECT_EQ(calls(), before);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaEngineTest, OneRouteCarriesEveryScriptEvent)
{
    // Without a route an event reaches no script.
    auto* node = make<FakeNode>();
    on(node, 0, "7");
    int enter = 0;
    kite::ScriptEventObjectData data(node, &enter);
    // The route is static state of the engine class and TearDown does not restore it, so this test
    // has to put the normal route back before it ends.
    LuaEngine::setScriptEventRoute(nullptr);
    EXPECT_EQ(send(kite::kNodeEvent, &data), 0);
    EXPECT_EQ(calls(), 0);

    // Another route receives every kind, the engine's stack and the record.
    static int seenKind = -1;
    // Both variables are static so that the lambda can write to them without capturing anything.
    static const void* seenData = nullptr;
    LuaEngine::setScriptEventRoute([](kite::LuaStack& stack, const kite::ScriptEvent& event) {
        seenKind = event.kind;
        seenData = event.data;
        return stack.getLuaState() != nullptr ? 40 : 0;
    });
    int number = 11;
    // 40 is not a kind the normal route handles. The engine passes it on unchecked, with the data
    // pointer unchanged, and returns what the route returns.
    EXPECT_EQ(send(static_cast<kite::ScriptEventKind>(40), &number), 40);
    EXPECT_EQ(seenKind, 40);
    EXPECT_EQ(seenData, &number);

    LuaEngine::setScriptEventRoute(kite::routeScriptEvent);
    EXPECT_EQ(send(kite::kNodeEvent, &data), 7);
    EXPECT_EQ(got(), "enter");
    EXPECT_EQ(send(static_cast<kite::ScriptEventKind>(40), &number), 0);  // a kind the route does not know
    EXPECT_EQ(calls(), 1);
}

TEST_F(LuaEngineTest, TheHandlerCallRunsInTheCallScopeAndEmptiesTheStack)
{
    kite::LuaStack* stack = engine->getLuaStack();
    int pushes = 0;
    // A push function leaves its values on the stack and returns how many there are; that number
    // becomes the argument count of the call.
    auto pushTwo = [&](kite::LuaStack& s) {
        ++pushes;
        s.pushString("a");
        s.pushInt(2);
        return 2;
    };
    EXPECT_EQ(kite::callScriptHandler(stack, recorder("9"), pushTwo), 9);
    EXPECT_EQ(got(), "a 2");
    EXPECT_EQ(lua_gettop(L), 0);

    // No handler, no stack: nothing is pushed or called.
    EXPECT_EQ(kite::callScriptHandler(stack, 0, pushTwo), 0);
    EXPECT_EQ(kite::callScriptHandler(nullptr, recorder("9"), pushTwo), 0);
    // Still 1 from the first call: with no handler or no stack the push function itself is
    // skipped, not just the handler.
    EXPECT_EQ(pushes, 1);
    EXPECT_EQ(calls(), 1);

    // The installed engine's stack when none is named.
    EXPECT_EQ(kite::installedScriptStack(), stack);
    EXPECT_EQ(kite::callScriptHandler(recorder("true"), [](kite::LuaStack&) { return 0; }), 1);
    EXPECT_EQ(eval(L, "got.n"), "0");

    // An error in the pushes or in the handler is logged and gives 0.
    takeErrors();
    // luaL_error does not return, so this works only because the pushes run inside the protected
    // call together with the handler.
    EXPECT_EQ(kite::callScriptHandler(stack, recorder("1"), [](kite::LuaStack& s) {
                  return luaL_error(s.getLuaState(), "push failed");
              }),
              0);
    EXPECT_TRUE(anyContains(takeErrors(), "push failed"));
    int failing = refFunction(L, "return function() error('handler failed') end");
    EXPECT_EQ(kite::callScriptHandler(stack, failing, pushTwo), 0);
    EXPECT_TRUE(anyContains(takeErrors(), "handler failed"));
    EXPECT_EQ(lua_gettop(L), 0);

    // Inside a script call (a binding sending an event) the caller's values stay.
    lua_pushstring(L, "caller");
    // In a nested call the stack goes back to the height it had before, here 1, and is not
    // emptied. Clearing it would destroy the values of the script that is still running.
    EXPECT_EQ(kite::callScriptHandler(stack, recorder("3"), pushTwo), 3);
    ASSERT_EQ(lua_gettop(L), 1);
    EXPECT_STREQ(lua_tostring(L, 1), "caller");
    lua_settop(L, 0);
}

TEST_F(LuaEngineTest, ScriptEventListenersCallTheirHandlers)
{
    // Each listener gets a recorder under the kind number given to registerScriptHandler, and this
    // installs the matching C++ callback. Kinds left out, such as key release and touch move,
    // leave their callback empty.
    ASSERT_EQ(run(L, "function record(ret) return function(...) got = {n = select('#', ...), ...} "
                     "calls = (calls or 0) + 1 return ret end end\n"
                     "keys = kt.EventListenerKeyboard:create() keys:registerScriptHandler(record(), 38)\n"
                     "touch = kt.EventListenerTouchOneByOne:create() touch:registerScriptHandler(record(true), 40)\n"
                     "touch:registerScriptHandler(record(), 42)\n"
                     "touches = kt.EventListenerTouchAllAtOnce:create() touches:registerScriptHandler(record(), 44)\n"
                     "mouse = kt.EventListenerMouse:create(0) mouse:registerScriptHandler(record(), 48)\n"
                     "acc = kt.EventListenerAcceleration:create(record())\n"
                     "custom = kt.EventListenerCustom:create('custom', record())"),
              "");
    auto* keys = global<kite::EventListenerKeyboard>("keys");
    auto* touch = global<kite::EventListenerTouchOneByOne>("touch");
    auto* touches = global<kite::EventListenerTouchAllAtOnce>("touches");
    auto* mouse = global<kite::EventListenerMouse>("mouse");
    auto* acc = global<kite::EventListenerAcceleration>("acc");
    auto* custom = global<kite::EventListenerCustom>("custom");
    ASSERT_TRUE(keys && touch && touches && mouse && acc && custom);

    kite::Acceleration sample{0.1, -0.5, 9.81, 7.0};
    auto* accEvent = make<kite::EventAcceleration>(sample);
    acc->onAccelerationEvent(&sample, accEvent);
    EXPECT_EQ(got(), "kt.EventAcceleration 0.1 -0.5 9.81 7");  // doubles kept

    auto* dispatcher = make<kite::EventDispatcher>();
    dispatcher->setEnabled(true);
    dispatcher->addEventListenerWithFixedPriority(custom, 1);
    kite::EventCustom customEvent("custom");
    dispatcher->dispatchEvent(&customEvent);
    EXPECT_EQ(got(), "kt.EventCustom");
    dispatcher->removeEventListener(custom);

    auto* key = make<kite::EventKeyboard>(kite::EventKeyboard::KeyCode::KEY_BACK, true);
    // The handler receives the code passed to the callback, so the 7 in the expected text comes
    // from this argument and not from the event object.
    keys->onKeyPressed(kite::EventKeyboard::KeyCode(7), key);
    EXPECT_EQ(got(), "7 kt.EventKeyboard");
    EXPECT_FALSE(keys->onKeyReleased);  // no handler of that kind: no callback

    auto* touchEvent = make<kite::EventTouch>();
    auto* t1 = make<kite::Touch>();
    auto* t2 = make<kite::Touch>();
    EXPECT_TRUE(touch->onTouchBegan(t1, touchEvent));  // the handler's true claims the touch
    EXPECT_EQ(got(), "kt.Touch kt.EventTouch");
    touch->onTouchEnded(t2, touchEvent);
    // The touch is checked for presence only, together with the argument count of 2; when the
    // first argument is nil the expression gives "false".
    EXPECT_EQ(eval(L, "got[1] ~= nil and got.n"), "2");
    EXPECT_FALSE(touch->onTouchMoved);

    touches->onTouchesBegan({t1, t2}, touchEvent);
    EXPECT_EQ(got(), "{kt.Touch,kt.Touch} kt.EventTouch");

    auto* mouseEvent = make<kite::EventMouse>(kite::EventMouse::MouseEventType::MOUSE_DOWN);
    mouse->onMouseDown(mouseEvent);
    EXPECT_EQ(got(), "kt.EventMouse");
    // One call each for acceleration, custom, key, touch began, touch ended, touches began and
    // mouse down makes 7.
    EXPECT_EQ(calls(), 7);

    // Missing values, or a handler that is gone, call nothing.
    EXPECT_FALSE(touch->onTouchBegan(t1, nullptr));
    touches->onTouchesBegan({}, touchEvent);
    mouse->onMouseDown(nullptr);
    acc->onAccelerationEvent(nullptr, accEvent);
    ScriptHandlerMgr::getInstance()->removeObjectHandler(keys, ScriptHandlerMgr::HandlerType::EVENT_KEYBOARD_PRESSED);
    // The callback is still installed after the handler was removed. It looks the handler up at
    // each call, finds none and does nothing.
    keys->onKeyPressed(kite::EventKeyboard::KeyCode(7), key);
    EXPECT_EQ(calls(), 7);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaEngineTest, DataSourceQueriesReturnTheirResultsToTheCollector)
{
    using HT = ScriptHandlerMgr::HandlerType;
    auto* view = make<FakeTableView>();
    auto& mgr = *ScriptHandlerMgr::getInstance();
    // For index 4 this returns 40 and 99. Both values reach the collector, with the last one on
    // top of the stack.
    mgr.addObjectHandler(view, refFunction(L, "return function(v, i) got = {n = 2, v, i} return i * 10, 99 end"),
                         HT::TABLECELL_SIZE_FOR_INDEX);
    // The second return value is surplus: a cell query passes just one result to the collector, so
    // 'extra' does not show up.
    mgr.addObjectHandler(view, refFunction(L, "return function(v, i) return 'cell' .. i, 'extra' end"),
                         HT::TABLECELL_AT_INDEX);
    // Adds 6 to the number of arguments, so 7 proves that the view came alone. Had the index been
    // passed too, the result would be 8.
    mgr.addObjectHandler(view, refFunction(L, "return function(...) return select('#', ...) + 6 end"),
                         HT::TABLEVIEW_NUMS_OF_CELLS);

    std::vector<std::string> seen;
    int counted = 0;
    // The results are on the stack only while the collector runs. It pops exactly `count` values
    // from the top, so it sees them in reverse order.
    auto collect = [&](lua_State* state, int count) {
        counted = count;
        for (int i = 0; i < count; ++i) {
            seen.push_back(lua_tostring(state, -1));
            lua_pop(state, 1);
        }
    };

    // The 1 reports that the query delivered results. The handler's own values are available
    // through the collector only.
    EXPECT_EQ(kite::queryTableView(view, HT::TABLECELL_SIZE_FOR_INDEX, 4, collect), 1);
    EXPECT_EQ(counted, 2);
    EXPECT_EQ(seen, (std::vector<std::string>{"99", "40"}));  // width on top, then height
    EXPECT_EQ(got(), "kt.TableView 4");

    seen.clear();
    EXPECT_EQ(kite::queryTableView(view, HT::TABLECELL_AT_INDEX, 4, collect), 1);
    EXPECT_EQ(counted, 1);
    EXPECT_EQ(seen, (std::vector<std::string>{"cell4"}));

    seen.clear();
    EXPECT_EQ(kite::queryTableView(view, HT::TABLEVIEW_NUMS_OF_CELLS, 4, collect), 1);
    EXPECT_EQ(seen, (std::vector<std::string>{"7"}));  // the view alone
    EXPECT_EQ(lua_gettop(L), 0);

    seen.clear();
    // This kind is an event and not a query, so it gives 0 and the collector is not run.
    EXPECT_EQ(kite::queryTableView(view, HT::TABLECELL_TOUCHED, 4, collect), 0);
    auto* bare = make<FakeTableView>();
    EXPECT_EQ(kite::queryTableView(bare, HT::TABLECELL_AT_INDEX, 4, collect), 0);
    mgr.addObjectHandler(view, refFunction(L, "return function() error('no cell') end"), HT::TABLECELL_AT_INDEX);
    // A handler that raises counts as no answer: the result is 0, the collector is not called and
    // the stack ends up empty.
    EXPECT_EQ(kite::queryTableView(view, HT::TABLECELL_AT_INDEX, 4, collect), 0);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaEngineTest, ParseConfigCallsTheScriptsFunction)
{
    // Until a script defines __onParseConfig the call gives false, without raising an error.
    EXPECT_FALSE(engine->parseConfig(1, "text"));
    ASSERT_EQ(run(L, "function __onParseConfig(kind, text) last = kind .. ':' .. text "
                     "if kind == 1 then return true elseif kind == 2 then return 5 end return 0 end"),
              "");
    // The explicit length keeps the zero byte inside the text. `last` is then "1:" plus three
    // bytes, 5 in all; text cut at the zero would give 3.
    EXPECT_TRUE(engine->parseConfig(1, std::string("a\0b", 3)));
    EXPECT_EQ(eval(L, "#last"), "5");
    // A number counts as true unless it is 0, so kind 2 with its 5 succeeds and kind 3 with its 0
    // does not.
    EXPECT_TRUE(engine->parseConfig(2, "x"));
    EXPECT_FALSE(engine->parseConfig(3, "y"));
    EXPECT_EQ(eval(L, "last"), "3:y");
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaEngineTest, ProtocolOperations)
{
    // A schedule without a handler does not touch the stack.
    lua_pushstring(L, "sentinel");
    EXPECT_EQ(engine->executeSchedule(0, 0.5f), 0);
    EXPECT_EQ(lua_gettop(L), 1);
    lua_settop(L, 0);

    int handler = recorder("8");
    EXPECT_EQ(engine->executeSchedule(handler, 0.5f), 8);
    EXPECT_EQ(got(), "0.5");

    auto* button = make<FakeButton>();
    // With no type name given, the source is pushed by its runtime type, so the script sees
    // "ktui.Button".
    EXPECT_EQ(engine->executeEvent(handler, "evt", button, nullptr), 8);
    EXPECT_EQ(got(), "evt ktui.Button");
    EXPECT_EQ(engine->executeEvent(handler, "evt"), 8);
    EXPECT_EQ(got(), "evt");

    // The notification is delivered by name: the center is asked for the handler observing "note",
    // and a name without an observer gives 0.
    kite::__NotificationCenter::getInstance()->addObserver("note", handler);
    EXPECT_EQ(engine->executeNotificationEvent(kite::__NotificationCenter::getInstance(), "note"), 8);
    EXPECT_EQ(got(), "note");
    EXPECT_EQ(engine->executeNotificationEvent(kite::__NotificationCenter::getInstance(), "other"), 0);

    EXPECT_EQ(engine->executeString("this does not compile"), 0);
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_EQ(engine->executeString("function g() return 6 end return 1"), 1);
    EXPECT_EQ(engine->executeGlobalFunction("g"), 6);
    // Here 0 means the file ran and 1 that it raised an error. That is the opposite sense of
    // executeString, where 0 is also the result of a failure.
    EXPECT_EQ(engine->executeScriptFile("shared.lua"), 0);
    EXPECT_EQ(engine->executeScriptFile("raises.lua"), 1);
    EXPECT_EQ(lua_gettop(L), 0);

    EXPECT_EQ(engine->reallocateScriptHandler(987654), -1);
    // The copy is a second, independent reference to the same Lua function. It still works after
    // the first is removed, while the removed id calls nothing.
    int copy = engine->reallocateScriptHandler(handler);
    EXPECT_NE(copy, handler);
    EXPECT_EQ(lua_gettop(L), 0);
    engine->removeScriptHandler(handler);
    EXPECT_EQ(engine->executeSchedule(copy, 1.5f), 8);
    EXPECT_EQ(engine->executeSchedule(handler, 1.5f), 0);

    EXPECT_FALSE(engine->handleAssert("outside"));
    EXPECT_FALSE(engine->isCalledFromScript());
    EXPECT_EQ(engine->reload(""), 1);
    takeErrors();
}

TEST_F(LuaEngineTest, DyingObjectsLoseTheirLuaSideAndHandlers)
{
    // Made without make(), because the test drops the last reference itself and TearDown would
    // release the object a second time.
    auto* node = new FakeNode();
    engine->getLuaStack()->pushObject(node, "kt.Ref");
    lua_setglobal(L, "n");
    int handler = on(node, 0);
    // The object was pushed as "kt.Ref" but carries its runtime type "kt.Node". The two texts are
    // joined without a space, hence "kt.Nodefalse".
    EXPECT_EQ(eval(L, "lbind.type(n) .. tostring(lbind.isnull(n))"), "kt.Nodefalse");

    node->release();
    EXPECT_EQ(eval(L, "lbind.isnull(n)"), "true");
    EXPECT_EQ(ScriptHandlerMgr::getInstance()->getObjectHandler(node, ScriptHandlerMgr::HandlerType::NODE), 0);
    // The object's death also frees the function reference itself, not just the entry that tied it
    // to the object.
    EXPECT_FALSE(engine->getLuaStack()->pushFunctionByHandler(handler));
}

namespace {

std::string g_traceback;

// Called from Lua so that a script is on the call stack while the traceback is taken. It keeps the
// text and logs the same traceback, which lets the test compare the two.
int probeTraceback(lua_State*)
{
    g_traceback = get_lua_traceback();
    log_lua_traceback();
    return 0;
}

// Reports a failed assertion in the middle of a script. The script does not go on after this call,
// as the unset `reached` in the test shows.
int probeAssert(lua_State*)
{
    LuaEngine::getInstance()->handleAssert("size < 0");
    return 0;
}

} // namespace

TEST_F(LuaEngineTest, TracebacksAndAssertionsWhileScriptsRun)
{
    // With no script running there is nothing to trace, so the text is empty and not just a bare
    // heading.
    EXPECT_EQ(get_lua_traceback(), "");
    lua_register(L, "probeTraceback", probeTraceback);
    lua_register(L, "probeAssert", probeAssert);
    takeErrors();

    // The chunk's name (its text) holds format directives: logged verbatim.
    EXPECT_EQ(engine->executeString("-- %s%d%n\nlocal function outer() probeTraceback() end outer()"), 0);
    EXPECT_NE(g_traceback.find("outer"), std::string::npos) << g_traceback;
    std::vector<std::string> errors = takeErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], g_traceback);
    EXPECT_NE(errors[0].find("%s%d%n"), std::string::npos) << errors[0];

    // Replaces the global function that receives script errors, so the test can read the exact
    // message built for the assertion.
    ASSERT_EQ(run(L, "__G__TRACKBACK__ = function(msg) asserted = msg end"), "");
    EXPECT_EQ(engine->executeString("probeAssert() reached = true"), 0);
    EXPECT_EQ(eval(L, "asserted"), "ASSERT FAILED ON LUA EXECUTE: size < 0");
    EXPECT_EQ(eval(L, "reached"), "nil");
}
