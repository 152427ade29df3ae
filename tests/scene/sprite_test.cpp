// Sprites drawn on the headless context and read back as pixels: from a real
// PNG and from frames of a real sheet (upright, turned, trimmed), flipped,
// coloured and faded; the quad and texture coordinates they compute; their
// recycled memory; and the refusals that leave a sprite drawing nothing.

#include "kite/foundation/Log.h"
#include "kite/renderer/Texture2D.h"
#include "kite/scene/Sprite.h"
#include "kite/scene/SpriteFrame.h"
#include "kite/scene/SpriteFrameCache.h"
#include "sheet_test_support.h"
#include "support/GLCallCounter.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kite;
using namespace kite::test;

namespace {

// Colours as read back from the context. The kRedPx family used below to write the PNG is
// separate.
const RGBA kRed{255, 0, 0, 255};
const RGBA kGreen{0, 255, 0, 255};
const RGBA kBlue{0, 0, 255, 255};
const RGBA kWhite{255, 255, 255, 255};
const RGBA kClear{0, 0, 0, 0};

// Set-up leaves two sources in the bundle for the tests to draw from: quads.png, whose four
// colours show which way round it was drawn, and a sheet with four frames. The tests load them
// themselves, so the texture and frame caches are exercised each time.
class SpriteTest : public SceneGLTest {
protected:
    void SetUp() override
    {
        SceneGLTest::SetUp();
        // 32 x 32: red top-left, green top-right, blue bottom-left, white bottom-right.
        ASSERT_TRUE(writePng(bundle + "quads.png", 32, 32, [](int x, int y) {
            // Rows of the image count from the top, whereas positions read back from the context
            // count from the bottom.
            if (y < 16) {
                return x < 16 ? kRedPx : kGreenPx;
            }
            return x < 16 ? kBluePx : kWhitePx;
        }));
        ASSERT_TRUE(writeSheetImage(bundle + "sheet.png"));
        // "turned.png" gives its size as it looks upright, 16 by 8, though it is stored turned and
        // takes up 8 by 16 in the image. "trimmed.png" uses the same pixels as "flat.png" but
        // places them in a larger box, so the two differ in layout alone.
        const std::string frames =
            format2Frame("flat.png", "{{0,0},{16,8}}", "{0,0}", "{16,8}", false) +
            format2Frame("turned.png", "{{32,0},{16,8}}", "{0,0}", "{16,8}", true) +
            format2Frame("trimmed.png", "{{0,0},{16,8}}", "{2,0}", "{24,12}", false) +
            format2Frame("blue.png", "{{0,32},{8,8}}", "{0,0}", "{8,8}", false);
        kite_test::spit(bundle + "sheet.plist", sheetDocument(frames, 2, "sheet.png"));
        // Empties the log after set-up, since several tests compare the whole text.
        takeLog();
    }

    // The four quadrants of quads.png drawn centred at (cx, cy).
    void expectQuadrants(int cx, int cy, RGBA tl, RGBA tr, RGBA bl, RGBA br)
    {
        EXPECT_TRUE(ctx().regionIs(cx - 14, cy + 2, 12, 12, tl));
        EXPECT_TRUE(ctx().regionIs(cx + 2, cy + 2, 12, 12, tr));
        EXPECT_TRUE(ctx().regionIs(cx - 14, cy - 14, 12, 12, bl));
        EXPECT_TRUE(ctx().regionIs(cx + 2, cy - 14, 12, 12, br));
    }
};

// One sprite goes through all the states, so each is undone before the next is checked; a flip
// left on would swap the colours expected later.
TEST_F(SpriteTest, APngSpriteDrawsItsImageFlippedColouredAndFaded)
{
    Sprite* sprite = Sprite::create("quads.png");
    ASSERT_NE(sprite, nullptr);
    EXPECT_TRUE(sprite->getTextureRect().equals(Rect(0, 0, 32, 32)));
    EXPECT_TRUE(sprite->getContentSize().equals(Size(32, 32)));
    sprite->setPosition(64, 64);

    drawFrame(sprite);
    expectQuadrants(64, 64, kRed, kGreen, kBlue, kWhite);
    EXPECT_TRUE(ctx().regionIs(10, 10, 20, 20, kClear));

    sprite->setFlippedX(true);
    drawFrame(sprite);
    expectQuadrants(64, 64, kGreen, kRed, kWhite, kBlue);
    sprite->setFlippedX(false);
    sprite->setFlippedY(true);
    drawFrame(sprite);
    expectQuadrants(64, 64, kBlue, kWhite, kRed, kGreen);
    sprite->setFlippedY(false);

    // The tint multiplies each channel. Red and white keep their red part and both come out red,
    // while green and blue have none and turn black, still opaque.
    sprite->setColor(Color3B(255, 0, 0));
    drawFrame(sprite);
    expectQuadrants(64, 64, kRed, RGBA{0, 0, 0, 255}, RGBA{0, 0, 0, 255}, kRed);

    // Without going back to white, the green channel checked below would be 0.
    sprite->setColor(Color3B(255, 255, 255));
    sprite->setOpacity(128);
    drawFrame(sprite);
    // Over transparent black, either blend mode leaves the white quarter at half strength.
    const RGBA px = ctx().pixelAt(72, 56);
    EXPECT_NEAR(px.r, 128, 3);
    EXPECT_NEAR(px.g, 128, 3);
}

TEST_F(SpriteTest, SheetFramesUprightTurnedAndTrimmedLookAlike)
{
    SpriteFrameCache::getInstance()->addSpriteFramesWithFile("sheet.plist");
    // Checked first so that a sheet that failed to load is reported here and not as a missing
    // sprite.
    ASSERT_NE(SpriteFrameCache::getInstance()->getSpriteFrameByName("turned.png"), nullptr);

    Node* root = Node::create();
    Sprite* flat = Sprite::createWithSpriteFrameName("flat.png");
    Sprite* turned = Sprite::createWithSpriteFrameName("turned.png");
    Sprite* trimmed = Sprite::createWithSpriteFrameName("trimmed.png");
    ASSERT_TRUE(flat && turned && trimmed);
    EXPECT_TRUE(turned->isTextureRectRotated());
    // The content size is the upright one, so layout does not depend on how the frame is stored.
    EXPECT_TRUE(turned->getContentSize().equals(Size(16, 8)));
    flat->setPosition(40, 40);
    turned->setPosition(40, 100);
    trimmed->setPosition(100, 100);
    root->addChild(flat);
    root->addChild(turned);
    root->addChild(trimmed);

    // The trimmed frame sits in a 24 x 12 box, 2 points right of centre.
    EXPECT_TRUE(trimmed->getContentSize().equals(Size(24, 12)));
    // Half the spare room plus the frame's offset: (24 - 16) / 2 + 2 = 6 across and (12 - 8) / 2 +
    // 0 = 2 up.
    EXPECT_TRUE(trimmed->getOffsetPosition().equals(Vec2(6, 2)));

    drawFrame(root);
    // Both sprites are centred at x = 40 and 16 wide, so one set of columns serves both: red from
    // 32 to 40, green from 40 to 48, and nothing left of 32. A wrong turn would show up in the row
    // at y = 100.
    for (int y : {40, 100}) {
        EXPECT_TRUE(ctx().regionIs(33, y - 3, 6, 6, kRed)) << y;
        EXPECT_TRUE(ctx().regionIs(41, y - 3, 6, 6, kGreen)) << y;
        EXPECT_TRUE(ctx().regionIs(26, y - 3, 4, 6, kClear)) << y;
    }
    // Trimmed: box (88, 94)-(112, 106), picture at (94, 96)-(110, 104).
    EXPECT_TRUE(ctx().regionIs(95, 97, 6, 6, kRed));
    EXPECT_TRUE(ctx().regionIs(103, 97, 6, 6, kGreen));
    EXPECT_TRUE(ctx().regionIs(89, 97, 4, 6, kClear));

    // Flipping the turned frame mirrors it like the upright one.
    flat->setFlippedX(true);
    turned->setFlippedX(true);
    drawFrame(root);
    for (int y : {40, 100}) {
        EXPECT_TRUE(ctx().regionIs(33, y - 3, 6, 6, kGreen)) << y;
        EXPECT_TRUE(ctx().regionIs(41, y - 3, 6, 6, kRed)) << y;
    }
}

TEST_F(SpriteTest, TextureCoordinatesAndOffsetsFollowFlipsAndRotation)
{
    Texture2D* sheet = textures->addImage("sheet.png");
    ASSERT_NE(sheet, nullptr);
    Sprite* s = Sprite::createWithTexture(sheet, Rect(0, 0, 16, 8));
    // A copy of the quad, so it keeps the coordinates from before the flip.
    const V3F_C4B_T2F_Quad before = s->getQuad();
    s->setFlippedX(true);
    EXPECT_FLOAT_EQ(s->getQuad().bl.texCoords.u, before.br.texCoords.u);
    EXPECT_FLOAT_EQ(s->getQuad().br.texCoords.u, before.bl.texCoords.u);
    EXPECT_FLOAT_EQ(s->getQuad().bl.texCoords.v, before.bl.texCoords.v);

    Sprite* r = Sprite::createWithTexture(sheet, Rect(32, 0, 16, 8), true);
    const V3F_C4B_T2F_Quad turned = r->getQuad();
    r->setFlippedX(true);
    // In a turned frame the picture's horizontal direction runs along v in the texture. Mirroring
    // it therefore swaps v between left and right and leaves u, the reverse of the upright case
    // above.
    EXPECT_FLOAT_EQ(r->getQuad().bl.texCoords.v, turned.br.texCoords.v);
    EXPECT_FLOAT_EQ(r->getQuad().bl.texCoords.u, turned.bl.texCoords.u);

    // Offset (4, 0), original 100 x 100, rect 50 x 50.
    SpriteFrame* frame = SpriteFrame::createWithTexture(sheet, Rect(0, 0, 50, 50), false, Vec2(4, 0), Size(100, 100));
    Sprite* o = Sprite::createWithSpriteFrame(frame);
    // (100 - 50) / 2 = 25 of spare room on each side, plus the offset: 25 + 4 = 29 across and 25
    // up. Flipping negates the offset across, giving 25 - 4 = 21.
    EXPECT_TRUE(o->getOffsetPosition().equals(Vec2(29, 25)));
    o->setFlippedX(true);
    EXPECT_TRUE(o->getOffsetPosition().equals(Vec2(21, 25)));
    EXPECT_TRUE(o->isFrameDisplayed(frame));
    SpriteFrame* shown = o->getSpriteFrame();
    EXPECT_TRUE(shown->getOriginalSizeInPixels().equals(Size(100, 100)));
    // The sprite is still flipped here, yet the frame it hands out has the offset as given and not
    // its mirrored value. Otherwise putting the frame back would mirror the offset twice.
    EXPECT_TRUE(shown->getOffsetInPixels().equals(Vec2(4, 0)));
}

TEST_F(SpriteTest, SpritesWithoutATextureShareTheWhiteTexture)
{
    Sprite* a = Sprite::create();
    Sprite* b = Sprite::create("");
    ASSERT_TRUE(a && b);
    // One entry for two sprites: having no file name at all is normal, while an empty one is
    // logged. Both end up with the same white texture.
    EXPECT_EQ(takeLog(), "Sprite::initWithFile: filename must not be null\n");
    ASSERT_NE(a->getTexture(), nullptr);
    EXPECT_EQ(a->getTexture(), b->getTexture());
    EXPECT_EQ(a->getTexture(), textures->getTextureForKey(Sprite::WHITE_TEXTURE_KEY));
    EXPECT_TRUE(a->getTextureRect().equals(Rect::ZERO));
    EXPECT_TRUE(a->getContentSize().equals(Size::ZERO));
    EXPECT_TRUE(a->getAnchorPoint().equals(Vec2(0.5f, 0.5f)));
    EXPECT_EQ(a->getQuad().tl.colors.a, 255);

    // Stretched over a rectangle, the white texture draws white.
    a->setTextureRect(Rect(0, 0, 20, 20));
    a->setPosition(30, 30);
    drawFrame(a);
    EXPECT_TRUE(ctx().regionIs(22, 22, 16, 16, kWhite));
}

// There are two kinds of refusal. A file that does not load still gives a sprite, just an empty
// one; an unknown frame name, a null texture or a null frame gives no sprite at all.
TEST_F(SpriteTest, RefusalsLogAndLeaveASpriteThatDrawsNothing)
{
    // A file that does not load gives the cache's empty placeholder (logged by the cache).
    Sprite* missing = Sprite::create("missing.png");
    ASSERT_NE(missing, nullptr);
    EXPECT_NE(takeLog().find("missing.png"), std::string::npos);
    EXPECT_TRUE(missing->getTextureRect().equals(Rect::ZERO));
    missing->setPosition(64, 64);
    drawFrame(missing);
    EXPECT_TRUE(ctx().regionIs(40, 40, 48, 48, kClear));
    EXPECT_EQ(Sprite::createWithSpriteFrameName("nope.png"), nullptr);
    EXPECT_EQ(takeLog(), "Sprite::createWithSpriteFrameName: Invalid spriteFrameName [nope.png]\n");
    EXPECT_EQ(Sprite::createWithTexture(nullptr), nullptr);
    EXPECT_EQ(takeLog(), "Sprite::initWithTexture: Invalid texture\n");
    EXPECT_EQ(Sprite::createWithSpriteFrame(nullptr), nullptr);

    Sprite* sprite = Sprite::create("quads.png");
    sprite->setPosition(64, 64);
    // An unknown frame name changes nothing on an existing sprite: it keeps its 32 by 32
    // rectangle. Setting a texture by a bad name, in the loop below, empties the rectangle
    // instead.
    sprite->setSpriteFrame("nope.png");
    EXPECT_EQ(takeLog(), "Invalid spriteFrameName: nope.png");
    EXPECT_TRUE(sprite->getTextureRect().equals(Rect(0, 0, 32, 32)));

    // An empty name or a file that does not load: logged, and nothing drawn.
    for (const char* name : {"", "missing.png"}) {
        Sprite* s = Sprite::create("quads.png");
        s->setPosition(64, 64);
        s->setTexture(std::string(name));
        EXPECT_NE(takeLog(), "") << name;
        EXPECT_TRUE(s->getTextureRect().equals(Rect::ZERO)) << name;
        drawFrame(s);
        EXPECT_TRUE(ctx().regionIs(40, 40, 48, 48, kClear)) << name;
    }
}

TEST_F(SpriteTest, SpritesOfOneTextureAreOneDrawAnotherTextureBreaksTheRun)
{
    Texture2D* sheet = textures->addImage("sheet.png");
    Node* root = Node::create();
    for (int i = 0; i < 3; ++i) {
        Sprite* s = Sprite::createWithTexture(sheet, Rect(0, 32, 8, 8));
        s->setPosition(20 + 20 * i, 20);
        root->addChild(s);
    }
    {
        // Each counter lives for one drawn frame, so its count does not include the draws of the
        // others.
        test::GLCallCounter counter;
        drawFrame(root);
        EXPECT_EQ(counter.count("glDrawElements"), 1);
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(ctx().regionIs(17 + 20 * i, 17, 6, 6, kBlue)) << i;
    }
    Sprite* other = Sprite::create("quads.png");
    other->setPosition(100, 100);
    // Added last with the same order as the blue sprites, it is drawn after all three: one run of
    // blue and one of its own.
    root->addChild(other, 0);
    {
        test::GLCallCounter counter;
        drawFrame(root);
        EXPECT_EQ(counter.count("glDrawElements"), 2);
    }
    // The third blue sprite drawn after the other texture: three runs.
    root->reorderChild(root->getChildren().at(2), 1);
    test::GLCallCounter counter;
    drawFrame(root);
    EXPECT_EQ(counter.count("glDrawElements"), 3);
    EXPECT_EQ(renderer->getDrawnBatches(), 3);
    EXPECT_TRUE(ctx().regionIs(57, 17, 6, 6, kBlue));
}

TEST_F(SpriteTest, ASpriteOutsideTheWindowQueuesNothing)
{
    Sprite* sprite = Sprite::create("quads.png");
    // The 32 by 32 sprite spans -216 to -184 on both axes, well clear of the window.
    sprite->setPosition(-200, -200);
    test::GLCallCounter counter;
    drawFrame(sprite);
    EXPECT_FALSE(sprite->isInsideBounds());
    EXPECT_EQ(counter.count("glDrawElements"), 0);
}

// Sprites keep their own release: one that a sibling's draw takes away lives
// until the visit ends, and goes then.
TEST_F(SpriteTest, ASpriteTakenAwayDuringAVisitLivesUntilTheVisitEnds)
{
    // A node whose draw calls a function, which lets the test act in the middle of a visit. The
    // function must be set before the visit, since calling an empty std::function throws.
    struct Hook : Node {
        std::function<void()> run;
        void draw(Renderer*, const Mat4&, bool) override { run(); }
    };
    Node* root = Node::create();
    // The root was autoreleased on creation, and clearing the pool below would destroy it without
    // this reference.
    root->retain();
    auto* taker = autoreleased(new Hook());
    Sprite* sprite = Sprite::create();
    auto* checker = autoreleased(new Hook());
    root->addChild(taker);
    root->addChild(sprite);
    root->addChild(checker);
    PoolManager::getInstance()->getCurrentPool()->clear();  // the root is all that holds the sprite

    // Counted after the pool was cleared, so objects waiting for their release do not blur the
    // comparison.
    const int32_t live = Ref::liveObjectCount;
    int32_t liveAfterRemoval = 0;
    int32_t liveAtLast = 0;
    // Children of equal order are drawn in the order they were added: the taker removes the sprite
    // before its turn, and the checker runs after it. An unchanged count at both points means that
    // the sprite is still alive.
    taker->run = [&] {
        root->removeChild(sprite, true);
        liveAfterRemoval = Ref::liveObjectCount;
    };
    checker->run = [&] { liveAtLast = Ref::liveObjectCount; };
    root->visit(renderer.get(), Mat4::IDENTITY, true);
    renderer->render();
    EXPECT_EQ(liveAfterRemoval, live);
    EXPECT_EQ(liveAtLast, live);
    EXPECT_LT(Ref::liveObjectCount, live);
    EXPECT_EQ(root->getChildrenCount(), 2);
    root->release();
}

TEST_F(SpriteTest, ReleasedSpritesAndFramesLeaveTheirMemoryForTheNext)
{
#if KITE_NO_POOLS
    GTEST_SKIP() << "pools bypassed in this build";
#else
    // Memory queued by earlier tests goes first; take it out of the way.
    std::vector<Sprite*> queued;
    // Taking blocks until the pool is empty leaves the one released next as the sole candidate for
    // reuse. They are held in the vector and given back after the comparison, because returning
    // them sooner would put them in the queue too.
    while (Sprite::poolSize() > 0) {
        queued.push_back(Sprite::poolNew());
    }
    Sprite* first = Sprite::poolNew();
    first->init();
    // The address is kept as a plain pointer because the sprite is gone after the release and may
    // just be compared by address.
    void* memory = first;
    first->release();
    Sprite* second = Sprite::create();
    EXPECT_EQ(static_cast<void*>(second), memory);
    // Reused memory must start again with a count of one and not carry over the old object's.
    EXPECT_EQ(second->getReferenceCount(), 1u);
    for (Sprite* s : queued) {
        s->release();
    }

    SpriteFrame* a = SpriteFrame::poolNew();
    SpriteFrame* b = SpriteFrame::poolNew();
    SpriteFrame* c = SpriteFrame::poolNew();
    void* order[3] = {a, b, c};
    // Measured after the three were taken and before they go back, so it is the number of blocks
    // that stand ahead of them in the queue. With 2 waiting, two takes clear those and the next
    // three must return a, b and c in that order.
    const size_t before = SpriteFrame::poolSize();
    a->release();
    b->release();
    c->release();
    // Oldest first.
    std::vector<SpriteFrame*> again;
    for (size_t i = 0; i < before; ++i) {
        again.push_back(SpriteFrame::poolNew());  // what was queued earlier
    }
    for (void* expected : order) {
        SpriteFrame* f = SpriteFrame::poolNew();
        EXPECT_EQ(static_cast<void*>(f), expected);
        again.push_back(f);
    }
    // The blocks ahead and the three released are all taken now, so nothing else can have been
    // queued.
    EXPECT_EQ(SpriteFrame::poolSize(), 0u);
    for (SpriteFrame* f : again) {
        f->release();
    }
#endif
}

} // namespace
