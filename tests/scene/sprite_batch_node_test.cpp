// Sprite batch nodes: the atlas kept in drawing order as sprites come, go and
// change order; one draw for the whole batch, with the same pixels as the
// same sprites drawn alone; and the children it refuses.

#include "kite/renderer/Texture2D.h"
#include "kite/renderer/TextureAtlas.h"
#include "kite/scene/Sprite.h"
#include "kite/scene/SpriteBatchNode.h"
#include "sheet_test_support.h"
#include "support/GLCallCounter.h"

#include <gtest/gtest.h>

using namespace kite;
using namespace kite::test;

namespace {

// Sprites cut from one sheet are put into batch nodes, and the checks compare three views of the
// result: the sprite's own index and batch pointer, the atlas's quads and counts, and the pixels
// or draw calls of a frame. Changes of order, position and visibility reach the quads when the
// batch is visited, so a test calls drawFrame before it reads them, while adding and removing
// sprites show at once. Sprites and batches come from the autorelease pool, which keeps them valid
// until it is cleared, even after they are removed from a parent.
class SpriteBatchNodeTest : public SceneGLTest {
protected:
    void SetUp() override
    {
        SceneGLTest::SetUp();
        ASSERT_TRUE(writeSheetImage(bundle + "sheet.png"));
        // A second texture, there to be refused by batches of the sheet.
        ASSERT_TRUE(writePng(bundle + "other.png", 4, 4, [](int, int) { return kWhitePx; }));
        sheet = textures->addImage("sheet.png");
        ASSERT_NE(sheet, nullptr);
    }

    // The blue square is one solid colour and 8 x 8, so a sprite at (50, 50) covers 46 to 54 both
    // ways.
    Sprite* blue() { return Sprite::createWithTexture(sheet, Rect(0, 32, 8, 8)); }

    // Lists the atlas indexes in the order of the descendants; 0, 1, 2 means that both orders
    // agree.
    std::vector<ssize_t> indexes(SpriteBatchNode* batch)
    {
        std::vector<ssize_t> out;
        for (Sprite* s : batch->getDescendants()) {
            out.push_back(s->getAtlasIndex());
        }
        return out;
    }

    // Borrowed from the texture cache, which the base fixture releases in TearDown.
    Texture2D* sheet = nullptr;
};

TEST_F(SpriteBatchNodeTest, OneDrawGivesTheSamePixelsAsTheSpritesDrawnAlone)
{
    // The same nine sprites (some turned, scaled, flipped, faded), once on
    // their own and once in a batch node.
    auto build = [this](Node* parent) {
        // Lays out a 3 x 3 grid, 70 points apart. For i = 5 that is column 2, row 1: position
        // (170, 100), scale 1.5, flipped. Each third sprite shows the same picture from its turned
        // copy on the sheet.
        for (int i = 0; i < 9; ++i) {
            Sprite* s = i % 3 == 0 ? Sprite::createWithTexture(sheet, Rect(32, 0, 16, 8), true)
                                   : Sprite::createWithTexture(sheet, Rect(0, 0, 16, 8));
            s->setPosition(30 + 70 * (i % 3), 30 + 70 * (i / 3));
            s->setScale(1.0f + 0.5f * (i % 2));
            s->setRotation(i == 4 ? 90.0f : 0.0f);
            s->setFlippedY(i == 5);
            s->setOpacity(i == 7 ? 100 : 255);
            parent->addChild(s);
        }
    };
    Node* alone = Node::create();
    build(alone);
    SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(sheet);
    build(batch);

    std::vector<uint8_t> expected;
    {
        GLCallCounter counter;
        drawFrame(alone);
        // The renderer joins neighbouring sprites of one texture by itself, so even the nine
        // separate ones take a single draw.
        EXPECT_EQ(counter.count("glDrawElements"), 1);
        expected = ctx().readPixels(0, 0, kSize, kSize);
    }
    GLCallCounter counter;
    drawFrame(batch);
    EXPECT_EQ(counter.count("glDrawElements"), 1);
    EXPECT_EQ(renderer->getDrawnBatches(), 1);
    const std::vector<uint8_t> got = ctx().readPixels(0, 0, kSize, kSize);
    // The sizes must match before the loop indexes both buffers.
    ASSERT_EQ(got.size(), expected.size());
    int differing = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        // A byte may differ by up to 2 levels, which leaves room for rounding between the two ways
        // of drawing.
        differing += std::abs(int(got[i]) - int(expected[i])) > 2;
    }
    EXPECT_EQ(differing, 0);
    // Two empty frames would also be equal, so this makes sure something was drawn: sprite 0
    // covers x 22 to 38 and y 26 to 34, with red up to x 30.
    EXPECT_TRUE(ctx().regionIs(25, 28, 4, 4, RGBA{255, 0, 0, 255}));

    // Moving a batched sprite rewrites its quad only.
    Sprite* moved = static_cast<Sprite*>(batch->getChildren().at(1));
    moved->setPosition(200, 200);
    drawFrame(batch);
    // Sprite 1 has scale 1.5, so it measures 24 x 12 and now covers x 188 to 212; its red half
    // ends at x 200, just right of the probe.
    EXPECT_TRUE(ctx().regionIs(196, 198, 3, 3, RGBA{255, 0, 0, 255}));
}

TEST_F(SpriteBatchNodeTest, TheAtlasGrowsByAThird)
{
    SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(sheet, 0);
    // A capacity of 0 is replaced by a default of 29.
    EXPECT_EQ(batch->getTextureAtlas()->getCapacity(), 29);
    for (int i = 0; i < 29; ++i) {
        batch->addChild(blue());
    }
    EXPECT_EQ(batch->getTextureAtlas()->getCapacity(), 29);
    batch->addChild(blue());
    // 40 is four thirds of 30, the count with the new sprite included; four thirds of the old 29
    // would give only 38.
    EXPECT_EQ(batch->getTextureAtlas()->getCapacity(), 40);
    EXPECT_EQ(batch->getTextureAtlas()->getTotalQuads(), 30);
}

TEST_F(SpriteBatchNodeTest, TheAtlasFollowsTheTreeInDrawingOrder)
{
    SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(sheet);
    Sprite* parent = blue();
    Sprite* c1 = blue();
    Sprite* c2 = blue();
    parent->addChild(c1);
    parent->addChild(c2);
    // Adding a sprite that already has children brings in the whole subtree, the parent first and
    // then its children in the order they were added.
    batch->addChild(parent);
    EXPECT_EQ(batch->getTextureAtlas()->getTotalQuads(), 3);
    EXPECT_EQ(parent->getAtlasIndex(), 0);
    EXPECT_EQ(c1->getAtlasIndex(), 1);
    EXPECT_EQ(c2->getAtlasIndex(), 2);

    // A child taken under z -1 moves its quad before its parent's at the next visit.
    parent->reorderChild(c2, -1);
    // reorderChild alone is not enough for the checks below; the visit in drawFrame moves the
    // quads.
    drawFrame(batch);
    EXPECT_EQ(c2->getAtlasIndex(), 0);
    EXPECT_EQ(parent->getAtlasIndex(), 1);
    EXPECT_EQ(c1->getAtlasIndex(), 2);
    EXPECT_EQ(indexes(batch), (std::vector<ssize_t>{0, 1, 2}));
    EXPECT_EQ(batch->getDescendants()[0], c2);

    // Removing the middle sprite of three moves the last one down.
    SpriteBatchNode* row = SpriteBatchNode::createWithTexture(sheet);
    Sprite* s[3] = {blue(), blue(), blue()};
    for (Sprite* x : s) {
        row->addChild(x);
    }
    row->removeChild(s[1], true);
    // Indexes stay without gaps: the quad at 2 closes up to 1. The removed sprite gets -1 and
    // loses its batch, and its pointer can still be read because the pool holds it.
    EXPECT_EQ(s[2]->getAtlasIndex(), 1);
    EXPECT_EQ(s[1]->getAtlasIndex(), -1);
    EXPECT_EQ(s[1]->getBatchNode(), nullptr);
    EXPECT_EQ(row->getTextureAtlas()->getTotalQuads(), 2);

    // Emptied: nothing is recorded.
    row->removeAllChildrenWithCleanup(true);
    EXPECT_EQ(row->getTextureAtlas()->getTotalQuads(), 0);
    EXPECT_TRUE(row->getDescendants().empty());
    GLCallCounter counter;
    drawFrame(row);
    EXPECT_EQ(counter.count("glDrawElements"), 0);
}

TEST_F(SpriteBatchNodeTest, ABatchedSpriteUnderAnInvisibleParentCollapses)
{
    SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(sheet);
    Sprite* parent = blue();
    Sprite* child = blue();
    parent->addChild(child);
    parent->setPosition(50, 50);
    batch->addChild(parent);
    drawFrame(batch);
    // The probe lies within the parent. The child sits at the parent's lower left corner, (46,
    // 46), and covers 42 to 50.
    EXPECT_TRUE(ctx().regionIs(47, 47, 6, 6, RGBA{0, 0, 255, 255}));
    // Only the parent is hidden; the child's own flag stays true, so its quad has to follow the
    // parent's state.
    parent->setVisible(false);
    drawFrame(batch);
    // The quad keeps its place in the atlas and has its corners set to zero, so the single draw
    // can still include it without painting a pixel. The reference points into the atlas's own
    // array, so it should not be kept across changes to the batch.
    const V3F_C4B_T2F_Quad& q = batch->getTextureAtlas()->getQuads()[child->getAtlasIndex()];
    EXPECT_EQ(q.tr.vertices.x, 0.0f);
    EXPECT_EQ(q.bl.vertices.y, 0.0f);
    // This area takes in both the parent and the child, and nothing of either is left.
    EXPECT_TRUE(ctx().regionIs(40, 40, 20, 20, RGBA{0, 0, 0, 0}));
}

TEST_F(SpriteBatchNodeTest, ForeignChildrenAndTexturesAreRefused)
{
    SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(sheet);
    Sprite* mine = blue();
    // One accepted sprite is the baseline: after the refusals below the batch must still hold
    // exactly one child and one quad.
    batch->addChild(mine);
    takeLog();

    batch->addChild(Node::create());
    EXPECT_EQ(takeLog(), "SpriteBatchNode::addChild: SpriteBatchNode only supports Sprites as children\n");
    Sprite* other = Sprite::create("other.png");
    batch->addChild(other);
    EXPECT_EQ(takeLog(), "SpriteBatchNode::addChild: Sprite is not using the same texture id\n");
    batch->addChild(mine);
    EXPECT_NE(takeLog().find("already added"), std::string::npos);
    EXPECT_EQ(batch->getChildrenCount(), 1);
    EXPECT_EQ(batch->getTextureAtlas()->getTotalQuads(), 1);

    // Nested under a batched sprite: only sprites of the batch's texture.
    mine->addChild(Node::create());
    EXPECT_EQ(takeLog(),
              "Sprite::addChild: KTSprite only supports Sprites as children when using SpriteBatchNode\n");
    mine->addChild(Sprite::create("other.png"));
    EXPECT_EQ(takeLog(), "Sprite::addChild: child texture name invaild!\n");
    // The refused grandchildren left no quad behind either.
    EXPECT_EQ(batch->getTextureAtlas()->getTotalQuads(), 1);

    // A sprite that is not its own is not removed.
    Node* elsewhere = Node::create();
    Sprite* stranger = blue();
    // The stranger has the right texture but another parent, so the refusal can only come from who
    // its parent is.
    elsewhere->addChild(stranger);
    batch->removeChild(stranger, true);
    EXPECT_NE(takeLog().find("not a child"), std::string::npos);
    EXPECT_EQ(stranger->getParent(), elsewhere);
    EXPECT_EQ(batch->getTextureAtlas()->getTotalQuads(), 1);
    batch->removeChildAtIndex(5, true);
    EXPECT_NE(takeLog().find("out of range"), std::string::npos);

    // A batched sprite keeps the batch's texture.
    mine->setTexture(textures->addImage("other.png"));
    EXPECT_EQ(takeLog(), "Sprite::setTexture: Batched sprites should use the same texture as the batchnode\n");
    // The cast gives the null its type, so the call goes to the overload that takes a texture.
    // Null is refused just like a foreign texture.
    mine->setTexture(static_cast<Texture2D*>(nullptr));
    EXPECT_EQ(takeLog(), "Sprite::setTexture: Batched sprites should use the same texture as the batchnode\n");
    EXPECT_EQ(mine->getTexture(), sheet);
    mine->ignoreAnchorPointForPosition(true);
    EXPECT_NE(takeLog().find("ignoreAnchorPointForPosition is invalid"), std::string::npos);
    mine->updateBlendFunc();
    EXPECT_NE(takeLog().find("doesn't work when the sprite is rendered using a SpriteBatchNode"),
              std::string::npos);
    // The reverse case: this sprite is in no batch, and updateTransform is meant for batched ones.
    Sprite::create("other.png")->updateTransform();
    EXPECT_NE(takeLog().find("updateTransform is only valid"), std::string::npos);
}

TEST_F(SpriteBatchNodeTest, SpritesOutlivingTheirBatchForgetIt)
{
    Sprite* kept = blue();
    // This reference alone carries the sprite past the clearing of the pool below.
    kept->retain();
    {
        SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(sheet);
        batch->retain();
        batch->addChild(kept);
        batch->release();  // the autorelease pool still holds one
        // Drops the last reference to the batch and the pool's reference to the sprite, so the
        // batch is destroyed while the sprite lives on.
        PoolManager::getInstance()->getCurrentPool()->clear();
    }
    // Both pointers must be null, as they would otherwise lead to freed objects the next time the
    // sprite is used.
    EXPECT_EQ(kept->getBatchNode(), nullptr);
    EXPECT_EQ(kept->getTextureAtlas(), nullptr);
    kept->release();
}

} // namespace
