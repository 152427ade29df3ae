// ATITC in a KTX file: the reader behind Image.

#include "kite/renderer/ImageReaders.h"

#include "kite/foundation/Configuration.h"
#include "kite/foundation/Endian.h"
#include "kite/renderer/ATITC.h"
#include "kite/renderer/ImageLimits.h"

namespace kite {

// Validates the header, locates each mipmap level and leaves filling `out` to fillBlockLevels.
// Level sizes are computed from the dimensions; the sizes stored in the file are skipped, not
// used.
bool readAtitcImage(const unsigned char* data, ssize_t dataLen, PixelFormat /*requested*/, DecodedImage& out)
{
    constexpr size_t kHeader = 64;
    // Covers the header reads below, the last of which ends at byte 64.
    if (dataLen < ssize_t(kHeader)) {
        return false;
    }
    const uint32_t internalFormat = readLE32(data + 28);
    const uint32_t width = readLE32(data + 36);
    const uint32_t height = readLE32(data + 40);
    const uint32_t headerMipmaps = readLE32(data + 56);
    const uint32_t keyValueLength = readLE32(data + 60);

    int blockSize;
    ATITCDecodeFlag kind;
    PixelFormat compressedFormat;
    switch (internalFormat) {
    case 0x8C92:
        blockSize = 8;
        kind = ATITCDecodeFlag::ATC_RGB;
        compressedFormat = PixelFormat::ATC_RGB;
        break;
    case 0x8C93:
        blockSize = 16;
        kind = ATITCDecodeFlag::ATC_EXPLICIT_ALPHA;
        compressedFormat = PixelFormat::ATC_EXPLICIT_ALPHA;
        break;
    case 0x87EE:
        blockSize = 16;
        kind = ATITCDecodeFlag::ATC_INTERPOLATED_ALPHA;
        compressedFormat = PixelFormat::ATC_INTERPOLATED_ALPHA;
        break;
    default:
        return false;
    }
    // Bounding the level count keeps the loop inside offsets[].
    if (!imageSizeAllowed(width, height) || headerMipmaps > uint32_t(Image::MIPMAP_MAX)) {
        return false;
    }
    const int mipmapCount = headerMipmaps == 0 ? 1 : int(headerMipmaps);
    // The first test must come first: it stops the unsigned subtraction in the second from
    // wrapping.
    if (keyValueLength > size_t(dataLen) - kHeader || size_t(dataLen) - kHeader - keyValueLength < 4) {
        return false;
    }
    // The first level's 4-byte size is skipped, then every later level's.
    const size_t start = kHeader + keyValueLength + 4;
    const unsigned char* encoded = data + start;
    const size_t available = size_t(dataLen) - start;

    size_t offsets[Image::MIPMAP_MAX];
    {
        size_t offset = 0;
        int w = int(width);
        int h = int(height);
        // If level 0 takes 32 bytes, level 1 starts at 36, after its own 4-byte size. Dimensions
        // halve rounding down and may reach 0, as 4 x 1 becomes 2 x 0.
        for (int i = 0; i < mipmapCount; ++i) {
            if (i > 0) {
                offset += 4;
            }
            const size_t size = blockLevelSize(w, h, blockSize);
            // Compared by subtraction so that offset + size cannot overflow; a file truncated in
            // any level is refused before `out` is touched.
            if (offset > available || size > available - offset) {
                return false;
            }
            offsets[i] = offset;
            offset += size;
            w >>= 1;
            h >>= 1;
        }
    }

    return fillBlockLevels(out, encoded, available, offsets, mipmapCount, int(width), int(height), blockSize,
                               Configuration::getInstance()->supportsATITC(), compressedFormat,
                               [kind](const unsigned char* in, unsigned char* rgba, int w, int h) {
                                   // The captured kind selects the alpha scheme, so the decode
                                   // callback needs only blocks, output and size.
                                   decodeATITC(in, rgba, w, h, kind);
                               });
}

} // namespace kite
