// Nine-slice sprites: the slices read back at the corners and edges of a
// stretched sprite, the same pixels from a region stored turned in its
// texture, insets given as a rectangle or as four distances, colour reaching
// every slice, and the sprites that have nothing to slice.

#include "kite/renderer/Texture2D.h"
#include "kite/scene/Scale9Sprite.h"
#include "kite/scene/Sprite.h"
#include "kite/scene/SpriteBatchNode.h"
#include "kite/scene/SpriteFrame.h"
#include "kite/scene/SpriteFrameCache.h"
#include "scene_test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

using namespace kite;
using namespace kite::test;
using kite::extension::Scale9Sprite;

namespace {

// One colour per block of a 3 x 3 picture, row by row from the top.
constexpr std::array<Pixel, 9> kBlocks = {{
    {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255},
    {255, 255, 0, 255}, {255, 0, 255, 255}, {0, 255, 255, 255},
    {255, 255, 255, 255}, {128, 0, 0, 255}, {0, 128, 0, 255},
}};

RGBA rgba(Pixel p) { return RGBA{p.r, p.g, p.b, p.a}; }

bool sameColour(const Color3B& a, const Color3B& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// The block colour of picture point (x, y) of a 30 x 30 picture, y from the top.
Pixel pictureAt(int x, int y) { return kBlocks[static_cast<size_t>((y / 10) * 3 + x / 10)]; }

class Scale9SpriteTest : public SceneGLTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SceneGLTest::SetUp());
        ASSERT_TRUE(writePng(bundle + "nine.png", 30, 30, pictureAt));
        // The same picture stored turned a quarter clockwise at (4, 2) of a
        // larger sheet: picture x runs down the sheet, picture y leftwards.
        ASSERT_TRUE(writePng(bundle + "turned.png", 40, 40, [](int x, int y) {
            const int px = y - 2;
            const int py = 29 - (x - 4);
            if (px < 0 || px >= 30 || py < 0 || py >= 30) {
                return Pixel{0, 0, 0, 0};
            }
            return pictureAt(px, py);
        }));
        ASSERT_TRUE(writePng(bundle + "bar.png", 50, 40, [](int, int) { return Pixel{255, 255, 255, 255}; }));
    }

    // The sprite's lower-left corner at (20, 20) of the view.
    void place(Scale9Sprite* s, const Size& size)
    {
        s->setAnchorPoint(Vec2::ZERO);
        s->setPosition(20, 20);
        s->setContentSize(size);
    }
};

TEST_F(Scale9SpriteTest, CornersKeepTheirSizeWhileEdgesAndCentreStretch)
{
    Scale9Sprite* s = Scale9Sprite::create("nine.png");
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->getCapInsetsInternal().equals(Rect(10, 10, 10, 10)));
    EXPECT_TRUE(s->getCapInsets().equals(Rect::ZERO));
    EXPECT_TRUE(s->getOriginalSize().equals(Size(30, 30)));
    for (Sprite* slice : {s->getTopLeft(), s->getTop(), s->getTopRight(), s->getLeft(), s->getCentre(), s->getRight(),
                          s->getBottomLeft(), s->getBottom(), s->getBottomRight()}) {
        ASSERT_NE(slice, nullptr);
        EXPECT_TRUE(slice->getContentSize().equals(Size(10, 10)));
    }
    place(s, Size(100, 40));
    drawFrame(s);
    EXPECT_FLOAT_EQ(s->getCentre()->getScaleX(), 8.0f);
    EXPECT_FLOAT_EQ(s->getCentre()->getScaleY(), 2.0f);
    EXPECT_FLOAT_EQ(s->getRight()->getPositionX(), 90.0f);
    EXPECT_FLOAT_EQ(s->getTopRight()->getPositionY(), 30.0f);

    // Each part of the 100 x 40 sprite (inner samples, away from the seams
    // where filtering mixes neighbours), rows from the bottom: (x, y, w, h, block).
    struct Part {
        int x, y, w, h;
        size_t block;
    };
    const Part parts[] = {
        {22, 22, 6, 6, 6},   // bottom-left corner, 10 x 10
        {112, 22, 6, 6, 8},  // bottom-right corner
        {22, 52, 6, 6, 0},   // top-left corner
        {112, 52, 6, 6, 2},  // top-right corner
        {36, 22, 68, 6, 7},  // bottom edge, 80 wide
        {36, 52, 68, 6, 1},  // top edge
        {22, 33, 6, 14, 3},  // left edge, 20 high
        {112, 33, 6, 14, 5}, // right edge
        {36, 33, 68, 14, 4}, // centre
    };
    for (const Part& p : parts) {
        EXPECT_TRUE(ctx().regionIs(p.x, p.y, p.w, p.h, rgba(kBlocks[p.block])))
            << "block " << p.block << " at " << p.x << "," << p.y;
    }
    EXPECT_TRUE(ctx().regionIs(122, 20, 10, 40, RGBA{0, 0, 0, 0})) << "nothing right of the sprite";
    EXPECT_TRUE(ctx().regionIs(20, 62, 100, 10, RGBA{0, 0, 0, 0})) << "nothing above it";

    // Smaller than its two corners: the edges and the centre take negative
    // scales, unclamped.
    s->setContentSize(Size(10, 10));
    drawFrame(s);
    EXPECT_FLOAT_EQ(s->getCentre()->getScaleX(), -1.0f);
    EXPECT_FLOAT_EQ(s->getCentre()->getScaleY(), -1.0f);
}

TEST_F(Scale9SpriteTest, ARegionStoredTurnedDrawsLikeTheUprightOne)
{
    Scale9Sprite* upright = Scale9Sprite::create("nine.png");
    Texture2D* sheet = textures->addImage("turned.png");
    ASSERT_NE(sheet, nullptr);
    SpriteFrame* frame = SpriteFrame::createWithTexture(sheet, Rect(4, 2, 30, 30), true, Vec2::ZERO, Size(30, 30));
    Scale9Sprite* turned = Scale9Sprite::createWithSpriteFrame(frame, Rect(8, 6, 12, 14));
    ASSERT_NE(turned, nullptr);
    upright->setCapInsets(Rect(8, 6, 12, 14));

    // Slice (x, y, w, h) of the region takes the texture origin
    // (4 + 30 - y - h, 2 + x), turned, with its own width and height.
    const Rect expected[] = {
        Rect(4 + 30 - 0 - 6, 2 + 0, 8, 6),     // top-left
        Rect(4 + 30 - 6 - 14, 2 + 20, 10, 14), // right
        Rect(4 + 30 - 20 - 10, 2 + 8, 12, 10), // bottom
    };
    const Sprite* slices[] = {turned->getTopLeft(), turned->getRight(), turned->getBottom()};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(slices[i]->isTextureRectRotated());
        const Rect& r = slices[i]->getTextureRect();
        EXPECT_NEAR(r.origin.x, expected[i].origin.x, 1e-4) << i;
        EXPECT_NEAR(r.origin.y, expected[i].origin.y, 1e-4) << i;
        EXPECT_FLOAT_EQ(r.size.width, expected[i].size.width) << i;
        EXPECT_FLOAT_EQ(r.size.height, expected[i].size.height) << i;
    }

    place(upright, Size(90, 70));
    place(turned, Size(90, 70));
    drawFrame(upright);
    const std::vector<uint8_t> want = ctx().readPixels(0, 0, kSize, kSize);
    drawFrame(turned);
    const std::vector<uint8_t> got = ctx().readPixels(0, 0, kSize, kSize);
    ASSERT_EQ(got.size(), want.size());
    int differing = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        differing += std::abs(int(got[i]) - int(want[i])) > 2;
    }
    // Seams may filter differently; the bulk must agree.
    EXPECT_LT(differing, 90 * 4) << "of " << 90 * 70 * 4 << " channels";
    EXPECT_TRUE(ctx().regionIs(44, 40, 50, 20, rgba(kBlocks[4]))) << "the centre";
}

TEST_F(Scale9SpriteTest, InsetsAsARectangleOrAsFourDistances)
{
    Scale9Sprite* s = Scale9Sprite::create("bar.png");
    ASSERT_NE(s, nullptr);
    s->setPreferredSize(Size(200, 60));
    EXPECT_TRUE(s->getPreferredSize().equals(Size(200, 60)));

    // Each step: the distance set, then the insets in use.
    struct Step {
        void (Scale9Sprite::*set)(float);
        float value;
        Rect insets;
    };
    const Step steps[] = {
        {&Scale9Sprite::setInsetLeft, 4, Rect(4, 0, 46, 40)},
        {&Scale9Sprite::setInsetTop, 5, Rect(4, 5, 46, 35)},
        {&Scale9Sprite::setInsetRight, 6, Rect(4, 5, 40, 35)},
        {&Scale9Sprite::setInsetBottom, 7, Rect(4, 5, 40, 28)},
    };
    for (const Step& step : steps) {
        (s->*step.set)(step.value);
        EXPECT_TRUE(s->getCapInsets().equals(step.insets)) << step.value;
        EXPECT_TRUE(s->getCapInsetsInternal().equals(step.insets)) << step.value;
        // The rebuild starts from the region's size; the size asked for stays.
        EXPECT_TRUE(s->getContentSize().equals(Size(200, 60))) << step.value;
    }
    EXPECT_FLOAT_EQ(s->getInsetLeft(), 4);
    EXPECT_FLOAT_EQ(s->getInsetBottom(), 7);
    EXPECT_TRUE(s->getBottomRight()->getContentSize().equals(Size(6, 7)));

    // All four back at 0: the thirds again.
    for (auto set : {&Scale9Sprite::setInsetLeft, &Scale9Sprite::setInsetTop, &Scale9Sprite::setInsetRight,
                     &Scale9Sprite::setInsetBottom}) {
        (s->*set)(0);
    }
    EXPECT_TRUE(s->getCapInsets().equals(Rect::ZERO));
    EXPECT_TRUE(s->getCapInsetsInternal().equals(Rect(50.0f / 3, 40.0f / 3, 50.0f / 3, 40.0f / 3)));

    // A new frame takes its own region and forgets the distances.
    s->setInsetLeft(4);
    s->setSpriteFrame(SpriteFrame::create("nine.png", Rect(0, 0, 30, 30)));
    EXPECT_FLOAT_EQ(s->getInsetLeft(), 0);
    EXPECT_TRUE(s->getCapInsetsInternal().equals(Rect(10, 10, 10, 10)));
    EXPECT_TRUE(s->getOriginalSize().equals(Size(30, 30)));
}

TEST_F(Scale9SpriteTest, ColourAndOpacityReachEverySliceAndOutliveARebuild)
{
    Scale9Sprite* s = Scale9Sprite::create("nine.png");
    s->setColor(Color3B(10, 20, 30));
    s->setOpacity(99);
    s->setCapInsets(Rect(5, 5, 20, 20));
    int slices = 0;
    for (Node* child : s->getBatchNode()->getChildren()) {
        ++slices;
        EXPECT_TRUE(sameColour(child->getColor(), Color3B(10, 20, 30)));
        EXPECT_EQ(child->getOpacity(), 99);
    }
    EXPECT_EQ(slices, 9);
    EXPECT_TRUE(sameColour(s->getColor(), Color3B(10, 20, 30)));

    // Drawn: a white picture tinted by the colour, faded by the opacity.
    Scale9Sprite* white = Scale9Sprite::create("bar.png");
    place(white, Size(60, 60));
    white->setColor(Color3B(255, 0, 0));
    drawFrame(white);
    EXPECT_TRUE(ctx().regionIs(25, 25, 50, 50, RGBA{255, 0, 0, 255}));

    // An empty sprite has nothing to colour.
    Scale9Sprite* empty = Scale9Sprite::create();
    empty->setColor(Color3B(1, 2, 3));
    empty->setOpacity(3);
    EXPECT_TRUE(sameColour(empty->getColor(), Color3B::WHITE));
    EXPECT_EQ(empty->getOpacity(), 255);
}

TEST_F(Scale9SpriteTest, ANewSpriteWithOtherInsetsLeavesTheOriginalWhole)
{
    Scale9Sprite* s = Scale9Sprite::create("nine.png");
    Scale9Sprite* other = s->resizableSpriteWithCapInsets(Rect(5, 5, 20, 20));
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other->getBatchNode(), s->getBatchNode());
    EXPECT_EQ(other->getBatchNode()->getTexture(), s->getBatchNode()->getTexture());
    EXPECT_TRUE(other->getCapInsetsInternal().equals(Rect(5, 5, 20, 20)));
    EXPECT_EQ(s->getBatchNode()->getChildrenCount(), 9);
    EXPECT_EQ(s->getBatchNode()->getParent(), s);
    EXPECT_EQ(other->getBatchNode()->getParent(), other);

    Node* root = Node::create();
    place(s, Size(30, 30));
    root->addChild(s);
    other->setAnchorPoint(Vec2::ZERO);
    other->setPosition(100, 20);
    root->addChild(other);
    drawFrame(root);
    EXPECT_TRUE(ctx().regionIs(22, 22, 6, 6, rgba(kBlocks[6])));
    EXPECT_TRUE(ctx().regionIs(101, 21, 3, 3, rgba(kBlocks[6])));
}

TEST_F(Scale9SpriteTest, NothingToSliceDrawsNothingAndSaysWhy)
{
    // The sprite from each source, and what the log says.
    struct Case {
        const char* name;
        Scale9Sprite* (*make)();
        const char* log;
    };
    const Case cases[] = {
        {"missing file", [] { return Scale9Sprite::create("missing.png"); }, "the batch node has no texture"},
        {"region with no area", [] { return Scale9Sprite::create("nine.png", Rect(5, 5, 0, 10)); },
         "the region has no area"},
        {"null batch node",
         [] {
             Scale9Sprite* s = Scale9Sprite::create("nine.png");
             s->updateWithBatchNode(nullptr, Rect(0, 0, 30, 30), false, Rect::ZERO);
             return s;
         },
         "the batch node is null"},
        {"frame name the cache lacks", [] { return Scale9Sprite::createWithSpriteFrameName("nope.png"); },
         "Scale9Sprite::initWithSpriteFrameName: SpriteFrame[nope.png] must not be null"},
    };
    for (const Case& c : cases) {
        takeLog();
        Scale9Sprite* s = c.make();
        ASSERT_NE(s, nullptr) << c.name;
        const std::string said = takeLog();
        EXPECT_NE(said.find(c.log), std::string::npos) << c.name << ": " << said;
        EXPECT_EQ(s->getChildrenCount(), 0) << c.name;
        EXPECT_EQ(s->getCentre(), nullptr) << c.name;
        place(s, Size(60, 60));
        drawFrame(s);
        EXPECT_TRUE(ctx().regionIs(0, 0, 100, 100, RGBA{0, 0, 0, 0})) << c.name;
        // Still usable: a frame fills it.
        s->setSpriteFrame(SpriteFrame::create("nine.png", Rect(0, 0, 30, 30)));
        EXPECT_EQ(s->getBatchNode()->getChildrenCount(), 9) << c.name;
    }

    // A null frame: the frame creators fail, and say so.
    takeLog();
    EXPECT_EQ(Scale9Sprite::createWithSpriteFrame(nullptr), nullptr);
    EXPECT_EQ(Scale9Sprite::createWithSpriteFrame(nullptr, Rect(1, 1, 1, 1)), nullptr);
    const std::string log = takeLog();
    EXPECT_NE(log.find("Scale9Sprite::initWithSpriteFrame: Invalid spriteFrame for sprite\n"), std::string::npos);
    EXPECT_NE(log.find("Scale9Sprite::initWithSpriteFrame: spriteFrame can't be null\n"), std::string::npos);
}

TEST_F(Scale9SpriteTest, AFrameByNameFromTheCache)
{
    SpriteFrameCache::getInstance()->addSpriteFrame(SpriteFrame::create("nine.png", Rect(10, 10, 20, 20)), "part");
    Scale9Sprite* s = Scale9Sprite::createWithSpriteFrameName("part", Rect(2, 3, 4, 5));
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->getSpriteRect().equals(Rect(10, 10, 20, 20)));
    EXPECT_TRUE(s->getCapInsets().equals(Rect(2, 3, 4, 5)));
    EXPECT_TRUE(s->getTopLeft()->getTextureRect().equals(Rect(10, 10, 2, 3)));
    EXPECT_TRUE(s->getBottomRight()->getTextureRect().equals(Rect(16, 18, 14, 12)));
    EXPECT_TRUE(s->getAnchorPoint().equals(Vec2(0.5f, 0.5f)));
}

} // namespace
