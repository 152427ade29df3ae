// LuaObjcBridge.callStaticMethod over the platform's object runtime, from Lua.

#include "kite/foundation/Log.h"
#include "kite/platform/ObjectRuntime.h"
#include "kite/scripting/handwritten/LuaObjcBridge.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>
#include <vector>

using kite::ObjectDictionary;
using kite::ObjectValue;

namespace {

// Runs LuaObjcBridge.callStaticMethod from small Lua chunks against BridgeProbe, a class of native
// lambdas registered anew for each bridge test. A call travels from the chunk through the bridge
// and the runtime's method lookup to a lambda, and comes back as a flag plus either a value or a
// negative code, which the tests compare as text. The log lines and the arguments seen on the
// native side are kept in file-level variables, which SetUp must empty before a test reads them.
// The last test needs no Lua state and exercises the runtime and its value type directly.
std::vector<std::string> g_logged;
void captureLog(const std::string& text)
{
    g_logged.push_back(text);
}

// Arguments of the latest echo: call, kept so that a test can check the exact kind of each value
// as the native side saw it, before anything is turned back into Lua values.
ObjectDictionary g_received;

class BridgeTest : public ::testing::Test {
protected:
    // The runtime is a process-wide singleton, so the class registered here outlives the fixture
    // object unless TearDown removes it. The Lua state, by contrast, is new for each test, so
    // script globals never carry over.
    void SetUp() override
    {
        L = luaL_newstate();
        luaL_openlibs(L);
        register_lua_objc_bridge(L);
        g_logged.clear();
        g_received.clear();
        kite::setEngineLogSink(captureLog);

        auto& cls = kite::ObjectRuntime::getInstance().registerClass("BridgeProbe");
        // A selector that ends in a colon takes the argument dictionary and one without it takes
        // nothing; the bridge matches the two forms separately. The second string is the return
        // type code, which decides how the bridge converts the result.
        cls.addClassMethod("echo:", "@", [](const ObjectDictionary& args) {
            g_received = args;
            return ObjectValue::dictionary(args);
        });
        cls.addClassMethod("version", "i", [](const ObjectDictionary&) { return ObjectValue::integer(7); });
        cls.addClassMethod("ratio", "f", [](const ObjectDictionary&) { return ObjectValue::number(0.1); });
        cls.addClassMethod("flag", "c", [](const ObjectDictionary&) { return ObjectValue::boolean(true); });
        cls.addClassMethod("nothing", "v", [](const ObjectDictionary&) { return ObjectValue(); });
        cls.addClassMethod("precise", "d", [](const ObjectDictionary&) { return ObjectValue::number(2.5); });
        // 2^40 + 1 fits neither a 32-bit integer nor the 24-bit significand of a float, so either
        // narrowing on the way to Lua would change the digits.
        cls.addClassMethod("big", "@", [](const ObjectDictionary&) {
            return ObjectValue::integer((int64_t{1} << 40) + 1);
        });
        cls.addClassMethod("text", "@", [](const ObjectDictionary&) { return ObjectValue::string("hello"); });
        cls.addClassMethod("list", "@", [](const ObjectDictionary&) { return ObjectValue::opaque("(\n    1,\n    2\n)"); });
        cls.addClassMethod("none", "@", [](const ObjectDictionary&) { return ObjectValue(); });
        cls.addClassMethod("nested", "@", [](const ObjectDictionary&) {
            ObjectDictionary inner{{"depth", ObjectValue::integer(2)}, {"ok", ObjectValue::boolean(false)}};
            return ObjectValue::dictionary({{"inner", ObjectValue::dictionary(inner)},
                                            {"name", ObjectValue::string("outer")},
                                            {"scale", ObjectValue::number(0.1)}});
        });
        // The return type is spelled out because a body that only throws would be deduced as void,
        // which is no ObjectValue.
        cls.addClassMethod("fail:", "@", [](const ObjectDictionary&) -> ObjectValue {
            throw kite::ObjectRuntimeException("boom");
        });
    }

    void TearDown() override
    {
        // The sink is process-wide too; without this reset, log lines of later tests would still
        // be appended to g_logged.
        kite::setEngineLogSink(nullptr);
        kite::ObjectRuntime::getInstance().removeClass("BridgeProbe");
        lua_close(L);
    }

    // "ok,value" of a call written in Lua.
    std::string call(const std::string& args)
    {
        // The argument list is pasted into the source as it stands, so a case can leave arguments
        // out or pass wrong types. For example, "'BridgeProbe', 'version', nil" gives "true,7".
        // Both results go through tostring, so the chunk returns a string even for nil.
        std::string code = "local ok, v = LuaObjcBridge.callStaticMethod(" + args +
                           ") return tostring(ok) .. ',' .. tostring(v)";
        if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
            std::string error = lua_tostring(L, -1);
            lua_pop(L, 1);
            return "error: " + error;
        }
        std::string out = lua_tostring(L, -1);
        lua_pop(L, 1);
        return out;
    }

    // Runs a whole chunk and returns its one result as text. lua_tostring converts only strings
    // and numbers, so a boolean would come out as "nil"; chunks wrap flags in tostring for that
    // reason. Globals set by one chunk stay visible to the next within a test.
    std::string eval(const std::string& code)
    {
        if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
            std::string error = lua_tostring(L, -1);
            lua_pop(L, 1);
            return "error: " + error;
        }
        std::string out = lua_tostring(L, -1) ? lua_tostring(L, -1) : "nil";
        lua_pop(L, 1);
        return out;
    }

    lua_State* L = nullptr;
};

} // namespace

// The codes also pin the order of the checks: argument count and types (-1), class (-2), selector
// spelling (-3), then method lookup (-5), with -4 for a method that threw. The third argument must
// be written even when it is nil, as the first case shows.
TEST_F(BridgeTest, FailureCodes)
{
    struct Case {
        const char* args;
        const char* result;
    } cases[] = {
        {"'BridgeProbe', 'version'", "false,-1"},
        {"'BridgeProbe', 'version', nil, 4", "false,-1"},
        {"{}, 'version', nil", "false,-1"},
        {"'BridgeProbe', true, nil", "false,-1"},
        {"'NoSuchClass', 'version', nil", "false,-2"},
        {"123, 'version', nil", "false,-2"},  // numbers are names too
        {"'BridgeProbe', 'bad name', nil", "false,-3"},
        {"'BridgeProbe', '', nil", "false,-3"},
        {"'BridgeProbe', 'missing', nil", "false,-5"},
        {"'BridgeProbe', 'echo', nil", "false,-5"},     // only takes arguments
        {"'BridgeProbe', 'version', {}", "false,-5"},   // takes none
        {"'BridgeProbe', 'fail', {}", "false,-4"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(call(c.args), c.result) << c.args;
    }
    // Of the twelve calls only the throwing one may log; the other failures are reported through
    // their code alone.
    ASSERT_EQ(g_logged.size(), 1u);
    EXPECT_EQ(g_logged[0], "EXCEPTION THROW: boom");
}

// Numbers whose precision matters are formatted with '%.17g', enough digits to tell any two
// doubles apart; plain tostring would round and hide a float conversion.
TEST_F(BridgeTest, ReturnKinds)
{
    EXPECT_EQ(call("'BridgeProbe', 'version', nil"), "true,7");
    EXPECT_EQ(call("'BridgeProbe', 'flag', nil"), "true,true");
    EXPECT_EQ(call("'BridgeProbe', 'nothing', nil"), "true,nil");
    EXPECT_EQ(call("'BridgeProbe', 'text', nil"), "true,hello");
    EXPECT_EQ(call("'BridgeProbe', 'none', nil"), "true,nil");
    EXPECT_EQ(call("'BridgeProbe', 'list', nil"), "true,(\n    1,\n    2\n)");
    // A float result keeps float precision; an integer object stays exact.
    EXPECT_EQ(eval("local ok, v = LuaObjcBridge.callStaticMethod('BridgeProbe', 'ratio', nil) "
                   "return string.format('%.17g', v)"),
              "0.10000000149011612");
    EXPECT_EQ(eval("local ok, v = LuaObjcBridge.callStaticMethod('BridgeProbe', 'big', nil) "
                   "return string.format('%.0f', v)"),
              "1099511627777");
    // An unsupported return type succeeds with nil and says so.
    EXPECT_EQ(call("'BridgeProbe', 'precise', nil"), "true,nil");
    ASSERT_EQ(g_logged.size(), 1u);
    EXPECT_EQ(g_logged[0], "not support return type = d");

    // Dictionaries become nested Lua tables. A number inside one stays a double, so 0.1 prints as
    // 0.10000000000000001, unlike the 'ratio' result above, which went through a float.
    EXPECT_EQ(eval("local ok, v = LuaObjcBridge.callStaticMethod('BridgeProbe', 'nested', nil) "
                   "return v.inner.depth .. tostring(v.inner.ok) .. v.name .. string.format('%.17g', v.scale)"),
              "2falseouter0.10000000000000001");
}

TEST_F(BridgeTest, ArgumentsArriveAsOneDictionary)
{
    // f, ok and v are globals on purpose: the later chunks read v and pass f again, and the C
    // calls below fetch f by name.
    EXPECT_EQ(eval("f = function() end "
                   "ok, v = LuaObjcBridge.callStaticMethod('BridgeProbe', 'echo', "
                   "{a = 1, big = 16777217, huge = 2^53, neg = -3, frac = 0.1, b = true, s = 'x\\0y', f = f, "
                   "t = {}, [1] = 'one', [2.5] = 'half'}) "
                   "return tostring(ok)"),
              "true");
    // The table has eleven entries; the nested table t is dropped without failing the call, which
    // leaves ten.
    EXPECT_EQ(g_received.size(), 10u);
    EXPECT_EQ(g_received["a"], ObjectValue::integer(1));
    // Whole numbers stay exact; a float would make 16777217 into 16777216.
    EXPECT_EQ(g_received["big"], ObjectValue::integer(16777217));
    EXPECT_EQ(g_received["huge"], ObjectValue::integer(int64_t{1} << 53));
    EXPECT_EQ(g_received["neg"], ObjectValue::integer(-3));
    EXPECT_EQ(g_received["frac"], ObjectValue::number(0.1));
    EXPECT_EQ(g_received["b"], ObjectValue::boolean(true));
    // The length is given because a string built from the bare literal would end at the zero byte
    // and hold only "x".
    EXPECT_EQ(g_received["s"], ObjectValue::string(std::string("x\0y", 3)));
    // Keys arrive as text, so the number keys 1 and 2.5 are found under "1" and "2.5".
    EXPECT_EQ(g_received["1"], ObjectValue::string("one"));
    EXPECT_EQ(g_received["2.5"], ObjectValue::string("half"));
    EXPECT_EQ(g_received.count("t"), 0u);
    // A function crosses as a positive integer id that stands for it on the native side.
    ASSERT_EQ(g_received["f"].kind(), ObjectValue::Kind::Integer);
    int64_t firstId = g_received["f"].asInteger();
    EXPECT_GT(firstId, 0);
    // The echoed dictionary comes back with the same exact values.
    EXPECT_EQ(eval("return string.format('%.0f %.0f %s', v.big, v.huge, v.f)"),
              "16777217 9007199254740992 " + std::to_string(firstId));

    // The same function keeps its id; its retain count grows.
    EXPECT_EQ(eval("ok = LuaObjcBridge.callStaticMethod('BridgeProbe', 'echo', {g = f}) return tostring(ok)"), "true");
    EXPECT_EQ(g_received["g"].asInteger(), firstId);
    lua_getglobal(L, "f");
    int count = 0;
    EXPECT_EQ(kite::LuaBridge::retainLuaFunction(L, -1, &count), firstId);
    // One retain came from passing f, one from passing it again as g, and the third from the
    // direct call above.
    EXPECT_EQ(count, 3);
    EXPECT_EQ(lua_gettop(L), 1);
    lua_pop(L, 1);
    // Reads the count from the registry table as well, where it is stored under the function's id,
    // to show that the reported count is the stored one.
    lua_getfield(L, LUA_REGISTRYINDEX, "lua_bridge_function_id_retain");
    lua_rawgeti(L, -1, static_cast<int>(firstId));
    EXPECT_EQ(lua_tointeger(L, -1), 3);
    lua_pop(L, 2);

    // A new function gets the next id.
    EXPECT_EQ(eval("LuaObjcBridge.callStaticMethod('BridgeProbe', 'echo', {h = function() end}) return 1"), "1");
    EXPECT_EQ(g_received["h"].asInteger(), firstId + 1);
}

TEST(ObjectRuntime, SelectorsAndValues)
{
    // A selector is an identifier with at most one colon, at its end. A colon alone, a leading
    // digit or a colon in the middle is refused.
    EXPECT_TRUE(kite::ObjectRuntime::isValidSelector("login"));
    EXPECT_TRUE(kite::ObjectRuntime::isValidSelector("login_custom:"));
    EXPECT_FALSE(kite::ObjectRuntime::isValidSelector(":"));
    EXPECT_FALSE(kite::ObjectRuntime::isValidSelector("9lives"));
    EXPECT_FALSE(kite::ObjectRuntime::isValidSelector("a:b"));
    auto& cls = kite::ObjectRuntime::getInstance().registerClass("RuntimeProbe");
    EXPECT_FALSE(cls.addClassMethod("bad name", "v", [](const ObjectDictionary&) { return ObjectValue(); }));
    // Registering a known name returns the existing class instead of replacing it.
    EXPECT_EQ(&kite::ObjectRuntime::getInstance().registerClass("RuntimeProbe"), &cls);
    kite::ObjectRuntime::getInstance().removeClass("RuntimeProbe");
    EXPECT_EQ(kite::ObjectRuntime::getInstance().findClass("RuntimeProbe"), nullptr);

    // Out-of-range numbers saturate, where a plain cast would be undefined behaviour; in-range
    // ones are cut toward zero, so -2.9 becomes -2 and not -3.
    EXPECT_EQ(ObjectValue::number(1e300).asInteger(), INT64_MAX);
    EXPECT_EQ(ObjectValue::number(-2.9).asInteger(), -2);
    EXPECT_EQ(ObjectValue::integer(5).description(), "5");
    EXPECT_EQ(ObjectValue::dictionary({{"k", ObjectValue::string("v")}}).description(), "{\n    k = v;\n}");
}
