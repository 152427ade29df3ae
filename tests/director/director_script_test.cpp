// kt.Director, kt.GLView and the director's scheduler from Lua, on the
// engine's own Lua stack with a real director on the headless view.

#include "kite/director/Application.h"
#include "kite/director/Console.h"
#include "kite/director/Director.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/ScriptEngine.h"
#include "kite/platform/FileUtilsLinux.h"
#include "kite/scripting/host/LuaEngine.h"
#include "kite/view/GLView.h"
#include "scripting/host/lua_host_fixture.h"
#include "support/HeadlessDirector.h"
#include "support/LoopbackClient.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace kite;

namespace {

class DirectorScriptTest : public test::HeadlessDirectorTest {
protected:
    void SetUp() override
    {
        viewName = "ScriptView";
        test::HeadlessDirectorTest::SetUp();
        engine = LuaEngine::getInstance();
        ScriptEngineManager::getInstance()->setScriptEngine(engine);
        L = engine->getLuaStack()->getLuaState();
    }

    void TearDown() override
    {
        test::HeadlessDirectorTest::TearDown();
        ScriptEngineManager::getInstance()->removeScriptEngine();
    }

    std::string eval(const std::string& expr) { return luahosttest::eval(L, expr); }
    void run(const std::string& code) { ASSERT_EQ(luahosttest::run(L, code), "") << code; }

    LuaEngine* engine = nullptr;
    lua_State* L = nullptr;
};

TEST_F(DirectorScriptTest, DirectorFromScripts)
{
    run("d = kt.Director:getInstance()");
    EXPECT_EQ(eval("d == kt.Director:getInstance()"), "true");
    EXPECT_EQ(eval("lbind.type(d)"), "kt.Director");
    EXPECT_EQ(eval("d.retain"), "nil");  // no script base
    EXPECT_EQ(eval("#d:getMatrix(1)"), "16");
    // The stack type indexes the director's three stacks.
    EXPECT_EQ(eval("select('#', d:getMatrix(3))"), "0");
    EXPECT_EQ(eval("select('#', d:getMatrix(-1))"), "0");
    EXPECT_EQ(eval("select('#', d:pushMatrix())"), "0");
    EXPECT_EQ(eval("select('#', d:isPaused(1))"), "0");
    run("d:setAnimationInterval(1 / 60)");
    EXPECT_EQ(eval("d:getAnimationInterval() == 1 / 60"), "true");
    EXPECT_EQ(eval("lbind.type(d:getConsole())"), "kt.Console");
    EXPECT_EQ(eval("lbind.type(d:getScheduler())"), "kt.Scheduler");
    // The view through its protocol's methods.
    EXPECT_EQ(eval("lbind.type(d:getOpenGLView())"), "kt.GLView");
    EXPECT_EQ(eval("d:getOpenGLView():getFrameSize().width"), "1136");
    EXPECT_EQ(eval("d:getOpenGLView():getViewName()"), "ScriptView");
    EXPECT_EQ(eval("select('#', kt.GLViewProtocol.getViewName(d))"), "0");

    // A scene run from Lua, and a script function on the director's scheduler.
    run("s = kt.Scene:create() d:runWithScene(s) ticks = 0\n"
        "entry = d:getScheduler():scheduleScriptFunc(function(dt) ticks = ticks + 1 end, 0, false)");
    for (int i = 0; i < 4; ++i) {
        frame();
    }
    EXPECT_EQ(eval("d:getRunningScene() == s"), "true");
    EXPECT_EQ(eval("ticks > 1"), "true");
    run("d:getScheduler():unscheduleScriptEntry(entry) before = ticks");
    frame();
    EXPECT_EQ(eval("ticks == before"), "true");
    EXPECT_EQ(eval("d:getTotalFrames() >= 4"), "true");
}

// Scripts end the director with endToLua: the purge comes at the next
// main-loop turn and takes the view and the frame driver with it.
TEST_F(DirectorScriptTest, EndToLuaEndsTheDirector)
{
    run("d = kt.Director:getInstance() d:runWithScene(kt.Scene:create())");
    frame();
    frame();
    EXPECT_EQ(eval("d.endFromScript"), "nil");
    view->retain();
    run("d:endToLua() d = nil");
    ASSERT_EQ(Director::peekInstance(), director);
    EXPECT_TRUE(director->isPurgeRequested());
    frame();
    EXPECT_EQ(Director::peekInstance(), nullptr);
    EXPECT_EQ(view->getEGLView(), nullptr) << "the view ended with the director";
    view->release();
}

// A console command added from Lua runs its handler on the main thread with
// the client and the text after the name; the reply reaches that client.
TEST_F(DirectorScriptTest, ConsoleCommandsFromScripts)
{
    run("c = kt.Director:getInstance():getConsole() heard = {}\n"
        "c:addCommand({name = 'hello', help = 'says hello'}, function(client, args)\n"
        "  heard[#heard + 1] = args c:send(client, 'hello ' .. args .. '\\n') end)\n"
        "assert(c:listenOnTCP(0))");
    Console* console = Director::getInstance()->getConsole();
    ASSERT_TRUE(console->isRunning());

    test::LoopbackClient client(console->listeningPort());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send("hello kite\n"));

    // The handler runs only when the main thread turns; bounded wait.
    std::string received;
    for (int i = 0; i < 200 && received.find("hello kite\n") == std::string::npos; ++i) {
        frame();
        received += client.receive();
    }
    EXPECT_NE(received.find("hello kite\n"), std::string::npos) << received;
    EXPECT_EQ(eval("table.concat(heard, ',')"), "kite");
    client.close();
    run("c:stop()");
}

} // namespace
