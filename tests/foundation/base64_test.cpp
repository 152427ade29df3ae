/*
 * Pins what base64Encode and base64Decode return, against tables of literal cases and with a round
 * trip. Two helpers wrap the calls: each takes the buffer handed back through the out pointer,
 * copies it into a std::string and frees it with std::free, so the tests compare plain values and
 * own no memory. The tables fix the padding and the treatment of odd input, and the last test
 * feeds one helper's output to the other.
 */
#include "kite/foundation/Base64.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace kite;

namespace {

struct Decoded {
    int result;
    bool nullBuffer;
    std::string bytes;
};

Decoded decode(const std::string& text)
{
    // Starts non-null, so a null buffer afterwards shows that the decoder stored null itself.
    unsigned char* out = reinterpret_cast<unsigned char*>(0x1);
    int n = base64Decode(reinterpret_cast<const unsigned char*>(text.data()),
                         static_cast<unsigned>(text.size()), &out);
    Decoded d{n, out == nullptr, {}};
    if (out) {
        // Copied by length, since decoded bytes may contain zeros.
        d.bytes.assign(reinterpret_cast<char*>(out), static_cast<size_t>(n));
        std::free(out);
    }
    return d;
}

std::string encode(const std::string& bytes, int* result = nullptr)
{
    char* out = nullptr;
    int n = base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()),
                         static_cast<unsigned>(bytes.size()), &out);
    if (result) *result = n;
    EXPECT_NE(out, nullptr);
    std::string s = out ? std::string(out) : std::string();
    // The text was read up to its terminator, so this also shows that the returned length leaves
    // the terminator out.
    EXPECT_EQ(s.size(), static_cast<size_t>(n));
    std::free(out);
    return s;
}

} // namespace

TEST(Base64, EncodesWithPaddingAndRfc4648Vectors)
{
    struct Case {
        std::string in, want;
    };
    const std::vector<Case> cases = {
        {"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},           {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
        {std::string("\xFB\xFF\xBF", 3), "+/+/"},  {std::string("\0\0\0", 3), "AAAA"},
    };
    for (const Case& c : cases) {
        int n = -1;
        EXPECT_EQ(encode(c.in, &n), c.want);
        EXPECT_EQ(n, static_cast<int>(c.want.size()));
    }
}

TEST(Base64, DecodeSkipsForeignBytesAndHandlesPadding)
{
    struct Case {
        std::string in;
        int result;
        bool nullBuffer;
        std::string bytes;
    };
    // "Zm9vYm" keeps the finished "foo" and drops the rest, while "Zm9vY=" fails as a whole and
    // gives up the "foo" too.
    const std::vector<Case> cases = {
        {"Zm9v", 3, false, "foo"},
        {"Zm 9v", 3, false, "foo"},
        {"Zm\r\n9v", 3, false, "foo"},
        {std::string("Z\0m9v", 5), 3, false, "foo"},
        {"Zg==", 1, false, "f"},
        {"Zm8=", 2, false, "fo"},
        {"Zm8", 0, false, ""},          // trailing partial group dropped silently
        {"Zm9vYm", 3, false, "foo"},
        {"Z=", 0, true, ""},            // one symbol before "=" is an error
        {"Zm9vY=", 0, true, ""},
        {"=Zm9v", 0, false, ""},        // "=" first: nothing, no error
        {"", 0, false, ""},             // empty input still hands out a buffer
        {"Zm9v=junk", 3, false, "foo"}, // scan stops at "="
        {"+/+/", 3, false, std::string("\xFB\xFF\xBF", 3)},
    };
    for (const Case& c : cases) {
        Decoded d = decode(c.in);
        // PrintToString keeps line breaks and embedded zeros visible in a failure message.
        EXPECT_EQ(d.result, c.result) << testing::PrintToString(c.in);
        EXPECT_EQ(d.nullBuffer, c.nullBuffer) << testing::PrintToString(c.in);
        EXPECT_EQ(d.bytes, c.bytes) << testing::PrintToString(c.in);
    }
}

TEST(Base64, RoundTripsAllByteValuesAndLengths)
{
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    // 37 leaves remainder 1 when divided by 3, so lengths 37, 74 and 111 end in "==", "=" and no
    // padding.
    for (size_t len = 0; len <= all.size(); len += 37) {
        std::string piece = all.substr(0, len);
        Decoded d = decode(encode(piece));
        EXPECT_EQ(d.bytes, piece) << len;
    }
}
