// The sprite-frame cache reading real sheets written by the tests: the four
// frame layouts, aliases, protected "SharedSource" sheets, texture names
// derived from the sheet's, purging, and sheets refused whole.

#include "kite/foundation/LogQuote.h"
#include "kite/scene/Sprite.h"
#include "kite/scene/SpriteFrame.h"
#include "kite/scene/SpriteFrameCache.h"
#include "sheet_test_support.h"

#include <gtest/gtest.h>

using namespace kite;
using namespace kite::test;

namespace {

// Each test writes property lists into the bundle folder, loads them through the cache by a path
// relative to that folder, then compares the frames, the loaded mark and the log text. Set-up
// writes the image, so a sheet that names sheet.png finds a texture, while the sheets are left to
// the tests. takeLog empties the log as it reads it, so a check covers what was logged since the
// one before.
class SpriteFrameCacheTest : public SceneGLTest {
protected:
    void SetUp() override
    {
        SceneGLTest::SetUp();
        // A fatal failure in SetUp makes the framework skip the test body, so no test runs against
        // a missing image.
        ASSERT_TRUE(writeSheetImage(bundle + "sheet.png"));
        cache = SpriteFrameCache::getInstance();
    }
    // Writing a name a second time replaces the file, which several tests rely on. Tests that
    // write into a subfolder create it first.
    void sheet(const std::string& name, const std::string& text) { kite_test::spit(bundle + name, text); }

    // Gives null for a name that is not there. An unknown name passes silently, but an alias whose
    // frame was removed also logs an entry, so a lookup can change what the next takeLog returns.
    SpriteFrame* frame(const std::string& name) { return cache->getSpriteFrameByName(name); }

    // Points at the shared instance and is not owned here; it stays null until SetUp has run.
    SpriteFrameCache* cache = nullptr;
};

// Formats 0, 1 and 3 are loaded side by side from one image; format 2 is left to the other tests,
// which build their sheets with format2Frame. All three sheets are complete, so loading them must
// log nothing.
TEST_F(SpriteFrameCacheTest, EveryFormatGivesItsFrames)
{
    // Format 0: numbers; a negative original size is made positive.
    sheet("f0.plist",
          sheetDocument(plistKey("zero") + plistDict(plistKey("x") + plistReal(0) + plistKey("y") + plistInt(32) +
                                                     plistKey("width") + plistInt(8) + plistKey("height") +
                                                     plistInt(8) + plistKey("offsetX") + plistReal(1.5) +
                                                     plistKey("offsetY") + plistInt(-1) +
                                                     plistKey("originalWidth") + plistInt(-64) +
                                                     plistKey("originalHeight") + plistInt(32)),
                        0, "sheet.png"));
    // Format 1: strings, never rotated.
    sheet("f1.plist", sheetDocument(plistKey("one") + plistDict(plistKey("frame") + plistString("{{16,32},{8,8}}") +
                                                               plistKey("offset") + plistString("{0,0}") +
                                                               plistKey("sourceSize") + plistString("{8,8}")),
                                    1, "sheet.png"));
    // Format 3: a rectangle from the texture's origin and the sprite size, aliases.
    sheet("f3.plist",
          sheetDocument(plistKey("a.png") +
                            plistDict(plistKey("spriteSize") + plistString("{16,8}") + plistKey("spriteOffset") +
                                      plistString("{ 1 , 2 }") + plistKey("spriteSourceSize") +
                                      plistString("{20,10}") + plistKey("textureRect") +
                                      plistString("{{32,0},{99,99}}") + plistKey("textureRotated") +
                                      plistBool(true) + plistKey("aliases") +
                                      "<array><string>b</string><string>c</string></array>"),
                        3, "sheet.png"));
    // The sheets are loaded before any frame is looked up, so the checks below also show that a
    // later sheet leaves the frames of an earlier one alone.
    for (const char* f : {"f0.plist", "f1.plist", "f3.plist"}) {
        cache->addSpriteFramesWithFile(f);
        EXPECT_TRUE(cache->isPlistLoaded(f)) << f;
    }
    EXPECT_EQ(takeLog(), "");

    ASSERT_NE(frame("zero"), nullptr);
    EXPECT_TRUE(frame("zero")->getRectInPixels().equals(Rect(0, 32, 8, 8)));
    EXPECT_TRUE(frame("zero")->getOffsetInPixels().equals(Vec2(1.5f, -1)));
    // The sheet says -64 by 32; the sign is dropped and the frame reports 64 by 32.
    EXPECT_TRUE(frame("zero")->getOriginalSizeInPixels().equals(Size(64, 32)));
    ASSERT_NE(frame("one"), nullptr);
    EXPECT_FALSE(frame("one")->isRotated());
    EXPECT_TRUE(frame("one")->getRect().equals(Rect(16, 32, 8, 8)));
    ASSERT_NE(frame("a.png"), nullptr);
    EXPECT_TRUE(frame("a.png")->isRotated());
    // The texture rectangle gives just its origin, (32,0). Its size of 99 by 99 is ignored in
    // favour of the sprite size, 16 by 8, which stays unturned although the frame is rotated.
    EXPECT_TRUE(frame("a.png")->getRectInPixels().equals(Rect(32, 0, 16, 8)));
    // The offset was written with spaces inside the braces, so this also shows that the parser
    // accepts them.
    EXPECT_TRUE(frame("a.png")->getOffset().equals(Vec2(1, 2)));
    EXPECT_TRUE(frame("a.png")->getOriginalSize().equals(Size(20, 10)));
    // Pointers are compared because an alias leads to the same frame object, not to a copy of it.
    EXPECT_EQ(frame("c"), frame("a.png"));
    EXPECT_EQ(frame("unknown"), nullptr);
    EXPECT_EQ(takeLog(), "");

    // The frames draw: format 0 is the blue square.
    Sprite* s = Sprite::createWithSpriteFrameName("zero");
    // The frame's box is 64 by 32, so centred at (100,100) it starts at (68,84). The 8 by 8
    // picture lies at half the spare room plus the offset, 28 + 1.5 across and 12 - 1 up, and so
    // covers (97.5,95) to (105.5,103). The region read back is well inside that.
    s->setPosition(100, 100);
    drawFrame(s);
    EXPECT_TRUE(ctx().regionIs(99, 97, 4, 4, RGBA{0, 0, 255, 255}));

    // An alias whose frame went away is reported.
    cache->removeSpriteFramesFromFile("f3.plist");
    EXPECT_FALSE(cache->isPlistLoaded("f3.plist"));
    // Removing the sheet dropped the frame but not the knowledge that 'c' is an alias, which is
    // why this miss is logged while the one for "unknown" above was not.
    EXPECT_EQ(frame("c"), nullptr);
    EXPECT_EQ(takeLog(), "SpriteFrameCache::getSpriteFrameByName: Frame 'c' not found\n");
}

// Names from outside (a sheet's path, an alias in a sheet) are quoted short
// in the entries that name them, however long they are.
TEST_F(SpriteFrameCacheTest, EntriesQuoteLongOutsideNamesShort)
{
    // 230 characters make a long path and still fit the usual limit of 255 bytes for one folder
    // name.
    const std::string folder(230, 'd');
    std::filesystem::create_directories(bundle + folder);
    ASSERT_TRUE(writeSheetImage(bundle + folder + "/s.png"));
    // The empty texture name makes the cache derive one from the sheet's path, and that is what
    // produces the entry with the long path in it.
    sheet(folder + "/s.plist", sheetDocument(format2Frame("far", "{{0,0},{8,8}}", "{0,0}", "{8,8}", false), 2, ""));
    cache->addSpriteFramesWithFile(folder + "/s.plist");
    // The expected text goes through logQuote as well, so the test pins that the path is shortened
    // by that function and not the length it cuts to.
    EXPECT_EQ(takeLog(), "kite: SpriteFrameCache: Trying to use file " + logQuote(folder + "/s.png") + " as texture\n");
    EXPECT_NE(frame("far"), nullptr);

    // 1,048,576 characters. The alias must still work as a key in full; just its appearance in the
    // log is shortened.
    const std::string alias(size_t(1) << 20, 'a');
    sheet("long.plist",
          sheetDocument(plistKey("t.png") +
                            plistDict(plistKey("spriteSize") + plistString("{8,8}") + plistKey("spriteOffset") +
                                      plistString("{0,0}") + plistKey("spriteSourceSize") + plistString("{8,8}") +
                                      plistKey("textureRect") + plistString("{{0,0},{8,8}}") +
                                      plistKey("textureRotated") + plistBool(false) + plistKey("aliases") +
                                      "<array><string>" + alias + "</string></array>"),
                        3, "sheet.png"));
    cache->addSpriteFramesWithFile("long.plist");
    // The alias has to resolve before the removal, or the null result afterwards would prove
    // nothing.
    ASSERT_NE(frame(alias), nullptr);
    cache->removeSpriteFramesFromFile("long.plist");
    EXPECT_EQ(frame(alias), nullptr);
    EXPECT_EQ(takeLog(), "SpriteFrameCache::getSpriteFrameByName: Frame '" + logQuote(alias) + "' not found\n");
}

TEST_F(SpriteFrameCacheTest, ASheetIsReadOnceAndTheFirstFrameOfANameStays)
{
    // Both sheets define "x", with different rectangles, so the size of the frame tells which
    // sheet it came from: 16 by 8 for the first, 8 by 8 for the second.
    const std::string a = format2Frame("x", "{{0,0},{16,8}}", "{0,0}", "{16,8}", false);
    const std::string b = format2Frame("x", "{{0,32},{8,8}}", "{0,0}", "{8,8}", false) +
                          format2Frame("y", "{{0,32},{8,8}}", "{0,0}", "{8,8}", false);
    sheet("a.plist", sheetDocument(a, 2, "sheet.png"));
    sheet("b.plist", sheetDocument(b, 2, "sheet.png"));
    cache->addSpriteFramesWithFile("a.plist");
    // Kept without a retain, since the cache holds the frame for as long as the test compares
    // against it.
    SpriteFrame* first = frame("x");
    // The new text is no property list at all, so nothing could be loaded from it if the file were
    // opened again.
    sheet("a.plist", "changed");  // not read again
    cache->addSpriteFramesWithFile("a.plist");
    cache->addSpriteFramesWithFile("b.plist");
    EXPECT_EQ(frame("x"), first);
    EXPECT_TRUE(frame("x")->getRect().equals(Rect(0, 0, 16, 8)));
    // The name already taken costs the second sheet that one frame; its other frame is still
    // added.
    EXPECT_NE(frame("y"), nullptr);
}

TEST_F(SpriteFrameCacheTest, TextureNamesFromTheSheetAndSharedSourceSheets)
{
    const std::string frames = format2Frame("icon", "{{0,32},{8,8}}", "{0,0}", "{8,8}", false);
    std::filesystem::create_directories(bundle + "ui");
    ASSERT_TRUE(writeSheetImage(bundle + "ui/icons.png"));
    ASSERT_TRUE(writeSheetImage(bundle + "ui/icons.2x.png"));
    sheet("ui/icons.plist", sheetDocument(frames, 2, ""));
    // The name has two dots to show that just the last extension is replaced. Cutting at the first
    // dot would give ui/icons.png, which also exists, so the log entry is what tells the two
    // apart.
    sheet("ui/icons.2x.plist", sheetDocument(format2Frame("icon2", "{{0,0},{8,8}}", "{0,0}", "{8,8}", false), 2, ""));
    cache->addSpriteFramesWithFile("ui/icons.plist");
    EXPECT_EQ(takeLog(), "kite: SpriteFrameCache: Trying to use file ui/icons.png as texture\n");
    cache->addSpriteFramesWithFile("ui/icons.2x.plist");
    EXPECT_EQ(takeLog(), "kite: SpriteFrameCache: Trying to use file ui/icons.2x.png as texture\n");
    EXPECT_NE(frame("icon"), nullptr);
    EXPECT_NE(frame("icon2"), nullptr);

    // A protected sheet: kept under its shortened name, never removed by
    // file. The file utilities find "SharedSource" files by their base name.
    sheet("x.plist", sheetDocument(format2Frame("shared", "{{0,0},{8,8}}", "{0,0}", "{8,8}", false), 2, "sheet.png"));
    cache->addSpriteFramesWithFile("res/SharedSource/x.plist");
    // The part before "SharedSource/" is dropped from the name the sheet is remembered by, so
    // asking for "res/SharedSource/x.plist" marks "SharedSource/x.plist" as loaded.
    EXPECT_TRUE(cache->isPlistLoaded("SharedSource/x.plist"));
    ASSERT_NE(frame("shared"), nullptr);
    // The long and the shortened name must both be recognised as protected, or the frame could be
    // removed through one of them.
    for (const char* name : {"res/SharedSource/x.plist", "SharedSource/x.plist"}) {
        cache->removeSpriteFramesFromFile(name);
        EXPECT_EQ(takeLog(), "SpriteFrameCache::removeSpriteFramesFromFile: SharedSource can't be erase!\n");
    }
    EXPECT_NE(frame("shared"), nullptr);
}

TEST_F(SpriteFrameCacheTest, PurgingKeepsFramesInUseAndAllowsReloading)
{
    sheet("s.plist", sheetDocument(format2Frame("used", "{{0,0},{16,8}}", "{0,0}", "{16,8}", false) +
                                       format2Frame("idle", "{{0,32},{8,8}}", "{0,0}", "{8,8}", false),
                                   2, "sheet.png"));
    cache->addSpriteFramesWithFile("s.plist");
    SpriteFrame* used = frame("used");
    // A frame counts as in use when something besides the cache holds a reference. This retain
    // gives "used" that second holder, while "idle" has none and goes.
    used->retain();
    cache->removeUnusedSpriteFrames();
    EXPECT_EQ(frame("used"), used);
    EXPECT_EQ(frame("idle"), nullptr);
    // The purge also forgets that the sheet was read. If the mark stayed, the load below would be
    // skipped and "idle" could not come back.
    EXPECT_FALSE(cache->isPlistLoaded("s.plist"));
    cache->addSpriteFramesWithFile("s.plist");
    EXPECT_NE(frame("idle"), nullptr);
    // Balances the retain above; the cache keeps its own reference.
    used->release();
}

// Refusal is all or nothing: several sheets put a valid frame beside the faulty one, and the valid
// frame must not reach the cache either.
TEST_F(SpriteFrameCacheTest, BadSheetsAreRefusedWholeAndLogged)
{
    const std::string good = format2Frame("good", "{{0,0},{16,8}}", "{0,0}", "{16,8}", false);
    // One refused sheet: what it shows, printed when a check fails, the whole document, and a
    // fragment that must occur somewhere in the log. A fragment is enough because the entries
    // carry further text around it.
    struct Case {
        const char* what;
        std::string text;
        const char* logged;
    };
    // The rows go from the outer structure inwards, through missing keys, wrong types and
    // malformed text, to a texture that cannot be loaded. Values are not converted: a width given
    // as the string "8" is a wrong type, not the number 8.
    const std::vector<Case> cases = {
        {"no frames", plistDocument(plistKey("metadata") + plistDict(plistKey("format") + plistInt(2))),
         "missing key \"frames\""},
        {"frames not a dictionary", plistDocument(plistKey("frames") + plistString("x")),
         "wrong type for key \"frames\""},
        {"a frame without its rectangle",
         sheetDocument(good + plistKey("bad") + plistDict(plistKey("offset") + plistString("{0,0}") +
                                                          plistKey("sourceSize") + plistString("{8,8}")),
                       2, "sheet.png"),
         "frame 'bad': missing key \"frame\""},
        {"a rectangle that is a number",
         sheetDocument(good + plistKey("bad") + plistDict(plistKey("frame") + plistInt(4) + plistKey("offset") +
                                                          plistString("{0,0}") + plistKey("sourceSize") +
                                                          plistString("{8,8}")),
                       2, "sheet.png"),
         "frame 'bad': wrong type for key \"frame\""},
        {"a malformed rectangle", sheetDocument(good + format2Frame("bad", "{{0,0},{8}}", "{0,0}", "{8,8}", false), 2,
                                                "sheet.png"),
         "frame 'bad': wrong type for key \"frame\""},
        {"a frame that is a string", sheetDocument(good + plistKey("bad") + plistString("x"), 2, "sheet.png"),
         "frame 'bad' is not a dictionary"},
        {"format 0 with a text width",
         sheetDocument(plistKey("bad") + plistDict(plistKey("x") + plistInt(0) + plistKey("y") + plistInt(0) +
                                                   plistKey("width") + plistString("8") + plistKey("height") +
                                                   plistInt(8)),
                       0, "sheet.png"),
         "frame 'bad': wrong type for key \"width\""},
        {"an alias that is a number",
         sheetDocument(plistKey("bad") +
                           plistDict(plistKey("spriteSize") + plistString("{8,8}") + plistKey("spriteOffset") +
                                     plistString("{0,0}") + plistKey("spriteSourceSize") + plistString("{8,8}") +
                                     plistKey("textureRect") + plistString("{{0,0},{8,8}}") + plistKey("aliases") +
                                     "<array><integer>3</integer></array>"),
                       3, "sheet.png"),
         "an alias that is not a string"},
        {"a texture name that is a number",
         plistDocument(plistKey("frames") + plistDict(good) + plistKey("metadata") +
                       plistDict(plistKey("format") + plistInt(2) + plistKey("textureFileName") + plistInt(1))),
         "wrong type for key \"textureFileName\""},
        {"a texture that does not load", sheetDocument(good, 2, "absent.png"), "Couldn't load texture"},
    };
    for (const Case& c : cases) {
        // The rows share one file name, which works because a refused sheet is not marked as
        // loaded. If a row left the mark behind, the next one would be skipped and would log
        // nothing.
        sheet("bad.plist", c.text);
        cache->addSpriteFramesWithFile("bad.plist");
        EXPECT_NE(takeLog().find(c.logged), std::string::npos) << c.what;
        EXPECT_EQ(cache->getSpriteFrameCount(), 0) << c.what;
        EXPECT_EQ(frame("good"), nullptr) << c.what;
        EXPECT_FALSE(cache->isPlistLoaded("bad.plist")) << c.what;
    }
    // Refused before their texture was asked for.
    EXPECT_EQ(textures->getTextureForKey("sheet.png"), nullptr);

    // An unsupported format adds nothing but, its texture loaded, counts as read.
    for (int format : {4, -1}) {
        sheet("fmt.plist", sheetDocument(good, format == -1 ? -1 : format, "sheet.png"));
        // Passing -1 to sheetDocument does not produce this case: the warning test at the end of
        // the file does so and its sheet is read as format 0. The document with a literal -1 is
        // therefore put together by hand and replaces the file just written.
        if (format == -1) {
            sheet("fmt.plist", plistDocument(plistKey("frames") + plistDict(good) + plistKey("metadata") +
                                             plistDict(plistKey("format") + plistInt(-1) +
                                                       plistKey("textureFileName") + plistString("sheet.png"))));
        }
        cache->addSpriteFramesWithFile("fmt.plist");
        EXPECT_EQ(takeLog(), "SpriteFrameCache::addSpriteFramesWithDictionary: fmt.plist: format " +
                                 std::to_string(format) + " is not supported\n");
        EXPECT_EQ(frame("good"), nullptr);
        EXPECT_TRUE(cache->isPlistLoaded("fmt.plist"));
        // The sheet is marked as loaded even though it added no frame, so the mark has to be
        // cleared or the next round, under the same name, would not be read.
        cache->removeSpriteFramesFromFile("fmt.plist");
    }

    // An empty name has its own message, distinct from the "refused: not found" given for a file
    // that does not exist.
    cache->addSpriteFramesWithFile("");
    EXPECT_EQ(takeLog(), "SpriteFrameCache::addSpriteFramesWithFile: plist filename should not be nullptr\n");
}

// A sheet that gives no dictionary says why, in one line naming it.
TEST_F(SpriteFrameCacheTest, ASheetThatGivesNoDictionarySaysWhy)
{
    struct Case {
        const char* text;
        const char* reason;
    };
    // One text per reason. "bplist00" is the signature that opens a binary property list, so the
    // second text is reported as damaged binary and not as bad XML. The third is well-formed XML
    // and fails on its root alone.
    const Case cases[] = {
        {"not a property list", "does not parse as an XML property list"},
        {"bplist00 and no more", "a damaged binary property list"},
        {"<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>", "its root is an array, not a dictionary"},
    };
    for (const Case& c : cases) {
        sheet("bad.plist", c.text);
        cache->addSpriteFramesWithFile("bad.plist");
        // Comparing the whole log, not a fragment, is what proves that a refusal takes a single
        // line.
        EXPECT_EQ(takeLog(), std::string("SpriteFrameCache::addSpriteFramesWithFile: bad.plist refused: ") +
                                 c.reason + "\n");
        EXPECT_EQ(cache->getSpriteFrameCount(), 0) << c.text;
    }
    cache->addSpriteFramesWithFile("absent.plist");
    EXPECT_EQ(takeLog(), "SpriteFrameCache::addSpriteFramesWithFile: absent.plist refused: not found\n");
}

TEST_F(SpriteFrameCacheTest, AFormatZeroFrameWithoutItsOriginalSizeWarns)
{
    // The -1 and the empty name leave the reader to its defaults: the frame is read as format 0
    // and the texture is looked for under the sheet's own name, hence w.png below.
    sheet("w.plist", sheetDocument(plistKey("w") + plistDict(plistKey("x") + plistInt(0) + plistKey("y") +
                                                             plistInt(0) + plistKey("width") + plistInt(8) +
                                                             plistKey("height") + plistInt(8)),
                                   -1, ""));
    // The image must exist before the sheet is loaded; its order against the sheet file does not
    // matter.
    ASSERT_TRUE(writeSheetImage(bundle + "w.png"));
    cache->addSpriteFramesWithFile("w.plist");
    const std::string log = takeLog();
    // A search and not a full comparison, because deriving the texture name logs an entry too.
    EXPECT_NE(log.find("originalWidth/Height not found"), std::string::npos) << log;
    ASSERT_NE(frame("w"), nullptr);
    // The missing size becomes 0 by 0 and is not filled in from the 8 by 8 rectangle.
    EXPECT_TRUE(frame("w")->getOriginalSize().equals(Size(0, 0)));
}

// Frames reaching outside the 64 x 64 texture are kept, and said once for
// the sheet; a rotated frame is measured turned, and one on the edge fits.
TEST_F(SpriteFrameCacheTest, FramesOutsideTheTextureAreSaidOncePerSheet)
{
    // Against 64 by 64: "edge" ends at 48 + 16 = 64 and fits. "turned" swaps its sides to 64 wide
    // and 8 high, ending at 64 across and 56 + 8 = 64 down, so it fits too; unswapped it would
    // reach 120. "wide" ends at 60 + 8 = 68 and "below" starts at -1, which makes the two that are
    // counted.
    sheet("out.plist", sheetDocument(format2Frame("edge", "{{48,0},{16,64}}", "{0,0}", "{16,64}", false) +
                                         format2Frame("turned", "{{0,56},{8,64}}", "{0,0}", "{8,64}", true) +
                                         format2Frame("wide", "{{60,0},{8,8}}", "{0,0}", "{8,8}", false) +
                                         format2Frame("below", "{{0,-1},{8,8}}", "{0,0}", "{8,8}", false),
                                     2, "sheet.png"));
    // Discards whatever was logged so far, so that the count below covers this load alone.
    takeLog();
    cache->addSpriteFramesWithFile("out.plist");
    // Taken as separate entries and not as one text, so that two outlying frames can be shown to
    // give one entry.
    const auto logged = cpp_log_take();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].second.find("out.plist: 2 frames lie outside their 64 x 64 texture"), std::string::npos)
        << logged[0].second;
    EXPECT_NE(frame("wide"), nullptr) << "kept as before";
    EXPECT_NE(frame("edge"), nullptr);
}

} // namespace
