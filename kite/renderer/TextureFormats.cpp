/*
 * Converts tightly packed pixels one at a time: converts() admits the format pair, readPixel
 * widens the source pixel to 8-bit channels plus an intensity, and the switch in convertPixels
 * packs these into the target. Packing drops low bits without dithering. The two functions at the
 * end do the size arithmetic for an upload, and nothing here keeps state between calls.
 */
#include "kite/renderer/TextureFormats.h"

#include <cstring>

namespace kite {

namespace {

// The weights add up to 1000, so white stays 255, and the added 500 rounds to nearest. Pure red
// gives (76245 + 500) / 1000 = 76.
inline uint8_t intensity(unsigned r, unsigned g, unsigned b)
{
    return uint8_t((299 * r + 587 * g + 114 * b + 500) / 1000);
}

// memcpy stores the word in the machine's own byte order and puts no alignment demand on the byte
// buffer.
inline void putWord(uint8_t* out, uint16_t word)
{
    std::memcpy(out, &word, 2);
}

// Red takes the top five bits, green six, blue five: (255, 128, 0) becomes 31 << 11 | 32 << 5 =
// 0xFC00.
inline uint16_t to565(unsigned r, unsigned g, unsigned b)
{
    return uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

// Keeps the upper four bits of each channel, with alpha lowest: (255, 128, 0, 255) becomes 0xF80F.
inline uint16_t to4444(unsigned r, unsigned g, unsigned b, unsigned a)
{
    return uint16_t(((r >> 4) << 12) | ((g >> 4) << 8) | ((b >> 4) << 4) | (a >> 4));
}

// Alpha shrinks to its top bit, so 127 turns fully transparent and 128 fully opaque.
inline uint16_t to5551(unsigned r, unsigned g, unsigned b, unsigned a)
{
    return uint16_t(((r >> 3) << 11) | ((g >> 3) << 6) | ((b >> 3) << 1) | (a >> 7));
}

int bytesPerPixel(PixelFormat format)
{
    switch (format) {
    case PixelFormat::RGBA8888:
        return 4;
    case PixelFormat::RGB888:
        return 3;
    case PixelFormat::I8:
    case PixelFormat::A8:
        return 1;
    case PixelFormat::AI88:
    case PixelFormat::RGB565:
    case PixelFormat::RGBA4444:
    case PixelFormat::RGB5A1:
        return 2;
    default:
        // No pair that converts() accepts gets here, so convertPixels never steps by zero.
        return 0;
    }
}

// One source pixel as r, g, b, a and its intensity (the intensity formats
// give their intensity as r, g and b, and alpha 255 when they have none).
struct Source {
    unsigned r, g, b, a, i;
};

inline Source readPixel(const uint8_t* p, PixelFormat from)
{
    switch (from) {
    case PixelFormat::RGBA8888:
        return {p[0], p[1], p[2], p[3], intensity(p[0], p[1], p[2])};
    case PixelFormat::RGB888:
        return {p[0], p[1], p[2], 255, intensity(p[0], p[1], p[2])};
    case PixelFormat::I8:
        return {p[0], p[0], p[0], 255, p[0]};
    // Right only because converts() admits four source formats; a fifth added there needs its own
    // case here, or it would be read as AI88.
    default:  // AI88
        return {p[0], p[0], p[0], p[1], p[0]};
    }
}

// Equal formats count as not converting, so the caller keeps its bytes without a copy. RGB888 and
// I8 have no alpha, hence no A8 target.
bool converts(PixelFormat from, PixelFormat to)
{
    switch (from) {
    case PixelFormat::RGBA8888:
        return to == PixelFormat::RGB888 || to == PixelFormat::RGB565 || to == PixelFormat::A8 || to == PixelFormat::I8
            || to == PixelFormat::AI88 || to == PixelFormat::RGBA4444 || to == PixelFormat::RGB5A1;
    case PixelFormat::RGB888:
        return to == PixelFormat::RGBA8888 || to == PixelFormat::RGB565 || to == PixelFormat::I8
            || to == PixelFormat::AI88 || to == PixelFormat::RGBA4444 || to == PixelFormat::RGB5A1;
    case PixelFormat::I8:
        return to == PixelFormat::RGBA8888 || to == PixelFormat::RGB888 || to == PixelFormat::RGB565
            || to == PixelFormat::AI88 || to == PixelFormat::RGBA4444 || to == PixelFormat::RGB5A1;
    case PixelFormat::AI88:
        return to == PixelFormat::RGBA8888 || to == PixelFormat::RGB888 || to == PixelFormat::RGB565
            || to == PixelFormat::A8 || to == PixelFormat::I8 || to == PixelFormat::RGBA4444
            || to == PixelFormat::RGB5A1;
    default:
        return false;
    }
}

} // namespace

PixelFormat convertPixels(const uint8_t* data, size_t pixelCount, PixelFormat from, PixelFormat to,
                          std::vector<uint8_t>* out)
{
    // Clearing comes before the checks, so a refused pair leaves no old bytes behind. The source
    // must not lie inside *out, which is cleared and resized here.
    out->clear();
    if (data == nullptr || !converts(from, to)) {
        return from;
    }
    const size_t inStep = size_t(bytesPerPixel(from));
    const size_t outStep = size_t(bytesPerPixel(to));
    // Sized once up front, so the write pointer stays valid: four RGBA8888 pixels to RGB565 read
    // 16 bytes and write 8.
    out->resize(pixelCount * outStep);
    uint8_t* o = out->data();
    const uint8_t* in = data;
    for (size_t n = 0; n < pixelCount; ++n, in += inStep, o += outStep) {
        const Source s = readPixel(in, from);
        switch (to) {
        case PixelFormat::RGBA8888:
            o[0] = uint8_t(s.r);
            o[1] = uint8_t(s.g);
            o[2] = uint8_t(s.b);
            o[3] = uint8_t(s.a);
            break;
        case PixelFormat::RGB888:
            o[0] = uint8_t(s.r);
            o[1] = uint8_t(s.g);
            o[2] = uint8_t(s.b);
            break;
        case PixelFormat::A8:
            o[0] = uint8_t(s.a);
            break;
        case PixelFormat::I8:
            o[0] = uint8_t(s.i);
            break;
        case PixelFormat::AI88:
            o[0] = uint8_t(s.i);
            o[1] = uint8_t(s.a);
            break;
        case PixelFormat::RGB565:
            putWord(o, to565(s.r, s.g, s.b));
            break;
        case PixelFormat::RGBA4444:
            putWord(o, to4444(s.r, s.g, s.b, s.a));
            break;
        case PixelFormat::RGB5A1:
            putWord(o, to5551(s.r, s.g, s.b, s.a));
            break;
        default:
            break;
        }
    }
    // With a pixelCount of zero this still returns the target format and an empty buffer, so
    // success is told by the format, not by the size.
    return to;
}

int unpackAlignmentForRow(int width, int bitsPerPixel)
{
    // Widened to long long so that a large width cannot overflow int. Three pixels of 24 bits make
    // 9 bytes and give 1, five of 16 bits make 10 and give 2, three of 32 bits make 12 and give 4.
    const long long rowBytes = (long long)(width) * bitsPerPixel / 8;
    if (rowBytes % 8 == 0) {
        return 8;
    }
    if (rowBytes % 4 == 0) {
        return 4;
    }
    if (rowBytes % 2 == 0) {
        return 2;
    }
    return 1;
}

size_t uncompressedLevelSize(PixelFormat format, int width, int height)
{
    const PixelFormatInfo* info = pixelFormatInfo(format);
    // Sizes are checked before the casts below, since a negative int would turn into a huge
    // size_t.
    if (info == nullptr || info->compressed || width <= 0 || height <= 0) {
        return 0;
    }
    return size_t(width) * size_t(height) * size_t(info->bpp) / 8;
}

} // namespace kite
