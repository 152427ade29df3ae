// Atlas nodes and the three older label classes: item grids, premultiplied
// colours, character-map quads (with CJK-free byte texts and wrapping codes),
// the refusals that used to divide by zero, and the bitmap-font and
// system-font wrappers around a Label.

#include "kite/renderer/TextureAtlas.h"
#include "kite/scene/AtlasNode.h"
#include "kite/text/FontAtlasCache.h"
#include "kite/text/FontFNT.h"
#include "kite/text/Label.h"
#include "kite/text/LabelAtlas.h"
#include "kite/text/LabelBMFont.h"
#include "kite/text/LabelTTF.h"
#include "text_test_support.h"

#include <gtest/gtest.h>

using namespace kite;
using namespace kite::test;

namespace {

class LabelAtlasTest : public SceneGLTest {
protected:
    void SetUp() override
    {
        // An ASSERT that fails in the base SetUp leaves just that function. The wrapper stops this
        // one too, so no files are written for a fixture that isn't ready.
        ASSERT_NO_FATAL_FAILURE(SceneGLTest::SetUp());
        // 10 cells of 16 x 16 on one row, cell i filled with grey level 20 i + 40.
        ASSERT_TRUE(writePng(bundle + "digits.png", 160, 16, [](int x, int) {
            const auto v = static_cast<uint8_t>(20 * (x / 16) + 40);
            return Pixel{v, v, v, 255};
        }));
        ASSERT_TRUE(writePng(bundle + "tiles.png", 256, 128, [](int, int) { return Pixel{255, 255, 255, 255}; }));
        ASSERT_TRUE(writeMonoFont(bundle));
    }

    void TearDown() override
    {
        // Nodes made with create() wait in the autorelease pool and hold their font atlases until
        // it is cleared. The cache can be expected empty only after that.
        PoolManager::getInstance()->getCurrentPool()->clear();
        EXPECT_EQ(FontAtlasCache::size(), 0u);
        FontFNT::purgeCachedData();
        SceneGLTest::TearDown();
    }
};

TEST_F(LabelAtlasTest, ItemGridsFollowTheTextureAndTheContentScaleFactor)
{
    AtlasNode* node = AtlasNode::create("tiles.png", 16, 16, 4);
    ASSERT_NE(node, nullptr);
    // The 256 x 128 image divides into 256 / 16 = 16 columns and 128 / 16 = 8 rows.
    EXPECT_EQ(node->getItemsPerRow(), 16);
    EXPECT_EQ(node->getItemsPerColumn(), 8);
    EXPECT_EQ(node->getQuadsToDraw(), 4);

    // Counted on the texture's pixels: 8-pixel items.
    LabelAtlas* pixels = LabelAtlas::create();
    // The flag has to be set before initWithString, which works out the grid. With 8-pixel items
    // the same image gives 32 columns and 16 rows.
    pixels->setIgnoreContentScaleFactor(true);
    ASSERT_TRUE(pixels->initWithString("", "tiles.png", 8, 8, '0'));
    EXPECT_EQ(pixels->getItemsPerRow(), 32);
    EXPECT_EQ(pixels->getItemsPerColumn(), 16);
}

TEST_F(LabelAtlasTest, ColoursArePremultipliedByOpacityWhenTheTextureIs)
{
    AtlasNode* node = AtlasNode::create("tiles.png", 16, 16, 1);
    ASSERT_NE(node, nullptr);
    const bool premultiplied = node->getTexture()->hasPremultipliedAlpha();
    EXPECT_EQ(node->isOpacityModifyRGB(), premultiplied);
    node->setOpacityModifyRGB(true);
    node->setOpacity(128);
    node->setColor(Color3B(200, 100, 50));
    EXPECT_EQ(node->getColor(), Color3B(200, 100, 50));
    // Each channel is scaled by 128 / 255: 200 gives 100.4, 100 gives 50.2 and 50 gives 25.1, all
    // cut to whole numbers. The colour that was set is kept apart, so getColor still returns it
    // unscaled.
    EXPECT_EQ(node->getDisplayedColor(), Color3B(100, 50, 25));
    node->setOpacityModifyRGB(false);
    EXPECT_EQ(node->getColor(), node->getDisplayedColor());
    if (!premultiplied) {
        EXPECT_EQ(node->getBlendFunc().src, static_cast<GLenum>(GL_SRC_ALPHA));
    }
}

TEST_F(LabelAtlasTest, EveryByteIsOneQuadFromItsCell)
{
    LabelAtlas* label = LabelAtlas::create("12/", "digits.png", 16, 16, '0');
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getContentSize(), Size(48, 16));
    EXPECT_EQ(label->getQuadsToDraw(), 3);
    const V3F_C4B_T2F_Quad* quads = label->getTextureAtlas()->getQuads();
    // Cell 1 starts at pixel 16 of 160, which is 0.1 of the texture's width.
    EXPECT_FLOAT_EQ(quads[0].tl.texCoords.u, 0.1f) << "cell 1";
    EXPECT_FLOAT_EQ(quads[1].tl.texCoords.u, 0.2f);
    EXPECT_FLOAT_EQ(quads[1].br.texCoords.u, 0.3f);
    EXPECT_EQ(quads[1].bl.vertices, Vec3(16, 0, 0));
    EXPECT_EQ(quads[1].tr.vertices, Vec3(32, 16, 0));
    // "/" is below "0": cell 255, row 25 of a one-row map (off the image, as
    // the wrapping code gives).
    EXPECT_FLOAT_EQ(quads[2].tl.texCoords.u, 0.5f);
    EXPECT_FLOAT_EQ(quads[2].tl.texCoords.v, 25.0f);

    // The text grows past its first capacity.
    label->setString("0123456789");
    // The label began with three quads. Both the number drawn and the number held by the texture
    // atlas must follow the longer text.
    EXPECT_EQ(label->getQuadsToDraw(), 10);
    EXPECT_EQ(label->getTextureAtlas()->getTotalQuads(), 10);
    EXPECT_EQ(label->getDescription(), "<LabelAtlas | Tag = -1, Label = '0123456789'>");

    Node* root = Node::create();
    label->setString("9");
    label->setPosition(Vec2(8, 8));
    root->addChild(label);
    drawFrame(root);
    // Cell 9 was filled with 20 * 9 + 40 = 220. Going from ten letters to one also shows that the
    // first quad is rebuilt for the new text.
    EXPECT_TRUE(ctx().regionIs(10, 10, 12, 12, RGBA{220, 220, 220, 255}, 3)) << "cell 9's grey";
}

TEST_F(LabelAtlasTest, ImagesThatCannotBeLoadedAndCellsOfNoSizeAreRefused)
{
    takeLog();
    EXPECT_EQ(LabelAtlas::create("1", "nothere.png", 16, 16, '0'), nullptr);
    EXPECT_EQ(LabelAtlas::create("1", "digits.png", 0, 16, '0'), nullptr);
    EXPECT_EQ(LabelAtlas::create("1", "digits.png", 16, 0, '0'), nullptr);
    EXPECT_EQ(AtlasNode::create("digits.png", 0, 0, 1), nullptr);
    EXPECT_NE(takeLog().find("item size"), std::string::npos);

    // The list form always gives a label, which shows nothing without its image.
    LabelAtlas* fromList = LabelAtlas::create("12", "missing.plist");
    ASSERT_NE(fromList, nullptr);
    // Here the caller gets a label without a texture atlas instead of null, so drawing it must
    // cope with the missing atlas and leave the frame empty.
    EXPECT_EQ(fromList->getTextureAtlas(), nullptr);
    Node* root = Node::create();
    root->addChild(fromList);
    drawFrame(root);
    EXPECT_TRUE(ctx().regionIs(0, 0, 64, 64, RGBA{0, 0, 0, 0}, 0));
}

TEST_F(LabelAtlasTest, TheBitmapFontWrapperForwardsToItsLabel)
{
    LabelBMFont* label = LabelBMFont::create("cd中文", "mono.fnt", 30);
    ASSERT_NE(label, nullptr);
    // Four letters of 10 points need 40, more than the 30 allowed, so the text takes two lines of
    // 20.
    EXPECT_EQ(label->getContentSize(), Size(30, 40)) << "wrapped at 30 points";
    EXPECT_EQ(label->getLabel()->getStringNumLines(), 2);
    EXPECT_EQ(label->getString(), "cd中文");
    label->setString("c");
    EXPECT_EQ(label->getContentSize(), Size(10, 20));
    EXPECT_NE(label->getLetter(0), nullptr);
    EXPECT_EQ(label->getDescription(), "<LabelBMFont | Tag = -1, Label = 'c'>");

    FontAtlas* atlas = label->getLabel()->getFontAtlas();
    label->setFntFile("mono.fnt");
    EXPECT_EQ(label->getLabel()->getFontAtlas(), atlas) << "the same name does nothing";
    EXPECT_EQ(LabelBMFont::create("x", "none.fnt"), nullptr);
    EXPECT_EQ(label->getAnchorPoint(), Vec2(0.5f, 0.5f));
}

TEST_F(LabelAtlasTest, TheSystemFontWrapperForwardsToItsLabel)
{
    LabelTTF* label = LabelTTF::create("你好", "WenQuanYi Micro Hei", 18);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getHorizontalAlignment(), TextHAlignment::CENTER);
    EXPECT_EQ(label->getDimensions(), Size::ZERO);
    EXPECT_GT(label->getContentSize().width, 20.0f);
    EXPECT_EQ(label->getFontName(), "WenQuanYi Micro Hei");
    EXPECT_EQ(label->getFontSize(), 18.0f);

    label->enableStroke(Color3B(255, 0, 0), 2);
    EXPECT_EQ(label->getRenderLabel()->getEffect(), LabelEffect::OUTLINE);
    label->enableShadow(Size(2, -2), 0.5f, 3);
    EXPECT_TRUE(label->getRenderLabel()->isShadowEnabled());
    label->disableShadow();
    EXPECT_FALSE(label->getRenderLabel()->isShadowEnabled());
    // Turning the shadow off resets all effects of the inner label, so a caller who wants to keep
    // the stroke must enable it again.
    EXPECT_EQ(label->getRenderLabel()->getEffect(), LabelEffect::NORMAL) << "the stroke goes too";

    label->setFlippedX(true);
    // Flipping is done with a negative scale on the inner label, so reading that label's scale
    // shows -1.
    EXPECT_EQ(label->getRenderLabel()->getScaleX(), -1.0f);

    // A font name with "fonts/" makes a TrueType label.
    std::filesystem::create_directories(bundle + "fonts");
    // The font is copied under the bundle because the label must really load it; the "fonts/" in
    // the path is what selects the TrueType route.
    std::filesystem::copy_file(kCJKFont, bundle + "fonts/cjk.ttc");
    label->setFontName(bundle + "fonts/cjk.ttc");
    EXPECT_EQ(label->getRenderLabel()->getLabelType(), LabelType::TTF);
    EXPECT_EQ(label->getFontName(), bundle + "fonts/cjk.ttc");
    // The 18 given at creation doesn't carry over when the font name switches the label to
    // TrueType.
    EXPECT_EQ(label->getFontSize(), 12.0f) << "the label's stored configuration";

    LabelTTF* plain = LabelTTF::create();
    EXPECT_TRUE(plain->initWithString("x", "DejaVu Sans", 10));
    // A label set up by initWithString without an alignment is left-aligned, whereas the create
    // call above gave a centred one.
    EXPECT_EQ(plain->getHorizontalAlignment(), TextHAlignment::LEFT);
    // Searching backwards from position 0 can match just at the start, so this is a prefix test.
    // The size is printed with six decimals.
    EXPECT_EQ(plain->getDescription().rfind("<LabelTTF | FontName = DejaVu Sans, FontSize = 10.000000", 0), 0u);
}

} // namespace
