/*
 * Converts a TGA, from a file or from memory, into a record of plain pixels. The header is checked
 * for type, size and depth, then the input length is compared with the pixel count before memory
 * is allocated. Pixels pass one by one through a channel conversion, either straight from the data
 * or out of run-length packets, and the rows are reversed last if the header asks for it. Once the
 * record exists, failures are reported in its status, so callers must test that and destroy the
 * record either way.
 */
#include "kite/renderer/TGAReader.h"

#include "kite/foundation/Data.h"
#include "kite/foundation/Endian.h"
#include "kite/foundation/FileUtils.h"
#include "kite/renderer/ImageLimits.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace kite {

namespace {

constexpr long kHeaderSize = 18;

// Stores one file pixel in the record's layout: B, G, R(, A) become R, G, B(, A);
// a 16-bit A1R5G5B5 word becomes an RGB5A1 word.
inline void storePixel(const unsigned char* src, uint8_t* dst, int bytesPerPixel, bool sixteenAsColor,
                       bool hasAlphaBit)
{
    // Covers 24 and 32 bits; alpha is already last in the file and keeps its place.
    if (bytesPerPixel >= 3) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
        if (bytesPerPixel == 4) {
            dst[3] = src[3];
        }
    } else if (bytesPerPixel == 2 && sixteenAsColor) {
        const unsigned v = readLE16(src);
        const unsigned r = (v >> 10) & 0x1F;
        const unsigned g = (v >> 5) & 0x1F;
        const unsigned b = v & 0x1F;
        // A descriptor that declares no alpha bits makes each pixel opaque, whatever the top bit
        // holds. Pure red 0x7C00 then becomes 0xF801.
        const unsigned a = hasAlphaBit ? (v >> 15) & 1 : 1;
        const uint16_t out = uint16_t((r << 11) | (g << 6) | (b << 1) | a);
        // Copied as bytes because dst need not be aligned for a 16-bit store; the word keeps the
        // machine's byte order.
        std::memcpy(dst, &out, 2);
    } else {
        // Greyscale, including its 16-bit form, is kept byte for byte.
        std::memcpy(dst, src, size_t(bytesPerPixel));
    }
}

// Swaps rows from the outside inwards through a one-row buffer. With five rows, 0 and 4 then 1 and
// 3 change places and row 2 stays. If the buffer cannot be had, the image is untouched.
bool flipRows(TGAImage* image)
{
    const size_t rowBytes = size_t(image->width) * size_t(image->pixelDepth / 8);
    auto* row = static_cast<uint8_t*>(std::malloc(rowBytes));
    if (row == nullptr) {
        return false;
    }
    const int h = image->height;
    for (int y = 0; y < h / 2; ++y) {
        uint8_t* top = image->imageData + size_t(y) * rowBytes;
        uint8_t* bottom = image->imageData + size_t(h - 1 - y) * rowBytes;
        std::memcpy(row, top, rowBytes);
        std::memcpy(top, bottom, rowBytes);
        std::memcpy(bottom, row, rowBytes);
    }
    std::free(row);
    return true;
}

} // namespace

TGAImage* tgaLoadBuffer(const unsigned char* buffer, long bufSize)
{
    if (buffer == nullptr) {
        return nullptr;
    }
    auto* image = new (std::nothrow) TGAImage();
    if (image == nullptr) {
        return nullptr;
    }
    // The fixed header reads below go up to byte 17, so this one test covers them.
    if (bufSize < kHeaderSize) {
        image->status = TGA_ERROR_MEMORY;
        return image;
    }

    const long idLength = buffer[0];
    const int colorMapType = buffer[1];
    image->type = buffer[2];
    // A stored size above 32767 turns negative here, so the size check has to come before the
    // widening to size_t.
    image->width = int16_t(readLE16(buffer + 12));
    image->height = int16_t(readLE16(buffer + 14));
    image->pixelDepth = buffer[16];
    const uint8_t descriptor = buffer[17];
    image->flipped = (descriptor & 0x20) ? 1 : 0;

    if (image->type == 1) {
        image->status = TGA_ERROR_INDEXED_COLOR;
        return image;
    }
    if (image->type != 2 && image->type != 3 && image->type != 10) {
        image->status = TGA_ERROR_COMPRESSED_FILE;
        return image;
    }
    if (!imageSizeAllowed(image->width, image->height)) {
        image->status = TGA_ERROR_MEMORY;
        return image;
    }
    const int depth = image->pixelDepth;
    if (depth != 8 && depth != 16 && depth != 24 && depth != 32) {
        image->status = TGA_ERROR_COMPRESSED_FILE;
        return image;
    }

    // The pixels follow the image-ID field and any colour map.
    long offset = kHeaderSize + idLength;
    if (colorMapType == 1) {
        // Entry sizes are rounded up to whole bytes: 256 entries of 15 bits skip 512 bytes.
        offset += long(readLE16(buffer + 5)) * ((buffer[7] + 7) / 8);
    }

    const int bytesPerPixel = depth / 8;
    const size_t pixelCount = size_t(image->width) * size_t(image->height);
    const size_t total = pixelCount * size_t(bytesPerPixel);
    const bool sixteenAsColor = image->type != 3;
    const bool hasAlphaBit = (descriptor & 0x0F) != 0;

    // Nothing is allocated for pixels the file cannot hold: uncompressed data
    // must all be there, and run-length data can give at most 128 pixels per
    // packet of a header byte and one pixel.
    const size_t available = offset > bufSize ? 0 : size_t(bufSize - offset);
    // With 40 bytes left at 24 bits, run-length data could give 40 / 4 * 128 = 1280 pixels, plain
    // data only 13.
    const size_t mostPixels = image->type == 10 ? available / size_t(1 + bytesPerPixel) * 128
                                                : available / size_t(bytesPerPixel);
    if (pixelCount > mostPixels) {
        image->status = TGA_ERROR_READING_FILE;
        return image;
    }

    // Zeroed so that truncated run-length data leaves defined pixels, and from the C allocator
    // because tgaDestroy uses free.
    image->imageData = static_cast<uint8_t*>(std::calloc(total, 1));
    if (image->imageData == nullptr) {
        image->status = TGA_ERROR_MEMORY;
        return image;
    }

    if (image->type != 10) {
        const unsigned char* src = buffer + offset;
        uint8_t* dst = image->imageData;
        for (size_t i = 0; i < pixelCount; ++i, src += bytesPerPixel, dst += bytesPerPixel) {
            storePixel(src, dst, bytesPerPixel, sixteenAsColor, hasAlphaBit);
        }
    } else {
        // Run-length packets; a run never reaches past the last pixel, and
        // pixels the input never reaches stay zero.
        size_t pos = offset > bufSize ? size_t(bufSize) : size_t(offset);
        const size_t size = size_t(bufSize);
        size_t done = 0;
        uint8_t* dst = image->imageData;
        while (done < pixelCount && pos < size) {
            const unsigned header = buffer[pos++];
            // The low seven bits hold the count less one: 0x82 repeats one pixel three times, 0x02
            // is followed by three separate pixels.
            size_t count = (header & 0x7F) + 1;
            if (count > pixelCount - done) {
                count = pixelCount - done;
            }
            if (header & 0x80) {
                if (size - pos < size_t(bytesPerPixel)) {
                    break;
                }
                uint8_t pixel[4];
                storePixel(buffer + pos, pixel, bytesPerPixel, sixteenAsColor, hasAlphaBit);
                pos += size_t(bytesPerPixel);
                for (size_t i = 0; i < count; ++i, dst += bytesPerPixel) {
                    std::memcpy(dst, pixel, size_t(bytesPerPixel));
                }
                done += count;
            } else {
                for (size_t i = 0; i < count; ++i, dst += bytesPerPixel) {
                    if (size - pos < size_t(bytesPerPixel)) {
                        // The break leaves only the inner loop; moving pos to the end stops the
                        // outer one.
                        pos = size;
                        break;
                    }
                    storePixel(buffer + pos, dst, bytesPerPixel, sixteenAsColor, hasAlphaBit);
                    pos += size_t(bytesPerPixel);
                    ++done;
                }
            }
        }
    }

    // Run-length data that ends early still counts as success.
    image->status = TGA_OK;
    if (image->flipped) {
        if (flipRows(image)) {
            image->flipped = 0;
        } else {
            // The pixels stay allocated and in file order; tgaDestroy frees them.
            image->status = TGA_ERROR_MEMORY;
        }
    }
    return image;
}

TGAImage* tgaLoad(const std::string& filename)
{
    FileUtils* files = FileUtils::getInstance();
    if (files == nullptr) {
        return nullptr;
    }
    Data data = files->getDataFromFileWithLimit(filename, kImageMaxFileBytes);
    if (data.isNull()) {
        return nullptr;
    }
    // The record owns its own pixels, so the file's bytes may go when this returns.
    return tgaLoadBuffer(data.getBytes(), long(data.getSize()));
}

void tgaDestroy(TGAImage* image)
{
    if (image == nullptr) {
        return;
    }
    std::free(image->imageData);
    delete image;
}

} // namespace kite
