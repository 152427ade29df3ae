/*
 * Checks how C++ reaches Lua functions by dotted path, installs C functions at such paths and
 * passes byte streams as userdata. A TCall resolves its path when constructed and keeps what it
 * found on the Lua stack; arguments go above that, then `call()` leaves a result for
 * `pop_result()`, while `invoke()` clears up by itself. TCallExt<bool> turns a call into a
 * yes-or-no answer. The tests share the fixture's state `L` and record `lua_gettop` beforehand,
 * since a slot left behind would shift the caller's indices.
 */
#include "client/LuaCall.h"
#include "client/Stream.h"
#include "client/StreamUserdata.h"

#include "client_lua_fixture.h"

#include <cstdint>
#include <cstring>

using luaseq::TCall;
using luaseq::TCallExt;

using LuaCallTest = ClientLuaTest;

TEST_F(LuaCallTest, UnresolvedPathsLeaveNothingAndDoNothing)
{
    run("Box = { inner = { } } Num = 5");
    // Among these are paths that end at a table instead of a function, one that indexes a number
    // (`Num` is 5) and names that do not exist.
    const char* paths[] = {"EventMgr.dispatch", "Box.inner", "Box.inner.x", "Num.x", "Box", "missing", ""};
    for (const char* path : paths) {
        testing::internal::CaptureStdout();
        int top = lua_gettop(L);
        {
            TCall call(L, path);
            EXPECT_FALSE(call.valid()) << path;
            EXPECT_EQ(lua_gettop(L), top) << path;
            // Pushes to an unresolved call must be dropped as well, and `call()` answers 0
            // results, so a caller need not test `valid()` first.
            call.push("arg");
            call.push(3);
            EXPECT_EQ(call.call(), 0);
            call.invoke();
        }
        {
            TCallExt<bool> ask(L, path);
            EXPECT_FALSE(ask("x"));
        }
        EXPECT_EQ(lua_gettop(L), top) << path;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << path;
    }
}

TEST_F(LuaCallTest, InvokePassesEveryArgumentKind)
{
    run("Ev = {} function Ev.dispatch(...) got = {...} got.n = select('#', ...) end");
    int top = lua_gettop(L);
    const unsigned char raw[3] = {0, 0xFF, 7};
    wd::CStream stream(raw, sizeof raw);
    TCall call(L, "Ev.dispatch");
    ASSERT_TRUE(call.valid());
    EXPECT_EQ(lua_gettop(L), top + 2);  // the table and the function
    call(std::string("a\0b", 3), "c-string", 42, -7LL, true, stream);
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_EQ(eval("got.n"), "6");
    // Length 3 and a third character of b show that the std::string went over by its size;
    // stopping at the zero byte would have left just "a".
    EXPECT_EQ(eval("#got[1] .. got[1]:sub(3)"), "3b");
    EXPECT_EQ(eval("got[2]"), "c-string");
    EXPECT_EQ(eval("got[3] + got[4]"), "35");
    EXPECT_EQ(eval("got[5]"), "true");
    EXPECT_EQ(eval("type(got[6])"), "userdata");

    lua_getglobal(L, "got");
    lua_rawgeti(L, -1, 6);
    const unsigned char* bytes = nullptr;
    size_t n = 0;
    ASSERT_TRUE(luaseq::get_stream(L, -1, &bytes, &n));
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(std::memcmp(bytes, raw, 3), 0);
    // The userdata holds a 4-byte count and then the 3 data bytes, hence 7.
    EXPECT_EQ(lua_objlen(L, -1), 7u);
    lua_pop(L, 2);
}

TEST_F(LuaCallTest, BooleanAnswersAndErrors)
{
    run(R"(
        Q = {}
        function Q.yes(a) return a == 'x' end
        function Q.one() return 1 end
        function Q.text() return 'true' end
        function Q.two(a, b) return a .. b == 'ab' end
        function Q.fail() error('boom', 0) end
    )");
    int top = lua_gettop(L);
    EXPECT_TRUE(TCallExt<bool>(L, "Q.yes")("x"));
    EXPECT_FALSE(TCallExt<bool>(L, "Q.yes")("y"));
    // The number 1 and the string 'true' are truthy in Lua, yet the answer is false: a real
    // boolean true is required.
    EXPECT_FALSE(TCallExt<bool>(L, "Q.one")("x"));
    EXPECT_FALSE(TCallExt<bool>(L, "Q.text")("x"));
    EXPECT_TRUE(TCallExt<bool>(L, "Q.two")("a", "b"));

    testing::internal::CaptureStdout();
    EXPECT_FALSE(TCallExt<bool>(L, "Q.fail")("x"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "CLuaFunction.call[Q.fail] Error:boom\n");

    TCall invoked(L, "Q.fail");
    testing::internal::CaptureStdout();
    invoked.invoke();  // errors of invoke are dropped
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // `invoked` is still alive here, so the height shows that `invoke()` itself emptied its slots
    // without waiting for the destructor.
    EXPECT_EQ(lua_gettop(L), top);
}

TEST_F(LuaCallTest, TheScriptsTracebackHandlesErrors)
{
    run(R"(
        seen = nil
        function __G__TRACKBACK__(msg) seen = msg return 'traced: ' .. tostring(msg) end
        function bad() error('oops', 0) end
        T = { f = function(a) return a * 2 end }
    )");
    int top = lua_gettop(L);
    testing::internal::CaptureStdout();
    TCall call(L, "bad");
    EXPECT_EQ(call.call(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "CLuaFunction.call[bad] Error:traced: oops\n");
    EXPECT_EQ(eval("seen"), "oops");

    TCall invoked(L, "bad");
    // Clears what the first call stored, so the check after `invoke()` proves that it goes through
    // the handler as well.
    run("seen = nil");
    invoked.invoke();
    EXPECT_EQ(eval("seen"), "oops");
    EXPECT_EQ(lua_gettop(L), top);

    TCall ok(L, "T.f");
    ok.push(21);
    ASSERT_EQ(ok.call(), 1);
    EXPECT_EQ(lua_tointeger(L, -1), 42);  // the result is on top, the handler is gone
    EXPECT_TRUE(lua_istable(L, -2));
    ok.pop_result();
    EXPECT_EQ(lua_gettop(L), top);
}

TEST_F(LuaCallTest, MetamethodErrorsDuringLookupAreContained)
{
    // A strict globals table raises on unknown names; resolution must not let
    // that escape an unprotected caller.
    run("setmetatable(_G, { __index = function(_, k) error('undeclared ' .. k) end })");
    int top = lua_gettop(L);
    TCall call(L, "EventMgr.dispatch");
    EXPECT_FALSE(call.valid());
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_FALSE(TCallExt<bool>(L, "trans.isLockMsg")("m"));
    EXPECT_EQ(lua_gettop(L), top);
}

TEST_F(LuaCallTest, AnUncalledCallCleansUp)
{
    run("A = { b = { c = function() end } }");
    int top = lua_gettop(L);
    {
        TCall call(L, "A.b.c");
        call.push("left");
        // The four slots are A, A.b, the function c and the one pushed argument.
        EXPECT_EQ(lua_gettop(L), top + 4);
    }
    EXPECT_EQ(lua_gettop(L), top);
}

namespace {
int answer(lua_State* L)
{
    lua_pushinteger(L, 99);
    return 1;
}
} // namespace

TEST_F(LuaCallTest, SetGlobalFunctionCreatesOrReplacesTables)
{
    run("seq = 3 sys = { keep = 1 }");
    int top = lua_gettop(L);
    // `seq` holds the number 3 and gives way to a table, while `sys` is a table already and must
    // keep its `keep` field.
    EXPECT_TRUE(luaseq::set_global_function(L, "seq.read_stream_file", answer));
    EXPECT_TRUE(luaseq::set_global_function(L, "sys.deep.er.f", answer));
    EXPECT_TRUE(luaseq::set_global_function(L, "plain", answer));
    EXPECT_TRUE(luaseq::TRegister(L, "sys.g").bind(answer));
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_EQ(eval("seq.read_stream_file()"), "99");
    EXPECT_EQ(eval("sys.keep + sys.deep.er.f() + plain() + sys.g()"), "298");

    run("locked = setmetatable({}, { __newindex = function() error('read-only') end })");
    // Storing `sub` in `locked` triggers `__newindex`, which raises; the error must come back as
    // false and one log entry.
    EXPECT_FALSE(luaseq::set_global_function(L, "locked.sub.f", answer));
    EXPECT_EQ(lua_gettop(L), top);
    auto log = cpp_log_take();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].first, "error");
}

TEST_F(LuaCallTest, StreamUserdataForm)
{
    int top = lua_gettop(L);
    luaseq::push_stream(L, "abc", 3);
    EXPECT_EQ(lua_type(L, -1), LUA_TUSERDATA);
    EXPECT_EQ(lua_objlen(L, -1), 7u);
    EXPECT_EQ(lua_getmetatable(L, -1), 0);
    wd::CStream out;
    ASSERT_TRUE(luaseq::to_cstream(L, -1, out));
    EXPECT_EQ(out.length(), 3u);
    // The position is left at the end, so a reader has to seek back to 0 first.
    EXPECT_EQ(out.tell(), 3u);
    EXPECT_EQ(std::memcmp(out.at(0), "abc", 3), 0);
    lua_pop(L, 1);

    luaseq::push_stream(L, nullptr, 0);
    ASSERT_TRUE(luaseq::to_cstream(L, -1, out));
    EXPECT_EQ(out.length(), 0u);
    lua_pop(L, 1);

    // Values that are not streams: each reads as an empty stream.
    auto claim = [&](size_t size, uint32_t count) {
        auto* ud = static_cast<unsigned char*>(lua_newuserdata(L, size));
        std::memset(ud, 0, size);
        if (size >= 4) {
            std::memcpy(ud, &count, 4);
        }
    };
    claim(3, 0);                   // too small for a count
    claim(8, 5);                   // claims more than it holds
    claim(8, 2);                   // fine, but given a metatable below
    lua_newtable(L);
    lua_setmetatable(L, -2);
    // The layout is plausible, count 1 and one byte, but a light userdata carries no size to check
    // the count against.
    static unsigned char light[8] = {1, 0, 0, 0, 9};
    lua_pushlightuserdata(L, light);
    lua_pushliteral(L, "\1\0\0\0x");
    lua_pushnil(L);
    for (int i = -6; i <= -1; ++i) {
        // Dirties `out`, so that length 0 afterwards proves a failed conversion empties it.
        // Indices -6 to -1 cover the three claims, the light userdata, the string and nil.
        out << 'z';
        EXPECT_FALSE(luaseq::to_cstream(L, i, out)) << i;
        EXPECT_EQ(out.length(), 0u) << i;
    }
    lua_settop(L, top);
}
