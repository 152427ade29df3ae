// Pixel conversions and unpack alignment, against values worked out by hand.

#include "kite/renderer/TextureFormats.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace kite;

namespace {

// Reads the 16-bit value number i, counted in words and not bytes, in the byte order of the
// machine. memcpy avoids reading a byte buffer through a pointer of another type.
uint16_t word(const std::vector<uint8_t>& v, size_t i)
{
    uint16_t w;
    std::memcpy(&w, v.data() + 2 * i, 2);
    return w;
}

// Two source pixels per format: an ordinary one and one with every byte high.
const uint8_t kRGBA[] = {200, 100, 50, 129, 255, 255, 255, 127};
const uint8_t kRGB[] = {200, 100, 50, 8, 16, 24};
const uint8_t kI8[] = {200, 7};
// The alpha values 129 and 127 lie on either side of 128, so a one-bit alpha becomes 1 for the
// first pixel and 0 for the second.
const uint8_t kAI88[] = {200, 129, 7, 127};

// L = (299 R + 587 G + 114 B + 500) / 1000
constexpr uint8_t L_200_100_50 = uint8_t((299 * 200 + 587 * 100 + 114 * 50 + 500) / 1000);  // 124
// Worked out: 2392 + 9392 + 2736 + 500 = 15020, which gives 15. Without the 500 for rounding it
// would be 14, so this pixel notices a conversion that cuts off.
constexpr uint8_t L_8_16_24 = uint8_t((299 * 8 + 587 * 16 + 114 * 24 + 500) / 1000);          // 15

TEST(TextureFormats, ByteResults)
{
    struct Case {
        const uint8_t* src;
        PixelFormat from;
        PixelFormat to;
        std::vector<uint8_t> expected;
    } cases[] = {
        {kRGBA, PixelFormat::RGBA8888, PixelFormat::RGB888, {200, 100, 50, 255, 255, 255}},
        {kRGBA, PixelFormat::RGBA8888, PixelFormat::A8, {129, 127}},
        {kRGBA, PixelFormat::RGBA8888, PixelFormat::I8, {L_200_100_50, 255}},
        {kRGBA, PixelFormat::RGBA8888, PixelFormat::AI88, {L_200_100_50, 129, 255, 127}},
        {kRGB, PixelFormat::RGB888, PixelFormat::RGBA8888, {200, 100, 50, 255, 8, 16, 24, 255}},
        {kRGB, PixelFormat::RGB888, PixelFormat::I8, {L_200_100_50, L_8_16_24}},
        {kRGB, PixelFormat::RGB888, PixelFormat::AI88, {L_200_100_50, 255, L_8_16_24, 255}},
        {kI8, PixelFormat::I8, PixelFormat::RGBA8888, {200, 200, 200, 255, 7, 7, 7, 255}},
        {kI8, PixelFormat::I8, PixelFormat::RGB888, {200, 200, 200, 7, 7, 7}},
        {kI8, PixelFormat::I8, PixelFormat::AI88, {200, 255, 7, 255}},
        {kAI88, PixelFormat::AI88, PixelFormat::RGBA8888, {200, 200, 200, 129, 7, 7, 7, 127}},
        {kAI88, PixelFormat::AI88, PixelFormat::RGB888, {200, 200, 200, 7, 7, 7}},
        {kAI88, PixelFormat::AI88, PixelFormat::A8, {129, 127}},
        {kAI88, PixelFormat::AI88, PixelFormat::I8, {200, 7}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out;
        // The return value is the format the data ended up in. It equals the wanted format only
        // when a conversion took place, so it is checked along with the bytes.
        EXPECT_EQ(convertPixels(c.src, 2, c.from, c.to, &out), c.to) << int(c.from) << "->" << int(c.to);
        EXPECT_EQ(out, c.expected) << int(c.from) << "->" << int(c.to);
    }
    // Ties the two constants to numbers worked out by hand, so that a slip in the formula above
    // cannot hide in the expected values.
    EXPECT_EQ(L_200_100_50, 124);
    EXPECT_EQ(L_8_16_24, 15);
}

TEST(TextureFormats, WordResults)
{
    // 200 = 11001 000, 100 = 0110 0100, 50 = 00110 010, 129 = 1 0000001.
    struct Case {
        const uint8_t* src;
        PixelFormat from;
        PixelFormat to;
        // The expected words for the two source pixels. For the first RGBA pixel in RGB565 that is
        // 25 * 2048 + 25 * 32 + 6 = 52006, or 0xCB26.
        uint16_t first;
        // Shows where low bits are lost. White with alpha 127 ends in 7 as RGBA4444 (127 >> 4) and
        // in 0 as RGB5A1 (127 >> 7). Grey 7 in RGB565 keeps only its green bit, since 7 >> 3 is 0
        // but 7 >> 2 is 1.
        uint16_t second;
    } cases[] = {
        // RGB565: (R>>3)<<11 | (G>>2)<<5 | B>>3
        {kRGBA, PixelFormat::RGBA8888, PixelFormat::RGB565, (25 << 11) | (25 << 5) | 6, 0xFFFF},
        {kRGB, PixelFormat::RGB888, PixelFormat::RGB565, (25 << 11) | (25 << 5) | 6, (1 << 11) | (4 << 5) | 3},
        {kI8, PixelFormat::I8, PixelFormat::RGB565, (25 << 11) | (50 << 5) | 25, (0 << 11) | (1 << 5) | 0},
        {kAI88, PixelFormat::AI88, PixelFormat::RGB565, (25 << 11) | (50 << 5) | 25, (1 << 5)},
        // RGBA4444: (R>>4)<<12 | (G>>4)<<8 | (B>>4)<<4 | A>>4
        {kRGBA, PixelFormat::RGBA8888, PixelFormat::RGBA4444, (12 << 12) | (6 << 8) | (3 << 4) | 8, 0xFFF7},
        {kRGB, PixelFormat::RGB888, PixelFormat::RGBA4444, (12 << 12) | (6 << 8) | (3 << 4) | 0xF,
         (0 << 12) | (1 << 8) | (1 << 4) | 0xF},
        {kI8, PixelFormat::I8, PixelFormat::RGBA4444, (12 << 12) | (12 << 8) | (12 << 4) | 0xF, 0x000F},
        {kAI88, PixelFormat::AI88, PixelFormat::RGBA4444, (12 << 12) | (12 << 8) | (12 << 4) | 8, 0x0007},
        // RGB5A1: (R>>3)<<11 | (G>>3)<<6 | (B>>3)<<1 | A>>7
        {kRGBA, PixelFormat::RGBA8888, PixelFormat::RGB5A1, (25 << 11) | (12 << 6) | (6 << 1) | 1, 0xFFFE},
        {kRGB, PixelFormat::RGB888, PixelFormat::RGB5A1, (25 << 11) | (12 << 6) | (6 << 1) | 1,
         (1 << 11) | (2 << 6) | (3 << 1) | 1},
        {kI8, PixelFormat::I8, PixelFormat::RGB5A1, (25 << 11) | (25 << 6) | (25 << 1) | 1, 1},
        {kAI88, PixelFormat::AI88, PixelFormat::RGB5A1, (25 << 11) | (25 << 6) | (25 << 1) | 1, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out;
        ASSERT_EQ(convertPixels(c.src, 2, c.from, c.to, &out), c.to) << int(c.from) << "->" << int(c.to);
        // Two pixels of two bytes each. This has to be fatal because word() below reads all four
        // bytes without checking the size.
        ASSERT_EQ(out.size(), 4u);
        EXPECT_EQ(word(out, 0), c.first) << int(c.from) << "->" << int(c.to);
        EXPECT_EQ(word(out, 1), c.second) << int(c.from) << "->" << int(c.to);
    }
}

TEST(TextureFormats, PairsWithoutAConversionKeepTheSource)
{
    struct Case {
        PixelFormat from;
        PixelFormat to;
    } cases[] = {
        {PixelFormat::I8, PixelFormat::A8},          {PixelFormat::RGB888, PixelFormat::A8},
        {PixelFormat::RGBA8888, PixelFormat::RGBA8888}, {PixelFormat::RGBA8888, PixelFormat::AUTO},
        {PixelFormat::RGBA8888, PixelFormat::BGRA8888}, {PixelFormat::RGB565, PixelFormat::RGBA8888},
        {PixelFormat::A8, PixelFormat::RGBA8888},    {PixelFormat::PVRTC4, PixelFormat::RGBA8888},
        {PixelFormat::RGBA8888, PixelFormat::PVRTC4}, {PixelFormat::RGBA8888, PixelFormat::NONE},
    };
    for (const Case& c : cases) {
        // Starts with content, so that the check for an empty vector proves the function clears it
        // and does not merely leave it alone.
        std::vector<uint8_t> out{1, 2, 3};
        // Getting the source format back tells the caller to go on with the original pixels, as
        // the output holds nothing. A conversion to the same format is answered in this way too.
        EXPECT_EQ(convertPixels(kRGBA, 2, c.from, c.to, &out), c.from) << int(c.from) << "->" << int(c.to);
        EXPECT_TRUE(out.empty());
    }
}

TEST(TextureFormats, UnpackAlignmentPerWidth)
{
    struct Case {
        int width;
        int bpp;
        int alignment;
    } cases[] = {
        {3, 24, 1}, {4, 24, 4}, {8, 24, 8}, {2, 24, 2}, {1, 32, 4}, {2, 32, 8},
        {3, 16, 2}, {6, 16, 4}, {5, 8, 1},  {16, 8, 8}, {1, 8, 1},  {7, 16, 2},
    };
    for (const Case& c : cases) {
        // The result is the largest of 8, 4, 2 and 1 that divides the bytes in a row. Three pixels
        // of 24 bits are 9 bytes and give 1, four are 12 bytes and give 4, eight are 24 bytes and
        // give 8.
        EXPECT_EQ(unpackAlignmentForRow(c.width, c.bpp), c.alignment) << c.width << " x " << c.bpp;
    }
}

TEST(TextureFormats, TableRows)
{
    ASSERT_NE(pixelFormatInfo(PixelFormat::RGB565), nullptr);
    EXPECT_EQ(pixelFormatInfo(PixelFormat::RGB565)->type, 0x8363u);
    EXPECT_EQ(pixelFormatInfo(PixelFormat::PVRTC2A)->internalFormat, 0x8C03u);
    EXPECT_TRUE(pixelFormatInfo(PixelFormat::PVRTC4)->compressed);
    for (PixelFormat f : {PixelFormat::NONE, PixelFormat::AUTO, PixelFormat::ETC, PixelFormat::S3TC_DXT1,
                          PixelFormat::S3TC_DXT5, PixelFormat::ATC_RGB, PixelFormat::ATC_INTERPOLATED_ALPHA}) {
        // These formats have no row in the table, so code that looks one up must check for null
        // before using the result.
        EXPECT_EQ(pixelFormatInfo(f), nullptr) << int(f);
    }
    // 3 * 2 pixels at 3 bytes, with no padding at the end of a row. The next two lines show that a
    // compressed format and an empty side both give 0.
    EXPECT_EQ(uncompressedLevelSize(PixelFormat::RGB888, 3, 2), 18u);
    EXPECT_EQ(uncompressedLevelSize(PixelFormat::PVRTC4, 8, 8), 0u);
    EXPECT_EQ(uncompressedLevelSize(PixelFormat::A8, 0, 8), 0u);
}

} // namespace
