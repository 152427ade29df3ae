// Block decoders (S3TC, ATITC, ETC1), the PKM header test and the TGA reader.
// Reference blocks are assembled here bit by bit from the formats' layouts.

#include "kite/renderer/ATITC.h"
#include "kite/renderer/ETC1.h"
#include "kite/renderer/S3TC.h"
#include "kite/renderer/TGAReader.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

using namespace kite;

namespace {

using Px = std::array<uint8_t, 4>;

// Appends the low byte first, the order in which the S3TC and ATITC blocks store their colours:
// 0xF800 goes out as 0x00, 0xF8.
void put16(std::vector<uint8_t>& v, uint16_t x)
{
    v.push_back(uint8_t(x & 0xFF));
    v.push_back(uint8_t(x >> 8));
}

// Low byte first again, so the indices of row 0 end up in the first of the four bytes.
void put32(std::vector<uint8_t>& v, uint32_t x)
{
    for (int i = 0; i < 4; ++i) {
        v.push_back(uint8_t(x >> (8 * i)));
    }
}

// Colour block: two 16-bit colours and sixteen 2-bit indices (row-major).
std::vector<uint8_t> colorBlock(uint16_t c0, uint16_t c1, const std::array<int, 16>& idx)
{
    std::vector<uint8_t> b;
    put16(b, c0);
    put16(b, c1);
    uint32_t bits = 0;
    for (int i = 0; i < 16; ++i) {
        // Pixel i = y * 4 + x takes bits 2i and 2i + 1. Pixel 5 (x 1, y 1), for example, sits in
        // bits 10 and 11. The mask keeps a larger index from spilling into its neighbour's bits.
        bits |= uint32_t(idx[size_t(i)] & 3) << (2 * i);
    }
    put32(b, bits);
    return b;
}

// The same index for a whole block. Tests start from this and then overwrite the few pixels they
// look at.
std::array<int, 16> all(int v)
{
    std::array<int, 16> a;
    a.fill(v);
    return a;
}

// Interpolated-alpha block: a0, a1 and sixteen 3-bit indices.
std::vector<uint8_t> alphaBlock(uint8_t a0, uint8_t a1, const std::array<int, 16>& idx)
{
    std::vector<uint8_t> b{a0, a1};
    uint64_t bits = 0;
    for (int i = 0; i < 16; ++i) {
        // The cast to 64 bits has to come before the shift: pixel 15 is shifted by 45, which is
        // beyond a 32-bit int.
        bits |= uint64_t(idx[size_t(i)] & 7) << (3 * i);
    }
    // Sixteen 3-bit indices fill 48 bits, so six bytes go out. With a0 and a1 in front the alpha
    // half is 8 bytes, the same size as the colour half.
    for (int i = 0; i < 6; ++i) {
        b.push_back(uint8_t(bits >> (8 * i)));
    }
    return b;
}

// Explicit-alpha block: sixteen 4-bit alphas.
std::vector<uint8_t> explicitAlphaBlock(const std::array<int, 16>& alpha4)
{
    uint64_t bits = 0;
    for (int i = 0; i < 16; ++i) {
        // Pixel 0 is the low nibble of the first byte and pixel 1 its high nibble.
        bits |= uint64_t(alpha4[size_t(i)] & 15) << (4 * i);
    }
    std::vector<uint8_t> b;
    for (int i = 0; i < 8; ++i) {
        b.push_back(uint8_t(bits >> (8 * i)));
    }
    return b;
}

// Takes a by value, so the caller's vector stays as it was and data = cat(data, ...) can be used
// to append. For 16-byte blocks the alpha half must be the first argument.
std::vector<uint8_t> cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Reads four bytes per pixel from tightly packed rows. The width is that of the decoded image, not
// of the block: in a 6-wide image pixel (1, 2) starts at byte (2 * 6 + 1) * 4 = 52.
Px pixel(const std::vector<uint8_t>& out, int width, int x, int y)
{
    const uint8_t* p = out.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// 5:6:5 colours with red in the top bits.
constexpr uint16_t kRed565 = 0xF800;
constexpr uint16_t kGreen565 = 0x07E0;
constexpr uint16_t kBlue565 = 0x001F;

} // namespace

// ---------------------------------------------------------------- S3TC

TEST(S3TC, Dxt1FourColourPutsRedInByteZero)
{
    std::array<int, 16> idx = all(0);
    idx[1] = 1;
    idx[2] = 2;
    idx[3] = 3;
    const auto block = colorBlock(kRed565, kBlue565, idx);  // c0 > c1: four colours
    // The fill value is not one of the expected results, so a pixel the decoder leaves out shows
    // up as a mismatch.
    std::vector<uint8_t> out(4 * 4 * 4, 0xAA);
    decodeS3TC(block.data(), out.data(), 4, 4, S3TCDecodeFlag::DXT1);

    // Five-bit channels are widened by a plain multiplication by 8, so full red is 31 * 8 = 248
    // and not 255.
    EXPECT_EQ(pixel(out, 4, 0, 0), (Px{248, 0, 0, 255}));
    EXPECT_EQ(pixel(out, 4, 1, 0), (Px{0, 0, 248, 255}));
    // Thirds are taken as 21/64 in integer arithmetic. For 248 this gives 10416 >> 6 = 162 for two
    // thirds and 5208 >> 6 = 81 for one third, so an exact division by 3 would not match in every
    // case.
    EXPECT_EQ(pixel(out, 4, 2, 0), (Px{uint8_t((2 * 248 * 21) >> 6), 0, uint8_t((248 * 21) >> 6), 255}));
    EXPECT_EQ(pixel(out, 4, 3, 0), (Px{uint8_t((248 * 21) >> 6), 0, uint8_t((2 * 248 * 21) >> 6), 255}));
    EXPECT_EQ(pixel(out, 4, 3, 3), (Px{248, 0, 0, 255}));
}

// The numeric order of the two colours selects the mode: blue is 0x001F and green 0x07E0, so c0 is
// the smaller one. Index 2 is then the midpoint of both colours, (0, 127, 124), and index 3 has
// alpha 0.
TEST(S3TC, Dxt1ThreeColourModeHasTransparentBlack)
{
    std::array<int, 16> idx = all(3);
    idx[0] = 2;
    // c0 <= c1: three colours plus transparent black.
    const auto block = colorBlock(kBlue565, kGreen565, idx);
    std::vector<uint8_t> out(64, 0xAA);
    decodeS3TC(block.data(), out.data(), 4, 4, S3TCDecodeFlag::DXT1);
    EXPECT_EQ(pixel(out, 4, 1, 0), (Px{0, 0, 0, 0}));
    // Green's six bits all set: 63 * 4 + 3.
    EXPECT_EQ(pixel(out, 4, 0, 0), (Px{0, 255 >> 1, 248 >> 1, 255}));
}

TEST(S3TC, Dxt3TakesAlphaFromItsNibbles)
{
    std::array<int, 16> a4{};
    for (int i = 0; i < 16; ++i) {
        a4[size_t(i)] = i;
    }
    // Both colours are the same and the indices are 0, so the colour part is plain green and the
    // pixels differ in alpha alone.
    const auto block = cat(explicitAlphaBlock(a4), colorBlock(kGreen565, kGreen565, all(0)));
    std::vector<uint8_t> out(64);
    decodeS3TC(block.data(), out.data(), 4, 4, S3TCDecodeFlag::DXT3);
    for (int i = 0; i < 16; ++i) {
        // A 4-bit alpha is widened by 17, which maps 0 to 0 and 15 to 255 exactly. Pixel 9, for
        // example, gets 153.
        EXPECT_EQ(pixel(out, 4, i % 4, i / 4), (Px{0, 255, 0, uint8_t(i * 17)})) << i;
    }
}

// With a0 > a1, entries 2 to 7 are steps of one seventh between the two: for 200 and 60, entry 2
// is 1260 / 7 = 180. Otherwise entries 2 to 5 are steps of one fifth, and entries 6 and 7 are
// fixed at 0 and 255. The pair 90, 90 pins down that equal values take the second table.
TEST(S3TC, Dxt5AlphaTables)
{
    std::array<int, 16> idx{};
    for (int i = 0; i < 16; ++i) {
        // Runs through the eight table entries twice, so both halves of the 48 index bits are
        // checked.
        idx[size_t(i)] = i % 8;
    }
    struct Case {
        uint8_t a0, a1;
        std::array<int, 8> expected;
    } cases[] = {
        {200, 60, {200, 60, (6 * 200 + 60) / 7, (5 * 200 + 120) / 7, (4 * 200 + 180) / 7, (3 * 200 + 240) / 7,
                   (2 * 200 + 300) / 7, (200 + 360) / 7}},
        {60, 200, {60, 200, (4 * 60 + 200) / 5, (3 * 60 + 400) / 5, (2 * 60 + 600) / 5, (60 + 800) / 5, 0, 255}},
        {90, 90, {90, 90, 90, 90, 90, 90, 0, 255}},
    };
    for (const auto& c : cases) {
        const auto block = cat(alphaBlock(c.a0, c.a1, idx), colorBlock(kRed565, kRed565, all(0)));
        std::vector<uint8_t> out(64);
        decodeS3TC(block.data(), out.data(), 4, 4, S3TCDecodeFlag::DXT5);
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(pixel(out, 4, i % 4, i / 4), (Px{248, 0, 0, uint8_t(c.expected[size_t(i % 8)])}))
                << int(c.a0) << "," << int(c.a1) << " pixel " << i;
        }
    }
}

TEST(S3TC, EdgeBlocksCoverOddSizes)
{
    // A 2x2 level (a small mip level) takes the top-left corner of its block.
    std::array<int, 16> idx = all(1);
    idx[0] = 0;
    // Index 5 is pixel (1, 1), because a row of indices is four long even where the image is two
    // wide. A decoder that stepped through the indices by the image width would read index 3 here.
    idx[5] = 0;
    const auto block = colorBlock(kRed565, kBlue565, idx);
    std::vector<uint8_t> small(2 * 2 * 4, 0);
    decodeS3TC(block.data(), small.data(), 2, 2, S3TCDecodeFlag::DXT1);
    EXPECT_EQ(pixel(small, 2, 0, 0), (Px{248, 0, 0, 255}));
    EXPECT_EQ(pixel(small, 2, 1, 0), (Px{0, 0, 248, 255}));
    EXPECT_EQ(pixel(small, 2, 0, 1), (Px{0, 0, 248, 255}));
    EXPECT_EQ(pixel(small, 2, 1, 1), (Px{248, 0, 0, 255}));

    // 6 x 7 (and a 1 x 1 level): ceil(6/4) = 2 blocks per row, ceil(7/4) = 2 rows.
    const uint16_t colours[4] = {kRed565, kGreen565, kBlue565, 0xFFFF};
    std::vector<uint8_t> data;
    for (uint16_t c : colours) {
        data = cat(data, colorBlock(c, c, all(0)));
    }
    std::vector<uint8_t> out(6 * 7 * 4, 0);
    decodeS3TC(data.data(), out.data(), 6, 7, S3TCDecodeFlag::DXT1);
    const Px expected[4] = {{248, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 248, 255}, {248, 255, 248, 255}};
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 6; ++x) {
            // Blocks are stored row by row, two to a row: pixel (5, 6) is in block 1 * 2 + 1 = 3,
            // the white one. The output rows stay 6 pixels long, so the unused columns of the
            // right-hand blocks must not be written.
            EXPECT_EQ(pixel(out, 6, x, y), expected[(y / 4) * 2 + x / 4]) << x << "," << y;
        }
    }
    std::vector<uint8_t> one(4, 0);
    // Skipping 8 bytes, one DXT1 block, makes the green block the source. The output holds a
    // single pixel, so there is no room for the other fifteen.
    decodeS3TC(data.data() + 8, one.data(), 1, 1, S3TCDecodeFlag::DXT1);
    EXPECT_EQ(pixel(one, 1, 0, 0), (Px{0, 255, 0, 255}));

    // 16-byte blocks step the same way: 5 x 5 is two by two DXT5 blocks.
    std::vector<uint8_t> dxt5;
    for (int k = 0; k < 4; ++k) {
        // Block k has alpha 40 * (k + 1), that is 40, 80, 120 and 160, taken straight from a0 by
        // index 0. Colour and alpha together tell which block a pixel came from.
        dxt5 = cat(dxt5, cat(alphaBlock(uint8_t(40 * (k + 1)), 0, all(0)), colorBlock(colours[k], colours[k], all(0))));
    }
    std::vector<uint8_t> out5(5 * 5 * 4, 0);
    decodeS3TC(dxt5.data(), out5.data(), 5, 5, S3TCDecodeFlag::DXT5);
    EXPECT_EQ(pixel(out5, 5, 4, 0), (Px{0, 255, 0, 80}));
    EXPECT_EQ(pixel(out5, 5, 0, 4), (Px{0, 0, 248, 120}));
    EXPECT_EQ(pixel(out5, 5, 4, 4), (Px{248, 255, 248, 160}));
}

// ---------------------------------------------------------------- ATITC

namespace {
// ATC colour 0: mode bit 15, then red in bits 10-14, green 5-9, blue 0-4.
constexpr uint16_t atc0(int r5, int g5, int b5, bool mode = false)
{
    // The fields are not masked, so each must be within 0 to 31 or it runs into the next one. Full
    // red is 31 << 10 = 0x7C00.
    return uint16_t((mode ? 0x8000 : 0) | (r5 << 10) | (g5 << 5) | b5);
}
} // namespace

// Colour 0 is 5:5:5 with a mode bit and colour 1 is 5:6:5. The palette runs in order from one to
// the other: index 3 is colour 1, and indices 1 and 2 are the blends. In S3TC colour 1 is at index
// 1.
TEST(ATITC, RgbBlockPutsRedInByteZero)
{
    std::array<int, 16> idx = all(0);
    idx[1] = 1;
    idx[2] = 2;
    idx[3] = 3;
    const auto block = colorBlock(atc0(31, 0, 0), kBlue565, idx);
    std::vector<uint8_t> out(64, 0xAA);
    decodeATITC(block.data(), out.data(), 4, 4, ATITCDecodeFlag::ATC_RGB);
    EXPECT_EQ(pixel(out, 4, 0, 0), (Px{248, 0, 0, 255}));
    EXPECT_EQ(pixel(out, 4, 1, 0), (Px{uint8_t((2 * 248 * 21) >> 6), 0, uint8_t((248 * 21) >> 6), 255}));
    EXPECT_EQ(pixel(out, 4, 2, 0), (Px{uint8_t((248 * 21) >> 6), 0, uint8_t((2 * 248 * 21) >> 6), 255}));
    EXPECT_EQ(pixel(out, 4, 3, 0), (Px{0, 0, 248, 255}));
}

TEST(ATITC, Colour0GreenDoesNotTakeBlueBits)
{
    // Full 5-bit green widened to six bits (62): 62 * 4 + 3 = 251; blue 1 -> 8.
    const auto block = colorBlock(atc0(0, 31, 1), 0, all(0));
    std::vector<uint8_t> out(64);
    decodeATITC(block.data(), out.data(), 4, 4, ATITCDecodeFlag::ATC_RGB);
    EXPECT_EQ(pixel(out, 4, 0, 0), (Px{0, 251, 8, 255}));
}

TEST(ATITC, AlternateModeEntries)
{
    std::array<int, 16> idx = all(0);
    idx[1] = 1;
    idx[2] = 2;
    idx[3] = 3;
    // c0 = red 16 (128) with blue 0; c1 = red 31 (248), blue 31 (248).
    const auto block = colorBlock(atc0(16, 0, 0, true), uint16_t(kRed565 | kBlue565), idx);
    std::vector<uint8_t> out(64);
    decodeATITC(block.data(), out.data(), 4, 4, ATITCDecodeFlag::ATC_RGB);
    EXPECT_EQ(pixel(out, 4, 0, 0), (Px{0, 0, 0, 255}));           // black, opaque in an RGB format
    EXPECT_EQ(pixel(out, 4, 1, 0), (Px{128 - 62, 0, 0, 255}));    // c0 - c1/4, never below 0
    EXPECT_EQ(pixel(out, 4, 2, 0), (Px{128, 0, 0, 255}));
    EXPECT_EQ(pixel(out, 4, 3, 0), (Px{248, 0, 248, 255}));
}

TEST(ATITC, AlphaKinds)
{
    std::array<int, 16> a4{};
    std::array<int, 16> idx{};
    for (int i = 0; i < 16; ++i) {
        // Alphas fall from 15 at pixel 0 to 0 at pixel 15, so reading them in reverse order would
        // swap the two corners checked below.
        a4[size_t(i)] = 15 - i;
        idx[size_t(i)] = 7;
    }
    const auto color = colorBlock(atc0(0, 0, 31), kBlue565, all(0));
    std::vector<uint8_t> out(64);
    // The vector returned by cat lives until the end of the full expression, so its data pointer
    // is valid for the whole call.
    decodeATITC(cat(explicitAlphaBlock(a4), color).data(), out.data(), 4, 4, ATITCDecodeFlag::ATC_EXPLICIT_ALPHA);
    EXPECT_EQ(pixel(out, 4, 0, 0), (Px{0, 0, 248, 255}));
    EXPECT_EQ(pixel(out, 4, 3, 3), (Px{0, 0, 248, 0}));

    decodeATITC(cat(alphaBlock(210, 70, idx), color).data(), out.data(), 4, 4,
                ATITCDecodeFlag::ATC_INTERPOLATED_ALPHA);
    // 210 > 70 selects the table of sevenths, and index 7 is its last step: (210 + 420) / 7 = 90.
    EXPECT_EQ(pixel(out, 4, 2, 1), (Px{0, 0, 248, uint8_t((210 + 6 * 70) / 7)}));

    // A 2x2 level takes the corner of its block; 3 x 5 reads one block per
    // row and two rows.
    std::vector<uint8_t> small(16, 0);
    decodeATITC(cat(alphaBlock(210, 70, idx), color).data(), small.data(), 2, 2,
                ATITCDecodeFlag::ATC_INTERPOLATED_ALPHA);
    EXPECT_EQ(pixel(small, 2, 1, 1), (Px{0, 0, 248, uint8_t((210 + 6 * 70) / 7)}));

    const auto red = colorBlock(atc0(31, 0, 0), kRed565, all(0));
    // The two blocks lie one above the other. In the 3 x 5 image the first gives rows 0 to 3 and
    // the second just row 4.
    const auto two = cat(cat(explicitAlphaBlock(a4), color), cat(explicitAlphaBlock(a4), red));
    std::vector<uint8_t> odd(3 * 5 * 4, 0);
    decodeATITC(two.data(), odd.data(), 3, 5, ATITCDecodeFlag::ATC_EXPLICIT_ALPHA);
    // Pixel (2, 3) is number 14 of the upper block, with alpha 1 * 17 = 17. Pixel (2, 4) is number
    // 2 of the lower one, with alpha 13 * 17 = 221.
    EXPECT_EQ(pixel(odd, 3, 2, 3), (Px{0, 0, 248, uint8_t((15 - 14) * 17)}));
    EXPECT_EQ(pixel(odd, 3, 2, 4), (Px{248, 0, 0, uint8_t((15 - 2) * 17)}));
}

// ---------------------------------------------------------------- ETC1

namespace {

// Builds an ETC1 block from its fields (big-endian 64-bit layout).
std::vector<uint8_t> etcBlock(bool diff, bool flip, const int c1[3], const int c2[3], int cw1, int cw2,
                              const std::array<int, 16>& indexByXY /* [y*4+x] */)
{
    uint64_t v = 0;
    for (int k = 0; k < 3; ++k) {
        // Red, green and blue have one byte each from the top of the word down, hence the step of
        // 8 * k. A differential block holds a 5-bit base and a 3-bit signed delta in that byte, an
        // individual block two 4-bit colours. Masking with 7 also accepts a delta in two's
        // complement: -1 and 7 give the same bits.
        if (diff) {
            v |= uint64_t(c1[k] & 0x1F) << (59 - 8 * k);
            v |= uint64_t(c2[k] & 7) << (56 - 8 * k);
        } else {
            v |= uint64_t(c1[k] & 0xF) << (60 - 8 * k);
            v |= uint64_t(c2[k] & 0xF) << (56 - 8 * k);
        }
    }
    // The two 3-bit table numbers, the mode bit and the flip bit fill the rest of the upper half.
    // The table numbers are not masked, so they must be within 0 to 7.
    v |= uint64_t(cw1) << 37 | uint64_t(cw2) << 34 | uint64_t(diff) << 33 | uint64_t(flip) << 32;
    for (int x = 0; x < 4; ++x) {
        for (int y = 0; y < 4; ++y) {
            // ETC1 numbers its pixels by column, while indexByXY is by row: (x 1, y 2) is entry 9
            // of the array but pixel 6 of the block. The two bits of an index are kept apart, the
            // high one in bits 16 to 31 and the low one in bits 0 to 15.
            const int i = x * 4 + y;
            const int idx = indexByXY[size_t(y * 4 + x)];
            v |= uint64_t(idx >> 1) << (16 + i);
            v |= uint64_t(idx & 1) << i;
        }
    }
    std::vector<uint8_t> b(8);
    for (int i = 0; i < 8; ++i) {
        // Highest byte first, the opposite of the S3TC and ATITC helpers above.
        b[size_t(i)] = uint8_t(v >> (56 - 8 * i));
    }
    return b;
}

} // namespace

TEST(ETC1, IndividualModeSubblocksAndModifiers)
{
    const int red[3] = {15, 0, 0};
    const int green[3] = {0, 15, 0};
    std::array<int, 16> idx = all(0);
    idx[2 * 4 + 1] = 3;  // (x 1, y 2): -8
    idx[0 * 4 + 3] = 1;  // (x 3, y 0): +8
    const auto block = etcBlock(false, false, red, green, 0, 0, idx);
    std::vector<uint8_t> out(4 * 4 * 3, 0xEE);
    // The last two arguments are the bytes per pixel and the bytes per output row, 4 * 3 = 12. A
    // return value of 0 means success.
    ASSERT_EQ(decodeETC1Image(block.data(), out.data(), 4, 4, 3, 12), 0);
    auto rgb = [&](int x, int y) {
        const uint8_t* p = out.data() + y * 12 + x * 3;
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    // A 4-bit channel is widened by 17, so 15 is 255. Index 0 of table 0 adds 2 to all three
    // channels, with the sum clamped: 255 + 2 stays 255 and 0 + 2 is 2. At (1, 2) the -8 gives 247
    // and clamps the zeros at 0.
    EXPECT_EQ(rgb(0, 0), (std::array<int, 3>{255, 2, 2}));
    EXPECT_EQ(rgb(1, 2), (std::array<int, 3>{247, 0, 0}));
    // Without the flip bit the sub-blocks are the left and right halves, so columns 2 and 3 take
    // the second colour.
    EXPECT_EQ(rgb(2, 0), (std::array<int, 3>{2, 255, 2}));
    EXPECT_EQ(rgb(3, 0), (std::array<int, 3>{8, 255, 8}));

    // Flipped: the top two rows are the first sub-block.
    const auto flipped = etcBlock(false, true, red, green, 0, 0, all(0));
    ASSERT_EQ(decodeETC1Image(flipped.data(), out.data(), 4, 4, 3, 12), 0);
    EXPECT_EQ(rgb(3, 1), (std::array<int, 3>{255, 2, 2}));
    EXPECT_EQ(rgb(0, 2), (std::array<int, 3>{2, 255, 2}));
}

TEST(ETC1, DifferentialModeAndRgb565Output)
{
    // Five-bit values are widened by repeating their top bits: 16 becomes 128 + 4 = 132. The delta
    // is added before widening, so red is 16 - 1 = 15, which becomes 120 + 3 = 123.
    const int base[3] = {16, 31, 0};  // 5-bit: 132, 255, 0
    const int delta[3] = {7, 0, 3};   // -1, 0, +3: 123, 255, 24
    const auto block = etcBlock(true, false, base, delta, 7, 7, all(0));  // +47
    std::vector<uint8_t> out(4 * 4 * 3);
    ASSERT_EQ(decodeETC1Image(block.data(), out.data(), 4, 4, 3, 12), 0);
    EXPECT_EQ(out[0], 132 + 47);
    EXPECT_EQ(out[1], 255);
    EXPECT_EQ(out[2], 47);
    // Pixel 3 of row 0 lies in the right half and so uses base plus delta.
    EXPECT_EQ(out[3 * 3 + 0], 123 + 47);
    EXPECT_EQ(out[3 * 3 + 2], 24 + 47);

    // 3 x 3 image into 16-bit pixels, rows 10 bytes apart: only 3 x 3 written.
    std::vector<uint8_t> o16(30, 0xEE);
    ASSERT_EQ(decodeETC1Image(block.data(), o16.data(), 3, 3, 2, 10), 0);
    const uint16_t w = uint16_t(o16[0] | (o16[1] << 8));
    // The modifier is applied at 8 bits and the result then cut down to 5:6:5: 179, 255 and 47
    // become 22, 63 and 5.
    EXPECT_EQ(w, uint16_t(((179 >> 3) << 11) | ((255 >> 2) << 5) | (47 >> 3)));
    EXPECT_EQ(o16[6], 0xEE);  // past the third pixel of row 0
    EXPECT_EQ(o16[29], 0xEE);
}

// Two and three bytes per pixel are the sizes decoded above. Four is refused with -1 before the
// output is touched.
TEST(ETC1, BadPixelSizeWritesNothing)
{
    const int c1[3] = {1, 2, 3};
    const int c2[3] = {4, 5, 6};
    const auto block = etcBlock(false, false, c1, c2, 1, 2, all(0));
    std::vector<uint8_t> out(64, 0x11);
    EXPECT_EQ(decodeETC1Image(block.data(), out.data(), 4, 4, 4, 16), -1);
    EXPECT_EQ(out, std::vector<uint8_t>(64, 0x11));
}

TEST(ETC1, PkmHeader)
{
    // Six characters of magic and five 16-bit fields, high byte first, make 16 bytes. The fields
    // are the format, the encoded size and then the real size. The magic must have at least six
    // characters.
    auto header = [](const char* magic, int format, int ew, int eh, int w, int h) {
        std::vector<uint8_t> b(magic, magic + 6);
        for (int v : {format, ew, eh, w, h}) {
            b.push_back(uint8_t(v >> 8));
            b.push_back(uint8_t(v & 0xFF));
        }
        return b;
    };
    struct Case {
        std::vector<uint8_t> h;
        bool valid;
    } cases[] = {
        {header("PKM 10", 0, 8, 8, 5, 8), true},
        {header("PKM 10", 0, 8, 8, 4, 8), false},  // rounded up by 4
        {header("PKM 10", 0, 8, 4, 8, 5), false},  // encoded below the real size
        {header("PKM 10", 1, 8, 8, 8, 8), false},
        {header("PKM 20", 0, 8, 8, 8, 8), false},
        {header("PKM 10", 0, 260, 12, 257, 9), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isValidPKMHeader(c.h.data()), c.valid);
    }
    // The getters return the real size, not the encoded 260 x 12. A width of 257 is stored as 1,
    // 1, so it comes out right only if both bytes are read.
    EXPECT_EQ(getPKMWidth(cases[5].h.data()), 257);
    EXPECT_EQ(getPKMHeight(cases[5].h.data()), 9);
}

// ---------------------------------------------------------------- TGA

namespace {

// Width and height are stored low byte first. A negative size keeps its two's complement bits: -4
// is written as 0xFC, 0xFF, which the reader takes as a signed 16-bit value.
std::vector<uint8_t> tgaHeader(uint8_t type, int w, int h, uint8_t depth, uint8_t descriptor = 0,
                               uint8_t idLength = 0)
{
    std::vector<uint8_t> b(18, 0);
    b[0] = idLength;
    b[2] = type;
    b[12] = uint8_t(w & 0xFF);
    b[13] = uint8_t((w >> 8) & 0xFF);
    b[14] = uint8_t(h & 0xFF);
    b[15] = uint8_t((h >> 8) & 0xFF);
    b[16] = depth;
    b[17] = descriptor;
    return b;
}

// Owns the loaded image and hands it to tgaDestroy at the end of the scope, also when an ASSERT
// leaves the test early. Keep one holder per image.
struct TGAHolder {
    TGAImage* img;
    explicit TGAHolder(const std::vector<uint8_t>& b) : img(tgaLoadBuffer(b.data(), long(b.size()))) {}
    ~TGAHolder() { tgaDestroy(img); }
};

} // namespace

TEST(TGA, HeaderStatuses)
{
    // No buffer gives no image at all. The failures in the table below do return an image, which
    // carries the status and has no pixel data.
    EXPECT_EQ(tgaLoadBuffer(nullptr, 10), nullptr);
    struct Case {
        std::vector<uint8_t> file;
        int status;
    } cases[] = {
        {std::vector<uint8_t>{0, 0}, TGA_ERROR_MEMORY},
        {std::vector<uint8_t>(17, 0), TGA_ERROR_MEMORY},
        {tgaHeader(1, 1, 1, 8), TGA_ERROR_INDEXED_COLOR},
        {tgaHeader(9, 1, 1, 8), TGA_ERROR_COMPRESSED_FILE},
        {tgaHeader(2, 1, 1, 24), TGA_ERROR_READING_FILE},   // pixel data missing
        {tgaHeader(2, -4, 2, 24), TGA_ERROR_MEMORY},        // negative width
        {tgaHeader(2, 4, -1, 32), TGA_ERROR_MEMORY},
        {tgaHeader(2, 0, 3, 32), TGA_ERROR_MEMORY},
        {tgaHeader(10, 30000, 30000, 32), TGA_ERROR_MEMORY}, // oversized
        {tgaHeader(2, 1, 1, 12), TGA_ERROR_COMPRESSED_FILE}, // no whole-byte pixel
    };
    for (const auto& c : cases) {
        TGAHolder t(c.file);
        ASSERT_NE(t.img, nullptr);
        EXPECT_EQ(t.img->status, c.status);
        EXPECT_EQ(t.img->imageData, nullptr);
    }
}

TEST(TGA, TrueColourSwapsRedAndBlueAndSkipsImageId)
{
    auto file = tgaHeader(2, 2, 1, 32, 0, 3);
    // These three bytes match the ID length in the header. If they were not skipped, 'I' would be
    // read as the first blue value.
    file.insert(file.end(), {'I', 'D', '!'});
    file.insert(file.end(), {10, 20, 30, 40, 50, 60, 70, 80});  // B, G, R, A
    TGAHolder t(file);
    ASSERT_EQ(t.img->status, TGA_OK);
    const std::vector<uint8_t> got(t.img->imageData, t.img->imageData + 8);
    EXPECT_EQ(got, (std::vector<uint8_t>{30, 20, 10, 40, 70, 60, 50, 80}));

    // The pixels of the first image were copied into got, so the file can be reused. It now has 28
    // of the 29 bytes needed: 18 of header, 3 of ID and 8 of pixels.
    file.pop_back();  // one byte short
    TGAHolder shortFile(file);
    EXPECT_EQ(shortFile.img->status, TGA_ERROR_READING_FILE);
}

TEST(TGA, SixteenBitBecomesRgb5a1)
{
    // A1R5G5B5: red 31, green 0, blue 1, attribute bit set.
    const uint16_t v = uint16_t(0x8000 | (31 << 10) | 1);
    // The low bits of the descriptor give the number of alpha bits. As bit 15 is set here, both
    // values lead to an opaque pixel.
    for (uint8_t alphaBits : {0, 1}) {
        auto file = tgaHeader(2, 1, 1, 16, alphaBits);
        file.push_back(uint8_t(v & 0xFF));
        file.push_back(uint8_t(v >> 8));
        TGAHolder t(file);
        ASSERT_EQ(t.img->status, TGA_OK);
        uint16_t out;
        std::memcpy(&out, t.img->imageData, 2);
        // The colour bits move up by one and the attribute bit goes from bit 15 to bit 0: 0xFC01
        // becomes 0xF803.
        EXPECT_EQ(out, uint16_t((31 << 11) | (1 << 1) | 1));
    }
    // Without an alpha bit declared the pixel is opaque whatever bit 15 says.
    auto file = tgaHeader(2, 1, 1, 16, 0);
    // The bytes form 0x7C00, full red with bit 15 clear, the case in which the declared alpha
    // count decides the result.
    file.insert(file.end(), {0x00, 0x7C});
    TGAHolder t(file);
    uint16_t out;
    std::memcpy(&out, t.img->imageData, 2);
    EXPECT_EQ(out & 1, 1);
    auto withAlpha = tgaHeader(2, 1, 1, 16, 1);
    withAlpha.insert(withAlpha.end(), {0x00, 0x7C});
    TGAHolder ta(withAlpha);
    std::memcpy(&out, ta.img->imageData, 2);
    EXPECT_EQ(out, uint16_t(31 << 11));
}

TEST(TGA, FlippedRowsAreReversed)
{
    // Type 3 is uncompressed greyscale, and 0x20 in the descriptor marks the top row as stored
    // first. The loader turns such rows over to bottom row first and then clears flipped, so
    // callers see one row order.
    auto file = tgaHeader(3, 2, 3, 8, 0x20);
    file.insert(file.end(), {1, 2, 3, 4, 5, 6});
    TGAHolder t(file);
    ASSERT_EQ(t.img->status, TGA_OK);
    EXPECT_EQ(t.img->flipped, 0);
    const std::vector<uint8_t> got(t.img->imageData, t.img->imageData + 6);
    EXPECT_EQ(got, (std::vector<uint8_t>{5, 6, 3, 4, 1, 2}));
}

TEST(TGA, RunLengthPackets)
{
    auto file = tgaHeader(10, 3, 2, 24);
    // The top bit marks a run and the low seven bits hold the length less one: 0x81 is a run of 2,
    // 0x01 is 2 literals and 0xFF a run of 128. The first two packets give 4 of the 6 pixels, so
    // the last must stop after 2.
    file.insert(file.end(), {0x81, 1, 2, 3});          // run of 2
    file.insert(file.end(), {0x01, 4, 5, 6, 7, 8, 9}); // 2 literals
    file.insert(file.end(), {0xFF, 10, 11, 12});       // run of 128, only 2 pixels left
    TGAHolder t(file);
    ASSERT_EQ(t.img->status, TGA_OK);
    const std::vector<uint8_t> got(t.img->imageData, t.img->imageData + 18);
    EXPECT_EQ(got, (std::vector<uint8_t>{3, 2, 1, 3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10, 12, 11, 10}));

    // Literal packet longer than the image and the file: stops at both ends.
    auto overlong = tgaHeader(10, 2, 1, 32);
    // 0x7F announces 128 literal pixels, the file holds three and the image takes two. The third
    // is left unread, and the status is still TGA_OK.
    overlong.insert(overlong.end(), {0x7F, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    TGAHolder o(overlong);
    ASSERT_EQ(o.img->status, TGA_OK);
    const std::vector<uint8_t> got2(o.img->imageData, o.img->imageData + 8);
    EXPECT_EQ(got2, (std::vector<uint8_t>{3, 2, 1, 4, 7, 6, 5, 8}));

    // One packet of a header byte and a pixel gives at most 128 pixels: a file
    // declaring more pixels than its bytes can give is refused before the
    // pixels are allocated.
    auto full = tgaHeader(10, 128, 1, 32);
    full.insert(full.end(), {0xFF, 1, 2, 3, 4});
    TGAHolder f(full);
    EXPECT_EQ(f.img->status, TGA_OK);
    // Same five bytes of data, one pixel more: 129 is beyond what a single packet can give.
    auto over = tgaHeader(10, 129, 1, 32);
    over.insert(over.end(), {0xFF, 1, 2, 3, 4});
    TGAHolder ov(over);
    EXPECT_EQ(ov.img->status, TGA_ERROR_READING_FILE);
    EXPECT_EQ(ov.img->imageData, nullptr);

    // Input that ends early leaves the rest zero.
    auto truncated = tgaHeader(10, 4, 1, 24);
    // One literal pixel, then a run of 4 whose pixel has one byte instead of three. The incomplete
    // pixel is dropped rather than written in part, so bytes 3 to 11 stay zero.
    truncated.insert(truncated.end(), {0x00, 9, 8, 7, 0x83, 1});
    TGAHolder tr(truncated);
    ASSERT_EQ(tr.img->status, TGA_OK);
    const std::vector<uint8_t> got3(tr.img->imageData, tr.img->imageData + 12);
    EXPECT_EQ(got3, (std::vector<uint8_t>{7, 8, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}
