#pragma once
// ETC1 block decoder and the header test of PKM files that carry ETC1 data.

#include <cstdint>

namespace kite {

// A PKM header is 16 bytes; the ETC1 blocks follow it.
inline constexpr int kETCPKMHeaderSize = 16;

// "PKM 10", format 0 (ETC1 RGB, no mipmaps), and encoded sizes that are the
// real sizes rounded up by less than 4. Reads exactly 16 bytes.
bool isValidPKMHeader(const uint8_t* pHeader);
int getPKMWidth(const uint8_t* pHeader);
int getPKMHeight(const uint8_t* pHeader);

// Decodes the ETC1 blocks covering width x height pixels (sizes rounded up to
// multiples of 4, 8 bytes per block, rows of blocks one after another) and
// writes the pixels inside width x height to `out`, rows `stride` bytes apart:
// pixel size 3 as R, G, B; pixel size 2 as a little-endian RGB565 word.
// Returns 0, or -1 (writing nothing) for any other pixel size. The caller
// guarantees the blocks are readable and the output is large enough.
int decodeETC1Image(const uint8_t* in, uint8_t* out, uint32_t width, uint32_t height, uint32_t pixelSize,
                    uint32_t stride);

} // namespace kite
