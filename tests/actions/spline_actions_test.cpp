// Point arrays and the cardinal-spline actions, run by the action manager on
// real nodes with fixed deltas and read back after every frame.

#include "action_test_support.h"

#include "kite/actions/SplineActions.h"

#include <cmath>

using namespace kite;
using namespace kite::testing;

namespace {

class Splines : public ActionFixture {
protected:
    // Runs the action on the node and reads its position after each frame of
    // dt until the manager drops the action.
    std::vector<Vec2> path(Action* action, Node* node, float dt)
    {
        std::vector<Vec2> seen;
        run(action, node);
        // The limit of 100 frames keeps an action that never ends from hanging the test; the
        // overlong list then fails the size check in expectPath.
        for (int i = 0; i < 100 && running(node); ++i) {
            step(dt);
            // The position is read before the loop asks again whether the action runs, so the
            // frame that ends it is included.
            seen.push_back(node->getPosition());
        }
        return seen;
    }
};

using XY = std::pair<float, float>;

// Pairs compare exactly and are printed readably by GoogleTest when a check fails.
XY xy(const Vec2& p)
{
    return {p.x, p.y};
}

std::vector<XY> xy(const std::vector<Vec2>& list)
{
    std::vector<XY> out;
    for (const Vec2& p : list) {
        out.push_back(xy(p));
    }
    return out;
}

// The number given to create does not add points, so the array starts empty and holds exactly the
// listed ones.
PointArray* points(std::initializer_list<Vec2> list)
{
    PointArray* array = PointArray::create(0);
    for (const Vec2& p : list) {
        array->addControlPoint(p);
    }
    return array;
}

// The size is asserted first because the loop indexes both lists. The assertion leaves only this
// helper, so the calling test goes on with its next case.
void expectPath(const std::vector<Vec2>& seen, const std::vector<Vec2>& expected, const char* name)
{
    ASSERT_EQ(seen.size(), expected.size()) << name;
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(seen[i].x, expected[i].x, 1e-3f) << name << " frame " << i;
        EXPECT_NEAR(seen[i].y, expected[i].y, 1e-3f) << name << " frame " << i;
    }
}

// A, B, C = (0, 0), (100, 0), (100, 100). With tension 0.5 the weights at the
// middle of a segment are -1/32, 17/32, 17/32, -1/32.
PointArray* abc()
{
    // Each call builds a new array, so no two actions share one. Three points make two segments,
    // each taking half the duration. Halfway along the first, the points weighed are A, A, B, C,
    // giving x = (17 * 100 - 100) / 32 = 50 and y = -100 / 32 = -3.125, a slight swing away from
    // the coming corner.
    return points({{0, 0}, {100, 0}, {100, 100}});
}

TEST_F(Splines, PathsThroughKnownPoints)
{
    struct Case {
        const char* name;
        // For the absolute splines a start of (7, 7) lies off the path, which shows that the first
        // frame already places the node on the first point. The relative ones add their start to
        // the path instead: from (10, 10), the point (50, -3.125) becomes (60, 6.875).
        Vec2 start;
        std::function<Action*()> make;
        float dt;
        std::vector<Vec2> expected;
    };
    // Tension 1 removes the weights of the outer points, so the middle of a segment is the plain
    // midpoint, (50, 0) instead of (50, -3.125). The zero-duration row still has two readings: the
    // starting frame at the first point, then the end.
    const std::vector<Case> cases = {
        // t = 0.25 is segment 0 at 0.5 on A, A, B, C; t = 0.5 lands on B;
        // t = 0.75 is segment 1 at 0.5 on A, B, C, C; t = 1 lands on C.
        {"CatmullRomTo", {7, 7}, [] { return CatmullRomTo::create(1, abc()); }, 0.25f,
         {{0, 0}, {50, -3.125f}, {100, 0}, {103.125f, 50}, {100, 100}}},
        {"CardinalSplineTo of tension 1 runs straight", {7, 7}, [] { return CardinalSplineTo::create(1, abc(), 1); },
         0.25f, {{0, 0}, {50, 0}, {100, 0}, {100, 50}, {100, 100}}},
        {"two points", {0, 0}, [] { return CatmullRomTo::create(1, points({{0, 0}, {100, 0}})); }, 0.5f,
         {{0, 0}, {50, 0}, {100, 0}}},
        {"CardinalSplineBy from (10, 10)", {10, 10}, [] { return CardinalSplineBy::create(1, abc(), 1); }, 0.5f,
         {{10, 10}, {110, 10}, {110, 110}}},
        {"CatmullRomBy from (10, 10)", {10, 10}, [] { return CatmullRomBy::create(1, abc()); }, 0.25f,
         {{10, 10}, {60, 6.875f}, {110, 10}, {113.125f, 60}, {110, 110}}},
        {"CardinalSplineBy reversed", {0, 0}, [] { return CardinalSplineBy::create(1, abc(), 1)->reverse(); }, 0.5f,
         {{0, 0}, {0, -100}, {-100, -100}}},
        // Clones and reverses of the Catmull-Rom classes keep the tension 0.5.
        {"CatmullRomTo clone", {0, 0}, [] { return CatmullRomTo::create(1, abc())->clone(); }, 0.25f,
         {{0, 0}, {50, -3.125f}, {100, 0}, {103.125f, 50}, {100, 100}}},
        {"CatmullRomTo reversed", {0, 0}, [] { return CatmullRomTo::create(1, abc())->reverse(); }, 0.25f,
         {{100, 100}, {103.125f, 50}, {100, 0}, {50, -3.125f}, {0, 0}}},
        {"CatmullRomBy reversed twice", {10, 10},
         [] { return CatmullRomBy::create(1, abc())->reverse()->reverse(); }, 0.25f,
         {{10, 10}, {60, 6.875f}, {110, 10}, {113.125f, 60}, {110, 110}}},
        {"a zero duration ends at once", {0, 0}, [] { return CatmullRomTo::create(0, abc()); }, 0.1f,
         {{0, 0}, {100, 100}}},
    };
    for (const Case& c : cases) {
        Node* node = held();
        node->setPosition(c.start);
        expectPath(path(c.make(), node, c.dt), c.expected, c.name);
    }
}

TEST_F(Splines, RelativeReverseRetracesTheSteps)
{
    // The reverse walks the steps backwards from zero: C to B is (0, -100) and B to A is (-100,
    // 0), which add up to (0, 0), (0, -100), (-100, -100).
    auto* reversed = CardinalSplineBy::create(2, abc(), 0.25f)->reverse();
    ASSERT_NE(reversed, nullptr);
    const std::vector<Vec2> expected = {{0, 0}, {0, -100}, {-100, -100}};
    EXPECT_EQ(xy(reversed->getPoints()->getControlPoints()), xy(expected));
    EXPECT_EQ(reversed->getDuration(), 2.0f);
    // The typeid of the dereferenced pointer is that of the actual object, so this checks that
    // reversing gives a CatmullRomBy and not merely its base class.
    EXPECT_EQ(typeid(*CatmullRomBy::create(1, abc())->reverse()), typeid(CatmullRomBy));
}

TEST_F(Splines, OtherMovementIsCarriedToTheEnd)
{
    // Between frames something else moves the node by (5, 0), twice; the
    // spline carries the whole shift on every later frame, to the end, and
    // does not jump back once the other movement stops.
    Node* node = held();
    run(CatmullRomTo::create(1, abc()), node);
    const Vec2 nudge(5, 0);
    step(0.25f);
    EXPECT_EQ(xy(node->getPosition()), xy(Vec2(0, 0)));
    // The nudge falls between two frames, so the spline can notice it only by comparing the node's
    // position with the one it set last.
    node->setPosition(node->getPosition() + nudge);
    step(0.25f);
    EXPECT_NEAR(node->getPosition().x, 55, 1e-3f);
    EXPECT_NEAR(node->getPosition().y, -3.125f, 1e-3f);
    node->setPosition(node->getPosition() + nudge);
    step(0.25f);
    // Both nudges count by now: the path is at (100, 0) and the shift is 5 + 5 = 10.
    EXPECT_NEAR(node->getPosition().x, 110, 1e-3f);
    EXPECT_NEAR(node->getPosition().y, 0, 1e-3f);
    step(0.25f);  // nothing else moved it
    EXPECT_NEAR(node->getPosition().x, 113.125f, 1e-3f);
    EXPECT_NEAR(node->getPosition().y, 50, 1e-3f);
    step(0.25f);
    EXPECT_FALSE(running(node));
    // The end is C plus the shift, (100 + 10, 100), and not C itself.
    EXPECT_NEAR(node->getPosition().x, 110, 1e-3f);
    EXPECT_NEAR(node->getPosition().y, 100, 1e-3f);

    // A restart forgets the shift.
    node->setPosition(Vec2(0, 0));
    expectPath(path(CatmullRomTo::create(1, abc()), node, 0.5f), {{0, 0}, {100, 0}, {100, 100}}, "restart");
}

TEST_F(Splines, ShortPathsMoveNothingOrStay)
{
    struct Case {
        const char* name;
        std::function<Action*()> make;
        std::vector<Vec2> expected;
    };
    // The node starts at (3, 4), so rows without points must read that unchanged. A single point
    // is a whole path: the absolute action holds the node at (20, 30), the relative one at (3 +
    // 20, 4 + 30) = (23, 34). Three readings are the start, the middle and the end of one second.
    const std::vector<Case> cases = {
        {"no points", [] { return CardinalSplineTo::create(1, PointArray::create(4), 0.5f); },
         {{3, 4}, {3, 4}, {3, 4}}},
        {"no array", [] { return CatmullRomBy::create(1, nullptr); }, {{3, 4}, {3, 4}, {3, 4}}},
        // Duration 0 as constructed: done after its first frame.
        {"a new action", [] { return autoreleased(new CardinalSplineTo()); }, {{3, 4}}},
        {"one point", [] { return CatmullRomTo::create(1, points({{20, 30}})); }, {{20, 30}, {20, 30}, {20, 30}}},
        {"one point, relative", [] { return CardinalSplineBy::create(1, points({{20, 30}}), 0); },
         {{23, 34}, {23, 34}, {23, 34}}},
        {"no points reversed", [] { return CatmullRomBy::create(1, PointArray::create(0))->reverse(); },
         {{3, 4}, {3, 4}, {3, 4}}},
    };
    for (const Case& c : cases) {
        Node* node = held();
        node->setPosition(Vec2(3, 4));
        expectPath(path(c.make(), node, 0.5f), c.expected, c.name);
        for (const Vec2& p : c.expected) {
            EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << c.name;
        }
    }
}

TEST_F(Splines, PointArrayIndicesAreChecked)
{
    PointArray* array = points({{1, 1}, {2, 2}, {3, 3}});
    // Reading outside the range gives the nearest point and logs nothing, unlike the edits further
    // down, which are refused.
    EXPECT_EQ(xy(array->getControlPointAtIndex(-1)), xy(Vec2(1, 1)));
    EXPECT_EQ(xy(array->getControlPointAtIndex(3)), xy(Vec2(3, 3)));
    EXPECT_EQ(xy(array->getControlPointAtIndex(1)), xy(Vec2(2, 2)));
    EXPECT_TRUE(errorTexts().empty());

    // From 1, 2, 3 the edits give 0, 1, 2, 3, then 0, 1, 2, 3, 4, then 0, 1, 9, 3, 4 and finally
    // 0, 9, 3, 4. Each index refers to the array as the previous edit left it, so the order
    // matters.
    array->insertControlPoint(Vec2(0, 0), 0);
    array->insertControlPoint(Vec2(4, 4), 4);  // at the end
    array->replaceControlPoint(Vec2(9, 9), 2);
    array->removeControlPointAtIndex(1);
    std::vector<Vec2> expected = {{0, 0}, {9, 9}, {3, 3}, {4, 4}};
    EXPECT_EQ(xy(array->getControlPoints()), xy(expected));
    EXPECT_TRUE(errorTexts().empty());

    // Out of range: refused and logged, the array unchanged.
    array->insertControlPoint(Vec2(7, 7), 5);
    array->insertControlPoint(Vec2(7, 7), -1);
    // Index 4 equals the count, which is a valid place to insert but names no point to replace or
    // remove.
    array->replaceControlPoint(Vec2(7, 7), 4);
    array->removeControlPointAtIndex(4);
    array->removeControlPointAtIndex(-1);
    EXPECT_EQ(xy(array->getControlPoints()), xy(expected));
    EXPECT_EQ(errorTexts().size(), 5u);

    std::vector<Vec2> reversed(expected.rbegin(), expected.rend());
    EXPECT_EQ(xy(array->reverse()->getControlPoints()), xy(reversed));
    PointArray* copy = array->clone();
    copy->addControlPoint(Vec2(5, 5));
    // The copy now has five points and the original still four, so a clone has its own storage.
    EXPECT_EQ(array->count(), 4);

    PointArray* empty = PointArray::create(10);
    EXPECT_EQ(empty->count(), 0);
    EXPECT_EQ(xy(empty->getControlPointAtIndex(0)), xy(Vec2::ZERO));
    // An empty array has no nearest point, so it returns zero and logs one error. The count is 1
    // and not 6 because reading the errors above also emptied the log.
    EXPECT_EQ(errorTexts().size(), 1u);
}

TEST(CardinalSplineAt, EndsAndWeights)
{
    const Vec2 p0(-10, 5), p1(0, 0), p2(40, 20), p3(50, 60);
    // At both ends of a segment the outer points have no weight, so the curve meets p1 and p2
    // exactly, whatever the tension.
    for (float tension : {0.0f, 0.5f, 1.0f}) {
        EXPECT_EQ(xy(cardinalSplineAt(p0, p1, p2, p3, tension, 0)), xy(p1));
        EXPECT_EQ(xy(cardinalSplineAt(p0, p1, p2, p3, tension, 1)), xy(p2));
    }
    // Tension 0 at t = 0.5: s = 0.5, weights -1/16, 9/16, 9/16, -1/16.
    const Vec2 mid = cardinalSplineAt(p0, p1, p2, p3, 0, 0.5f);
    // By hand, x is (10 + 0 + 360 - 50) / 16 = 20 and y is (-5 + 0 + 180 - 60) / 16 = 7.1875.
    EXPECT_NEAR(mid.x, (-1 * -10 + 9 * 0 + 9 * 40 - 1 * 50) / 16.0f, 1e-4f);
    EXPECT_NEAR(mid.y, (-1 * 5 + 9 * 0 + 9 * 20 - 1 * 60) / 16.0f, 1e-4f);
}

} // namespace
