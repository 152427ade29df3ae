// PVR, versions 2 and 3 (PVRTC and uncompressed layouts): the reader behind Image.

#include "kite/renderer/ImageReaders.h"

#include "kite/foundation/Configuration.h"
#include "kite/foundation/Endian.h"
#include "kite/renderer/ImageLimits.h"

#include <cstdint>
#include <cstring>

namespace kite {

namespace {

// Maps the format byte of a version 2 header to a PixelFormat. readPVRv2 scans the table, and a
// byte without a row leaves the format at NONE, which is refused.
struct PVR2Row {
    uint8_t type;
    PixelFormat format;
};

constexpr PVR2Row kPVR2Formats[] = {
    {0x10, PixelFormat::RGBA4444}, {0x11, PixelFormat::RGB5A1}, {0x12, PixelFormat::RGBA8888},
    {0x13, PixelFormat::RGB565},   {0x15, PixelFormat::RGB888}, {0x16, PixelFormat::I8},
    {0x17, PixelFormat::AI88},     {0x18, PixelFormat::PVRTC2A}, {0x19, PixelFormat::PVRTC4A},
    {0x1A, PixelFormat::BGRA8888}, {0x1B, PixelFormat::A8},
};

// The version 3 counterpart: `code` is compared as eight raw bytes with the file, so byte order
// counts. The 'b','g','r','a' and 'r','g','b','a' rows have the same bit depths but select
// different formats.
struct PVR3Row {
    unsigned char code[8];
    PixelFormat format;
};

constexpr PVR3Row kPVR3Formats[] = {
    {{0, 0, 0, 0, 0, 0, 0, 0}, PixelFormat::PVRTC2},
    {{1, 0, 0, 0, 0, 0, 0, 0}, PixelFormat::PVRTC2A},
    {{2, 0, 0, 0, 0, 0, 0, 0}, PixelFormat::PVRTC4},
    {{3, 0, 0, 0, 0, 0, 0, 0}, PixelFormat::PVRTC4A},
    {{'b', 'g', 'r', 'a', 8, 8, 8, 8}, PixelFormat::BGRA8888},
    {{'r', 'g', 'b', 'a', 8, 8, 8, 8}, PixelFormat::RGBA8888},
    {{'r', 'g', 'b', 'a', 4, 4, 4, 4}, PixelFormat::RGBA4444},
    {{'r', 'g', 'b', 'a', 5, 5, 5, 1}, PixelFormat::RGB5A1},
    {{'r', 'g', 'b', 0, 5, 6, 5, 0}, PixelFormat::RGB565},
    {{'r', 'g', 'b', 0, 8, 8, 8, 0}, PixelFormat::RGB888},
    {{'a', 0, 0, 0, 8, 0, 0, 0}, PixelFormat::A8},
    {{'l', 0, 0, 0, 8, 0, 0, 0}, PixelFormat::I8},
    {{'l', 'a', 0, 0, 8, 8, 0, 0}, PixelFormat::AI88},
};

// Clearing the lowest set bit leaves zero for a power of two: 64 & 63 is 0, but 96 & 95 is 64.
// Zero is excluded explicitly because it would pass the bit test.
inline bool isPowerOfTwo(uint32_t v)
{
    return v != 0 && (v & (v - 1)) == 0;
}

// Cuts the levels of a PVR payload into the mipmap table. `levelCount` < 0
// cuts while data remains (version 2); otherwise exactly that many levels.
// Every level must hold the bytes its size needs.
bool cutPVRLevels(const unsigned char* data, size_t dataLength, int width, int height, PixelFormat format,
                  int levelCount, MipmapInfo* mipmaps, int* numberOfMipmaps)
{
    // Callers must have passed the size through imageSizeAllowed first: that keeps the products
    // below from overflowing and each level's length within an int.
    const PixelFormatInfo* info = pixelFormatInfo(format);
    if (info == nullptr) {
        return false;
    }
    const bool twoBit = format == PixelFormat::PVRTC2 || format == PixelFormat::PVRTC2A;
    const bool fourBit = format == PixelFormat::PVRTC4 || format == PixelFormat::PVRTC4A;
    size_t offset = 0;
    int count = 0;
    // `offset` stays at or below `dataLength`, since a packet is clamped to what remains. With a
    // fixed count the data can run out early; the packet is then 0 and the cut fails.
    while (levelCount < 0 ? offset < dataLength : count < levelCount) {
        // Checked before the write below, since a version 2 payload gives no level count to test
        // in advance.
        if (count >= Image::MIPMAP_MAX) {
            return false;
        }
        size_t blockPixels;
        size_t widthBlocks;
        size_t heightBlocks;
        // PVRTC stores blocks of 8 x 4 pixels at 2 bits per pixel and 4 x 4 at 4 bits, so either
        // block takes 8 bytes: 32 * 2 / 8 or 16 * 4 / 8.
        if (twoBit) {
            blockPixels = 32;
            widthBlocks = size_t(width) / 8;
            heightBlocks = size_t(height) / 4;
        } else if (fourBit) {
            blockPixels = 16;
            widthBlocks = size_t(width) / 4;
            heightBlocks = size_t(height) / 4;
        } else {
            blockPixels = 1;
            widthBlocks = size_t(width);
            heightBlocks = size_t(height);
        }
        // PVRTC data has at least 2 x 2 blocks per level. A 4 x 4 level at 4 bits per pixel
        // divides to 1 x 1 block, is raised to 2 x 2 and so takes 32 bytes.
        widthBlocks = widthBlocks < 2 ? 2 : widthBlocks;
        heightBlocks = heightBlocks < 2 ? 2 : heightBlocks;
        const size_t levelSize = widthBlocks * heightBlocks * ((blockPixels * size_t(info->bpp)) / 8);
        const size_t remaining = dataLength - offset;
        const size_t packet = levelSize < remaining ? levelSize : remaining;
        // Uncompressed levels are uploaded as width x height pixels; compressed
        // ones need their whole blocks.
        const size_t needed = info->compressed ? levelSize
                                               : size_t(width) * size_t(height) * size_t(info->bpp) / 8;
        // A short final level can still pass if it is uncompressed. A 1 x 1 RGBA8888 level has
        // levelSize 2 * 2 * 4 = 16, but with 4 bytes left the packet is 4, which equals `needed`.
        // A compressed level must have its full levelSize.
        if (packet == 0 || packet < needed) {
            return false;
        }
        // The address points into the caller's file bytes for now; copyPVRPayload moves it to the
        // image's copy. The const_cast merely fits the field's type.
        mipmaps[count].address = const_cast<unsigned char*>(data) + offset;
        mipmaps[count].len = int(packet);
        ++count;
        offset += packet;
        // Each side halves on its own and stops at 1, so 8 x 2 goes to 4 x 1, 2 x 1 and 1 x 1.
        width = width > 1 ? width >> 1 : 1;
        height = height > 1 ? height >> 1 : 1;
    }
    *numberOfMipmaps = count;
    return true;
}

// Copies the payload (the `available` bytes at `payload`, which the levels in
// out.mipmaps were cut from) into the image and points the levels at the copy.
bool copyPVRPayload(const unsigned char* payload, size_t available, DecodedImage& out)
{
    // `out` owns the block from here on, so its destructor frees it if the image does not take it.
    out.data = allocZeroed(available);
    if (out.data == nullptr) {
        return false;
    }
    std::memcpy(out.data, payload, available);
    out.dataLen = ssize_t(available);
    for (int i = 0; i < out.numberOfMipmaps; ++i) {
        // Keeps each level's distance from the start and changes the base: a level 64 bytes into
        // `payload` ends up at out.data + 64. `payload` must be the pointer that was given to
        // cutPVRLevels, or the distances are wrong.
        out.mipmaps[i].address = out.data + (out.mipmaps[i].address - payload);
    }
    return true;
}

// Checks the header and the GPU's abilities first, then cuts the levels, and copies last, so a
// refused file costs no allocation.
bool readPVRv2(const unsigned char* data, ssize_t dataLen, DecodedImage& out)
{
    constexpr size_t kHeader = 52;
    // The length test protects the tag comparison as well as the header reads below, which stay
    // inside the 52 bytes.
    if (dataLen < ssize_t(kHeader) || std::memcmp(data + 44, "PVR!", 4) != 0) {
        return false;
    }
    out.hasPremultipliedAlpha = false;

    Configuration* config = Configuration::getInstance();
    const uint32_t height = readLE32(data + 4);
    const uint32_t width = readLE32(data + 8);
    // The format is the low byte of this word; the bits above it are ignored.
    const uint8_t type = uint8_t(readLE32(data + 16) & 0xFF);
    const uint32_t dataLength = readLE32(data + 20);

    if (!config->supportsNPOT() && (!isPowerOfTwo(width) || !isPowerOfTwo(height))) {
        return false;
    }
    if (!config->supportsPVRTC() && (type == 0x18 || type == 0x19)) {
        return false;
    }
    PixelFormat format = PixelFormat::NONE;
    for (const auto& row : kPVR2Formats) {
        if (row.type == type) {
            format = row.format;
        }
    }
    if (format == PixelFormat::NONE || pixelFormatInfo(format) == nullptr) {
        return false;
    }
    if (format == PixelFormat::BGRA8888 && !config->supportsBGRA8888()) {
        return false;
    }
    // The sizes are still unsigned here and widen to int64_t, so 0xFFFFFFFF is refused as too
    // large instead of turning into -1. The casts to int further down depend on this check.
    if (!imageSizeAllowed(width, height)) {
        return false;
    }
    const size_t available = size_t(dataLen) - kHeader;
    // The declared length bounds the level cut, while the copy takes the `available` bytes after
    // the header. As dataLength is no larger, the level offsets stay inside the copy.
    if (dataLength > available || dataLength == 0) {
        return false;
    }
    // The levels are cut, and so checked against the bytes there, before the
    // copy is made.
    if (!cutPVRLevels(data + kHeader, dataLength, int(width), int(height), format, -1, out.mipmaps,
                      &out.numberOfMipmaps)) {
        return false;
    }
    if (!copyPVRPayload(data + kHeader, available, out)) {
        return false;
    }
    out.width = int(width);
    out.height = int(height);
    out.renderFormat = format;
    return true;
}

// Works like readPVRv2, but the header gives a level count and may be followed by metadata, and
// the payload runs to the end of the file.
bool readPVRv3(const unsigned char* data, ssize_t dataLen, DecodedImage& out)
{
    constexpr size_t kHeader = 52;
    static const unsigned char version[4] = {0x50, 0x56, 0x52, 0x03};
    if (dataLen < ssize_t(kHeader) || std::memcmp(data, version, 4) != 0) {
        return false;
    }
    Configuration* config = Configuration::getInstance();
    const unsigned char* code = data + 8;
    // Compares bytes, not a 64-bit integer, so the result does not depend on the host's byte
    // order.
    const bool pvrtc = std::memcmp(code + 1, "\0\0\0\0\0\0\0", 7) == 0 && code[0] <= 3;
    if (pvrtc && !config->supportsPVRTC()) {
        return false;
    }
    PixelFormat format = PixelFormat::NONE;
    for (const auto& row : kPVR3Formats) {
        if (std::memcmp(row.code, code, 8) == 0) {
            format = row.format;
        }
    }
    if (format == PixelFormat::NONE || pixelFormatInfo(format) == nullptr) {
        return false;
    }
    if (format == PixelFormat::BGRA8888 && !config->supportsBGRA8888()) {
        return false;
    }

    const uint32_t flags = readLE32(data + 4);
    const uint32_t height = readLE32(data + 24);
    const uint32_t width = readLE32(data + 28);
    // Read as signed, so 0xFFFFFFFF becomes -1 and takes the branch without mipmaps below. Passed
    // on to cutPVRLevels, a negative count would mean cutting while data remains.
    const int32_t mipmapCount = int32_t(readLE32(data + 44));
    const uint32_t metadataLength = readLE32(data + 48);
    // Comparing against the remaining bytes keeps a huge metadataLength from wrapping the offset.
    // With 16 bytes of metadata the payload starts at 52 + 16 = 68.
    if (!imageSizeAllowed(width, height) || metadataLength > size_t(dataLen) - kHeader) {
        return false;
    }
    const size_t offset = kHeader + metadataLength;
    const size_t available = size_t(dataLen) - offset;
    if (available == 0) {
        return false;
    }

    if (mipmapCount > 0) {
        if (!cutPVRLevels(data + offset, available, int(width), int(height), format, mipmapCount, out.mipmaps,
                          &out.numberOfMipmaps)) {
            return false;
        }
    } else {
        // No levels are cut, but the image the header declares must still be
        // in the file.
        MipmapInfo first[1];
        // A trial cut of one level into scratch storage, which is then discarded.
        // out.numberOfMipmaps stays 0, so copyPVRPayload has no addresses to move.
        int cut = 0;
        if (!cutPVRLevels(data + offset, available, int(width), int(height), format, 1, first, &cut)) {
            return false;
        }
    }
    if (!copyPVRPayload(data + offset, available, out)) {
        return false;
    }
    out.width = int(width);
    out.height = int(height);
    // Tests the bit of value 2 by itself, so flags of 3 also count as premultiplied.
    out.preMulti = (flags & 2) != 0;
    out.renderFormat = format;
    return true;
}

} // namespace

// The version 2 tag at byte 44 decides. A file that carries it gets no second try as version 3
// when readPVRv2 refuses it; other data goes to readPVRv3, which checks length and signature
// itself.
bool readPvrImage(const unsigned char* data, ssize_t dataLen, PixelFormat /*requested*/, DecodedImage& out)
{
    if (dataLen >= 52 && std::memcmp(data + 44, "PVR!", 4) == 0) {
        return readPVRv2(data, dataLen, out);
    }
    return readPVRv3(data, dataLen, out);
}

} // namespace kite
