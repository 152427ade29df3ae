#pragma once
// CPU decoder for S3TC (DXT1, DXT3, DXT5) blocks, used when the GPU cannot
// sample them directly.

#include <cstdint>

namespace kite {

enum class S3TCDecodeFlag : int {
    DXT1 = 1,
    DXT3 = 3,
    DXT5 = 5,
};

// Decodes one level of width x height pixels into RGBA8888 bytes (R, G, B, A in
// memory order) from ceil(width/4) blocks per row and ceil(height/4) block
// rows, read one after another from `encodeData` (8 bytes per DXT1 block, 16
// per DXT3/DXT5 block); the parts of edge blocks outside the level are
// dropped. The caller guarantees that many blocks are readable and that the
// output holds width x height x 4 bytes.
void decodeS3TC(const uint8_t* encodeData, uint8_t* decodeData, int pixelsWidth, int pixelsHeight,
                S3TCDecodeFlag flag);

} // namespace kite
