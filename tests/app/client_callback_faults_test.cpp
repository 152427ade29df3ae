// Script callbacks that act on what called them, through the kite-client
// program: the director ended from each kind of handler (the run ends as
// after its last frame, the screenshot of that frame written), a scroll
// view removed or resized by its own scroll handler, a render texture begun
// twice, an event whose listener dispatches it again, and the animation
// interval set through the application.

#include "client_runner.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* kPrelude = R"(
local function out(...) io.write(table.concat({...}, " "), "\n") io.stdout:flush() end
local director = kt.Director:getInstance()
local scene = kt.Scene:create()
director:runWithScene(scene)
local ended = false
local function finish(where)
    if ended then out("called again after the end from", where) return end
    ended = true
    out("ending from", where)
    director:endToLua()
end
)";

// Sends one console line on a loopback connection (a few tries), and keeps
// the connection open until `done` answers (the console reads what arrives
// while the connection is open); the error when it cannot, empty when sent.
std::string sendConsoleLine(int port, const std::string& line, const std::function<void()>& done)
{
    std::string error;
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int fd = connectConsole(port);
        if (fd < 0) {
            error = std::string("connect: ") + std::strerror(errno);
        } else if (send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
            error = std::string("send: ") + std::strerror(errno);
        } else {
            done();
            close(fd);
            return std::string();
        }
        if (fd >= 0) {
            close(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return error;
}

struct EndCase {
    const char* where;
    const char* script;
    bool tapped;  // ended by a tap at the view's centre, through the debug console
};

// Each handler ends the director on its first call. The tapped ones wait for
// a tap at the view's centre (pixel 568, 320 of the default frame).
const EndCase kEndCases[] = {
    {"update", R"(
        local n = 0
        scene:scheduleUpdateWithPriorityLua(function()
            n = n + 1
            if n == 3 then finish("update") end
        end, 0)
    )", false},
    {"scheduled", R"(
        director:getScheduler():scheduleScriptFunc(function() finish("scheduled") end, 0.05, false)
    )", false},
    {"callfunc", R"(
        scene:runAction(kt.Sequence:create(kt.DelayTime:create(0.05), kt.CallFunc:create(function()
            finish("callfunc")
        end)))
    )", false},
    {"draw", R"(
        local node = kt.GLNode:create()
        local n = 0
        node:registerScriptDrawHandler(function()
            n = n + 1
            if n == 3 then finish("draw") end
        end)
        scene:addChild(node)
    )", false},
    {"custom", R"(
        scene:getEventDispatcher():addEventListenerWithFixedPriority(
            kt.EventListenerCustom:create("end_now", function() finish("custom") end), 1)
        local n = 0
        scene:scheduleUpdateWithPriorityLua(function()
            n = n + 1
            if n == 3 then scene:getEventDispatcher():dispatchEvent(kt.EventCustom:new("end_now")) end
        end, 0)
    )", false},
    {"menu", R"(
        local label = kt.Label:createWithSystemFont("XXXXXXXX", "DejaVu Sans", 80)
        local item = kt.MenuItemLabel:create(label)
        item:registerScriptTapHandler(function() finish("menu") end)
        local menu = kt.Menu:create(item)
        menu:setPosition(0, 0)
        item:setPosition(568, 320)
        scene:addChild(menu)
    )", true},
    {"button", R"(
        local button = ktui.Button:create("panel.png", "", "", 0)
        button:setScale9Enabled(true)
        button:setSize({width = 300, height = 200})
        button:setPosition({x = 568, y = 320})
        button:addTouchEventListener(function(sender, event)
            if event == 2 then finish("button") end
        end)
        scene:addChild(button)
    )", true},
};

TEST_F(ClientTest, TheDirectorEndedFromAHandlerEndsTheRunAsItsLastFrameWould)
{
    // The button's image.
    ASSERT_TRUE(bundleImage("panel.png"));
    for (const EndCase& c : kEndCases) {
        SCOPED_TRACE(c.where);
        const int port = c.tapped ? freePort() : 0;
        std::string script = std::string(kPrelude) + c.script;
        if (c.tapped) {
            // The scene takes touches once it runs: a few frames on.
            script += "out('console', tostring(director:getConsole():listenOnTCP(" + std::to_string(port) + ")))\n"
                      "local ready = 0\n"
                      "scene:scheduleUpdateWithPriorityLua(function()\n"
                      "    ready = ready + 1 if ready == 3 then out('ready') end\n"
                      "end, 1)\n";
        }
        bundleFile("lua/main.lua", script);
        const std::string shot = base + "/" + c.where + ".png";
        ClientRun r;
        if (c.tapped) {
            // Real time, a bounded number of frames: the run ends early only
            // when the tap reaches the handler.
            r = run({"--frames", "1800", "--screenshot", shot},
                    [port](pid_t, const std::function<std::string()>& output) {
                        ASSERT_TRUE(waitForOutput(output, "console true\n")) << output();
                        ASSERT_TRUE(waitForOutput(output, "\nready\n")) << output();
                        // A tap now and then never reaches the scene on a
                        // loaded machine: it is sent again, a few times.
                        // A connection can also be refused for a moment
                        // on a busy loopback: that is tried again too. Once
                        // a tap has ended the run the console is gone, so
                        // what counts is the handler's line, checked below.
                        bool ended = false;
                        std::string refused;
                        for (int attempt = 0; attempt < 10 && !ended; ++attempt) {
                            const std::string error =
                                sendConsoleLine(port, "touch tap 568 320\n", [&] {
                                    ended = waitForOutput(output, "ending from", std::chrono::seconds(3));
                                });
                            if (!error.empty()) {
                                refused = error;
                                ended = output().find("ending from") != std::string::npos;
                            }
                        }
                        EXPECT_TRUE(ended) << "no tap reached the handler; the console said: " << refused;
                    });
        } else {
            r = run({"--fixed-step", "--frames", "60", "--screenshot", shot});
        }
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(count(r.out, "ending from " + std::string(c.where) + "\n"), 1u) << r.out << r.err;
        EXPECT_EQ(r.out.find("called again after the end"), std::string::npos) << r.out;
        // The frame the handler ran in is the last one: it is the screenshot.
        EXPECT_EQ(kite_test::slurp(shot).substr(0, 8), "\x89PNG\r\n\x1a\n") << r.err;
        EXPECT_EQ(r.err.find("cannot write the last frame"), std::string::npos) << r.err;
    }
}

} // namespace

namespace {

// A vertical scroll view 100 x 100 over content 100 x 1000 on the scene,
// held by nothing but the scene: `handler` is its scroll-event handler
// (sender, event). The script keeps no reference to it.
const char* kScrollView = R"(
local function makeScrollView(handler)
    local view = ktui.ScrollView:create()
    view:setSize({width = 100, height = 100})
    view:setInnerContainerSize({width = 100, height = 1000})
    view:setPosition({x = 100, y = 100})
    scene:addChild(view)
    view:addEventListenerScrollView(handler)
    return view
end
local frame = 0
local function everyFrame(f)
    scene:scheduleUpdateWithPriorityLua(function()
        frame = frame + 1
        f(frame)
        out("frame", frame)
    end, 0)
end
)";

} // namespace

TEST_F(ClientTest, AScrollViewRemovedByItsOwnScrollHandlerIsNotUsedAfterwards)
{
    // The scroll that the handler interrupts: an auto scroll stepped by the
    // view's update, or the move of a new inner size.
    const struct {
        const char* how;
        const char* start;
    } cases[] = {
        {"auto scroll", "view:scrollToPercentVertical(100, 0.5, false)"},
        {"attenuated auto scroll", "view:scrollToPercentVertical(100, 0.5, true)"},
        {"inner size", "view:setInnerContainerSize({width = 100, height = 2000})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        bundleFile("lua/main.lua", std::string(kPrelude) + kScrollView + R"(
            -- Made on one frame, scrolled on the next: by then only the
            -- scene holds the view.
            local view
            everyFrame(function(frame)
                if frame == 2 then
                    view = makeScrollView(function(sender, event)
                        if sender:getParent() ~= nil then
                            sender:removeFromParent()
                            out("removed on event", event)
                        end
                    end)
                elseif frame == 3 then
                    )" + c.start + R"(
                    view = nil
                    collectgarbage()
                end
            end)
        )");
        const ClientRun r = run({"--fixed-step", "--frames", "40"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(count(r.out, "removed on event"), 1u) << r.out;
        EXPECT_NE(r.out.find("\nframe 39\n"), std::string::npos) << r.out << r.err;
    }
}

TEST_F(ClientTest, AScrollHandlerThatSetsTheInnerSizeAgainDoesNotReenterWithoutEnd)
{
    // Each scroll event's handler sets the inner size: the one the content
    // already has, or one larger each time. The setter called from the
    // handler fires nothing more; the frames go on.
    const struct {
        const char* how;
        const char* size;
    } cases[] = {
        {"the same size", "{width = 100, height = 1000}"},
        {"a larger size", "{width = 100, height = 1000 + events}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        bundleFile("lua/main.lua", std::string(kPrelude) + kScrollView + R"(
            local events = 0
            local view
            everyFrame(function(frame)
                if frame == 2 then
                    view = makeScrollView(function(sender, event)
                        events = events + 1
                        sender:setInnerContainerSize()" + c.size + R"()
                    end)
                    view:setInnerContainerSize({width = 100, height = 1000})
                    out("set from the script, events", events)
                elseif frame == 3 then
                    view:scrollToPercentVertical(100, 0.2, false)
                elseif frame == 30 then
                    out("events", events)
                end
            end)
        )");
        const ClientRun r = run({"--fixed-step", "--frames", "40"}, {}, std::chrono::seconds(60));
        EXPECT_EQ(r.status, 0) << r.out.substr(0, 4000) << r.err.substr(0, 4000);
        // One call from the script: its own events, each handled once.
        const size_t at = r.out.find("set from the script, events ");
        ASSERT_NE(at, std::string::npos) << r.out.substr(0, 4000);
        EXPECT_LE(std::stoi(r.out.substr(at + 28)), 3) << r.out.substr(at, 200);
        EXPECT_NE(r.out.find("\nframe 39\n"), std::string::npos) << r.out.substr(0, 4000);
    }
}

TEST_F(ClientTest, ARenderTextureBegunTwiceIsRefusedOnceAndDrawsAsBegunOnce)
{
    bundleFile("lua/main.lua", std::string(kPrelude) + R"(
        local rt = kt.RenderTexture:create(16, 16)
        rt:retain()
        local frame = 0
        scene:scheduleUpdateWithPriorityLua(function()
            frame = frame + 1
            if frame == 2 then
                rt:begin() rt:begin() rt:endToLua() rt:endToLua()
                out("begun twice")
            elseif frame == 4 then
                -- Begun once again, with a clear: the texture still works.
                rt:beginWithClear(0, 1, 0, 1) rt:endToLua()
            elseif frame == 6 then
                local c = rt:newImage()
                out("pixels", c:getWidth(), c:getHeight())
                c:release()
                rt:release()
            end
            out("frame", frame)
        end, 0)
    )");
    const ClientRun r = run({"--fixed-step", "--frames", "10", "--log"});
    EXPECT_EQ(r.status, 0) << r.out << r.err.substr(0, 4000);
    EXPECT_NE(r.out.find("\nbegun twice\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\npixels 16 16\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nframe 9\n"), std::string::npos) << r.out;
    EXPECT_EQ(count(r.err, "[error] RenderTexture::begin: already begun and not yet ended: refused\n"), 1u) << r.err;
}

TEST_F(ClientTest, AnEventWhoseListenerDispatchesItAgainIsDroppedAtTheNestingBoundWhateverTheStack)
{
    bundleFile("lua/main.lua", std::string(kPrelude) + R"(
        local dispatcher = scene:getEventDispatcher()
        local depth, deepest = 0, 0
        dispatcher:addEventListenerWithFixedPriority(kt.EventListenerCustom:create("again", function()
            depth = depth + 1
            if depth > deepest then deepest = depth end
            dispatcher:dispatchEvent(kt.EventCustom:new("again"))
            depth = depth - 1
        end), 1)
        local frame = 0
        scene:scheduleUpdateWithPriorityLua(function()
            frame = frame + 1
            if frame == 2 then
                dispatcher:dispatchEvent(kt.EventCustom:new("again"))
                out("deepest", deepest)
            end
            out("frame", frame)
        end, 0)
    )");
    // The main thread's stack from the system's default down to 1 MiB.
    for (const char* kib : {"8192", "2048", "1024"}) {
        SCOPED_TRACE(std::string(kib) + " KiB of stack");
        std::vector<std::string> args = {"/bin/sh", "-c", std::string("ulimit -s ") + kib + " && exec \"$0\" \"$@\"",
                                         KITE_CLIENT_BINARY, "--bundle", bundle, "--writable", writable,
                                         "--fixed-step", "--frames", "5", "--log"};
        const ClientRun r = runArgs(args);
        EXPECT_EQ(r.status, 0) << r.out << r.err.substr(0, 4000);
        EXPECT_NE(r.out.find("\ndeepest 32\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\nframe 4\n"), std::string::npos) << r.out;
        EXPECT_EQ(count(r.err, "[error] EventDispatcher::dispatchEvent: events nested 32 deep: \"again\" dropped\n"),
                  1u)
            << r.err.substr(0, 4000);
    }
}

TEST_F(ClientTest, TheApplicationsIntervalIsTheDirectorsUnderTheFixedStep)
{
    // Set through the application, the interval is the one the director
    // reports and steps its fixed clock by.
    bundleFile("lua/main.lua", std::string(kPrelude) + R"(
        local frame = 0
        scene:scheduleUpdateWithPriorityLua(function(dt)
            frame = frame + 1
            out("frame", frame, "dt", string.format("%.4f", dt), "interval",
                string.format("%.4f", director:getAnimationInterval()))
            if frame == 2 then kt.Application:getInstance():setAnimationInterval(0.5) end
            if frame == 4 then kt.Application:getInstance():setAnimationInterval(5.0000001) end
        end, 0)
    )");
    const ClientRun r = run({"--fixed-step", "--frames", "6", "--log"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("\nframe 3 dt 0.5000 interval 0.5000\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nframe 5 dt 0.5000 interval 0.5000\n"), std::string::npos) << r.out;
    // A value refused for being just past a bound shows why.
    EXPECT_EQ(count(r.err, "[error] Application::setAnimationInterval: interval 5.0000001 s refused (it must be "
                           "0.001 to 5 s)\n"),
              1u)
        << r.err;
}
