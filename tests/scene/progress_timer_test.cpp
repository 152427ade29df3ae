// Progress timers: the fan and strips built for chosen percentages in both
// types and directions, read as vertices and drawn and read back as pixels;
// clamping, the rebuild rules and a null sprite.

#include "kite/renderer/Texture2D.h"
#include "kite/scene/ProgressTimer.h"
#include "kite/scene/Sprite.h"
#include "scene_test_support.h"
#include "support/GLCallCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include <vector>

namespace kite {
// Exact comparisons for the expectations below.
inline bool operator==(const Vec2& a, const Vec2& b)
{
    return a.x == b.x && a.y == b.y;
}
inline std::ostream& operator<<(std::ostream& out, const Vec2& v)
{
    return out << "(" << v.x << ", " << v.y << ")";
}
inline bool operator==(const Size& a, const Size& b)
{
    return a.width == b.width && a.height == b.height;
}
inline bool operator==(const Color3B& a, const Color3B& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b;
}
} // namespace kite

using namespace kite;
using namespace kite::test;

namespace {

class ProgressTimerTest : public SceneGLTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SceneGLTest::SetUp());
        ASSERT_TRUE(writePng(bundle + "white.png", 64, 64, [](int, int) { return Pixel{255, 255, 255, 255}; }));
    }

    ProgressTimer* timer()
    {
        Sprite* sprite = Sprite::create("white.png");
        EXPECT_NE(sprite, nullptr);
        return ProgressTimer::create(sprite);
    }

    // The shape's vertices in the sprite's points.
    static std::vector<Vec2> shape(ProgressTimer* t)
    {
        std::vector<Vec2> out;
        for (int i = 0; i < t->getVertexDataCount(); ++i) {
            const Vec2 v = t->getVertexData()[i].vertices;
            out.emplace_back(std::round(v.x * 100) / 100, std::round(v.y * 100) / 100);
        }
        return out;
    }

    // Draws the timer centred at (128, 128) (its sprite spans 96..160).
    void draw(ProgressTimer* t)
    {
        Node* root = Node::create();
        t->setPosition(Vec2(128, 128));
        root->addChild(t);
        drawFrame(root);
        t->removeFromParent();
    }
    bool lit(int x, int y, int w, int h) { return ctx().regionIs(x, y, w, h, RGBA{255, 255, 255, 255}); }
    bool dark(int x, int y, int w, int h) { return ctx().regionIs(x, y, w, h, RGBA{0, 0, 0, 0}); }
};

TEST_F(ProgressTimerTest, RadialShapes)
{
    ProgressTimer* t = timer();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->getType(), ProgressTimer::Type::RADIAL);
    EXPECT_EQ(t->getContentSize(), Size(64, 64));
    EXPECT_EQ(t->getVertexDataCount(), 0);

    t->setPercentage(25);
    EXPECT_EQ(shape(t), (std::vector<Vec2>{{32, 32}, {32, 64}, {64, 64}, {64, 32}}));
    t->setPercentage(0);
    EXPECT_EQ(shape(t), (std::vector<Vec2>{{32, 32}, {32, 64}, {32, 64}}));
    t->setPercentage(100);
    EXPECT_EQ(shape(t), (std::vector<Vec2>{{32, 32}, {32, 64}, {64, 64}, {64, 0}, {0, 0}, {0, 64}, {32, 64}}));
    t->setPercentage(50);  // the middle of the bottom edge
    EXPECT_EQ(shape(t), (std::vector<Vec2>{{32, 32}, {32, 64}, {64, 64}, {64, 0}, {32, 0}}));

    // Counter-clockwise when reversed.
    t->setReverseDirection(true);
    EXPECT_EQ(t->getVertexDataCount(), 0);
    t->setPercentage(25);
    EXPECT_EQ(shape(t), (std::vector<Vec2>{{32, 32}, {32, 64}, {0, 64}, {0, 32}}));
}

TEST_F(ProgressTimerTest, BarShapes)
{
    ProgressTimer* t = timer();
    t->setType(ProgressTimer::Type::BAR);
    t->setBarChangeRate(Vec2(1, 0));
    t->setMidpoint(Vec2(0, 0.5f));
    t->setPercentage(50);
    EXPECT_EQ(shape(t), (std::vector<Vec2>{{0, 64}, {0, 0}, {32, 64}, {32, 0}}));

    // Grown from the right edge, the box is shifted back inside.
    t->setMidpoint(Vec2(1, 0.5f));
    t->setPercentage(30);
    EXPECT_EQ(shape(t), (std::vector<Vec2>{{44.8f, 64}, {44.8f, 0}, {64, 64}, {64, 0}}));

    // Reversed: the outside, two strips of four.
    t->setReverseDirection(true);
    t->setMidpoint(Vec2(0.5f, 0.5f));
    t->setPercentage(50);
    EXPECT_EQ(shape(t), (std::vector<Vec2>{{0, 64}, {0, 0}, {16, 64}, {16, 0}, {48, 64}, {48, 0}, {64, 64}, {64, 0}}));

    // Midpoints are clamped to the unit square.
    t->setMidpoint(Vec2(-1, 2));
    EXPECT_EQ(t->getMidpoint(), Vec2(0, 1));
}

TEST_F(ProgressTimerTest, PercentagesAreClampedAndRebuiltOnlyOnChange)
{
    ProgressTimer* t = timer();
    t->setPercentage(150);
    EXPECT_EQ(t->getPercentage(), 100.0f);
    t->setPercentage(-5);
    EXPECT_EQ(t->getPercentage(), 0.0f);

    t->setPercentage(40);
    const V2F_C4B_T2F* before = t->getVertexData();
    t->setPercentage(40);
    EXPECT_EQ(t->getVertexData(), before);

    // A new type drops the shape: nothing is drawn until the next change.
    t->setType(ProgressTimer::Type::BAR);
    EXPECT_EQ(t->getVertexDataCount(), 0);
    GLCallCounter counter;
    draw(t);
    EXPECT_EQ(counter.count("glDrawArrays"), 0);
    t->setPercentage(41);
    EXPECT_EQ(t->getVertexDataCount(), 4);

    // The direction flag set alone does not leave a shape of the wrong size.
    t->setReverseProgress(true);
    t->setPercentage(60);
    EXPECT_EQ(t->getVertexDataCount(), 8);

    EXPECT_EQ(ProgressTimer::create(nullptr), nullptr);
}

TEST_F(ProgressTimerTest, DrawnShapesReadBack)
{
    // Radial, a quarter: the top-right quadrant only.
    ProgressTimer* radial = timer();
    radial->setPercentage(25);
    GLCallCounter counter;
    draw(radial);
    EXPECT_EQ(counter.count("glDrawArrays"), 1);
    EXPECT_TRUE(lit(134, 134, 22, 22));
    EXPECT_TRUE(dark(100, 134, 22, 22));
    EXPECT_TRUE(dark(100, 100, 22, 22));
    EXPECT_TRUE(dark(134, 100, 22, 22));

    // Radial, three quarters: all but the top-left quadrant.
    radial->setPercentage(75);
    draw(radial);
    EXPECT_TRUE(lit(134, 134, 22, 22));
    EXPECT_TRUE(lit(100, 100, 22, 22));
    EXPECT_TRUE(dark(100, 134, 22, 22));

    // Bar, horizontal from the left, 50 %: the left half.
    ProgressTimer* bar = timer();
    bar->setType(ProgressTimer::Type::BAR);
    bar->setBarChangeRate(Vec2(1, 0));
    bar->setMidpoint(Vec2(0, 0.5f));
    bar->setPercentage(50);
    draw(bar);
    EXPECT_TRUE(lit(98, 98, 28, 60));
    EXPECT_TRUE(dark(130, 98, 28, 60));

    // Reversed bar from the centre, 50 %: the outer quarters, two strips.
    ProgressTimer* outside = timer();
    outside->setType(ProgressTimer::Type::BAR);
    outside->setReverseDirection(true);
    outside->setBarChangeRate(Vec2(1, 0));
    outside->setPercentage(50);
    counter.reset();
    draw(outside);
    EXPECT_EQ(counter.count("glDrawArrays"), 2);
    EXPECT_TRUE(lit(97, 98, 14, 60));
    EXPECT_TRUE(dark(114, 98, 28, 60));
    EXPECT_TRUE(lit(145, 98, 14, 60));

    // Colour passes through to the sprite and into the shape.
    outside->setColor(Color3B(255, 0, 0));
    EXPECT_EQ(outside->getColor(), Color3B(255, 0, 0));
    draw(outside);
    EXPECT_TRUE(ctx().regionIs(97, 98, 14, 60, RGBA{255, 0, 0, 255}));
}

} // namespace
