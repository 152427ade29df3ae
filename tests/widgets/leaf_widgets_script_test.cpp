// The leaf widgets built from Lua on the headless view: touches injected
// through the view reach the script handlers of a button, a check box and a
// slider with the widget as its own script class; the creators by form.

#include "widgets/leaf_widget_support.h"
#include "widgets/widget_script_fixture.h"

#include <string>

using namespace kite;

namespace {

class LeafWidgetScript : public test::WidgetScriptTest<test::LeafWidgetTest> {
public:
    void SetUp() override
    {
        WidgetScriptTest::SetUp();
        run("function record(sender, event) log[#log + 1] = lbind.type(sender) .. ' ' .. event end");
    }
};

TEST_F(LeafWidgetScript, HandlersGetTheWidgetAndTheEvent)
{
    run("b = ktui.Button:create('red.png', 'green.png') b:setPosition({x = 200, y = 200})"
        "b:setTitleText('ok') b:addTouchEventListener(record) scene:addChild(b)"
        "c = ktui.CheckBox:create('white.png', 'white.png', 'red.png', 'white.png', 'red.png')"
        "c:setPosition({x = 400, y = 200}) c:addEventListenerCheckBox(record) scene:addChild(c)"
        "s = ktui.Slider:create() s:loadBarTexture('bar.png') s:loadSlidBallTextures('ball.png', 'ball.png', 'ball.png')"
        "s:setPosition({x = 700, y = 200}) s:addEventListenerSlider(record) scene:addChild(s)");
    frame();
    EXPECT_EQ(eval("b:getTitleText()"), "ok");

    touchBegin(200, 200);
    touchMove(201, 200);
    touchEnd(201, 200);
    EXPECT_EQ(takeLog(), "ktui.Button 0,ktui.Button 1,ktui.Button 2");
    touchBegin(200, 200);
    touchMove(600, 600);
    touchEnd(600, 600);
    EXPECT_EQ(takeLog(), "ktui.Button 0,ktui.Button 1,ktui.Button 3");

    touchBegin(400, 200);
    touchEnd(400, 200);
    touchBegin(400, 200);
    touchEnd(400, 200);
    EXPECT_EQ(takeLog(), "ktui.CheckBox 0,ktui.CheckBox 1");
    EXPECT_EQ(eval("c:getSelectedState()"), "false");

    // The ball starts at the bar's left end (x 650); a drag to x 730 is 80 percent.
    touchBegin(650, 200);
    touchMove(730, 200);
    touchEnd(730, 200);
    EXPECT_EQ(takeLog(), "ktui.Slider 0,ktui.Slider 0");
    EXPECT_EQ(eval("s:getPercent()"), "80");

    // The generated addEventListener takes a function but never calls it; a
    // new handler replaces the old one; a number stores a handler that calls nothing.
    run("c:addEventListener(function() log[#log + 1] = 'never' end)"
        "c:addEventListenerCheckBox(function(sender, e) log[#log + 1] = 'second ' .. e end)");
    touchBegin(400, 200);
    touchEnd(400, 200);
    EXPECT_EQ(takeLog(), "second 0");
    run("c:addEventListenerCheckBox(7)");
    touchBegin(400, 200);
    touchEnd(400, 200);
    EXPECT_EQ(takeLog(), "");
    EXPECT_EQ(eval("c:getSelectedState()"), "false");
}

TEST_F(LeafWidgetScript, CreatorsByForm)
{
    // (result type, or nil for no result; expression)
    const std::pair<const char*, const char*> cases[] = {
        {"ktui.Button", "ktui.Button:create()"},
        {"ktui.Button", "ktui.Button:create('red.png')"},
        {"nil", "ktui.Button:create('red.png', 'green.png', {})"},
        {"ktui.Button", "ktui.Button:new()"},
        {"ktui.CheckBox", "ktui.CheckBox:create('a', 'b', 'c', 'd', 'e', 0)"},
        {"nil", "ktui.CheckBox:create('a', 'b')"},
        {"ktui.ImageView", "ktui.ImageView:create('white.png', 0)"},
        {"ktui.Text", "ktui.Text:create('x', 'Arial', 12)"},
        {"nil", "ktui.Text:create('x', 'Arial')"},
        {"ktui.TextAtlas", "ktui.TextAtlas:create('1', 'white.png', 10, 10, '0')"},
        {"ktui.TextBMFont", "ktui.TextBMFont:create()"},
        {"ktui.LoadingBar", "ktui.LoadingBar:create('red.png', 40)"},
        {"ktui.Slider", "ktui.Slider:createInstance()"},
        {"nil", "ktui.Slider:create(1)"},
    };
    for (const auto& [type, expr] : cases) {
        const std::string e = expr;
        EXPECT_EQ(eval("select('#', " + e + ") == 0 and 'nil' or lbind.type((" + e + "))"), type) << expr;
    }
    // A widget from new is whole: its renderers exist.
    run("n = ktui.Button:new() n:loadTextureNormal('red.png') n:setTitleText('t')");
    EXPECT_EQ(eval("n:getTitleText()"), "t");
    // Whole numbers for the slider, any number for the loading bar.
    run("s = ktui.Slider:create() s:setPercent(50.7) l = ktui.LoadingBar:create('red.png') l:setPercent(50.5)");
    EXPECT_EQ(eval("s:getPercent()"), "50");
    EXPECT_EQ(eval("l:getPercent()"), "50.5");
    EXPECT_EQ(eval("l:getVirtualRendererSize().width"), "40");
}

} // namespace
