// TrueType fonts and their shared atlases, with Latin and CJK text: glyphs
// rendered into pages (shelves, new pages, glyphs larger than a page), the
// cache's keys and users, purges and their event, outlines, kerning, the
// distance map, the font-file bytes and the FreeType library's life.

#include "kite/foundation/EventCustom.h"
#include "kite/foundation/EventDispatcher.h"
#include "kite/foundation/EventListenerCustom.h"
#include "kite/foundation/StringUtils.h"
#include "kite/text/FontAtlas.h"
#include "kite/text/FontAtlasCache.h"
#include "kite/text/FontFreeType.h"
#include "support/TestFiles.h"
#include "text_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace kite;
using namespace kite::test;

namespace {

// Turns UTF-8 literals into the 16-bit codes that atlases take. A bad literal is reported with
// EXPECT, since a function that returns a value can't use ASSERT.
std::u16string u16(const std::string& utf8)
{
    std::u16string out;
    EXPECT_TRUE(StringUtils::UTF8ToUTF16(utf8, out));
    return out;
}

// Many distinct CJK letters: the block from U+4E00 on.
std::u16string cjkRun(int count, char16_t from = 0x4E00)
{
    std::u16string text;
    for (int i = 0; i < count; ++i) {
        text.push_back(static_cast<char16_t>(from + i));
    }
    return text;
}

class FontAtlasTest : public SceneGLTest {
protected:
    // Gives back one reference for each entry in held, then requires an empty cache. A test that
    // releases an atlas itself must also take its entry out of held, or it is released twice here.
    void TearDown() override
    {
        for (FontAtlas* atlas : held) {
            FontAtlasCache::releaseFontAtlas(atlas);
        }
        EXPECT_EQ(FontAtlasCache::size(), 0u) << "every atlas given back";
        SceneGLTest::TearDown();
    }

    // Records each successful request as one user, so asking twice for the same atlas puts it in
    // held twice and TearDown releases it twice. A failed request returns null and leaves nothing
    // to release.
    FontAtlas* ttf(const TTFConfig& config)
    {
        FontAtlas* atlas = FontAtlasCache::getTTFAtlas(config);
        if (atlas != nullptr) {
            held.push_back(atlas);
        }
        return atlas;
    }

    std::vector<FontAtlas*> held;
};

TEST_F(FontAtlasTest, LatinAndCJKLettersAreRenderedIntoPageZeroOnce)
{
    FontAtlas* atlas = ttf(TTFConfig(kCJKFont, 24));
    ASSERT_NE(atlas, nullptr);
    EXPECT_TRUE(atlas->isTrueType());
    EXPECT_GT(atlas->getCommonLineHeight(), 24.0f);
    ASSERT_TRUE(atlas->prepareLetters(u16("Kite 风筝")));
    for (char16_t c : u16("Kite风筝")) {
        FontLetterDefinition def;
        ASSERT_TRUE(atlas->getLetterDefinition(c, def)) << static_cast<int>(c);
        EXPECT_TRUE(def.isValid);
        EXPECT_EQ(def.textureID, 0);
        EXPECT_GT(def.width, 0);
        EXPECT_GT(def.xAdvance, 0);
        // Pages are 512 wide, so no glyph box may reach past that column.
        EXPECT_LE(def.U + def.width, 512.0f);
    }
    FontLetterDefinition space;
    ASSERT_TRUE(atlas->getLetterDefinition(u' ', space));
    EXPECT_TRUE(space.isValid) << "a space has an advance";
    // Four Latin letters, the space and two CJK letters make seven. The space counts because it
    // has a definition of its own, even with nothing to draw.
    EXPECT_EQ(atlas->getLetterCount(), 7u);
    // Known letters are not rendered again.
    atlas->prepareLetters(u16("风筝K"));
    EXPECT_EQ(atlas->getLetterCount(), 7u);

    FontLetterDefinition missing;
    missing.isValid = true;
    // Looking up a letter doesn't render it: 'Z' was not prepared, so the lookup fails. The flag
    // is set to true beforehand to show that a miss clears it in the caller's struct.
    EXPECT_FALSE(atlas->getLetterDefinition(u'Z', missing));
    EXPECT_FALSE(missing.isValid);
}

TEST_F(FontAtlasTest, TheCacheSharesAtlasesByFileSizeAndOutlineAndCountsUsers)
{
    TTFConfig a(kLatinFont, 20, GlyphCollection::DYNAMIC);
    TTFConfig b(kLatinFont, 20, GlyphCollection::NEHE);
    FontAtlas* first = ttf(a);
    FontAtlas* second = ttf(b);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second) << "the glyph collection is not part of the key";
    EXPECT_EQ(first->getReferenceCount(), 2u);
    EXPECT_NE(ttf(TTFConfig(kLatinFont, 21)), first);
    EXPECT_NE(ttf(TTFConfig(kLatinFont, 20, GlyphCollection::DYNAMIC, nullptr, false, 1)), first);
    // Three entries so far: size 20 shared by two users, size 21, and size 20 with an outline of
    // 1.
    EXPECT_EQ(FontAtlasCache::size(), 3u);

    // The string does carry the collection it is given, and "df" before the size marks a distance
    // field. The sharing above shows that getTTFAtlas doesn't tell DYNAMIC and NEHE requests
    // apart.
    EXPECT_EQ(FontAtlasCache::makeAtlasKey("f.ttf", 50, GlyphCollection::DYNAMIC, true), "f.ttf_DYNAMIC_df50");
    EXPECT_EQ(FontAtlasCache::makeAtlasKey("f.ttf", 0, GlyphCollection::CUSTOM, false), "f.ttf_CUSTOM_0");
    // Distance fields render at 50 pixels whatever the size asked for.
    FontAtlas* df = ttf(TTFConfig(kLatinFont, 12, GlyphCollection::DYNAMIC, nullptr, true));
    EXPECT_EQ(df, ttf(TTFConfig(kLatinFont, 30, GlyphCollection::DYNAMIC, nullptr, true)));

    // Two users: one goes back, nothing is erased.
    EXPECT_TRUE(FontAtlasCache::releaseFontAtlas(second));
    // Entry 1 of held is the reference just given back. The entry for first stays at index 0 and
    // covers the remaining user at TearDown.
    held.erase(held.begin() + 1);
    EXPECT_EQ(first->getReferenceCount(), 1u);
    // The shared distance-field atlas is the fourth entry; requests at 12 and 30 added one entry
    // between them.
    EXPECT_EQ(FontAtlasCache::size(), 4u);
    EXPECT_FALSE(FontAtlasCache::releaseFontAtlas(nullptr));
}

TEST_F(FontAtlasTest, MissingOrUnreadableFontFilesGiveNullAndCacheNothing)
{
    EXPECT_EQ(ttf(TTFConfig("/nonexistent/font.ttf", 20)), nullptr);
    // Unlike the missing path, this file exists and can be read, so the failure comes when its 300
    // bytes are opened as a font. Both routes must end with null and empty caches.
    ASSERT_TRUE(writeFile(bundle + "junk.ttf", std::string(300, 'x')));
    EXPECT_EQ(ttf(TTFConfig((bundle + "junk.ttf").c_str(), 20)), nullptr);
    EXPECT_EQ(FontAtlasCache::size(), 0u);
    EXPECT_EQ(FontFreeType::cachedFontFiles(), 0u) << "the bytes of failed faces are dropped";
}

TEST_F(FontAtlasTest, FullShelvesAndPagesMoveOnAndNoGlyphLeavesItsPage)
{
    FontAtlas* atlas = ttf(TTFConfig(kCJKFont, 60));
    ASSERT_NE(atlas, nullptr);
    // With cells of about 60 pixels a 512-pixel page holds roughly 8 rows of 8, or 64 glyphs, so
    // 120 letters need a second page.
    const std::u16string text = cjkRun(120);
    ASSERT_TRUE(atlas->prepareLetters(text));
    ASSERT_GE(atlas->getPageCount(), 2) << "120 letters of 60 pixels fill more than a page";
    int lastPage = 0;
    for (char16_t c : text) {
        FontLetterDefinition def;
        ASSERT_TRUE(atlas->getLetterDefinition(c, def));
        ASSERT_TRUE(def.isValid);
        // The loop follows the order in which the letters were prepared, so page numbers may stay
        // or rise but not fall. A failure here means that a glyph was put on a page already left
        // behind.
        EXPECT_GE(def.textureID, lastPage) << "later letters never go back to an earlier page";
        lastPage = def.textureID;
        EXPECT_LE(def.U + def.width, 512.0f);
        EXPECT_LE(def.V + def.height, 512.0f) << "glyph " << static_cast<int>(c) << " crosses the last row";
        EXPECT_NE(atlas->getTexture(def.textureID), nullptr);
    }
}

TEST_F(FontAtlasTest, AGlyphLargerThanAPageKeepsItsAdvanceAndDrawsNothing)
{
    FontAtlas* atlas = ttf(TTFConfig(kCJKFont, 700));
    ASSERT_NE(atlas, nullptr);
    // Drops messages from creating the font, so the search below finds the one logged while the
    // letters are prepared.
    takeLog();
    ASSERT_TRUE(atlas->prepareLetters(u16("风a")));
    FontLetterDefinition def;
    ASSERT_TRUE(atlas->getLetterDefinition(u'风', def));
    EXPECT_TRUE(def.isValid);
    EXPECT_GT(def.xAdvance, 0);
    // The letter stays valid with its advance and an empty box, so text after it is still placed
    // correctly although the glyph shows nothing.
    EXPECT_EQ(def.width, 0.0f);
    EXPECT_NE(takeLog().find("does not fit a page"), std::string::npos);
    ASSERT_TRUE(atlas->getLetterDefinition(u'a', def));
    EXPECT_GT(def.width, 0.0f) << "smaller glyphs of the same font still get their image";
}

TEST_F(FontAtlasTest, APurgeCutsBackToPageZeroAndAnnouncesItOnce)
{
    // The test supplies its own dispatcher and enables it, so that the purge has somewhere to send
    // its event. The callback writes to a local vector by reference and must be removed before
    // this function ends.
    auto* dispatcher = new EventDispatcher();
    dispatcher->setEnabled(true);
    loop.eventDispatcher = dispatcher;
    std::vector<void*> purged;
    auto* listener = EventListenerCustom::create(FontAtlas::kPurgeEvent,
                                                 [&](EventCustom* event) { purged.push_back(event->getUserData()); });
    dispatcher->addEventListenerWithFixedPriority(listener, 1);

    FontAtlas* single = ttf(TTFConfig(kLatinFont, 16));
    FontAtlas* atlas = ttf(TTFConfig(kCJKFont, 60));
    ASSERT_NE(single, nullptr);
    ASSERT_NE(atlas, nullptr);
    single->prepareLetters(u16("abc"));
    atlas->prepareLetters(cjkRun(120));
    ASSERT_GE(atlas->getPageCount(), 2);
    Texture2D* page0 = atlas->getTexture(0);

    FontAtlasCache::purgeCachedData();
    // The event's user data is the purged atlas itself, which is how a receiver knows whose
    // letters to prepare again.
    EXPECT_EQ(purged, std::vector<void*>{atlas}) << "a single-page atlas is left alone and sends nothing";
    EXPECT_EQ(atlas->getPageCount(), 1);
    // Page 0 keeps its texture object, so pointers to it stay good, but its letter definitions are
    // gone. Users have to call prepareLetters again before they look anything up.
    EXPECT_EQ(atlas->getTexture(0), page0);
    EXPECT_EQ(atlas->getLetterCount(), 0u);
    EXPECT_EQ(single->getLetterCount(), 3u);

    // Letters come back from the top of page 0.
    atlas->prepareLetters(u16("风"));
    FontLetterDefinition def;
    ASSERT_TRUE(atlas->getLetterDefinition(u'风', def));
    EXPECT_EQ(def.textureID, 0);
    EXPECT_EQ(def.U, 0.0f);
    EXPECT_EQ(def.V, 0.0f);

    // The order matters: the listener goes while the dispatcher is alive, and the loop's pointer
    // is cleared before the release. TearDown still frees atlases and must not find a dangling
    // dispatcher.
    dispatcher->removeEventListener(listener);
    loop.eventDispatcher = nullptr;
    dispatcher->release();
}

TEST_F(FontAtlasTest, OutlinesWidenEveryAdvanceAndUseTwoBytePages)
{
    loop.contentScaleFactor = 2.0f;
    FontAtlas* plain = ttf(TTFConfig(kCJKFont, 20));
    FontAtlas* outlined = ttf(TTFConfig(kCJKFont, 20, GlyphCollection::DYNAMIC, nullptr, false, 2));
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(outlined, nullptr);
    auto* font = dynamic_cast<FontFreeType*>(outlined->getFont());
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->getOutlineSize(), 4.0f) << "2 points at factor 2";
    EXPECT_EQ(outlined->getTexture(0)->getPixelFormat(), Texture2D::PixelFormat::AI88);
    EXPECT_EQ(plain->getTexture(0)->getPixelFormat(), Texture2D::PixelFormat::A8);
    const std::u16string text = u16("K风");
    plain->prepareLetters(text);
    outlined->prepareLetters(text);
    for (char16_t c : text) {
        FontLetterDefinition a;
        FontLetterDefinition b;
        ASSERT_TRUE(plain->getLetterDefinition(c, a));
        ASSERT_TRUE(outlined->getLetterDefinition(c, b));
        // The 4-pixel outline lies on both sides of the glyph, which adds 2 * 4 = 8 to the
        // advance. It is counted in pixels, so the factor of 2 doesn't halve it.
        EXPECT_EQ(b.xAdvance, a.xAdvance + 8);
        EXPECT_GT(b.width, a.width) << "the border adds to the box";
    }
}

TEST_F(FontAtlasTest, KerningIsStoredAtTheLaterLetter)
{
    FontAtlas* atlas = ttf(TTFConfig(kLatinFont, 40));
    ASSERT_NE(atlas, nullptr);
    auto* font = dynamic_cast<FontFreeType*>(atlas->getFont());
    int count = 0;
    int* kernings = font->getHorizontalKerningForTextUTF16(u16("AV风"), count);
    ASSERT_NE(kernings, nullptr);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(kernings[0], 0);
    // The expected value is asked from the font, because the kerning amount depends on the
    // installed font file.
    EXPECT_EQ(kernings[1], font->getKerningForPair(u'A', u'V'));
    EXPECT_EQ(kernings[2], 0) << "no glyph, no kerning";
    delete[] kernings;
    // Empty text gives a null pointer and not an empty array, so callers must check it before they
    // index.
    EXPECT_EQ(font->getHorizontalKerningForTextUTF16(u"", count), nullptr);
}

TEST(FontDistanceMap, GrowsBySixAndMapsInsideUpAndOutsideDown)
{
    // 30 x 30 coverage: a solid 20 x 20 block at the top-left, empty elsewhere.
    const long w = 30;
    const long h = 30;
    std::vector<unsigned char> bitmap(w * h, 0);
    for (long y = 0; y < 20; ++y) {
        for (long x = 0; x < 20; ++x) {
            bitmap[y * w + x] = 255;
        }
    }
    const auto map = FontFreeType::makeDistanceMap(bitmap.data(), w, h);
    ASSERT_EQ(map.size(), static_cast<size_t>((w + 6) * (h + 6)));
    // Reads the map by its own coordinates. Its rows are 30 + 6 = 36 bytes long, so indexing with
    // the source width would slant the picture.
    auto at = [&](long x, long y) { return static_cast<int>(map[y * (w + 6) + x]); };
    // Columns are shifted by 3, rows are not.
    EXPECT_EQ(at(3 + 10, 10), 255) << "deep inside";
    EXPECT_EQ(at(3 + 29, 29), 0) << "far outside";
    EXPECT_EQ(at(w + 5, h + 5), 0);
    // Across the block's right edge the value falls through 128.
    EXPECT_GT(at(3 + 19, 10), 128);
    EXPECT_LT(at(3 + 20, 10), 128);
    // Columns 19 and 20 lie half a pixel on either side of the block's edge. With the edge at 128
    // their values should mirror each other and sum to about 256; the tolerance of 20 covers
    // rounding and the approximate distances.
    EXPECT_NEAR(at(3 + 19, 10) + at(3 + 20, 10), 256, 20);
}

TEST_F(FontAtlasTest, DistanceFieldGlyphsCarryTheirMargin)
{
    FontAtlas* atlas = ttf(TTFConfig(kLatinFont, 20, GlyphCollection::DYNAMIC, nullptr, true));
    ASSERT_NE(atlas, nullptr);
    auto* font = dynamic_cast<FontFreeType*>(atlas->getFont());
    ASSERT_TRUE(font->isDistanceFieldEnabled());
    atlas->prepareLetters(u16("H"));
    FontLetterDefinition def;
    ASSERT_TRUE(atlas->getLetterDefinition(u'H', def));
    long w = 0;
    long h = 0;
    Rect box;
    int advance = 0;
    // Rendering the glyph directly gives its box without the margin. The atlas's definition is 6
    // larger each way, the amount by which makeDistanceMap grows a bitmap.
    ASSERT_NE(font->renderGlyph(u'H', w, h, box, advance), nullptr);
    EXPECT_EQ(def.width, box.size.width + 6);
    EXPECT_EQ(def.height, box.size.height + 6);
}

// A font file is read in blocks as its glyphs are needed: the glyphs match
// those of the same font elsewhere, and a file cut short while its face is
// open costs the glyphs past the cut, nothing more.
TEST_F(FontAtlasTest, AFontFileIsReadAsNeededAndMayShrinkUnderItsFace)
{
    // The path is a writable array because mkdtemp replaces the six X characters in place.
    char dir[] = "/tmp/kite-fontfile-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string copy = std::string(dir) + "/cjk.ttc";
    kite_test::spit(copy, kite_test::slurp(kCJKFont));

    // The copy has its own path, so it gets its own atlas and face. The system font's atlas stays
    // untouched by the cut and serves as the reference.
    FontAtlas* mine = ttf(TTFConfig(copy.c_str(), 24));
    FontAtlas* system = ttf(TTFConfig(kCJKFont, 24));
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(system, nullptr);
    const std::u16string early = u16("Kite 风筝") + cjkRun(40, 0x9000);
    ASSERT_TRUE(mine->prepareLetters(early));
    ASSERT_TRUE(system->prepareLetters(early));
    for (char16_t c : early) {
        FontLetterDefinition a;
        FontLetterDefinition b;
        ASSERT_TRUE(mine->getLetterDefinition(c, a));
        ASSERT_TRUE(system->getLetterDefinition(c, b));
        EXPECT_TRUE(a.isValid);
        EXPECT_EQ(a.width, b.width) << static_cast<int>(c);
        EXPECT_EQ(a.height, b.height) << static_cast<int>(c);
        EXPECT_EQ(a.xAdvance, b.xAdvance) << static_cast<int>(c);
    }

    // The file is cut to 65536 bytes while the face is open. This has to come after the early
    // letters, which are meant to be read from the whole file.
    std::filesystem::resize_file(copy, 64 * 1024);
    // The codes 0x6000 to 0x612B share no letter with the early text, so each one must be looked
    // up anew after the cut.
    const std::u16string late = cjkRun(300, 0x6000);
    mine->prepareLetters(late);
    int lost = 0;
    for (char16_t c : late) {
        FontLetterDefinition def;
        // A letter is lost if it has no definition or an empty box. Just one loss is required
        // below, as glyphs whose data was already read or lies before the cut may still render.
        lost += !mine->getLetterDefinition(c, def) || def.width == 0 ? 1 : 0;
    }
    EXPECT_GT(lost, 0);
    FontLetterDefinition kept;
    ASSERT_TRUE(mine->getLetterDefinition(u'风', kept));
    EXPECT_GT(kept.width, 0) << "letters drawn before the cut stay";
    cpp_log_take();
    std::filesystem::remove_all(dir);
}

TEST_F(FontAtlasTest, FontBytesLiveWithTheirFacesAndTheLibraryOutlivesAShutdownRequest)
{
    FontAtlas* atlas = ttf(TTFConfig(kLatinFont, 18));
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(FontFreeType::cachedFontFiles(), 1u);
    ttf(TTFConfig(kLatinFont, 19));
    EXPECT_EQ(FontFreeType::cachedFontFiles(), 1u) << "read once for both sizes";

    // A purge's shutdown while faces are open: they keep working, and the
    // library closes with the last of them.
    FontFreeType::shutdownFreeType();
    // The library reports itself closed as soon as shutdown is requested, although the open faces
    // can still render the letters prepared next.
    EXPECT_FALSE(FontFreeType::isFreeTypeOpen());
    EXPECT_TRUE(atlas->prepareLetters(u16("xyz")));
    FontLetterDefinition def;
    ASSERT_TRUE(atlas->getLetterDefinition(u'x', def));
    EXPECT_GT(def.width, 0);

    // The atlases are released here and not in TearDown so that the font-file count can be checked
    // afterwards. The list must be cleared as well, or TearDown would release them again.
    for (FontAtlas* a : held) {
        FontAtlasCache::releaseFontAtlas(a);
    }
    held.clear();
    EXPECT_EQ(FontFreeType::cachedFontFiles(), 0u) << "the last face drops the bytes";
    // A later font opens the library again.
    EXPECT_NE(ttf(TTFConfig(kLatinFont, 18)), nullptr);
    EXPECT_TRUE(FontFreeType::isFreeTypeOpen());
}

TEST_F(FontAtlasTest, AnAtlasTheCacheNoLongerHoldsIsStillFreed)
{
    FontAtlas* atlas = ttf(TTFConfig(kLatinFont, 22));
    ASSERT_NE(atlas, nullptr);
    // The test takes over the one reference, so that it can watch the release itself without
    // TearDown repeating it.
    held.clear();
    // The counter covers every live object, including those of the fixture, so the test compares
    // it before and after instead of expecting a fixed number.
    const int32_t before = Ref::liveObjectCount.load();
    EXPECT_TRUE(FontAtlasCache::releaseFontAtlas(atlas));  // erased, freed
    EXPECT_LT(Ref::liveObjectCount.load(), before);

    // An atlas made outside the cache, given back through it.
    FontFreeType* font = FontFreeType::create(kLatinFont, 22, GlyphCollection::DYNAMIC, nullptr, false, 0);
    ASSERT_NE(font, nullptr);
    FontAtlas* loose = font->createFontAtlas();
    const int32_t withLoose = Ref::liveObjectCount.load();
    // False means that the cache didn't hold this atlas, not that nothing happened: the reference
    // is gone either way, so the caller must not release it again.
    EXPECT_FALSE(FontAtlasCache::releaseFontAtlas(loose));
    EXPECT_LT(Ref::liveObjectCount.load(), withLoose) << "its reference was given back all the same";
}

} // namespace
