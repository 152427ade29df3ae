// Draw nodes (vertex counts and shapes of every primitive, the buffer's
// growth, the refused polygons and curves, the shapes read back from the
// headless view) and motion streaks (recording, fading and compaction of the
// trail, the refused fade times, the fading ribbon read back).

#include "kite/foundation/Scheduler.h"
#include "kite/scene/DrawNode.h"
#include "kite/scene/MotionStreak.h"
#include "text/text_test_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

using namespace kite;
using namespace kite::test;

namespace {

// Builds shapes and ribbons through the public calls, then checks them twice: as numbers read from
// the vertex, colour and state arrays, and as pixels read back after drawFrame. The draw node
// cases fill a node, inspect its buffer by index and clear it before the next shape. The streak
// cases follow one cycle: setPosition moves the followed point, and update ages the points already
// recorded, then may record a new one. Results therefore depend on the exact sequence of positions
// and time steps, so inserting or reordering an update changes the expected states further down.
class DrawNodeTest : public SceneGLTest {};

// The counts follow from triangles of three vertices. A polygon of n points takes 3 x (n - 2) for
// the fill and 6 for each edge's ring: for n = 4 that is 6 + 24 = 30, and for n = 2 it is 0 + 12 =
// 12. The curves match 3 x (segments + 1), so 10 segments give 33.
TEST_F(DrawNodeTest, EveryPrimitiveAddsItsVerticesAndTheBufferGrowsByDoubling)
{
    DrawNode* node = DrawNode::create();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->getBufferCount(), 0);
    EXPECT_EQ(node->getBufferCapacity(), 512);
    EXPECT_EQ(node->getBlendFunc().src, BlendFunc::ALPHA_PREMULTIPLIED.src);

    const Color4F c(1, 0, 0, 1);
    const Vec2 square[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    struct Case {
        const char* what;
        std::function<void(DrawNode*)> draw;
        int vertices;
    };
    // The three polygon rows expect the same 30 vertices, because neither a transparent border nor
    // one of width 0 removes the ring.
    const Case cases[] = {
        {"dot", [&](DrawNode* n) { n->drawDot(Vec2(10, 10), 5, c); }, 6},
        {"segment", [&](DrawNode* n) { n->drawSegment(Vec2(0, 0), Vec2(10, 0), 1, c); }, 18},
        {"polygon with border", [&](DrawNode* n) { n->drawPolygon(square, 4, c, 1, c); }, 30},
        {"polygon, border of alpha 0", [&](DrawNode* n) { n->drawPolygon(square, 4, c, 1, Color4F(1, 1, 1, 0)); }, 30},
        {"polygon, border of width 0", [&](DrawNode* n) { n->drawPolygon(square, 4, c, 0, c); }, 30},
        {"two-point polygon", [&](DrawNode* n) { n->drawPolygon(square, 2, c, 0, c); }, 12},
        {"triangle", [&](DrawNode* n) { n->drawTriangle(Vec2(0, 0), Vec2(1, 0), Vec2(0, 1), c); }, 3},
        {"quadratic", [&](DrawNode* n) { n->drawQuadraticBezier(Vec2(0, 0), Vec2(5, 10), Vec2(10, 0), 10, c); }, 33},
        {"cubic", [&](DrawNode* n) { n->drawCubicBezier(Vec2(0, 0), Vec2(0, 10), Vec2(10, 10), Vec2(10, 0), 10, c); }, 33},
    };
    for (const Case& k : cases) {
        // Clearing first makes the count belong to this primitive alone, so the rows can be
        // reordered or extended freely.
        node->clear();
        k.draw(node);
        EXPECT_EQ(node->getBufferCount(), k.vertices) << k.what;
    }

    // 100 dots: 600 vertices, one growth to 1024; clear keeps the buffer.
    node->clear();
    for (int i = 0; i < 100; ++i) {
        node->drawDot(Vec2(0, 0), 1, c);
    }
    EXPECT_EQ(node->getBufferCount(), 600);
    EXPECT_EQ(node->getBufferCapacity(), 1024);
    node->clear();
    node->drawDot(Vec2(0, 0), 1, c);
    EXPECT_EQ(node->getBufferCount(), 6);
    EXPECT_EQ(node->getBufferCapacity(), 1024);
}

// Vertices are checked by their index in the buffer, so these checks also fix the order in which a
// shape's triangles are written, not just the set of corners.
TEST_F(DrawNodeTest, DotsSegmentsAndPolygonsHaveTheirCornersAndEdgeVectors)
{
    DrawNode* node = DrawNode::create();
    const Color4F half(1, 0.5f, 0, 0.25f);
    // The quad reaches the radius in both directions from the centre: 10 - 5 = 5 and 10 + 5 = 15.
    // Entries 3 and 4 repeat corners a and c, which is why the fourth corner is found at index 5.
    node->drawDot(Vec2(10, 10), 5, half);
    const V2F_C4B_T2F* v = node->getBuffer();
    // Triangles (a, b, c) and (a, c, d).
    EXPECT_EQ(v[0].vertices, Vec2(5, 5));
    EXPECT_EQ(v[1].vertices, Vec2(5, 15));
    EXPECT_EQ(v[2].vertices, Vec2(15, 15));
    EXPECT_EQ(v[5].vertices, Vec2(15, 5));
    EXPECT_FLOAT_EQ(v[1].texCoords.u, -1.0f);
    EXPECT_FLOAT_EQ(v[1].texCoords.v, 1.0f);
    // Colour bytes: channel x 255, truncated.
    EXPECT_EQ(v[0].colors.g, 127);
    // 0.25 x 255 = 63.75 becomes 63, and the green above, 0.5 x 255 = 127.5, becomes 127; rounding
    // to nearest would give 64 and 128.
    EXPECT_EQ(v[0].colors.a, 63);

    node->clear();
    node->drawSegment(Vec2(0, 0), Vec2(10, 0), 1, half);
    v = node->getBuffer();
    // The segment ends at x = 10 and has radius 1, so its cap reaches one unit further along, to
    // 11, and one unit across, to -1. P7 is the matching corner beyond the start, at -1.
    EXPECT_EQ(v[0].vertices, Vec2(11, -1)) << "P0";
    EXPECT_EQ(v[3].vertices, Vec2(10, 1)) << "P3";
    EXPECT_EQ(v[16].vertices, Vec2(-1, 1)) << "P7";
    EXPECT_FLOAT_EQ(v[16].texCoords.u, -1.0f) << "t + n";
    EXPECT_FLOAT_EQ(v[16].texCoords.v, 1.0f);

    // Without a border the fill is inset by half a unit and ringed by a
    // smooth edge in the fill colour; with one, the ring is the border.
    // Clockwise: the offsets point outwards.
    const Vec2 square[] = {{0, 0}, {0, 10}, {10, 10}, {10, 0}};
    node->clear();
    node->drawPolygon(square, 4, Color4F(0, 1, 0, 1), 0, Color4F(1, 0, 0, 1));
    v = node->getBuffer();
    EXPECT_EQ(v[0].vertices, Vec2(0.5f, 0.5f));
    // The fill of a four-point polygon takes entries 0 to 5, so index 6 is the first vertex of the
    // ring.
    EXPECT_EQ(v[6].colors.g, 255) << "ring in the fill colour";
    node->clear();
    node->drawPolygon(square, 4, Color4F(0, 1, 0, 1), 2, Color4F(1, 0, 0, 1));
    v = node->getBuffer();
    EXPECT_EQ(v[0].vertices, Vec2(0, 0));
    EXPECT_EQ(v[6].colors.r, 255) << "ring in the border colour";
    EXPECT_EQ(v[6].vertices, Vec2(2, 2)) << "the inner corner, border width in";
}

TEST_F(DrawNodeTest, PolygonsOfFewerThanTwoPointsAndOversizedCurvesAddNothing)
{
    DrawNode* node = DrawNode::create();
    const Vec2 one[] = {{5, 5}};
    const Color4F c(1, 1, 1, 1);
    // The array holds a single point, yet the count varies down to INT_MIN: a size computed from
    // count - 2 would overflow there, so the count has to be judged before any arithmetic on it.
    for (int count : {1, 0, -3, INT_MIN}) {
        node->drawPolygon(one, count, c, 1, c);
    }
    node->drawPolygon(nullptr, 4, c, 1, c);
    EXPECT_EQ(node->getBufferCount(), 0);
    EXPECT_EQ(node->getBufferCapacity(), 512);

    takeLog();
    // UINT_MAX + 1 wraps to 0 in unsigned arithmetic, so a size worked out from segments + 1
    // without a check would look tiny instead of huge.
    node->drawQuadraticBezier(Vec2(), Vec2(), Vec2(), UINT_MAX, c);
    node->drawCubicBezier(Vec2(), Vec2(), Vec2(), Vec2(), UINT_MAX, c);
    // Only one point exists behind this pointer, so the refusal must come before the points are
    // read.
    node->drawPolygon(one, INT_MAX, c, 1, c);
    EXPECT_EQ(node->getBufferCount(), 0);
    EXPECT_EQ(node->getBufferCapacity(), 512) << "nothing was allocated";
    EXPECT_NE(takeLog().find("refused"), std::string::npos);
}

TEST_F(DrawNodeTest, ShapesAreDrawnWithOneCallAndRoundedByTheirEdgeVectors)
{
    Node* root = Node::create();
    DrawNode* node = DrawNode::create();
    root->addChild(node);
    node->setPosition(Vec2(10, 20));  // node coordinates

    node->drawDot(Vec2(54, 44), 20, Color4F(1, 0, 0, 1));                   // around (64, 64)
    const Vec2 box[] = {{140, 30}, {200, 30}, {200, 90}, {140, 90}};         // (150..210, 50..110)
    node->drawPolygon(box, 4, Color4F(0, 1, 0, 1), 4, Color4F(0, 0, 1, 1));
    node->drawSegment(Vec2(20, 160), Vec2(120, 160), 6, Color4F(1, 1, 1, 1)); // y 174..186
    node->drawTriangle(Vec2(150, 150), Vec2(210, 150), Vec2(150, 210), Color4F(1, 1, 0, 0.5f));

    // The count taken before the frame is subtracted, so the check covers just what this frame
    // draws.
    const ssize_t batches = renderer->getDrawnBatches();
    drawFrame(root);
    EXPECT_EQ(renderer->getDrawnBatches() - batches, 1) << "every primitive in one draw call";

    EXPECT_TRUE(ctx().regionIs(60, 60, 8, 8, RGBA{255, 0, 0, 255})) << "the dot's centre";
    // The dot's quad spans 44 to 84, so this patch lies inside it, but (80, 80) is about 22.6 from
    // the centre, beyond the radius of 20. Plain quads without the edge vectors would fill it.
    EXPECT_TRUE(ctx().regionIs(80, 80, 3, 3, RGBA{0, 0, 0, 0})) << "the square's corner is cut round";
    EXPECT_TRUE(ctx().regionIs(165, 65, 30, 30, RGBA{0, 255, 0, 255})) << "polygon fill";
    EXPECT_TRUE(ctx().regionIs(149, 70, 2, 10, RGBA{0, 0, 255, 255})) << "border across the left edge";
    EXPECT_TRUE(ctx().regionIs(40, 178, 60, 4, RGBA{255, 255, 255, 255})) << "segment band";
    EXPECT_TRUE(ctx().regionIs(40, 190, 60, 4, RGBA{0, 0, 0, 0})) << "outside the band";
    // Half-alpha yellow, premultiplied by the program and blended onto nothing.
    EXPECT_TRUE(ctx().regionIs(165, 175, 10, 10, RGBA{127, 127, 0, 127}, 3)) << "triangle";

    // Cleared: nothing left to draw.
    node->clear();
    drawFrame(root);
    EXPECT_TRUE(ctx().regionIs(0, 0, kSize, kSize, RGBA{0, 0, 0, 0}));
}

// ---- MotionStreak -------------------------------------------------------------------

class MotionStreakTest : public SceneGLTest {
protected:
    // A fatal assertion in a called function returns from that function alone; the wrapper stops
    // this set-up as well, so nothing continues on a half-built fixture. The white image leaves
    // the ribbon's colour to the vertex colours.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SceneGLTest::SetUp());
        ASSERT_TRUE(writePng(bundle + "white.png", 8, 8, [](int, int) { return Pixel{255, 255, 255, 255}; }));
    }

    MotionStreak* streak(float fade, float minSeg, float stroke, const Color3B& color = Color3B::WHITE)
    {
        return MotionStreak::create(fade, minSeg, stroke, color, "white.png");
    }
};

TEST_F(MotionStreakTest, CreationSizesTheTrailFromTheFadeTime)
{
    // A negative minimum segment selects the default taken from the stroke: 10 / 5 = 2, squared 4.
    // The fade delta is the state lost per second, 1 / 0.5 = 2.
    MotionStreak* s = streak(0.5f, -1, 10);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getMaxPoints(), 32u);
    EXPECT_FLOAT_EQ(s->getMinSegSquared(), 4.0f) << "stroke / 5, squared";
    EXPECT_FLOAT_EQ(s->getFadeDelta(), 2.0f);
    EXPECT_TRUE(s->isFastMode());
    EXPECT_FALSE(s->isStartingPositionInitialized());
    EXPECT_NE(s->getTexture(), nullptr);
    EXPECT_EQ(s->getBlendFunc().src, BlendFunc::ALPHA_NON_PREMULTIPLIED.src);
    EXPECT_EQ(s->getOpacity(), 0);
    s->setOpacity(200);
    EXPECT_EQ(s->getOpacity(), 0) << "opacity is not supported";

    // The position setters move the followed point, not the node.
    s->setPosition(Vec2(30, 40));
    EXPECT_TRUE(s->isStartingPositionInitialized());
    EXPECT_EQ(s->getPosition(), Vec2(30, 40));
    s->setPositionX(35);
    EXPECT_FLOAT_EQ(s->getPositionX(), 35.0f);
    // The qualified call reaches the node's own position past the streak's getter. It must stay at
    // the origin because the strip's vertices already hold the followed coordinates; moving the
    // node too would shift the ribbon twice.
    EXPECT_EQ(s->Node::getPosition(), Vec2(0, 0)) << "the node stays at the origin";
}

TEST_F(MotionStreakTest, FadeTimesThatWouldSizeTheTrailBadlyAreRefused)
{
    takeLog();
    // NaN compares false with everything, so a plain "fade <= 0" test would let it through;
    // infinity and 1e9 pass such a test too and need an upper limit.
    for (float fade : {-1.0f, -0.01f, 0.0f, std::numeric_limits<float>::quiet_NaN(),
                       std::numeric_limits<float>::infinity(), 1e9f}) {
        EXPECT_EQ(streak(fade, 1, 10), nullptr) << fade;
    }
    EXPECT_NE(takeLog().find("MotionStreak: fade time"), std::string::npos);
    EXPECT_NE(streak(0.001f, 1, 10), nullptr) << "a short fade keeps two points";
}

// A step time that no age can take (a script's update call gives any
// number) leaves every alpha a byte: NaN as 0, the rest the nearest end.
TEST_F(MotionStreakTest, AgesBeyondAnyByteGiveClampedAlphas)
{
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float delta;
        uint8_t alpha;
    } cases[] = {
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {-1e30f, 255},
        {-inf, 255},
        {-2.0f, 255},
    };
    for (const auto& c : cases) {
        MotionStreak* s = streak(1.0f, 1, 10);
        ASSERT_NE(s, nullptr);
        s->setPosition(Vec2(0, 0));
        // This step records the first point with state 1, so the next update has something to age
        // by the odd delta.
        s->update(0.1f);
        s->setPosition(Vec2(10, 0));
        // With a fade of one second the state becomes 1 - delta. For -2 that is 3, and 3 x 255 =
        // 765 would wrap to 253 in a byte; clamping gives 255. For -1e30 the product doesn't fit
        // an int at all, and converting it would be undefined.
        s->update(c.delta);
        ASSERT_GE(s->getNumberOfPoints(), 1u) << c.delta;
        // A point owns eight colour bytes, four for either side of the strip, so its alphas are at
        // offsets 3 and 7.
        EXPECT_EQ(s->getColorPointer()[3], c.alpha) << c.delta;
        EXPECT_EQ(s->getColorPointer()[7], c.alpha) << c.delta;
    }
}

TEST_F(MotionStreakTest, PointsAreRecordedAgedAndDroppedInOrder)
{
    MotionStreak* s = streak(1.0f, 3, 10, Color3B(200, 100, 50));
    ASSERT_NE(s, nullptr);
    s->update(0.1f);
    EXPECT_EQ(s->getNumberOfPoints(), 0u) << "nothing before a position is set";

    s->setPosition(Vec2(0, 0));
    // A point is recorded after the ageing, so it starts at exactly 1 whatever the step was.
    s->update(0.1f);
    ASSERT_EQ(s->getNumberOfPoints(), 1u);
    EXPECT_FLOAT_EQ(s->getPointState()[0], 1.0f);

    s->setPosition(Vec2(2, 0));  // closer than 3: no point
    s->update(0.1f);
    EXPECT_EQ(s->getNumberOfPoints(), 1u);
    EXPECT_FLOAT_EQ(s->getPointState()[0], 0.9f);

    s->setPosition(Vec2(10, 0));
    s->update(0.1f);
    s->setPosition(Vec2(20, 0));
    // The steps add up per point: the first has lost 0.1 + 0.1 + 0.5 and stands at 0.3, the second
    // has lost 0.5, and the third is new.
    s->update(0.5f);
    ASSERT_EQ(s->getNumberOfPoints(), 3u);
    const float* state = s->getPointState();
    EXPECT_NEAR(state[0], 0.3f, 1e-6);
    EXPECT_NEAR(state[1], 0.5f, 1e-6);
    EXPECT_FLOAT_EQ(state[2], 1.0f);
    // This pointer is read again after the later update and tint, so the colour array has to stay
    // in place while points are dropped.
    const uint8_t* colors = s->getColorPointer();
    EXPECT_EQ(colors[3], static_cast<uint8_t>(static_cast<int>(state[0] * 255.0f)));
    EXPECT_EQ(colors[7], colors[3]);
    EXPECT_EQ(colors[8 * 2 + 3], 255);
    // Texture coordinates run down the strip, 1/3 a point.
    EXPECT_FLOAT_EQ(s->getTexCoords()[2].v, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(s->getTexCoords()[3].u, 1.0f);

    // The oldest point fades out; the others move down one slot.
    s->update(0.35f);
    // The first point goes from 0.3 to below zero and is dropped; the others fall to 0.15 and
    // 0.65. The position hasn't moved since (20, 0), so no new point is added.
    ASSERT_EQ(s->getNumberOfPoints(), 2u);
    EXPECT_EQ(s->getPointVertexes()[0], Vec2(10, 0));
    EXPECT_EQ(s->getPointVertexes()[1], Vec2(20, 0));
    EXPECT_EQ(colors[0], 200);
    EXPECT_EQ(colors[8 + 4], 200) << "the moved point's colour came along";
    EXPECT_EQ(s->getVertices()[0].x, 10.0f) << "its strip vertices too";

    // Tinting keeps every alpha.
    const uint8_t alpha = colors[3];
    s->tintWithColor(Color3B(1, 2, 3));
    EXPECT_EQ(colors[0], 1);
    EXPECT_EQ(colors[6], 3);
    EXPECT_EQ(colors[3], alpha);

    s->reset();
    EXPECT_EQ(s->getNumberOfPoints(), 0u);
}

TEST_F(MotionStreakTest, TheRibbonFadesAlongItsLengthAndDisappears)
{
    Node* root = Node::create();
    MotionStreak* s = streak(1.0f, 1, 12, Color3B(255, 255, 255));
    ASSERT_NE(s, nullptr);
    root->addChild(s);

    // One point: nothing to draw.
    s->setPosition(Vec2(20, 128));
    // A step of zero still records the point but ages nothing.
    s->update(0.0f);
    const ssize_t batches = renderer->getDrawnBatches();
    drawFrame(root);
    EXPECT_EQ(renderer->getDrawnBatches(), batches);

    // Drawn left to right, a frame every 0.05 s: the left end is the oldest.
    for (int x = 40; x <= 220; x += 20) {
        s->setPosition(Vec2(static_cast<float>(x), 128));
        s->update(0.05f);
    }
    drawFrame(root);
    // The point at x = 40 is aged by the nine later steps, to 1 - 0.45 = 0.55, or a red of about
    // 140. At x = 210, between states 0.95 and 1, red is about 248, so the bounds below leave a
    // wide margin.
    const RGBA oldEnd = ctx().pixelAt(40, 128);
    const RGBA newEnd = ctx().pixelAt(210, 128);
    EXPECT_GT(newEnd.r, 200);
    EXPECT_GT(oldEnd.r, 60);
    EXPECT_LT(oldEnd.r + 40, newEnd.r) << "older points are fainter";
    EXPECT_TRUE(ctx().regionIs(40, 150, 170, 4, RGBA{0, 0, 0, 0})) << "the ribbon is 12 wide";

    // A second later every point has faded out.
    s->update(1.0f);
    // One point is allowed because the position is still set, so an emptied trail may start again
    // at (220, 128); a single point draws nothing.
    EXPECT_LE(s->getNumberOfPoints(), 1u);
    drawFrame(root);
    EXPECT_TRUE(ctx().regionIs(0, 100, kSize, 56, RGBA{0, 0, 0, 0}));
}

TEST_F(MotionStreakTest, TheSchedulerRunsTheUpdateWhileTheStreakRuns)
{
    Scheduler* scheduler = new Scheduler();
    // The cast picks the texture overload; a bare nullptr could also convert to the file name's
    // type.
    MotionStreak* s = MotionStreak::create(1.0f, 1, 4, Color3B::WHITE, static_cast<Texture2D*>(nullptr));
    ASSERT_NE(s, nullptr);
    // The scheduler is set before scheduleUpdate so that the update is registered with this one,
    // which the test steps by hand. The position comes before the step too, since without it no
    // point is recorded.
    s->setScheduler(scheduler);
    s->scheduleUpdate();
    s->setPosition(Vec2(5, 5));
    s->onEnter();
    scheduler->update(0.1f);
    EXPECT_EQ(s->getNumberOfPoints(), 1u);
    s->onExit();
    // The streak leaves the scheduler before the test gives up its own reference to it.
    s->cleanup();
    scheduler->release();
}

} // namespace
