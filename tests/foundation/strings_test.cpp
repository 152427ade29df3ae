/*
 * Checks the string helpers: printf-style formatting with and without a length limit, conversion
 * between UTF-8 and UTF-16, the space and CJK character classes, trimming of UTF-16 vectors, and
 * the line and column of a byte offset. The tests share no state and can run in any order. Both
 * conversions report ill-formed input by returning false, but they treat the output differently:
 * UTF8ToUTF16 leaves it as it was, while UTF16ToUTF8 empties it. Range checks mostly use the first
 * and last value of a range together with the neighbours just outside.
 */
#include "kite/foundation/StringUtils.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

using namespace kite;

TEST(StringUtilsFormat, FormatsAndCutsAt102399Characters)
{
    EXPECT_EQ(StringUtils::format("%d-%s-%.2f", 7, "x", 1.5), "7-x-1.50");
    // The input exceeds the limit, so the result must be its exact prefix: 102399 of the 150000
    // characters, with no marker added at the cut.
    std::string big(150000, 'q');
    std::string out = StringUtils::format("%s", big.c_str());
    EXPECT_EQ(out.size(), 102399u);
    EXPECT_EQ(out, big.substr(0, 102399));
}

namespace {

// The attribute makes the compiler check callers' arguments against the format: parameter 1 is the
// format and the variadic arguments begin at 2. It sits on a separate declaration because GCC
// rejects it in this position on a definition.
std::string viaList(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string viaList(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The text must be built before va_end, since args can't be used after it.
    std::string text = StringUtils::vformat(format, args);
    va_end(args);
    return text;
}

} // namespace

TEST(StringUtilsFormat, ListFormGivesExactlyTheFormattedText)
{
    // Lengths around the short-line buffer and past the cut of format().
    for (size_t n : {0u, 1u, 254u, 255u, 256u, 257u, 150000u}) {
        SCOPED_TRACE(n);
        const std::string text(n, 'q');
        EXPECT_EQ(viaList("%s", text.c_str()), text);
        // The three extra characters shift each length, so 254 gives a 257-character result and
        // 150000 gives 150003, still uncut.
        EXPECT_EQ(viaList("<%s>%d", text.c_str(), 5), "<" + text + ">5");
    }
    // A zero character is part of the text, not its end.
    EXPECT_EQ(viaList("a%cb", '\0'), std::string("a\0b", 3));
    const char* none = nullptr;
    // A null format gives an empty string, even when arguments follow it.
    EXPECT_EQ(viaList(none, 1), "");
}

TEST(StringUtilsUTF8, IllFormedInputFailsAndLeavesOutputUntouched)
{
    const std::vector<std::string> bad = {
        std::string("\xC0\xAF"),            // overlong slash
        std::string("\xC1\xBF"),            // overlong lead
        std::string("\xED\xA0\x80"),        // encoded surrogate
        std::string("ab\xE4"),              // ends inside a sequence
        std::string("\xE4\xB8"),            // ends inside a sequence
        std::string("\xE0\x9F\x80"),        // overlong 3-byte
        std::string("\xF0\x8F\xBF\xBF"),    // overlong 4-byte
        std::string("\xF4\x90\x80\x80"),    // beyond U+10FFFF
        std::string("\xF5\x80\x80\x80"),    // lead byte out of range
        std::string("\x80"),                // lone continuation
        std::string("\xE4\x41\x80"),        // bad continuation
        std::string("\xFF"),
    };
    for (const std::string& s : bad) {
        // The old content exposes partial writes: "ab\xE4" starts with two valid characters, yet
        // out must still be "keep" and not "ab".
        std::u16string out = u"keep";
        EXPECT_FALSE(StringUtils::UTF8ToUTF16(s, out)) << testing::PrintToString(s);
        EXPECT_EQ(out, u"keep");
    }
}

TEST(StringUtilsUTF8, ConvertsWellFormedInput)
{
    struct Case {
        std::string in;
        std::u16string want;
    };
    const std::vector<Case> cases = {
        {"", u""},
        {"abc", u"abc"},
        {std::string("a\0b", 3), u"a"},                            // NUL ends the result
        {"\xE4\xB8\xAD\xE6\x96\x87", u"\u4E2D\u6587"},             // CJK
        {"\xC2\x80\xDF\xBF", u"\u0080\u07FF"},
        {"\xEF\xBF\xBF", u"\uFFFF"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},                       // surrogate pair
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
    };
    for (const Case& c : cases) {
        // A successful conversion replaces the old content, so the empty input must leave an empty
        // string.
        std::u16string out = u"old";
        ASSERT_TRUE(StringUtils::UTF8ToUTF16(c.in, out)) << testing::PrintToString(c.in);
        EXPECT_EQ(out, c.want);
    }
}

TEST(StringUtilsUTF16, ByteOrderMarksAndSurrogates)
{
    std::string out = "old";
    ASSERT_TRUE(StringUtils::UTF16ToUTF8(std::u16string{0xFEFF, 0x0041}, out));
    EXPECT_EQ(out, "A");
    // A leading 0xFFFE is a byte order mark read in the wrong order, so the following units are
    // swapped: 0x4100 becomes 0x0041, "A". The mark itself is dropped, as 0xFEFF is above.
    ASSERT_TRUE(StringUtils::UTF16ToUTF8(std::u16string{0xFFFE, 0x4100}, out));
    EXPECT_EQ(out, "A");
    // In this direction a zero unit is kept and doesn't end the text. The expected string needs
    // its explicit length: 4 + 3 + 1 + 2 = 10 bytes.
    ASSERT_TRUE(StringUtils::UTF16ToUTF8(std::u16string{0xD83D, 0xDE00, 0x4E2D, 0x0000, 0x00E9}, out));
    EXPECT_EQ(out, std::string("\xF0\x9F\x98\x80\xE4\xB8\xAD\0\xC3\xA9", 10));
    ASSERT_TRUE(StringUtils::UTF16ToUTF8(u"", out));
    EXPECT_EQ(out, "");

    const std::vector<std::u16string> bad = {
        {0xD800},                 // high surrogate at the end
        {0xD800, 0x0041},         // high surrogate followed by a non-surrogate
        {0xDC00},                 // lone low surrogate
        {0x0041, 0xDFFF, 0x0041},
        {0xD800, 0xD800},
    };
    for (const std::u16string& s : bad) {
        out = "keep";
        EXPECT_FALSE(StringUtils::UTF16ToUTF8(s, out));
        // Nothing converted before the error survives: {0x0041, 0xDFFF, 0x0041} gives "" and not
        // "A".
        EXPECT_EQ(out, "");
    }
}

TEST(StringUtilsUTF16, RoundTripsEveryScalarValueClass)
{
    std::u16string all;
    // The values lie on both sides of each change in UTF-8 length and of the surrogate gap. Zero
    // can't take part, because UTF8ToUTF16 ends its result there.
    for (char32_t cp : {U'\x01', U'\x7F', U'\x80', U'\x7FF', U'\x800', U'\xD7FF', U'\xE000', U'\xFFFD',
                        U'\x10000', U'\x10FFFF'}) {
        if (cp >= 0x10000) {
            // Builds the surrogate pair by hand, ten bits in each half: U+10FFFF less 0x10000 is
            // 0xFFFFF, giving 0xDBFF and 0xDFFF.
            all.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            all.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            all.push_back(static_cast<char16_t>(cp));
        }
    }
    std::string utf8;
    ASSERT_TRUE(StringUtils::UTF16ToUTF8(all, utf8));
    std::u16string back;
    ASSERT_TRUE(StringUtils::UTF8ToUTF16(utf8, back));
    EXPECT_EQ(back, all);
}

TEST(StringUtilsClasses, SpaceAndCJKRanges)
{
    for (char16_t c : {0x09, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F,
                       0x3000}) {
        EXPECT_TRUE(StringUtils::isUnicodeSpace(c)) << int(c);
    }
    // 0x08 and 0x0E enclose the range from tab to carriage return, and 0x200B, the zero-width
    // space, doesn't count as a space.
    for (char16_t c : {0x08, 0x0E, 0x21, 0x200B, 0x3001, 0x41}) {
        EXPECT_FALSE(StringUtils::isUnicodeSpace(c)) << int(c);
    }
    for (char16_t c : {0x4E00, 0x9FBF, 0x2E80, 0x2FDF, 0x2FF0, 0x30FF, 0x3100, 0x31BF, 0xAC00, 0xD7AF, 0xF900,
                       0xFAFF, 0xFE30, 0xFE4F, 0x31C0, 0x4DFF}) {
        EXPECT_TRUE(StringUtils::isCJKUnicode(c)) << int(c);
    }
    for (char16_t c : {0x9FC0, 0x2E7F, 0x2FE0, 0xABFF, 0xD7B0, 0xFB00, 0xFE2F, 0xFE50, 0x41}) {
        EXPECT_FALSE(StringUtils::isCJKUnicode(c)) << int(c);
    }
}

TEST(StringUtilsVectors, TrimAndLastNotChar)
{
    using V = std::vector<char16_t>;
    struct Case {
        V in, want;
    };
    const std::vector<Case> cases = {
        {{u'a', u'b', 0x20, 0x3000}, {u'a', u'b'}},
        {{u'a', 0x20, u'b'}, {u'a', 0x20, u'b'}},
        {{0x20}, {}},
        {{0x20, 0x09, 0x3000}, {}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        V v = c.in;
        // Spaces are taken off the end only as far as the last other character, so the one between
        // a and b stays. A vector of nothing but spaces becomes empty.
        StringUtils::trimUTF16Vector(v);
        EXPECT_EQ(v, c.want);
    }
    // The result is the highest index whose element differs from the given character, or -1 if
    // there is none, as with an empty vector.
    EXPECT_EQ(StringUtils::getIndexOfLastNotChar16({u'a', u'a', u'b'}, u'b'), 1);
    EXPECT_EQ(StringUtils::getIndexOfLastNotChar16({u'a', u'a', u'b'}, u'a'), 2);
    EXPECT_EQ(StringUtils::getIndexOfLastNotChar16({u'b', u'b'}, u'b'), -1);
    EXPECT_EQ(StringUtils::getIndexOfLastNotChar16({}, u'b'), -1);
}

TEST(StringUtilsTextPosition, LineAndColumnOfAByteOffset)
{
    struct Case {
        std::string text;
        size_t offset;
        const char* position;
    };
    // Offsets count bytes from 0, while lines and columns count from 1 and columns count
    // characters. In the two-byte case, offset 6 has four characters before it (two of them two
    // bytes long), hence column 5.
    const Case cases[] = {
        {"", 0, "line 1, column 1"},
        {"abc", 0, "line 1, column 1"},
        {"abc", 2, "line 1, column 3"},
        {"ab\ncd", 2, "line 1, column 3"},  // on the line feed itself
        {"ab\ncd", 3, "line 2, column 1"},
        {"ab\r\ncd\n\nx", 8, "line 4, column 1"},
        {"\xC3\xA9t\xC3\xA9 x", 6, "line 1, column 5"},  // two-byte characters count once
        {"a\n\xE2\x82\xAC!", 5, "line 2, column 2"},
        {"a\nb", 99, "line 2, column 2"},  // past the end: the end
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StringUtils::textPosition(c.text, c.offset), c.position) << c.text << " @" << c.offset;
    }
}
