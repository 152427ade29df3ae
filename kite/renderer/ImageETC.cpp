// ETC1 in a PKM file: the reader behind Image.

#include "kite/renderer/ImageReaders.h"

#include "kite/renderer/ETC1.h"
#include "kite/renderer/ImageLimits.h"

#include <cstdlib>

namespace kite {

// Unpacks to RGB888 on the CPU in every case; `out` gets its size and format only after decoding
// succeeded.
bool readEtcImage(const unsigned char* data, ssize_t dataLen, PixelFormat /*requested*/, DecodedImage& out)
{
    if (dataLen < kETCPKMHeaderSize || !isValidPKMHeader(data)) {
        return false;
    }
    const int width = getPKMWidth(data);
    const int height = getPKMHeight(data);
    if (width == 0 || height == 0 || !imageSizeAllowed(width, height)) {
        return false;
    }
    // Partial blocks count as whole: 5 x 5 pixels need 2 x 2 blocks, 32 bytes. The decoder is
    // given no input length, so this check is what bounds its reads.
    const size_t blocks = size_t((width + 3) / 4) * size_t((height + 3) / 4);
    if (size_t(dataLen) - kETCPKMHeaderSize < blocks * 8) {
        return false;
    }
    const size_t bytes = size_t(width) * size_t(height) * 3;
    out.data = static_cast<unsigned char*>(std::malloc(bytes));
    if (out.data == nullptr) {
        return false;
    }
    // Non-zero means failure; the buffer is then freed and the pointer cleared so that it is not
    // left dangling in `out`.
    if (decodeETC1Image(data + kETCPKMHeaderSize, out.data, uint32_t(width), uint32_t(height), 3,
                        uint32_t(width) * 3)
        != 0) {
        std::free(out.data);
        out.data = nullptr;
        return false;
    }
    out.dataLen = ssize_t(bytes);
    out.width = width;
    out.height = height;
    out.renderFormat = PixelFormat::RGB888;
    return true;
}

} // namespace kite
