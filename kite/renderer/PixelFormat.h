#pragma once
// Texture pixel formats and the table of their GL upload parameters.
//
// The enum lives here, below both the image decoders and the texture class, so
// that images can name the format their bytes are in before any texture
// exists. The texture class re-exports it as Texture2D::PixelFormat.

#include <cstdint>

namespace kite {

enum class PixelFormat : int {
    NONE = -1,
    AUTO = 0,
    BGRA8888 = 1,
    RGBA8888 = 2,
    RGB888 = 3,
    RGB565 = 4,
    A8 = 5,
    I8 = 6,
    AI88 = 7,
    RGBA4444 = 8,
    RGB5A1 = 9,
    PVRTC4 = 10,
    PVRTC4A = 11,
    PVRTC2 = 12,
    PVRTC2A = 13,
    ETC = 14,
    S3TC_DXT1 = 15,
    S3TC_DXT3 = 16,
    S3TC_DXT5 = 17,
    ATC_RGB = 18,
    ATC_EXPLICIT_ALPHA = 19,
    ATC_INTERPOLATED_ALPHA = 20,
};

struct PixelFormatInfo {
    uint32_t internalFormat;
    uint32_t format;
    uint32_t type;
    int bpp;
    bool compressed;
    bool alpha;
};

namespace detail {

struct PixelFormatRow {
    PixelFormat pixelFormat;
    PixelFormatInfo info;
};

// Read-only after program start; GL enum values written out so this header
// needs no GL header.
inline constexpr PixelFormatRow kPixelFormatTable[] = {
    {PixelFormat::BGRA8888, {0x1908, 0x80E1, 0x1401, 32, false, true}},
    {PixelFormat::RGBA8888, {0x1908, 0x1908, 0x1401, 32, false, true}},
    {PixelFormat::RGBA4444, {0x1908, 0x1908, 0x8033, 16, false, true}},
    {PixelFormat::RGB5A1, {0x1908, 0x1908, 0x8034, 16, false, true}},
    {PixelFormat::RGB565, {0x1907, 0x1907, 0x8363, 16, false, false}},
    {PixelFormat::RGB888, {0x1907, 0x1907, 0x1401, 24, false, false}},
    {PixelFormat::A8, {0x1906, 0x1906, 0x1401, 8, false, false}},
    {PixelFormat::I8, {0x1909, 0x1909, 0x1401, 8, false, false}},
    {PixelFormat::AI88, {0x190A, 0x190A, 0x1401, 16, false, true}},
    {PixelFormat::PVRTC2, {0x8C01, 0xFFFFFFFF, 0xFFFFFFFF, 2, true, false}},
    {PixelFormat::PVRTC2A, {0x8C03, 0xFFFFFFFF, 0xFFFFFFFF, 2, true, true}},
    {PixelFormat::PVRTC4, {0x8C00, 0xFFFFFFFF, 0xFFFFFFFF, 4, true, false}},
    {PixelFormat::PVRTC4A, {0x8C02, 0xFFFFFFFF, 0xFFFFFFFF, 4, true, true}},
};

} // namespace detail

// The table row of a format, or null for formats a texture cannot be made in
// (none, automatic, ETC, S3TC, ATITC).
inline const PixelFormatInfo* pixelFormatInfo(PixelFormat format)
{
    for (const auto& row : detail::kPixelFormatTable) {
        if (row.pixelFormat == format) {
            return &row.info;
        }
    }
    return nullptr;
}

} // namespace kite
