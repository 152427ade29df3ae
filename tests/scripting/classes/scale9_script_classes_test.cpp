// kt.Scale9Sprite from Lua: its creators by form (a rectangle before the file
// name is the insets, after it the region), the inset setters, frames by name
// and the empty sprite.

#include "scripting/classes/script_scene_fixture.h"

#include "kite/scene/Scale9Sprite.h"
#include "kite/scene/SpriteBatchNode.h"
#include "kite/scene/SpriteFrame.h"
#include "kite/scene/SpriteFrameCache.h"

#include <gtest/gtest.h>

using namespace kite;
using namespace kite::test;
using kite::extension::Scale9Sprite;

namespace {

// Each test starts with a plain white 30 by 30 image in the bundle. Only its size matters: the
// expected regions and insets below are worked out from 30, and no test here reads a pixel.
class Scale9ScriptTest : public ScriptSceneGLTest {
protected:
    void SetUp() override
    {
        // A fatal assertion inside a called function leaves only that function, so the wrapper is
        // what stops this set-up too.
        ASSERT_NO_FATAL_FAILURE(SceneGLTest::SetUp());
        ASSERT_TRUE(writePng(bundle + "nine.png", 30, 30, [](int, int) { return Pixel{255, 255, 255, 255}; }));
        startScripts();
    }
};

TEST_F(Scale9ScriptTest, CreatorsByForm)
{
    // The literals join with no space between them; Lua still parses the result because each
    // statement ends in a closing parenthesis. The names stay global so that the C++ side can
    // fetch them.
    run("e = kt.Scale9Sprite:create()"
        "a = kt.Scale9Sprite:create({x = 1, y = 2, width = 3, height = 4}, 'nine.png')"
        "b = kt.Scale9Sprite:create('nine.png', {x = 5, y = 5, width = 20, height = 10})"
        "c = kt.Scale9Sprite:create('nine.png', {x = 0, y = 0, width = 30, height = 30}, {x = 2, y = 2, width = 6, height = 6})"
        "d = kt.Scale9Sprite:create('nine.png')");
    EXPECT_EQ(eval("type(e.setPosition)"), "function") << "a kt.Node";
    Scale9Sprite* e = global<Scale9Sprite>("e");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getBatchNode(), nullptr) << "empty";
    EXPECT_EQ(e->getChildrenCount(), 0);

    Scale9Sprite* a = global<Scale9Sprite>("a");
    ASSERT_NE(a, nullptr);
    // With the insets form the region is the whole image.
    EXPECT_TRUE(a->getCapInsets().equals(Rect(1, 2, 3, 4)));
    EXPECT_TRUE(a->getSpriteRect().equals(Rect(0, 0, 30, 30)));
    Scale9Sprite* b = global<Scale9Sprite>("b");
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->getSpriteRect().equals(Rect(5, 5, 20, 10)));
    // A region alone leaves the insets at zero, even when it starts away from the origin.
    EXPECT_TRUE(b->getCapInsets().equals(Rect::ZERO));
    // With two rectangles after the name, the first is the region and the second the insets.
    EXPECT_TRUE(global<Scale9Sprite>("c")->getCapInsets().equals(Rect(2, 2, 6, 6)));
    EXPECT_EQ(eval("d:getOriginalSize().width"), "30");

    // The two-argument initWithFile takes (file, rect) first.
    run("n = kt.Scale9Sprite:new() ok = n:initWithFile('nine.png', {x = 0, y = 0, width = 12, height = 9})");
    EXPECT_EQ(eval("ok"), "true");
    EXPECT_TRUE(global<Scale9Sprite>("n")->getSpriteRect().equals(Rect(0, 0, 12, 9)));
    // No form for a number in place of the file's rectangle: nothing is made.
    EXPECT_EQ(eval("select('#', kt.Scale9Sprite:create('nine.png', 7, 8, 9))"), "0");
}

TEST_F(Scale9ScriptTest, InsetsAndSizesFromScripts)
{
    run("s = kt.Scale9Sprite:create('nine.png')"
        "s:setInsetLeft(4) s:setInsetTop(5) s:setInsetRight(6) s:setInsetBottom(7)"
        "s:setPreferredSize({width = 80, height = 50})"
        "r = s:getCapInsets() p = s:getPreferredSize()"
        "o = s:resizableSpriteWithCapInsets({x = 3, y = 3, width = 3, height = 3})");
    // The insets rectangle is the centre left inside the four edges of the 30 by 30 image: width
    // 30 - 4 - 6 = 20, height 30 - 5 - 7 = 18. The preferred size of 80 by 50 does not enter into
    // it.
    EXPECT_EQ(eval("r.x .. ',' .. r.y .. ',' .. r.width .. ',' .. r.height"), "4,5,20,18");
    EXPECT_EQ(eval("s:getInsetBottom()"), "7");
    EXPECT_EQ(eval("p.width .. 'x' .. p.height"), "80x50");
    EXPECT_EQ(eval("o:getCapInsets().width"), "3");
    Scale9Sprite* o = global<Scale9Sprite>("o");
    ASSERT_NE(o, nullptr);
    // The resizable copy draws through a batch node of its own, not the source's.
    EXPECT_NE(o->getBatchNode(), global<Scale9Sprite>("s")->getBatchNode());
}

TEST_F(Scale9ScriptTest, FramesByNameAndByObject)
{
    // The frame covers a quarter of the image, so a size of 15 below shows that the frame's
    // rectangle was used and not the file's 30.
    SpriteFrameCache::getInstance()->addSpriteFrame(SpriteFrame::create("nine.png", Rect(0, 0, 15, 15)), "half");
    run("a = kt.Scale9Sprite:createWithSpriteFrameName('half', {x = 5, y = 5, width = 5, height = 5})"
        "b = kt.Scale9Sprite:createWithSpriteFrameName('nope')"
        "f = kt.SpriteFrameCache:getInstance():getSpriteFrame('half')"
        "c = kt.Scale9Sprite:createWithSpriteFrame(f)"
        "d = kt.Scale9Sprite:create() d:setSpriteFrame(f)");
    EXPECT_TRUE(global<Scale9Sprite>("a")->getSpriteRect().equals(Rect(0, 0, 15, 15)));
    // A name the cache lacks gives an empty sprite, not nil.
    EXPECT_EQ(eval("type(b)"), "userdata");
    EXPECT_EQ(global<Scale9Sprite>("b")->getBatchNode(), nullptr);
    EXPECT_TRUE(global<Scale9Sprite>("c")->getOriginalSize().equals(Size(15, 15)));
    // Giving an empty sprite a frame builds its three by three grid of slices.
    EXPECT_EQ(global<Scale9Sprite>("d")->getBatchNode()->getChildrenCount(), 9);
    // A nil frame is refused and logged, and creates nothing.
    takeLog();
    // One nil comes back here, not an empty result: tostring called with no argument would raise
    // an error.
    EXPECT_EQ(eval("tostring(kt.Scale9Sprite:createWithSpriteFrame(nil))"), "nil");
    EXPECT_NE(takeLog().find("Scale9Sprite::initWithSpriteFrame: Invalid spriteFrame for sprite"), std::string::npos);
}

} // namespace
