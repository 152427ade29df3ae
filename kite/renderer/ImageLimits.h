#pragma once
// Caps on the size of a decoded bitmap. Image headers come from files and the
// network, so every decoder refuses sizes above these before it allocates.

#include <cstddef>
#include <cstdint>

namespace kite {

// Largest width or height of any decoded image, in pixels.
inline constexpr int kImageMaxSide = 16384;
// Largest number of pixels of one decoded image (256 MB as RGBA8888).
inline constexpr int64_t kImageMaxPixels = int64_t(8192) * 8192;

// Largest image file read, checked before it is read (an error then names
// the file and the limit).
inline constexpr size_t kImageMaxFileBytes = size_t(64) * 1024 * 1024;

// True for a size every decoder may allocate.
inline bool imageSizeAllowed(int64_t width, int64_t height)
{
    return width > 0 && height > 0 && width <= kImageMaxSide && height <= kImageMaxSide
        && width * height <= kImageMaxPixels;
}

} // namespace kite
