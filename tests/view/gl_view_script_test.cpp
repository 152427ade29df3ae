// The GL view's script classes: kt.GLView's create functions and the view
// protocol's methods on a headless view.

#include "scripting/host/lua_host_fixture.h"

#include "kite/foundation/ScriptEngine.h"
#include "kite/view/GLView.h"
#include "kite/scripting/host/LuaEngine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace kite;

namespace {

// Returns a fixed directory under the system's temporary one, with a trailing slash so that
// callers can append a name directly. The fixture keeps its writable and bundle directories there.
std::string tempRoot()
{
    return (std::filesystem::temp_directory_path() / "kite_gl_view_script").string() + "/";
}

// Runs Lua snippets against the shared engine. What SetUp changes is global (script engine, file
// lookup, screen configuration), so TearDown has to put each back for the tests that follow.
class GLViewScriptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The directories are made before the lookup is pointed at them. Directories that exist
        // already are no error, so repeated runs work.
        std::filesystem::create_directories(tempRoot() + "writable");
        std::filesystem::create_directories(tempRoot() + "bundle");
        luahosttest::useFileLookup(tempRoot() + "writable", tempRoot() + "bundle");
        engine = LuaEngine::getInstance();
        ScriptEngineManager::getInstance()->setScriptEngine(engine);
        L = engine->getLuaStack()->getLuaState();
        // Drains errors reported before the test, so they aren't taken for its own.
        luahosttest::takeErrors();
    }

    void TearDown() override
    {
        // Order matters: the script's reference to the view goes first, then the pool drops the
        // autoreleased views while the engine is still registered, and the engine is removed last.
        run("v = nil collectgarbage()");
        PoolManager::getInstance()->getCurrentPool()->clear();
        ScriptEngineManager::getInstance()->removeScriptEngine();
        luahosttest::resetFileLookup();
        luahosttest::takeErrors();
        GLView::setScreenConfig(EGLView::Config());
    }

    std::string eval(const std::string& expr) { return luahosttest::eval(L, expr); }
    // The ASSERT returns from run alone. A test goes on after a failed snippet, so later failures
    // may just follow from the first.
    void run(const std::string& code) { ASSERT_EQ(luahosttest::run(L, code), "") << code; }

    LuaEngine* engine = nullptr;
    lua_State* L = nullptr;
};

TEST_F(GLViewScriptTest, ViewsAreCreatedAndLaidOutFromScripts)
{
    EXPECT_EQ(eval("type(kt.GLViewProtocol.setDesignResolutionSize)"), "function");
    EXPECT_EQ(eval("kt.GLViewProtocol.retain"), "nil");
    // Touch input is not offered to scripts: the method is missing from the class table.
    EXPECT_EQ(eval("kt.GLViewProtocol.handleTouchesBegin"), "nil");

    // Set before the view is made, because a full-screen view takes its frame size from this
    // configuration.
    EGLView::Config screen;
    screen.width = 2048;
    screen.height = 1536;
    GLView::setScreenConfig(screen);
    // The view protocol is not a kt.Ref: the view lives in the autorelease
    // pool here (the director holds it in the engine).
    EXPECT_EQ(eval("kt.GLView.retain"), "nil");
    run("v = kt.GLView:createWithFullScreen('DemoZorvan')");
    EXPECT_EQ(eval("type(v.setDesignResolutionSize)"), "function");  // through kt.GLViewProtocol
    EXPECT_EQ(eval("v:getViewName()"), "DemoZorvan");
    EXPECT_EQ(eval("v:getFrameSize().width .. 'x' .. v:getFrameSize().height"), "2048x1536");
    // The value read before any design size is set; scripts see policies as plain numbers.
    EXPECT_EQ(eval("v:getResolutionPolicy()"), "5");
    run("v:setDesignResolutionSize(1136, 640, 1)");
    EXPECT_EQ(eval("v:getResolutionPolicy()"), "1");
    EXPECT_EQ(eval("string.format('%.1f', v:getScaleX())"), "2.4");
    // (2048 - 1136 * 2.4) / 2 = -339.2. Rectangles reach Lua as flat tables with x, y, width and
    // height.
    EXPECT_EQ(eval("string.format('%.1f', v:getViewPortRect().x)"), "-339.2");
    EXPECT_EQ(eval("string.format('%.2f,%.2f', v:getVisibleSize().width, v:getVisibleOrigin().x)"), "853.33,141.33");
    EXPECT_EQ(eval("string.format('%.2f', v:getVisibleRect().width)"), "853.33");
    EXPECT_EQ(eval("v:getDesignResolutionSize().height"), "640");
    EXPECT_EQ(eval("tostring(v:isOpenGLReady())"), "true");

    // x: -339.2 truncates to -339, which reads back as (-339 + 339.2) / 2.4.
    run("v:setScissorInPoints(0, 0, 100, 100)");
    EXPECT_EQ(eval("string.format('%.1f,%.3f', v:getScissorRect().width, v:getScissorRect().x)"), "100.0,0.083");
    // Setting the box does not switch the scissor test on.
    EXPECT_EQ(eval("tostring(v:isScissorEnabled())"), "false");

    // The word end is reserved in Lua, so v:end() would not parse and the method is looked up by
    // string.
    run("v['end'](v)");
    EXPECT_EQ(eval("tostring(v:isOpenGLReady())"), "false");

    // The rectangle form, with or without the zoom factor; a bad rectangle calls nothing.
    EXPECT_EQ(eval("kt.GLView:createWithRect('r', {x = 0, y = 0, width = 64, height = 32}):getFrameSize().width"),
              "64");
    EXPECT_EQ(eval("kt.GLView:createWithRect('r', {x = 0, y = 0, width = 64, height = 32}, 1.0):getViewName()"),
              "r");
    // Counts returned values, so the bad rectangle must give no result at all: a returned nil
    // would count as 1.
    EXPECT_EQ(eval("select('#', kt.GLView:createWithRect('r', 5))"), "0");
}

} // namespace
