/*
 * Turns ATC blocks into RGBA pixels by supplying the colour half of the shared block walk.
 * decodeATITC maps the flag to an alpha layout and hands decodeBlocks a callback; for each block
 * that callback builds four palette entries from the two end-point colours, and the walk then
 * applies the pixel indices and any separate alpha. Nothing is kept between blocks or calls.
 */
#include "kite/renderer/ATITC.h"

#include "kite/renderer/BlockDecoding.h"

namespace kite {

namespace {

// c0: bit 15 selects the mode, then 5:5:5 with red in bits 10-14. Its 5-bit
// green is widened to six bits (low bit 0) so both colours expand alike.
inline void expandColor0(uint16_t c, uint8_t out[4], uint8_t alpha)
{
    unsigned g6 = ((c >> 5) & 0x1F) << 1;
    out[0] = uint8_t(((c >> 10) & 0x1F) << 3);
    out[1] = uint8_t((g6 << 2) | (g6 >> 4));
    out[2] = uint8_t((c & 0x1F) << 3);
    out[3] = alpha;
}

// c1: 5:6:5 with red in the top bits.
inline void expandColor1(uint16_t c, uint8_t out[4], uint8_t alpha)
{
    unsigned g6 = (c >> 5) & 0x3F;
    out[0] = uint8_t(((c >> 11) & 0x1F) << 3);
    out[1] = uint8_t((g6 << 2) | (g6 >> 4));
    out[2] = uint8_t((c & 0x1F) << 3);
    out[3] = alpha;
}

void decodeColorBlock(const uint8_t* block, uint8_t baseAlpha, uint8_t palette[4][4])
{
    const uint16_t c0 = readLE16(block);
    const uint16_t c1 = readLE16(block + 2);
    uint8_t col0[4];
    uint8_t col1[4];
    expandColor0(c0, col0, baseAlpha);
    expandColor1(c1, col1, baseAlpha);

    if ((c0 & 0x8000) == 0) {
        for (int k = 0; k < 3; ++k) {
            palette[0][k] = col0[k];
            // Multiplying by 21 and shifting by 6 stands in for a division by 3: end points 240
            // and 0 give 480 * 21 >> 6 = 157 here and 78 in the next entry.
            palette[1][k] = uint8_t(((2 * col0[k] + col1[k]) * 21) >> 6);
            palette[2][k] = uint8_t(((col0[k] + 2 * col1[k]) * 21) >> 6);
            palette[3][k] = col1[k];
        }
    } else {
        for (int k = 0; k < 3; ++k) {
            // In this mode entry 0 is black and entry 1 a darkened col0. The difference can go
            // negative, as 16 - 248 / 4 = -46 does, and would wrap to a bright byte without the
            // clamp.
            int lowered = int(col0[k]) - int(col1[k]) / 4;
            palette[0][k] = 0;
            palette[1][k] = uint8_t(lowered < 0 ? 0 : lowered);
            palette[2][k] = col0[k];
            palette[3][k] = col1[k];
        }
    }
    for (int e = 0; e < 4; ++e) {
        palette[e][3] = baseAlpha;
    }
}

} // namespace

void decodeATITC(const uint8_t* encodeData, uint8_t* decodeData, int pixelsWidth, int pixelsHeight,
                 ATITCDecodeFlag flag)
{
    using blockdetail::BlockAlpha;
    // Any flag other than the two alpha kinds is read as colour only, which also sets the step
    // through the input to 8 bytes instead of 16.
    const BlockAlpha alpha = flag == ATITCDecodeFlag::ATC_EXPLICIT_ALPHA       ? BlockAlpha::Explicit
                             : flag == ATITCDecodeFlag::ATC_INTERPOLATED_ALPHA ? BlockAlpha::Interpolated
                                                                               : BlockAlpha::None;
    // Only colour-only blocks take their alpha from the palette, so they need 255 to be opaque;
    // for the other kinds decodeBlocks ignores this value.
    const uint8_t baseAlpha = alpha == BlockAlpha::None ? 255 : 0;
    blockdetail::decodeBlocks(encodeData, decodeData, pixelsWidth, pixelsHeight, alpha,
                              [baseAlpha](const uint8_t* block, uint8_t palette[4][4]) {
                                  decodeColorBlock(block, baseAlpha, palette);
                              });
}

} // namespace kite
