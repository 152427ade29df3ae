#pragma once
// Pieces shared by the S3TC and ATITC block decoders: little-endian reads and
// the two 8-byte alpha block layouts.

#include <cstddef>
#include <cstdint>

namespace kite::blockdetail {

inline uint16_t le16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

inline uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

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

} // namespace kite::blockdetail
