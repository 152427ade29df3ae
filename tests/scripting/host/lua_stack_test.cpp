// The Lua stack: state preparation and module order, the require loader over
// the file lookup, running code, error tracing, handler calls and their
// results, pushes, and lua-cjson.

#include "kite/foundation/EventCustom.h"
#include "kite/foundation/KTArray.h"
#include "kite/foundation/KTScalars.h"
#include "kite/foundation/KTString.h"
#include "kite/scripting/handwritten/lua_kite_registration.h"
#include "kite/scripting/host/LuaRefMap.h"
#include "kite/scripting/host/LuaStack.h"
#include "kite/scripting/host/LuaValue.h"

#include "scripting/host/lua_host_fixture.h"

#include <climits>
#include <typeinfo>

using namespace luahosttest;
using kite::LuaStack;

namespace {

// Runs Lua snippets and C++ calls against a fresh LuaStack for each test and compares results, log
// entries and Lua stack height. The fixture sets up file lookup and the log sink, then creates and
// retains a stack; eval and run work on its raw state L, while direct calls go through stack.
// Errors gather in a shared capture that takeErrors empties, so a test must drain it before it can
// tie a message to a call. Some tests also alter process-wide data, such as the registration list
// and the type maps, or create a second stack beside the fixture's own.
class LuaStackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The writable directory comes before the bundle; the module search test relies on this
        // order when both could supply 'shared'.
        useFileLookup(luaDataDir() + "writable", luaDataDir() + "bundle");
        kite::setEngineLogSink(&EngineLogCapture::sink);
        stack = LuaStack::create();
        // create() leaves the stack to the autorelease pool, so without this reference a test that
        // clears the pool would close L while still using it.
        stack->retain();
        L = stack->getLuaState();
        ASSERT_NE(L, nullptr);
        // Drops whatever was logged while the stack was created, so that counts such as
        // errors.size() == 1 start from zero.
        takeErrors();
        EngineLogCapture::take();
    }

    void TearDown() override
    {
        // Gives up the reference taken in SetUp; clearing the pool next drops the pool's own,
        // which lets the state close before the log sink and file lookup are taken away.
        stack->release();
        kite::PoolManager::getInstance()->getCurrentPool()->clear();
        kite::setEngineLogSink(nullptr);
        resetFileLookup();
    }

    std::string eval(const std::string& expr) { return luahosttest::eval(L, expr); }
    std::string run(const std::string& code) { return luahosttest::run(L, code); }

    LuaStack* stack = nullptr;
    lua_State* L = nullptr;
};

// loaderA and loaderB are compared by address and never called, so their empty bodies do not
// matter.
int loaderA(lua_State*)
{
    return 0;
}
int loaderB(lua_State*)
{
    return 0;
}

// A C function the scripts call while the stack runs them.
LuaStack* g_probeStack = nullptr;
// Carries the traceback out of the script call, because the probe returns no Lua value.
std::string g_probeTraceback;

int probeTraceback(lua_State*)
{
    g_probeTraceback = g_probeStack->getTraceback();
    return 0;
}

// Passes null to reach the default assert text; the test expects script statements after this call
// not to run.
int probeAssert(lua_State*)
{
    g_probeStack->handleAssert(nullptr);
    return 0;
}

} // namespace

TEST_F(LuaStackTest, StateHasTheStandardAndLuaJitLibrariesAndASilentPrint)
{
    // Binary 110 and 011 share just the middle bit, which gives 2.
    EXPECT_EQ(eval("bit.band(6, 3)"), "2");
    EXPECT_EQ(eval("type(jit.version)"), "string");
    EXPECT_EQ(eval("require('ffi').sizeof('int')"), "4");
    EXPECT_EQ(eval("string.format('%d', 3) .. table.concat({'a'}) .. math.floor(2.5)"), "3a2");

    testing::internal::CaptureStdout();
    // select('#', ...) counts what print returns, so "0" means no results at all, not even a nil;
    // the stdout capture separately shows that nothing was written.
    EXPECT_EQ(eval("select('#', print('hello', 1, nil))"), "0");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    // The engine loader sits right after the preload searcher.
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "loaders");
    lua_rawgeti(L, -1, 2);
    EXPECT_EQ(lua_tocfunction(L, -1), &kite::lua_loader);
    lua_settop(L, 0);
}

TEST_F(LuaStackTest, ModulesAppearInRegistrationOrder)
{
    // What each registration makes visible to scripts; nullptr: nothing that
    // exists in the engine today.
    struct Step {
        const char* name;
        const char* appears;
    };
    // The first check tests type(lbind) before it uses lbind.type: with no lbind yet, the 'and'
    // stops early and gives false instead of an index error.
    const Step steps[] = {
        {"register_all_kite", "type(lbind) == 'table' and type(kt) == 'table' and lbind.type(kt.Ref) == 'class kt.Ref'"},
        {"register_all_kite_extension", nullptr},
        {"register_all_kite_deprecated", nullptr},
        {"register_all_kite_opengl", nullptr},
        {"register_all_kite_ui", "type(ktui) == 'table'"},
        {"register_all_kite_studio", "type(kts) == 'table'"},
        {"register_all_kite_manual", nullptr},
        {"register_all_kite_extension_manual", nullptr},
        {"register_all_kite_manual_deprecated", nullptr},
        {"register_all_kite_studio_manual", nullptr},
        {"register_all_kite_ui_manual", nullptr},
        {"register_all_kite_opengl_manual", nullptr},
        {"register_lua_objc_bridge", "type(LuaObjcBridge) == 'table'"},
        {"register_script_handler_mgr", "type(ScriptHandlerMgr) == 'table'"},
    };
    // The list the tests handed in at start-up, as the client does.
    auto sequence = LuaStack::moduleRegistrations();
    // Both sizes must match before the loop, which uses one index for steps, sequence and
    // handedIn.
    ASSERT_EQ(sequence.size(), std::size(steps));
    auto handedIn = kite::luaModuleRegistrations();
    ASSERT_EQ(handedIn.size(), sequence.size());

    // A state without a LuaStack has had no registrations yet, so a name that turns up in the loop
    // comes from the registration just run.
    lua_State* bare = luaL_newstate();
    ASSERT_NE(bare, nullptr);
    luaL_openlibs(bare);
    lbindfix_open(bare);
    for (size_t i = 0; i < sequence.size(); ++i) {
        SCOPED_TRACE(steps[i].name);
        EXPECT_STREQ(sequence[i].name, steps[i].name);
        EXPECT_EQ(sequence[i].registerModule, handedIn[i].registerModule);
        if (steps[i].appears != nullptr) {
            // Checking for "false" first proves that this step adds the name and that no earlier
            // one did.
            EXPECT_EQ(luahosttest::eval(bare, steps[i].appears), "false");
        }
        sequence[i].registerModule(bare);
        if (steps[i].appears != nullptr) {
            EXPECT_EQ(luahosttest::eval(bare, steps[i].appears), "true");
        }
    }
    lua_close(bare);

    // The stack's own state went through the same sequence.
    EXPECT_EQ(eval("lbind.type(kt.EventCustom) .. ' ' .. type(ktui) .. ' ' .. type(kts)"),
              "class kt.EventCustom table table");
    EXPECT_EQ(eval("type(ScriptHandlerMgr.getInstance) .. type(LuaObjcBridge.callStaticMethod)"),
              "functionfunction");
}

namespace {
std::string g_registrationTrail;
int registerFirst(lua_State* L)
{
    g_registrationTrail += "first,";
    lua_pushinteger(L, 1);
    lua_setglobal(L, "shared");
    return 0;
}
int registerSecond(lua_State* L)
{
    g_registrationTrail += "second,";
    lua_pushinteger(L, 2);
    lua_setglobal(L, "shared");
    return 0;
}
} // namespace

TEST_F(LuaStackTest, ANewStackRunsExactlyTheRegistrationsHandedIn)
{
    // Copies the entries into a vector of its own, so they can be put back after the list is
    // replaced.
    std::vector<LuaStack::ModuleRegistration> saved(LuaStack::moduleRegistrations().begin(),
                                                    LuaStack::moduleRegistrations().end());
    // The middle entry has a null function: creating a stack must skip it and still run the one
    // after it.
    const LuaStack::ModuleRegistration mine[] = {
        {"first", registerFirst}, {"nothing", nullptr}, {"second", registerSecond}};
    LuaStack::setModuleRegistrations(mine);
    g_registrationTrail.clear();
    LuaStack* other = LuaStack::create();
    // Put back before the first assertion, since a failed ASSERT leaves the test at once and later
    // tests would then get this short list.
    LuaStack::setModuleRegistrations(saved);
    ASSERT_NE(other->getLuaState(), nullptr);
    // In the order handed in: the later one replaces what the earlier made;
    // none of the engine's own modules.
    EXPECT_EQ(g_registrationTrail, "first,second,");
    // registerFirst sets shared to 1 and registerSecond overwrites it with 2, so the value
    // confirms the order as well as the trail does.
    EXPECT_EQ(luahosttest::eval(other->getLuaState(), "shared"), "2");
    EXPECT_EQ(luahosttest::eval(other->getLuaState(), "type(kt) .. type(ScriptHandlerMgr)"), "nilnil");
    EXPECT_EQ(LuaStack::moduleRegistrations().size(), saved.size());
}

TEST_F(LuaStackTest, TypeMapIsFilledAfreshAndObjectsArriveAsTheirClass)
{
    // g_luaType is shared by all stacks, so an entry planted here would survive unless creating a
    // stack clears the map first.
    g_luaType["stale-entry"] = "kt.Nothing";
    LuaStack* other = LuaStack::create();
    EXPECT_EQ(g_luaType.count("stale-entry"), 0u);
    // The key is the C++ type name of the object, which is how an object pushed below as plain
    // "kt.Ref" can arrive in Lua as kt.EventCustom.
    EXPECT_EQ(g_luaType[typeid(kite::EventCustom).name()], "kt.EventCustom");
    EXPECT_EQ(g_typeCast["Touch"], "kt.Touch");

    auto* event = new kite::EventCustom("hello");
    other->pushObject(event, "kt.Ref");
    lua_setglobal(other->getLuaState(), "e");
    EXPECT_EQ(luahosttest::eval(other->getLuaState(), "lbind.type(e)"), "kt.EventCustom");
    EXPECT_EQ(luahosttest::eval(other->getLuaState(), "lbind.type(e) ~= nil and kt.Event ~= nil"), "true");
    // The second stack was never retained, so the pool holds its last reference; the fixture's
    // stack survives through its own. The event is released afterwards, so it outlives the state
    // that refers to it.
    kite::PoolManager::getInstance()->getCurrentPool()->clear();  // closes the other state
    event->release();
}

TEST_F(LuaStackTest, RequireFindsModulesThroughTheSearchPaths)
{
    struct Case {
        const char* expr;
        const char* expected;
    };
    // The order of the cases matters. package.loaded is keyed by the name as spelled, so the first
    // two cases run one file twice and abc_loads becomes 2. The last case repeats the first
    // spelling and gets the cached table, whose loads is still 1.
    const Case cases[] = {
        {"require('mods.a.b.c').name", "mods.a.b.c"},          // nested folders
        {"require('mods/a/b/c.lua').name", "mods/a/b/c.lua"},  // the same file
        {"abc_loads", "2"},
        {"require('a.lua')", "a.lua"},
        {"require('x.lua.y')", "x.lua"},     // cut at the last ".lua"
        {"require('shared')", "writable"},   // the writable directory first
        {"require('mods.a.b.c').loads", "1"},  // loaded once
    };
    for (const Case& c : cases) {
        EXPECT_EQ(eval(c.expr), c.expected) << c.expr;
    }
    EXPECT_TRUE(takeErrors().empty());
}

TEST_F(LuaStackTest, RequireReportsMissingAndBrokenModules)
{
    // select(2, ...) skips pcall's false and keeps the message. The final true makes find search
    // for plain text, because the dot in the name would otherwise be a pattern character.
    EXPECT_EQ(eval("select(2, pcall(require, 'nope.missing')):find(\"module 'nope.missing' not found\", 1, true) ~= nil"),
              "true");
    EXPECT_TRUE(anyContains(EngineLogCapture::take(), "can not get file data of nope/missing.lua"));

    std::string message = eval("select(2, pcall(require, 'broken'))");
    EXPECT_EQ(message.rfind("error loading module broken from file broken.lua :\n\t", 0), 0u) << message;
    EXPECT_NE(message.find("broken.lua\"]:2:"), std::string::npos) << message;

    // A name that is not a string is an argument error of the loader.
    lua_pushcfunction(L, kite::lua_loader);
    // Calls the loader directly with a table as its one argument, so the argument check is tested
    // without require in between.
    lua_newtable(L);
    EXPECT_NE(lua_pcall(L, 1, 1, 0), 0);
    EXPECT_NE(std::string(lua_tostring(L, -1)).find("string expected"), std::string::npos);
    lua_settop(L, 0);
}

TEST_F(LuaStackTest, SearchPathsAndLoaders)
{
    std::string extra = luaDataDir() + "extra";
    std::string before = eval("package.path");
    stack->addSearchPath(extra.c_str());
    EXPECT_EQ(eval("package.path"), before + ";" + extra + "/?.lua");
    // Shows that Lua's own package.path searcher still works as a fallback behind the engine
    // loader.
    EXPECT_EQ(eval("require('only_on_path')"), "from package.path");

    std::string count = eval("#package.loaders");
    stack->addLuaLoader(nullptr);
    // A null loader is ignored; the count must not change.
    EXPECT_EQ(eval("#package.loaders"), count);

    stack->addLuaLoader(loaderA);
    stack->addLuaLoader(loaderB);
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "loaders");
    // Each value pushed moves the loaders table one slot further down, hence -1, -2, -3 for the
    // table. Afterwards entries 2, 3 and 4 sit at -3, -2 and -1.
    lua_rawgeti(L, -1, 2);
    lua_rawgeti(L, -2, 3);
    lua_rawgeti(L, -3, 4);
    // A new loader goes in at position 2, right after preload, and shifts the rest up: loaderB,
    // added last, is asked first, and the engine loader ends at 4.
    EXPECT_EQ(lua_tocfunction(L, -3), &loaderB);
    EXPECT_EQ(lua_tocfunction(L, -2), &loaderA);
    EXPECT_EQ(lua_tocfunction(L, -1), &kite::lua_loader);
    lua_settop(L, 0);
    EXPECT_EQ(eval("#package.loaders"), std::to_string(std::stoi(count) + 2));
}

TEST_F(LuaStackTest, FirstResultOfACallAsAnInt)
{
    struct Case {
        const char* code;
        int expected;
    };
    // Booleans become 1 or 0, fractions are cut toward zero (-3.5 gives -3), numeric strings
    // convert, and out-of-range numbers clamp to the int limits. NaN, tables, nil and no result
    // give 0, and of "4, 5" just the 4 counts.
    const Case cases[] = {
        {"return true", 1},   {"return false", 0},  {"return 7.9", 7},          {"return -3.5", -3},
        {"return '12'", 12},  {"return {}", 0},     {"return nil", 0},          {"return", 0},
        {"return 1e300", INT_MAX}, {"return -1e300", INT_MIN}, {"return 0/0", 0}, {"return 4, 5", 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stack->executeString(c.code), c.expected) << c.code;
        EXPECT_EQ(lua_gettop(L), 0) << c.code;
    }
}

TEST_F(LuaStackTest, ExecuteFunctionOnAValueThatIsNotAFunction)
{
    // With two arguments on top, the value below them, 5, stands where the function should be. The
    // call must remove all three and leave the sentinel.
    lua_pushstring(L, "sentinel");
    lua_pushnumber(L, 5);
    lua_pushnumber(L, 1);
    lua_pushnumber(L, 2);
    EXPECT_EQ(stack->executeFunction(2), 0);
    EXPECT_EQ(lua_gettop(L), 1);
    EXPECT_STREQ(lua_tostring(L, 1), "sentinel");

    // More arguments than values on the stack: nothing is called.
    EXPECT_EQ(stack->executeFunction(4), 0);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaStackTest, FailingCallWithoutTrackbackIsLoggedWithItsTraceback)
{
    lua_pushstring(L, "sentinel");
    // The loaded chunk stays on the stack as the function to call, and its argument reaches deep()
    // through '...'.
    ASSERT_EQ(luaL_loadstring(L, "local function deep(a) error('failed with ' .. a) end deep(...)"), 0);
    lua_pushstring(L, "argument");
    EXPECT_EQ(stack->executeFunction(1), 0);
    EXPECT_EQ(lua_gettop(L), 1);
    EXPECT_STREQ(lua_tostring(L, 1), "sentinel");
    lua_settop(L, 0);

    std::vector<std::string> errors = takeErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("failed with argument"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("stack traceback:"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("deep"), std::string::npos) << errors[0];

    // Error objects that are not strings are logged by their type.
    const char* objects[][2] = {
        {"error({})", "(error object is a table value)"},
        {"error()", "(error object is a nil value)"},
        {"error(setmetatable({}, {__tostring = function() error('no') end}))", "(error object is a table value)"},
        {"error(42)", "42"},
    };
    for (const auto& o : objects) {
        EXPECT_EQ(stack->executeString(o[0]), 0);
        errors = takeErrors();
        ASSERT_EQ(errors.size(), 1u) << o[0];
        EXPECT_NE(errors[0].find(o[1]), std::string::npos) << errors[0];
    }
    // The text does not compile.
    EXPECT_EQ(stack->executeString("this is not lua"), 0);
    // Lua names a chunk loaded from a string after its source, so the script text itself appears
    // before the line number.
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_TRUE(anyContains(takeErrors(), "[string \"this is not lua\"]:1:"));
}

TEST_F(LuaStackTest, TrackbackReceivesErrorsAndTheEngineGoesOn)
{
    // The trace is taken inside the handler because the failing frames are still on the stack
    // there; level 2 leaves out the handler's own frame.
    ASSERT_EQ(run("__G__TRACKBACK__ = function(msg)\n"
                  "  seen = msg\n"
                  "  trace = debug.traceback(tostring(msg), 2)\n"
                  "  return msg\n"
                  "end"),
              "");
    EXPECT_EQ(stack->executeString("local function fails() error('bad thing') end fails()"), 0);
    EXPECT_NE(eval("seen").find("bad thing"), std::string::npos);
    std::string trace = eval("trace");
    EXPECT_NE(trace.find("stack traceback:"), std::string::npos) << trace;
    EXPECT_NE(trace.find("fails"), std::string::npos) << trace;
    EXPECT_TRUE(takeErrors().empty());  // the scripts' handler reports it

    // The handler gets the error object itself, not a string made from it, so the field can still
    // be read.
    EXPECT_EQ(stack->executeString("error({code = 7})"), 0);
    EXPECT_EQ(eval("seen.code"), "7");

    // A handler that fails itself is reported here.
    ASSERT_EQ(run("__G__TRACKBACK__ = function(msg) error('handler broke') end"), "");
    EXPECT_EQ(stack->executeString("error('first')"), 0);
    EXPECT_FALSE(takeErrors().empty());

    // After a failure inside the handler the state must still run code, and the call depth must be
    // back at zero.
    EXPECT_EQ(stack->executeString("return 3"), 3);
    EXPECT_EQ(stack->getCallDepth(), 0);
}

TEST_F(LuaStackTest, ScriptFilesThroughTheSearchPaths)
{
    // A script file reports status: 0 for success, with the script's result left on the stack for
    // the caller to clean up, and 1 for failure with nothing left. executeString instead returns
    // the script's value as an int.
    EXPECT_EQ(stack->executeScriptFile("shared.lua"), 0);
    ASSERT_EQ(lua_gettop(L), 1);
    EXPECT_STREQ(lua_tostring(L, 1), "writable");
    stack->clean();
    EXPECT_TRUE(takeErrors().empty());

    // All fragments in logged must occur in one and the same message, as the loop insists on
    // exactly one error per file.
    struct Case {
        const char* file;
        std::vector<std::string> logged;
    };
    const Case cases[] = {
        {"nope.lua", {"can not find script file nope.lua"}},
        {"broken.lua", {"broken.lua:2:", "near 'return'"}},
        {"raises.lua", {"boom from raises", "stack traceback:", "inner"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stack->executeScriptFile(c.file), 1) << c.file;
        EXPECT_EQ(lua_gettop(L), 0) << c.file;
        EXPECT_EQ(stack->getCallDepth(), 0) << c.file;
        std::vector<std::string> errors = takeErrors();
        ASSERT_EQ(errors.size(), 1u) << c.file;
        for (const std::string& part : c.logged) {
            EXPECT_NE(errors[0].find(part), std::string::npos) << errors[0];
        }
    }
}

TEST_F(LuaStackTest, GlobalFunctions)
{
    ASSERT_EQ(run("function five() return 5 end; notAFunction = 3"), "");
    EXPECT_EQ(stack->executeGlobalFunction("five"), 5);
    EXPECT_EQ(stack->executeGlobalFunction("missing"), 0);
    EXPECT_EQ(stack->executeGlobalFunction("notAFunction"), 0);
    EXPECT_EQ(lua_gettop(L), 0);

    // Strict globals raise on unknown names: the lookup stays protected.
    ASSERT_EQ(run("setmetatable(_G, {__index = function(_, k) error('undeclared ' .. k) end})"), "");
    EXPECT_EQ(stack->executeGlobalFunction("missing"), 0);
    EXPECT_TRUE(anyContains(takeErrors(), "undeclared missing"));
    EXPECT_EQ(stack->executeString("return 2"), 2);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaStackTest, HandlersAreCalledWithTheirArguments)
{
    // Counts its runs in the global 'calls', which later shows which of the handler calls reached
    // the function.
    int add = refFunction(L, "return function(a, b) calls = (calls or 0) + 1 return a + b end");
    ASSERT_NE(add, 0);
    stack->pushInt(2);
    stack->pushInt(3);
    EXPECT_EQ(stack->executeFunctionByHandler(add, 2), 5);
    EXPECT_EQ(lua_gettop(L), 0);

    stack->pushInt(1);
    // An unknown handler gives 0, and the argument pushed for it must still be removed.
    EXPECT_EQ(stack->executeFunctionByHandler(987654, 1), 0);
    EXPECT_EQ(lua_gettop(L), 0);

    EXPECT_EQ(stack->reallocateScriptHandler(987654), -1);
    // The new id refers to the same function: 10 + 20 through the copy and 1 + 1 through the
    // original both add to 'calls', making 3 with the first call.
    int copy = stack->reallocateScriptHandler(add);
    stack->clean();
    EXPECT_GT(copy, add);
    stack->pushInt(10);
    stack->pushInt(20);
    EXPECT_EQ(stack->executeFunctionByHandler(copy, 2), 30);
    stack->pushInt(1);
    stack->pushInt(1);
    EXPECT_EQ(stack->executeFunctionByHandler(add, 2), 2);
    EXPECT_EQ(eval("calls"), "3");

    // Removing one id must leave the function reachable through the other.
    stack->removeScriptHandler(add);
    EXPECT_FALSE(stack->pushFunctionByHandler(add));
    EXPECT_TRUE(stack->pushFunctionByHandler(copy));
    stack->clean();
}

TEST_F(LuaStackTest, ResultsAsAnArrayOfEngineObjects)
{
    auto* results = kite::__Array::create();
    int three = refFunction(L, "return function() return 1, 'two', true end");
    // The array fills from the top of the stack down, so the last result comes first: true at 0,
    // "two" at 1, and the number 1 as a __Double at 2.
    EXPECT_EQ(stack->executeFunctionReturnArray(three, 0, 3, *results), 1);
    EXPECT_EQ(lua_gettop(L), 0);
    ASSERT_EQ(results->count(), 3);
    auto* b = dynamic_cast<kite::__Bool*>(results->objectAtIndex(0));
    auto* s = dynamic_cast<kite::__String*>(results->objectAtIndex(1));
    auto* d = dynamic_cast<kite::__Double*>(results->objectAtIndex(2));
    ASSERT_TRUE(b && s && d);
    EXPECT_TRUE(b->getValue());
    EXPECT_EQ(s->getString(), "two");
    EXPECT_EQ(d->getValue(), 1.0);

    // Only engine objects enter: nil, tables, functions and other userdata
    // are left out.
    auto* event = new kite::EventCustom("e");
    stack->pushObject(event, "kt.Event");
    lua_setglobal(L, "ev");
    auto* objects = kite::__Array::create();
    // Of the six results just ev and x can enter the array; in reversed order that puts "arg" at 0
    // and the event at 1.
    int mixed = refFunction(L, "return function(x) return nil, ev, {}, print, ScriptHandlerMgr:getInstance(), x end");
    stack->pushString("arg");
    EXPECT_EQ(stack->executeFunctionReturnArray(mixed, 1, 6, *objects), 1);
    ASSERT_EQ(objects->count(), 2);
    EXPECT_EQ(dynamic_cast<kite::__String*>(objects->objectAtIndex(0))->getString(), "arg");
    EXPECT_EQ(objects->objectAtIndex(1), event);

    auto* untouched = kite::__Array::create();
    // The status separates two cases: an unknown handler returns 1, while a function that raises
    // returns 0. Neither adds to the array.
    EXPECT_EQ(stack->executeFunctionReturnArray(987654, 0, 1, *untouched), 1);
    int fails = refFunction(L, "return function() error('no results') end");
    EXPECT_EQ(stack->executeFunctionReturnArray(fails, 0, 1, *untouched), 0);
    EXPECT_EQ(untouched->count(), 0);
    EXPECT_EQ(lua_gettop(L), 0);
    event->release();
}

TEST_F(LuaStackTest, ResultsThroughACollector)
{
    int pair = refFunction(L, "return function(n) return n * 2, 'w' end");
    double first = 0;
    std::string second;
    int runs = 0;
    // The results lie on the stack in order, so -1 is the last one, 'w', and -2 is the doubled 21.
    // The counter shows how often the collector is called.
    auto collect = [&](lua_State* state, int count) {
        ++runs;
        EXPECT_EQ(count, 2);
        second = lua_tostring(state, -1);
        first = lua_tonumber(state, -2);
        lua_pop(state, 2);
    };
    lua_pushstring(L, "below");
    stack->pushInt(21);
    EXPECT_EQ(stack->executeFunctionWithResults(pair, 1, 2, collect), 1);
    EXPECT_EQ(first, 42);
    EXPECT_EQ(second, "w");
    // The value "below" pushed before the call remains; the collector's results and the argument
    // are gone.
    EXPECT_EQ(lua_gettop(L), 1);  // the caller empties the stack

    int fails = refFunction(L, "return function() error('nope') end");
    EXPECT_EQ(stack->executeFunctionWithResults(fails, 0, 2, collect), 0);
    EXPECT_EQ(stack->executeFunctionWithResults(987654, 0, 2, collect), 1);
    // Neither the failing function nor the unknown handler may call the collector, so the count
    // stays at one from the first call.
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(lua_gettop(L), 1);

    // A collector that leaves its results does not leave them behind.
    stack->pushInt(1);
    EXPECT_EQ(stack->executeFunctionWithResults(pair, 1, 2, [](lua_State*, int) {}), 1);
    EXPECT_EQ(lua_gettop(L), 1);
    stack->clean();
}

TEST_F(LuaStackTest, TracebackAndAssertInsideScriptCalls)
{
    // Outside a script call there is nothing to trace and nothing to abort: the traceback is empty
    // and handleAssert returns false without leaving a message on the stack.
    EXPECT_EQ(stack->getTraceback(), "");
    EXPECT_FALSE(stack->handleAssert("outside"));
    EXPECT_EQ(lua_gettop(L), 0);

    // Must be set before the scripts run, because the registered C functions find the stack
    // through this global.
    g_probeStack = stack;
    lua_register(L, "probeTraceback", probeTraceback);
    lua_register(L, "probeAssert", probeAssert);
    EXPECT_EQ(stack->executeString("local function caller()\n probeTraceback()\nend\ncaller()"), 0);
    EXPECT_NE(g_probeTraceback.find("stack traceback:"), std::string::npos) << g_probeTraceback;
    EXPECT_NE(g_probeTraceback.find("caller"), std::string::npos) << g_probeTraceback;
    // The traceback comes back on a single line, with Lua's usual tabs and line breaks removed.
    EXPECT_EQ(g_probeTraceback.find_first_of("\t\n\r"), std::string::npos) << g_probeTraceback;

    ASSERT_EQ(run("__G__TRACKBACK__ = function(msg) asserted = msg end"), "");
    EXPECT_EQ(stack->executeString("probeAssert() reached = true"), 0);
    EXPECT_EQ(eval("asserted"), "ASSERT FAILED ON LUA EXECUTE: unknown");
    // The assignment after probeAssert() never ran, so the assert ended the script as a Lua error
    // and did not just log a message.
    EXPECT_EQ(eval("reached"), "nil");
    EXPECT_EQ(stack->getCallDepth(), 0);
    g_probeStack = nullptr;
}

TEST_F(LuaStackTest, ReloadRequiresTheModuleAgain)
{
    // An empty or null name is refused with 1 and never gets as far as require.
    EXPECT_EQ(stack->reload(""), 1);
    EXPECT_EQ(stack->reload(nullptr), 1);

    EXPECT_EQ(eval("require('mods.a.b.c').loads"), "1");
    EXPECT_EQ(stack->reload("mods.a.b.c"), 0);
    // A count of 2 means the file ran again and its new table replaced the cached one.
    EXPECT_EQ(eval("package.loaded['mods.a.b.c'].loads"), "2");

    // Never loaded: required all the same.
    EXPECT_EQ(eval("package.loaded['a.lua']"), "nil");
    stack->reload("a.lua");
    EXPECT_EQ(eval("package.loaded['a.lua']"), "a.lua");

    // The name reaches require intact, whatever it holds.
    takeErrors();
    // The result is 0 although the module is missing, so a failed require shows up in the log and
    // not in the return value.
    EXPECT_EQ(stack->reload("it's \"odd\""), 0);
    std::vector<std::string> errors = takeErrors();
    EXPECT_TRUE(anyContains(errors, "module 'it's \"odd\"' not found")) << (errors.empty() ? "" : errors[0]);
    // This text would not compile as Lua because of the inner quotes, so it can serve just as a
    // chunk name, and the module name has to reach require as a value.
    EXPECT_TRUE(anyContains(errors, "[string \"require 'it's \"odd\"'\"]"));
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaStackTest, PushesLeaveOneValueEach)
{
    // The explicit length keeps the zero byte and what follows it; measured as a C string this
    // would be one character long.
    stack->pushString("a\0b", 3);
    stack->pushString(nullptr);
    // A negative length gives an empty string, unlike the null pointer before it, which gives nil.
    stack->pushString("x", -4);
    stack->pushObject(nullptr, "kt.Ref");
    // 2 to the power of 40 does not fit in 32 bits, yet a Lua number holds it exactly, so a
    // narrowing push would show.
    stack->pushLong(1L << 40);
    stack->pushFloat(0.5f);
    stack->pushBoolean(true);
    stack->pushNil();
    ASSERT_EQ(lua_gettop(L), 8);
    size_t length = 0;
    lua_tolstring(L, 1, &length);
    EXPECT_EQ(length, 3u);
    EXPECT_TRUE(lua_isnil(L, 2));
    EXPECT_EQ(lua_objlen(L, 3), 0u);
    EXPECT_TRUE(lua_isnil(L, 4));
    EXPECT_EQ(lua_tonumber(L, 5), 1099511627776.0);
    EXPECT_EQ(lua_tonumber(L, 6), 0.5);
    stack->clean();

    using kite::LuaValue;
    auto* event = new kite::EventCustom("obj");
    kite::LuaValueDict inner{{"n", LuaValue::intValue(3)}, {"f", LuaValue::floatValue(1.5f)}};
    kite::LuaValueArray list{LuaValue::stringValue("a"), LuaValue::dictValue(inner), LuaValue::booleanValue(false)};
    kite::LuaValueDict dict{{"list", LuaValue::arrayValue(list)},
                            {"obj", LuaValue::ktobjectValue(event, "kt.Ref")},
                            {"name", LuaValue::stringValue("kite")}};
    stack->pushLuaValueDict(dict);
    lua_setglobal(L, "d");
    // The pieces are "kite", the list length 3, "a", then 3 and 1.5 from the nested table, and
    // "false": array items start at index 1 in Lua, and false still takes a slot.
    EXPECT_EQ(eval("d.name .. #d.list .. d.list[1] .. d.list[2].n .. d.list[2].f .. tostring(d.list[3])"),
              "kite3a31.5false");
    EXPECT_EQ(eval("lbind.type(d.obj)"), "kt.EventCustom");

    // Deep nesting is cut off instead of exhausting the stack.
    LuaValue deep = LuaValue::intValue(1);
    // Wraps the number 1 in 200 arrays. Wherever the nesting is cut, the push must still leave
    // exactly one table behind.
    for (int i = 0; i < 200; ++i) {
        deep = LuaValue::arrayValue({deep});
    }
    stack->pushLuaValue(deep);
    EXPECT_EQ(lua_gettop(L), 1);
    EXPECT_TRUE(lua_istable(L, 1));
    stack->clean();
    event->release();
}

TEST_F(LuaStackTest, CjsonThroughRequire)
{
    // A new stack does not offer cjson by itself. Registering it just puts an opener into
    // package.preload, and the first require runs that.
    EXPECT_EQ(eval("package.preload.cjson"), "nil");
    ASSERT_TRUE(register_lua_cjson_preload(L));
    EXPECT_EQ(eval("type(package.preload.cjson)"), "function");
    EXPECT_EQ(eval("require('cjson')._NAME .. ' ' .. require('cjson')._VERSION"), "cjson 2.1.0");
    EXPECT_EQ(eval("require('cjson').encode({1, 2, 'three'})"), "[1,2,\"three\"]");
    EXPECT_EQ(eval("require('cjson').decode('{\"a\":[1,2,{\"b\":\"c\"}],\"n\":null}').a[3].b"), "c");
    // JSON null becomes cjson's own null value and not nil, since a nil would make the key vanish
    // from the table.
    EXPECT_EQ(eval("require('cjson').decode('{\"n\":null}').n == require('cjson').null"), "true");

    // Bad and deeply nested input fail as Lua errors.
    EXPECT_EQ(eval("pcall(require('cjson').decode, '{\"a\":')"), "false");
    // The brackets are balanced, so it is the depth of 5000 that fails here and not the syntax.
    EXPECT_EQ(eval("pcall(require('cjson').decode, string.rep('[', 5000) .. string.rep(']', 5000))"), "false");
    EXPECT_FALSE(register_lua_cjson_preload(nullptr));
}

// A scope inside kMaxCallDepth scopes (a handler that fires its own event,
// whose handler fires it again, ...) is not run: one logged error, 0 for it,
// and the scopes around it finish as usual.
TEST_F(LuaStackTest, CallScopesNestOnlySoDeep)
{
    int deepest = 0;
    // Held in a named std::function and captured by reference so that the lambda can pass itself
    // on to callScope.
    std::function<int()> nest = [&] {
        ++deepest;
        return LuaStack::callScope(L, nest) + 1;
    };
    // The innermost scope is refused and gives 0, and each scope that did run adds 1 on the way
    // out, so the sum equals the number of scopes run: with a limit of 64, the 65th is refused and
    // the outermost returns 64.
    EXPECT_EQ(LuaStack::callScope(L, nest), LuaStack::kMaxCallDepth);
    EXPECT_EQ(deepest, LuaStack::kMaxCallDepth);
    EXPECT_EQ(stack->getCallDepth(), 0);
    const std::vector<std::string> errors = takeErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("nested 64 deep"), std::string::npos) << errors[0];
    // Once out, a scope runs again.
    EXPECT_EQ(LuaStack::callScope(L, [] { return 7; }), 7);
}
