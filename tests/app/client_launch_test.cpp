// The launch, end to end through the kite-client program: the log lines in
// order, the search paths with the writable directory first, the modules and
// tables the entry script finds, a failing entry script and the command line.

#include "client_runner.h"

#include "kite/foundation/LibraryNames.h"

#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Lets a script write lines the test reads (the scripts' print writes nothing).
const char* kPrelude = R"(
local function out(...) io.write(table.concat({...}, " "), "\n") io.stdout:flush() end
LogMgr = { log = function(category, text) out("tagged", category, (text:gsub("\n$", ""))) end }
)";

} // namespace

TEST_F(ClientTest, LaunchLogsTheResourceRootThenRunsTheEntryScript)
{
    bundleFile("lua/main.lua", std::string(kPrelude) + R"(
        out("main runs")
        system.cpp_log_progress()
    )");
    ClientRun r = run({"--frames", "0"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> out = lines(r.out);
    ASSERT_GE(out.size(), 3u) << r.out;
    EXPECT_EQ(out[0], "kite: writable directory: " + writable);
    EXPECT_EQ(out[1], "kite: resource: " + writable);
    EXPECT_EQ(out[2], "main runs");
    // The tagged lines of the launch reach the scripts when they ask; what
    // was logged after that (the end of the bridge) goes to standard error.
    EXPECT_NE(r.out.find("tagged inf inf::construct_with_cpp\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "[inf] inf::destory_with_cpp\n");
}

TEST_F(ClientTest, SearchPathsPutTheWritableDirectoryFirst)
{
    bundleFile("lua/main.lua", "io.write('bundle main\\n')");
    writableFile("res/lua/main.lua", std::string(kPrelude) + R"(
        out("writable main")
        out(table.concat(kt.FileUtils:getInstance():getSearchPaths(), "|"))
        for _, name in ipairs({ "mod_a", "mod_b", "mod_c", "mod_d", "mod_e" }) do
            out(name, require(name))
        end
    )");
    bundleFile("mod_a.lua", "return 'bundle'");
    writableFile("res/mod_a.lua", "return 'writable/res'");
    bundleFile("mod_b.lua", "return 'bundle'");
    writableFile("mod_b.lua", "return 'writable'");
    bundleFile("lua/kite/mod_c.lua", "return 'bundle/lua/kite'");
    writableFile("res/lua/kite/mod_c.lua", "return 'writable/res/lua/kite'");
    bundleFile("lua/kite/mod_d.lua", "return 'bundle/lua/kite'");
    bundleFile("mod_e.lua", "return 'bundle'");
    writableFile("res/lua/kite/mod_e.lua", "return 'writable/res/lua/kite'");

    ClientRun r = run({"--frames", "0"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "kite: writable directory: " + writable + "\nkite: resource: " + writable +
                         "\nwritable main\n" +
                         writable + "res/|" + writable + "||" + writable + "res/lua/kite/|lua/kite/\n"
                         "mod_a writable/res\n"
                         "mod_b writable\n"
                         "mod_c writable/res/lua/kite\n"
                         "mod_d bundle/lua/kite\n"
                         "mod_e bundle\n");
}

TEST_F(ClientTest, TheEntryScriptFindsTheModulesAndTheBridgeTables)
{
    bundleFile("lua/main.lua", std::string(kPrelude) + R"(
        local missing = {}
        for _, path in ipairs({
            "trans.base.send", "trans.base.reg", "trans.base.connect", "trans.base.disconnect",
            "system.cpp_log_progress", "system.device_info", "http.__row_request", "seq.stream_to_object",
            "state.add", "crypto.sha256Encode", "writable.append", "zlib.compress", "wdebug.get_ktobj_log",
            "inf.valid", "inf.platform_flags", "inf.init", "inf.login", "inf.login_custom", "inf.register",
            "inf.logout", "inf.open", "inf.close", "inf.setup", "inf.doSetExtData",
            "inf.get_login_multi_info", "inf.user_center" }) do
            local value = _G
            for part in path:gmatch("[^.]+") do value = type(value) == "table" and value[part] or nil end
            if type(value) ~= "function" then missing[#missing + 1] = path end
        end
        out("missing", #missing, table.concat(missing, ","))
        out("inf", inf.f_login_custom, inf.f_login_multi, type(__inf_callback), tostring(next(__inf_callback)))
        local cjson = require("cjson")
        out("cjson", cjson._NAME, cjson._VERSION, cjson.encode({ 1, 2 }))
        out("host", type(kt), type(ScriptHandlerMgr), type(LuaObjcBridge))
        out("valid", tostring(inf.valid()), inf.platform_flags())
    )");
    ClientRun r = run({"--frames", "0"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\nmissing 0 \n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\ninf 1 2 table nil\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\ncjson cjson 2.1.0 [1,2]\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nhost table table table\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nvalid false 1\n"), std::string::npos) << r.out;
}

TEST_F(ClientTest, AFailingEntryScriptEndsWithStatusOneAndTheTaggedLogOnStandardError)
{
    struct Case {
        const char* name;
        const char* script;  // null: no lua/main.lua at all
        const char* error;
    };
    const Case cases[] = {
        {"syntax", "local x = = 1", "[error] [LUA ERROR] "},
        {"runtime", "io.write('before\\n') error('boom')", "boom"},
        {"missing", nullptr, "[error] [LUA ERROR] can not find script file lua/main.lua"},
    };
    for (const Case& c : cases) {
        std::error_code ec;
        std::filesystem::remove(bundle + "lua/main.lua", ec);
        if (c.script != nullptr) {
            bundleFile("lua/main.lua", c.script);
        }
        ClientRun r = run({"--frames", "5"});
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << c.name << ": " << r.err;
        // The launch's own tagged lines come with it, each on a line of its own.
        EXPECT_NE(r.err.find("[inf] inf::construct_with_cpp\n"), std::string::npos) << c.name << ": " << r.err;
        EXPECT_NE(r.out.find("\nkite: resource: " + writable + "\n"), std::string::npos) << c.name << ": " << r.out;
    }
}

TEST_F(ClientTest, AFifoUnderANameTheClientReadsIsRefusedWithoutWaiting)
{
    // Each FIFO sits where the client looks first (the writable directory, or
    // the bundle for platform.json); no one ever writes to it. A reader that
    // opened it as a file would wait for a writer until the run is killed.
    struct Case {
        const char* name;
        const char* fifo;    // relative to `base`
        const char* script;  // the bundle's lua/main.lua
        int status;
        const char* error;
    };
    const Case cases[] = {
        {"entry script", "/writable/lua/main.lua", "system.exit()", 1, "lua/main.lua: is a FIFO, not a regular file"},
        {"font", "/writable/fonts/f.ttf",
         "io.write(type(kt.Label:createWithTTF('hi', 'fonts/f.ttf', 20)), '\\n') system.exit()", 0,
         "Get data from file( fonts/f.ttf ) failed!"},
        {"platform settings", "/bundle/platform.json", "io.write('ran\\n') system.exit()", 0,
         "platform.json: is a FIFO, not a regular file"},
    };
    for (const Case& c : cases) {
        bundleFile("lua/main.lua", c.script);
        std::filesystem::create_directories(std::filesystem::path(base + c.fifo).parent_path());
        ASSERT_EQ(mkfifo((base + c.fifo).c_str(), 0600), 0) << c.name;
        ClientRun r = run({}, {}, std::chrono::seconds(60));
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << c.name << ": " << r.err;
        std::filesystem::remove(base + c.fifo);
    }
}

TEST_F(ClientTest, ABadCommandLineIsRefusedWithAOneLineReason)
{
    const std::vector<std::vector<std::string>> bad = {
        {"--frames", "-1"},      {"--frames", "many"},        {"--frame-size", "1136"},
        {"--frame-size", "0x640"}, {"--scale", "0"},          {"--scale", "nan"},
        {"--bogus"},             {"--screenshot"},            {"--window=maybe"},
    };
    for (const auto& args : bad) {
        ClientRun r = run(args);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_EQ(r.err.rfind("kite-client: ", 0), 0u) << args[0] << ": " << r.err;
        EXPECT_EQ(lines(r.err).size(), 1u) << args[0] << ": " << r.err;
        EXPECT_EQ(r.out, "") << args[0];
    }
}

TEST_F(ClientTest, SystemExitEndsTheClientWithStatusZero)
{
    bundleFile("lua/main.lua", std::string(kPrelude) + R"(
        out("before exit")
        system.exit()
        out("after exit")
    )");
    ClientRun r = run({});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\nbefore exit\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("after exit"), std::string::npos) << r.out;
}

TEST_F(ClientTest, AHeadlessRunMapsTheLibrariesOpenedOnFirstUseOnlyWhenUsed)
{
    // A library opened on first use is not mapped before it (none of them
    // before the first frame) and is mapped after it. What a library's own
    // dependencies bring in with it is the system's affair (OpenAL Soft's
    // PulseAudio back-end maps Xlib, for one), so nothing is said of the
    // others once one is open. A mapped file is known by its name up to
    // ".so", whatever version follows.
    const auto stem = [](const char* name) {
        const std::string s(name);
        return s.substr(0, s.find(".so") + 3);
    };
    std::string lazy;
    for (const char* name : {kite::libraries::kX11, kite::libraries::kOpenAL, kite::libraries::kAlsa,
                             kite::libraries::kCrypto, kite::libraries::kCurl, kite::libraries::kTiff,
                             kite::libraries::kJxrGlue, kite::libraries::kJpeg, kite::libraries::kSndfile,
                             kite::libraries::kLame}) {
        lazy += "\"" + stem(name) + "\", ";
    }
    const std::string openal = stem(kite::libraries::kOpenAL);
    const std::string crypto = stem(kite::libraries::kCrypto);
    bundleFile("lua/main.lua", std::string(kPrelude) + "local lazy = { " + lazy + "}\n" +
                                   "local openal, libcrypto = \"" + openal + "\", \"" + crypto + "\"\n" + R"(
        local function mapped(names)
            local f = io.open("/proc/self/maps")
            local maps = f:read("*a")
            f:close()
            local found = {}
            for _, name in ipairs(names) do
                if maps:find(name, 1, true) then found[#found + 1] = name end
            end
            return #found == 0 and "nothing" or table.concat(found, " ")
        end
        local scene = kt.Scene:create()
        local frames = 0
        scene:scheduleUpdateWithPriorityLua(function()
            frames = frames + 1
            if frames == 1 then
                out("first frame:", mapped(lazy))
                kt.SimpleAudioEngine:getInstance():setEffectsVolume(0.5)
                out("after a sound call:", mapped({ openal }))
                out("digest:", crypto.sha256Encode("abc"))
                out("after a digest:", mapped({ libcrypto }))
                system.exit()
            end
        end, 0)
        kt.Director:getInstance():runWithScene(scene)
    )");
    ClientRun r = run({"--frames", "5"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\nfirst frame: nothing\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nafter a sound call: " + openal + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\ndigest: ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\nafter a digest: " + crypto + "\n"), std::string::npos) << r.out;
}
