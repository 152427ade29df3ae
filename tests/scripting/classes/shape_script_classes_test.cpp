// The script classes of the draw node, the motion streak, the parallax node,
// the tile map and the frame animations from Lua: registration on their
// bases, creators by form, the hand-written drawPolygon and blend functions,
// and hostile arguments (short point lists, bad colours, refused fades,
// cells outside the map, mismatched array elements).

#include "scripting/classes/script_scene_fixture.h"

#include "kite/foundation/ScriptEngine.h"
#include "kite/scene/Animation.h"
#include "kite/scene/AnimationCache.h"
#include "kite/scene/DrawNode.h"
#include "kite/scene/MotionStreak.h"
#include "kite/renderer/Texture2D.h"
#include "kite/scene/ParallaxNode.h"
#include "kite/scene/Sprite.h"
#include "kite/scene/SpriteFrame.h"
#include "kite/scene/TileMapAtlas.h"
#include "kite/scripting/host/LuaEngine.h"
#include "scene/sheet_test_support.h"
#include "text/text_test_support.h"

#include <gtest/gtest.h>

using namespace kite;
using namespace kite::test;

namespace {

// Lua snippets run against a live GL scene, and their effects are read back both as text through
// eval and as C++ objects through global<T>, so a binding is checked from both sides. SetUp needs
// its order: GL first, then the image and map files that the scripts load, then the script engine.
// Each test builds its objects as Lua globals, and a later run or eval in the same test finds them
// in the shared state L. A call that must fail is checked by its missing result, by a logged
// message or by the error text of luahosttest::run.
class ShapeScriptTest : public ScriptSceneGLTest {
protected:
    void SetUp() override
    {
        // A fatal failure inside a called function leaves just that function, so the macro is
        // needed to stop this SetUp too when GL cannot start.
        ASSERT_NO_FATAL_FAILURE(SceneGLTest::SetUp());
        ASSERT_TRUE(writeSheetImage(bundle + "sheet.png"));
        // At 16 x 16 per tile the image gives four columns and two rows. The motion streak tests
        // load the same file as an ordinary texture.
        ASSERT_TRUE(writePng(bundle + "tiles.png", 64, 32, [](int, int) { return Pixel{255, 255, 255, 255}; }));
        // A 4 x 2 map, 24-bit: red 3 at (1, 0), red 6 at (2, 1).
        std::string map(18, '\0');
        // The bytes set here are part of an 18-byte TGA header. Width and height are two bytes
        // each with the low byte first, so setting bytes 12 and 14 is enough for a size below 256.
        map[2] = 2;
        map[12] = 4;
        map[14] = 2;
        map[16] = 24;
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 4; ++x) {
                const char red = (x == 1 && y == 0) ? 3 : (x == 2 && y == 1) ? 6 : 0;
                // TGA stores a pixel as blue, green, red, so red comes last. The braced list makes
                // a string of three characters, zeros included, where a C string would end at the
                // first zero.
                map += std::string{0, 0, red};
            }
        }
        ASSERT_TRUE(writeFile(bundle + "map.tga", map));
        startScripts();
    }

    // TearDown calls this after the pool is cleared and before the GL context goes. The shared
    // cache keeps the animations added to it, and with them their frames and textures, so it has
    // to be destroyed in that gap.
    void dropCaches() override { AnimationCache::destroyInstance(); }
};

TEST_F(ShapeScriptTest, EveryClassIsRegisteredOnItsBase)
{
    for (const char* name :
         {"DrawNode", "MotionStreak", "ParallaxNode", "TileMapAtlas", "AnimationFrame", "Animation", "AnimationCache"}) {
        EXPECT_EQ(eval(std::string("type(kt.") + name + ")"), "table") << name;
    }
    // Instances reach their bases' methods.
    run("d = kt.DrawNode:create() p = kt.ParallaxNode:create() m = kt.TileMapAtlas:new()"
        "a = kt.Animation:create() c = kt.AnimationCache:new()"
        "s = kt.MotionStreak:create(1, 1, 1, {r = 0, g = 0, b = 0}, 'tiles.png')");
    // The methods are looked up but not called, because m comes from new and has no map yet. A
    // broken base link would show as "nil" here.
    EXPECT_EQ(eval("type(d.setPosition)"), "function");
    EXPECT_EQ(eval("type(s.setPosition)"), "function");
    EXPECT_EQ(eval("type(p.getChildren)"), "function");
    EXPECT_EQ(eval("type(m.getQuadsToDraw)"), "function") << "through kt.AtlasNode";
    EXPECT_EQ(eval("type(a.retain)"), "function");
    EXPECT_EQ(eval("type(c.retain)"), "function");
    EXPECT_EQ(eval("type(kt.DrawNode.drawPolygon)"), "function");
    EXPECT_EQ(eval("type(kt.DrawNode.setBlendFunc)"), "function");
    EXPECT_EQ(eval("type(kt.MotionStreak.setBlendFunc)"), "function");
    EXPECT_EQ(eval("type(kt.Sprite.setDisplayFrameWithAnimationName)"), "function");
}

TEST_F(ShapeScriptTest, DrawNodePrimitivesAndTheHandWrittenPolygon)
{
    run("d = kt.DrawNode:create()");
    DrawNode* d = global<DrawNode>("d");
    ASSERT_NE(d, nullptr);
    run("d:drawDot({x = 10, y = 10}, 5, {r = 1, g = 0.5, a = 1})");
    // One dot is a quad of two triangles, so it takes six vertices.
    ASSERT_EQ(d->getBufferCount(), 6);
    EXPECT_EQ(d->getBuffer()[0].colors.b, 0) << "a missing component reads 0";
    // 0.5 of 255 is 127.5, and the conversion to a byte drops the fraction.
    EXPECT_EQ(d->getBuffer()[0].colors.g, 127);
    run("d:drawDot({x = 10, y = 10}, 5, 'red')");
    EXPECT_EQ(d->getBufferCount(), 6) << "a colour that is not a table draws nothing";
    run("d:drawQuadraticBezier({x = 0, y = 0}, {x = 5, y = 5}, {x = 10, y = 0}, 10, {r = 1, g = 1, b = 1, a = 1})");
    // The dot's 6 vertices are still in the buffer. The curve adds 33, which is three for each of
    // the 10 + 1 points of a 10-segment curve.
    EXPECT_EQ(d->getBufferCount(), 39);
    run("d:clear()");
    EXPECT_EQ(d->getBufferCount(), 0);

    run("white = {r = 1, g = 1, b = 1, a = 1}"
        "square = {{x = 0, y = 0}, {x = 10, y = 0}, {x = 10, y = 10}, {x = 0, y = 10}}");
    run("d:drawPolygon(square, 4, white, 1, white)");
    // The 30 vertices are ten triangles: two fill the square and two go to each of its four
    // outlined edges.
    EXPECT_EQ(d->getBufferCount(), 30);
    run("d:clear()");
    // Short lists, zero and huge counts, single points, bad colours: nothing.
    for (const char* call : {"d:drawPolygon({{x = 0, y = 0}, {x = 1, y = 0}}, 3, white, 1, white)",
                             "d:drawPolygon(square, 0, white, 1, white)",
                             "d:drawPolygon(square, -4, white, 1, white)",
                             "d:drawPolygon(square, 1e12, white, 1, white)",
                             "d:drawPolygon(square, 1, white, 1, white)",
                             "d:drawPolygon({1, 2, 3, 4}, 4, white, 1, white)",
                             "d:drawPolygon(square, 4, 'white', 1, white)",
                             "d:drawPolygon(square, 4, white, 1)"}) {
        // run fails the test on a script error, so each of these calls must be ignored quietly as
        // well as draw nothing. The buffer is not cleared between calls, so one that drew would
        // make the later checks fail too.
        run(call);
        EXPECT_EQ(d->getBufferCount(), 0) << call;
    }
    // This goes to luahosttest::run directly, since the fixture's own run treats any error text as
    // a failure.
    EXPECT_NE(luahosttest::run(L, "d:drawPolygon(5, 4, white, 1, white)"), "") << "a number cannot be indexed";

    run("d:setBlendFunc(770, 1)");
    EXPECT_EQ(d->getBlendFunc().src, 770u);
    EXPECT_EQ(d->getBlendFunc().dst, 1u);
}

TEST_F(ShapeScriptTest, MotionStreakCreatorsTryTheTextureFormFirst)
{
    run("t = kt.Sprite:create('tiles.png'):getTexture()");
    // Both calls have five arguments, and the type of the last one picks the form: a texture
    // object is used as it is, a string is taken as a file to load.
    run("a = kt.MotionStreak:create(0.5, -1, 10, {r = 255, g = 0, b = 0}, t)"
        "b = kt.MotionStreak:create(0.5, -1, 10, {r = 255, g = 0, b = 0}, 'sheet.png')");
    MotionStreak* a = global<MotionStreak>("a");
    MotionStreak* b = global<MotionStreak>("b");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->getTexture(), global<Texture2D>("t"));
    ASSERT_NE(b->getTexture(), nullptr);
    EXPECT_NE(b->getTexture(), a->getTexture());
    EXPECT_EQ(a->getMaxPoints(), 32u);
    // The texture handed back to Lua must compare equal to the value the script passed in, not
    // just wrap the same pointer on the C++ side.
    EXPECT_EQ(eval("a:getTexture() == t"), "true");

    // select('#', ...) counts results, which tells a call that returns nothing (0) from one that
    // returns nil. A wrong argument count gives no result, while the refused fade below gives a
    // nil.
    EXPECT_EQ(eval("select('#', kt.MotionStreak:create(0.5, -1, 10, {r = 1, g = 1, b = 1}))"), "0") << "four arguments";
    EXPECT_EQ(eval("kt.MotionStreak:create(-2, -1, 10, {r = 1, g = 1, b = 1}, t)"), "nil") << "negative fade";
    // The refusal is logged and not raised as a Lua error, so the message has to be fetched from
    // the collected errors.
    EXPECT_TRUE(luahosttest::anyContains(luahosttest::takeErrors(), "MotionStreak: fade time -2 refused"));

    run("a:setFastMode(false) a:setStartingPositionInitialized(true) a:tintWithColor({r = 1, g = 2, b = 3})"
        "a:setBlendFunc(1, 771)");
    EXPECT_FALSE(a->isFastMode());
    EXPECT_EQ(eval("a:isStartingPositionInitialized()"), "true");
    EXPECT_EQ(a->getColor(), Color3B(1, 2, 3));
    EXPECT_EQ(a->getBlendFunc().src, 1u);
    // reset must leave the node's own position alone.
    run("a:setPosition(30, 40) a:reset()");
    EXPECT_EQ(a->getPosition(), Vec2(30, 40));
}

TEST_F(ShapeScriptTest, ParallaxChildrenJoinWithTheirRatioOnly)
{
    run("p = kt.ParallaxNode:create() c = kt.Node:create()");
    // The call raises no error, and c stays without a parent, which is what lets the next addChild
    // accept it.
    run("p:addChild(c)");
    EXPECT_EQ(eval("#p:getChildren()"), "0") << "the plain form adds nothing";
    // The parent's position is set first because the child is placed from it while being added.
    // With x = 100, ratio 0.5 and offset 0 the child gets -100 + 100 * 0.5 + 0 = -50, and so
    // appears at 50, half the parent's distance.
    run("p:setPosition(100, 0) p:addChild(c, 2, {x = 0.5, y = 1}, {x = 0, y = 0})");
    ParallaxNode* p = global<ParallaxNode>("p");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getParallaxArray().size(), 1);
    EXPECT_EQ(eval("c:getPositionX()"), "-50");
    run("p:addChild(c, 2, {x = 1, y = 1}, {x = 0, y = 0})");
    EXPECT_EQ(p->getParallaxArray().size(), 1) << "already a child: refused before anything is recorded";
    // Removing the children must also empty the parallax array, or it would keep entries for nodes
    // that have left.
    run("p:removeAllChildrenWithCleanup(true)");
    EXPECT_TRUE(p->getParallaxArray().empty());
}

TEST_F(ShapeScriptTest, TileMapsReadAndChangeCellsWithinTheMap)
{
    run("m = kt.TileMapAtlas:create('tiles.png', 'map.tga', 16, 16)");
    // create gives nil when it fails, so this check stops the test before later lines index m.
    ASSERT_NE(global<TileMapAtlas>("m"), nullptr);
    EXPECT_EQ(eval("m:getTileAt({x = 2, y = 1}).r"), "6");
    run("m:setTile({r = 9, g = 0, b = 0}, {x = 2, y = 1})");
    // The change is made in the loaded map, and a read straight after sees it; map.tga is not
    // written again.
    EXPECT_EQ(eval("m:getTileAt({x = 2, y = 1}).r"), "9");
    // Column 40 lies outside the four-column map, and the read yields a zero colour instead of
    // reaching past the pixel data.
    EXPECT_EQ(eval("m:getTileAt({x = 40, y = 1}).r"), "0");
    run("m:releaseMap()");
    // With the map released a read still returns a zero colour, and in addition logs the message
    // checked next.
    EXPECT_EQ(eval("m:getTileAt({x = 2, y = 1}).r"), "0");
    EXPECT_TRUE(luahosttest::anyContains(luahosttest::takeErrors(), "TileMapAtlas::getTileAt: no map is loaded"));

    run("n = kt.TileMapAtlas:new()");
    EXPECT_EQ(eval("n:getTileAt({x = 0, y = 0}).r"), "0") << "uninitialised";
    EXPECT_EQ(eval("n:initWithTileFile('tiles.png', 'map.tga', 16, 16)"), "true");
    // The map has eight cells, but just the two with a non-zero red value need a quad.
    EXPECT_EQ(eval("n:getQuadsToDraw()"), "2");
    EXPECT_EQ(eval("kt.TileMapAtlas:create('tiles.png', 'absent.tga', 16, 16)"), "nil");
}

TEST_F(ShapeScriptTest, AnimationsFromScriptsWithTheirFormsAndTheCache)
{
    run("f1 = kt.SpriteFrame:create('sheet.png', {x = 0, y = 32, width = 8, height = 8})"
        "f2 = kt.SpriteFrame:create('sheet.png', {x = 16, y = 32, width = 8, height = 8})");
    run("a = kt.Animation:createWithSpriteFrames({f1, f2})");
    // Without the optional arguments the delay is 0 and the animation plays once.
    EXPECT_EQ(eval("a:getDelayPerUnit()"), "0");
    EXPECT_EQ(eval("a:getLoops()"), "1");
    run("b = kt.Animation:createWithSpriteFrames({f1, 5, kt.Node:create(), f2}, 0.5, 3)");
    EXPECT_EQ(eval("#b:getFrames()"), "2") << "elements that are no sprite frame are skipped";
    // Two frames of one unit each at 0.5 make 1. The three loops are not counted in the duration.
    EXPECT_EQ(eval("b:getDuration()"), "1");
    EXPECT_EQ(eval("b:getLoops()"), "3");
    EXPECT_EQ(eval("kt.Animation:create():getDuration()"), "0");

    run("af = kt.AnimationFrame:create(f1, 2, {hit = 1})");
    EXPECT_EQ(eval("af:getUserInfo().hit"), "1");
    EXPECT_EQ(eval("select('#', kt.AnimationFrame:create(f1, 2))"), "0") << "all three arguments are required";
    // The same frame object may appear twice, and each appearance counts: 2 + 2 = 4 delay units.
    run("c = kt.Animation:create({af, af}, 0.1)");
    EXPECT_EQ(eval("c:getTotalDelayUnits()"), "4");
    run("c:setFrames({af})");
    EXPECT_EQ(eval("c:getTotalDelayUnits()"), "4") << "setFrames does not recompute";
    EXPECT_EQ(eval("#c:getFrames()"), "1");
    // A clone gets its own list but shares the frame objects, so a change to af would show in both
    // animations.
    EXPECT_EQ(eval("c:clone():getFrames()[1] == af"), "true");

    // The shared cache and a separate one.
    run("cache = kt.AnimationCache:getInstance() cache:addAnimation(a, 'flash')"
        "other = kt.AnimationCache:new()");
    EXPECT_EQ(eval("cache:getAnimation('flash') == a"), "true");
    EXPECT_EQ(eval("other:getAnimation('flash')"), "nil");
    // The script's getInstance and the C++ one must lead to the same cache, while the object made
    // with new stays separate.
    EXPECT_EQ(AnimationCache::getInstance()->getAnimation("flash"), global<Animation>("a"));

    // Frame indexes count from 0 here although Lua tables count from 1, so index 1 is f2.
    run("s = kt.Sprite:createWithSpriteFrame(f1) s:setDisplayFrameWithAnimationName('flash', 1)");
    Sprite* s = global<Sprite>("s");
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->isFrameDisplayed(global<SpriteFrame>("f2")));
    // The animation has two frames, so 7 is out of range: the call logs a message and the sprite
    // keeps showing f2.
    run("s:setDisplayFrameWithAnimationName('flash', 7)");
    EXPECT_TRUE(luahosttest::anyContains(luahosttest::takeErrors(), "Invalid frame[flash : 7]!"));
    EXPECT_TRUE(s->isFrameDisplayed(global<SpriteFrame>("f2")));

    // A property list through the script class.
    ASSERT_TRUE(writeFile(bundle + "sheet.plist",
                          sheetDocument(format2Frame("blue", "{{0,32},{8,8}}", "{0,0}", "{8,8}", false), 2, "sheet.png")));
    // The animation names its frame "blue", which is defined in sheet.plist. Listing that sheet
    // under "spritesheets" is what lets addAnimations load it and resolve the name. The delay 0.25
    // is exact in binary, so it prints back unchanged.
    ASSERT_TRUE(writeFile(
        bundle + "anim.plist",
        plistDocument(plistKey("animations") +
                      plistDict(plistKey("one") + plistDict(plistKey("frames") + "<array>" + plistString("blue") +
                                                            "</array>" + plistKey("delay") + plistReal(0.25))) +
                      plistKey("properties") +
                      plistDict(plistKey("format") + plistInt(1) + plistKey("spritesheets") + "<array>" +
                                plistString("sheet.plist") + "</array>"))));
    run("cache:addAnimations('anim.plist')");
    EXPECT_EQ(eval("cache:getAnimation('one'):getDelayPerUnit()"), "0.25");
    run("cache:removeAnimation('one')");
    EXPECT_EQ(eval("cache:getAnimation('one')"), "nil");
}

} // namespace
