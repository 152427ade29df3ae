// The "kts" classes and the armature callbacks from Lua: the class tables,
// an armature loaded, created and played from a script with its movement
// events reaching a Lua function (replaced, dropped by the handler, or
// keeping the armature alive while the handler removes it), lists of names,
// the colour table and the pending creations.

#include "scripting/classes/script_scene_fixture.h"

#include "editor-content/armature_node_support.h"
#include "kite/editor-content/Armature.h"
#include "kite/editor-content/ArmatureDataManager.h"

#include <gtest/gtest.h>

#include <string>

using namespace kite;
using namespace kite::test;

namespace {

class ArmatureScriptTest : public ScriptSceneGLTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SceneGLTest::SetUp());
        ASSERT_TRUE(writeSheetImage(bundle + "knight0.png"));
        kite_test::spit(bundle + "knight0.plist",
                        sheetDocument(format2Frame("hero_body.png", "{{0,0},{16,8}}", "{0,0}", "{16,8}", false) +
                                          format2Frame("blue.png", "{{0,32},{8,8}}", "{0,0}", "{8,8}", false) +
                                          format2Frame("white.png", "{{16,32},{8,8}}", "{0,0}", "{8,8}", false),
                                      2, "knight0.png"));
        kite_test::spit(bundle + "knight.json", kitestudio::test::kKnightJson);
        startScripts();
        run("kts.ArmatureDataManager:getInstance():addArmatureFileInfo('" + bundle + "knight.json')");
        takeLog();
    }

    void dropCaches() override
    {
        kitestudio::Armature::clearAsync("");
        kitestudio::ArmatureDataManager::destroyInstance();
    }

    void TearDown() override
    {
        run("a = nil; anim = nil; first = nil; holder = nil");
        ScriptSceneGLTest::TearDown();
    }
};

TEST_F(ArmatureScriptTest, TheClassesOfKts)
{
    for (const char* name : {"ArmatureDataManager", "DisplayManager", "GUIReader", "ArmatureAnimation", "Armature"}) {
        EXPECT_EQ(eval(std::string("type(kts.") + name + ")"), "table") << name;
    }
    EXPECT_EQ(eval("next(kts.ArmatureDataManager:getInstance():getArmatureDatas())"), "nil");
    run("a = kts.Armature:create('knight')");
    EXPECT_EQ(eval("a.class.__cname"), "Armature");
    EXPECT_EQ(eval("a:getName()"), "knight");
    EXPECT_EQ(eval("kts.Armature:new().class"), "nil");
    EXPECT_EQ(eval("kts.Armature:create('nobody')"), "nil");
    run("anim = a:getAnimation()");
    EXPECT_EQ(eval("anim:getMovementCount()"), "3");
    EXPECT_EQ(eval("anim.retain"), "nil");  // inherits nothing
    // The colour table; outside double render the read is logged.
    run("c = a:getColor4B(1, 2)");
    EXPECT_EQ(eval("c.r .. c.g .. c.b .. c.a"), "0000");
    EXPECT_NE(takeLog().find("Armature::getColor4B must on DoubleRenderMode"), std::string::npos);
    run("dm = kts.DisplayManager:new(); dm:changeDisplayWithIndex(3, false)");
    EXPECT_EQ(eval("dm:getCurrentDisplayIndex()"), "-1");
    EXPECT_EQ(eval("#dm:getDecorativeDisplayList()"), "0");
    run("dm = nil");
}

TEST_F(ArmatureScriptTest, MovementEventsReachTheLuaFunction)
{
    run(R"(
        a = kts.Armature:create('knight')
        anim = a:getAnimation()
        events = {}
        anim:setMovementEventCallFunc(function() table.insert(events, 'old') end)
        anim:setMovementEventCallFunc(function(arm, kind, id)
            table.insert(events, id .. ':' .. kind)
            first = arm
        end)
        anim:setFrameEventCallFunc(function() table.insert(events, 'frame') end)
        anim:play('jump', 0)
        for i = 1, 5 do anim:update(1 / 60) end
        anim:play('walk', 0)
        for i = 1, 10 do anim:update(1 / 60) end
    )");
    EXPECT_EQ(eval("table.concat(events, ',')"), "jump:0,jump:1,walk:0,walk:2");
    EXPECT_EQ(eval("rawequal(first, a)"), "true");
    // A wrong argument count installs nothing.
    run("anim:setMovementEventCallFunc(); anim:setMovementEventCallFunc(print, print)");
    run("events = {}; anim:play('jump', 0)");
    EXPECT_EQ(eval("table.concat(events, ',')"), "jump:0");
    // A value that is not a function makes a callback that does nothing.
    run("anim:setMovementEventCallFunc(7); events = {}; anim:play('jump', 0)");
    EXPECT_EQ(eval("#events"), "0");
    EXPECT_EQ(takeLog(), "");
}

// A list of names skips what is not a string and plays the rest in order.
TEST_F(ArmatureScriptTest, PlayWithNamesTakesTheStrings)
{
    run(R"(
        a = kts.Armature:create('knight')
        anim = a:getAnimation()
        events = {}
        anim:setMovementEventCallFunc(function(arm, kind, id) table.insert(events, id .. ':' .. kind) end)
        anim:playWithNames({'jump', 3, 'walk'}, 0, false)
        for i = 1, 15 do anim:update(1 / 60) end
    )");
    EXPECT_EQ(eval("table.concat(events, ',')"), "jump:0,jump:1,walk:0,walk:1");
    EXPECT_EQ(eval("anim:getCurrentMovementID()"), "");
}

// The handler takes the armature out of its parent, which held the last
// reference: the armature lives until the handler and the delivery are done.
TEST_F(ArmatureScriptTest, TheArmatureOutlivesAHandlerThatDropsIt)
{
    run(R"(
        holder = kt.Node:create()
        holder:retain()
        a = kts.Armature:create('knight')
        holder:addChild(a)
    )");
    PoolManager::getInstance()->getCurrentPool()->clear();
    run(R"(
        names = {}
        a:getAnimation():setMovementEventCallFunc(function(arm, kind, id)
            arm:removeFromParent()
            table.insert(names, arm:getName())
        end)
        a:getAnimation():play('jump', 0)
    )");
    EXPECT_EQ(eval("names[1]"), "knight");
    EXPECT_EQ(eval("#holder:getChildren()"), "0");
    run("holder:release()");
}

TEST_F(ArmatureScriptTest, PendingCreationsFromScripts)
{
    run("kts.Armature:createAsync('knight'); kts.Armature:createAsync('knight', kt.CallFunc:create(function() end))");
    EXPECT_EQ(kitestudio::Armature::pendingAsyncCount(), 2u);
    run("kts.Armature:prior('knight'); kts.Armature:clearAsync('other')");
    EXPECT_EQ(kitestudio::Armature::pendingAsyncCount(), 2u);
    run("a = kts.Armature:create('knight')");
    EXPECT_EQ(eval("a:getAnimation():getMovementCount()"), "3");
    EXPECT_EQ(kitestudio::Armature::pendingAsyncCount(), 1u);
    run("kts.Armature:clearAsync()");
    EXPECT_EQ(kitestudio::Armature::pendingAsyncCount(), 0u);
    takeLog();
}

} // namespace
