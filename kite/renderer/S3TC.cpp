#include "kite/renderer/S3TC.h"

#include "kite/renderer/BlockCommon.h"

namespace kite {

namespace {

// 5:6:5 with red in the top bits; red and blue keep their low three bits zero,
// green repeats its top two bits.
inline void expand565(uint16_t c, uint8_t out[4], uint8_t alpha)
{
    unsigned g = (c >> 5) & 0x3F;
    out[0] = uint8_t(((c >> 11) & 0x1F) << 3);
    out[1] = uint8_t((g << 2) | (g >> 4));
    out[2] = uint8_t((c & 0x1F) << 3);
    out[3] = alpha;
}

void decodeColorBlock(const uint8_t* block, bool dxt1, uint8_t palette[4][4])
{
    const uint16_t c0 = blockdetail::le16(block);
    const uint16_t c1 = blockdetail::le16(block + 2);
    const uint8_t baseAlpha = dxt1 ? 255 : 0;
    expand565(c0, palette[0], baseAlpha);
    expand565(c1, palette[1], baseAlpha);
    if (c0 > c1 || !dxt1) {
        for (int k = 0; k < 3; ++k) {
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
    if (encodeData == nullptr || decodeData == nullptr || pixelsWidth <= 0 || pixelsHeight <= 0) {
        return;
    }
    const bool dxt1 = flag == S3TCDecodeFlag::DXT1;
    const int blockBytes = dxt1 ? 8 : 16;
    const int blocksWide = pixelsWidth / 4;
    const int blocksHigh = pixelsHeight / 4;
    const uint8_t* in = encodeData;

    for (int by = 0; by < blocksHigh; ++by) {
        for (int bx = 0; bx < blocksWide; ++bx, in += blockBytes) {
            const uint8_t* colorBlock = dxt1 ? in : in + 8;
            uint8_t palette[4][4];
            decodeColorBlock(colorBlock, dxt1, palette);
            const uint32_t indices = blockdetail::le32(colorBlock + 4);

            uint8_t alphas[16] = {};
            if (flag == S3TCDecodeFlag::DXT3) {
                blockdetail::explicitAlpha(in, alphas);
            } else if (flag == S3TCDecodeFlag::DXT5) {
                blockdetail::interpolatedAlpha(in, alphas);
            }

            for (int i = 0; i < 16; ++i) {
                const int x = bx * 4 + (i & 3);
                const int y = by * 4 + (i >> 2);
                uint8_t* px = decodeData + (size_t(y) * size_t(pixelsWidth) + size_t(x)) * 4;
                const uint8_t* entry = palette[(indices >> (2 * i)) & 3];
                px[0] = entry[0];
                px[1] = entry[1];
                px[2] = entry[2];
                px[3] = dxt1 ? entry[3] : alphas[i];
            }
        }
    }
}

} // namespace kite
