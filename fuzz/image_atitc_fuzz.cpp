// Fuzzes the ATITC block decoder: a 3-byte prefix picks the kind and the level
// size, the rest are the blocks.
#include "kite/renderer/ATITC.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3) {
        return 0;
    }
    static const kite::ATITCDecodeFlag kinds[3] = {kite::ATITCDecodeFlag::ATC_RGB, kite::ATITCDecodeFlag::ATC_EXPLICIT_ALPHA,
                                                   kite::ATITCDecodeFlag::ATC_INTERPOLATED_ALPHA};
    const kite::ATITCDecodeFlag kind = kinds[data[0] % 3];
    const int width = 1 + data[1] % 64;
    const int height = 1 + data[2] % 64;
    const size_t blockBytes = kind == kite::ATITCDecodeFlag::ATC_RGB ? 8 : 16;
    const size_t needed = size_t((width + 3) / 4) * size_t((height + 3) / 4) * blockBytes;
    if (size - 3 < needed) {
        return 0;
    }
    std::vector<uint8_t> blocks(data + 3, data + 3 + needed);  // exactly the bytes the level needs
    std::vector<uint8_t> out(size_t(width) * size_t(height) * 4, 0);
    kite::decodeATITC(blocks.data(), out.data(), width, height, kind);
    return 0;
}
