// The frame animation, camera, tween and spline action script classes on the
// engine's own Lua stack: their creators (generated and hand-written), the
// camera's methods and reverse, and spline actions made in Lua run by the
// action manager.

#include "scripting/classes/action_script_fixture.h"

#include <string>

using namespace kite;

namespace {

class Action2ScriptTest : public test::ActionScriptFixture {
protected:
    Action2ScriptTest() : ActionScriptFixture("kite_action2_script_classes") {}

    std::string position() { return eval("node:getPositionX() .. ',' .. node:getPositionY()"); }

    struct Case {
        const char* code;
        const char* expr;
        const char* value;
    };
    // Runs each case's code, then compares its expression's value.
    void runCases(std::initializer_list<Case> cases)
    {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.code);
            run(c.code);
            EXPECT_EQ(eval(c.expr), c.value);
        }
    }
};

TEST_F(Action2ScriptTest, SplineCreatorsRunThroughTheirPoints)
{
    run("pts = {{x = 0, y = 0}, {x = 100, y = 0}, {x = 100, y = 100}}"
        "cr = kt.CatmullRomTo:create(1, pts) node:runAction(cr)");
    EXPECT_EQ(eval("lbind.type(cr)"), "kt.CatmullRomTo");
    const char* expected[] = {"0,0", "50,-3.125", "100,0", "103.125,50", "100,100"};
    for (const char* p : expected) {
        manager->update(0.25f);
        EXPECT_EQ(position(), p);
    }

    run("node:setPosition(10, 10) node:runAction(kt.CardinalSplineBy:create(1, pts, 1))");
    for (const char* p : {"10,10", "110,10", "110,110"}) {
        manager->update(0.5f);
        EXPECT_EQ(position(), p);
    }

    runCases(
             {
                 {"", "lbind.type(kt.CatmullRomBy:create(1, pts))", "kt.CatmullRomBy"},
                 {"", "lbind.type(kt.CatmullRomBy:create(1, pts):reverse())", "kt.CatmullRomBy"},
                 {"", "lbind.type(kt.CardinalSplineBy:create(1, pts, 0.5):clone())", "kt.CardinalSplineBy"},
                 // An empty array, an element that is no point, a wrong count: nothing.
                 {"", "select('#', kt.CatmullRomTo:create(1, {}))", "0"},
                 {"", "select('#', kt.CatmullRomBy:create(1, {{x = 1, y = 1}, 7}))", "0"},
                 {"", "select('#', kt.CardinalSplineBy:create(1, pts))", "0"},
                 {"", "select('#', kt.CardinalSplineBy:create('x', pts, 1))", "0"},
                 {"", "tostring(kt.CardinalSplineTo.create)", "nil"},
             });
}

TEST_F(Action2ScriptTest, CardinalSplineToIsMadeWithNew)
{
    // The point array has no script class: only nil passes, and getPoints gives nil.
    run("node:setPosition(3, 4) s = kt.CardinalSplineTo:new() ok = s:initWithDuration(1, nil, 0.5)"
        "node:runAction(s)");
    EXPECT_EQ(eval("tostring(ok) .. ' ' .. tostring(s:getPoints()) .. ' ' .. s:getDuration()"), "true nil 1");
    manager->update(0.5f);
    manager->update(0.5f);
    EXPECT_EQ(position(), "3,4");
    EXPECT_EQ(eval("select('#', s:initWithDuration(1, {}, 0.5))"), "0");
    run("s:startWithTarget(node) s:updatePosition({x = 7, y = 8})");
    EXPECT_EQ(position(), "7,8");
    EXPECT_EQ(eval("tostring(kt.CatmullRomTo:create(1, {{x = 0, y = 0}}):initWithDuration(2, nil))"), "true");
}

TEST_F(Action2ScriptTest, CameraMethodsAndReverse)
{
    runCases(
             {
                 {"c = kt.ActionCamera:new()", "lbind.type(c)", "kt.ActionCamera"},
                 {"", "c:getEye().z == 2 ^ -23 and c:getCenter().x == 0 and c:getUp().y == 1", "true"},
                 {"c:setEye(1, 2, 3)", "c:getEye().y", "2"},
                 {"c:setEye({x = 4, y = 5, z = 6}) c:setCenter({x = 1, y = 0, z = 0}) c:setUp({x = 0, y = 0, z = 1})",
                  "c:getEye().x .. c:getCenter().x .. c:getUp().z", "411"},
                 {"e = c:getEye() e.x = 99", "c:getEye().x", "4"},
                 // The reverse is a time-reversing wrapper, pushed as a camera action.
                 {"r = c:reverse()", "lbind.type(r)", "kt.ActionCamera"},
                 {"r:setEye(7, 7, 7)", "select('#', r:getEye())", "0"},
                 {"o = kt.OrbitCamera:create(1, 1, 0, 0, 180, 0, 0)", "lbind.type(o) .. ' ' .. lbind.type(o:clone())",
                  "kt.OrbitCamera kt.OrbitCamera"},
                 {"", "lbind.type(o:reverse()) .. ' ' .. o:reverse():getDuration()", "kt.ActionCamera 1"},
                 {"", "select('#', kt.OrbitCamera:create(1, 1, 0, 0, 180, 0))", "0"},
                 {"t = kt.ActionTween:create(2, 'zoomScale', 1, 3)", "lbind.type(t) .. ' ' .. t:getDuration()",
                  "kt.ActionTween 2"},
                 {"", "lbind.type(t:reverse())", "kt.ActionTween"},
             });

    // An orbit run from Lua turns the node.
    run("node:setContentSize(100, 100) node:setAnchorPoint(0.5, 0.5) node:runAction(o)");
    for (int i = 0; i < 3; ++i) {
        manager->update(0.5f);
    }
    EXPECT_EQ(eval("node:getNumberOfRunningActions()"), "0");
    // Seen from behind at the end: x is mirrored.
    EXPECT_EQ(eval("string.format('%.3f', node:getNodeToParentTransform()[1])"), "-1.000");
}

TEST_F(Action2ScriptTest, AnimateClass)
{
    run("anim = kt.Animation:create() a = kt.Animate:create(anim)");
    EXPECT_EQ(eval("lbind.type(a) .. ' ' .. lbind.type(a:getAnimation())"), "kt.Animate kt.Animation");
    EXPECT_EQ(eval("lbind.type(a:clone()) .. ' ' .. lbind.type(a:reverse())"), "kt.Animate kt.Animate");
    EXPECT_EQ(eval("tostring(kt.Animate:create(nil))"), "nil");
    run("a:setAnimation(nil)");
    EXPECT_EQ(eval("a:getAnimation() == anim"), "true");  // a null animation is refused
    run("other = kt.Animation:create() a:setAnimation(other)");
    EXPECT_EQ(eval("a:getAnimation() == other"), "true");
}

} // namespace
