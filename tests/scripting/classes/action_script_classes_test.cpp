// The action script classes on the engine's own Lua stack: creators and their
// forms, the hand-written list, Bezier and call-function creators, and
// actions built in Lua run by the action manager.

#include "scripting/classes/action_script_fixture.h"

#include <string>

using namespace kite;

namespace {

// Adds one thing to the shared fixture: an empty Lua table `calls` for callbacks to record into.
// Tests here share Lua globals between successive `run` and `eval` calls, and move time forward
// only through `frames`.
class ActionScriptTest : public test::ActionScriptFixture {
protected:
    // The folder name differs from the other action test's, so the two programs can run side by
    // side without sharing files.
    ActionScriptTest() : ActionScriptFixture("kite_action_script_classes") {}

    void SetUp() override
    {
        // Must come first: the base sets up the Lua state that `run` uses, and the global `node`.
        ActionScriptFixture::SetUp();
        run("calls = {}");
    }
};

TEST_F(ActionScriptTest, ASequenceOfAMoveAndALuaFunction)
{
    run("seq = kt.Sequence:create(kt.MoveBy:create(1, {x = 10, y = 0}),"
        "  kt.CallFunc:create(function(target) calls[#calls + 1] = target end))"
        "node:runAction(seq)");
    EXPECT_EQ(eval("lbind.type(seq)"), "kt.Sequence");
    // An action's first update counts as time zero, so two frames of 0.5 reach only t = 0.5: x is
    // 5 and the function has not been called yet.
    frames(2, 0.5f);
    EXPECT_EQ(eval("#calls"), "0");
    EXPECT_EQ(eval("node:getPositionX()"), "5");
    // The third frame reaches t = 1: the move ends at 10 and the call function, which takes no
    // time, runs in that same update.
    frames(1, 0.5f);
    EXPECT_EQ(eval("#calls"), "1");
    // The callback gets the very object held in `node`, not merely an equal position or type.
    EXPECT_EQ(eval("calls[1] == node"), "true");
    EXPECT_EQ(eval("node:getPositionX()"), "10");
    EXPECT_EQ(eval("node:getNumberOfRunningActions()"), "0");
}

TEST_F(ActionScriptTest, CallFuncExtraValueAndClones)
{
    // The table goes with the first call only; a repeat (which clones
    // nothing) and a clone both call the same function.
    run("seen = {}"
        "cf = kt.CallFunc:create(function(t, extra) seen[#seen + 1] = extra and extra.a or 0 end, {a = 7})"
        "node:runAction(kt.Repeat:create(kt.Sequence:create(kt.DelayTime:create(0.1), cf), 3))");
    // The three rounds last 0.3 seconds in all, so eight frames run well past the end and would
    // also reveal a fourth call.
    frames(8, 0.1f);
    EXPECT_EQ(eval("table.concat(seen, ',')"), "7,0,0");
    // The clone is taken after the table was handed over, so its call records 0 as well.
    run("copy = cf:clone() node:runAction(copy)");
    frames(1, 0.1f);
    EXPECT_EQ(eval("table.concat(seen, ',')"), "7,0,0,0");
    EXPECT_EQ(eval("lbind.type(copy)"), "kt.CallFunc");
    // A handler that is not a function calls nothing.
    run("node:runAction(kt.CallFunc:create(5))");
    frames(1, 0.1f);
    EXPECT_EQ(eval("#seen"), "4");
}

TEST_F(ActionScriptTest, ListCreators)
{
    // Each row runs `code`, then compares the value of `expr` as text. Rows run in order and lean
    // on globals from earlier ones, such as `a` (1 second) and `b` (2 seconds): a sequence adds
    // them to 3, a spawn takes the longer, 2.
    struct Case {
        const char* code;
        const char* expr;
        const char* value;
    };
    const Case cases[] = {
        {"a = kt.MoveBy:create(1, {x = 1, y = 0}) b = kt.DelayTime:create(2) s = kt.Sequence:create(a, b)",
         "s:getDuration()", "3"},
        {"s = kt.Sequence:create({a, b})", "s:getDuration()", "3"},
        {"s = kt.Sequence:create(a, nil, b)", "s:getDuration()", "3"},
        {"s = kt.Sequence:create({})", "tostring(s)", "nil"},
        {"s = kt.Sequence:create(a)", "s:getDuration()", "1"},
        // Values that hold no action are skipped: a node is not one.
        {"s = kt.Sequence:create(a, node, 5, b)", "s:getDuration()", "3"},
        {"s = kt.Spawn:create(a, b)", "lbind.type(s) .. ' ' .. s:getDuration()", "kt.Spawn 2"},
        {"s = kt.Spawn:create({b, a, b})", "s:getDuration()", "2"},
        {"", "select('#', kt.Spawn:create())", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        run(c.code);
        EXPECT_EQ(eval(c.expr), c.value);
    }
}

TEST_F(ActionScriptTest, BezierCreators)
{
    // The first two points are controls and the third is the end; the fourth is ignored.
    run("node:setPosition(10, 10)"
        "bz = kt.BezierTo:create(1, {{x = 0, y = 100}, {x = 100, y = 100}, {x = 100, y = 0}, {x = 9, y = 9}})"
        "node:runAction(bz)");
    EXPECT_EQ(eval("lbind.type(bz)"), "kt.BezierTo");
    frames(2, 0.5f);
    // At t = 0.5 the weights are 1/8, 3/8, 3/8, 1/8, so from (10, 10) x = 1.25 + 0 + 37.5 + 12.5 =
    // 51.25 and y = 1.25 + 37.5 + 37.5 + 0 = 76.25.
    EXPECT_EQ(eval("node:getPositionX() .. ',' .. node:getPositionY()"), "51.25,76.25");
    frames(1, 0.5f);
    EXPECT_EQ(eval("node:getPositionX() .. ',' .. node:getPositionY()"), "100,0");
    // Fewer than three points returns no value at all, which `select('#', ...)` tells apart from a
    // returned nil.
    EXPECT_EQ(eval("select('#', kt.BezierBy:create(1, {{x = 1, y = 1}, {x = 2, y = 2}}))"), "0");
    // Three elements are not enough when one of them is no point.
    EXPECT_EQ(eval("select('#', kt.BezierBy:create(1, {{x = 1, y = 1}, 3, {x = 2, y = 2}}))"), "0");
    EXPECT_EQ(eval("lbind.type(kt.BezierBy:create(1, {{x = 1, y = 1}, {x = 2, y = 2}, {x = 3, y = 3}}))"),
              "kt.BezierBy");
}

TEST_F(ActionScriptTest, GeneratedCreatorsAndMethods)
{
    struct Case {
        const char* code;
        const char* expr;
        const char* value;
    };
    const Case cases[] = {
        {"r = kt.RotateBy:create(1, {x = 10, y = 20, z = 30})", "lbind.type(r)", "kt.RotateBy"},
        {"node:runAction(kt.RotateBy:create(1, 90)) node:runAction(kt.ScaleTo:create(1, 2, 3, 4))", "", ""},
        {"m = kt.MoveBy:create(1, {x = 1, y = 2})", "lbind.type(m:clone()) .. ' ' .. lbind.type(m:reverse())",
         "kt.MoveBy kt.MoveBy"},
        {"", "tostring(kt.RotateTo:create(1, 5):reverse())", "nil"},
        {"e = kt.EaseElasticOut:create(m)", "string.format('%.7g', e:getPeriod())", "0.3"},
        {"", "lbind.type(e:reverse()) .. ' ' .. lbind.type(e:getInnerAction())", "kt.EaseElasticIn kt.MoveBy"},
        {"", "kt.EaseIn:create(m, 4):reverse():getRate()", "0.25"},
        {"f = kt.Follow:create(node)", "tostring(f:isBoundarySet())", "false"},
        {"f2 = kt.Follow:create(node, {x = 0, y = 0, width = 10, height = 10})", "tostring(f2:isBoundarySet())",
         "true"},
        {"rp = kt.Repeat:create(m, 3)", "rp:getDuration() .. ' ' .. lbind.type(rp:getInnerAction())", "3 kt.MoveBy"},
        {"", "tostring(kt.Repeat:create(nil, 3))", "nil"},
        {"sp = kt.Speed:create(m, 2)", "sp:getSpeed()", "2"},
        {"b = kt.EaseBezierAction:create(m) b:setBezierParamer(0, 0.2, 0.9, 1)", "lbind.type(b:clone())",
         "kt.EaseBezierAction"},
        {"", "lbind.type(kt.RemoveSelf:create()) .. lbind.type(kt.RemoveSelf:create(false))",
         "kt.RemoveSelfkt.RemoveSelf"},
        {"", "lbind.type(kt.JumpTo:create(1, {x = 1, y = 1}, 5, 2))", "kt.JumpTo"},
        {"", "lbind.type(kt.FadeOut:create(1):reverse())", "kt.FadeIn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        run(c.code);
        // An empty expression marks a row that only starts actions; their effect is checked after
        // the loop.
        if (c.expr[0] != '\0') {
            EXPECT_EQ(eval(c.expr), c.value);
        }
    }
    // Finishes the one-second rotation and scaling started in the table: the updates land at 0,
    // 0.5 and 1.
    frames(3, 0.5f);
    EXPECT_EQ(eval("node:getRotation()"), "90");
    EXPECT_EQ(eval("node:getScaleX() .. ',' .. node:getScaleY()"), "2,3");

    // Low bits of the byte and short parameters: opacity 300 fades to 44, a
    // delta of -10 stays -10.
    run("node:setOpacity(0) node:setColor({r = 100, g = 100, b = 100})"
        "node:runAction(kt.FadeTo:create(1, 300)) node:runAction(kt.TintBy:create(1, -10, 0, 65536 + 5))");
    frames(3, 0.5f);
    EXPECT_EQ(eval("node:getOpacity()"), "44");
    // Red is 100 - 10 = 90. For blue, 65541 keeps its low 16 bits, 5, giving 105.
    EXPECT_EQ(eval("node:getColor().r .. ',' .. node:getColor().b"), "90,105");
}

} // namespace
