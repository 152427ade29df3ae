#pragma once
// A chat history as rich text holds it: lines of 16 to 51 characters (words
// of five letters), each ended by a line feed, cut to a size. The rich text
// tests and benchmark wrap it.

#include <cstddef>
#include <string>

namespace kite::test {

inline std::string chatText(size_t bytes)
{
    std::string text;
    for (size_t line = 0; text.size() < bytes; ++line) {
        const size_t length = 16 + line * 7 % 36;
        for (size_t i = 0; i < length; ++i) {
            text += i % 6 == 5 ? ' ' : static_cast<char>('a' + (line + i) % 26);
        }
        text += '\n';
    }
    text.resize(bytes);
    return text;
}

} // namespace kite::test
