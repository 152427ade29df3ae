// The scroll and list views built and driven from Lua on the headless view:
// drags injected through the view reach the scroll and list handlers with
// the view as its own script class, the scroll-to methods take exactly their
// listed arguments, and the item accessors give tables and nil as scripts
// expect.

#include "widgets/widget_script_fixture.h"
#include "widgets/widget_test_support.h"

#include <cstdlib>
#include <string>

using namespace kite;

namespace {

class ScrollViewsScript : public test::WidgetScriptTest<test::WidgetSceneTest> {
public:
    void SetUp() override
    {
        WidgetScriptTest::SetUp();
        run("function rec(tag) return function(sender, e) "
            "  log[#log + 1] = tag .. ' ' .. lbind.type(sender) .. ' ' .. e end end "
            "function sized(class, w, h) local o = class:create() o:ignoreContentAdaptWithSize(false) "
            "  o:setSize({width = w, height = h}) return o end ");
    }

    void TearDown() override
    {
        run("sv = nil lv = nil b = nil");
        WidgetScriptTest::TearDown();
    }

    float number(const std::string& expr) { return std::strtof(eval(expr).c_str(), nullptr); }
};

TEST_F(ScrollViewsScript, ScrollViewEventsAndScrollTo)
{
    run("sv = ktui.ScrollView:create() sv:setSize({width = 200, height = 300}) sv:setPosition({x = 100, y = 100}) "
        "sv:setInnerContainerSize({width = 200, height = 900}) sv:addEventListenerScrollView(rec('s')) "
        "scene:addChild(sv)");
    EXPECT_EQ(eval("lbind.type(sv:getInnerContainer())"), "ktui.Layout");
    EXPECT_EQ(eval("sv:getInnerContainerSize().height"), "900");
    EXPECT_EQ(eval("sv:getDirection()"), "1");

    // Down at the top: the content stays, and the handler hears both events.
    touchBegin(200, 250);
    touchMove(200, 240);
    touchEnd(200, 240);
    EXPECT_EQ(takeLog(), "s ktui.ScrollView 4,s ktui.ScrollView 0");
    EXPECT_EQ(eval("sv:getInnerContainer():getPositionY()"), "-600");

    // The scroll-to methods need the time and the flag.
    run("sv:scrollToPercentVertical(50, 1) sv:scrollToBottom(0.5)");
    frame();
    EXPECT_EQ(eval("sv:getInnerContainer():getPositionY()"), "-600");
    EXPECT_EQ(takeLog(), "");
    run("sv:scrollToPercentVertical(50, 0.5, true)");
    for (int i = 0; i < 40; ++i) {
        frame();
    }
    EXPECT_NEAR(number("sv:getInnerContainer():getPositionY()"), -300.0f, 0.01f);
    EXPECT_EQ(takeLog().substr(0, 19), "s ktui.ScrollView 4");
    run("sv:jumpToBottom()");
    EXPECT_EQ(eval("sv:getInnerContainer():getPositionY()"), "0");

    // A second handler replaces the first; a number calls nothing.
    run("sv:addEventListenerScrollView(rec('second'))");
    touchBegin(200, 250);
    touchMove(200, 260);
    touchEnd(200, 260);
    EXPECT_EQ(takeLog(), "second ktui.ScrollView 4,second ktui.ScrollView 1");
    run("sv:addEventListenerScrollView(3)");
    touchBegin(200, 250);
    touchMove(200, 260);
    touchEnd(200, 260);
    EXPECT_EQ(takeLog(), "");
}

TEST_F(ScrollViewsScript, ListViewItemsAndSelection)
{
    run("lv = ktui.ListView:create() lv:setSize({width = 200, height = 300}) lv:setPosition({x = 400, y = 100}) "
        "lv:setItemsMargin(10) lv:addEventListenerListView(rec('l')) lv:addEventListenerScrollView(rec('s')) "
        "b = sized(ktui.Button, 100, 50) "
        "lv:pushBackCustomItem(sized(ktui.Layout, 100, 50)) lv:pushBackCustomItem(sized(ktui.Layout, 100, 50)) "
        "lv:insertCustomItem(b, 1) lv:insertCustomItem(sized(ktui.Widget, 1, 1), 9) "
        "scene:addChild(lv)");
    EXPECT_EQ(eval("#ktui.ListView:create():getItems()"), "0");
    EXPECT_EQ(eval("#lv:getItems()"), "3");
    EXPECT_EQ(eval("lbind.type(lv:getItems()[1]) .. ' ' .. lbind.type(lv:getItems()[2])"),
              "ktui.Layout ktui.Button");
    EXPECT_EQ(eval("lv:getItems()[2] == b"), "true");
    EXPECT_EQ(eval("lv:getItem(3)"), "nil");
    EXPECT_EQ(eval("lbind.type(lv:getItem(1))"), "ktui.Button");
    EXPECT_EQ(eval("lv:getIndex(b)"), "1");
    EXPECT_EQ(eval("lv:getItemsMargin()"), "10");
    // Scroll-view methods reach a list view through its script base.
    EXPECT_EQ(eval("lv:getInnerContainerSize().height"), "300");
    frame();
    EXPECT_EQ(eval("b:getTopInParent()"), "240");
    // (Sizing the content to the items scrolled it, with its events.)
    run("log = {}");

    // A tap on the button selects it; a drag on it is scrolling as well.
    const float x = number("b:getWorldPosition().x");
    const float y = number("b:getWorldPosition().y");
    touchBegin(x, y);
    touchEnd(x, y);
    EXPECT_EQ(takeLog(), "l ktui.ListView 0,l ktui.ListView 1");
    EXPECT_EQ(eval("lv:getCurSelectedIndex()"), "1");
    touchBegin(x, y);
    touchMove(x, y + 10);
    touchEnd(x, y + 10);
    EXPECT_EQ(takeLog(), "l ktui.ListView 0,s ktui.ListView 4,s ktui.ListView 1,s ktui.ListView 0,l ktui.ListView 1");

    // Default items come from the model; removal by index.
    run("lv:setItemModel(sized(ktui.Widget, 100, 20)) lv:pushBackDefaultItem() lv:insertDefaultItem(0) "
        "lv:removeItem(2) lv:removeLastItem()");
    EXPECT_EQ(eval("#lv:getItems()"), "3");
    EXPECT_EQ(eval("lbind.type(lv:getItem(0)) .. ' ' .. lbind.type(lv:getItem(1))"), "ktui.Widget ktui.Layout");
    run("lv:removeAllItems()");
    EXPECT_EQ(eval("#lv:getItems()"), "0");
}

} // namespace
