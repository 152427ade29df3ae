/*
 * Turns S3TC blocks into RGBA bytes by supplying the colour half of the work to a shared block
 * walker. decodeS3TC maps the flag to the way alpha is stored and passes a callback; for each
 * block it is given, the callback expands the two endpoint words and derives the other two palette
 * entries from them.
 */
#include "kite/renderer/S3TC.h"

#include "kite/renderer/BlockDecoding.h"

namespace kite {

namespace {

// 5:6:5 with red in the top bits; red and blue keep their low three bits zero,
// green repeats its top two bits.
inline void expand565(uint16_t c, uint8_t out[4], uint8_t alpha)
{
    // White, 0xFFFF, comes out as 248, 255, 248.
    unsigned g = (c >> 5) & 0x3F;
    out[0] = uint8_t(((c >> 11) & 0x1F) << 3);
    out[1] = uint8_t((g << 2) | (g >> 4));
    out[2] = uint8_t((c & 0x1F) << 3);
    out[3] = alpha;
}

void decodeColorBlock(const uint8_t* block, bool dxt1, uint8_t palette[4][4])
{
    const uint16_t c0 = readLE16(block);
    const uint16_t c1 = readLE16(block + 2);
    // DXT3 and DXT5 entries carry alpha 0 because their alpha is requested separately through
    // BlockAlpha.
    const uint8_t baseAlpha = dxt1 ? 255 : 0;
    expand565(c0, palette[0], baseAlpha);
    expand565(c1, palette[1], baseAlpha);
    // Only DXT1 gives the endpoint order a meaning: c0 <= c1 selects a midpoint and transparent
    // black.
    if (c0 > c1 || !dxt1) {
        for (int k = 0; k < 3; ++k) {
            // Multiplying by 21 and shifting by 6 approximates a third: endpoints 248 and 0 give
            // 162 and 81.
            palette[2][k] = uint8_t(((2 * palette[0][k] + palette[1][k]) * 21) >> 6);
            palette[3][k] = uint8_t(((palette[0][k] + 2 * palette[1][k]) * 21) >> 6);
        }
        palette[2][3] = baseAlpha;
        palette[3][3] = baseAlpha;
    } else {
        for (int k = 0; k < 3; ++k) {
            palette[2][k] = uint8_t((palette[0][k] + palette[1][k]) >> 1);
            palette[3][k] = 0;
        }
        palette[2][3] = baseAlpha;
        palette[3][3] = 0;
    }
}

} // namespace

void decodeS3TC(const uint8_t* encodeData, uint8_t* decodeData, int pixelsWidth, int pixelsHeight,
                S3TCDecodeFlag flag)
{
    using blockdetail::BlockAlpha;
    const bool dxt1 = flag == S3TCDecodeFlag::DXT1;
    const BlockAlpha alpha = flag == S3TCDecodeFlag::DXT3   ? BlockAlpha::Explicit
                             : flag == S3TCDecodeFlag::DXT5 ? BlockAlpha::Interpolated
                                                            : BlockAlpha::None;
    blockdetail::decodeBlocks(encodeData, decodeData, pixelsWidth, pixelsHeight, alpha,
                              [dxt1](const uint8_t* block, uint8_t palette[4][4]) {
                                  decodeColorBlock(block, dxt1, palette);
                              });
}

} // namespace kite
