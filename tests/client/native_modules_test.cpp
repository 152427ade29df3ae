// The module table: registration, argument and result conversions of the
// converting bindings, callback storage and the system/wdebug functions that
// the table carries.

#include "native_modules_fixture.h"

#include "client/DeviceInfo.h"
#include "client/StreamUserdata.h"
#include "kite/foundation/Ref.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

TEST_F(NativeModulesTest, EveryRowIsPublishedAsAFunctionInOrder)
{
    // The comparison with the list below is exact, so a row added, removed or moved in the table
    // fails this test until the list is changed to match.
    const auto& table = native_module_table();
    const std::vector<std::string> expected = {
        "wdebug.test",            "wdebug.open_status",
        "wdebug.start_ktobj_log", "wdebug.stop_ktobj_log",  "wdebug.get_ktobj_log",  "wdebug.clear_ktobj_log",
        "system.device_info",     "system.net_info",        "system.exit",           "system.msgbox",
        "system.setforbid",       "system.setauto",
        "system.time_msec",       "system.time_sec",        "system.cpp_log_progress",
        "system.sendwechat", "system.havewechat", "system.PasteString", "system.getIP", "system.sendNotificaction",
        "system.open_url", "system.cancleAllNotificaction",
        "http.__row_request",     "seq.write_stream_file",  "seq.read_stream_file",   "seq.stream_to_string",  "seq.string_to_stream",
        "seq.stream_length",      "seq.stream_to_object",   "seq.object_to_stream",  "state.add",
        "state.del",              "state.has",              "crypto.base64Decode",   "crypto.base64Encode",
        "crypto.sha256Encode",
        "record.start", "record.stop", "record.isrecord", "record.getVolume", "record.speech_start",
        "record.speech_stop", "record.speech_cancel",
        "writable.unlink",        "writable.mkdir",        "writable.append",
        "zlib.compress",          "zlib.uncompress",        "zlib.uncompress_files",
        "inf.valid", "inf.platform_flags", "inf.init", "inf.login", "inf.login_custom", "inf.register", "inf.logout",
        "inf.open", "inf.close", "inf.setup", "inf.doSetExtData", "inf.get_login_multi_info", "inf.user_center",
    };
    std::vector<std::string> names;
    for (const NativeFunction& row : table) {
        names.push_back(row.name);
        // The dotted name is evaluated as a Lua expression, so this checks that scripts reach the
        // function through its module's global table, not merely that the row exists.
        EXPECT_EQ(eval("type(" + std::string(row.name) + ")"), "function") << row.name;
    }
    EXPECT_EQ(names, expected);
    // Raw bindings are bound as they are, converting ones through their thunks.
    lua_getglobal(L, "seq");
    lua_getfield(L, -1, "stream_to_object");
    EXPECT_EQ(lua_tocfunction(L, -1), &seq_stream_to_object);
    lua_pop(L, 2);
    // trans.base stays as trans_base_register left it.
    EXPECT_EQ(eval("type(trans.base.send)"), "function");
}

TEST_F(NativeModulesTest, ModuleGlobalsThatAreNotTablesAreReplacedAndTablesReused)
{
    // The fixture has registered everything once already. This spoils two module globals and swaps
    // a third for a script's own table, so the second registration meets a number, a table and a
    // string.
    run("zlib = 5  seq = { mine = 'kept' }  state = 'text'");
    register_lua_api(L);
    EXPECT_EQ(eval("type(zlib.compress)"), "function");
    EXPECT_EQ(eval("seq.mine"), "kept");
    EXPECT_EQ(eval("type(seq.stream_length)"), "function");
    EXPECT_EQ(eval("state.add(1, 2)"), "3");
}

TEST_F(NativeModulesTest, ConvertingBindingsCountTheirArguments)
{
    // select('#', ...) counts returned values, which tells a call returning nothing from one
    // returning nil. Too few arguments return nothing, while an extra one is ignored: add(1, 2, 3)
    // is still 3.
    EXPECT_EQ(eval("select('#', state.add(1))"), "0");
    EXPECT_EQ(eval("select('#', state.add())"), "0");
    EXPECT_EQ(eval("state.add(1, 2, 3)"), "3");
    EXPECT_EQ(eval("select('#', state.add(1, 2, 3))"), "1");
    EXPECT_EQ(eval("select('#', crypto.sha256Encode())"), "0");
    EXPECT_EQ(eval("select('#', zlib.uncompress(seq.string_to_stream('x')))"), "0");
    // A binding without a result returns no values.
    EXPECT_EQ(eval("select('#', writable.mkdir('d'))"), "0");
    // A wrong argument count in these bindings is silent, unlike in seq.stream_to_object, which
    // logs an error for it.
    EXPECT_EQ(logs().find("error"), std::string::npos);
}

TEST_F(NativeModulesTest, ArgumentsOfTheWrongTypeConvertToEmptyValues)
{
    // A number is not a string, a string is not a number, a string is not a stream.
    EXPECT_EQ(eval("crypto.base64Encode(12)"), "");
    // The string becomes 0, giving 0 + 4 = 4. Lua's own coercion would have read '3' as a number
    // and given 7.
    EXPECT_EQ(eval("state.add('3', 4)"), "4");
    EXPECT_EQ(eval("state.add({}, true)"), "0");
    EXPECT_EQ(eval("seq.stream_length('abc')"), "0");
    EXPECT_EQ(eval("seq.stream_to_string(nil)"), "");
    // Strings keep every byte.
    EXPECT_EQ(eval("#crypto.base64Decode(crypto.base64Encode('a\\0b\\0'))"), "4");
}

TEST_F(NativeModulesTest, OnlyAFullUserdataInTheStreamFormIsAStream)
{
    // Moves the value on top of the stack into a global and measures it from Lua, so each case
    // below leaves the stack as it found it.
    auto lengthOfTop = [this]() {
        lua_setglobal(L, "u");
        return eval("seq.stream_length(u)");
    };
    const unsigned char bytes[3] = {1, 2, 3};
    luaseq::push_stream(L, bytes, sizeof bytes);
    EXPECT_EQ(lengthOfTop(), "3");

    // A light userdata is a bare pointer without a block size, so no count could be checked
    // against it.
    int anchor = 0;
    lua_pushlightuserdata(L, &anchor);
    EXPECT_EQ(lengthOfTop(), "0");

    // A count larger than the userdata holds.
    auto* forged = static_cast<unsigned char*>(lua_newuserdata(L, 8));
    // The block has 8 bytes, of which 4 hold the count. Only 4 are left for data, so a claim of
    // 1000 must be refused before anything is read.
    uint32_t count = 1000;
    std::memcpy(forged, &count, 4);
    EXPECT_EQ(lengthOfTop(), "0");

    // Shorter than a count.
    lua_newuserdata(L, 2);
    EXPECT_EQ(lengthOfTop(), "0");

    // A userdata in the stream form but carrying a metatable is some other object.
    luaseq::push_stream(L, bytes, sizeof bytes);
    // The same bytes measured 3 at the start of the test, so the metatable alone makes the
    // difference here.
    lua_newtable(L);
    lua_setmetatable(L, -2);
    EXPECT_EQ(lengthOfTop(), "0");

    // Library objects (a file handle) are userdata with metatables too.
    EXPECT_EQ(eval("seq.stream_length(io.stdout)"), "0");
    EXPECT_EQ(eval("seq.stream_to_string(io.stdout)"), "");
}

TEST_F(NativeModulesTest, StreamResultsAreBareUserdataOfCountAndBytes)
{
    run("s = seq.string_to_stream('abc')");
    lua_getglobal(L, "s");
    ASSERT_EQ(lua_type(L, -1), LUA_TUSERDATA);
    // Four bytes of count plus the three of 'abc', with no terminating zero.
    EXPECT_EQ(lua_objlen(L, -1), 7u);
    // lua_getmetatable pushes nothing when it returns 0, so the userdata is still at index -1 for
    // the next line.
    EXPECT_EQ(lua_getmetatable(L, -1), 0);
    const auto* ud = static_cast<const unsigned char*>(lua_touserdata(L, -1));
    uint32_t count;
    std::memcpy(&count, ud, 4);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(std::memcmp(ud + 4, "abc", 3), 0);
    lua_pop(L, 1);
}

TEST_F(NativeModulesTest, StoreInfCallbackMakesTheTableAndStoresAnyValue)
{
    run("__inf_callback = 'not a table'");
    lua_pushinteger(L, 1);
    // The value is named by its stack index and stays on the stack, so the caller pops it.
    store_inf_callback(L, "register", 1);
    lua_pop(L, 1);
    EXPECT_EQ(eval("type(__inf_callback)"), "table");
    EXPECT_EQ(eval("__inf_callback.register"), "1");

    run("__inf_callback.keep = 'old'");
    // The stack is empty here, so index 1 names no value. The call must store nil and still leave
    // the stack height unchanged.
    int top = lua_gettop(L);
    store_inf_callback(L, "record_start_callback", 1);  // no argument: nil
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_EQ(eval("__inf_callback.record_start_callback"), "nil");
    EXPECT_EQ(eval("__inf_callback.keep"), "old");

    lua_pushstring(L, "below");
    lua_pushstring(L, "top");
    // A negative index counts from the top and shifts once the function pushes values of its own.
    // Getting "top" shows it was resolved against the caller's stack.
    store_inf_callback(L, "last", -1);
    lua_pop(L, 2);
    EXPECT_EQ(eval("__inf_callback.last"), "top");
}

TEST_F(NativeModulesTest, CppLogProgressHandsEveryLineToLogMgrInOrder)
{
    // On the second line the handler makes two bad calls: state.add() logs nothing, while
    // seq.stream_to_object('x') logs an error, so exactly one new entry appears during the
    // hand-over.
    run(R"(
        got = {}
        LogMgr = {}
        function LogMgr.log(category, text)
            got[#got + 1] = category .. '|' .. text
            if text == 'second\n' then state.add() seq.stream_to_object('x') end
        end)");
    system_cpp_log_progress();  // empty buffer: nothing called
    EXPECT_EQ(eval("#got"), "0");

    cpp_log("net", "first\n");
    cpp_log("error", "second\n");
    run("system.cpp_log_progress()");
    // Only the two entries present at the start are handed over. If new ones were taken in the
    // same run, a handler that logs on each call could keep it going forever.
    EXPECT_EQ(eval("table.concat(got, ',')"), "net|first\n,error|second\n");

    // The line logged while LogMgr.log ran arrives with the next hand-over.
    run("got = {} system.cpp_log_progress()");
    EXPECT_EQ(eval("table.concat(got, ',')"), "error|trans_base_stream_to_object param count[1] error!\n");
}

TEST_F(NativeModulesTest, CppLogProgressWithoutOrWithAFailingHandler)
{
    // No LogMgr.log: the entries are taken and go to standard error instead.
    cpp_log("inf", "unseen\n");
    testing::internal::CaptureStderr();
    run("system.cpp_log_progress()");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[inf] unseen\n");
    // The entries were removed from the buffer even though no handler received them, so they
    // cannot turn up again later.
    EXPECT_EQ(logs(), "");

    // A handler that raises: each entry it failed on goes there, once; one it
    // took does not.
    run("n = 0 LogMgr = { log = function(c, t) n = n + 1 if t ~= 'kept\\n' then error('boom') end end }");
    cpp_log("inf", "a\n");
    cpp_log("inf", "kept\n");
    // This entry has no newline, yet standard error shows "[net] b\n" below: one is added where
    // missing, and the one in "a\n" is not doubled.
    cpp_log("net", "b");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    run("system.cpp_log_progress()");
    std::string err = testing::internal::GetCapturedStderr();
    std::string out = testing::internal::GetCapturedStdout();
    // All three entries reached the handler, so an error on the first did not stop the rest.
    EXPECT_EQ(eval("n"), "3");
    // The report of the Lua error goes to standard output and the entry itself to standard error,
    // which is why both are captured.
    EXPECT_NE(out.find("CLuaFunction.call[LogMgr.log] Error:"), std::string::npos) << out;
    EXPECT_EQ(err, "[inf] a\n[net] b\n");
    EXPECT_EQ(logs(), "");

    // With the echo on, they were on standard error already.
    cpp_log_set_echo(true);
    testing::internal::CaptureStderr();
    cpp_log("inf", "echoed\n");
    // With no handler the entry would normally be printed now. The echo has printed it already, so
    // the expected text holds it once.
    run("LogMgr = nil system.cpp_log_progress()");
    cpp_log_set_echo(false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[inf] echoed\n");
}

TEST_F(NativeModulesTest, ClocksHaveTheirForms)
{
    run("a = system.time_msec() b = system.time_msec()");
    // Two readings may fall in the same millisecond, so equal values are accepted, but not
    // fractions or a step back.
    EXPECT_EQ(eval("a == math.floor(a) and b >= a"), "true");

    // The wall clock in whole seconds, past the end of 32-bit time too.
    struct Case {
        int64_t (*clock)();
        const char* seconds;
    };
    // 2147483647 is the largest signed 32-bit value. The next case is 6 above it and would come
    // out as -2147483643 if it were cut to 32 bits.
    const Case cases[] = {
        {[]() -> int64_t { return 1700000000; }, "1700000000"},
        {[]() -> int64_t { return 2147483647; }, "2147483647"},
        {[]() -> int64_t { return 2147483653; }, "2147483653"},
        {[]() -> int64_t { return 4102444800; }, "4102444800"},
    };
    for (const Case& c : cases) {
        system_set_wall_clock(c.clock);
        // Compares text, so a fraction or an exponent in the printed number would fail as well as
        // a wrong value.
        EXPECT_EQ(eval("system.time_sec()"), c.seconds);
        EXPECT_EQ(eval("math.type and 'n' or type(system.time_sec())"), "number");
    }
    // Removes the last case's clock so that it does not stay in place for later tests.
    system_set_wall_clock(nullptr);
}

TEST_F(NativeModulesTest, IdleTimerSwitches)
{
    // Switched on first, so that the false after setauto is a change and not just the starting
    // value.
    run("system.setforbid()");
    EXPECT_TRUE(inf::Device::idleTimerDisabled());
    run("system.setauto()");
    EXPECT_FALSE(inf::Device::idleTimerDisabled());
}

namespace {
// Adds nothing to Ref; constructing one while the object log is on is enough to produce an entry.
struct LoggedProbe : kite::Ref {};
} // namespace

TEST_F(NativeModulesTest, ObjectLogFunctions)
{
    // Clearing after the start drops entries from earlier objects, so the counts below begin at 0.
    run("wdebug.start_ktobj_log() wdebug.clear_ktobj_log()");
    EXPECT_TRUE(kite::ktobjLogIsEnabled());
    EXPECT_EQ(eval("#wdebug.get_ktobj_log()"), "0");
    auto* probe = new LoggedProbe();
    // Kept in a global so both checks look at the same result. Reading does not empty the log: the
    // entry is still counted after the stop.
    run("log = wdebug.get_ktobj_log()");
    EXPECT_EQ(eval("#log"), "1");
    EXPECT_EQ(eval("type(log[1])"), "string");
    run("wdebug.stop_ktobj_log()");
    EXPECT_FALSE(kite::ktobjLogIsEnabled());
    EXPECT_EQ(eval("#wdebug.get_ktobj_log()"), "1");  // stopping keeps the entries
    run("wdebug.clear_ktobj_log()");
    EXPECT_EQ(eval("#wdebug.get_ktobj_log()"), "0");
    // Released last, once all the counts have been read, so the object's end cannot affect them.
    probe->release();
}
