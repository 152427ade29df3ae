/*
 * Unpacks ETC1 blocks into RGB888 or RGB565 rows and reads the sizes from a PKM header.
 * decodeETC1Image walks the blocks in order, has decodeBlock expand each into a small 4 x 4 RGB
 * buffer, and copies out only the pixels that lie inside the image. Header fields and block words
 * are big-endian and are put together byte by byte, so the host's byte order does not matter.
 */
#include "kite/renderer/ETC1.h"

#include <cstring>

namespace kite {

namespace {

// The row comes from a half block's 3-bit code and the column from a pixel's 2-bit index, whose
// high bit selects the negative value and whose low bit the larger one.
const int kModifierTable[8][4] = {
    {2, 8, -2, -8},     {5, 17, -5, -17},   {9, 29, -9, -29},     {13, 42, -13, -42},
    {18, 60, -18, -60}, {24, 80, -24, -80}, {33, 106, -33, -106}, {47, 183, -47, -183},
};

inline uint8_t clampByte(int v)
{
    return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}

inline int expand4(int v)
{
    return (v << 4) | v;
}

inline int expand5(int v)
{
    // The second base colour is a sum that can leave 0 to 31; the mask keeps its low five bits, so
    // 31 + 1 becomes 0.
    v &= 0x1F;
    return (v << 3) | (v >> 2);
}

inline int signed3(int v)
{
    // Three-bit two's complement: 3 stays 3, 4 becomes -4 and 7 becomes -1.
    return (v & 4) ? v - 8 : v;
}

inline uint16_t be16(const uint8_t* p)
{
    return uint16_t((p[0] << 8) | p[1]);
}

// Decodes one 8-byte block into 4 x 4 RGB pixels, row-major.
void decodeBlock(const uint8_t* block, uint8_t rgb[16][3])
{
    const uint32_t high = (uint32_t(block[0]) << 24) | (uint32_t(block[1]) << 16) | (uint32_t(block[2]) << 8)
        | uint32_t(block[3]);
    const uint32_t low = (uint32_t(block[4]) << 24) | (uint32_t(block[5]) << 16) | (uint32_t(block[6]) << 8)
        | uint32_t(block[7]);

    const bool differential = (high & 2) != 0;
    const bool flip = (high & 1) != 0;
    int base[2][3];
    if (differential) {
        for (int k = 0; k < 3; ++k) {
            // Each channel has a byte with the 5-bit base on top and the 3-bit delta below: red
            // has its base at bit 27 and its delta at bit 24, green at 19 and 16, blue at 11 and
            // 8.
            const int shift = 27 - 8 * k;
            const int b = int((high >> shift) & 0x1F);
            const int d = signed3(int((high >> (shift - 3)) & 7));
            base[0][k] = expand5(b);
            base[1][k] = expand5(b + d);
        }
    } else {
        for (int k = 0; k < 3; ++k) {
            // Here each channel's byte holds two independent 4-bit colours, the first half block's
            // in the upper bits.
            const int shift = 28 - 8 * k;
            base[0][k] = expand4(int((high >> shift) & 0xF));
            base[1][k] = expand4(int((high >> (shift - 4)) & 0xF));
        }
    }
    const int table[2] = {int((high >> 5) & 7), int((high >> 2) & 7)};

    for (int x = 0; x < 4; ++x) {
        for (int y = 0; y < 4; ++y) {
            const int i = x * 4 + y;  // pixel indices run column by column
            // The index's high bit sits 16 places above its low bit: for x = 1, y = 2, i is 6 and
            // the bits are 22 and 6.
            const int index = int(((low >> (i + 16)) & 1) << 1 | ((low >> i) & 1));
            // With flip set the halves are the top and bottom two rows, otherwise the left and
            // right two columns.
            const int sub = flip ? (y >= 2) : (x >= 2);
            const int mod = kModifierTable[table[sub]][index];
            uint8_t* px = rgb[y * 4 + x];
            for (int k = 0; k < 3; ++k) {
                px[k] = clampByte(base[sub][k] + mod);
            }
        }
    }
}

} // namespace

bool isValidPKMHeader(const uint8_t* pHeader)
{
    if (pHeader == nullptr || std::memcmp(pHeader, "PKM 10", 6) != 0) {
        return false;
    }
    if (be16(pHeader + 6) != 0) {
        return false;
    }
    const int encodedWidth = be16(pHeader + 8);
    const int encodedHeight = be16(pHeader + 10);
    const int width = be16(pHeader + 12);
    const int height = be16(pHeader + 14);
    // A width of 13 goes with an encoded width of 13 to 16; a smaller one, or 17 and above, is
    // refused.
    return encodedWidth >= width && encodedWidth - width < 4 && encodedHeight >= height
        && encodedHeight - height < 4;
}

int getPKMWidth(const uint8_t* pHeader)
{
    return be16(pHeader + 12);
}

int getPKMHeight(const uint8_t* pHeader)
{
    return be16(pHeader + 14);
}

int decodeETC1Image(const uint8_t* in, uint8_t* out, uint32_t width, uint32_t height, uint32_t pixelSize,
                    uint32_t stride)
{
    if (pixelSize != 2 && pixelSize != 3) {
        return -1;
    }
    const uint32_t encodedWidth = (width + 3) & ~3u;
    const uint32_t encodedHeight = (height + 3) & ~3u;
    uint8_t rgb[16][3];

    for (uint32_t by = 0; by < encodedHeight; by += 4) {
        // Edge blocks are decoded whole but copied in part: at a height of 6 the second block row
        // yields only 2 rows.
        const uint32_t rows = height - by < 4 ? height - by : 4;
        for (uint32_t bx = 0; bx < encodedWidth; bx += 4, in += 8) {
            decodeBlock(in, rgb);
            const uint32_t cols = width - bx < 4 ? width - bx : 4;
            for (uint32_t y = 0; y < rows; ++y) {
                uint8_t* q = out + size_t(by + y) * stride + size_t(bx) * pixelSize;
                for (uint32_t x = 0; x < cols; ++x, q += pixelSize) {
                    const uint8_t* p = rgb[y * 4 + x];
                    if (pixelSize == 3) {
                        q[0] = p[0];
                        q[1] = p[1];
                        q[2] = p[2];
                    } else {
                        const uint16_t w = uint16_t(((p[0] >> 3) << 11) | ((p[1] >> 2) << 5) | (p[2] >> 3));
                        // Written as two bytes, so the output needs no 16-bit alignment. The pixel
                        // 255, 128, 0 packs to 0xFC00 and is stored as 00 FC.
                        q[0] = uint8_t(w & 0xFF);
                        q[1] = uint8_t(w >> 8);
                    }
                }
            }
        }
    }
    return 0;
}

} // namespace kite
