/*
 * Formats text, converts between UTF-8 and UTF-16, and measures or trims text for layout and error
 * messages. Each conversion decodes to code points, re-encodes them into a local string and moves
 * that to the output only once the whole input has passed. The counting and offset helpers do not
 * validate: they look only for bytes that start a character, so they give an answer for ill-formed
 * text too.
 */
#include "kite/foundation/StringUtils.h"

#include <cstdarg>
#include <cstdio>

namespace kite {
namespace StringUtils {

namespace {

constexpr size_t kFormatLimit = 100 * 1024 - 1;

// Decodes one well-formed UTF-8 sequence starting at s[i]; advances i.
// Returns false for any byte sequence that RFC 3629 does not allow.
bool decodeUTF8(const unsigned char* s, size_t len, size_t& i, char32_t& cp)
{
    unsigned char lead = s[i];
    if (lead < 0x80) {
        cp = lead;
        ++i;
        return true;
    }
    int extra;
    // Only the second byte's range depends on the lead. E0 needs at least A0 and F0 at least 90,
    // which refuses overlong forms; ED stops at 9F to keep surrogates out, and F4 at 8F to stay
    // within U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    // C0 and C1 could only start overlong forms of values below 0x80, so two-byte leads begin at
    // C2. Stray continuation bytes and leads above F4 reach the final else.
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        cp = lead & 0x0F;
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        cp = lead & 0x07;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        return false;
    }
    // The caller guarantees i < len, so the subtraction cannot wrap. A sequence cut off by the end
    // of the text is refused before anything past the end is read.
    if (len - i - 1 < static_cast<size_t>(extra)) {
        return false;
    }
    for (int k = 1; k <= extra; ++k) {
        unsigned char b = s[i + k];
        unsigned char minB = (k == 1) ? lo : 0x80;
        unsigned char maxB = (k == 1) ? hi : 0xBF;
        if (b < minB || b > maxB) {
            return false;
        }
        // Each continuation byte adds six bits: E2 82 AC starts as 0x02, becomes 0x82 and then
        // 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    i += static_cast<size_t>(extra) + 1;
    return true;
}

// Does not check cp, so the caller must pass a valid code point; UTF16ToUTF8 has paired or refused
// surrogates by then. U+00E9 becomes C3 A9.
void appendUTF8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

} // namespace

std::string vformat(const char* fmt, va_list args)
{
    if (fmt == nullptr) {
        return std::string();
    }
    // Most texts are short lines: one pass into a small buffer, a second only
    // for longer ones.
    char small[256];
    va_list again;
    // The first vsnprintf uses up args, so the copy for a possible second pass has to be taken
    // before it.
    va_copy(again, args);
    int needed = std::vsnprintf(small, sizeof small, fmt, args);
    std::string text;
    // The returned length leaves out the terminator: 255 characters still fit the small buffer,
    // while 256 need the second pass. There the + 1 covers the terminator, which lands on the
    // string's own closing zero.
    if (needed >= static_cast<int>(sizeof small)) {
        text.resize(static_cast<size_t>(needed));
        std::vsnprintf(text.data(), text.size() + 1, fmt, again);
    } else if (needed > 0) {
        text.assign(small, static_cast<size_t>(needed));
    }
    va_end(again);
    return text;
}

std::string format(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::string text = vformat(fmt, args);
    va_end(args);
    if (text.size() > kFormatLimit) {
        text.resize(kFormatLimit);
    }
    return text;
}

bool UTF8ToUTF16(const std::string& utf8, std::u16string& out)
{
    if (utf8.empty()) {
        out.clear();
        return true;
    }
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const size_t len = utf8.size();
    std::u16string result;
    // One unit per byte is enough: sequences of one to three bytes give one unit, and four bytes
    // give two.
    result.reserve(len);
    size_t i = 0;
    while (i < len) {
        char32_t cp;
        if (!decodeUTF8(s, len, i, cp)) {
            return false;
        }
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600: its upper ten bits, 0x3D, give D83D, and its lower ten,
            // 0x200, give DE00.
            cp -= 0x10000;
            result.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            result.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            result.push_back(static_cast<char16_t>(cp));
        }
    }
    // The result ends at the first zero unit, as a C string would.
    size_t nul = result.find(u'\0');
    // The cut comes after the loop, so ill-formed bytes beyond the zero still fail the whole
    // conversion.
    if (nul != std::u16string::npos) {
        result.resize(nul);
    }
    out = std::move(result);
    return true;
}

bool UTF16ToUTF8(const std::u16string& utf16, std::string& out)
{
    if (utf16.empty()) {
        out.clear();
        return true;
    }
    std::u16string swapped;
    const std::u16string* src = &utf16;
    // FFFE is a byte order mark read in the wrong byte order. Swapping every unit in a copy turns
    // it into FEFF, which the next test skips, so a lone mark converts to an empty string.
    if (utf16[0] == 0xFFFE) {
        swapped = utf16;
        for (char16_t& u : swapped) {
            u = static_cast<char16_t>((u >> 8) | (u << 8));
        }
        src = &swapped;
    }
    size_t i = 0;
    const size_t n = src->size();
    if ((*src)[0] == 0xFEFF) {
        i = 1;
    }
    std::string result;
    result.reserve(n * 3);
    for (; i < n; ++i) {
        char16_t u = (*src)[i];
        char32_t cp;
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 >= n) {
                out.clear();
                return false;
            }
            char16_t lo = (*src)[i + 1];
            if (lo < 0xDC00 || lo > 0xDFFF) {
                out.clear();
                return false;
            }
            // Reverses the split into surrogates: D83D DE00 gives 0xF600 plus 0x10000, or U+1F600.
            // The extra step of i passes over the low half.
            cp = 0x10000 + ((static_cast<char32_t>(u - 0xD800) << 10) | (lo - 0xDC00));
            ++i;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            out.clear();
            return false;
        } else {
            cp = u;
        }
        appendUTF8(result, cp);
    }
    out = std::move(result);
    return true;
}

bool isUnicodeSpace(char16_t ch)
{
    return (ch >= 0x0009 && ch <= 0x000D) || ch == 0x0020 || ch == 0x0085 || ch == 0x00A0 ||
           ch == 0x1680 || (ch >= 0x2000 && ch <= 0x200A) || ch == 0x2028 || ch == 0x2029 ||
           ch == 0x202F || ch == 0x205F || ch == 0x3000;
}

// Tests a single unit, so characters stored as surrogate pairs never match.
bool isCJKUnicode(char16_t ch)
{
    return (ch >= 0x4E00 && ch <= 0x9FBF) || (ch >= 0x2E80 && ch <= 0x2FDF) ||
           (ch >= 0x2FF0 && ch <= 0x30FF) || (ch >= 0x3100 && ch <= 0x31BF) ||
           (ch >= 0xAC00 && ch <= 0xD7AF) || (ch >= 0xF900 && ch <= 0xFAFF) ||
           (ch >= 0xFE30 && ch <= 0xFE4F) || (ch >= 0x31C0 && ch <= 0x4DFF);
}

void trimUTF16Vector(std::vector<char16_t>& str)
{
    size_t end = str.size();
    while (end > 0 && isUnicodeSpace(str[end - 1])) {
        --end;
    }
    str.erase(str.begin() + static_cast<std::ptrdiff_t>(end), str.end());
}

int getIndexOfLastNotChar16(const std::vector<char16_t>& str, char16_t c)
{
    // The index is signed so that it can drop below zero; an empty vector starts at -1 and skips
    // the loop.
    for (int i = static_cast<int>(str.size()) - 1; i >= 0; --i) {
        if (str[static_cast<size_t>(i)] != c) {
            return i;
        }
    }
    return -1;
}

size_t getUTF8CharCount(const std::string& text)
{
    size_t count = 0;
    for (char c : text) {
        if (!isUTF8ContinuationByte(static_cast<unsigned char>(c))) {
            ++count;
        }
    }
    return count;
}

std::string textPosition(std::string_view text, size_t offset)
{
    const std::string_view before = text.substr(0, offset);
    size_t line = 1;
    size_t lineStart = 0;
    for (size_t i = 0; i < before.size(); ++i) {
        if (before[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    }
    size_t column = 1;
    for (size_t i = lineStart; i < before.size(); ++i) {
        if (!isUTF8ContinuationByte(static_cast<unsigned char>(before[i]))) {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

size_t getUTF8CharOffset(const std::string& text, size_t index)
{
    size_t seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!isUTF8ContinuationByte(static_cast<unsigned char>(text[i]))) {
            // Compared before counting, so index 0 gives the first character's start. An index
            // equal to the character count gives the size, which suits an end position.
            if (seen == index) {
                return i;
            }
            ++seen;
        }
    }
    return text.size();
}

} // namespace StringUtils
} // namespace kite
