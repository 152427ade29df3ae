// TIFF through libtiff, read from memory: the reader behind Image.

#include "kite/renderer/ImageReaders.h"

#include "kite/renderer/ImageLimits.h"
#include "kite/renderer/TIFFMemoryStream.h"

#include <cstdlib>

namespace kite {

// Opens the bytes as an in-memory TIFF, checks the size tags against the image limits, and has
// libtiff convert the picture to 32-bit RGBA whatever its stored layout. `out` is filled only
// after that conversion succeeds.
bool readTiffImage(const unsigned char* data, ssize_t dataLen, PixelFormat /*requested*/, DecodedImage& out)
{
    TIFFMemorySource source{data, toff_t(dataLen), 0};
    TIFF* tif = tiffmem::open(&source, tmsize_t(kImageMaxPixels) * 4);
    if (tif == nullptr) {
        return false;
    }
    const tiffmem::Library& lib = tiffmem::library();

    bool ok = false;
    uint32_t width = 0;
    uint32_t height = 0;
    if (lib.TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) == 1 && lib.TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height) == 1
        && imageSizeAllowed(width, height)) {
        const size_t bytes = size_t(width) * size_t(height) * 4;
        auto* raster = allocZeroed(bytes);
        if (raster != nullptr) {
            // Top-left orientation puts the first row at the top, where libtiff's plain RGBA read
            // starts at the bottom. The final 0 tells libtiff not to stop at the first read error.
            if (lib.TIFFReadRGBAImageOriented(tif, width, height, reinterpret_cast<uint32_t*>(raster),
                                          ORIENTATION_TOPLEFT, 0)
                == 1) {
                out.data = raster;
                out.dataLen = ssize_t(bytes);
                out.width = int(width);
                out.height = int(height);
                out.renderFormat = PixelFormat::RGBA8888;
                out.preMulti = true;  // libtiff hands out associated (premultiplied) alpha
                ok = true;
            } else {
                // `out` never received the raster on this path, so it is released here.
                std::free(raster);
            }
        }
    }
    lib.TIFFClose(tif);
    return ok;
}

} // namespace kite
