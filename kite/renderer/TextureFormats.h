#pragma once
// Pixel conversions between the uncompressed texture formats, and the unpack
// alignment of an upload. No GL here: the texture class calls these before it
// hands the bytes to the driver.

#include "kite/renderer/PixelFormat.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kite {

// Converts `pixelCount` pixels of `from` at `data` (which holds at least
// pixelCount times from's bytes per pixel) into `to`, into `out`. Returns the
// format the result is in: `to` when the pair converts; otherwise `from`,
// with `out` left empty (the caller keeps the source bytes). Sources that
// convert: RGBA8888, RGB888, I8 and AI88. 16-bit results are native 16-bit
// words.
PixelFormat convertPixels(const uint8_t* data, size_t pixelCount, PixelFormat from, PixelFormat to,
                          std::vector<uint8_t>* out);

// Unpack alignment of one uncompressed level whose rows hold `width` pixels
// of `bitsPerPixel` bits: 8, 4, 2 or 1, the largest that divides the row's
// byte count.
int unpackAlignmentForRow(int width, int bitsPerPixel);

// Bytes one level of `width` x `height` pixels needs in `format`; 0 for a
// format without a table row or for non-positive sizes.
size_t uncompressedLevelSize(PixelFormat format, int width, int height);

} // namespace kite
