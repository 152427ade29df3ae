// Fuzzes the ETC1 decoder and the PKM header test: a 4-byte prefix picks the
// size, pixel size and row padding, the rest are the blocks.
#include "kite/renderer/ETC1.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size >= 16) {
        const uint8_t* header = data;
        if (kite::isValidPKMHeader(header)) {
            volatile int w = kite::getPKMWidth(header);
            volatile int h = kite::getPKMHeight(header);
            (void)w;
            (void)h;
        }
    }
    if (size < 4) {
        return 0;
    }
    const uint32_t width = 1 + data[0] % 64;
    const uint32_t height = 1 + data[1] % 64;
    const uint32_t pixelSize = 1 + data[2] % 4;  // 2 and 3 decode, 1 and 4 are refused
    const uint32_t stride = width * pixelSize + data[3] % 8;
    const size_t needed = size_t((width + 3) / 4) * size_t((height + 3) / 4) * 8;
    if (size - 4 < needed) {
        return 0;
    }
    std::vector<uint8_t> blocks(data + 4, data + 4 + needed);
    std::vector<uint8_t> out(size_t(stride) * height, 0);
    kite::decodeETC1Image(blocks.data(), out.data(), width, height, pixelSize, stride);
    return 0;
}
