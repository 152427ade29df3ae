// The extension classes from Lua under the real director: control-event
// handlers, table views driven by a Lua data source (counts, sizes, cells
// recycled while scrolling, touches on cells), the data source's faulty
// answers refused with a logged error, and the scroll views' script
// delegates, which outlive a replaced user object.

#include "extensions/extension_test_support.h"
#include "kite/extensions/Control.h"
#include "kite/extensions/ScrollView.h"
#include "kite/extensions/TableView.h"
#include "kite/foundation/KTDictionary.h"
#include "kite/foundation/ScriptEngine.h"
#include "kite/scripting/host/LuaEngine.h"
#include "kite/view/EGLView.h"
#include "kite/view/GLView.h"
#include "scripting/host/lua_host_fixture.h"

#include <gtest/gtest.h>

#include <string>

using namespace kite;
using namespace kite::extension;

namespace {

class ExtensionScriptTest : public test::ExtensionTest {
protected:
    void SetUp() override
    {
        ExtensionTest::SetUp();
        LuaEngine* engine = LuaEngine::getInstance();
        ScriptEngineManager::getInstance()->setScriptEngine(engine);
        L = engine->getLuaStack()->getLuaState();
        run("scene = kt.Director:getInstance():getRunningScene() seen = {}"
            " function note(v) seen[#seen + 1] = tostring(v) end");
        errors();
    }
    void TearDown() override
    {
        run("seen = nil tv = nil sv = nil control = nil collectgarbage()");
        scene->removeAllChildren();
        PoolManager::getInstance()->getCurrentPool()->clear();
        ScriptEngineManager::getInstance()->removeScriptEngine();
        ExtensionTest::TearDown();
    }

    void run(const std::string& code) { ASSERT_EQ(luahosttest::run(L, code), "") << code; }
    std::string eval(const std::string& expr) { return luahosttest::eval(L, expr); }
    std::string seen() { return eval("table.concat(seen, ',')"); }
    bool logged(const std::string& part) { return luahosttest::anyContains(errors(), part); }

    // A 300 x 100 table at (100, 100) whose Lua data source has `count` cells
    // of 40 + 10 * index points, making a cell only when none is free.
    void makeTable(const std::string& count = "5")
    {
        run("made = 0 count = " + count +
            "\ntv = kt.TableView:create({width = 300, height = 100})"
            "\ntv:setPosition({x = 100, y = 100}) scene:addChild(tv)"
            "\ntv:registerScriptHandler(function(t, i) return 40 + 10 * i, 300 end, 6)"
            "\ntv:registerScriptHandler(function(t, i)"
            "\n  local c = t:dequeueCell()"
            "\n  if not c then c = kt.TableViewCell:new() made = made + 1 end"
            "\n  c:setTag(i) return c end, 7)"
            "\ntv:registerScriptHandler(function(t) return count end, 8)");
    }
    TableView* table() { return luahosttest::global<TableView>(L, "tv"); }

    lua_State* L = nullptr;
};

TEST_F(ExtensionScriptTest, ScriptClassFormsMakeWhatTheyName)
{
    const struct {
        const char* expr;
        const char* value;
    } cases[] = {
        {"kt.Control:create():getState()", "1"},
        {"kt.TableViewCell:create():getIdx()", "-1"},
        {"kt.ScrollView:create():getViewSize().width", "200"},
        {"kt.ScrollView:create():getContainer() ~= nil", "true"},
        {"kt.ScrollView:create({width = 50, height = 60}):getViewSize().height", "60"},
        {"kt.ScrollView:new():getContentOffset().x", "0"},
        {"kt.TableView:new():cellAtIndex(0)", "nil"},
        {"kt.ControlButton:create(kt.Scale9Sprite:create()):getTitleForState(1)", ""},
        {"kt.ControlButton:create(kt.Label:createWithSystemFont('T', 'Arial', 12), kt.Scale9Sprite:create())"
         ":getTitleForState(2)",
         "T"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(eval(c.expr), c.value) << c.expr;
    }
    // An edit box with one background keeps it in every state.
    run("eb = kt.EditBox:create({width = 100, height = 30}, kt.Scale9Sprite:create())");
    EXPECT_EQ(eval("eb:getBackgroundSpriteForState(2) == eb:getBackgroundSpriteForState(1)"), "true");
    // An offset with one argument moves at once, with true it animates.
    run("sv = kt.ScrollView:create({width = 100, height = 100}) scene:addChild(sv)"
        "\nsv:setContentOffset({x = 0, y = -10}) first = sv:getContentOffset().y"
        "\nsv:setContentOffset({x = 0, y = -30}, true) second = sv:getContentOffset().y");
    EXPECT_EQ(eval("first .. ' ' .. second"), "-10 -10");
    for (int i = 0; i < 20; ++i) {
        frame();
    }
    EXPECT_EQ(eval("sv:getContentOffset().y"), "-30");
    run("eb = nil");
}

TEST_F(ExtensionScriptTest, ControlHandlersRunOncePerEventWithTheEventSent)
{
    run("control = kt.Control:create() scene:addChild(control)"
        "\ncontrol:registerControlEventHandler(function(c, mask) note(mask) end, 33)"
        "\ncontrol:sendActionsForControlEvents(33)");
    EXPECT_EQ(seen(), "1,32");
    // Unregistering a mask removes the kind of every bit in it, and only
    // those: a kind left out keeps calling the function.
    run("seen = {} control:unregisterControlEventHandler(33) control:sendActionsForControlEvents(33)");
    EXPECT_EQ(seen(), "");
    run("control:registerControlEventHandler(function(c, mask) note(mask) end, 1 + 2 + 32)"
        "\nseen = {} control:unregisterControlEventHandler(2 + 32) control:sendActionsForControlEvents(35)");
    EXPECT_EQ(seen(), "1");
}

TEST_F(ExtensionScriptTest, AButtonTurnsTouchesIntoItsScriptHandlersCalls)
{
    EXPECT_EQ(eval("select('#', kt.ControlButton:create('OK', 'Arial'))"), "0");
    run("btn = kt.ControlButton:create('OK', 'Arial', '20') btn:setPosition({x = 300, y = 300})"
        "\nscene:addChild(btn)"
        "\nbtn:registerControlEventHandler(function(c, mask) note(mask) end, 1 + 8 + 16 + 32 + 64)");
    tapGL(300, 300);
    down(300, 340);
    move(600, 340);
    move(300, 340);
    move(600, 340);
    up(600, 340);
    EXPECT_EQ(seen(), "1,32,1,16,8,16,64");
    run("btn = nil");
}

TEST_F(ExtensionScriptTest, AnEditBoxReportsTypingToItsScriptHandler)
{
    run("eb = kt.EditBox:create({width = 200, height = 40}, kt.Scale9Sprite:create())"
        "\neb:setPosition({x = 300, y = 400}) scene:addChild(eb)"
        "\neb:registerScriptEditBoxHandler(function(name, box) note(name) end)");
    tapGL(300, 400);
    view->getEGLView()->insertText("ab");
    view->getEGLView()->insertText("\n");
    EXPECT_EQ(seen(), "began,changed,ended,return");
    EXPECT_EQ(eval("eb:getText()"), "ab");
    // Without a handler nothing more reaches the scripts.
    run("eb:unregisterScriptEditBoxHandler()");
    tapGL(300, 400);
    view->getEGLView()->insertText("c");
    view->getEGLView()->insertText("\n");
    EXPECT_EQ(seen(), "began,changed,ended,return");
    EXPECT_EQ(eval("eb:getText()"), "abc");
    run("eb = nil");
}

TEST_F(ExtensionScriptTest, ALuaDataSourceDrivesTheTableAndItsCellsAreRecycled)
{
    makeTable();
    EXPECT_EQ(eval("tv:cellAtIndex(0)"), "nil") << "no cells before the handlers were there";
    run("tv:reloadData()");
    // Heights 40, 50, 60, 70, 80 (the handler gives the height first).
    EXPECT_EQ(eval("tv:getContentSize().width .. 'x' .. tv:getContentSize().height"), "300x300");
    EXPECT_EQ(eval("tv:getContentOffset().y"), "-200");
    // The top shows items 3 and 4 (container y 150..300).
    EXPECT_EQ(eval("tv:cellAtIndex(4):getTag() .. ' ' .. tv:cellAtIndex(4):getPositionY()"), "4 220");
    EXPECT_EQ(eval("tv:cellAtIndex(3):getIdx()"), "3");
    EXPECT_EQ(eval("tv:cellAtIndex(2)"), "nil");

    // Scrolling to the bottom recycles 4 and 3 (from the end) and takes them
    // for 0 and 1; item 2 needs a new cell.
    run("tv:setDelegate() recycled = {}"
        "\ntv:registerScriptHandler(function(t, c) recycled[#recycled + 1] = c:getTag() end, 5)"
        "\ntv:setContentOffset({x = 0, y = 0})");
    EXPECT_EQ(eval("table.concat(recycled, ',')"), "4,3");
    EXPECT_EQ(eval("tv:cellAtIndex(0):getTag() .. tv:cellAtIndex(1):getTag() .. tv:cellAtIndex(2):getTag()"), "012");
    EXPECT_EQ(eval("made"), "3") << "two cells made at the top, one more at the bottom";
    EXPECT_TRUE(errors().empty());
}

TEST_F(ExtensionScriptTest, ATapOnACellReachesTheCellHandlers)
{
    makeTable("2");
    run("tv:setDelegate()"
        "\nfor t = 2, 4 do tv:registerScriptHandler(function(view, cell) note(t .. ':' .. cell:getIdx()) end, t) end"
        "\ntv:reloadData()");
    // Cells 0 (40) and 1 (50) fill 90 of the 100 points: the container sits
    // at y 10 and cell 1 spans GL y 100 + 10 + 40 up to 150 + 50.
    tapGL(200, 175);
    EXPECT_EQ(seen(), "3:1,4:1,2:1");
}

TEST_F(ExtensionScriptTest, FaultyDataSourceAnswersAreRefusedAndLogged)
{
    const struct {
        const char* name;
        const char* handlers;  // run after makeTable, before reloadData
        const char* after;     // run after reloadData
        const char* logged;
    } cases[] = {
        {"nil cell", "tv:registerScriptHandler(function() return nil end, 7)", "", "gave no cell for index"},
        {"not a cell", "tv:registerScriptHandler(function() return kt.Node:create() end, 7)", "",
         "not a kt.TableViewCell"},
        {"a number", "tv:registerScriptHandler(function() return 7 end, 7)", "", "not a kt.TableViewCell"},
        {"negative count", "count = -3", "", "negative cell count (-3)"},
        {"count changed", "", "count = 9 tv:setContentOffset({x = 0, y = -50})",
         "changed from 5 to 9 without reloadData"},
    };
    for (const auto& c : cases) {
        makeTable();
        run(c.handlers);
        run("tv:reloadData()");
        run(c.after);
        EXPECT_TRUE(logged(c.logged)) << c.name;
        // Only cells for indexes that the source had when it was laid out.
        for (TableViewCell* cell : table()->getUsedCells()) {
            EXPECT_LT(cell->getIdx(), 5) << c.name;
        }
        run("tv:removeFromParent() tv = nil");
    }
}

TEST_F(ExtensionScriptTest, ScrollDelegatesReachTheirHandlersAndOutliveTheUserObject)
{
    // A plain scroll view's handler gets one empty string.
    run("sv = kt.ScrollView:create({width = 100, height = 100}) scene:addChild(sv) sv:setDelegate()"
        "\nsv:registerScriptHandler(function(...) note(select('#', ...) .. '[' .. tostring((...)) .. ']') end, 0)"
        "\nsv:setContentOffset({x = 0, y = -10})");
    EXPECT_EQ(seen(), "1[]");
    // A user object put in the delegate's place leaves the view safe to scroll.
    run("seen = {} sv:setUserObject(kt.Node:create()) collectgarbage()");
    PoolManager::getInstance()->getCurrentPool()->clear();
    run("sv:setContentOffset({x = 0, y = -20})");
    EXPECT_EQ(seen(), "1[]");

    // A table view's scroll handler gets the view, and only while it has cells.
    makeTable("0");
    run("seen = {} tv:setDelegate()");
    auto* first = dynamic_cast<__Dictionary*>(table()->getUserObject())->objectForKey("TableViewDelegate");
    ASSERT_NE(first, nullptr);
    first->retain();
    run("tv:setDelegate()"
        "\ntv:registerScriptHandler(function(v) note(v:getViewSize().width) end, 0)"
        "\ntv:registerScriptHandler(function() note('zoom') end, 1)"
        "\ntv:reloadData() tv:setContentOffset({x = 0, y = 5})");
    EXPECT_EQ(seen(), "");
    // Reloading scrolls back to the start, then brings the cells up to date.
    run("count = 2 tv:reloadData()");
    EXPECT_EQ(seen(), "300,300");
    run("tv:setZoomScale(2)");
    EXPECT_EQ(seen(), "300,300,300") << "a table view never reports zoom";
    auto* dictionary = dynamic_cast<__Dictionary*>(table()->getUserObject());
    ASSERT_NE(dictionary, nullptr);
    // The second delegate replaced the first, which only the test holds now.
    EXPECT_NE(dictionary->objectForKey("TableViewDelegate"), first);
    EXPECT_NE(dictionary->objectForKey("TableViewDelegate"), nullptr);
    EXPECT_NE(dictionary->objectForKey("TableViewDataSource"), nullptr);
    EXPECT_EQ(first->getReferenceCount(), 1u);
    first->release();

    // A size that is no table still makes a view, of zero size.
    EXPECT_EQ(eval("kt.TableView:create('big'):getViewSize().width"), "0");
}

} // namespace
