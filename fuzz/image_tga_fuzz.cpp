// Fuzzes the TGA reader over arbitrary buffers.
#include "kite/renderer/TGAReader.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> copy(data, data + size);  // exactly the bytes given
    kite::TGAImage* image = kite::tgaLoadBuffer(copy.data(), long(copy.size()));
    if (image != nullptr && image->status == kite::TGA_OK && image->imageData != nullptr) {
        const size_t bytes = size_t(image->width) * size_t(image->height) * (image->pixelDepth / 8);
        volatile uint8_t sink = image->imageData[bytes - 1];  // the whole image must be readable
        (void)sink;
    }
    kite::tgaDestroy(image);
    return 0;
}
