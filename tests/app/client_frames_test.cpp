// The running client, end to end through the kite-client program: callbacks
// that arrive on the next frame, --frames and --screenshot, background and
// foreground through signals, and a game script talking to a game server over
// the real connection; frame intervals a script cannot stop the frames with.

#include "client_runner.h"

#include "support/FakeGameServer.h"

#include "kite/platform/FileUtilsLinux.h"
#include "kite/renderer/Image.h"

#include <csignal>
#include <string>
#include <vector>

namespace {

// The second definition sends the tagged log to standard output too, as "tagged CATEGORY TEXT".
// The parentheses around gsub keep only its first result, since table.concat would otherwise
// append the replacement count to the line. The flush after each line matters because some tests
// read the output while the client is still running. Values given to out must be strings or
// numbers, as table.concat raises on nil and booleans.
const char* kPrelude = R"(
local function out(...) io.write(table.concat({...}, " "), "\n") io.stdout:flush() end
LogMgr = { log = function(category, text) out("tagged", category, (text:gsub("\n$", ""))) end }
)";

} // namespace

// The register call is made inside init's callback, so its answer depends on the queue taking new
// jobs while it is being run.
TEST_F(ClientTest, CallbacksArriveOnTheFramesAfterTheirCalls)
{
    bundleFile("lua/main.lua", std::string(kPrelude) + R"(
        inf.init(function(result)
            out("init", result)
            -- Posted while the queue runs: it comes with the next frame.
            inf.register(function(...) out("register", ...) system.cpp_log_progress() end, "ann", "pw")
        end)
        out("main done")
    )");
    // Without a frame nothing comes back.
    ClientRun none = run({"--frames", "0"});
    // The status is asserted first, because a client that failed early would also print no "init"
    // and the next check would prove nothing.
    ASSERT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(none.out.find("init"), std::string::npos) << none.out;

    ClientRun r = run({"--frames", "4"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Each pattern has a newline on both sides, so it matches a whole line and not part of
    // another. The leading one can match because the launch writes its own lines before the
    // script's.
    size_t main = r.out.find("\nmain done\n");
    size_t init = r.out.find("\ninit succeed\n");
    size_t reg = r.out.find("\nregister succeed ann ann pw\n");
    ASSERT_NE(main, std::string::npos) << r.out;
    ASSERT_NE(init, std::string::npos) << r.out;
    ASSERT_NE(reg, std::string::npos) << r.out;
    EXPECT_LT(main, init);
    EXPECT_LT(init, reg);
    // The queue's log: one tick each, in order.
    size_t tickInit = r.out.find("tagged inf _inf_scheduler: inf::init_with_lua()");
    // These lines reach the output only because the register callback calls
    // system.cpp_log_progress(). They are therefore compared with each other and not with the
    // callbacks' own lines.
    size_t tickReg = r.out.find("tagged inf _inf_scheduler: inf::register()");
    ASSERT_NE(tickInit, std::string::npos) << r.out;
    ASSERT_NE(tickReg, std::string::npos) << r.out;
    EXPECT_LT(tickInit, tickReg);
    // Four frames ran, and a job left in the queue after its turn would have answered more than
    // once.
    EXPECT_EQ(count(r.out, "\ninit succeed\n"), 1u);
}

TEST_F(ClientTest, FramesAndTheLastFrameAsPNG)
{
    bundleFile("lua/main.lua", "io.write('main done\\n')");
    const std::string shot = base + "/shot.png";
    ClientRun r = run({"--frames", "3", "--frame-size", "320x200", "--screenshot", shot});
    ASSERT_EQ(r.status, 0) << r.err;
    kite::FileUtilsLinux::registerFactory();
    // The picture is decoded in the test's own process, to prove that the file is a complete image
    // of the requested size. The release below gives the reference back.
    kite::Image* image = kite::Image::poolNew();
    ASSERT_TRUE(image->initWithImageFullPath(shot));
    EXPECT_EQ(image->getWidth(), 320);
    EXPECT_EQ(image->getHeight(), 200);
    image->release();

    // PNG whatever the name says.
    for (const char* name : {"/shot.PNG", "/shot.jpg", "/shot"}) {
        ClientRun named = run({"--frames", "1", "--frame-size", "16x8", "--screenshot", base + name});
        ASSERT_EQ(named.status, 0) << named.err;
        // Eight bytes are the whole PNG signature, enough to tell the format without decoding.
        EXPECT_EQ(kite_test::slurp(base + name).substr(0, 8), "\x89PNG\r\n\x1a\n") << name;
    }

    // A screenshot that cannot be written is an error.
    ClientRun bad = run({"--frames", "1", "--screenshot", base + "/missing/dir/shot.png"});
    // The arguments themselves are valid, so the failure shows as status 1 and not as the 2 of a
    // refused command line.
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("kite-client: cannot write the last frame"), std::string::npos) << bad.err;
}

// The script compares the director's interval with the one read before the first call. A stored
// NaN would show as "taken" as well, since NaN equals nothing.
TEST_F(ClientTest, AnIntervalOutsideItsBoundsIsRefusedAndTheFramesGoOn)
{
    // One value a frame, to the director and to the application: each is
    // refused with one error, the director keeps its interval, and the next
    // frame comes.
    bundleFile("lua/main.lua", std::string(kPrelude) + R"(
        local values = {
            {"0", 0}, {"-0", 1 / -math.huge}, {"-1", -1}, {"nan", 0 / 0}, {"inf", math.huge},
            {"-inf", -math.huge}, {"1e+300", 1e300}, {"1e-300", 1e-300}, {"2147483648", 2 ^ 31},
            {"9007199254740992", 2 ^ 53}, {"1e+06", 1e6},
        }
        local director = kt.Director:getInstance()
        local before = director:getAnimationInterval()
        local scene = kt.Scene:create()
        director:runWithScene(scene)
        local i = 0
        scene:scheduleUpdateWithPriorityLua(function()
            i = i + 1
            local value = values[i]
            if value == nil then out("all refused") return end
            director:setAnimationInterval(value[2])
            kt.Application:getInstance():setAnimationInterval(value[2])
            out("set", value[1], director:getAnimationInterval() == before and "kept" or "taken")
        end, 0)
    )");
    // This must match the number of entries in the script's table and in the list of shown texts
    // below. The scene's updates start with the second frame, so 14 frames give 13 updates: 11 set
    // a value and the last two print "all refused".
    const int values = 11;
    ClientRun r = run({"--fixed-step", "--frames", std::to_string(values + 3), "--log"}, {}, std::chrono::seconds(60));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("\nall refused\n"), std::string::npos) << r.out;
    for (const char* shown : {"0", "-0", "-1", "nan", "inf", "-inf", "1e+300", "1e-300", "2147483648",
                              "9007199254740992", "1e+06"}) {
        // The script's labels are spelled as the engine prints the numbers, 1e+06 and not 1000000,
        // so that one text serves for both the output and the error line.
        EXPECT_NE(r.out.find(std::string("\nset ") + shown + " kept\n"), std::string::npos) << shown << "\n" << r.out;
        for (const char* who : {"Director", "Application"}) {
            const std::string line = std::string("[error] ") + who + "::setAnimationInterval: interval " + shown +
                                     " s refused (it must be 0.001 to 5 s)\n";
            // The word "interval" in front of the number keeps "0" from also matching the line for
            // "-0", and "inf" the one for "-inf".
            EXPECT_EQ(count(r.err, line), 1u) << line << r.err;
        }
    }
}

TEST_F(ClientTest, BackgroundAndForegroundThroughSignals)
{
    bundleFile("lua/main.lua", std::string(kPrelude) + R"(
        EventMgr = { dispatch = function(name)
            out("event", name)
            if name == "enterForeground" then system.exit() end
        end }
        inf.init(function() out("running") end)
    )");
    ClientRun r = run({"--frames", "100000"}, [](pid_t pid, const std::function<std::string()>& output) {
        // The script prints "running" from a callback, so the frames are going by then. A SIGUSR1
        // sent before the client handles it would end the process, which is the signal's default
        // action. A failed assertion here leaves only the lambda, and the checks after the run
        // still follow.
        ASSERT_TRUE(waitForOutput(output, "\nrunning\n")) << output();
        kill(pid, SIGUSR1);
        // The second signal waits for the first event, so that the two cannot be pending together
        // and be handled in another order.
        ASSERT_TRUE(waitForOutput(output, "\nevent enterBackground\n")) << output();
        kill(pid, SIGUSR2);
    });
    EXPECT_EQ(r.status, 0) << r.err;
    size_t background = r.out.find("\nevent enterBackground\n");
    size_t foreground = r.out.find("\nevent enterForeground\n");
    ASSERT_NE(foreground, std::string::npos) << r.out;
    // A missing background event fails here too, because npos is larger than any position.
    EXPECT_LT(background, foreground);
}

TEST_F(ClientTest, NotificationsComeDueWhileTheClientRuns)
{
    bundleFile("lua/main.lua", std::string(kPrelude) + R"(
        local log = LogMgr.log
        LogMgr.log = function(category, text)
            log(category, text)
            if category == "notification" and text:find("fired", 1, true) then system.exit() end
        end
        system.sendNotificaction(0, "tea", 2)
        -- The tagged log reaches LogMgr.log when the scripts ask for it.
        kt.Director:getInstance():getScheduler():scheduleScriptFunc(function() system.cpp_log_progress() end, 0, false)
    )");
    // The frame count is only an upper limit, as the script exits once the notification has fired.
    // Running out of frames would also give status 0, so the text below is what proves the firing.
    ClientRun r = run({"--frames", "100000"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("[notification] fired: badge[1] body[tea]"), std::string::npos) << r.out;
}

TEST_F(ClientTest, AGameScriptTalksToTheGameServer)
{
    kite_test::FakeGameServer server;
    ASSERT_TRUE(server.ok());
    server.setEcho(true);
    // The port is known only once the server is up, so it is handed over in a module that the
    // script loads with require.
    writableFile("server.lua", "return { host = '127.0.0.1', port = " + std::to_string(server.port()) + " }");
    bundleFile("lua/main.lua", std::string(kPrelude) + R"(
        local server = require("server")
        trans.base.reg("Head", nil, {{"id","uint32"},{"a","uint32"},{"b","uint32"},{"seq","uint32"},
                                     {"c","uint32"},{"d","uint32"},{"e","uint32"}})
        trans.base.reg("Hello", "Head", {{"n","int32"},{"text","string"}}, 0x1001)
        trans.call = { Hello = function(m)
            out("echo", m.n, m.text)
            system.exit()
        end }
        trans.base.connect(server.host, server.port)
        trans.base.send("Hello", { n = 7, text = "hi" })
        out("sent")
    )");
    ClientRun r = run({"--frames", "100000"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\nsent\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\necho 7 hi\n"), std::string::npos) << r.out;
    ASSERT_EQ(server.frameCount(), 1u);
    // 0x1001 is the number the script registered for Hello, read here from the bytes the server
    // received. The assertion above ensures that there is a first frame to index.
    EXPECT_EQ(kite_test::FakeGameServer::u32(kite_test::FakeGameServer::payloadOf(server.frames()[0]), 4), 0x1001u);
}

TEST_F(ClientTest, VendorServicesAnswerThroughTheJobQueue)
{
    // The fakes' settings file in the bundle root.
    bundleFile("platform.json", R"({"game_platform": {"user_id": "u1", "session_id": "s1"},
                                     "messaging": {"share_result": -2}})");
    // The script exits when both callbacks have come, in either order, so the test fixes no order
    // between login and share.
    bundleFile("lua/main.lua", std::string(kPrelude) + R"(
        local pending = 2
        local function done() pending = pending - 1 if pending == 0 then system.exit() end end
        inf.login_custom(function(...) out("login", ...) done() end)
        system.sendwechat("https://example.invalid/page", "text", function(...) out("share", ...) done() end)
        out("main done")
    )");
    ClientRun r = run({"--frames", "100000"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\nlogin succeed u1 s1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nshare -2 取消\n"), std::string::npos) << r.out;
    // The answer must not come from inside the sendwechat call, which would put it before "main
    // done".
    EXPECT_LT(r.out.find("\nmain done\n"), r.out.find("\nshare"));
}

TEST_F(ClientTest, AnErrorRaisedEveryFrameIsWrittenOnceWithItsCount)
{
    bundleFile("lua/main.lua", R"(
        local scene = kt.Scene:create()
        scene:scheduleUpdateWithPriorityLua(function(dt) error("every frame") end, 0)
        kt.Director:getInstance():runWithScene(scene)
    )");
    // Under --log and in the entries written at exit alike.
    for (const char* echo : {"--log", "--fixed-step"}) {
        ClientRun r = run({"--frames", "120", echo});
        ASSERT_EQ(r.status, 0) << echo << ": " << r.err;
        EXPECT_EQ(count(r.err, "every frame"), 1u) << echo << ": " << r.err;
        // The scene's updates run from the second frame on: 119 errors, the
        // first written and the other 118 counted.
        EXPECT_NE(r.err.find("[error] last line repeated 118 more times\n"), std::string::npos)
            << echo << ": " << r.err;
        // One line per error would make at least 119, so a limit of 40 leaves room for the
        // client's other lines and still catches a flood.
        EXPECT_LT(count(r.err, "\n"), 40u) << echo << ": " << r.err;
    }
}
