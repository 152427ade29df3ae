// The "ktui" widget base, layout, layout parameter and helper classes from
// Lua on the headless view: touch functions registered from a script receive
// injected touches in order (after a native callable), margins cross as
// tables, and the generated entries keep their argument rules.

#include "kite/foundation/ScriptEngine.h"
#include "kite/scripting/host/LuaEngine.h"
#include "kite/widgets/Layout.h"
#include "kite/widgets/Widget.h"
#include "scripting/host/lua_host_fixture.h"
#include "widgets/widget_test_support.h"

#include <gtest/gtest.h>

#include <string>

using namespace kite;

namespace {

// Injected touches drive widgets whose Lua listeners append to the global table seen, and the
// joined text shows which listeners ran, in which order and with which event number. The other
// tests pass tables, numbers and widgets through the bindings and compare what comes back. SetUp
// sets the file lookup, then builds the scene, then installs the script engine, and TearDown
// undoes these in reverse. A test that sends several rounds of touches empties seen between them.
class UiScriptClasses : public test::WidgetSceneTest {
protected:
    void SetUp() override
    {
        luahosttest::useFileLookup(luahosttest::luaDataDir() + "writable", luahosttest::luaDataDir() + "bundle");
        WidgetSceneTest::SetUp();
        LuaEngine* engine = LuaEngine::getInstance();
        ScriptEngineManager::getInstance()->setScriptEngine(engine);
        L = engine->getLuaStack()->getLuaState();
        run("scene = kt.Director:getInstance():getRunningScene() seen = {}");
        ASSERT_EQ(eval("scene ~= nil"), "true");
        // Messages logged during start-up are thrown away, so a test that expects no errors sees
        // just its own.
        luahosttest::takeErrors();
    }

    void TearDown() override
    {
        // The script's reference to the scene has to go while L is still usable, which is before
        // the engine is removed. Clearing the pool next releases the remaining temporary objects
        // with the engine still installed.
        run("scene = nil collectgarbage()");
        PoolManager::getInstance()->getCurrentPool()->clear();
        ScriptEngineManager::getInstance()->removeScriptEngine();
        WidgetSceneTest::TearDown();
        luahosttest::resetFileLookup();
    }

    // A script error fails the test and shows the code that caused it. Tests that expect an error
    // call luahosttest::run themselves and look at the returned text.
    void run(const std::string& code) { ASSERT_EQ(luahosttest::run(L, code), "") << code; }
    std::string eval(const std::string& expr) { return luahosttest::eval(L, expr); }
    std::string seen() { return eval("table.concat(seen, ',')"); }

    lua_State* L = nullptr;
};

// A 100 x 100 layout at (100, 100) in the running scene, as the global w.
const char* const kMakeLayout = R"(
    w = ktui.Layout:create()
    w:setSize({width = 100, height = 100})
    w:setPosition(100, 100)
    scene:addChild(w)
)";

TEST_F(UiScriptClasses, TouchFunctionsReceiveEveryPhaseAfterTheNativeCallable)
{
    run(kMakeLayout);
    // The entry starts with 'w' only if the sender is the same object as w and still has a Layout
    // method; a sender that arrived as a plain widget would be written as '?'.
    run(R"(
        w:addTouchEventListener(function(sender, t)
            seen[#seen + 1] = (sender == w and sender.getLayoutType ~= nil and 'w' or '?') .. t
        end)
    )");
    auto* w = luahosttest::global<ui::Widget>(L, "w");
    ASSERT_NE(w, nullptr);
    // The native callable is set after the script function yet must run before it, so the order
    // does not depend on registration. It also does not replace the script function: the two are
    // held separately.
    w->addTouchEventListener([this](Ref*, ui::Widget::TouchEventType t) {
        luahosttest::run(L, "seen[#seen + 1] = 'c" + std::to_string(static_cast<int>(t)) + "'");
    });

    touchBegin(150, 150);
    touchMove(300, 300);
    touchEnd(300, 300);
    // The layout reaches from 100 to 200, so (300, 300) is outside. A touch that ends there
    // reports 3, the same value as a cancelled touch, while one that ends inside reports 2.
    EXPECT_EQ(seen(), "c0,w0,c1,w1,c3,w3");
    run("seen = {}");
    touchBegin(150, 150);
    touchEnd(150, 150);
    touchBegin(150, 150);
    touchCancel(150, 150);
    EXPECT_EQ(seen(), "c0,w0,c2,w2,c0,w0,c3,w3");

    // A second function replaces the first; a value that is no function
    // installs a listener that calls nothing.
    w->addTouchEventListener(ui::Widget::TouchCallback());
    run("seen = {} w:addTouchEventListener(function(_, t) seen[#seen + 1] = 'second' .. t end)");
    touchBegin(150, 150);
    touchEnd(150, 150);
    // No 'c' entries appear because the empty callback cleared the native listener, and no 'w'
    // entries because the first function is gone.
    EXPECT_EQ(seen(), "second0,second2");
    run("seen = {} w:addTouchEventListener(42)");
    touchBegin(150, 150);
    touchEnd(150, 150);
    EXPECT_EQ(seen(), "");
    // A listener that is no function must also stay quiet: touching the widget logs no error.
    EXPECT_TRUE(luahosttest::takeErrors().empty());
}

TEST_F(UiScriptClasses, ACloneReachesTheScriptListenerAfterItsModelIsGone)
{
    run(kMakeLayout);
    // The clone is made while the model still has its listener. Afterwards the model leaves the
    // scene and loses its global, so the clone must keep the function alive by itself.
    run(R"(
        w:addTouchEventListener(function(_, t) seen[#seen + 1] = t end)
        c = w:clone()
        w:removeFromParent()
        w = nil
        scene:addChild(c)
        collectgarbage()
    )");
    frame();  // the model's last references go with the pool
    touchBegin(150, 150);
    touchEnd(150, 150);
    // The touch hits at the model's old place, so the clone has also taken over its position and
    // size.
    EXPECT_EQ(seen(), "0,2");
}

TEST_F(UiScriptClasses, MarginsCrossAsTables)
{
    run(R"(
        p = ktui.LinearLayoutParameter:create()
        p:setMargin({left = 1, right = '3', bottom = 4})
        m = p:getMargin()
    )");
    // The missing top reads as 0, and the string '3' is converted to a number.
    EXPECT_EQ(eval("m.left .. ',' .. m.top .. ',' .. m.right .. ',' .. m.bottom"), "1,0,3,4");
    run("m.left = 99");
    EXPECT_EQ(eval("p:getMargin().left"), "1");
    // Lua compares tables by identity, so this shows that each call builds a new table. That is
    // why writing to m left the parameter unchanged.
    EXPECT_EQ(eval("p:getMargin() ~= p:getMargin()"), "true");
    // A Lua string can be indexed and gives nil for these field names, so every side becomes 0. A
    // number cannot be indexed, so the call with 5 raises an error instead.
    run("p:setMargin('text')");
    EXPECT_EQ(eval("p:getMargin().right"), "0");
    EXPECT_NE(luahosttest::run(L, "p:setMargin(5)"), "");
    EXPECT_EQ(eval("select('#', p:setMargin())"), "0");

    // Through a widget and a clone of the parameter.
    run(R"(
        p:setMargin({bottom = 4})
        v = ktui.Widget:create()
        v:setLayoutParameter(p)
        q = v:getLayoutParameter(1):clone()
    )");
    EXPECT_EQ(eval("q.getGravity ~= nil"), "true");  // reaches Lua as the linear class
    EXPECT_EQ(eval("q:getMargin().bottom"), "4");
    // The widget files its parameters by type number: the linear one is found under 1, and nothing
    // was set under 2.
    EXPECT_EQ(eval("v:getLayoutParameter(2)"), "nil");
}

TEST_F(UiScriptClasses, GeneratedEntriesKeepTheirArgumentRules)
{
    // With a dot instead of a colon the class itself is not passed, and the call returns nothing
    // rather than a widget.
    EXPECT_EQ(eval("select('#', ktui.Widget.create())"), "0");
    EXPECT_EQ(eval("lbind.type(ktui.ScrollView:create():getInnerContainer())"), "ktui.Layout");
    // new runs no init: the size does not follow the renderer yet.
    EXPECT_EQ(eval("ktui.Widget:new():isIgnoreContentAdaptWithSize()"), "false");
    EXPECT_EQ(eval("ktui.Widget:create():isIgnoreContentAdaptWithSize()"), "true");
    run(R"(
        l = ktui.Layout:create()
        l:setBackGroundColorType(1)
        l:setBackGroundColorOpacity(300)
        l:setBackGroundColor({r = 1, g = 2, b = 3})
        l:setBackGroundColor({r = 4, g = 5, b = 6}, {r = 7, g = 8, b = 9})
        l:setBackGroundImage('missing.png', {})
        l:setBackGroundImage('missing.png', 'one')
    )");
    // Opacity is kept in eight bits, so 300 wraps to 300 - 256 = 44 and is not clamped to 255.
    EXPECT_EQ(eval("l:getBackGroundColorOpacity()"), "44");
    // The two-colour form called later sets the start and end colours and leaves the single colour
    // as it was.
    EXPECT_EQ(eval("l:getBackGroundColor().b"), "3");
    EXPECT_EQ(eval("l:getBackGroundStartColor().r .. l:getBackGroundEndColor().r"), "47");
    EXPECT_EQ(eval("l:getBackGroundImageTextureSize().width"), "0");
    auto* l = luahosttest::global<ui::Layout>(L, "l");
    ASSERT_NE(l, nullptr);
    // Neither a table nor a string is accepted as the texture type, so no image renderer is
    // created.
    EXPECT_EQ(l->getBackGroundImageRenderer(), nullptr);

    // The helper's results reach Lua as their own class.
    run(R"(
        root = ktui.Widget:create()
        inner = ktui.Layout:create()
        inner:setName('inner')
        inner:setTag(5)
        root:addChild(inner)
    )");
    EXPECT_EQ(eval("ktui.Helper:seekWidgetByName(root, 'inner') == inner"), "true");
    // The search is written for widgets in general, but the result must still offer the methods of
    // its real class.
    EXPECT_EQ(eval("ktui.Helper:seekWidgetByName(root, 'inner').getLayoutType ~= nil"), "true");
    EXPECT_EQ(eval("ktui.Helper:seekWidgetByTag(root, 5) == inner"), "true");
    EXPECT_EQ(eval("select('#', ktui.Helper:seekWidgetByName(root))"), "0");
    EXPECT_EQ(eval("ktui.Layout:createInstance().getLayoutType ~= nil"), "true");
    EXPECT_EQ(eval("root:getChildByName('inner') == inner"), "true");
}

} // namespace
