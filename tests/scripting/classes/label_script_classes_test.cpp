// The label and atlas-node script classes from Lua: creators by form (the
// hand-written text and configuration forms of kt.Label among them), the
// telling rows of each class, and labels with CJK text made and measured
// from scripts.

#include "scripting/classes/script_scene_fixture.h"

#include "kite/foundation/ScriptEngine.h"
#include "kite/scene/Sprite.h"
#include "kite/text/FontAtlasCache.h"
#include "kite/text/FontFNT.h"
#include "kite/text/Label.h"
#include "kite/text/LabelAtlas.h"
#include "kite/text/LabelBMFont.h"
#include "kite/text/LabelTTF.h"
#include "kite/scripting/host/LuaEngine.h"
#include "text/text_test_support.h"

#include <gtest/gtest.h>

using namespace kite;
using namespace kite::test;

namespace {

// Drives the label classes through Lua chunks and checks the outcome from both sides: run makes
// script globals, eval reads values back as text, and global fetches the C++ object behind a
// script global so its getters can be compared. SetUp writes the bitmap font and the digit sheet
// into the bundle before scripts start, so tests name them without a path, and publishes the CJK
// font's path as the Lua global cjk. The classes under test share one road to the screen, so the
// later tests also look at the inner Label that the older classes wrap.
class LabelScriptTest : public ScriptSceneGLTest {
protected:
    void SetUp() override
    {
        // A fatal assertion only leaves the function it stands in, so this macro is needed for a
        // failed base SetUp to stop this one as well.
        ASSERT_NO_FATAL_FAILURE(SceneGLTest::SetUp());
        ASSERT_TRUE(writeMonoFont(bundle));
        // 160 by 16 pixels hold ten cells of 16 by 16, the cell size the tests pass along with
        // this file.
        ASSERT_TRUE(writePng(bundle + "digits.png", 160, 16, [](int, int) { return Pixel{255, 255, 255, 255}; }));
        startScripts();
        // The path is pasted between single quotes into Lua source, so it must hold no quote or
        // backslash.
        run("cjk = '" + std::string(kCJKFont) + "'");
    }

    void dropCaches() override { FontFNT::purgeCachedData(); }
};

TEST_F(LabelScriptTest, EveryLabelClassIsRegisteredOnItsBase)
{
    // The type of a missing class is "nil" rather than an error, so each absent name fails by
    // itself and is printed.
    for (const char* name : {"Label", "LabelAtlas", "LabelBMFont", "LabelTTF", "AtlasNode"}) {
        EXPECT_EQ(eval(std::string("type(kt.") + name + ")"), "table") << name;
    }
    run("l = kt.Label:create() a = kt.LabelAtlas:_create()");
    EXPECT_EQ(eval("type(l.getDescendants)"), "function") << "through kt.SpriteBatchNode";
    EXPECT_EQ(eval("type(a.getQuadsToDraw)"), "function") << "through kt.AtlasNode";
    EXPECT_EQ(eval("type(a.setPosition)"), "function") << "through kt.Node";
    // rawget looks in the class's own table only; a plain index could also find a create inherited
    // from a base class.
    EXPECT_EQ(eval("rawget(kt.LabelAtlas, 'create')"), "nil");
    EXPECT_EQ(eval("type(kt.AtlasNode.setBlendFunc)"), "function");
}

TEST_F(LabelScriptTest, TheTextAndConfigurationFormsOfCreateWithTTF)
{
    run("a = kt.Label:createWithTTF('风筝 Kite', cjk, 24)");
    Label* a = global<Label>("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->getLabelType(), LabelType::TTF);
    EXPECT_EQ(a->getHorizontalAlignment(), TextHAlignment::LEFT);
    EXPECT_EQ(eval("a:getString()"), "风筝 Kite");
    // Characters are counted, not bytes: two Chinese characters, a space and four letters make 7,
    // though the UTF-8 text is 11 bytes long.
    EXPECT_EQ(eval("a:getStringLength()"), "7");
    EXPECT_EQ(eval("a:getSystemFontName() == cjk"), "true");

    // After the size come the horizontal and then the vertical alignment, as numbers: 2 is read
    // back as RIGHT and 1 as CENTER.
    run("b = kt.Label:createWithTTF('中', cjk, 30, {width = 100, height = 50}, 2, 1)");
    Label* b = global<Label>("b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->getDimensions(), Size(100, 50));
    EXPECT_EQ(b->getHorizontalAlignment(), TextHAlignment::RIGHT);
    EXPECT_EQ(b->getVerticalAlignment(), TextVAlignment::CENTER);

    // A configuration table and a text: the configuration form, centred.
    run("c = kt.Label:createWithTTF({fontFilePath = cjk, fontSize = 20, outlineSize = 1}, '你好')");
    Label* c = global<Label>("c");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getHorizontalAlignment(), TextHAlignment::CENTER);
    // The outlineSize of 1 in the table is enough to switch the outline on; no effect method is
    // called.
    EXPECT_EQ(c->getEffect(), LabelEffect::OUTLINE);
    EXPECT_EQ(eval("c:getTTFConfig().fontSize"), "20");
    // Called with a dot, the text form is never used.
    EXPECT_EQ(eval("select('#', kt.Label.createWithTTF('x', cjk, 20))"), "0");
    // A font file that cannot be loaded gives one nil, unlike the dot call above, which gives no
    // result at all.
    EXPECT_EQ(eval("kt.Label:createWithTTF('x', '/none.ttf', 20)"), "nil");
}

TEST_F(LabelScriptTest, CreateTakesAFontFileOrASystemFontOrNothing)
{
    // The first two calls have the same shape; the second string decides, a font file giving a TTF
    // label and a family name a system font label.
    run("f = kt.Label:create('风', cjk, 20) s = kt.Label:create('风', 'WenQuanYi Micro Hei', 20) e = kt.Label:create()");
    ASSERT_NE(global<Label>("f"), nullptr);
    EXPECT_EQ(global<Label>("f")->getLabelType(), LabelType::TTF);
    ASSERT_NE(global<Label>("s"), nullptr);
    EXPECT_EQ(global<Label>("s")->getLabelType(), LabelType::SYSTEM_FONT);
    ASSERT_NE(global<Label>("e"), nullptr);
    EXPECT_EQ(eval("e:getString()"), "");
    EXPECT_EQ(eval("select('#', kt.Label.createWithSystemFont('x', 'Sans', 12))"), "0")
        << "a dot call sees one argument too few";
}

TEST_F(LabelScriptTest, TellingRowsOfKtLabel)
{
    run("l = kt.Label:createWithBMFont('mono.fnt', 'cd中文')");
    Label* l = global<Label>("l");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(eval("l:getContentSize().width"), "40");
    run("l:enableShadow()");
    EXPECT_TRUE(l->isShadowEnabled());
    // enableShadow without arguments falls back to this offset.
    EXPECT_EQ(l->getShadowOffset(), Size(2, -2));
    run("l:setHorizontalAlignment(1) l:setVerticalAlignment(2)");
    EXPECT_EQ(l->getHorizontalAlignment(), TextHAlignment::CENTER);
    EXPECT_EQ(l->getVerticalAlignment(), TextVAlignment::BOTTOM);
    // The size is read and dropped so that the new width is laid out before the lines are counted;
    // 30 is less than the 40 the text took on one line, hence two lines.
    run("l:setWidth(30) l:getContentSize()");
    EXPECT_EQ(eval("l:getStringNumLines()"), "2");
    EXPECT_EQ(eval("l:getWidth()"), "30");
    EXPECT_EQ(eval("l:getLetter(0) ~= nil"), "true");
    // The text has four letters, so index 99 is past the end and gives nil, not an error.
    EXPECT_EQ(eval("l:getLetter(99)"), "nil");
    EXPECT_EQ(eval("l:getFontAtlas()"), "nil");
    EXPECT_EQ(eval("l:getBMFontFilePath()"), "mono.fnt");

    run("m = kt.Label:createWithCharMap('digits.png', 16, 16, 48)");
    ASSERT_NE(global<Label>("m"), nullptr);
    EXPECT_EQ(global<Label>("m")->getLabelType(), LabelType::CHARMAP);
    run("ok = m:setCharMap('digits.png', 16, 16, 48)");
    EXPECT_EQ(eval("ok"), "true");
    EXPECT_EQ(eval("m:setBMFontFilePath('none.fnt')"), "false");
}

TEST_F(LabelScriptTest, TheOlderLabelClasses)
{
    run("a = kt.LabelAtlas:_create('12', 'digits.png', 16, 16, 48)");
    ASSERT_NE(global<LabelAtlas>("a"), nullptr);
    EXPECT_EQ(eval("a:getString()"), "12");
    EXPECT_EQ(eval("a:getQuadsToDraw()"), "2");
    // This form takes a texture instead of a file name, here the one the first atlas already uses.
    run("e = kt.LabelAtlas:_create() ok = e:initWithString('7', a:getTexture(), 16, 16, 48)");
    EXPECT_EQ(eval("ok"), "true");
    EXPECT_EQ(eval("e:getString()"), "7");
    // A cell width of 0 cannot divide the sheet into columns, so the creator gives nil.
    EXPECT_EQ(eval("kt.LabelAtlas:_create('1', 'digits.png', 0, 16, 48)"), "nil");

    run("b = kt.LabelBMFont:create('cd', 'mono.fnt', 100)");
    ASSERT_NE(global<LabelBMFont>("b"), nullptr);
    EXPECT_EQ(eval("b:getFntFile()"), "mono.fnt");
    // The third argument of create ends up as the line width limit of the wrapped Label.
    EXPECT_EQ(global<LabelBMFont>("b")->getLabel()->getMaxLineWidth(), 100u);

    run("t = kt.LabelTTF:create('你好', 'WenQuanYi Micro Hei', 16)");
    EXPECT_EQ(eval("t:getHorizontalAlignment()"), "1");
    // Made by new and an init call, the label keeps alignment 0, where create above gave 1.
    run("n = kt.LabelTTF:new() n:initWithString('x', 'DejaVu Sans', 12)");
    EXPECT_EQ(eval("n:getHorizontalAlignment()"), "0");
    run("t:enableStroke({r = 255, g = 0, b = 0}, 2) t:disableShadow()");
    // The stroke does not show as an effect of the inner label, which stays at NORMAL.
    EXPECT_EQ(global<LabelTTF>("t")->getRenderLabel()->getEffect(), LabelEffect::NORMAL);
}

// Numbers that no byte or int holds reach the shadow clamped: NaN as 0, the
// rest as the nearest end.
TEST_F(LabelScriptTest, ShadowNumbersBeyondAnyByteAreClamped)
{
    // Opacity and blur are Lua source, so the script itself makes the NaN (0/0) and the
    // infinities; alpha is the opacity the shadow node must end with.
    struct Case {
        const char* opacity;
        const char* blur;
        int alpha;
    };
    // The expected alpha changes from each case to the next, so an enableShadow call that left the
    // old shadow in place would be noticed. Opacity 2 is already above the range and ends at 255
    // like 1e30.
    const Case cases[] = {
        {"0/0", "1e30", 0},
        {"1e30", "0/0", 255},
        {"-1e30", "-1e30", 0},
        {"math.huge", "-math.huge", 255},
        {"-math.huge", "math.huge", 0},
        {"2", "1", 255},
    };
    run("t = kt.LabelTTF:create('shade', 'DejaVu Sans', 12)");
    auto* label = global<LabelTTF>("t");
    ASSERT_NE(label, nullptr);
    for (const Case& c : cases) {
        const std::string args = std::string(c.opacity) + ", " + c.blur;
        run(std::string("t:enableShadow({width = 1, height = -1}, ") + args + ")");
        // The shadow node is looked up only after a frame has been drawn with the new settings.
        drawFrame(label);
        Sprite* shadow = label->getRenderLabel()->getShadowNode();
        ASSERT_NE(shadow, nullptr) << args;
        EXPECT_EQ(shadow->getOpacity(), c.alpha) << "enableShadow " << args;
        // A font definition from a table takes the same road.
        run(std::string("t:setTextDefinition({fontName = 'DejaVu Sans', fontSize = 12, shadowEnabled = true,"
                        " shadowOpacity = ") +
            c.opacity + ", shadowBlur = " + c.blur + "})");
        drawFrame(label);
        // Fetched again, since the pointer from before the new definition need not be the label's
        // shadow any more.
        shadow = label->getRenderLabel()->getShadowNode();
        ASSERT_NE(shadow, nullptr) << args;
        EXPECT_EQ(shadow->getOpacity(), c.alpha) << "setTextDefinition " << args;
    }
}

} // namespace
