// Transform, visibility, opacity and colour actions, each run by the action
// manager on a real node with a fixed delta and read back after every frame.

#include "action_test_support.h"

#include "kite/actions/LookActions.h"
#include "kite/actions/TransformActions.h"

#include <cmath>

using namespace kite;
using namespace kite::testing;

namespace {

using Reading = std::vector<float>;

// The readers all flatten a property into a list of floats, which lets one table and one
// comparison loop handle positions, angles, colours and flags alike.
Reading position(Node* n)
{
    return {n->getPosition().x, n->getPosition().y};
}
// Reads the two rotation angles separately, because RotateBy can turn them by different amounts:
// 90 and 45 from a start of 10 end at 100 and 55.
Reading rotation(Node* n)
{
    return {n->getRotationSkewX(), n->getRotationSkewY()};
}
Reading rotation3D(Node* n)
{
    const Vec3 r = n->getRotation3D();
    return {r.x, r.y, r.z};
}
Reading skew(Node* n)
{
    return {n->getSkewX(), n->getSkewY()};
}
Reading scale(Node* n)
{
    return {n->getScaleX(), n->getScaleY(), n->getScaleZ()};
}
// The opacity is a whole number before the cast, so a reading shows any truncation the fade has
// made.
Reading opacity(Node* n)
{
    return {static_cast<float>(n->getOpacity())};
}
Reading color(Node* n)
{
    const Color3B c = n->getColor();
    return {static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b)};
}
Reading visible(Node* n)
{
    return {n->isVisible() ? 1.0f : 0.0f};
}

// One row of the table. The action is built by a function rather than stored, so it is created
// only when its row runs, after setup has prepared the node.
struct Case {
    const char* name;
    std::function<void(Node*)> setup;
    std::function<Action*()> make;
    std::function<Reading(Node*)> read;
    float dt;
    std::vector<Reading> expected;  // after each frame; the last frame ends the action
};

// BezierBy takes these points as offsets from the node and BezierTo as fixed positions. From (10,
// 10), halfway through, BezierTo gives x = 10/8 + 3 * 100/8 + 100/8 = 51.25, while BezierBy gives
// 10 + 50 = 60.
BezierConfig curve()
{
    BezierConfig c;
    c.endPosition = Vec2(100, 0);
    c.controlPoint_1 = Vec2(0, 100);
    c.controlPoint_2 = Vec2(100, 100);
    return c;
}

// Several rows pin down rounding and wrapping. RotateTo from 350 to 10 takes the short way, +20,
// and so ends at 370. TintBy at three quarters has red at 200 + 75 = 275, which is stored as 275 -
// 256 = 19. FadeTo at 0.333 is at 133.3 and reads 133; its fifth frame would pass the duration but
// is held at 1, giving 200. A jump adds a parabola to the straight line: JumpTo at a quarter is 20
// + 10 * 4 * 0.25 * 0.75 = 27.5.
const std::vector<Case>& cases()
{
    // The first reading in each row belongs to the frame that only starts the action, at time 0,
    // so a one-second action with a step of 0.25 has five readings, not four. MoveBy from (10, 20)
    // by (100, -40) therefore reads (10, 20) first and (10 + 25, 20 - 10) = (35, 10) next. In the
    // Blink row, the reading at 0.25 is exactly the middle of the first blink and still counts as
    // hidden.
    static const std::vector<Case> all = {
        {"MoveBy", [](Node* n) { n->setPosition(Vec2(10, 20)); },
         [] { return MoveBy::create(1, Vec2(100, -40)); }, position, 0.25f,
         {{10, 20}, {35, 10}, {60, 0}, {85, -10}, {110, -20}}},
        {"MoveTo", [](Node* n) { n->setPosition(Vec2(10, 10)); },
         [] { return MoveTo::create(1, Vec2(50, 50)); }, position, 0.25f,
         {{10, 10}, {20, 20}, {30, 30}, {40, 40}, {50, 50}}},
        {"RotateTo turns forward from 350 to 370", [](Node* n) { n->setRotation(350); },
         [] { return RotateTo::create(1, 10); }, rotation, 0.25f,
         {{350, 350}, {355, 355}, {360, 360}, {365, 365}, {370, 370}}},
        {"RotateTo from -450 starts at -90", [](Node* n) { n->setRotation(-450); },
         [] { return RotateTo::create(1, 0); }, rotation, 0.25f,
         {{-90, -90}, {-67.5f, -67.5f}, {-45, -45}, {-22.5f, -22.5f}, {0, 0}}},
        {"RotateBy", [](Node* n) { n->setRotation(10); },
         [] { return RotateBy::create(1, 90, 45); }, rotation, 0.25f,
         {{10, 10}, {32.5f, 21.25f}, {55, 32.5f}, {77.5f, 43.75f}, {100, 55}}},
        {"RotateBy 3-D", [](Node*) {},
         [] { return RotateBy::create(1, Vec3(40, 80, 120)); }, rotation3D, 0.5f,
         {{0, 0, 0}, {20, 40, 60}, {40, 80, 120}}},
        {"SkewTo reduces X by 180 and Y by 360",
         [](Node* n) {
             // The start is brought into range first: X becomes 200 - 180 = 20 and Y stays at 200.
             // X then falls to 0 by 5 a frame. For Y the change of -200 is more than half a turn,
             // so it becomes +160 and Y climbs by 40 a frame to 360.
             n->setSkewX(200);
             n->setSkewY(200);
         },
         [] { return SkewTo::create(1, 0, 0); }, skew, 0.25f,
         {{20, 200}, {15, 240}, {10, 280}, {5, 320}, {0, 360}}},
        {"SkewBy",
         [](Node* n) {
             // Starting both at 5 shows that the change is added to the present skew: a quarter of
             // the way gives 5 + 2.5 and 5 - 5. Y may go below zero and is not wrapped.
             n->setSkewX(5);
             n->setSkewY(5);
         },
         [] { return SkewBy::create(1, 10, -20); }, skew, 0.25f,
         {{5, 5}, {7.5f, 0}, {10, -5}, {12.5f, -10}, {15, -15}}},
        {"JumpBy two hops of 50", [](Node*) {},
         [] { return JumpBy::create(1, Vec2(100, 0), 50, 2); }, position, 0.25f,
         {{0, 0}, {25, 50}, {50, 0}, {75, 50}, {100, 0}}},
        {"JumpTo one hop of 10", [](Node*) {},
         [] { return JumpTo::create(1, Vec2(40, 80), 10, 1); }, position, 0.25f,
         {{0, 0}, {10, 27.5f}, {20, 50}, {30, 67.5f}, {40, 80}}},
        {"JumpBy with negative jumps stays put", [](Node* n) { n->setPosition(Vec2(3, 4)); },
         [] { return JumpBy::create(1, Vec2(100, 100), 10, -1); }, position, 0.5f,
         {{3, 4}, {3, 4}, {3, 4}}},
        {"BezierBy", [](Node* n) { n->setPosition(Vec2(10, 10)); },
         [] { return BezierBy::create(1, curve()); }, position, 0.25f,
         {{10, 10}, {25.625f, 66.25f}, {60, 85}, {94.375f, 66.25f}, {110, 10}}},
        {"BezierTo", [](Node* n) { n->setPosition(Vec2(10, 10)); },
         [] { return BezierTo::create(1, curve()); }, position, 0.5f,
         {{10, 10}, {51.25f, 76.25f}, {100, 0}}},
        {"ScaleTo of X and Y leaves Z going to 1", [](Node*) {},
         [] { return ScaleTo::create(1, 2, 3); }, scale, 0.25f,
         {{1, 1, 1}, {1.25f, 1.5f, 1}, {1.5f, 2, 1}, {1.75f, 2.5f, 1}, {2, 3, 1}}},
        {"ScaleBy (setScale sets Z too)", [](Node* n) { n->setScale(3); },
         [] { return ScaleBy::create(1, 2); }, scale, 0.25f,
         {{3, 3, 3}, {3.75f, 3.75f, 3.75f}, {4.5f, 4.5f, 4.5f}, {5.25f, 5.25f, 5.25f}, {6, 6, 6}}},
        {"FadeTo", [](Node* n) { n->setOpacity(100); },
         [] { return FadeTo::create(1, 200); }, opacity, 0.25f,
         {{100}, {125}, {150}, {175}, {200}}},
        {"FadeTo truncates", [](Node* n) { n->setOpacity(100); },
         [] { return FadeTo::create(1, 200); }, opacity, 0.333f,
         {{100}, {133}, {166}, {199}, {200}}},
        {"FadeIn", [](Node* n) { n->setOpacity(55); },
         [] { return FadeIn::create(1); }, opacity, 0.25f,
         {{55}, {105}, {155}, {205}, {255}}},
        {"FadeOut", [](Node* n) { n->setOpacity(200); },
         [] { return FadeOut::create(1); }, opacity, 0.25f,
         {{200}, {150}, {100}, {50}, {0}}},
        {"TintTo", [](Node* n) { n->setColor(Color3B(200, 0, 55)); },
         [] { return TintTo::create(1, 0, 100, 255); }, color, 0.25f,
         {{200, 0, 55}, {150, 25, 105}, {100, 50, 155}, {50, 75, 205}, {0, 100, 255}}},
        {"TintBy wraps modulo 256", [](Node* n) { n->setColor(Color3B(200, 50, 7)); },
         [] { return TintBy::create(1, 100, -40, 0); }, color, 0.25f,
         {{200, 50, 7}, {225, 40, 7}, {250, 30, 7}, {19, 20, 7}, {44, 10, 7}}},
        {"Blink twice: hidden in each first half, restored at the end", [](Node*) {},
         [] { return Blink::create(1, 2); }, visible, 0.125f,
         {{0}, {0}, {0}, {1}, {0}, {0}, {0}, {1}, {1}}},
        {"Blink with a negative count is hidden throughout", [](Node*) {},
         [] { return Blink::create(1, -3); }, visible, 0.5f,
         {{0}, {0}, {1}}},
    };
    return all;
}

class IntervalActions : public ActionFixture {};

TEST_F(IntervalActions, ValuesAtEachFrame)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // Each row gets its own node, so what one row leaves behind cannot change the start of the
        // next.
        Node* node = held();
        c.setup(node);
        run(c.make(), node);
        for (size_t frame = 0; frame < c.expected.size(); ++frame) {
            SCOPED_TRACE("frame " + std::to_string(frame));
            // Checked before every step, the last one included, so an action that finished a frame
            // early would fail here even if its values were right.
            EXPECT_TRUE(running(node));
            step(c.dt);
            const Reading got = c.read(node);
            // The sizes must agree before the loop below indexes both lists. This assertion leaves
            // the test, so a mismatch also skips the remaining rows.
            ASSERT_EQ(got.size(), c.expected[frame].size());
            for (size_t i = 0; i < got.size(); ++i) {
                // The tolerance absorbs float error from adding up the steps. It is far below 1,
                // so for opacity, colour and visibility it still demands the exact value.
                EXPECT_NEAR(got[i], c.expected[frame][i], 1e-4f);
            }
        }
        EXPECT_FALSE(running(node)) << "done on the frame that applies 1";
    }
    EXPECT_TRUE(errorTexts().empty());
}

TEST_F(IntervalActions, ClonesAimAtTheSamePlaceAndStartWhereTheyAre)
{
    // To actions keep their end point: a clone, or the same action started
    // again, reaches it from wherever the node is then.
    Node* node = held();
    MoveTo* move = MoveTo::create(1, Vec2(50, 60));
    JumpTo* jump = JumpTo::create(1, Vec2(-20, 5), 50, 2);
    // The clones are taken before anything runs, so they can copy only the end point and settings,
    // not a start recorded from a node.
    for (FiniteTimeAction* action : std::vector<FiniteTimeAction*>{move, move->clone(), jump, jump->clone()}) {
        // Moving the node back to (7, 7) makes each action cover a real distance; otherwise the
        // second one would begin at its own goal and prove nothing.
        node->setPosition(Vec2(7, 7));
        run(action, node);
        // Three frames of 0.5 are one to start, one to reach the middle and one to reach the end.
        step(0.5f, 3);
        EXPECT_FALSE(running(node));
        EXPECT_EQ(position(node), dynamic_cast<MoveTo*>(action) != nullptr ? (Reading{50, 60}) : (Reading{-20, 5}));
    }
}

TEST_F(IntervalActions, PositionActionsStack)
{
    // Two moves together add up; a node moved meanwhile keeps moving from its
    // new place.
    Node* node = held();
    run(MoveBy::create(1, Vec2(100, 0)), node);
    run(MoveBy::create(1, Vec2(0, 50)), node);
    // The first frame starts both moves and the second applies half of each, (50, 0) and (0, 25),
    // which add up to (50, 25).
    step(0.5f, 2);
    EXPECT_EQ(position(node), (Reading{50, 25}));
    // The halves already applied are thrown away here. The last frame adds only the remaining (50,
    // 25) to the new place, so the result is (50, 25) and not the original goal of (100, 50).
    node->setPosition(Vec2(0, 0));
    step(0.5f);
    EXPECT_EQ(position(node), (Reading{50, 25}));
    EXPECT_FALSE(running(node));
}

TEST_F(IntervalActions, Reverses)
{
    // Which actions reverse, and to what: the reverse run after the action
    // brings the node back.
    struct Back {
        const char* name;
        std::function<FiniteTimeAction*()> make;
        std::function<Reading(Node*)> read;
    };
    // The lambda in the BezierBy row copies this value, and the check that BezierTo has no reverse
    // uses it again further down.
    BezierConfig c = curve();
    const std::vector<Back> backs = {
        {"MoveBy", [] { return MoveBy::create(1, Vec2(30, -10)); }, position},
        {"RotateBy", [] { return RotateBy::create(1, 30, 60); }, rotation},
        {"RotateBy 3-D", [] { return RotateBy::create(1, Vec3(10, 20, 30)); }, rotation3D},
        {"SkewBy", [] { return SkewBy::create(1, 10, 20); }, skew},
        {"JumpBy", [] { return JumpBy::create(1, Vec2(30, 40), 10, 3); }, position},
        {"BezierBy", [c] { return BezierBy::create(1, c); }, position},
        {"ScaleBy", [] { return ScaleBy::create(1, 2, 4, 0.5f); }, scale},
        {"TintBy", [] { return TintBy::create(1, 30, -30, 5); }, color},
        {"Blink", [] { return Blink::create(1, 3); }, visible},
    };
    for (const Back& b : backs) {
        SCOPED_TRACE(b.name);
        Node* node = held();
        // Starting from 100 keeps TintBy within a byte, at 130, 70 and 105, so the way back does
        // not depend on wrapping.
        node->setColor(Color3B(100, 100, 100));
        const Reading before = b.read(node);
        FiniteTimeAction* action = b.make();
        // The reverse is made before the action has run, so it has to come from the action's
        // parameters alone and not from anything learned from the node.
        FiniteTimeAction* back = action->reverse();
        ASSERT_NE(back, nullptr);
        run(action, node);
        // Five frames of 0.25 are the starting frame plus the full second. The action has then
        // ended, and the reverse starts from its end state.
        step(0.25f, 5);
        run(back, node);
        step(0.25f, 5);
        EXPECT_FALSE(running(node));
        const Reading after = b.read(node);
        for (size_t i = 0; i < after.size(); ++i) {
            EXPECT_NEAR(after[i], before[i], 1e-4f);
        }
    }

    // The To forms other than MoveTo have none.
    EXPECT_EQ(RotateTo::create(1, 10)->reverse(), nullptr);
    EXPECT_EQ(SkewTo::create(1, 10, 10)->reverse(), nullptr);
    EXPECT_EQ(JumpTo::create(1, Vec2(1, 1), 1, 1)->reverse(), nullptr);
    EXPECT_EQ(BezierTo::create(1, c)->reverse(), nullptr);
    EXPECT_EQ(ScaleTo::create(1, 2)->reverse(), nullptr);
    EXPECT_EQ(FadeTo::create(1, 2)->reverse(), nullptr);
    EXPECT_EQ(TintTo::create(1, 2, 2, 2)->reverse(), nullptr);

    // MoveTo reverses to a move by the negated change of its last start.
    Node* node = held();
    MoveTo* to = MoveTo::create(1, Vec2(40, 0));
    // Before any run there is no recorded start, yet reverse must still return a MoveBy that can
    // be cloned and has the same duration.
    EXPECT_EQ(dynamic_cast<MoveBy*>(to->reverse())->clone()->getDuration(), 1.0f);
    run(to, node);
    step(1.0f, 2);
    // This reverse is asked for only after the run from 0 to 40, because the change it negates,
    // here to (-40, 0), is known only then.
    run(to->reverse(), node);
    step(1.0f, 2);
    EXPECT_EQ(position(node), (Reading{0, 0}));

    // ScaleBy(2) reverses to ScaleBy(0.5); a factor of 0, which nothing
    // undoes, reverses to a finite factor that leaves the axis alone.
    Node* scaled = held();
    // All three axes start at 4, and the reversed factor 0.5 brings them to 2, the value the next
    // reverse starts from.
    scaled->setScale(4);
    run(ScaleBy::create(1, 2)->reverse(), scaled);
    step(1.0f, 2);
    EXPECT_EQ(scaled->getScaleX(), 2.0f);
    run(ScaleBy::create(1, 0, 3, 1)->reverse(), scaled);
    step(1.0f, 2);
    EXPECT_EQ(scaled->getScaleX(), 2.0f);
    // The reverse of factor 3 is one third, so Y goes from 2 to 2/3, while X (factor 0) and Z
    // (factor 1) stay at 2.
    EXPECT_NEAR(scaled->getScaleY(), 2.0f / 3.0f, 1e-6f);
    EXPECT_EQ(scaled->getScaleZ(), 2.0f);
}

TEST_F(IntervalActions, FadeReversesReturnToTheirStartOpacity)
{
    // Sequence-free: a FadeOut from 180, then its reverse, ends at 180 (not 255).
    Node* node = held();
    node->setOpacity(180);
    FadeOut* out = FadeOut::create(1);
    // The reverse is created while the start opacity is still unrecorded. It ends at 180 only
    // because it looks up the fade's start when it begins itself, so it has to run after that
    // fade.
    FadeTo* back = out->reverse();
    run(out, node);
    step(0.5f, 3);
    EXPECT_EQ(node->getOpacity(), 0);
    run(back, node);
    step(0.5f, 3);
    EXPECT_EQ(node->getOpacity(), 180);

    // The link does not keep the fade it came from alive: once that fade is
    // gone the reversed fade has no link and fades all the way.
    Node* other = held();
    other->setOpacity(90);
    auto* in = FadeIn::create(1);
    // This reference keeps the fade under the test's control until the release below ends its life
    // at a chosen moment.
    in->retain();
    run(in, other);
    step(0.5f, 3);
    FadeTo* fadeBack = in->reverse();
    // Without this the pool clear below would free the reversed fade along with the original.
    fadeBack->retain();
    in->release();
    // The release gives up the test's reference and the clear gives up the pool's. Both are needed
    // before the original fade is really gone.
    PoolManager::getInstance()->getCurrentPool()->clear();
    run(fadeBack, other);
    step(0.5f, 3);
    // With the link the fade would have stopped at 90, where the FadeIn began. Without it, it goes
    // on to 0.
    EXPECT_EQ(other->getOpacity(), 0);
    fadeBack->release();

    // A clone does not take the link.
    other->setOpacity(90);
    run(FadeOut::create(1)->reverse()->clone(), other);
    step(0.5f, 3);
    // An unlinked reverse of FadeOut is a plain fade to full opacity, hence 255.
    EXPECT_EQ(other->getOpacity(), 255);
}

// A step time no channel can take (scripts call update with any number)
// gives a channel clamped to an int, then its low byte.
TEST_F(IntervalActions, FadesAndTintsAtTimesBeyondAnyIntKeepAByte)
{
    // One expected byte serves both checks in the loop, since the fade and the tint both go from
    // 100 to 200.
    const struct {
        float time;
        uint8_t channel;
    } cases[] = {
        {std::nanf(""), 0},
        {1e30f, 255},   // INT_MAX's low byte
        {-1e30f, 0},    // INT_MIN's
        {2.0f, 44},     // 100 + 100 * 2 = 300, low byte 44
    };
    Node* node = held();
    for (const auto& c : cases) {
        node->setOpacity(100);
        node->setColor(Color3B(100, 100, 100));
        FadeTo* fade = FadeTo::create(1, 200);
        // The action is started and updated by hand because the manager would hold the time at 1,
        // and these values would never reach the channel arithmetic.
        fade->startWithTarget(node);
        fade->update(c.time);
        EXPECT_EQ(node->getOpacity(), c.channel) << c.time;
        TintTo* tint = TintTo::create(1, 200, 200, 200);
        tint->startWithTarget(node);
        tint->update(c.time);
        EXPECT_EQ(node->getColor().r, c.channel) << c.time;
    }
}

TEST_F(IntervalActions, BlinkWithoutBlinksHidesAndRestores)
{
    Node* node = held();
    run(Blink::create(1, 0), node);
    // This frame only starts the action, at time 0, and already hides the node. The next reaches
    // 0.5 and the last reaches 1, which shows it again.
    step(0.25f);
    EXPECT_FALSE(node->isVisible());
    step(0.5f);
    EXPECT_FALSE(node->isVisible());
    step(0.5f);
    EXPECT_TRUE(node->isVisible());
    EXPECT_FALSE(running(node));
}

TEST_F(IntervalActions, UpdatesWithoutATargetDoNothing)
{
    // Every action here lasts one second, so the shared steps below fit them all.
    std::vector<ActionInterval*> actions = {MoveBy::create(1, Vec2(1, 1)), RotateTo::create(1, 3), SkewBy::create(1, 1, 1),
                                            JumpTo::create(1, Vec2(1, 1), 1, 1), BezierBy::create(1, curve()),
                                            ScaleBy::create(1, 2), FadeIn::create(1), TintBy::create(1, 1, 1, 1),
                                            Blink::create(1, 2)};
    // Without a target each still keeps its time: it ends after its duration.
    for (ActionInterval* action : actions) {
        action->startWithTarget(nullptr);
        // The first step only starts the clock. The next brings the time to 0.5, short of the
        // duration, and the last to 1.1, past it.
        action->step(0.0f);
        action->step(0.5f);
        EXPECT_FALSE(action->isDone());
        action->step(0.6f);
        EXPECT_TRUE(action->isDone());
        // Stopping must cope with the null target too, which matters for actions such as Blink
        // that put something back on the node when they end.
        action->stop();
        EXPECT_EQ(action->getTarget(), nullptr);
    }
}

} // namespace
