// Sprite frames: points and pixels through the content scale factor, frames
// of file names, and copies.

#include "kite/renderer/Texture2D.h"
#include "kite/scene/SpriteFrame.h"
#include "sheet_test_support.h"

#include <gtest/gtest.h>

using namespace kite;
using namespace kite::test;

namespace {

class SpriteFrameTest : public SceneGLTest {
protected:
    void SetUp() override
    {
        SceneGLTest::SetUp();
        ASSERT_TRUE(writeSheetImage(bundle + "a.png"));
    }
};

TEST_F(SpriteFrameTest, PointsAndPixelsFollowTheFactorAtTheTimeOfTheCall)
{
    // Set before the frame is made, because creation turns the rectangle's points into pixels with
    // the factor of that moment: 10 becomes 20 and 20 becomes 40.
    loop.contentScaleFactor = 2.0f;
    Texture2D* t = textures->addImage("a.png");
    SpriteFrame* f = SpriteFrame::createWithTexture(t, Rect(10, 10, 20, 20));
    EXPECT_TRUE(f->getRectInPixels().equals(Rect(20, 20, 40, 40)));
    EXPECT_TRUE(f->getOriginalSizeInPixels().equals(Size(40, 40)));
    EXPECT_TRUE(f->getOriginalSize().equals(Size(20, 20)));
    EXPECT_TRUE(f->getOffset().equals(Vec2::ZERO));
    EXPECT_FALSE(f->isRotated());

    // This changes the size in points alone; the pixel size keeps the 40 by 40 from creation.
    f->setOriginalSize(Size(5, 5));
    EXPECT_TRUE(f->getOriginalSizeInPixels().equals(Size(40, 40)));
    f->setOffset(Vec2(3, 4));
    EXPECT_TRUE(f->getOffsetInPixels().equals(Vec2(6, 8)));
    // Setting pixels updates the points as well, divided by 2.
    f->setRectInPixels(Rect(2, 2, 8, 8));
    EXPECT_TRUE(f->getRect().equals(Rect(1, 1, 4, 4)));

    // A copy shares the texture and recomputes points with the factor of now.
    loop.contentScaleFactor = 4.0f;
    // Counted just before cloning, so the difference is the copy's own hold on the texture.
    const unsigned int before = t->getReferenceCount();
    SpriteFrame* copy = f->clone();
    EXPECT_EQ(copy->getTexture(), t);
    EXPECT_EQ(t->getReferenceCount(), before + 1);
    EXPECT_TRUE(copy->getRectInPixels().equals(Rect(2, 2, 8, 8)));
    // The pixels are copied and divided by the new factor: 2 / 4 = 0.5 and 8 / 4 = 2.
    EXPECT_TRUE(copy->getRect().equals(Rect(0.5f, 0.5f, 2, 2)));
}

TEST_F(SpriteFrameTest, AFrameOfAFileNameAsksTheCacheEachTime)
{
    SpriteFrame* f = SpriteFrame::create("a.png", Rect(0, 0, 8, 8));
    // The frame stores just the file name, and asking for its texture loads it through the cache.
    EXPECT_EQ(f->getStoredTexture(), nullptr);
    Texture2D* t = f->getTexture();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t, textures->getTextureForKey("a.png"));
    EXPECT_EQ(f->getTexture(), t);

    SpriteFrame* none = SpriteFrame::create("", Rect(0, 0, 8, 8));
    EXPECT_EQ(none->getTexture(), nullptr);
}

} // namespace
