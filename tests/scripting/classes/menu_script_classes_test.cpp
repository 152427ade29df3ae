// The menu, clipping-node, render-texture and protected-node script classes
// from Lua: a menu made by kt.Menu:create whose items' tap handlers run when
// injected touches tap them, the creators and grid layouts, and every file a
// script writes (kt.Image:saveToFile, kt.FileUtils:writeToFile,
// kt.RenderTexture:saveToFile) kept inside the writable directory.

#include "kite/foundation/EventDispatcher.h"
#include "kite/foundation/EventTouch.h"
#include "kite/foundation/MatrixStack.h"
#include "kite/foundation/ScriptEngine.h"
#include "kite/foundation/Touch.h"
#include "kite/menus/Menu.h"
#include "kite/menus/MenuItem.h"
#include "kite/renderer/GLProgramCache.h"
#include "kite/renderer/GLProgramState.h"
#include "kite/renderer/GLStateCache.h"
#include "kite/renderer/ImageSaveQueue.h"
#include "kite/renderer/Renderer.h"
#include "kite/scene/Scene.h"
#include "kite/scripting/host/LuaEngine.h"
#include "scripting/host/lua_host_fixture.h"
#include "support/GLTest.h"
#include "support/TestLoop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

using namespace kite;

namespace {

// Builds a small engine by hand around one Lua state, with a projection, a renderer, an event
// dispatcher and a running scene, and lets scripts make menus and images in it. Tests run Lua
// chunks and read values back with eval, while tap sends touches through the dispatcher, so
// handlers are reached by the same road as real input. The directories writable, bundle and
// outside stand side by side under a fresh temporary root, so a stray write can be seen on disk.
// TearDown frees script objects while the engine, dispatcher and renderer they may use still
// exist, and only then takes those away.
class MenuScriptClassesTest : public test::GLTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(test::GLTest::SetUp());
        // mkdtemp writes the chosen name over the X's, so this has to be a modifiable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/kite-menu-script-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        // Both paths end in a slash because names are simply appended to them.
        root = std::string(tmpl) + "/";
        writable = root + "writable/";
        std::filesystem::create_directories(writable);
        std::filesystem::create_directories(root + "bundle");
        std::filesystem::create_directories(root + "outside");
        luahosttest::useFileLookup(writable, root + "bundle/");

        Mat4 projection;
        // One unit is one pixel of the 200 by 200 window set below, so node positions and touch
        // positions can be compared directly.
        Mat4::createOrthographicOffCenter(0, 200, 0, 200, -1024, 1024, &projection);
        stack.loadMatrix(MatrixStackType::PROJECTION, projection);
        loop.matrixStack = &stack;
        loop.winSize = Size(200, 200);
        renderer = std::make_unique<Renderer>();
        renderer->initGLView();
        Renderer::setCurrent(renderer.get());

        // The fixture owns the reference that new gives; the loop only borrows the pointer, which
        // TearDown clears before the release.
        dispatcher = new EventDispatcher();
        dispatcher->setEnabled(true);
        loop.eventDispatcher = dispatcher;
        LuaEngine* engine = LuaEngine::getInstance();
        ScriptEngineManager::getInstance()->setScriptEngine(engine);
        L = engine->getLuaStack()->getLuaState();
        // The retain is the fixture's own hold on the scene, paired with the release in TearDown;
        // the autorelease pool alone would not keep it.
        run("scene = kt.Scene:create() scene:retain() taps = {}");
        scene = luahosttest::global<Scene>(L, "scene");
        ASSERT_NE(scene, nullptr);
        dispatcher->setRunningSceneProvider([this]() -> EventNode* { return scene; });
        // Entered by hand, since no director runs it here; a menu added later thereby joins a
        // running scene and can receive touches.
        scene->onEnter();
        cpp_log_take();
    }

    void TearDown() override
    {
        scene->onExit();
        scene->release();
        run("collectgarbage()");
        // Objects made by scripts wait in this pool; clearing it here destroys them before the
        // script engine goes.
        PoolManager::getInstance()->getCurrentPool()->clear();
        ScriptEngineManager::getInstance()->removeScriptEngine();
        loop.eventDispatcher = nullptr;
        dispatcher->release();
        // The current renderer is a bare pointer, so it is unset before the object behind it is
        // destroyed.
        Renderer::setCurrent(nullptr);
        renderer.reset();
        // Program states refer to programs, so their cache is emptied first.
        GLProgramStateCache::destroyInstance();
        GLProgramCache::destroyInstance();
        GL::useProgram(0);
        // Without this the state cache could take a value left from this test as still set and
        // skip a GL call in the next one.
        GL::invalidateStateCache();
        luahosttest::resetFileLookup();
        std::error_code ec;
        // The error_code form does not throw when the directory cannot be removed.
        std::filesystem::remove_all(root, ec);
    }

    // A failing chunk is a fatal failure, but it only leaves this helper; the calling test goes
    // on.
    void run(const std::string& code) { ASSERT_EQ(luahosttest::run(L, code), "") << code; }
    std::string eval(const std::string& expr) { return luahosttest::eval(L, expr); }
    // Sends BEGAN and then ENDED with the same Touch object and id, so that a menu which claimed
    // the touch at its start gets the end of it too.
    void tap(float x, float y)
    {
        finger.setTouchInfo(1, x, y);
        for (auto code : {EventTouch::EventCode::BEGAN, EventTouch::EventCode::ENDED}) {
            EventTouch event;
            event.setEventCode(code);
            event.setTouches({&finger});
            dispatcher->dispatchEvent(&event);
        }
    }

    test::TestLoop loop;
    MatrixStack stack;
    std::unique_ptr<Renderer> renderer;
    EventDispatcher* dispatcher = nullptr;
    lua_State* L = nullptr;
    Scene* scene = nullptr;
    Touch finger;
    std::string root;
    std::string writable;
};

TEST_F(MenuScriptClassesTest, TappedItemsCallTheirScriptHandlersWithTagAndItem)
{
    // Each handler writes tag, whether the sender is the very item, and whether it is enabled, for
    // example "1:true:true". The string given to kt.Menu:create between the items is no item and
    // is passed over.
    run(R"(
        local function item(tag)
            local i = kt.MenuItemSprite:create(kt.Node:create(), kt.Node:create())
            i:setContentSize(40, 40)
            i:setTag(tag)
            i:registerScriptTapHandler(function(t, sender)
                taps[#taps + 1] = tostring(t) .. ':' .. tostring(sender == i) .. ':' .. tostring(sender:isEnabled())
            end)
            return i
        end
        a = item(1) b = item(2)
        menu = kt.Menu:create(a, 'skipped', b)
        scene:addChild(menu)
        a:setPosition(-50, 0) b:setPosition(50, 0)
    )");
    EXPECT_EQ(eval("#menu:getChildren()"), "2");
    // The menu stands at the window's centre, so item offsets of -50 and 50 put the items at x 50
    // and 150. Height 100 is the middle, the same point whichever end y is counted from.
    tap(50, 100);
    tap(150, 100);
    tap(100, 100);  // between them: nothing
    EXPECT_EQ(eval("table.concat(taps, ',')"), "1:true:true,2:true:true");

    // Unregistered: the tap reaches no handler.
    run("b:unregisterScriptTapHandler()");
    tap(150, 100);
    EXPECT_EQ(eval("#taps"), "2");

    // A handler that removes its menu runs to its end.
    run(R"(a:registerScriptTapHandler(function(t, sender)
            menu:removeFromParent() menu = nil collectgarbage()
            taps[#taps + 1] = 'gone:' .. sender:getTag() end))");
    tap(50, 100);
    // Registering again replaces the first handler, which would have put "1:true:true" here.
    // Reading the sender's tag after the collection shows that the item outlives the removal of
    // its menu while the handler runs.
    EXPECT_EQ(eval("taps[3]"), "gone:1");
}

TEST_F(MenuScriptClassesTest, CreatorsAndLayoutsFromScripts)
{
    run(R"(
        t = kt.MenuItemToggle:create(kt.MenuItemFont:create('on'), kt.MenuItemFont:create('off'))
        img = kt.MenuItemImage:create()
        lbl = kt.MenuItemLabel:create(kt.Label:createWithSystemFont('x', 'DejaVu Sans', 20))
        m = kt.Menu:create(t, img, lbl)
    )");
    EXPECT_EQ(eval("t:getSelectedIndex()"), "0");
    EXPECT_EQ(eval("t:getSelectedItem() ~= nil"), "true");
    EXPECT_EQ(eval("kt.Menu:create() ~= nil"), "true");
    EXPECT_EQ(eval("kt.MenuItemLabel:create(5)"), "nil");
    EXPECT_EQ(eval("kt.MenuItemFont:getFontName()"), "Marker Felt");
    run("t:setSelectedIndex(7)");  // out of range: refused
    EXPECT_EQ(eval("t:getSelectedIndex()"), "0");
    run("t:setSubItems({})");
    EXPECT_EQ(eval("t:getSelectedItem()"), "nil");
    // With no sub-items there is no next one to step to; the call must still come back without an
    // error.
    run("t:activate()");

    // Drops earlier messages, so that the checks below see only what the layouts log.
    luahosttest::takeErrors();
    // The menu has three items and the columns hold 2 + 1. The row counts 0 and 3 also add up to
    // 3, but a row of none is refused with a message.
    run("m:alignItemsInColumns(2, 1)");
    EXPECT_TRUE(luahosttest::takeErrors().empty());
    run("m:alignItemsInRows(0, 3)");
    EXPECT_TRUE(luahosttest::anyContains(luahosttest::takeErrors(), "Menu::alignItemsInRowsWithArray"));

    // The class without an engine class: an empty table under kt.MenuItemLabel.
    EXPECT_EQ(eval("kt.MenuItemAtlasFont ~= nil"), "true");

    run(R"(
        p = kt.ProtectedNode:create()
        n = kt.Node:create()
        p:addProtectedChild(n, 3, 12)
        c = kt.ClippingNode:create(kt.Node:create())
        c:setAlphaThreshold(0.5) c:setInverted(true)
    )");
    EXPECT_EQ(eval("p:getProtectedChildByTag(12) == n"), "true");
    // Protected children are kept apart from the ordinary ones, so the child found by tag 12 does
    // not appear in this list.
    EXPECT_EQ(eval("#p:getChildren()"), "0");
    run("p:removeProtectedChildByTag(12)");
    EXPECT_EQ(eval("n:getParent()"), "nil");
    EXPECT_EQ(eval("c:getAlphaThreshold()"), "0.5");
    EXPECT_EQ(eval("c:isInverted()"), "true");
    EXPECT_EQ(eval("c:getStencil() ~= nil"), "true");
}

TEST_F(MenuScriptClassesTest, ScriptWritesStayInTheWritableDirectory)
{
    // A path through this link looks inside by its text and lands outside, so comparing names
    // alone would not catch it.
    std::filesystem::create_symlink(root + "outside", writable + "out");
    run(R"(
        rt = kt.RenderTexture:create(8, 8)
        rt:retain()
        rt:beginWithClear(1, 0, 0, 1)
        rt:endToLua()
        fu = kt.FileUtils:getInstance()
    )");
    // Drawing into the texture is only queued by the script; it has to be rendered before newImage
    // can read the pixels.
    renderer->render();
    run("img = rt:newImage()");
    EXPECT_EQ(eval("img:getWidth()"), "8");

    struct Case {
        std::string name;
        bool allowed;
    };
    // "deep/../../up" goes down one level and up two, ending beside the writable directory just as
    // "../escape" does. The last case is absolute yet inside, so it is the place that counts and
    // not the form of the path.
    const Case cases[] = {
        {"ok", true},
        {"../escape", false},
        {root + "outside/abs", false},
        {"out/link", false},
        {"deep/../../up", false},
        {writable + "absolute-inside", true},
    };
    for (const Case& c : cases) {
        const std::string want = c.allowed ? "true" : "false";
        EXPECT_EQ(eval("img:saveToFile('" + c.name + ".png')"), want) << c.name;
        EXPECT_EQ(eval("fu:writeToFile({a = 1}, '" + c.name + ".plist')"), want) << c.name;
        EXPECT_EQ(eval("rt:saveToFile('" + c.name + "-rt.png')"), want) << c.name;
        if (!c.allowed) {
            // Taking the errors also empties the list, so each refused name must bring its own
            // three messages.
            const auto errors = luahosttest::takeErrors();
            EXPECT_TRUE(luahosttest::anyContains(errors, "Image:saveToFile")) << c.name;
            EXPECT_TRUE(luahosttest::anyContains(errors, "FileUtils:writeToFile")) << c.name;
            EXPECT_TRUE(luahosttest::anyContains(errors, "RenderTexture::saveToFile")) << c.name;
        }
    }
    // The render texture's saves are queued with the frame as well, so without this there would be
    // nothing for the save queue to write.
    renderer->render();
    // The render texture's saves are written off the frame.
    ASSERT_TRUE(ImageSaveQueue::instance().waitUntilWritten());
    EXPECT_TRUE(std::filesystem::exists(writable + "ok.png"));
    EXPECT_TRUE(std::filesystem::exists(writable + "ok.plist"));
    EXPECT_TRUE(std::filesystem::exists(writable + "ok-rt.png"));
    EXPECT_TRUE(std::filesystem::exists(writable + "absolute-inside-rt.png"));
    // Covers both the absolute name and the one through the link, whatever the file's ending.
    EXPECT_TRUE(std::filesystem::is_empty(root + "outside"));
    EXPECT_FALSE(std::filesystem::exists(root + "escape.png"));
    EXPECT_FALSE(std::filesystem::exists(root + "up.plist"));

    // Gives back the reference that came with newImage and the one retain took.
    run("img:release() rt:release()");
}

// An image that cannot be written says so, naming the file.
TEST_F(MenuScriptClassesTest, AnImageThatCannotBeWrittenIsLogged)
{
    run(R"(
        rt = kt.RenderTexture:create(8, 8)
        rt:retain()
        rt:beginWithClear(1, 0, 0, 1)
        rt:endToLua()
    )");
    renderer->render();
    run("img = rt:newImage()");
    luahosttest::takeErrors();
    // A directory stands where the image would go: it is never replaced.
    std::filesystem::create_directories(writable + "taken.png");
    EXPECT_EQ(eval("img:saveToFile('taken.png')"), "false");
    const auto errors = luahosttest::takeErrors();
    // The message carries the full path that was tried, not the short name the script passed.
    EXPECT_TRUE(luahosttest::anyContains(errors, "Image:saveToFile: " + writable + "taken.png was not written"))
        << (errors.empty() ? "" : errors[0]);
    run("img:release() rt:release()");
}

} // namespace
