// The particle and progress script classes on the engine's own Lua stack:
// every class registered, the creators and their forms (file, table, none,
// counts), the batch node's atlas methods, the one-number setScale, colour
// tables, the batch-node refusal, the blend functions of systems and batch
// nodes (drawn), and timers with progress actions.

#include "scripting/classes/script_scene_fixture.h"

#include "kite/actions/ActionManager.h"
#include "kite/foundation/ScriptEngine.h"
#include "kite/renderer/TextureAtlas.h"
#include "kite/particles/ParticleBatchNode.h"
#include "kite/particles/ParticleExamples.h"
#include "kite/particles/ParticleSystemQuad.h"
#include "kite/scene/Layer.h"
#include "kite/scene/ProgressTimer.h"
#include "kite/scripting/host/LuaEngine.h"
#include "scene/scene_test_support.h"
#include "scene/sheet_test_support.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <string>

using namespace kite;
using namespace kite::test;

namespace {

// Makes particle systems, batch nodes and progress timers from Lua and checks them through script
// getters, C++ getters and drawn pixels. No clock runs: tests move time themselves by calling
// update on a system or on an action manager. SetUp writes an image and a particle file that names
// it before scripts start, then empties the log so that a test finds only its own messages there.
// By agreement the script global keep holds the object a test has retained; the test releases it,
// and TearDown clears the global before the base fixture is taken down.
class ParticleScriptTest : public ScriptSceneGLTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SceneGLTest::SetUp());
        ASSERT_TRUE(writePng(bundle + "white.png", 8, 8, [](int, int) { return Pixel{255, 255, 255, 255}; }));
        // Emitter type 1 is read back as the RADIUS mode, and 33 is a count no creator uses by
        // default here, so both values can only have come from this file.
        kite_test::spit(bundle + "ring.plist",
                        plistDocument(plistKey("maxParticles") + plistInt(33) + plistKey("emitterType") + plistInt(1) +
                                      plistKey("particleLifespan") + plistReal(2) + plistKey("maxRadius") +
                                      plistReal(40) + plistKey("textureFileName") + plistString("white.png")));
        startScripts();
        takeLog();
    }

    void TearDown() override
    {
        run("keep = nil");
        ScriptSceneGLTest::TearDown();
    }
};

TEST_F(ParticleScriptTest, EveryClassIsRegistered)
{
    // Checked one by one, so that a class missing from the bindings is named in the failure.
    for (const char* name :
         {"ParticleSystem", "ParticleSystemQuad", "ParticleSpiral", "ParticleFireworks", "ParticleFire", "ParticleSnow",
          "ParticleSun", "ParticleFlower", "ParticleSmoke", "ParticleExplosion", "ParticleGalaxy", "ParticleMeteor",
          "ParticleBatchNode", "ParticleRain", "ProgressTimer", "ProgressTo", "ProgressFromTo"}) {
        EXPECT_EQ(eval(std::string("type(kt.") + name + ")"), "table") << name;
    }
}

TEST_F(ParticleScriptTest, CreatorsAndTheirForms)
{
    // Shows the choice made by the argument: a string is a file to load, a table is the same
    // settings in memory, and nothing gives a system with default settings.
    run("fromFile = kt.ParticleSystemQuad:create('ring.plist')\n"
        "fromTable = kt.ParticleSystemQuad:create({maxParticles = 7, emitterType = 0, particleLifespan = 1})\n"
        "empty = kt.ParticleSystemQuad:create()\n"
        "fire = kt.ParticleFire:create()\n"
        "fewFire = kt.ParticleFire:createWithTotalParticles(10)\n"
        "rain = kt.ParticleRain:create()\n"
        "base = kt.ParticleSystem:createWithTotalParticles(12)\n");
    ParticleSystemQuad* fromFile = global<ParticleSystemQuad>("fromFile");
    ASSERT_NE(fromFile, nullptr);
    EXPECT_EQ(fromFile->getTotalParticles(), 33);
    EXPECT_EQ(fromFile->getEmitterMode(), ParticleSystem::Mode::RADIUS);
    EXPECT_NE(fromFile->getTexture(), nullptr);
    EXPECT_EQ(eval("fromTable:getTotalParticles()"), "7");
    // Without a count each class brings its own: 150 for the plain system, 250 for fire and 1000
    // for rain. createWithTotalParticles overrides it, as the 10 below shows.
    EXPECT_EQ(eval("empty:getTotalParticles()"), "150");
    EXPECT_NE(global<ParticleFire>("fire"), nullptr);
    EXPECT_EQ(eval("fire:getTotalParticles()"), "250");
    EXPECT_EQ(eval("fewFire:getTotalParticles()"), "10");
    EXPECT_NE(global<ParticleRain>("rain"), nullptr);
    EXPECT_EQ(eval("rain:getTotalParticles()"), "1000");
    EXPECT_EQ(eval("base:getTotalParticles()"), "12");
    // A missing file and a negative count both make the creator give nil instead of a half-made
    // system.
    EXPECT_EQ(eval("kt.ParticleSystemQuad:create('missing.plist')"), "nil");
    EXPECT_EQ(eval("kt.ParticleSystem:create('missing.plist')"), "nil");
    EXPECT_EQ(eval("kt.ParticleSystemQuad:createWithTotalParticles(-1)"), "nil");
}

TEST_F(ParticleScriptTest, PropertiesFromLua)
{
    // The order counts: gravity is set while the system is still in its first mode, and the start
    // radius only after the switch to mode 1, to which it belongs.
    run("p = kt.ParticleSystemQuad:create()\n"
        "p:setStartColor({r = 1, g = 0.5, b = 0.25})\n"
        "p:setGravity({x = 3, y = -4})\n"
        "p:setEmitterMode(1) p:setStartRadius(9) p:setDuration(-1)\n"
        "p:setScale(2) p:setScale(5, 6)\n"
        "p:setBlendAdditive(true)\n"
        "p:setEmissionRate(100) p:setLife(5) p:updateWithNoTime()\n"
        "c = p:getStartColor()\n");
    // The colour table had no a, and a missing field is read as 0, not as fully opaque.
    EXPECT_EQ(eval("c.a"), "0");
    EXPECT_EQ(eval("c.g"), "0.5");
    // The gravity set earlier is still there after the change of mode.
    EXPECT_EQ(eval("p:getGravity().y"), "-4");
    EXPECT_EQ(eval("p:getEmitterMode()"), "1");
    EXPECT_EQ(eval("p:getStartRadius()"), "9");
    EXPECT_EQ(eval("p:getScale()"), "2");  // the two-number form is hidden
    EXPECT_EQ(eval("p:isBlendAdditive()"), "true");
    EXPECT_EQ(eval("p:isActive()"), "true");
    EXPECT_EQ(eval("p:addParticle()"), "true");
    // The update with no time let none out in spite of the emission rate, so the particle added by
    // hand is the only one.
    EXPECT_EQ(eval("p:getParticleCount()"), "1");
    // A tag of -1 means that none was set.
    EXPECT_EQ(eval("p:getDescription()"), "<ParticleSystemQuad | Tag = -1, Total Particles = 150>");
}

TEST_F(ParticleScriptTest, BatchNodesFromLua)
{
    // The system is given the batch node's own texture before it is added, since a batch draws all
    // its children with one texture.
    run("keep = kt.ParticleBatchNode:create('white.png') keep:retain()\n"
        "sys = kt.ParticleSystemQuad:createWithTotalParticles(20)\n"
        "sys:setTexture(keep:getTexture())\n"
        "lonely = kt.ParticleSystemQuad:createWithTotalParticles(20)\n"
        "lonely:setBatchNode(keep)\n"
        "keep:addChild(sys)\n"
        "atlasBefore = keep:getTextureAtlas()\n");
    ParticleBatchNode* batch = global<ParticleBatchNode>("keep");
    ASSERT_NE(batch, nullptr);
    ASSERT_NE(batch->getTextureAtlas(), nullptr);
    EXPECT_EQ(batch->getTextureAtlas()->getCapacity(), 500);
    // Scripts get nil for the atlas, although the C++ getter above shows that there is one.
    EXPECT_EQ(eval("atlasBefore"), "nil");
    EXPECT_EQ(eval("sys:getBatchNode() == keep"), "true");
    EXPECT_EQ(eval("lonely:getBatchNode()"), "nil");  // not its child: refused
    EXPECT_NE(takeLog().find("not a child of that ParticleBatchNode"), std::string::npos);
    // Only the system that was really added has its 20 quads in the atlas; the refused one adds
    // none.
    EXPECT_EQ(batch->getTextureAtlas()->getTotalQuads(), 20);

    // There is one child with 20 particles, so index 100000 and child index 7 are both out of
    // range and must leave everything as it is.
    run("keep:disableParticle(100000) keep:removeChildAtIndex(7, true)\n"
        "keep:setTextureAtlas(sys)\n");  // an object is no atlas: nothing happens
    EXPECT_NE(batch->getTextureAtlas(), nullptr);
    // The child is removed while the atlas is still there to give up its quads; only then is the
    // atlas taken away. Unlike a wrong object, nil is accepted and clears it.
    run("keep:removeChildAtIndex(0, true)\n"
        "keep:setTextureAtlas(nil)\n");
    EXPECT_EQ(batch->getTextureAtlas(), nullptr);
    EXPECT_EQ(eval("sys:getBatchNode()"), "nil");
    run("keep:release()");
}

TEST_F(ParticleScriptTest, BlendFunctionsFromLuaReachTheSystemAndTheBatchNode)
{
    // A still square of half grey over a dark grey layer: the additive pair
    // {770, 1} adds the two, the premultiplied pair {1, 771} covers.
    run("p = kt.ParticleSystemQuad:createWithTotalParticles(1)\n"
        "p:setTexture(kt.Sprite:create('white.png'):getTexture())\n"
        "p:setEmissionRate(1000) p:setLife(100) p:setDuration(-1)\n"
        "p:setStartColor({r = 0.5, g = 0.5, b = 0.5, a = 1}) p:setEndColor({r = 0.5, g = 0.5, b = 0.5, a = 1})\n"
        "p:setStartSize(20) p:setEndSize(-1) p:setPosition(64, 64)\n"
        "b = kt.ParticleBatchNode:create('white.png')\n");
    ParticleSystemQuad* p = global<ParticleSystemQuad>("p");
    ParticleBatchNode* b = global<ParticleBatchNode>("b");
    ASSERT_NE(p, nullptr);
    ASSERT_NE(b, nullptr);
    // The layer is added before the particles, so it is drawn first and they blend onto it.
    Node* root = Node::create();
    root->addChild(LayerColor::create(Color4B(64, 64, 64, 255), kSize, kSize));
    root->addChild(p);
    // At 1000 a second, a hundredth of a second is worth ten particles, but the total of 1 stops
    // it at one. With a life of 100 that particle stays for both frames.
    p->update(0.01f);
    ASSERT_EQ(p->getParticleCount(), 1);

    // The particle's 0.5 is grey 128. Added to the layer's 64 it gives 192; in the covering pair
    // its full alpha leaves nothing of the layer, so 128 remains.
    const struct {
        const char* call;
        bool additive;
        uint8_t grey;
    } cases[] = {
        {"p:setBlendFunc(770, 1)", true, 192},
        {"p:setBlendFunc(1, 771)", false, 128},
    };
    for (const auto& c : cases) {
        run(c.call);
        // The flag is worked out from the pair in force, so it follows setBlendFunc without
        // setBlendAdditive being called.
        EXPECT_EQ(eval("p:isBlendAdditive()"), c.additive ? "true" : "false") << c.call;
        drawFrame(root);
        // The particle is 20 wide around 64, so it spans 54 to 74, and the tested 58 to 70 keeps
        // clear of its edges. The second square, from 90 on, sees only the layer.
        EXPECT_TRUE(ctx().regionIs(58, 58, 12, 12, RGBA{c.grey, c.grey, c.grey, 255})) << c.call;
        EXPECT_TRUE(ctx().regionIs(90, 90, 12, 12, RGBA{64, 64, 64, 255})) << c.call;
    }

    run("b:setBlendFunc(770, 1)");
    EXPECT_EQ(b->getBlendFunc().src, 770u);
    EXPECT_EQ(b->getBlendFunc().dst, 1u);
    EXPECT_EQ(eval("select('#', b:setBlendFunc(770))"), "0") << "one argument does nothing";
    // The call with one argument has not changed half of the pair.
    EXPECT_EQ(b->getBlendFunc().src, 770u);
    run("b:setBlendFunc(1, 771)");
    EXPECT_EQ(b->getBlendFunc().src, 1u);
    EXPECT_EQ(b->getBlendFunc().dst, 771u);
}

TEST_F(ParticleScriptTest, TimersAndProgressActionsFromLua)
{
    // In place before the script makes its timer and runs actions on it. The loop only borrows the
    // manager; the reference from new is given back at the end.
    auto* manager = new ActionManager();
    loop.actionManager = manager;
    run("local sprite = kt.Sprite:create('white.png')\n"
        "keep = kt.ProgressTimer:create(sprite) keep:retain()\n"
        "keep:setType(1) keep:setMidpoint({x = 0, y = 0.5}) keep:setBarChangeRate({x = 1, y = 0})\n"
        "keep:setPercentage(150)\n"
        "count = 0\n");
    ProgressTimer* timer = global<ProgressTimer>("keep");
    ASSERT_NE(timer, nullptr);
    // The 150 set above is cut to the upper end, 100.
    EXPECT_EQ(eval("keep:getPercentage()"), "100");
    EXPECT_EQ(eval("keep:getType()"), "1");
    EXPECT_EQ(eval("keep:getSprite() ~= nil"), "true");
    EXPECT_EQ(eval("keep:getBarChangeRate().y"), "0");
    // Type 1 is a bar, and a full bar is a single rectangle with four corners.
    EXPECT_EQ(timer->getVertexDataCount(), 4);
    // The flag alone: the shape stays as it was.
    run("keep:setReverseDirection(true)");
    EXPECT_EQ(eval("keep:isReverseDirection()"), "true");
    EXPECT_EQ(timer->getVertexDataCount(), 4);
    EXPECT_EQ(eval("kt.ProgressTimer:create(nil)"), "nil");

    // Actions of a node that is not running stay paused, so the timer is entered by hand before
    // one is run.
    timer->onEnter();
    // Reversed, the way from 100 to 0 becomes 0 to 100 within one second.
    run("keep:runAction(kt.ProgressFromTo:create(1, 100, 0):reverse())");
    // The first update of an interval action only starts its clock, whatever time it is given, so
    // a step of 0 is spent on it. The five steps of 0.1 then make half a second, which is 50
    // percent.
    manager->update(0);
    for (int i = 0; i < 5; ++i) {
        manager->update(0.1f);
    }
    EXPECT_NEAR(timer->getPercentage(), 50, 1e-3);
    // ProgressTo begins at the value the timer has now, 50, and after the full second stands at
    // its target of 10.
    run("keep:stopAllActions() keep:runAction(kt.ProgressTo:create(1, 10))");
    manager->update(0);
    manager->update(1);
    EXPECT_NEAR(timer->getPercentage(), 10, 1e-3);
    timer->onExit();
    run("keep:release()");
    // Destroys the timer and the leftover actions while the manager still exists; only afterwards
    // is it unhooked and released.
    PoolManager::getInstance()->getCurrentPool()->clear();
    loop.actionManager = nullptr;
    manager->release();
}

} // namespace
