// The text fields from Lua on the headless view: a ktui.TextField whose
// function, registered with addEventListenerTextField, hears a touch that
// opens the keyboard and the text typed through the view, with the widget as
// its own script class; and a kt.TextFieldTTF typed into directly.

#include "widgets/widget_script_fixture.h"
#include "widgets/widget_test_support.h"

#include <string>

using namespace kite;

namespace {

class TextFieldScript : public test::WidgetScriptTest<test::WidgetSceneTest> {
public:
    void SetUp() override
    {
        WidgetScriptTest::SetUp();
        run("function record(sender, event) log[#log + 1] = lbind.type(sender) .. ' ' .. event end");
    }

    void TearDown() override
    {
        run("f = nil t = nil");
        WidgetScriptTest::TearDown();
    }

    void type(const std::string& text) { view->getEGLView()->insertText(text); }
    void backspace() { view->getEGLView()->deleteBackward(); }
};

TEST_F(TextFieldScript, TheListenerFunctionHearsTheFieldsEvents)
{
    run("f = ktui.TextField:create('name', 'DejaVu Sans', 20) f:setPosition({x = 300, y = 200})"
        "f:setMaxLengthEnabled(true) f:setMaxLength(3) f:addEventListenerTextField(record) scene:addChild(f)");
    frame();
    EXPECT_EQ(eval("f:getPlaceHolder() .. ' ' .. f:getFontName() .. ' ' .. f:getFontSize()"), "name DejaVu Sans 20");

    touchBegin(300, 200);
    touchEnd(300, 200);
    type("abcd");
    frame();
    EXPECT_EQ(takeLog(), "ktui.TextField 0,ktui.TextField 2");
    EXPECT_EQ(eval("f:getStringValue()"), "abc");

    backspace();
    frame();
    EXPECT_EQ(takeLog(), "ktui.TextField 3");
    run("f:didNotSelectSelf()");
    frame();
    EXPECT_EQ(takeLog(), "ktui.TextField 1");

    // A second function replaces the first; a value that is no function
    // silences the field without an error.
    run("f:addEventListenerTextField(function(sender, event) log[#log + 1] = 'second ' .. event end)");
    run("f:attachWithIME()");
    frame();
    EXPECT_EQ(takeLog(), "second 0");
    run("f:addEventListenerTextField(42)");
    type("x");
    frame();
    EXPECT_EQ(takeLog(), "");
    EXPECT_EQ(eval("f:getStringValue()"), "abx");

    run("f:setPasswordEnabled(true) f:setPasswordStyleText('ab')");
    EXPECT_EQ(eval("f:getPasswordStyleText()"), "ab");
    EXPECT_EQ(eval("f:isPasswordEnabled()"), "true");
    EXPECT_EQ(eval("select('#', ktui.TextField:create('a'))"), "0");
    EXPECT_EQ(eval("lbind.type(ktui.TextField:new())"), "ktui.TextField");
}

TEST_F(TextFieldScript, ALabelFieldTakesTypedText)
{
    run("t = kt.TextFieldTTF:create('hint', 'DejaVu Sans', 20) scene:addChild(t)");
    EXPECT_EQ(eval("lbind.type(t)"), "kt.TextFieldTTF");
    EXPECT_EQ(eval("t:getString() == '' and t:getPlaceHolder()"), "hint");
    EXPECT_EQ(eval("t:attachWithIME()"), "true");
    type("a\xc3\xa9");
    EXPECT_EQ(eval("t:getString()"), "a\xc3\xa9");
    EXPECT_EQ(eval("t:getStringLength()"), "2") << "the label shows the two characters";
    run("t:setSecureTextEntry(true)");
    EXPECT_EQ(eval("t:isSecureTextEntry()"), "true");
    EXPECT_EQ(eval("t:getContentText()"), "a\xc3\xa9");

    run("t:setColorSpaceHolder({r = 1, g = 2, b = 3}) c = t:getColorSpaceHolder()");
    EXPECT_EQ(eval("c.r .. ',' .. c.g .. ',' .. c.b .. ',' .. c.a"), "1,2,3,255");
    run("t:setColorSpaceHolder({r = 4, g = 5, b = 6, a = 7}) c = t:getColorSpaceHolder()");
    EXPECT_EQ(eval("c.a"), "7");

    EXPECT_EQ(eval("t:detachWithIME()"), "true");
    type("z");
    EXPECT_EQ(eval("t:getString()"), "a\xc3\xa9");
}

// A placeholder over the label's cap used to overflow the stack; a text over
// it used to empty the field. Each is refused with one error.
TEST_F(TextFieldScript, TextsOverTheCapAreRefusedOnce)
{
    run("f = ktui.TextField:create(string.rep('p', 300 * 1024), 'DejaVu Sans', 24) scene:addChild(f)");
    EXPECT_EQ(errors().size(), 1u);
    // Refused whole: the widget keeps the placeholder it had.
    EXPECT_EQ(eval("f:getPlaceHolder()"), "input words here");
    run("f:setText('typed') f:setText(string.rep('q', 300 * 1024))");
    EXPECT_EQ(errors().size(), 1u);
    run("f:setPasswordEnabled(true) f:setText(string.rep('q', 300 * 1024))");
    EXPECT_EQ(errors().size(), 1u);
    EXPECT_EQ(eval("f:getStringValue()"), "typed");

    run("t = kt.TextFieldTTF:create('hint', 'DejaVu Sans', 20) scene:addChild(t) t:attachWithIME()");
    type("abc");
    run("t:setString(string.rep('q', 300 * 1024))");
    EXPECT_EQ(errors().size(), 1u);
    EXPECT_EQ(eval("t:getString()"), "abc");
    frame();
    EXPECT_TRUE(errors().empty());
}

} // namespace
