// JPEG XR: the reader behind Image, over the jxrlib decoder.

#include "kite/renderer/ImageReaders.h"

#include "kite/renderer/JXRDecoder.h"

namespace kite {

bool readJxrImage(const unsigned char* data, ssize_t dataLen, PixelFormat /*requested*/, DecodedImage& out)
{
    JXRDecoded decoded;
    if (!decodeJXRImage(data, size_t(dataLen), &decoded)) {
        return false;
    }
    out.data = decoded.pixels;
    out.dataLen = ssize_t(decoded.width) * decoded.height * 4;
    out.width = decoded.width;
    out.height = decoded.height;
    out.renderFormat = PixelFormat::RGBA8888;
    out.preMulti = decoded.premultiplied;
    return true;
}

} // namespace kite
