// Rich text and the page view driven from Lua through "ktui": elements made
// and removed by element and by index, a wrapped layout, and page turns by
// drags injected through the view reaching addEventListenerPageView.

#include "widgets/leaf_widget_support.h"
#include "widgets/widget_script_fixture.h"

#include <string>
#include <utility>

using namespace kite;

namespace {

class RichPageScript : public test::WidgetScriptTest<test::LeafWidgetTest> {
public:
    void SetUp() override
    {
        WidgetScriptTest::SetUp();
        run("mono = '/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf'"
            "white = {r = 255, g = 255, b = 255}");
    }
};

TEST_F(RichPageScript, RichTextFromLua)
{
    const std::pair<const char*, const char*> cases[] = {
        {"ktui.RichElementText", "ktui.RichElementText:create(1, white, 255, 'ab', mono, 16)"},
        {"ktui.RichElementImage", "ktui.RichElementImage:create(2, white, 255, 'ball.png')"},
        {"ktui.RichElementCustomNode", "ktui.RichElementCustomNode:create(3, white, 255, kt.Node:create())"},
        {"nil", "ktui.RichElementCustomNode:create(3, white, 255, {})"},
        {"nil", "ktui.RichElementText:create(1, white, 255, 'ab', mono)"},
        {"ktui.RichText", "ktui.RichText:create()"},
        {"ktui.RichText", "ktui.RichText:new()"},
        {"ktui.RichElement", "ktui.RichElement:new()"},
    };
    for (const auto& [type, expr] : cases) {
        const std::string e = expr;
        EXPECT_EQ(eval("select('#', " + e + ") == 0 and 'nil' or lbind.type((" + e + "))"), type) << expr;
    }
    // Opacity keeps the low 8 bits; init answers the engine's boolean.
    EXPECT_EQ(eval("ktui.RichElement:new():init(1, white, 300)"), "true");

    // Runs of 10, 5 and 3 characters (10 points each) on one line; removing
    // by element, then by index.
    run("rt = ktui.RichText:create()"
        "a = ktui.RichElementText:create(0, white, 255, 'abcdefghij', mono, 16)"
        "b = ktui.RichElementText:create(0, white, 255, 'klmno', mono, 16)"
        "c = ktui.RichElementText:create(0, white, 255, 'xyz', mono, 16)"
        "rt:pushBackElement(a) rt:pushBackElement(c) rt:insertElement(b, 1) rt:formatText()"
        "function size() local s = rt:getContentSize() return s.width .. 'x' .. s.height end");
    EXPECT_EQ(eval("size()"), "180x19");
    run("rt:removeElement(a) rt:formatText()");
    EXPECT_EQ(eval("size()"), "80x19");
    run("rt:removeElement(1) rt:formatText()");
    EXPECT_EQ(eval("size()"), "50x19");
    // Wrapping takes the custom size.
    run("rt:setSize({width = 30, height = 60}) rt:ignoreContentAdaptWithSize(false) rt:setVerticalSpace(2)"
        "rt:formatText()");
    EXPECT_EQ(eval("size()"), "30x60");
    EXPECT_EQ(eval("rt:getDescription()"), "RichText");
}

// A wrapped rich text keeps the size it was given; the height its text
// takes is found from its laid-out pieces, as the class index shows.
TEST_F(RichPageScript, WrappedTextKeepsItsSizeAndRunsDownward)
{
    // 26 letters of 10 points in lines of 100: three lines of 19, the last
    // two below the 30-point size.
    run("rt = ktui.RichText:create() rt:ignoreContentAdaptWithSize(false) "
        "rt:setSize({width = 100, height = 30}) "
        "rt:pushBackElement(ktui.RichElementText:create(0, white, 255, 'abcdefghijklmnopqrstuvwxyz', mono, 16)) "
        "rt:formatText() "
        "function height() "
        "  local bottom = rt:getSize().height "
        "  for _, piece in ipairs(rt:getProtectedChildByTag(-1):getChildren()) do "
        "    bottom = math.min(bottom, piece:getPositionY()) "
        "  end "
        "  return rt:getSize().height - bottom "
        "end "
        "function str(s) return s.width .. 'x' .. s.height end");
    EXPECT_EQ(eval("str(rt:getContentSize()) .. ' ' .. str(rt:getVirtualRendererSize())"), "100x30 100x30");
    EXPECT_EQ(eval("height()"), "57");
    // A line feed ends a line; one on an empty line leaves a blank line.
    run("rt:pushBackElement(ktui.RichElementText:create(0, white, 255, '\\n\\nab', mono, 16)) rt:formatText()");
    EXPECT_EQ(eval("height()"), "95");
    EXPECT_EQ(eval("str(rt:getContentSize())"), "100x30");
    // Blank lines at the end count in the height too.
    run("rt:pushBackElement(ktui.RichElementText:create(0, white, 255, '\\n\\n', mono, 16)) rt:formatText()");
    EXPECT_EQ(eval("height()"), "114");
}

TEST_F(RichPageScript, PageTurnsReachTheScript)
{
    run("pv = ktui.PageView:create() pv:setSize({width = 400, height = 200}) pv:setPosition({x = 100, y = 100})"
        "for i = 1, 3 do pv:addPage(ktui.Layout:create()) end scene:addChild(pv)"
        "pv:addEventListenerPageView(function(sender, e)"
        "  log[#log + 1] = lbind.type(sender) .. ' ' .. e .. ' ' .. sender:getCurPageIndex() end)");
    frame();
    // A drag of half the width turns to the next page after twelve frames.
    touchBegin(300, 200);
    touchMove(100, 200);
    touchEnd(100, 200);
    for (int i = 0; i < 12; ++i) {
        frame();
    }
    EXPECT_EQ(takeLog(), "ktui.PageView 0 1");
    run("pv:scrollToPage(2)");
    for (int i = 0; i < 12; ++i) {
        frame();
    }
    EXPECT_EQ(takeLog(), "ktui.PageView 0 2");

    // Pages as layouts; out of range gives nil; a button is no page.
    EXPECT_EQ(eval("#pv:getPages() .. ' ' .. lbind.type(pv:getPages()[1]) .. ' ' .. lbind.type(pv:getPage(0))"),
              "3 ktui.Layout ktui.Layout");
    EXPECT_EQ(eval("select('#', pv:getPage(3)) .. ' ' .. tostring(pv:getPage(3))"), "1 nil");
    run("pv:removePage(ktui.Button:create())");
    EXPECT_EQ(eval("#pv:getPages()"), "3");
    run("pv:insertPage(ktui.Layout:create(), 0) pv:addWidgetToPage(ktui.Button:create(), 5, true)");
    EXPECT_EQ(eval("#pv:getPages()"), "5");
    run("pv:removePageAtIndex(4) pv:removePage(pv:getPage(0))");
    EXPECT_EQ(eval("#pv:getPages() .. ' ' .. pv:getCurPageIndex()"), "3 2");
    // The generated addEventListener never calls its argument.
    run("pv:addEventListener(function() log[#log + 1] = 'never' end) pv:scrollToPage(0)");
    for (int i = 0; i < 12; ++i) {
        frame();
    }
    EXPECT_EQ(takeLog(), "ktui.PageView 0 0");
    // A page view has no scroll-view listener entry.
    EXPECT_EQ(eval("tostring(pv.addEventListenerScrollView)"), "nil");
    run("pv:removeAllPages()");
    EXPECT_EQ(eval("#pv:getPages()"), "0");
}

} // namespace
