#pragma once
// Text helpers: printf-style formatting, UTF-8 <-> UTF-16 conversion and the
// Unicode space / CJK tests used by label layout.

#include <cstdarg>
#include <string>
#include <string_view>
#include <vector>

namespace kite {
namespace StringUtils {

// Formats into a std::string of exactly the formatted length, however long.
// Empty for a null format or a failed conversion. `args` is used up, as by
// vsnprintf; the caller still ends it with va_end.
std::string vformat(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// The same from arguments; output longer than 102399 characters is cut.
std::string format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Strict conversions. UTF8ToUTF16 leaves `out` untouched on ill-formed input;
// UTF16ToUTF8 empties it. Both return false on ill-formed input.
bool UTF8ToUTF16(const std::string& utf8, std::u16string& out);
bool UTF16ToUTF8(const std::u16string& utf16, std::string& out);

bool isUnicodeSpace(char16_t ch);
bool isCJKUnicode(char16_t ch);

// Erases the trailing run of Unicode spaces.
void trimUTF16Vector(std::vector<char16_t>& str);

// Highest index whose unit differs from c; -1 when there is none.
int getIndexOfLastNotChar16(const std::vector<char16_t>& str, char16_t c);

// UTF-8 read by bytes, for text fields and text wrapping: every byte that is
// not a continuation byte (10xxxxxx) starts a character.
inline bool isUTF8ContinuationByte(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}
// The number of characters.
size_t getUTF8CharCount(const std::string& text);
// The byte offset where character `index` starts; the size when the text has
// no more characters than that.
size_t getUTF8CharOffset(const std::string& text, size_t index);

// Where a byte offset falls in a text, for error messages: "line L, column
// C", both counted from 1, lines ended by line feeds, columns in UTF-8
// characters. An offset past the end stands for the end.
std::string textPosition(std::string_view text, size_t offset);

} // namespace StringUtils
} // namespace kite
