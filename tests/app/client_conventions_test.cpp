// What a game author meets first, through the kite-client program: how
// errors surface (the tagged log at exit and under --log), --help and
// --version, the writable directory of each bundle, --fixed-step's
// repeatable frames, --screenshot in a window, the end by a signal, and what
// --log adds (print, binding calls that no form takes).

#include "client_runner.h"

#include "support/PrivateXServer.h"

#include "kite/foundation/Log.h"
#include "kite/foundation/LogQuote.h"
#include "kite/platform/FileUtilsLinux.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

const char* kPrelude = R"(
local function out(...) io.write(table.concat({...}, " "), "\n") io.stdout:flush() end
LogMgr = { log = function(category, text) out("tagged", category, (text:gsub("\n$", ""))) end }
)";

// The value after `prefix` on the line that starts with it; empty when none does.
std::string lineValue(const std::string& text, const std::string& prefix)
{
    // The match must sit at the start of the text or just after a newline. For "a\nkey: v\n" and
    // "key: ", at is 2 and the newline is at 8, so 8 - 2 - 5 = 1 character is taken: "v".
    const size_t at = text.find(prefix);
    if (at == std::string::npos || (at > 0 && text[at - 1] != '\n')) {
        return std::string();
    }
    const size_t end = text.find('\n', at);
    // A last line without a newline gives npos for end, and the value then runs to the end of the
    // text.
    return text.substr(at + prefix.size(), end == std::string::npos ? std::string::npos : end - at - prefix.size());
}

} // namespace

TEST_F(ClientTest, AnUpdateHandlersErrorReachesStandardErrorAtExitOrAsItHappensWithLog)
{
    // The handler fails on its first frame; COLLECT makes the game take the
    // tagged log two frames later.
    const std::string game = R"(
        local scene = kt.Scene:create()
        local n = 0
        scene:scheduleUpdateWithPriorityLua(function(dt)
            n = n + 1
            if n == 1 then error("update went wrong") end
            if COLLECT and n == 3 then system.cpp_log_progress() end
        end, 0)
        kt.Director:getInstance():runWithScene(scene)
    )";
    // One combination of collecting and --log, with the places where the traceback must appear.
    // The two outputs are checked separately, because with both switches on the same error goes to
    // both.
    struct Case {
        bool collect;
        bool log;
        bool onStderr;  // the traceback on standard error
        bool toScript;  // the traceback handed to LogMgr.log
    };
    const Case cases[] = {
        {false, false, true, false},  // nobody collects: written at exit
        {true, false, false, true},   // the game collects it: not repeated
        {true, true, true, true},     // --log: echoed as logged, and the game still gets it
        {false, true, true, false},   // --log: echoed once, not again at exit
    };
    for (const Case& c : cases) {
        // COLLECT is set as a global between the prelude and the game. The game text begins with a
        // newline, which ends the assignment.
        bundleFile("lua/main.lua", std::string(kPrelude) + "COLLECT = " + (c.collect ? "true" : "false") + game);
        // Eight frames leave room for the error in frame 1 and the collection in frame 3, with a
        // few more in which a repeated entry would show.
        std::vector<std::string> args = {"--frames", "8", "--fixed-step"};
        if (c.log) {
            args.push_back("--log");
        }
        ClientRun r = run(args);
        const std::string label = std::string(c.collect ? "collect" : "no collect") + (c.log ? " --log" : "");
        EXPECT_EQ(r.status, 0) << label << ": " << r.err;
        const size_t at = r.err.find("update went wrong");
        // Both sides are booleans, so this also fails when the text shows up in a case that must
        // keep standard error free of it.
        EXPECT_EQ(at != std::string::npos, c.onStderr) << label << ": " << r.err;
        if (at != std::string::npos) {
            // Inside an entry of category "error", and only once.
            EXPECT_NE(r.err.rfind("[error] ", at), std::string::npos) << label;
            // The search starts one past the first match, so any hit is a second copy, such as an
            // entry echoed under --log and then written again at exit.
            EXPECT_EQ(r.err.find("update went wrong", at + 1), std::string::npos) << label << ": " << r.err;
        }
        EXPECT_EQ(r.out.find("tagged error") != std::string::npos && r.out.find("update went wrong") != std::string::npos,
                  c.toScript)
            << label << ": " << r.out;
        // The end of the launch's bridge is logged after the last frame: never collected.
        EXPECT_NE(r.err.find("[inf] inf::destory_with_cpp\n"), std::string::npos) << label << ": " << r.err;
    }
}

TEST_F(ClientTest, SystemExitWritesTheUncollectedLogToo)
{
    // The script ends the run itself while main.lua is still loading: no scene is started and no
    // --frames is given. The entries expected below come from the launch and from the file write,
    // so leaving through system.exit must write the log just as a normal end does.
    bundleFile("lua/main.lua", R"(
        writable.append("notes.txt", "one")
        system.exit()
    )");
    ClientRun r = run({});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("[inf] inf::construct_with_cpp\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("[file] "), std::string::npos) << r.err;
}

TEST_F(ClientTest, HelpVersionAndBadOptionsExitStatuses)
{
    // runArgs takes the whole command line, whereas run supplies the fixture's bundle and writable
    // directory. Help and version must therefore work with no bundle named at all.
    ClientRun help = runArgs({KITE_CLIENT_BINARY, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    for (const char* option : {"--bundle", "--writable", "--frames", "--screenshot", "--window", "--frame-size",
                               "--scale", "--fixed-step", "--log", "--help", "--version"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option << "\n" << help.out;
    }

    ClientRun version = runArgs({KITE_CLIENT_BINARY, "--version"});
    EXPECT_EQ(version.status, 0);
    // rfind with start position 0 can match only at the very beginning, so comparing with 0 means
    // "starts with". The same idiom is used throughout these tests.
    EXPECT_EQ(version.out.rfind("kite-client ", 0), 0u) << version.out;
    EXPECT_EQ(lines(version.out).size(), 1u) << version.out;

    // The valid --frames 3 comes first, so the message has to name the option that is really at
    // fault. A usage error gives status 2, nothing on standard output and a single line on
    // standard error.
    ClientRun bad = runArgs({KITE_CLIENT_BINARY, "--frames", "3", "--speed", "9"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out, "");
    ASSERT_EQ(lines(bad.err).size(), 1u) << bad.err;
    EXPECT_EQ(bad.err.rfind("kite-client: ", 0), 0u) << bad.err;
    EXPECT_NE(bad.err.find("--speed"), std::string::npos) << bad.err;
}

TEST_F(ClientTest, AnUnusableBundleOrWritableDirectoryExitsTwoBeforeCreatingAnything)
{
    // The first case below passes no --writable, so a default directory made too early would
    // appear under this path, where the end of the test looks for it.
    ScopedEnv xdg("XDG_DATA_HOME", base + "/xdg");
    bundleFile("lua/main.lua", "io.write('ran\\n')");
    const std::string file = base + "/plain-file";
    kite_test::spit(file, "x");
    const std::string dangling = base + "/dangling";
    // The link is created without its target. A client that followed it while making directories
    // would create "nothing", which is checked at the end.
    std::filesystem::create_symlink(base + "/nothing", dangling);
    const std::vector<std::pair<std::vector<std::string>, const char*>> cases = {
        {{KITE_CLIENT_BINARY, "--bundle", base + "/no-such-bundle"}, "--bundle"},
        {{KITE_CLIENT_BINARY, "--bundle", bundle, "--writable", file}, "--writable"},
        {{KITE_CLIENT_BINARY, "--bundle", bundle, "--writable", file + "/sub"}, "--writable"},
        {{KITE_CLIENT_BINARY, "--bundle", bundle, "--writable", dangling}, "--writable"},
        {{KITE_CLIENT_BINARY, "--bundle", bundle, "--writable", dangling + "/sub"}, "--writable"},
    };
    // The script would print "ran", so an empty standard output also shows that main.lua was not
    // reached. The message has to start with the program name and the option to blame, for example
    // "kite-client: --writable: ".
    for (const auto& [args, option] : cases) {
        ClientRun r = runArgs(args);
        EXPECT_EQ(r.status, 2) << args.back() << ": " << r.err;
        EXPECT_EQ(r.out, "") << args.back();
        ASSERT_EQ(lines(r.err).size(), 1u) << r.err;
        EXPECT_EQ(r.err.rfind(std::string("kite-client: ") + option + ": ", 0), 0u) << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(base + "/xdg")) << "a writable directory was made";
    EXPECT_FALSE(std::filesystem::exists(base + "/nothing")) << "made through the link";
    // The plain file was offered both as the directory and as a parent of it; its content must
    // come through unchanged.
    EXPECT_EQ(kite_test::slurp(file), "x");
}

TEST_F(ClientTest, EachBundleHasAWritableDirectoryOfItsOwn)
{
    ScopedEnv xdg("XDG_DATA_HOME", base + "/xdg");
    // Two games in folders of the same name.
    const std::string gameA = base + "/a/game/";
    // Only the parent folders differ. A directory name built from the last folder alone would be
    // the same for both games, so the part after "game-" has to tell the two paths apart.
    const std::string gameB = base + "/b/game/";
    kite_test::spit(gameA + "lua/main.lua", "io.write('game a\\n')");
    kite_test::spit(gameB + "lua/main.lua", "io.write('game b\\n')");
    const std::string prefix = "kite: writable directory: ";

    // No frame is run with --frames 0, but the launch still executes main.lua, which is enough to
    // see which script was found.
    ClientRun a = runArgs({KITE_CLIENT_BINARY, "--bundle", gameA, "--frames", "0"});
    ASSERT_EQ(a.status, 0) << a.err;
    // The value is used below as a prefix for "lua/main.lua" with no separator added, so it has to
    // end with a slash.
    const std::string dirA = lineValue(a.out, prefix);
    EXPECT_EQ(dirA.rfind(base + "/xdg/kite/game-", 0), 0u) << a.out;
    // The test process computes the path itself under the same XDG_DATA_HOME. The client has to
    // use that very path, not merely one of a similar shape.
    EXPECT_EQ(dirA, kite::FileUtilsLinux::defaultWritableDirectory(gameA));
    EXPECT_TRUE(std::filesystem::is_directory(dirA));
    // The launch's first search path is that directory.
    EXPECT_NE(a.out.find("kite: resource: " + dirA + "\n"), std::string::npos) << a.out;

    // Game A leaves an entry script in its own directory: game B does not see it.
    kite_test::spit(dirA + "lua/main.lua", "io.write('stale\\n')");
    ClientRun b = runArgs({KITE_CLIENT_BINARY, "--bundle", gameB, "--frames", "0"});
    ASSERT_EQ(b.status, 0) << b.err;
    const std::string dirB = lineValue(b.out, prefix);
    EXPECT_EQ(dirB.rfind(base + "/xdg/kite/game-", 0), 0u) << b.out;
    EXPECT_NE(dirB, dirA);
    EXPECT_NE(b.out.find("\ngame b\n"), std::string::npos) << b.out;

    // Game A's own directory is still searched before its bundle, on every run.
    ClientRun again = runArgs({KITE_CLIENT_BINARY, "--bundle", gameA, "--frames", "0"});
    EXPECT_EQ(lineValue(again.out, prefix), dirA);
    // "stale" can come only from the script planted in dirA. It shows both that the second run got
    // the same directory and that this directory is searched ahead of the bundle.
    EXPECT_NE(again.out.find("\nstale\n"), std::string::npos) << again.out;

    // --writable still chooses the directory.
    ClientRun chosen = run({"--frames", "0"});
    // run passes the fixture's own --writable, which must win although XDG_DATA_HOME is still set.
    EXPECT_EQ(lineValue(chosen.out, prefix), writable);
}

TEST_F(ClientTest, FixedStepFramesAdvanceByTheIntervalAndGiveTheSamePixels)
{
    bundleFile("lua/main.lua", R"(
        local scene = kt.Scene:create()
        scene:addChild(kt.LayerColor:create({ r = 20, g = 20, b = 60, a = 255 }))
        local box = kt.LayerColor:create({ r = 250, g = 40, b = 40, a = 255 }, 80, 80)
        scene:addChild(box)
        box:runAction(kt.MoveBy:create(3, { x = 900, y = 400 }))
        scene:scheduleUpdateWithPriorityLua(function(dt)
            io.write(string.format("dt %.6f\n", dt))
        end, 0)
        kt.Director:getInstance():runWithScene(scene)
    )");
    std::vector<std::string> pngs;
    std::vector<ClientRun> runs;
    // The first two runs are alike and the third is half as long. The box covers 900 units in 3 s,
    // so after 30 steps of 1/30 s it is about 300 units along, and after 15 steps about 150.
    for (const char* frames : {"30", "30", "15"}) {
        // The size is read before the push, so the files are named shot0.png, shot1.png and
        // shot2.png.
        pngs.push_back(base + "/shot" + std::to_string(pngs.size()) + ".png");
        runs.push_back(run({"--fixed-step", "--frames", frames, "--screenshot", pngs.back()}));
        ASSERT_EQ(runs.back().status, 0) << runs.back().err;
    }
    // Every time step is the animation interval (1/30 s).
    size_t steps = 0;
    for (const std::string& line : lines(runs[0].out)) {
        if (line.rfind("dt ", 0) == 0) {
            // The text is compared rather than the number: 1/30 printed with six decimals is
            // 0.033333, and a measured time step would hardly ever print the same on each frame.
            EXPECT_EQ(line, "dt 0.033333");
            ++steps;
        }
    }
    // Without a lower bound the loop above would pass on output that has no dt lines. 25 of 30
    // leaves some slack for frames at the start or end in which the handler does not run.
    EXPECT_GE(steps, 25u) << runs[0].out;
    // The same frames give the same file; the box moves between frames 15 and 30.
    const std::string first = kite_test::slurp(pngs[0]);
    // Two empty files would compare equal, so the content is checked before the comparisons.
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first, kite_test::slurp(pngs[1]));
    EXPECT_NE(first, kite_test::slurp(pngs[2]));
}

TEST_F(ClientTest, WindowModeWritesItsLastFrame)
{
    // The test needs a real X server but not a real screen. On a machine without Xvfb it is
    // skipped rather than failed.
    const std::string xvfb = kite_test::findXvfb();
    if (xvfb.empty()) {
        GTEST_SKIP() << "no Xvfb binary on PATH";
    }
    // A local of the test, so the server lives until the client has finished. start returns an
    // empty string on success and the reason otherwise.
    kite_test::PrivateXServer server;
    const std::string error = server.start(xvfb);
    ASSERT_TRUE(error.empty()) << error;
    ScopedEnv display("DISPLAY", server.display());
    // Held in a named local because a discarded temporary would be destroyed at the end of this
    // statement, before the client is started.
    ScopedEnv noDriverLeaks = noDriverLeakChecks();

    bundleFile("lua/main.lua", R"(
        local scene = kt.Scene:create()
        scene:addChild(kt.LayerColor:create({ r = 0, g = 200, b = 90, a = 255 }))
        kt.Director:getInstance():runWithScene(scene)
    )");
    const std::string png = base + "/window.png";
    ClientRun r = run({"--window", "--frame-size", "320x240", "--frames", "6", "--screenshot", png});
    ASSERT_EQ(r.status, 0) << r.err;
    // The centre of the 320x240 frame. The layer fills the scene, so the colour here is the
    // layer's, and a tolerance of 4 levels allows for rounding on the way through the driver and
    // the PNG.
    std::optional<Pixel> p = pixelOf(png, 160, 120);
    ASSERT_TRUE(p.has_value());
    EXPECT_NEAR(p->r, 0, 4);
    EXPECT_NEAR(p->g, 200, 4);
    EXPECT_NEAR(p->b, 90, 4);
}

TEST_F(ClientTest, ASignalEndsTheFramesAndTheUncollectedLogStillReachesStandardError)
{
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        // A marker of each run's own: the output file of the run before still holds its.
        const std::string marker = "running " + std::to_string(signal);
        // MARKER is set on the script's last line, after runWithScene. That is early enough,
        // because the handler looks the global up when it runs, and frames begin once main.lua has
        // returned.
        bundleFile("lua/main.lua", std::string(kPrelude) + R"(
            local scene = kt.Scene:create()
            local n = 0
            scene:scheduleUpdateWithPriorityLua(function(dt)
                n = n + 1
                if n == 1 then error("update went wrong") end
                if n == 3 then out(MARKER) end
            end, 0)
            kt.Director:getInstance():runWithScene(scene)
        )" + "MARKER = '" + marker + "'\n");
        // The callback gets the running client's process id and a function that reads its output
        // so far. A failed ASSERT returns from the lambda alone, so then no signal is sent and the
        // checks below still run.
        ClientRun r = run({}, [&](pid_t pid, const std::function<std::string()>& output) {
            // The newlines on both sides demand a whole line. The marker is printed in frame 3, so
            // by the time it is seen the error of frame 1 is already in the log.
            ASSERT_TRUE(waitForOutput(output, "\n" + marker + "\n"));
            kill(pid, signal);
        });
        // The shell's convention for an end by signal: SIGINT gives 130, SIGTERM 143 and SIGHUP
        // 129.
        EXPECT_EQ(r.status, 128 + signal) << signal << ": " << r.err;
        const size_t at = r.err.find("update went wrong");
        ASSERT_NE(at, std::string::npos) << signal << ": " << r.err;
        EXPECT_NE(r.err.rfind("[error] ", at), std::string::npos) << r.err;
        // The client ended as after its last frame.
        EXPECT_NE(r.err.find("[inf] inf::destory_with_cpp\n"), std::string::npos) << signal << ": " << r.err;
    }
}

TEST_F(ClientTest, LogAlsoShowsPrintAndBindingCallsThatNoFormTakes)
{
    bundleFile("lua/main.lua", R"(
        print("shown", 1, nil, true, { })
        local node = kt.Node:create()
        for i = 1, 3 do
            node:setPosition(1, 2, 3)
        end
        node:setPosition("a", "b")
        node.setTag(7)
        node:setTag(7)
        kt.Sprite:createWithSpriteFrameName()
        system.exit()
    )");
    // Without --log the same mistakes are silent: the calls do nothing, the script goes on to
    // system.exit and the status stays 0.
    ClientRun quiet = run({});
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err.find("shown"), std::string::npos) << quiet.err;
    EXPECT_EQ(quiet.err.find("kt."), std::string::npos) << quiet.err;

    ClientRun r = run({"--log"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The arguments are joined by tabs, with nil and true spelled out, as Lua's print does. The
    // check stops at "table: " because an address follows that differs from run to run.
    EXPECT_NE(r.err.find("shown\t1\tnil\ttrue\ttable: "), std::string::npos) << r.err;
    const std::string main = bundle + "lua/main.lua:";
    // In the third entry the method was called with a dot, so 7 arrives in the place of the object
    // and no arguments are left: hence "called on number" and "with 0 arguments".
    const std::vector<std::string> expected = {
        // The loop's call site once, not three times.
        "[error] kt.Node:setPosition takes no form of 3 arguments of these kinds: nothing done (" + main + "5)",
        "[error] kt.Node:setPosition takes no form of 2 arguments of these kinds: nothing done (" + main + "7)",
        "[error] kt.Node:setTag called on number, not a live kt.Node, with 0 arguments: nothing done (" + main +
            "8)",
        "[error] kt.Sprite:createWithSpriteFrameName takes no form of 0 arguments of these kinds: nothing done (" +
            main + "10)",
    };
    // The whole lists are compared, so an extra entry, a repeated one or a changed order fails as
    // well.
    EXPECT_EQ(linesWith(r.err, {"nothing done"}), expected) << r.err;
}

TEST_F(ClientTest, UnderLogAMissingImageNamesTheScriptLineThatAskedForIt)
{
    bundleFile("lua/main.lua", R"(
        local function show(name)
            local sprite = kt.Sprite:create(name)
            return sprite
        end
        show("nope.png")
        pcall(kt.Sprite.create, kt.Sprite, "gone.png")
        system.exit()
    )");
    auto missing = [](const ClientRun& r) { return linesWith(r.err, {"Couldn't create texture"}); };
    ClientRun quiet = run({});
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    // A missing image is an error in the log even without --log; only the position in the script
    // is left out.
    EXPECT_EQ(missing(quiet), (std::vector<std::string>{
                                  "[error] kite: Couldn't create texture for file:nope.png in TextureCache",
                                  "[error] kite: Couldn't create texture for file:gone.png in TextureCache"}));

    // The innermost script line: inside the function, and past the native pcall.
    ClientRun r = run({"--log"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string main = bundle + "lua/main.lua:";
    EXPECT_EQ(missing(r), (std::vector<std::string>{
                              "[error] kite: Couldn't create texture for file:nope.png in TextureCache (" + main + "3)",
                              "[error] kite: Couldn't create texture for file:gone.png in TextureCache (" + main +
                                  "7)"}));
}

TEST_F(ClientTest, UnderLogAMissingSpriteFrameOrSoundNamesTheScriptLineThatAskedForIt)
{
    bundleFile("lua/main.lua", R"(
        local function framed(name)
            local sprite = kt.Sprite:createWithSpriteFrameName(name)
            return sprite
        end
        framed("nope-frame.png")
        local sprite = kt.Sprite:create()
        sprite:setSpriteFrame("gone-frame.png")
        local audio = kt.SimpleAudioEngine:getInstance()
        audio:playEffect("nope.wav")
        audio:preloadEffect("gone.wav")
        audio:playMusic("nope.ogg", true)
        audio:preloadMusic("gone.ogg")
        system.exit()
    )");
    // The error lines about the frames and sounds, in order.
    auto missing = [](const ClientRun& r) { return linesWith(r.err, {"spriteFrameName", "] audio: "}); };
    ClientRun quiet = run({});
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    const std::vector<std::string> plain = missing(quiet);
    // Fatal on purpose: the code below indexes plain up to 5 and pairs its entries with the six
    // numbers in asked.
    ASSERT_EQ(plain.size(), 6u) << quiet.err;
    EXPECT_EQ(plain[0], "[error] Sprite::createWithSpriteFrameName: Invalid spriteFrameName [nope-frame.png]");
    EXPECT_EQ(plain[1], "[error] Invalid spriteFrameName: gone-frame.png");
    const char* sounds[] = {"nope.wav", "gone.wav", "nope.ogg", "gone.ogg"};
    // The sound entries follow the two frame entries in the order of the script's calls, so sound
    // i is at plain[2 + i]. Preloading reports a missing file just as playing does.
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NE(plain[2 + i].find(sounds[i]), std::string::npos) << plain[2 + i];
        EXPECT_NE(plain[2 + i].find("is missing"), std::string::npos) << plain[2 + i];
    }

    // Under --log each line ends with the script line that asked, the
    // innermost one (inside the function).
    ClientRun r = run({"--log"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string main = bundle + "lua/main.lua:";
    const int asked[] = {3, 8, 10, 11, 12, 13};
    std::vector<std::string> expected;
    for (size_t i = 0; i < plain.size(); ++i) {
        // The expected lines are built from the quiet run's, so --log may add the position at the
        // end but must not alter the wording, number or order of the entries.
        expected.push_back(plain[i] + " (" + main + std::to_string(asked[i]) + ")");
    }
    EXPECT_EQ(missing(r), expected) << r.err;
}

TEST_F(ClientTest, AWindowWithoutAnXDisplaySaysSoAndEndsWithStatusOne)
{
    bundleFile("lua/main.lua", "io.write('main runs\\n')");
    // An empty DISPLAY is reported as not set. The second value has the form of a display name,
    // but no server is expected under so high a number, so opening it is what fails.
    const struct {
        const char* display;
        const char* says;
    } cases[] = {
        {"", "[error] [view] no X display found: DISPLAY is not set"},
        {"unix:65001", "[error] [view] no X display found: cannot open DISPLAY \"unix:65001\""},
    };
    for (const auto& c : cases) {
        ScopedEnv display("DISPLAY", c.display);
        ClientRun r = run({"--window", "--frames", "3"});
        // Status 1 is for a start that failed, as against 2 for an unusable option. The two checks
        // on standard output show that the client gave up before it reported OpenGL ES and before
        // it ran main.lua.
        EXPECT_EQ(r.status, 1) << c.display;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.display << ": " << r.err;
        EXPECT_EQ(r.out.find("OpenGL ES"), std::string::npos) << c.display << ": " << r.out;
        EXPECT_EQ(r.out.find("main runs"), std::string::npos) << c.display << ": " << r.out;
    }
}

TEST_F(ClientTest, NoSoundDeviceGivesOneLineAndSilence)
{
    // OpenAL Soft on ALSA alone, and ALSA with no devices at all.
    kite_test::spit(base + "/empty.conf", "");
    ScopedEnv conf("ALSOFT_CONF", base + "/empty.conf");
    ScopedEnv drivers("ALSOFT_DRIVERS", "alsa");
    ScopedEnv alsa("ALSA_CONFIG_PATH", base + "/empty.conf");
    // A short mono 16-bit WAV.
    std::string wav = "RIFF";
    // WAV numbers are little-endian, so the low byte goes first: 22050 is 0x5622 and is written as
    // 22 56 00 00.
    auto u32 = [&wav](uint32_t v) { for (int i = 0; i < 4; ++i) wav += static_cast<char>(v >> (8 * i)); };
    auto u16 = [&wav](uint16_t v) { wav += static_cast<char>(v); wav += static_cast<char>(v >> 8); };
    const uint32_t samples = 2000;
    // The RIFF size leaves out its own 8-byte header: 36 bytes of remaining headers plus 4000
    // bytes of samples, 4036 in all.
    u32(36 + samples * 2);
    wav += "WAVEfmt ";
    // The format chunk: 16 bytes long, PCM, one channel, 22050 samples per second, 44100 bytes per
    // second (22050 * 2), 2 bytes per sample frame, 16 bits per sample.
    u32(16); u16(1); u16(1); u32(22050); u32(44100); u16(2); u16(16);
    wav += "data";
    u32(samples * 2);
    for (uint32_t i = 0; i < samples; ++i) {
        // A square wave that changes sign every 20 samples, so a period is 40 samples, about 551
        // Hz. The cast turns -8000 into 57536, the same 16 bits in two's complement.
        u16((i / 20) % 2 ? 8000 : static_cast<uint16_t>(-8000));
    }
    bundleFile("beep.wav", wav);
    bundleFile("lua/main.lua", R"(
        local audio = kt.SimpleAudioEngine:getInstance()
        audio:playEffect("beep.wav")
        audio:playMusic("beep.wav", true)
        io.write("played\n")
        system.exit()
    )");
    // The environment's own log level is not the client's.
    ClientRun r = runArgs({"/usr/bin/env", "-u", "ALSOFT_LOGLEVEL", KITE_CLIENT_BINARY, "--bundle", bundle,
                           "--writable", writable});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\nplayed\n"), std::string::npos) << r.out;
    // The audio libraries write their own complaints to standard error under these prefixes;
    // neither may reach the player.
    EXPECT_EQ(r.err.find("ALSA lib"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("AL lib"), std::string::npos) << r.err;
    const std::string line = "kite: audio: no sound device could be opened; the sound stays silent\n";
    const size_t at = r.out.find(line);
    EXPECT_NE(at, std::string::npos) << r.out;
    // The script asks for an effect and for music, yet the notice must not come twice.
    EXPECT_EQ(r.out.find(line, at + 1), std::string::npos) << r.out;
}

TEST_F(ClientTest, WhatEachCreatorGivesForAMissingFile)
{
    // What the guide's table says: a placeholder object for images, nil for the rest.
    bundleFile("lua/main.lua", R"(
        local function kind(v) io.write(type(v), "\n") end
        local s = kt.Sprite:create("nope.png")
        kind(s)
        io.write(s:getContentSize().width, "\n")
        kind(ktui.ImageView:create("nope.png"))
        kind(kt.Director:getInstance():getTextureCache():addImage("nope.png"))
        kind(kt.Sprite:createWithSpriteFrameName("nope.png"))
        kind(kt.Label:createWithTTF("hi", "fonts/nope.ttf", 20))
        kind(kt.Label:createWithBMFont("nope.fnt", "hi"))
        kind(kt.ParticleSystemQuad:create("nope.plist"))
        kind(kts.GUIReader:getInstance():widgetFromJsonFile("nope.json"))
        kind(kts.Armature:create("nope"))
        kind(kt.Label:createWithSystemFont("hi", "NoSuchFont", 20))
        system.exit()
    )");
    ClientRun r = run({});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> got;
    for (const std::string& line : lines(r.out)) {
        // The client's own notices on standard output start with "kite: ". Dropping them leaves
        // what the script wrote.
        if (line.rfind("kite: ", 0) != 0) {
            got.push_back(line);
        }
    }
    // Ten creators give eleven lines, since the width of the first sprite is printed too: 0, for a
    // placeholder without a size. The last value is an object although no such system font exists,
    // while a missing TTF or BMFont file gives nil.
    const std::vector<std::string> expected = {"userdata", "0",   "userdata", "userdata", "nil", "nil",
                                               "nil",      "nil", "nil",      "nil",      "userdata"};
    EXPECT_EQ(got, expected) << r.out;
    EXPECT_NE(r.err.find("[error] kite: Couldn't create texture for file:nope.png"), std::string::npos) << r.err;
}

TEST_F(ClientTest, ALogOfHugeNamesAndTextsStaysBoundedInBytes)
{
    // 300 handlers failing in the first frame with texts of 100 KiB each,
    // then, in the second, sprites and sounds asking for missing files with
    // names of 1 MiB. COLLECT makes the game take the log before it exits.
    const std::string game = R"(
        local scheduler = kt.Director:getInstance():getScheduler()
        local frames = 0
        local huge = string.rep("e", 100 * 1024)
        for i = 1, 300 do
            local calls = 0
            scheduler:scheduleScriptFunc(function()
                calls = calls + 1
                if calls == 1 then error(huge .. i, 0) end
            end, 0, false)
        end
        local entries, bytes, longest = 0, 0, 0
        LogMgr = { log = function(category, text)
            entries, bytes, longest = entries + 1, bytes + #category + #text, math.max(longest, #text)
            if text:find("older entries dropped", 1, true) then out("dropped", (text:gsub("\n$", ""))) end
        end }
        scheduler:scheduleScriptFunc(function()
            frames = frames + 1
            if frames < 2 then return end
            local big = string.rep("n", 1024 * 1024)
            for i = 1, 20 do kt.Sprite:create(big .. i .. ".png") end
            local audio = kt.SimpleAudioEngine:getInstance()
            audio:playEffect(big .. ".wav")
            audio:playMusic(big .. ".ogg", true)
            if COLLECT then
                system.cpp_log_progress()
                out("collected", entries, bytes, longest)
            end
            system.exit()
        end, 0, false)
        kt.Director:getInstance():runWithScene(kt.Scene:create())
    )";
    // The text starts with a space because the number of dropped entries comes before it, and that
    // number is not checked. The script makes 322 failing requests, far below 10000 entries, so it
    // is the byte limit that is put to work.
    const std::string dropped =
        " older entries dropped (the log keeps 10000 entries and " + std::to_string(kCppLogMaxBytes) + " bytes)\n";
    const std::string name = std::string(1 << 20, 'n') + "1.png";
    // The expected name goes through the same logQuote as the client's, so the test does not fix
    // where a long name is cut.
    const std::string sprite =
        "[error] kite: Couldn't create texture for file:" + kite::logQuote(name) + " in TextureCache\n";
    for (const bool collect : {false, true}) {
        bundleFile("lua/main.lua", std::string(kPrelude) + "COLLECT = " + (collect ? "true" : "false") + game);
        // The script exits by itself in its second frame; 100 frames are just an upper bound in
        // case it does not.
        ClientRun r = run({"--frames", "100", "--fixed-step"});
        const std::string label = collect ? "collect" : "no collect";
        // Failure messages print at most a slice of standard error, which can be very large here.
        EXPECT_EQ(r.status, 0) << label << ": " << r.err.substr(0, 2000);
        size_t longest = 0;
        for (const std::string& line : lines(r.err)) {
            longest = std::max(longest, line.size());
        }
        // The 64 bytes leave room for what is written around an entry's text, such as the category
        // tag.
        EXPECT_LE(longest, kCppLogMaxEntryBytes + 64) << label;
        if (!collect) {
            // The log kept its bytes, counted what it dropped, and named
            // every file short.
            EXPECT_LE(r.err.size(), kCppLogMaxBytes + 64 * 1024) << label;
            EXPECT_NE(r.err.find(dropped), std::string::npos) << label;
            EXPECT_NE(r.err.find(sprite), std::string::npos) << label;
            EXPECT_EQ(linesWith(r.err, {"] audio: "}).size(), 2u) << label;
            for (const std::string& line : linesWith(r.err, {"] audio: ", "Couldn't create texture"})) {
                EXPECT_LE(line.size(), 400u) << label << ": " << line.substr(0, 400);
                // The full length is given after the cut. The names have 1048576 letters plus a
                // number and an ending, from 1048580 bytes for ".wav" to 1048582 for "20.png", so
                // all of these lengths begin with 10485.
                EXPECT_NE(line.find("... (10485"), std::string::npos) << label << ": " << line.substr(0, 400);
            }
        } else {
            // What the game collected is as bounded; only the entries of the
            // run's end reach standard error.
            EXPECT_NE(r.out.find(dropped.substr(0, dropped.size() - 1) + "\n"), std::string::npos) << label;
            // The script prints this line right after system.cpp_log_progress, so the counts are
            // complete only if that call hands over the entries before it returns.
            const std::string counts = lineValue(r.out, "collected ");
            size_t entries = 0, bytes = 0, most = 0;
            ASSERT_EQ(std::sscanf(counts.c_str(), "%zu %zu %zu", &entries, &bytes, &most), 3) << r.out;
            // Guards against a log that stays small by dropping nearly everything: of the 300
            // handler errors, a good part must still arrive.
            EXPECT_GT(entries, 200u) << label;
            EXPECT_LE(bytes, kCppLogMaxBytes + 200) << label;
            EXPECT_LE(most, kCppLogMaxEntryBytes + 64) << label;
            EXPECT_LE(r.err.size(), 64u * 1024) << label;
        }
    }
}
