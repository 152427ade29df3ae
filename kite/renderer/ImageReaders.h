#pragma once
// The per-format readers behind Image. Image.cpp detects the format and walks
// one table of detect-and-decode entries; each format's decoder lives in its
// own file (ImagePNG.cpp, ImageJPEG.cpp, ...) and fills a DecodedImage, which
// the image takes over only when the decode succeeds.

#include "kite/renderer/Image.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/types.h>

namespace kite {

// What a reader produces: the pixel bytes (malloc'd, freed here unless the
// image takes them), their size and layout, and the mipmap levels, whose
// addresses point into `data`.
struct DecodedImage {
    unsigned char* data = nullptr;
    ssize_t dataLen = 0;
    int width = 0;
    int height = 0;
    PixelFormat renderFormat = PixelFormat::NONE;
    bool preMulti = false;
    MipmapInfo mipmaps[Image::MIPMAP_MAX];
    int numberOfMipmaps = 0;
    bool hasPremultipliedAlpha = true;

    DecodedImage() = default;
    DecodedImage(const DecodedImage&) = delete;
    DecodedImage& operator=(const DecodedImage&) = delete;
    ~DecodedImage() { std::free(data); }
};

// A format's decoder: the file's bytes in, true with `out` filled on success.
// `requested` only matters to JPEG (RGBA8888 or A8; RGB888 otherwise).
using ImageDecodeFunction = bool (*)(const unsigned char* data, ssize_t dataLen, PixelFormat requested,
                                     DecodedImage& out);

bool readPngImage(const unsigned char* data, ssize_t dataLen, PixelFormat requested, DecodedImage& out);
bool readJpegImage(const unsigned char* data, ssize_t dataLen, PixelFormat requested, DecodedImage& out);
bool readJxrImage(const unsigned char* data, ssize_t dataLen, PixelFormat requested, DecodedImage& out);
bool readTiffImage(const unsigned char* data, ssize_t dataLen, PixelFormat requested, DecodedImage& out);
bool readPvrImage(const unsigned char* data, ssize_t dataLen, PixelFormat requested, DecodedImage& out);
bool readEtcImage(const unsigned char* data, ssize_t dataLen, PixelFormat requested, DecodedImage& out);
bool readS3tcImage(const unsigned char* data, ssize_t dataLen, PixelFormat requested, DecodedImage& out);
bool readAtitcImage(const unsigned char* data, ssize_t dataLen, PixelFormat requested, DecodedImage& out);
bool readTgaImage(const unsigned char* data, ssize_t dataLen, PixelFormat requested, DecodedImage& out);

// Writers of saved images into an open file: PNG of RGB or RGBA rows, JPEG
// (quality 100) of RGB rows.
bool writePngImage(FILE* file, const unsigned char* pixels, size_t width, size_t height, bool alpha);
bool writeJpegImage(FILE* file, const unsigned char* rgb, size_t width, size_t height);

inline unsigned char* allocZeroed(size_t size)
{
    return static_cast<unsigned char*>(std::calloc(size == 0 ? 1 : size, 1));
}

// Block-compressed levels: (w + 3) / 4 x (h + 3) / 4 blocks, w and h at least 1.
inline size_t blockLevelSize(int width, int height, int blockSize)
{
    const size_t w = size_t(width < 1 ? 1 : width);
    const size_t h = size_t(height < 1 ? 1 : height);
    return ((w + 3) / 4) * ((h + 3) / 4) * size_t(blockSize);
}

// The shared end of the S3TC and ATITC readers: level i's blocks start
// offsets[i] bytes into `encoded`, which holds `available` bytes. When the
// GPU samples the format, the image keeps a copy of those bytes and the
// mipmaps point into it; otherwise decodeLevel(blocks, out, width, height)
// fills each level's RGBA8888 pixels.
template <typename DecodeLevel>
bool fillBlockLevels(DecodedImage& out, const unsigned char* encoded, size_t available, const size_t* offsets,
                     int levels, int width, int height, int blockSize, bool gpu, PixelFormat compressedFormat,
                     DecodeLevel decodeLevel)
{
    size_t decodedTotal = 0;
    {
        int w = width;
        int h = height;
        for (int i = 0; i < levels; ++i) {
            decodedTotal += size_t(w < 1 ? 1 : w) * size_t(h < 1 ? 1 : h) * 4;
            w >>= 1;
            h >>= 1;
        }
    }

    out.width = width;
    out.height = height;
    if (gpu) {
        out.data = allocZeroed(available);
        if (out.data == nullptr) {
            return false;
        }
        std::memcpy(out.data, encoded, available);
        out.dataLen = ssize_t(available);
        out.renderFormat = compressedFormat;
    } else {
        out.data = allocZeroed(decodedTotal);
        if (out.data == nullptr) {
            return false;
        }
        out.dataLen = ssize_t(decodedTotal);
        out.renderFormat = PixelFormat::RGBA8888;
    }

    int w = width;
    int h = height;
    size_t decodedOffset = 0;
    for (int i = 0; i < levels; ++i) {
        const int lw = w < 1 ? 1 : w;
        const int lh = h < 1 ? 1 : h;
        if (gpu) {
            out.mipmaps[i].address = out.data + offsets[i];
            out.mipmaps[i].len = int(blockLevelSize(lw, lh, blockSize));
        } else {
            const size_t decodedSize = size_t(lw) * size_t(lh) * 4;
            decodeLevel(encoded + offsets[i], out.data + decodedOffset, lw, lh);
            out.mipmaps[i].address = out.data + decodedOffset;
            out.mipmaps[i].len = int(decodedSize);
            decodedOffset += decodedSize;
        }
        w >>= 1;
        h >>= 1;
    }
    out.numberOfMipmaps = levels;
    return true;
}

} // namespace kite
