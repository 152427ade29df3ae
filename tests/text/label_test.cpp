// Labels of every font kind: exact layout numbers from a monospaced bitmap
// font made by the test (kerning, lines, wrapping with and without spaces,
// CJK wrapping, alignment, fixed heights), TrueType and system-font labels
// with Latin and CJK text drawn on the headless view and read back, the
// effects, and the label's state across font changes and purges.

#include "kite/foundation/EventDispatcher.h"
#include "kite/foundation/StringUtils.h"
#include "kite/renderer/GLProgramState.h"
#include "kite/renderer/Renderer.h"
#include "kite/renderer/TextureAtlas.h"
#include "kite/text/FontAtlasCache.h"
#include "kite/text/FontFNT.h"
#include "kite/text/Label.h"
#include "kite/scene/Sprite.h"
#include "support/GLCallCounter.h"
#include "text_test_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>

using namespace kite;
using namespace kite::test;

namespace {

// The box of every pixel whose alpha is above 16, in view pixels (y up);
// empty when nothing was drawn.
struct Ink {
    int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
    bool any() const { return maxX >= 0; }
};

class LabelTest : public SceneGLTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SceneGLTest::SetUp());
        ASSERT_TRUE(writeMonoFont(bundle));
    }

    void TearDown() override
    {
        PoolManager::getInstance()->getCurrentPool()->clear();
        EXPECT_EQ(FontAtlasCache::size(), 0u) << "labels give their atlases back";
        FontFNT::purgeCachedData();
        SceneGLTest::TearDown();
    }

    Label* mono(const std::string& text)
    {
        Label* label = Label::createWithBMFont("mono.fnt", text);
        EXPECT_NE(label, nullptr);
        return label;
    }

    // The laid-out text after wrapping, with line feeds.
    static std::string laidOut(Label* label)
    {
        label->getContentSize();
        std::string utf8;
        StringUtils::UTF16ToUTF8(label->getUTF16String(), utf8);
        return utf8;
    }

    Ink inkOf(Node* root)
    {
        drawFrame(root);
        const std::vector<uint8_t> pixels = ctx().readPixels(0, 0, kSize, kSize);
        Ink ink;
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                if (pixels[(static_cast<size_t>(y) * kSize + x) * 4 + 3] > 16) {
                    ink.minX = std::min(ink.minX, x);
                    ink.maxX = std::max(ink.maxX, x);
                    ink.minY = std::min(ink.minY, y);
                    ink.maxY = std::max(ink.maxY, y);
                }
            }
        }
        return ink;
    }
};

TEST_F(LabelTest, MonospacedLettersAreCountedPenByPenWithKerning)
{
    Label* label = mono("ab");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getLabelType(), LabelType::BMFONT);
    EXPECT_EQ(label->getContentSize(), Size(18, 20));
    const auto& letters = label->getLetterPlacements();
    ASSERT_GE(letters.size(), 2u);
    // Kerning(a, b) = -2 is stored at "a": "b" starts 8 after a's pen start.
    EXPECT_EQ(letters[0].position, Vec2(-2, 18));
    EXPECT_EQ(letters[1].position, Vec2(8, 18));
    EXPECT_EQ(label->getStringNumLines(), 1);
    EXPECT_EQ(label->getTextureAtlas()->getTotalQuads(), 2);

    label->setString("cd\n中文");
    EXPECT_EQ(label->getContentSize(), Size(20, 40));
    EXPECT_EQ(label->getStringNumLines(), 2);
    EXPECT_EQ(letters[0].position, Vec2(0, 38));
    EXPECT_EQ(letters[3].position, Vec2(0, 18)) << "the second line, CJK";
    EXPECT_EQ(letters[4].position, Vec2(10, 18));
    EXPECT_EQ(label->getTextureAtlas()->getTotalQuads(), 4) << "the line feed has no quad";

    label->setString("xy\n");
    label->getContentSize();
    EXPECT_EQ(label->getStringNumLines(), 1) << "a final line feed adds no line";
    label->setString("");
    label->getContentSize();
    EXPECT_EQ(label->getStringNumLines(), 0);
}

TEST_F(LabelTest, EmptyTextHasNoSizeAndNoQuads)
{
    Label* label = mono("cdef");
    ASSERT_EQ(label->getContentSize(), Size(40, 20));
    label->setString("");
    EXPECT_EQ(label->getContentSize(), Size::ZERO);
    EXPECT_EQ(label->getTextureAtlas()->getTotalQuads(), 0);
}

TEST_F(LabelTest, SettersMarkOnlyOnChangeAndFixedWidthsWin)
{
    Label* label = mono("cd");
    label->getContentSize();
    label->setMaxLineWidth(50);
    EXPECT_EQ(label->getMaxLineWidth(), 50u);
    label->setDimensions(100, 0);
    EXPECT_EQ(label->getMaxLineWidth(), 100u) << "dimensions set the wrapping width";
    label->setMaxLineWidth(30);
    EXPECT_EQ(label->getMaxLineWidth(), 100u) << "ignored while a width is fixed";
    EXPECT_EQ(label->getContentSize(), Size(100, 20));
}

struct WrapCase {
    const char* text;
    unsigned int width;
    bool withoutSpaces;
    const char* expected;
    int lines;
};

TEST_F(LabelTest, LinesWrapBeforeTheWordOrTheLetterThatCrossesTheWidth)
{
    const WrapCase cases[] = {
        {"aaa bbb ccc", 50, false, "aaa\nbbb\nccc", 3},
        {"aaa bbb ccc", 80, false, "aaa bbb\nccc", 2},
        {"cdefghijkl mn", 50, false, "cdefghijkl\nmn", 2},  // a long word overflows its own line
        {"abcdefgh", 50, true, "abcde\nfgh", 2},           // anywhere, kerning included
        {"中文字中文字", 30, false, "中文字\n中文字", 2},  // CJK breaks without spaces
        {"中文xyz", 40, false, "中文\nxyz", 2},           // a Latin letter after CJK starts a word
        {"cd  ef", 30, false, "cd\nef", 2},               // spaces where the line breaks go
    };
    for (const WrapCase& c : cases) {
        Label* label = mono(c.text);
        label->setLineBreakWithoutSpace(c.withoutSpaces);
        label->setMaxLineWidth(c.width);
        EXPECT_EQ(laidOut(label), c.expected) << c.text;
        EXPECT_EQ(label->getStringNumLines(), c.lines) << c.text;
        EXPECT_EQ(label->getString(), c.text) << "the text as set is kept";
        EXPECT_LE(label->getContentSize().width, static_cast<float>(std::max(c.width, 100u))) << c.text;
    }
}

TEST_F(LabelTest, AlignmentShiftsEachLineInsideTheFixedWidth)
{
    Label* label = mono("cdef\ngh");
    label->setDimensions(100, 0);
    label->setAlignment(TextHAlignment::CENTER);
    label->getContentSize();
    const auto& letters = label->getLetterPlacements();
    EXPECT_EQ(letters[0].position.x, 30.0f) << "a 40-point line in 100 points";
    EXPECT_EQ(letters[5].position.x, 40.0f) << "a 20-point line";
    label->setAlignment(TextHAlignment::RIGHT);
    label->getContentSize();
    EXPECT_EQ(letters[0].position.x, 60.0f);
    EXPECT_EQ(letters[6].position.x, 90.0f);
    EXPECT_EQ(label->getContentSize().width, 100.0f);
}

TEST_F(LabelTest, AFixedHeightStopsAtTheFirstLineThatDoesNotFit)
{
    Label* label = mono("cd\nef\ngh");
    label->setDimensions(0, 40);
    EXPECT_EQ(label->getContentSize(), Size(20, 40)) << "the line feed that ends the layout adds no width";
    EXPECT_EQ(label->getLaidOutCount(), 6) << "two lines and the line feed after them";
    EXPECT_EQ(label->getTextureAtlas()->getTotalQuads(), 4);

    label->setVerticalAlignment(TextVAlignment::BOTTOM);
    label->setDimensions(0, 100);
    label->getContentSize();
    EXPECT_EQ(label->getLetterPlacements()[0].position.y, 58.0f) << "three lines sit at the bottom of 100";
}

TEST_F(LabelTest, MissingLettersTakeNoRoomAndAreLoggedOncePerLayout)
{
    takeLog();
    Label* label = mono("cQQd");
    EXPECT_EQ(label->getContentSize(), Size(20, 20));
    const std::string log = takeLog();
    EXPECT_NE(log.find("can't find letter definition in font file for letter: Q"), std::string::npos);
    EXPECT_EQ(log.find("QQ"), std::string::npos) << "the missing letters, each once, not the text";
    const std::string line = "can't find letter definition";
    EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos) << "one line";
}

TEST_F(LabelTest, LettersAsSprites)
{
    Label* label = mono("c d");
    Sprite* space = label->getLetter(1);
    ASSERT_NE(space, nullptr) << "spaces have definitions";
    EXPECT_EQ(label->getLetter(1), space);
    EXPECT_EQ(label->getLetter(9), nullptr);
    Sprite* d = label->getLetter(2);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->getPosition(), Vec2(25, 10));
    label->setString("c");
    label->getContentSize();
    EXPECT_EQ(label->getChildByTag(2), nullptr) << "letters past the text go";
    EXPECT_EQ(Label::create()->getLetter(0), nullptr);
}

TEST_F(LabelTest, BitmapLettersAreDrawnInsideTheirBoxes)
{
    Node* root = Node::create();
    Label* label = mono("cd中");
    label->setAnchorPoint(Vec2::ZERO);
    label->setPosition(Vec2(20, 20));
    root->addChild(label);
    const Ink ink = inkOf(root);
    ASSERT_TRUE(ink.any());
    EXPECT_EQ(ink.minX, 20);
    EXPECT_EQ(ink.maxX, 49);
    EXPECT_EQ(ink.minY, 22);
    EXPECT_EQ(ink.maxY, 37);
    EXPECT_TRUE(ctx().regionIs(22, 24, 6, 12, RGBA{255, 255, 255, 255}, 3));

    // A shadow is a second, black pass 5 points right and 5 down.
    label->enableShadow(Color4B::BLACK, Size(5, -5));
    const Ink shadowed = inkOf(root);
    EXPECT_EQ(shadowed.maxX, 54);
    EXPECT_EQ(shadowed.minY, 17);
    EXPECT_TRUE(ctx().regionIs(51, 18, 3, 10, RGBA{0, 0, 0, 255}, 3));
    EXPECT_TRUE(ctx().regionIs(22, 24, 6, 12, RGBA{255, 255, 255, 255}, 3)) << "the letters over it";

    label->setVisible(false);
    EXPECT_FALSE(inkOf(root).any());
}

TEST_F(LabelTest, ACustomShaderLabelIsRenderedOffScreenAndShownThroughItsSprite)
{
    // The same text drawn directly, for the place the ink must keep.
    Node* plainRoot = Node::create();
    Label* plain = mono("cd");
    plain->setAnchorPoint(Vec2::ZERO);
    plain->setPosition(Vec2(20, 20));
    plainRoot->addChild(plain);
    const Ink plainShort = inkOf(plainRoot);
    ASSERT_TRUE(plainShort.any());

    Node* root = Node::create();
    Label* label = mono("cd中");
    label->setAnchorPoint(Vec2::ZERO);
    label->setPosition(Vec2(20, 20));
    root->addChild(label);
    // A sprite program: the sprite's quads come already transformed.
    GLProgramState* state =
        GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP);
    ASSERT_NE(state, nullptr);
    const int margin = 4;
    label->enableCustomShader(state, margin);

    // The margin is transparent and the sprite stands back by it, so the ink
    // is where the label draws it directly, upright.
    const Ink ink = inkOf(root);
    ASSERT_TRUE(ink.any());
    EXPECT_EQ(ink.minX, 20);
    EXPECT_EQ(ink.maxX, 49);
    EXPECT_EQ(ink.minY, 22);
    EXPECT_EQ(ink.maxY, 37);
    EXPECT_TRUE(ctx().regionIs(22, 24, 6, 12, RGBA{255, 255, 255, 255}, 3));
    ASSERT_EQ(label->getChildrenCount(), 0) << "the sprite is the label's own, not a child";
    const std::string log = takeLog();
    EXPECT_EQ(log.find("error"), std::string::npos) << log;

    // A shorter text: the next frame renders it again, into a smaller sprite.
    label->setString("cd");
    const Ink shorter = inkOf(root);
    EXPECT_EQ(shorter.minX, plainShort.minX);
    EXPECT_EQ(shorter.maxX, plainShort.maxX);
    EXPECT_EQ(shorter.minY, plainShort.minY);
    EXPECT_EQ(shorter.maxY, plainShort.maxY);
    EXPECT_LT(shorter.maxX, ink.maxX);

    // Moving the label without a content change shows the same texture elsewhere.
    label->setPosition(Vec2(60, 30));
    const Ink moved = inkOf(root);
    EXPECT_EQ(moved.minX, plainShort.minX + 40);
    EXPECT_EQ(moved.minY, plainShort.minY + 10);
    EXPECT_EQ(moved.maxX, plainShort.maxX + 40);
}

TEST_F(LabelTest, TrueTypeLatinAndCJKTextIsDrawnInsideItsBox)
{
    Node* root = Node::create();
    Label* label = Label::createWithTTF("风筝 Kite", kCJKFont, 28);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getLabelType(), LabelType::TTF);
    label->setAnchorPoint(Vec2::ZERO);
    label->setPosition(Vec2(10, 100));
    root->addChild(label);
    const Size size = label->getContentSize();
    EXPECT_GT(size.width, 100.0f);
    EXPECT_GT(size.height, 28.0f);
    const Ink ink = inkOf(root);
    ASSERT_TRUE(ink.any());
    EXPECT_GE(ink.minX, 10);
    EXPECT_LE(ink.maxX, 10 + static_cast<int>(size.width) + 1);
    EXPECT_GE(ink.minY, 100 - 1);
    EXPECT_LE(ink.maxY, 100 + static_cast<int>(size.height));
    EXPECT_GT(ink.maxX - ink.minX, static_cast<int>(size.width * 0.8f));

    // Wrapping CJK without spaces.
    label->setMaxLineWidth(60);
    label->getContentSize();
    EXPECT_GE(label->getStringNumLines(), 2);
    EXPECT_LE(label->getContentSize().width, 60.0f + 1);
}

TEST_F(LabelTest, OutlineAndGlowFollowTheFontKind)
{
    Label* plain = Label::createWithTTF("风K", kCJKFont, 24);
    Label* outlined = Label::createWithTTF("风K", kCJKFont, 24);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(outlined, nullptr);
    outlined->enableOutline(Color4B(255, 0, 0, 255));
    EXPECT_EQ(outlined->getEffect(), LabelEffect::NORMAL) << "a colour without a size changes only the colour";
    EXPECT_EQ(outlined->getFontAtlas(), plain->getFontAtlas());
    outlined->enableOutline(Color4B(255, 0, 0, 255), 3);
    EXPECT_EQ(outlined->getEffect(), LabelEffect::OUTLINE);
    EXPECT_NE(outlined->getFontAtlas(), plain->getFontAtlas());
    EXPECT_EQ(outlined->getFontAtlas()->getTexture(0)->getPixelFormat(), Texture2D::PixelFormat::AI88);
    // Each advance grows by twice the outline: 3 pixels on each side of 2 letters.
    EXPECT_GE(outlined->getContentSize().width, plain->getContentSize().width + 10);
    EXPECT_LE(outlined->getContentSize().width, plain->getContentSize().width + 18);

    Node* root = Node::create();
    outlined->setAnchorPoint(Vec2::ZERO);
    outlined->setPosition(Vec2(10, 10));
    root->addChild(outlined);
    const Ink ink = inkOf(root);
    ASSERT_TRUE(ink.any());

    outlined->disableEffect();
    EXPECT_EQ(outlined->getEffect(), LabelEffect::NORMAL);
    EXPECT_EQ(outlined->getTTFConfig().outlineSize, 0);
    EXPECT_EQ(outlined->getFontAtlas(), plain->getFontAtlas());

    plain->enableGlow(Color4B::WHITE);
    EXPECT_EQ(plain->getEffect(), LabelEffect::NORMAL) << "glow needs distance fields";
    Label* df = Label::createWithTTF(TTFConfig(kLatinFont, 25, GlyphCollection::DYNAMIC, nullptr, true), "Kite");
    ASSERT_NE(df, nullptr);
    df->enableGlow(Color4B(0, 255, 0, 255));
    EXPECT_EQ(df->getEffect(), LabelEffect::GLOW);
}

TEST_F(LabelTest, ShadowOffsetsAreStoredInPixelsAndBlurIsIgnored)
{
    loop.contentScaleFactor = 2.0f;
    Label* label = mono("cd");
    label->enableShadow(Color4B(0, 0, 0, 128), Size(2, -2), 7);
    EXPECT_TRUE(label->isShadowEnabled());
    EXPECT_EQ(label->getShadowOffset(), Size(4, -4));
    label->disableEffect();
    EXPECT_FALSE(label->isShadowEnabled());
}

TEST_F(LabelTest, DistanceFieldScaleFollowsTheFont)
{
    Label* label = Label::createWithTTF(TTFConfig(kLatinFont, 25, GlyphCollection::DYNAMIC, nullptr, true), "Kite");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getFontScale(), 0.5f);
    EXPECT_EQ(label->Node::getScaleX(), 0.5f) << "glyphs rendered at 50 pixels, shown at 25";
    EXPECT_EQ(label->getScaleX(), 1.0f) << "the user's scale";
    label->setScale(2.0f);
    EXPECT_EQ(label->Node::getScaleY(), 1.0f);

    // Leaving distance fields drops their scale and keeps the user's.
    ASSERT_TRUE(label->setTTFConfig(TTFConfig(kLatinFont, 25)));
    EXPECT_EQ(label->getFontScale(), 1.0f);
    EXPECT_EQ(label->Node::getScaleX(), 2.0f);
    EXPECT_EQ(label->getScaleX(), 2.0f);
    ASSERT_TRUE(label->setBMFontFilePath("mono.fnt"));
    EXPECT_EQ(label->Node::getScaleX(), 2.0f);
}

TEST_F(LabelTest, ASystemFontTextIsOneSpriteThatFollowsItsSettings)
{
    Label* label = Label::createWithSystemFont("你好 Kite", "WenQuanYi Micro Hei", 20);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getLabelType(), LabelType::SYSTEM_FONT);
    const Size size = label->getContentSize();
    ASSERT_NE(label->getTextSprite(), nullptr);
    EXPECT_GT(size.width, 40.0f);
    EXPECT_EQ(label->getCommonLineHeight(), 0.0f);
    EXPECT_EQ(label->getLetter(0), nullptr);

    Node* root = Node::create();
    label->setAnchorPoint(Vec2::ZERO);
    label->setPosition(Vec2(5, 5));
    root->addChild(label);
    EXPECT_TRUE(inkOf(root).any());

    // A definition set as a whole is kept, until the font is changed.
    FontDefinition def;
    def.fontName = "DejaVu Sans";
    def.fontSize = 30;
    label->setFontDefinition(def);
    label->setString("other");
    label->getContentSize();
    EXPECT_EQ(label->getFontDefinition().fontSize, 30);
    label->setSystemFontName("DejaVu Serif");
    label->getContentSize();
    EXPECT_EQ(label->getFontDefinition().fontName, "DejaVu Serif");
    EXPECT_EQ(label->getFontDefinition().fontSize, 20);

    // A name with "fonts/" is a TrueType file: a missing one resets the label.
    label->setSystemFontName("fonts/none.ttf");
    EXPECT_EQ(label->getLabelType(), LabelType::SYSTEM_FONT);
    EXPECT_EQ(label->getSystemFontName(), "fonts/default.ttf");
}

TEST_F(LabelTest, PagesAfterAPurgeOrAFontChangeNeverDrawStaleTextures)
{
    // Enough large CJK letters for two pages.
    std::string text;
    for (int i = 0; i < 120; ++i) {
        std::u16string one(1, static_cast<char16_t>(0x4E00 + i));
        std::string utf8;
        StringUtils::UTF16ToUTF8(one, utf8);
        text += utf8;
    }
    Label* label = Label::createWithTTF(text, kCJKFont, 60);
    ASSERT_NE(label, nullptr);
    label->getContentSize();
    FontAtlas* atlas = label->getFontAtlas();
    ASSERT_GE(atlas->getPageCount(), 2);
    auto pagesMatch = [&] {
        const auto& batches = label->getBatchNodes();
        if (static_cast<int>(batches.size()) != label->getFontAtlas()->getPageCount()) {
            return false;
        }
        for (size_t i = 0; i < batches.size(); ++i) {
            if (batches[i]->getTexture() != label->getFontAtlas()->getTexture(static_cast<int>(i))) {
                return false;
            }
        }
        return true;
    };
    EXPECT_TRUE(pagesMatch());

    // The purge empties the atlas; the label lays its text out again (as its
    // listener does) and gets the new pages.
    atlas->purgeTexturesAtlas();
    label->alignText();
    EXPECT_GE(atlas->getPageCount(), 2);
    EXPECT_TRUE(pagesMatch());

    // Another font: the old pages go with the old atlas.
    label->setTTFConfig(TTFConfig(kCJKFont, 12));
    label->getContentSize();
    EXPECT_EQ(label->getBatchNodes().size(), 1u);
    EXPECT_TRUE(pagesMatch());
}

// The frame's statistics count each draw a label makes once: one per page,
// and one more per page for the shadow pass.
TEST_F(LabelTest, EachDrawOfAPageCountsOnceInTheStatistics)
{
    std::string twoPages;
    for (int i = 0; i < 120; ++i) {
        std::string utf8;
        StringUtils::UTF16ToUTF8(std::u16string(1, static_cast<char16_t>(0x4E00 + i)), utf8);
        twoPages += utf8;
    }
    struct Case {
        const char* what;
        const char* text;
        float size;
        bool shadow;
    };
    const Case cases[] = {
        {"one page", "Kite", 20, false},
        {"one page with a shadow", "Kite", 20, true},
        {"two pages", twoPages.c_str(), 60, false},
        {"two pages with a shadow", twoPages.c_str(), 60, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Node* root = Node::create();
        Label* label = Label::createWithTTF(c.text, kCJKFont, c.size);
        ASSERT_NE(label, nullptr);
        if (c.shadow) {
            label->enableShadow();
        }
        label->setAnchorPoint(Vec2::ZERO);
        root->addChild(label);
        label->getContentSize();
        ssize_t quads = 0;
        for (SpriteBatchNode* batch : label->getBatchNodes()) {
            quads += batch->getTextureAtlas()->getTotalQuads();
        }
        const int passes = c.shadow ? 2 : 1;

        test::GLCallCounter counter;
        drawFrame(root);
        const int draws = counter.count("glDrawElements");
        EXPECT_EQ(draws, passes * static_cast<int>(label->getBatchNodes().size()));
        EXPECT_EQ(renderer->getDrawnBatches(), draws);
        EXPECT_EQ(renderer->getDrawnVertices(), passes * quads * 6);
        PoolManager::getInstance()->getCurrentPool()->clear();
    }
}

TEST_F(LabelTest, ThePurgeEventReachesTheLabelsOfThatAtlasOnly)
{
    auto* dispatcher = new EventDispatcher();
    dispatcher->setEnabled(true);
    loop.eventDispatcher = dispatcher;
    {
        Node* root = Node::create();
        Label* label = Label::createWithTTF("风筝", kCJKFont, 60);
        Label* other = Label::createWithTTF("风筝", kCJKFont, 30);
        root->addChild(label);
        root->addChild(other);
        root->onEnter();
        label->getContentSize();
        other->getContentSize();
        FontAtlas* atlas = label->getFontAtlas();
        FontAtlas* otherAtlas = other->getFontAtlas();
        // A second page, so that a purge has something to cut.
        std::u16string many;
        for (int i = 0; i < 120; ++i) {
            many.push_back(static_cast<char16_t>(0x4E00 + i));
        }
        atlas->prepareLetters(many);
        otherAtlas->prepareLetters(many.substr(0, 10));
        atlas->purgeTexturesAtlas();
        EXPECT_EQ(atlas->getLetterCount(), 2u) << "the label rendered its two letters again";
        EXPECT_EQ(otherAtlas->getLetterCount(), 12u);
        root->onExit();
        root->removeAllChildren();
        PoolManager::getInstance()->getCurrentPool()->clear();
    }
    loop.eventDispatcher = nullptr;
    dispatcher->release();
}

TEST_F(LabelTest, CreatorsRefuseFontsThatCannotBeLoaded)
{
    // A TrueType font that cannot be loaded says so once, naming the file.
    ASSERT_TRUE(writeFile(bundle + "junk.ttf", "not a font at all"));
    // Past the font file cap (64 MiB): refused by its size, before a byte of
    // it is read (a sparse file, so it takes no room on the disk).
    ASSERT_TRUE(writeFile(bundle + "huge.ttf", "not read"));
    std::filesystem::resize_file(bundle + "huge.ttf", (64u << 20) + 1);
    const std::pair<const char*, const char*> fonts[] = {
        {"/nonexistent.ttf", "/nonexistent.ttf: the font file is missing"},
        {"junk.ttf", "junk.ttf: not a font that can be loaded"},
        {"huge.ttf", "huge.ttf: the font file is 67108865 bytes, more than the 67108864 allowed"},
    };
    for (const auto& [file, said] : fonts) {
        takeLog();
        EXPECT_EQ(Label::createWithTTF("x", file, 12), nullptr) << file;
        const auto logged = cpp_log_take();
        ASSERT_EQ(logged.size(), 1u) << file;
        EXPECT_NE(logged[0].second.find(said), std::string::npos) << logged[0].second;
    }
    EXPECT_EQ(Label::createWithBMFont("none.fnt", "x"), nullptr);
    EXPECT_EQ(Label::createWithCharMap("none.png", 10, 10, '0'), nullptr);
    Label* fallback = Label::create("x", "Not A File", 12);
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->getLabelType(), LabelType::SYSTEM_FONT);
    Label* label = mono("cd");
    EXPECT_FALSE(label->setBMFontFilePath("none.fnt"));
    EXPECT_EQ(label->getLabelType(), LabelType::SYSTEM_FONT);
    EXPECT_EQ(label->getFontAtlas(), nullptr);
    EXPECT_EQ(label->getDescription(), "<Label | Tag = -1, Label = 'cd'>");
}

} // namespace

namespace {

// A one-bit bitmap font (BDF) of 16 pixels: "A" and 中 are solid 10 x 16
// boxes, two bytes a row, so that FreeType hands over one-bit rows whose
// pitch is not their width.
std::string solidBdf()
{
    std::string rows;
    for (int i = 0; i < 16; ++i) {
        rows += "FFC0\n";
    }
    auto glyph = [&](const char* name, int code) {
        return std::string("STARTCHAR ") + name + "\nENCODING " + std::to_string(code) +
               "\nSWIDTH 625 0\nDWIDTH 12 0\nBBX 10 16 0 -4\nBITMAP\n" + rows + "ENDCHAR\n";
    };
    return "STARTFONT 2.1\nFONT -kite-solid-medium-r-normal--16-160-72-72-c-120-iso10646-1\nSIZE 16 72 72\n"
           "FONTBOUNDINGBOX 10 16 0 -4\nSTARTPROPERTIES 5\nPIXEL_SIZE 16\nFONT_ASCENT 12\nFONT_DESCENT 4\n"
           "CHARSET_REGISTRY \"ISO10646\"\nCHARSET_ENCODING \"1\"\nENDPROPERTIES\nCHARS 2\n" +
           glyph("A", 65) + glyph("uni4E2D", 20013) + "ENDFONT\n";
}

TEST_F(LabelTest, OneBitGlyphsAreReadRowByRowAtTheirPitch)
{
    ASSERT_TRUE(writeFile(bundle + "solid.bdf", solidBdf()));
    Label* label = Label::createWithTTF("A中", bundle + "solid.bdf", 16);
    if (label == nullptr) {
        GTEST_SKIP() << "this FreeType reads no BDF fonts";
    }
    FontLetterDefinition def;
    label->getContentSize();
    ASSERT_TRUE(label->getFontAtlas()->getLetterDefinition(u'中', def));
    EXPECT_EQ(def.width, 10.0f);
    EXPECT_EQ(def.height, 16.0f);
    EXPECT_EQ(def.xAdvance, 12);

    Node* root = Node::create();
    label->setAnchorPoint(Vec2::ZERO);
    label->setPosition(Vec2(40, 40));
    root->addChild(label);
    const Ink ink = inkOf(root);
    ASSERT_TRUE(ink.any());
    EXPECT_EQ(ink.maxX - ink.minX + 1, 22) << "two boxes of 10, 2 apart";
    EXPECT_EQ(ink.maxY - ink.minY + 1, 16);
    // Solid boxes: every pixel of both is full white.
    EXPECT_TRUE(ctx().regionIs(ink.minX, ink.minY, 10, 16, RGBA{255, 255, 255, 255}, 2));
    EXPECT_TRUE(ctx().regionIs(ink.minX + 12, ink.minY, 10, 16, RGBA{255, 255, 255, 255}, 2));
    EXPECT_TRUE(ctx().regionIs(ink.minX + 10, ink.minY, 2, 16, RGBA{0, 0, 0, 0}, 2));
}

} // namespace

namespace {

TEST_F(LabelTest, CharacterMapLettersComeFromTheirCells)
{
    // 10 cells of 16 x 16, cell i filled with grey level 20 i + 40.
    ASSERT_TRUE(writePng(bundle + "digits.png", 160, 16, [](int x, int) {
        const auto v = static_cast<uint8_t>(20 * (x / 16) + 40);
        return Pixel{v, v, v, 255};
    }));
    Label* label = Label::createWithCharMap("digits.png", 16, 16, '0');
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getLabelType(), LabelType::CHARMAP);
    label->setString("19\n5");
    EXPECT_EQ(label->getContentSize(), Size(32, 32));
    Node* root = Node::create();
    label->setAnchorPoint(Vec2::ZERO);
    label->setPosition(Vec2(30, 30));
    root->addChild(label);
    const Ink ink = inkOf(root);
    EXPECT_EQ(ink.minX, 30);
    EXPECT_EQ(ink.maxX, 61);
    EXPECT_EQ(ink.minY, 30);
    EXPECT_EQ(ink.maxY, 61);
    EXPECT_TRUE(ctx().regionIs(32, 48, 12, 12, RGBA{60, 60, 60, 255}, 3)) << "\"1\", top line";
    EXPECT_TRUE(ctx().regionIs(48, 48, 12, 12, RGBA{220, 220, 220, 255}, 3)) << "\"9\"";
    EXPECT_TRUE(ctx().regionIs(32, 32, 12, 12, RGBA{140, 140, 140, 255}, 3)) << "\"5\", second line";
    EXPECT_TRUE(ctx().regionIs(48, 32, 12, 12, RGBA{0, 0, 0, 0}, 0));
}

} // namespace

namespace {

// Pixels of the frame last drawn that are opaque and mostly red.
int redPixels(GLTestContext& context, int size)
{
    const std::vector<uint8_t> px = context.readPixels(0, 0, size, size);
    int count = 0;
    for (size_t i = 0; i + 3 < px.size(); i += 4) {
        count += px[i] > 200 && px[i + 1] < 40 && px[i + 2] < 40 && px[i + 3] > 200 ? 1 : 0;
    }
    return count;
}

TEST_F(LabelTest, TextColoursAndTheTrueTypeProgramsReachThePixels)
{
    struct Case {
        const char* what;
        TTFConfig config;
        bool glow;
    };
    const Case cases[] = {
        {"plain", TTFConfig(kCJKFont, 40), false},
        {"outline", TTFConfig(kCJKFont, 40, GlyphCollection::DYNAMIC, nullptr, false, 2), false},
        {"distance field", TTFConfig(kCJKFont, 40, GlyphCollection::DYNAMIC, nullptr, true), false},
        {"distance field with glow", TTFConfig(kCJKFont, 40, GlyphCollection::DYNAMIC, nullptr, true), true},
    };
    for (const Case& c : cases) {
        Node* root = Node::create();
        Label* label = Label::createWithTTF(c.config, "风");
        ASSERT_NE(label, nullptr) << c.what;
        label->setTextColor(Color4B(255, 0, 0, 255));
        // Blue effects, so that the red pixels are the text's own.
        label->enableOutline(Color4B(0, 0, 255, 255));
        if (c.glow) {
            label->enableGlow(Color4B(0, 0, 255, 255));
        }
        label->setAnchorPoint(Vec2::ZERO);
        label->setPosition(Vec2(50, 50));
        root->addChild(label);
        const Ink ink = inkOf(root);
        ASSERT_TRUE(ink.any()) << c.what;
        EXPECT_GE(ink.minX, 48) << c.what;
        EXPECT_LE(ink.maxX - ink.minX, 50) << c.what;
        EXPECT_GT(redPixels(ctx(), kSize), 30) << c.what << ": the text colour";
        PoolManager::getInstance()->getCurrentPool()->clear();
    }
}

} // namespace

// The sizes of the vertex-array stores the engine asks GL for while it lives.
struct ArrayStores {
    static inline std::vector<GLsizeiptr> sizes;
    static inline decltype(GLApi::BufferData) real = nullptr;

    static void GL_APIENTRY record(GLenum target, GLsizeiptr size, const void* data, GLenum usage)
    {
        if (target == GL_ARRAY_BUFFER) {
            sizes.push_back(size);
        }
        real(target, size, data, usage);
    }
    ArrayStores()
    {
        sizes.clear();
        real = gl.BufferData;
        gl.BufferData = record;
    }
    ~ArrayStores() { gl.BufferData = real; }
    ArrayStores(const ArrayStores&) = delete;
    ArrayStores& operator=(const ArrayStores&) = delete;
};

// A label's quads, and the GL stores behind them, hold the letters of its
// text: all a longer text needs and no more, at most four times what a
// shorter one needs (twice, once they were given back), on every page of
// the font; a store that changes is made again in GL at its new size, one
// that does not is left alone; and a text draws the same whether the label
// grew or shrank to it or was made with it.
TEST_F(LabelTest, QuadStoresFollowTheLettersOfTheirText)
{
    std::string twoPages;
    for (int i = 0; i < 120; ++i) {
        std::string utf8;
        StringUtils::UTF16ToUTF8(std::u16string(1, static_cast<char16_t>(0x4E00 + i)), utf8);
        twoPages += utf8;
    }
    struct Step {
        const char* what;
        std::string text;
        const char* font;
        int size;
        ssize_t letters;  // quads of the whole label, -1: not counted here
    };
    const Step steps[] = {
        {"seven letters", "abcdefg", kLatinFont, 16, 7},
        {"grown", "abcdefghijklmnopqrst\nuvwxyzabcdefghijklmn", kLatinFont, 16, 40},
        {"shrunk", "xyz", kLatinFont, 16, 3},
        {"a little longer", "wxyz", kLatinFont, 16, 4},
        {"empty", "", kLatinFont, 16, 0},
        {"two pages", twoPages, kCJKFont, 60, 120},
        {"back to one page", "abcdefg", kCJKFont, 16, 7},
    };
    const ArrayStores stores;
    Node* root = Node::create();
    Label* label = Label::createWithTTF("", kLatinFont, 16);
    ASSERT_NE(label, nullptr);
    label->setAnchorPoint(Vec2::ZERO);
    label->setPosition(Vec2(10, 100));
    root->addChild(label);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (label->getTTFConfig().fontFilePath != step.font || label->getTTFConfig().fontSize != step.size) {
            label->setTTFConfig(TTFConfig(step.font, step.size));
        }
        const ssize_t before = label->getTextureAtlas()->getCapacity();
        label->setString(step.text);
        ArrayStores::sizes.clear();
        label->getContentSize();
        ssize_t letters = 0;
        for (SpriteBatchNode* batch : label->getBatchNodes()) {
            const TextureAtlas* atlas = batch->getTextureAtlas();
            const ssize_t quads = atlas->getTotalQuads();
            letters += quads;
            EXPECT_GE(atlas->getCapacity(), quads);
            EXPECT_LE(atlas->getCapacity(), 4 * quads) << "a page of " << quads << " letters";
        }
        EXPECT_EQ(letters, step.letters);
        if (label->getBatchNodes().size() == 1) {
            // What the layout asked of GL: the store made again at the new
            // size when it changed, nothing when it did not.
            const ssize_t capacity = label->getTextureAtlas()->getCapacity();
            std::vector<GLsizeiptr> expected;
            if (capacity != before) {
                expected.push_back(static_cast<GLsizeiptr>(capacity * sizeof(V3F_C4B_T2F_Quad)));
            }
            EXPECT_EQ(ArrayStores::sizes, expected) << before << " to " << capacity << " quads";
        }
        if (step.letters == 0 || label->getBatchNodes().size() > 1) {
            continue;
        }
        // The same text in a label made with it, in the same place.
        drawFrame(root);
        const std::vector<uint8_t> drawn = ctx().readPixels(0, 0, kSize, kSize);
        Node* freshRoot = Node::create();
        Label* fresh = Label::createWithTTF(step.text, step.font, static_cast<float>(step.size));
        ASSERT_NE(fresh, nullptr);
        fresh->setAnchorPoint(Vec2::ZERO);
        fresh->setPosition(label->getPosition());
        freshRoot->addChild(fresh);
        const Ink ink = inkOf(freshRoot);
        ASSERT_TRUE(ink.any());
        EXPECT_GE(ink.minX, 10);
        EXPECT_LE(ink.maxX, 10 + static_cast<int>(fresh->getContentSize().width) + 1);
        EXPECT_TRUE(drawn == ctx().readPixels(0, 0, kSize, kSize)) << "the label draws as a fresh one";
    }
}

// A growing label's stores take room up to what a page holds and never ask
// for more (a third more than 12,300 letters is above it); a text that
// changes between lengths up to four times apart keeps its stores however
// often it changes, and one that shrinks to under a quarter of its room
// gives back all but twice what it needs.
TEST_F(LabelTest, QuadStoresGrowWithinAPageAndKeepSlackAcrossChanges)
{
    const ssize_t max = TextureAtlas::MAX_CAPACITY;
    Label* label = mono(std::string(12300, 'a'));
    label->getContentSize();
    takeLog();
    label->setString(std::string(13100, 'a'));
    label->getContentSize();
    EXPECT_EQ(takeLog(), "");
    EXPECT_EQ(label->getTextureAtlas()->getTotalQuads(), 13100);
    EXPECT_EQ(label->getTextureAtlas()->getCapacity(), max);

    Label* changing = mono(std::string(100, 'a'));
    Node* root = Node::create();
    root->addChild(changing);
    drawFrame(root);
    EXPECT_EQ(changing->getTextureAtlas()->getCapacity(), 100);
    const ArrayStores stores;
    for (int change = 0; change < 8; ++change) {
        const int letters = change % 2 == 0 ? 30 : 100;
        changing->setString(std::string(letters, 'a'));
        drawFrame(root);
        EXPECT_EQ(changing->getTextureAtlas()->getTotalQuads(), letters);
    }
    EXPECT_TRUE(ArrayStores::sizes.empty()) << ArrayStores::sizes.size() << " GL stores made again";
    EXPECT_EQ(changing->getTextureAtlas()->getCapacity(), 100);
    changing->setString(std::string(10, 'a'));
    changing->getContentSize();
    EXPECT_EQ(changing->getTextureAtlas()->getCapacity(), 20);
    EXPECT_EQ(ArrayStores::sizes, std::vector<GLsizeiptr>{20 * sizeof(V3F_C4B_T2F_Quad)});
    EXPECT_EQ(takeLog(), "");
}

// A page holds at most the atlas's maximum of letters: the batch fills up to
// it, and the rest are said once per update, not once per letter.
TEST_F(LabelTest, LettersPastTheAtlasMaximumAreLoggedOncePerUpdate)
{
    const int max = static_cast<int>(TextureAtlas::MAX_CAPACITY);
    Label* label = mono("a");
    label->getContentSize();
    takeLog();
    label->setString(std::string(max + 5000, 'a'));
    label->getContentSize();
    EXPECT_EQ(label->getTextureAtlas()->getTotalQuads(), max);
    const auto entries = cpp_log_take();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_NE(entries[0].second.find("5000 letters are not drawn"), std::string::npos) << entries[0].second;
    EXPECT_NE(entries[0].second.find(std::to_string(max)), std::string::npos);
    EXPECT_EQ(label->getLetter(max + 10), nullptr) << "an undrawn letter has no sprite";
    ASSERT_NE(label->getLetter(max - 1), nullptr);
}

// A text past the length cap is refused before it is converted or laid out:
// the label shows nothing and says so once.
TEST_F(LabelTest, TextsPastTheLengthCapAreRefusedBeforeLayout)
{
    Label* label = mono("ab");
    label->getContentSize();
    takeLog();
    label->setString(std::string(10 * 1024 * 1024, 'a'));
    EXPECT_EQ(label->getStringLength(), 0);
    EXPECT_EQ(label->getString(), "");
    EXPECT_EQ(label->getContentSize(), Size(0, 0));
    const auto entries = cpp_log_take();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_NE(entries[0].second.find("is above 262144"), std::string::npos) << entries[0].second;
    label->setString(std::string(Label::kMaxTextBytes, 'a'));
    EXPECT_EQ(label->getStringLength(), static_cast<int>(Label::kMaxTextBytes)) << "the cap itself is taken";
}

// Font sizes from scripts may be anything: they are held to the cap (NaN and
// negative ones to 0) before they become whole numbers, and a TrueType size
// beyond the cap is refused with its reason.
TEST_F(LabelTest, FontSizesAreHeldBeforeTheyBecomeWholeNumbers)
{
    const std::pair<float, float> sizes[] = {
        {1e30f, 2048.0f}, {-5.0f, 0.0f}, {std::nanf(""), 0.0f}, {2048.5f, 2048.0f}, {24.5f, 24.5f}};
    Label* system = Label::create("x", "DejaVu Sans", 12);
    ASSERT_NE(system, nullptr);
    for (const auto& [given, held] : sizes) {
        system->setSystemFontSize(given);
        EXPECT_EQ(system->getSystemFontSize(), held) << given;
    }
    takeLog();
    EXPECT_EQ(Label::createWithTTF("x", kLatinFont, std::nanf("")), nullptr);
    Label* ttf = Label::createWithTTF("x", kLatinFont, 12);
    ASSERT_NE(ttf, nullptr);
    TTFConfig config = ttf->getTTFConfig();
    config.fontSize = INT_MAX;
    EXPECT_FALSE(ttf->setTTFConfig(config));
    const std::string log = takeLog();
    EXPECT_NE(log.find("font size 0 is not within 1 to 2048 pixels"), std::string::npos) << log;
    EXPECT_NE(log.find("font size 2147483647 is not within"), std::string::npos) << log;
}

// Widths, heights and line widths from scripts and layouts may be anything:
// each is held within 0..65536 points (NaN and negative ones to 0) before it
// becomes a whole number, and a label of the largest height still lays out.
TEST_F(LabelTest, DimensionsAreHeldBeforeTheyBecomeWholeNumbers)
{
    const std::pair<float, unsigned int> sides[] = {
        {1e12f, 65536u}, {-5.0f, 0u}, {std::nanf(""), 0u}, {-1e30f, 0u}, {65536.5f, 65536u}, {120.9f, 120u}};
    for (const auto& [given, held] : sides) {
        Label* label = Label::createWithSystemFont("x", "DejaVu Sans", 12, Size(given, given));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->getWidth(), held) << given;
        EXPECT_EQ(label->getHeight(), held) << given;
    }
    Label* wide = Label::createWithBMFont("mono.fnt", "cd", TextHAlignment::LEFT, -1);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->getMaxLineWidth(), 0u) << "a negative line width is no limit";
    wide->setMaxLineWidth(UINT_MAX);
    EXPECT_EQ(wide->getMaxLineWidth(), 65536u);

    Label* tall = mono("cd\nef");
    tall->setVerticalAlignment(TextVAlignment::CENTER);
    tall->setDimensions(UINT_MAX, UINT_MAX);
    EXPECT_EQ(tall->getWidth(), 65536u);
    EXPECT_EQ(tall->getHeight(), 65536u);
    EXPECT_EQ(tall->getDimensions(), Size(65536, 65536));
    EXPECT_EQ(tall->getContentSize(), Size(65536, 65536));
    EXPECT_EQ(tall->getStringNumLines(), 2);
}

// A letter wider than the whole line stays alone on its line when lines
// break at letters: wrapping ends (it used to move the letter on forever).
TEST_F(LabelTest, ALetterWiderThanTheLineStaysAloneOnItsLine)
{
    Label* label = mono("中文中");
    label->setMaxLineWidth(5);
    EXPECT_EQ(laidOut(label), "中\n文\n中");
    label->setString("abc");
    label->setLineBreakWithoutSpace(true);
    EXPECT_EQ(laidOut(label), "a\nb\nc");
}
