#pragma once
// The 4x4 block decoding that S3TC and ATITC share: the two 8-byte alpha
// block layouts and the walk over a level's blocks into RGBA8888 pixels.

#include "kite/foundation/Endian.h"

#include <cstddef>
#include <cstdint>

namespace kite::blockdetail {

// Sixteen 4-bit alphas, least significant first, each scaled by 17.
inline void explicitAlpha(const uint8_t* block, uint8_t alphas[16])
{
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) {
        bits = (bits << 8) | block[i];
    }
    for (int i = 0; i < 16; ++i) {
        alphas[i] = uint8_t(((bits >> (4 * i)) & 0xF) * 17);
    }
}

// Two end-point alphas and sixteen 3-bit indices into the table they span.
inline void interpolatedAlpha(const uint8_t* block, uint8_t alphas[16])
{
    const int a0 = block[0];
    const int a1 = block[1];
    int table[8];
    table[0] = a0;
    table[1] = a1;
    if (a0 > a1) {
        for (int i = 1; i <= 6; ++i) {
            table[i + 1] = ((7 - i) * a0 + i * a1) / 7;
        }
    } else {
        for (int i = 1; i <= 4; ++i) {
            table[i + 1] = ((5 - i) * a0 + i * a1) / 5;
        }
        table[6] = 0;
        table[7] = 255;
    }
    uint64_t bits = 0;
    for (int i = 7; i >= 2; --i) {
        bits = (bits << 8) | block[i];
    }
    for (int i = 0; i < 16; ++i) {
        alphas[i] = uint8_t(table[(bits >> (3 * i)) & 7]);
    }
}

// What precedes a block's colour half: nothing (8-byte blocks, alpha from the
// palette) or one of the two 8-byte alpha layouts (16-byte blocks).
enum class BlockAlpha { None, Explicit, Interpolated };

// Decodes the ceil(width/4) x ceil(height/4) blocks that cover a level, read
// one after another from `encodeData`, into RGBA8888 pixels; the parts of the
// last column and row of blocks that fall outside the level are dropped.
// `decodeColors(colorBlock, palette)` fills the four RGBA palette entries from
// a block's 8-byte colour half, whose last four bytes hold the sixteen 2-bit
// palette indices.
template <typename DecodeColors>
void decodeBlocks(const uint8_t* encodeData, uint8_t* decodeData, int pixelsWidth, int pixelsHeight,
                  BlockAlpha alpha, DecodeColors decodeColors)
{
    if (encodeData == nullptr || decodeData == nullptr || pixelsWidth <= 0 || pixelsHeight <= 0) {
        return;
    }
    const bool colorOnly = alpha == BlockAlpha::None;
    const int blockBytes = colorOnly ? 8 : 16;
    const int blocksWide = (pixelsWidth + 3) / 4;
    const int blocksHigh = (pixelsHeight + 3) / 4;
    const uint8_t* in = encodeData;

    for (int by = 0; by < blocksHigh; ++by) {
        for (int bx = 0; bx < blocksWide; ++bx, in += blockBytes) {
            const uint8_t* colorBlock = colorOnly ? in : in + 8;
            uint8_t palette[4][4];
            decodeColors(colorBlock, palette);
            const uint32_t indices = readLE32(colorBlock + 4);

            uint8_t alphas[16] = {};
            if (alpha == BlockAlpha::Explicit) {
                explicitAlpha(in, alphas);
            } else if (alpha == BlockAlpha::Interpolated) {
                interpolatedAlpha(in, alphas);
            }

            for (int i = 0; i < 16; ++i) {
                const int x = bx * 4 + (i & 3);
                const int y = by * 4 + (i >> 2);
                if (x >= pixelsWidth || y >= pixelsHeight) {
                    continue;
                }
                uint8_t* px = decodeData + (size_t(y) * size_t(pixelsWidth) + size_t(x)) * 4;
                const uint8_t* entry = palette[(indices >> (2 * i)) & 3];
                px[0] = entry[0];
                px[1] = entry[1];
                px[2] = entry[2];
                px[3] = colorOnly ? entry[3] : alphas[i];
            }
        }
    }
}

} // namespace kite::blockdetail
