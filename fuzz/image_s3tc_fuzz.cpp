// Fuzzes the S3TC block decoder: a 3-byte prefix picks the kind and the level
// size, the rest are the blocks.
#include "kite/renderer/S3TC.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3) {
        return 0;
    }
    static const kite::S3TCDecodeFlag kinds[3] = {kite::S3TCDecodeFlag::DXT1, kite::S3TCDecodeFlag::DXT3,
                                                   kite::S3TCDecodeFlag::DXT5};
    const kite::S3TCDecodeFlag kind = kinds[data[0] % 3];
    const int width = 1 + data[1] % 64;
    const int height = 1 + data[2] % 64;
    const size_t blockBytes = kind == kite::S3TCDecodeFlag::DXT1 ? 8 : 16;
    const size_t needed = size_t((width + 3) / 4) * size_t((height + 3) / 4) * blockBytes;
    if (size - 3 < needed) {
        return 0;
    }
    std::vector<uint8_t> blocks(data + 3, data + 3 + needed);  // exactly the bytes the level needs
    std::vector<uint8_t> out(size_t(width) * size_t(height) * 4, 0);
    kite::decodeS3TC(blocks.data(), out.data(), width, height, kind);
    return 0;
}
