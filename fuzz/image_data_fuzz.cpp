// Fuzzes Image::initWithImageData: detection, unwrapping and every decoder.
#include "kite/foundation/ZipUtils.h"
#include "kite/renderer/Image.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

namespace {

// A JPEG XR image is decoded in a child process of its own, and forking this
// process (with the sanitizers' and the fuzzer's memory mapped) costs more
// than a dozen other inputs: one JPEG XR input in 8, by the sum of its bytes,
// is decoded and the others are passed over, leaving the time to the rest.
bool skipped(const uint8_t* data, size_t size)
{
    static const uint8_t jxr[8] = {0x49, 0x49, 0xBC, 0x01, 0x20, 0x00, 0x00, 0x00};
    if (size < sizeof jxr || std::memcmp(data, jxr, sizeof jxr) != 0) {
        return false;
    }
    return std::accumulate(data, data + size, 0u) % 8 != 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool configured = [] {
        // Keep single runs small so the fuzzer explores rather than inflates.
        kite::ZipUtils::setMaxInflatedSize(4 * 1024 * 1024);
        return true;
    }();
    (void)configured;
    if (skipped(data, size)) {
        return 0;
    }

    std::vector<uint8_t> copy(data, data + size);  // exactly the bytes given
    kite::Image* image = kite::Image::poolNew();
    const kite::PixelFormat requested = (size & 1) ? kite::PixelFormat::RGBA8888 : kite::PixelFormat::NONE;
    if (image->initWithImageData(copy.data(), ssize_t(copy.size()), requested) && image->getDataLen() > 0) {
        volatile uint8_t sink = image->getData()[image->getDataLen() - 1];  // the reported bytes must be readable
        (void)sink;
        for (int i = 0; i < image->getNumberOfMipmaps(); ++i) {
            const kite::MipmapInfo& level = image->getMipmaps()[i];
            if (level.len > 0) {
                sink = level.address[level.len - 1];
            }
        }
    }
    image->release();
    return 0;
}
