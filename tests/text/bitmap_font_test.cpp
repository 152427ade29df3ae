// Bitmap-font descriptions in their text and binary forms, written by the
// tests (with Windows line ends, hostile block sizes, CJK ids), the fonts and
// atlases made from them, and character-map fonts.

#include "kite/text/FontAtlas.h"
#include "kite/text/FontAtlasCache.h"
#include "kite/text/FontCharMap.h"
#include "kite/text/FontFNT.h"
#include "kite/text/Label.h"
#include "text_test_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>

using namespace kite;
using namespace kite::test;

namespace {

// Little-endian writers for binary descriptions.
void put16(std::string& s, uint16_t v)
{
    // The low byte goes first whatever the host's byte order: 0x4E2D is written as 2D 4E.
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8));
}
// Splits the value into two put16 calls, low half first, so 0x10061 becomes 61 00 01 00.
void put32(std::string& s, uint32_t v)
{
    put16(s, static_cast<uint16_t>(v & 0xFFFF));
    put16(s, static_cast<uint16_t>(v >> 16));
}
// Writes a type byte, a 32-bit size and the data, so a block costs 5 bytes more than its contents.
// A test can pass a declared size that disagrees with the data; UINT32_MAX stands for the real
// size and so can't itself be declared.
void block(std::string& s, uint8_t type, const std::string& data, uint32_t declared = UINT32_MAX)
{
    s.push_back(static_cast<char>(type));
    put32(s, declared == UINT32_MAX ? static_cast<uint32_t>(data.size()) : declared);
    s += data;
}
// Builds one 20-byte record: a 4-byte id, seven 16-bit fields and two single bytes. The signed
// values pass through uint16_t, which keeps their bit pattern, so -1 is stored as FF FF.
std::string charRecord(uint32_t id, uint16_t x, uint16_t y, uint16_t w, uint16_t h, int16_t xo, int16_t yo,
                       int16_t adv)
{
    std::string r;
    put32(r, id);
    put16(r, x);
    put16(r, y);
    put16(r, w);
    put16(r, h);
    put16(r, static_cast<uint16_t>(xo));
    put16(r, static_cast<uint16_t>(yo));
    put16(r, static_cast<uint16_t>(adv));
    r.push_back(0);
    r.push_back(15);
    return r;
}
// Builds one 10-byte record, 4 + 4 + 2, with no filler after the amount. The tests below rely on
// that length when they count pairs from a block's size.
std::string kerningRecord(uint32_t first, uint32_t second, int16_t amount)
{
    std::string r;
    put32(r, first);
    put32(r, second);
    put16(r, static_cast<uint16_t>(amount));
    return r;
}

// A binary description: info with padding 1,2,3,4, line height 20, page
// "mono.png", the characters and kerning pairs given.
std::string binaryFont(const std::string& chars, const std::string& kernings)
{
    std::string s = "BMF";
    s.push_back(3);
    // The fixed part of the info block is 14 bytes, with the four paddings at offsets 7 to 10 in
    // the order top, right, bottom, left. The zero-terminated face name follows it.
    std::string info(14, '\0');
    info[7] = 1;
    info[8] = 2;
    info[9] = 3;
    info[10] = 4;
    info += "Mono";
    info.push_back(0);
    block(s, 1, info);
    std::string common;
    put16(common, 20);
    // The line height takes the first two bytes and zeros fill the other 13, for a block of 15
    // bytes.
    common += std::string(13, '\0');
    block(s, 2, common);
    // The zero is added as a separate character because one inside the literal would end the
    // std::string built from it.
    block(s, 3, std::string("mono.png") + '\0');
    block(s, 4, chars);
    // Without kerning pairs the block is left out altogether, which makes the characters the last
    // block of the file. The truncation test counts back from the end on that basis.
    if (!kernings.empty()) {
        block(s, 5, kernings);
    }
    return s;
}

class BitmapFontTest : public SceneGLTest {
protected:
    // Several tests write their own mono.fnt, so descriptions that FontFNT keeps by name are
    // dropped before the base fixture is torn down and can't be met by a later test.
    void TearDown() override
    {
        FontFNT::purgeCachedData();
        SceneGLTest::TearDown();
    }

    // Writes the bytes into the bundle and loads them by bare name. The write is checked with
    // EXPECT because gtest's ASSERT macros return without a value and don't compile here. The
    // result is null for a refused description, so callers check it first.
    BMFontConfiguration* parse(const std::string& name, const std::string& bytes)
    {
        EXPECT_TRUE(writeFile(bundle + name, bytes));
        return BMFontConfiguration::create(name);
    }
};

TEST_F(BitmapFontTest, TheTextFormWithWindowsLineEnds)
{
    ASSERT_TRUE(writeMonoFont(bundle, "\r\n"));
    BMFontConfiguration* config = BMFontConfiguration::create("mono.fnt");
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->getCommonHeight(), 20);
    EXPECT_EQ(config->getAtlasName(), "mono.png") << "relative to the description as named";
    ASSERT_NE(config->getCharacterSet(), nullptr);
    EXPECT_EQ(config->getCharacterSet()->size(), monoFontChars().size()) << "the count line is no character";
    const BMFontDef* cjk = config->getDefinition(25991);
    ASSERT_NE(cjk, nullptr);
    // Code 25991 is U+6587, the letter 文, in the seventh 16-pixel column, so its x is 96. The cell
    // is 16 wide but the glyph's box is 10.
    EXPECT_EQ(cjk->rect, Rect(16 * 6, 32, 10, 16));
    EXPECT_EQ(cjk->xAdvance, 10);
    EXPECT_EQ(config->getKerningAmount(u'a', u'b'), -2);
    // A pair's key is the first code times 65536 plus the second: for "ab" it is 97 * 65536 + 98 =
    // 6357090.
    EXPECT_EQ(config->getKerning().count(97 * 65536 + 98), 1u);
}

TEST_F(BitmapFontTest, CharacterLinesPagesAndPadding)
{
    const std::string text =
        "info face=\"X\" size=12 padding=1,2,3,4 spacing=0,0\n"
        "common lineHeight=15 base=12 scaleW=64 scaleH=64 pages=1\n"
        "page id=0 file=\"first.png\"\n"
        "page id=0 file=\"sub/second.png\"\n"
        "chars count=1\n"
        "char id=65   x=10   y=20   width=8   height=12   xoffset=-1   yoffset=3   xadvance=9   page=0  chnl=15\n"
        "kerning first=65 second=86 amount=-2";  // no final line feed
    BMFontConfiguration* config = parse("x.fnt", text);
    ASSERT_NE(config, nullptr);
    const BMFontDef* a = config->getDefinition(65);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->rect, Rect(10, 20, 8, 12));
    EXPECT_EQ(a->xOffset, -1);
    EXPECT_EQ(a->yOffset, 3);
    EXPECT_EQ(a->xAdvance, 9);
    // The four numbers of padding=1,2,3,4 are read clockwise from the top. Four different values
    // make a swapped pair show up.
    EXPECT_EQ(config->getPadding().top, 1);
    EXPECT_EQ(config->getPadding().right, 2);
    EXPECT_EQ(config->getPadding().bottom, 3);
    EXPECT_EQ(config->getPadding().left, 4);
    EXPECT_EQ(config->getAtlasName(), "sub/second.png") << "a later page line replaces an earlier one";
    // This pair comes from the line that has no line feed after it, so the check fails if an
    // unfinished last line is dropped.
    EXPECT_EQ(config->getKerningAmount(u'A', u'V'), -2);
}

TEST_F(BitmapFontTest, TheBinaryForm)
{
    std::string chars = charRecord('a', 0, 0, 10, 16, 0, 2, 10) + charRecord(0x4E2D, 16, 0, 10, 16, -1, 2, 11);
    std::string kernings =
        kerningRecord('a', 'b', -2) + kerningRecord('b', 'a', 3) + kerningRecord(0x4E2D, 0x10061, -4);
    // Three packed records of 10 bytes. Stepping by a C++ struct of the same fields, usually
    // padded to 12 bytes, would find two pairs in 30 bytes instead of three.
    ASSERT_EQ(kernings.size(), 30u);
    BMFontConfiguration* config = parse("bin.fnt", binaryFont(chars, kernings));
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->getCommonHeight(), 20);
    EXPECT_EQ(config->getPadding().top, 1);
    EXPECT_EQ(config->getPadding().left, 4);
    EXPECT_EQ(config->getAtlasName(), "mono.png") << "relative to the description as named";
    const BMFontDef* cjk = config->getDefinition(0x4E2D);
    ASSERT_NE(cjk, nullptr);
    EXPECT_EQ(cjk->rect, Rect(16, 0, 10, 16));
    EXPECT_EQ(cjk->xOffset, -1);
    EXPECT_EQ(cjk->xAdvance, 11);
    EXPECT_EQ(config->getKerning().size(), 3u) << "a 30-byte kerning block holds three pairs";
    EXPECT_EQ(config->getKerningAmount(u'b', u'a'), 3);
    // The stored second code is 0x10061, whose low 16 bits are 0x61, the letter a. Adding the
    // whole number to the key would carry into the first code and file the pair under 0x4E2E.
    EXPECT_EQ(config->getKerningAmount(0x4E2D, u'a'), -4) << "the second's low 16 bits";
}

TEST_F(BitmapFontTest, HostileOrTruncatedDescriptionsAreRefused)
{
    const std::string good = binaryFont(charRecord('a', 0, 0, 10, 16, 0, 2, 10), "");
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string overlong = "BMF";
    overlong.push_back(3);
    // The block holds 20 bytes but declares 0xFFFFFFF0. Read as a signed 32-bit number that is
    // -16, which would slip under an upper limit, so the size has to be compared as unsigned.
    block(overlong, 4, charRecord('a', 0, 0, 1, 1, 0, 0, 1), 0xFFFFFFF0u);
    // The chars block is the last one and takes 25 bytes, 5 of header and 20 of record. Dropping
    // 23 leaves its type byte and the first byte of its size.
    std::string cutHeader = good.substr(0, good.size() - 23);  // inside the chars block
    // The last entry is a complete description followed by two more bytes, a type and one of the
    // four size bytes. Leftovers too short for a header therefore refuse the whole file instead of
    // being ignored. Its explicit length of 2 fixes how much of the literal is taken.
    const Case cases[] = {
        {"empty", ""},
        {"header cut", "BMF"},
        {"block size past the end", overlong},
        {"cut inside a block", cutHeader},
        {"cut inside a block header", good + std::string("\x04\x10", 2)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse("bad.fnt", c.bytes), nullptr) << c.what;
        // Each case reuses the name bad.fnt, so the cache is emptied in between and no earlier
        // result can answer for the next bytes.
        FontFNT::purgeCachedData();
    }
    // The undamaged description still parses, which shows that the refusals above come from the
    // damage and not from the way binaryFont builds its bytes.
    EXPECT_NE(parse("good.fnt", good), nullptr);
    // Short blocks and ragged records read what they hold and nothing more.
    std::string ragged = "BMF";
    ragged.push_back(3);
    // Three bytes end before the paddings at offset 7, so there is nothing to take from this
    // block.
    block(ragged, 1, std::string(3, '\x7f'));
    // One byte can't hold the 16-bit line height, which therefore stays 0 below.
    block(ragged, 2, std::string(1, '\x7f'));
    // With no zero byte in the block, the name ends where the block does.
    block(ragged, 3, "noterminator.png");
    // 27 bytes hold one whole record of 20; the remaining 7 must not become a second character.
    block(ragged, 4, charRecord('q', 1, 2, 3, 4, 0, 0, 5) + std::string(7, 'z'));
    // Nine bytes are one short of a pair, so the kerning table stays empty.
    block(ragged, 5, std::string(9, 'k'));
    BMFontConfiguration* config = parse("ragged.fnt", ragged);
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->getDefinitions().size(), 1u);
    EXPECT_EQ(config->getKerning().size(), 0u);
    EXPECT_EQ(config->getCommonHeight(), 0);
    EXPECT_EQ(config->getAtlasName(), "noterminator.png");
}

TEST_F(BitmapFontTest, FontsAndAtlasesFromADescription)
{
    ASSERT_TRUE(writeMonoFont(bundle));
    EXPECT_EQ(FontFNT::create("missing.fnt"), nullptr);
    FontFNT* font = FontFNT::create("mono.fnt");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(FontFNT::cachedConfigurations(), 1u);
    int count = 0;
    // The array has one entry per letter and belongs to the caller, who frees it with delete[].
    int* kernings = font->getHorizontalKerningForTextUTF16(u"ab中", count);
    ASSERT_EQ(count, 3);
    // FontFreeType differs here: it stores a pair's kerning at the later letter, as the TrueType
    // kerning test checks.
    EXPECT_EQ(kernings[0], -2) << "stored at the earlier letter";
    EXPECT_EQ(kernings[1], 0);
    EXPECT_EQ(kernings[2], 0);
    delete[] kernings;

    loop.contentScaleFactor = 2.0f;
    FontAtlas* atlas = FontAtlasCache::getFNTAtlas("mono.fnt", Vec2(4, 6));
    ASSERT_NE(atlas, nullptr);
    // At factor 2 this height stays at the 20 of the description, and the advance below at 10,
    // while boxes and texture positions are halved to points.
    EXPECT_EQ(atlas->getCommonLineHeight(), 20.0f);
    FontLetterDefinition def;
    ASSERT_TRUE(atlas->getLetterDefinition(u'字', def));
    // Column 7 starts at pixel 112, which is 56 points; the offset of 4 pixels adds 2, giving 58.
    // V works the same way: 16 + 3 = 19.
    EXPECT_EQ(def.U, 16 * 7 / 2.0f + 2) << "points, with the offset in points";
    EXPECT_EQ(def.V, 32 / 2.0f + 3);
    EXPECT_EQ(def.width, 5.0f);
    EXPECT_EQ(def.offsetY, 2.0f);
    EXPECT_EQ(def.xAdvance, 10);
    EXPECT_EQ(atlas->getPageCount(), 1);
    EXPECT_FALSE(atlas->prepareLetters(u"xyz")) << "bitmap atlases never grow";
    // Same file, other offset: the same atlas.
    FontAtlas* again = FontAtlasCache::getFNTAtlas("mono.fnt", Vec2::ZERO);
    EXPECT_EQ(again, atlas);
    // Both calls returned the same atlas and each counted as a user, so it takes two releases to
    // empty the cache for the size check at the end.
    FontAtlasCache::releaseFontAtlas(again);
    FontAtlasCache::releaseFontAtlas(atlas);

    // A description without its image makes no font.
    ASSERT_TRUE(writeFile(bundle + "noimage.fnt", "common lineHeight=10\npage id=0 file=\"gone.png\"\nchar id=65\n"));
    // The text itself is readable, but the page it names doesn't exist. The request must fail
    // without leaving an entry in the cache.
    EXPECT_EQ(FontAtlasCache::getFNTAtlas("noimage.fnt"), nullptr);
    EXPECT_EQ(FontAtlasCache::size(), 0u);
}

TEST_F(BitmapFontTest, CharacterMapFonts)
{
    ASSERT_TRUE(writePng(bundle + "digits.png", 160, 32, [](int, int) { return Pixel{255, 255, 255, 255}; }));
    FontAtlas* atlas = FontAtlasCache::getCharMapAtlas("digits.png", 16, 32, '0');
    ASSERT_NE(atlas, nullptr);
    // 160 pixels hold ten cells of 16 in the single 32-pixel row, which map to the codes '0' to
    // '9'.
    EXPECT_EQ(atlas->getLetterCount(), 10u);
    FontLetterDefinition def;
    ASSERT_TRUE(atlas->getLetterDefinition(u'7', def));
    EXPECT_EQ(def.U, 16 * 7.0f);
    EXPECT_EQ(def.V, 0.0f);
    EXPECT_EQ(def.xAdvance, 16);
    // The colon follows '9' in ASCII, so it is the first code past the tenth cell.
    EXPECT_FALSE(atlas->getLetterDefinition(u':', def));
    // Other item sizes, same file: the first atlas.
    FontAtlas* same = FontAtlasCache::getCharMapAtlas("digits.png", 8, 8, 'a');
    EXPECT_EQ(same, atlas);
    // Both users are released before the refusals further down. Atlases are shared by file alone,
    // so one still held for digits.png could answer the request with zero-sized cells instead of
    // null.
    FontAtlasCache::releaseFontAtlas(same);
    FontAtlasCache::releaseFontAtlas(atlas);

    int count = 0;
    FontCharMap* font = FontCharMap::create("digits.png", 16, 32, '0');
    ASSERT_NE(font, nullptr);
    int* kernings = font->getHorizontalKerningForTextUTF16(u"12", count);
    EXPECT_EQ(kernings[0] + kernings[1], 0);
    delete[] kernings;

    // An image narrower than a cell defines no letters; cells of no size are refused.
    FontCharMap* wide = FontCharMap::create("digits.png", 200, 32, '0');
    ASSERT_NE(wide, nullptr);
    // An atlas made directly from its font is not in the cache; the caller owns the reference and
    // gives it back with release().
    FontAtlas* empty = wide->createFontAtlas();
    EXPECT_EQ(empty->getLetterCount(), 0u);
    empty->release();
    // Clears what was logged so far, so the search for "cell size" below sees the messages of the
    // refusals and nothing older.
    takeLog();
    EXPECT_EQ(FontCharMap::create("digits.png", 0, 32, '0'), nullptr);
    EXPECT_EQ(FontCharMap::create("digits.png", 16, -1, '0'), nullptr);
    EXPECT_EQ(FontAtlasCache::getCharMapAtlas("digits.png", 0, 0, '0'), nullptr);
    EXPECT_NE(takeLog().find("cell size"), std::string::npos);
    EXPECT_EQ(FontCharMap::create("nothere.png", 16, 32, '0'), nullptr);

    // The largest cell a script's number can give (math.huge saturates to
    // INT_MAX) keeps an advance of the integer limit and defines no letter;
    // a start at the limit wraps to 16-bit codes as the code unit does.
    FontCharMap* huge = FontCharMap::create("digits.png", INT_MAX, 32, '0');
    ASSERT_NE(huge, nullptr);
    FontAtlas* none = huge->createFontAtlas();
    EXPECT_EQ(none->getLetterCount(), 0u);
    none->release();
    FontCharMap* late = FontCharMap::create("digits.png", 16, 32, INT_MAX);
    ASSERT_NE(late, nullptr);
    FontAtlas* wrapped = late->createFontAtlas();
    EXPECT_EQ(wrapped->getLetterCount(), 10u);
    FontLetterDefinition last;
    EXPECT_TRUE(wrapped->getLetterDefinition(u'\uffff', last));
    // INT_MAX cut to 16 bits is 0xFFFF, so cell 0 has code 0xFFFF, cell 1 wraps to 0 and cell 9
    // ends up at 8. The last cell therefore starts at 9 * 16 = 144.
    EXPECT_TRUE(wrapped->getLetterDefinition(u'\u0008', last));
    EXPECT_EQ(last.U, 16 * 9.0f);
    wrapped->release();
}

TEST_F(BitmapFontTest, CharacterMapListsGiveTheirCellSizeInPixels)
{
    ASSERT_TRUE(writePng(bundle + "digits.png", 320, 64, [](int, int) { return Pixel{255, 255, 255, 255}; }));
    ASSERT_TRUE(writeFile(bundle + "digits.plist",
                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                          "<key>textureFilename</key><string>digits.png</string>"
                          "<key>itemWidth</key><integer>32</integer><key>itemHeight</key><integer>64</integer>"
                          "<key>firstChar</key><integer>48</integer></dict></plist>\n"));
    // The list's 32 x 64 cells are pixels of the 320 x 64 image. At factor 2 a cell is 16 points
    // wide, so the second one, '1', starts at U = 16.
    loop.contentScaleFactor = 2.0f;
    FontAtlas* atlas = FontAtlasCache::getCharMapAtlas("digits.plist");
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas->getCommonLineHeight(), 32.0f) << "64 pixels at factor 2";
    FontLetterDefinition def;
    ASSERT_TRUE(atlas->getLetterDefinition(u'1', def));
    EXPECT_EQ(def.width, 16.0f);
    EXPECT_EQ(def.U, 16.0f);
    FontAtlasCache::releaseFontAtlas(atlas);
}

} // namespace

// Numbers past their field's range are held to it when read, so laying out
// a long line of the font's letters does no int arithmetic that overflows.
TEST_F(BitmapFontTest, OutOfRangeNumbersAreHeldToTheirFields)
{
    // Writes the mono.png that the page line below refers to. Parsing doesn't depend on it, but
    // the label at the end needs a real image to get a font.
    ASSERT_TRUE(writeMonoFont(bundle));
    const std::string text =
        "info face=\"X\" size=12 padding=99999999999,-99999999999,nan,7 spacing=0,0\n"
        "common lineHeight=4294967296 base=12 scaleW=64 scaleH=64 pages=1\n"
        "page id=0 file=\"mono.png\"\n"
        "char id=65 x=-5 y=1e30 width=inf height=nan xoffset=-2147483648 yoffset=2147483647 xadvance=99999999\n"
        "char id=86 x=0 y=0 width=10 height=16 xoffset=-40000 yoffset=0 xadvance=32767\n"
        "kerning first=65 second=86 amount=-2147483648\n"
        "kerning first=86 second=65 amount=2147483647\n";
    BMFontConfiguration* config = parse("wide.fnt", text);
    ASSERT_NE(config, nullptr);
    const BMFontDef* a = config->getDefinition(65);
    ASSERT_NE(a, nullptr);
    // The box fields are held to 0..65535: x=-5 becomes 0, y=1e30 and width=inf become 65535, and
    // a height that is no number becomes 0.
    EXPECT_EQ(a->rect, Rect(0, 65535, 65535, 0));
    EXPECT_EQ(a->xOffset, INT16_MIN);
    EXPECT_EQ(a->yOffset, INT16_MAX);
    EXPECT_EQ(a->xAdvance, INT16_MAX);
    // Held to the limit, not cut: keeping the low 16 bits of -40000 would give 25536, a large
    // shift the wrong way.
    EXPECT_EQ(config->getDefinition(86)->xOffset, INT16_MIN);
    // 4294967296 is 2 to the 32nd, which would turn into 0 if it were cut to 32 bits before the
    // range check.
    EXPECT_EQ(config->getCommonHeight(), 65535);
    EXPECT_EQ(config->getPadding().top, INT16_MAX);
    EXPECT_EQ(config->getPadding().right, INT16_MIN);
    EXPECT_EQ(config->getPadding().bottom, 0) << "NaN";
    EXPECT_EQ(config->getKerningAmount(u'A', u'V'), INT16_MIN);
    EXPECT_EQ(config->getKerningAmount(u'V', u'A'), INT16_MAX);

    // 80000 letters per line with an advance of 32767 each sum to 2621360000, above INT_MAX at
    // 2147483647. The AV and VA kernings nearly cancel out and don't bring it back into range.
    std::string line;
    for (int i = 0; i < 40000; ++i) {
        line += "AV";
    }
    Label* label = Label::createWithBMFont("wide.fnt", line + "\n" + line);
    ASSERT_NE(label, nullptr);
    const Size size = label->getContentSize();
    EXPECT_TRUE(std::isfinite(size.width) && std::isfinite(size.height));
    // The bound is half the sum of the advances, which leaves room for the kerning. A 32-bit pen
    // that wrapped would end at about -1.67 billion and fail the comparison.
    EXPECT_GT(size.width, 32767.0f * 40000) << "the pen went past int's range without wrapping";
}
