// Scenes, layers and sprites driven from Lua through their script classes on
// the engine's own Lua stack: sprites from a sheet drawn and read back as
// pixels, a batch node, colour layers, the multiplex creator, the layer's
// script input handlers fed by injected events, and the refusals that keep
// scripts from leaving sprites pointing at batch nodes they are not in.

#include "scripting/host/lua_host_fixture.h"

#include "kite/foundation/EventDispatcher.h"
#include "kite/foundation/EventKeyboard.h"
#include "kite/foundation/EventTouch.h"
#include "kite/foundation/ScriptEngine.h"
#include "kite/foundation/Touch.h"
#include "kite/scene/Layer.h"
#include "kite/scene/Scene.h"
#include "kite/scene/Sprite.h"
#include "kite/scene/SpriteBatchNode.h"
#include "kite/scripting/host/LuaEngine.h"
#include "sheet_test_support.h"
#include "support/GLCallCounter.h"

#include <gtest/gtest.h>

using namespace kite;
using namespace kite::test;

namespace {

// Lua chunks build nodes in global variables, and the C++ side then reads those globals back,
// draws them, sends them events and checks pixels, log text or values. SetUp puts a sheet and its
// property list on disk, hangs a dispatcher on the loop and makes the Lua engine the script
// engine, so that run, eval and global work on one Lua state. Nodes a script retains must be
// released again: TearDown does it for a few fixed global names, and a test that retains under
// other names does it itself. The log is emptied whenever it is read, so a check sees only what
// was logged since the previous read.
class SceneScriptTest : public SceneGLTest {
protected:
    void SetUp() override
    {
        SceneGLTest::SetUp();
        ASSERT_TRUE(writeSheetImage(bundle + "sheet.png"));
        // The rect of turned.png gives its upright size, 16 x 8, although on the sheet the picture
        // takes 8 x 16 pixels from (32, 0). The rotated flag is what tells the two apart.
        kite_test::spit(bundle + "sheet.plist",
                        sheetDocument(format2Frame("flat.png", "{{0,0},{16,8}}", "{0,0}", "{16,8}", false) +
                                          format2Frame("turned.png", "{{32,0},{16,8}}", "{0,0}", "{16,8}", true) +
                                          format2Frame("blue.png", "{{0,32},{8,8}}", "{0,0}", "{8,8}", false),
                                      2, "sheet.png"));
        dispatcher = new EventDispatcher();
        dispatcher->setEnabled(true);
        loop.eventDispatcher = dispatcher;
        engine = LuaEngine::getInstance();
        ScriptEngineManager::getInstance()->setScriptEngine(engine);
        L = engine->getLuaStack()->getLuaState();
        // Drops what the setup logged, so that a test's first read holds its own messages.
        takeLog();
    }

    void TearDown() override
    {
        // Lua lets go of its unreachable objects first, while the engine and the dispatcher are
        // still in place.
        run("collectgarbage()");
        // Balances the retain() the scripts make on these globals. A name the test never set gives
        // null and is skipped.
        for (const char* name : {"root", "scene", "keep"}) {
            if (Node* n = global<Node>(name)) {
                n->onExit();
                n->release();
            }
        }
        // The nodes left to the autorelease pool go here, before the engine, the dispatcher and
        // the renderer are taken down.
        PoolManager::getInstance()->getCurrentPool()->clear();
        ScriptEngineManager::getInstance()->removeScriptEngine();
        // The loop forgets the dispatcher before it is released, so it is never left with a
        // dangling pointer.
        loop.eventDispatcher = nullptr;
        dispatcher->release();
        SceneGLTest::TearDown();
    }

    std::string eval(const std::string& expr) { return luahosttest::eval(L, expr); }
    // An empty string means the chunk ran without error. A failed ASSERT returns from this helper
    // only, so the calling test carries on with its next line.
    void run(const std::string& code) { ASSERT_EQ(luahosttest::run(L, code), "") << code; }
    template <class T>
    T* global(const char* name)
    {
        return luahosttest::global<T>(L, name);
    }
    // Sends one touch in one event. The event lives on the stack, so it is valid only for the
    // length of the dispatch.
    void touch(EventTouch::EventCode code, Touch* t)
    {
        EventTouch event;
        event.setEventCode(code);
        event.setTouches({t});
        dispatcher->dispatchEvent(&event);
    }

    // Created in SetUp and owned by the fixture, unlike the engine, which is a shared instance,
    // and L, which belongs to that engine's stack.
    EventDispatcher* dispatcher = nullptr;
    LuaEngine* engine = nullptr;
    lua_State* L = nullptr;
};

TEST_F(SceneScriptTest, SpritesFromASheetDrawFromLua)
{
    // root is retained because the C++ code draws it after the chunk ends; TearDown releases it.
    // The batch is a local, so its sprite count is saved in a global for the check below.
    run("kt.SpriteFrameCache:getInstance():addSpriteFrames('sheet.plist')\n"
        "root = kt.Scene:create() root:retain()\n"
        "local bg = kt.LayerColor:create({r = 255, g = 255, b = 255, a = 255}, 40, 40)\n"
        "bg:setPosition(150, 150) root:addChild(bg, -1)\n"
        "local flat = kt.Sprite:createWithSpriteFrameName('flat.png') flat:setPosition(40, 40) root:addChild(flat)\n"
        "local turned = kt.Sprite:createWithSpriteFrameName('turned.png') turned:setPosition(40, 100)\n"
        "turned:setFlippedX(true) root:addChild(turned)\n"
        "local batch = kt.SpriteBatchNode:create('sheet.png') root:addChild(batch)\n"
        "for i = 0, 2 do\n"
        "  local s = kt.Sprite:createWithTexture(batch:getTexture(), {x = 0, y = 32, width = 8, height = 8})\n"
        "  s:setPosition(100 + 20 * i, 40) batch:addChild(s)\n"
        "end\n"
        "descendants = #batch:getDescendants()\n");
    EXPECT_EQ(eval("type(root)"), "userdata");
    EXPECT_EQ(eval("descendants"), "3");
    EXPECT_EQ(eval("kt.Sprite:createWithSpriteFrameName('turned.png'):isTextureRectRotated()"), "true");
    // An unknown frame name gives nil, not an empty sprite.
    EXPECT_EQ(eval("kt.Sprite:createWithSpriteFrameName('nope')"), "nil");

    Scene* root = global<Scene>("root");
    ASSERT_NE(root, nullptr);
    GLCallCounter counter;
    drawFrame(root);
    // The probes stay one pixel inside the edges. The flat sprite is 16 x 8 and centred on (40,
    // 40), so it covers x 32 to 48 and y 36 to 44, with its red half ending at x 40; the probe
    // reads x 33 to 39.
    EXPECT_TRUE(ctx().regionIs(33, 37, 6, 6, RGBA{255, 0, 0, 255}));
    EXPECT_TRUE(ctx().regionIs(41, 37, 6, 6, RGBA{0, 255, 0, 255}));
    EXPECT_TRUE(ctx().regionIs(33, 97, 6, 6, RGBA{0, 255, 0, 255}));  // flipped
    EXPECT_TRUE(ctx().regionIs(41, 97, 6, 6, RGBA{255, 0, 0, 255}));
    for (int i = 0; i < 3; ++i) {
        // The 8 x 8 squares are centred on x 100, 120 and 140, so the first one covers 96 to 104
        // and is read from 97.
        EXPECT_TRUE(ctx().regionIs(97 + 20 * i, 37, 6, 6, RGBA{0, 0, 255, 255})) << i;
    }
    // A layer is placed by its lower left corner, not its centre: it covers 150 to 190 both ways.
    EXPECT_TRUE(ctx().regionIs(152, 152, 36, 36, RGBA{255, 255, 255, 255}));
    // The colour layer, the two free sprites (one run), the batch.
    EXPECT_EQ(counter.count("glDrawArrays"), 1);
    EXPECT_EQ(counter.count("glDrawElements"), 2);
}

TEST_F(SceneScriptTest, ClassesFormsAndResults)
{
    EXPECT_EQ(eval("kt.LayerGradient:create():getDescription()"), "<LayerGradient | Tag = -1>");
    run("g = kt.LayerGradient:create({r = 255, g = 0, b = 0, a = 255}, {r = 0, g = 0, b = 255, a = 255})\n"
        "g:setStartOpacity(300)");
    // The opacity is kept in a byte, so 300 wraps round to 300 - 256 = 44 and is not clamped to
    // 255.
    EXPECT_EQ(eval("g:getStartOpacity()"), "44");
    EXPECT_EQ(eval("g:getVector().y"), "-1");
    // With no size given the layer takes the window's, which the base fixture sets to 256 x 256.
    EXPECT_EQ(eval("kt.LayerColor:create():getContentSize().width"), "256");
    EXPECT_EQ(eval("kt.Layer:create():getDescription()"), "<Layer | Tag = -1>");
    EXPECT_EQ(eval("kt.SpriteBatchNode:create('sheet.png'):getTextureAtlas()"), "nil");

    // A multiplex of the layers among the arguments; anything but layers refused.
    run("a = kt.Layer:create() b = kt.Layer:create()\n"
        "m = kt.LayerMultiplex:create(a, 5, b)\n"
        "m:switchTo(1)");
    // The 5 among the arguments is skipped without taking up an index, so b is layer 1, and
    // switching to it makes m its parent.
    EXPECT_EQ(eval("b:getParent() == m"), "true");
    // An object of another class makes the call return no value at all, which select tells apart
    // from a returned nil.
    EXPECT_EQ(eval("select('#', kt.LayerMultiplex:create(a, kt.Scheduler:new()))"), "0");
    // With two layers only 0 and 1 are valid; the bad index is logged and raises no Lua error,
    // which run would report.
    run("m:switchTo(7)");
    EXPECT_NE(takeLog().find("Invalid index 7"), std::string::npos);

    // Frames: points and pixels, copies, the cache.
    run("f = kt.SpriteFrame:create('sheet.png', {x = 0, y = 0, width = 16, height = 8})\n"
        "f:setOriginalSize({width = 5, height = 5})");
    // Setting the size in points leaves the size in pixels at the 16 the frame was created with.
    EXPECT_EQ(eval("f:getOriginalSizeInPixels().width"), "16");
    EXPECT_EQ(eval("f:clone():getRect().width"), "16");
    EXPECT_EQ(eval("f:getTexture():getPixelsWide()"), "64");
    run("kt.SpriteFrameCache:getInstance():addSpriteFrame(f, 'mine')");
    // The cache hands back the same object, not a copy, so Lua's == holds.
    EXPECT_EQ(eval("kt.SpriteFrameCache:getInstance():getSpriteFrame('mine') == f"), "true");
    // Run through the engine, as the game's scripts are, so that a traceback exists.
    ASSERT_EQ(engine->executeString("function loadTwo() kt.SpriteFrameCache:getInstance():addSpriteFrames("
                                    "'sheet.plist', 'sheet.png') end loadTwo()"),
              0);
    // executeString has returned 0 although the call was refused, so the error has to be looked
    // for in the captured log.
    const std::vector<std::string> errors = luahosttest::takeErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("loadTwo"), std::string::npos) << errors[0];
    // The refused call loaded nothing: the frame named in the list is not in the cache.
    EXPECT_EQ(eval("kt.SpriteFrameCache:getInstance():getSpriteFrame('flat.png')"), "nil");

    // setTexture by object or by file name; setSpriteFrame by object or name.
    run("s = kt.Sprite:create() s:setTexture('sheet.png')");
    // A texture set by file name shows whole, so the rect takes the image's width of 64; the frame
    // set next narrows it to 16.
    EXPECT_EQ(eval("s:getTextureRect().width"), "64");
    run("s:setSpriteFrame(f)");
    EXPECT_EQ(eval("s:getTextureRect().width"), "16");
    EXPECT_EQ(eval("s:isFrameDisplayed(f)"), "true");
    run("s:setBlendFunc(1, 1)");
    EXPECT_EQ(global<Sprite>("s")->getBlendFunc().dst, 1u);
}

TEST_F(SceneScriptTest, BatchMethodsKeepToTheBatchsOwnSprites)
{
    // batch and stranger are retained by the script and released on the last line, as TearDown
    // does not know these names. The batch itself keeps own alive.
    run("batch = kt.SpriteBatchNode:create('sheet.png') batch:retain()\n"
        "own = kt.Sprite:createWithTexture(batch:getTexture()) batch:addChild(own)\n"
        "stranger = kt.Sprite:createWithTexture(batch:getTexture()) stranger:retain()\n");
    takeLog();
    // The stranger shares the batch's texture but was never added to it, so the refusal rests on
    // membership and not on the texture.
    run("stranger:setBatchNode(batch)");
    EXPECT_NE(takeLog().find("not drawn by that SpriteBatchNode"), std::string::npos);
    EXPECT_EQ(eval("stranger:getBatchNode()"), "nil");
    run("batch:appendChild(stranger) batch:insertQuadFromSprite(stranger, 0) batch:removeSpriteFromAtlas(stranger)");
    EXPECT_NE(takeLog().find("not in this SpriteBatchNode"), std::string::npos);
    // None of the three calls got the stranger in, and own is still there.
    EXPECT_EQ(global<SpriteBatchNode>("batch")->getDescendants().size(), 1u);
    EXPECT_EQ(eval("stranger:getBatchNode()"), "nil");
    // Its own sprite: nil detaches it as the engine does.
    EXPECT_EQ(eval("own:getBatchNode() == batch"), "true");

    // The descendants come back without an extra reference each call.
    Sprite* own = global<Sprite>("own");
    // Only the difference matters, since the pool and the batch hold references of their own.
    const unsigned int before = own->getReferenceCount();
    run("local d = batch:getDescendants() local e = batch:getDescendants()");
    EXPECT_EQ(own->getReferenceCount(), before);
    run("batch:release() stranger:release()");
}

TEST_F(SceneScriptTest, LayerTouchKeypadAndAccelerometerHandlersFromLua)
{
    run("scene = kt.Scene:create() scene:retain()\n"
        "layer = kt.Layer:create() scene:addChild(layer)\n"
        "seen = {}\n");
    Scene* scene = global<Scene>("scene");
    // The lambda keeps a bare pointer, so the scene must outlive each dispatch; the script's
    // retain() sees to that. No director runs here, which is why the test names the running scene
    // and enters it by hand.
    dispatcher->setRunningSceneProvider([scene]() -> EventNode* { return scene; });
    scene->onEnter();

    // Touch input must be enabled: registering alone builds nothing.
    EXPECT_EQ(eval("select('#', layer:isTouchEnabled())"), "0");
    // The handler reads the global claim at each call. It is nil at first, so touches are not
    // claimed until the test sets it, with no need to register again.
    run("layer:registerScriptTouchHandler(function(phase, x, y)\n"
        "  seen[#seen + 1] = phase .. ' ' .. x .. ' ' .. y\n"
        "  return claim\n"
        "end)");
    Touch t;
    t.setTouchInfo(1, 10, 20);
    touch(EventTouch::EventCode::BEGAN, &t);
    EXPECT_EQ(eval("#seen"), "0");
    EXPECT_EQ(eval("layer:getTouchMode()"), "1");

    run("layer:setTouchEnabled(true)");
    EXPECT_EQ(eval("layer:isTouchEnabled()"), "true");
    EXPECT_EQ(eval("layer:isSwallowsTouches()"), "true");
    touch(EventTouch::EventCode::BEGAN, &t);  // not claimed: no more calls for it
    touch(EventTouch::EventCode::ENDED, &t);
    run("claim = true");
    touch(EventTouch::EventCode::BEGAN, &t);
    touch(EventTouch::EventCode::MOVED, &t);
    touch(EventTouch::EventCode::ENDED, &t);
    // Four entries from five events: the first "began" was not claimed, so its "ended" never
    // reached the handler.
    EXPECT_EQ(eval("table.concat(seen, ',')"), "began 10 20,began 10 20,moved 10 20,ended 10 20");

    // All at once: x, y and id per touch.
    run("seen = {} layer:registerScriptTouchHandler(function(phase, points)\n"
        "  seen[#seen + 1] = phase .. ' ' .. table.concat(points, ' ')\n"
        "end, true)");
    // The last argument, true, chose this mode. The new handler takes effect without enabling
    // touches again.
    EXPECT_EQ(eval("layer:getTouchMode()"), "0");
    touch(EventTouch::EventCode::BEGAN, &t);
    EXPECT_EQ(eval("table.concat(seen, ',')"), "began 10 20 1");

    run("layer:unregisterScriptTouchHandler() seen = {}");
    touch(EventTouch::EventCode::BEGAN, &t);
    EXPECT_EQ(eval("#seen"), "0");

    run("layer:registerScriptKeypadHandler(function(name) seen[#seen + 1] = name end)\n"
        "layer:setKeyboardEnabled(true)");
    EXPECT_EQ(eval("layer:isKeyboardEnabled()"), "true");
    EventKeyboard pressed(EventKeyboard::KeyCode(7), true);
    EventKeyboard released(EventKeyboard::KeyCode(7), false);
    dispatcher->dispatchEvent(&pressed);
    dispatcher->dispatchEvent(&released);
    // A press and a release of the key make one call between them, not two.
    EXPECT_EQ(eval("table.concat(seen, ',')"), "backClicked");

    // A listener at a fixed priority is not tied to its layer: once the layer
    // is gone, touches reach nothing of it.
    run("seen = {} gone = kt.Layer:create()\n"
        "gone:registerScriptTouchHandler(function(phase) seen[#seen + 1] = phase return true end, false, 5)\n"
        "gone:setTouchEnabled(true)");
    touch(EventTouch::EventCode::BEGAN, &t);
    touch(EventTouch::EventCode::ENDED, &t);
    EXPECT_EQ(eval("table.concat(seen, ',')"), "began,ended");
    // Dropping the Lua reference is not enough, because create() left the layer in the autorelease
    // pool; clearing the pool lets it go. The retained scene and its child survive this.
    run("gone = nil collectgarbage()");
    PoolManager::getInstance()->getCurrentPool()->clear();
    touch(EventTouch::EventCode::BEGAN, &t);
    // Still the two entries from before, so the handler was not called again.
    EXPECT_EQ(eval("#seen"), "2");

    // A user object of another class is left alone: the input methods do nothing.
    run("other = kt.Layer:create() other:setUserObject(kt.Scheduler:new()) other:setTouchEnabled(true)");
    EXPECT_EQ(eval("other:isTouchEnabled()"), "false");
    scene->onExit();
}

} // namespace
