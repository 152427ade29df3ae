// TGA: the reader behind Image, over the TGA parser.

#include "kite/renderer/ImageReaders.h"

#include "kite/renderer/TGAReader.h"

namespace kite {

// Lets the TGA parser decode the buffer, maps its image type and pixel depth to a PixelFormat, and
// moves the parser's pixel buffer into `out` without copying. Combinations with no mapping return
// false and leave `out` untouched.
bool readTgaImage(const unsigned char* data, ssize_t dataLen, PixelFormat /*requested*/, DecodedImage& out)
{
    TGAImage* tga = tgaLoadBuffer(data, long(dataLen));
    if (tga == nullptr) {
        return false;
    }
    bool ok = false;
    if (tga->status == TGA_OK) {
        PixelFormat format = PixelFormat::NONE;
        if (tga->type == 2 || tga->type == 10) {
            if (tga->pixelDepth == 16) {
                format = PixelFormat::RGB5A1;
            } else if (tga->pixelDepth == 24) {
                format = PixelFormat::RGB888;
            } else if (tga->pixelDepth == 32) {
                format = PixelFormat::RGBA8888;
            }
        } else if (tga->type == 3 && tga->pixelDepth == 8) {
            format = PixelFormat::I8;
        }
        if (format != PixelFormat::NONE) {
            // Ownership moves to `out`; clearing the parser's pointer keeps tgaDestroy below from
            // releasing the same buffer.
            out.data = tga->imageData;
            tga->imageData = nullptr;
            out.width = tga->width;
            out.height = tga->height;
            // The cast comes first so the product is computed in ssize_t; 10x4 at 24 bits gives
            // 960 / 8 = 120 bytes.
            out.dataLen = ssize_t(out.width) * out.height * tga->pixelDepth / 8;
            out.renderFormat = format;
            out.preMulti = false;
            ok = true;
        }
    }
    tgaDestroy(tga);
    return ok;
}

} // namespace kite
