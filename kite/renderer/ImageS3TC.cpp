// S3TC (DXT1, DXT3, DXT5) in a DDS file: the reader behind Image.

#include "kite/renderer/ImageReaders.h"

#include "kite/foundation/Configuration.h"
#include "kite/foundation/Endian.h"
#include "kite/renderer/ImageLimits.h"
#include "kite/renderer/S3TC.h"

#include <cstring>

namespace kite {

// Parses the fixed 128-byte header for size, level count and block format, then measures the
// mipmap chain before any pixel is touched. Only when every level fits in the input does it call
// fillBlockLevels, passing the level offsets, whether the GPU supports S3TC, and a callback that
// decodes one level to RGBA.
bool readS3tcImage(const unsigned char* data, ssize_t dataLen, PixelFormat /*requested*/, DecodedImage& out)
{
    constexpr size_t kHeader = 128;
    // Must come before the header reads below, and keeps the subtraction for `available` from
    // wrapping.
    if (dataLen < ssize_t(kHeader)) {
        return false;
    }
    const uint32_t height = readLE32(data + 12);
    const uint32_t width = readLE32(data + 16);
    const uint32_t headerMipmaps = readLE32(data + 28);
    const unsigned char* fourCC = data + 84;
    if (!imageSizeAllowed(width, height)) {
        return false;
    }
    // Zero counts as one level. Anything above MIPMAP_MAX becomes -1 and is refused, so the walk
    // can't write past the end of `offsets`.
    const int mipmapCount = headerMipmaps < 1 ? 1 : (headerMipmaps > uint32_t(Image::MIPMAP_MAX) ? -1 : int(headerMipmaps));
    if (mipmapCount < 0) {
        return false;
    }

    int kind = 0;
    PixelFormat compressedFormat = PixelFormat::NONE;
    if (std::memcmp(fourCC, "DXT1", 4) == 0) {
        kind = 1;
        compressedFormat = PixelFormat::S3TC_DXT1;
    } else if (std::memcmp(fourCC, "DXT3", 4) == 0) {
        kind = 3;
        compressedFormat = PixelFormat::S3TC_DXT3;
    } else if (std::memcmp(fourCC, "DXT5", 4) == 0) {
        kind = 5;
        compressedFormat = PixelFormat::S3TC_DXT5;
    }
    const int blockSize = kind == 1 ? 8 : 16;

    // Walk the levels once: every level's blocks must be in the file.
    const unsigned char* pixels = data + kHeader;
    const size_t available = size_t(dataLen) - kHeader;
    size_t offsets[Image::MIPMAP_MAX];
    size_t encodedTotal = 0;
    int levels = 0;
    {
        int w = int(width);
        int h = int(height);
        // Stops when both sides have shifted down to 0, even if the header claims more levels: 8x2
        // with a count of 5 gives 8x2, 4x1, 2x0 and 1x0, so `levels` is 4.
        for (int i = 0; i < mipmapCount && (w != 0 || h != 0); ++i) {
            offsets[i] = encodedTotal;
            encodedTotal += blockLevelSize(w, h, blockSize);
            ++levels;
            w >>= 1;
            h >>= 1;
        }
    }
    // Bytes left over after the last level are accepted.
    if (encodedTotal > available) {
        return false;
    }

    return fillBlockLevels(out, pixels, available, offsets, levels, int(width), int(height), blockSize,
                               Configuration::getInstance()->supportsS3TC(), compressedFormat,
                               [kind](const unsigned char* in, unsigned char* rgba, int w, int h) {
                                   if (kind != 0) {
                                       decodeS3TC(in, rgba, w, h, S3TCDecodeFlag(kind));
                                   }
                               });
}

} // namespace kite
