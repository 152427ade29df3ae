#include "kite/renderer/JXRDecoder.h"

#include "kite/renderer/ImageLimits.h"

#include <cstdlib>
#include <cstring>
#include <utility>

// Last: jxrlib's headers define macros that clash with system headers.
extern "C" {
#include <JXRGlue.h>
}

namespace kite {

bool decodeJXRImage(const unsigned char* data, size_t length, JXRDecoded* out)
{
    WMPStream* stream = nullptr;
    PKImageDecode* decoder = nullptr;
    unsigned char* pixels = nullptr;
    bool ok = false;

    do {
        if (data == nullptr || out == nullptr || length == 0) {
            break;
        }
        if (CreateWS_Memory(&stream, const_cast<unsigned char*>(data), length) != WMP_errSuccess) {
            stream = nullptr;
            break;
        }
        if (PKImageDecode_Create_WMP(&decoder) != WMP_errSuccess) {
            decoder = nullptr;
            break;
        }
        if (decoder->Initialize(decoder, stream) != WMP_errSuccess) {
            break;
        }
        PKPixelFormatGUID guid;
        if (decoder->GetPixelFormat(decoder, &guid) != WMP_errSuccess) {
            break;
        }
        PKPixelInfo pixelInfo;
        std::memset(&pixelInfo, 0, sizeof(pixelInfo));
        pixelInfo.pGUIDPixFmt = &guid;
        if (PixelFormatLookup(&pixelInfo, LOOKUP_FORWARD) != WMP_errSuccess) {
            break;
        }
        // Only 8-bit RGB layouts fit an RGBA8888 image; anything else fails.
        const size_t channels = pixelInfo.cChannel;
        const size_t bitsPerUnit = pixelInfo.cbitUnit;
        if (pixelInfo.cfColorFormat != CF_RGB || pixelInfo.bdBitDepth != BD_8
            || !((channels == 3 && (bitsPerUnit == 24 || bitsPerUnit == 32))
                 || (channels == 4 && bitsPerUnit == 32))) {
            break;
        }
        I32 width = 0;
        I32 height = 0;
        if (decoder->GetSize(decoder, &width, &height) != WMP_errSuccess || !imageSizeAllowed(width, height)) {
            break;
        }

        // The codestream's own pixel format, the whole image at full size, no
        // orientation change or post-processing; the alpha plane with it.
        decoder->WMP.wmiSCP.uAlphaMode = decoder->WMP.bHasAlpha ? 2 : 0;
        decoder->WMP.wmiI.cThumbnailWidth = size_t(width);
        decoder->WMP.wmiI.cThumbnailHeight = size_t(height);
        decoder->WMP.wmiI.bSkipFlexbits = FALSE;
        decoder->WMP.wmiI.cROILeftX = 0;
        decoder->WMP.wmiI.cROITopY = 0;
        decoder->WMP.wmiI.cROIWidth = size_t(width);
        decoder->WMP.wmiI.cROIHeight = size_t(height);
        decoder->WMP.wmiI.oOrientation = O_NONE;
        decoder->WMP.wmiI.cPostProcStrength = 0;
        decoder->WMP.wmiSCP.bVerbose = FALSE;

        const size_t unitBytes = bitsPerUnit / 8;
        const size_t pixelCount = size_t(width) * size_t(height);
        // The decoder works in 16-row macroblock strips; leave it room for a
        // whole last strip.
        const size_t paddedHeight = (size_t(height) + 15) & ~size_t(15);
        pixels = static_cast<unsigned char*>(std::calloc(size_t(width) * paddedHeight * 4, 1));
        if (pixels == nullptr) {
            break;
        }
        PKRect rect = {0, 0, width, height};
        if (decoder->Copy(decoder, &rect, pixels, U32(size_t(width) * unitBytes)) != WMP_errSuccess) {
            // jxrlib ends its decoding contexts only after the last row; a
            // decode that stops early leaves them to the caller.
            if (decoder->WMP.ctxSC != nullptr) {
                ImageStrDecTerm(decoder->WMP.ctxSC);
                decoder->WMP.ctxSC = nullptr;
            }
            if (decoder->WMP.ctxSC_Alpha != nullptr) {
                ImageStrDecTerm(decoder->WMP.ctxSC_Alpha);
                decoder->WMP.ctxSC_Alpha = nullptr;
            }
            break;
        }

        const bool bgr = (pixelInfo.grBit & PK_pixfmtBGR) != 0;
        if (unitBytes == 3) {
            // Widen in place from the end so no byte is read after it is written.
            for (size_t i = pixelCount; i-- > 0;) {
                const unsigned char b0 = pixels[i * 3];
                const unsigned char b1 = pixels[i * 3 + 1];
                const unsigned char b2 = pixels[i * 3 + 2];
                pixels[i * 4] = bgr ? b2 : b0;
                pixels[i * 4 + 1] = b1;
                pixels[i * 4 + 2] = bgr ? b0 : b2;
                pixels[i * 4 + 3] = 255;
            }
        } else {
            for (size_t i = 0; i < pixelCount; ++i) {
                unsigned char* p = pixels + i * 4;
                if (bgr) {
                    std::swap(p[0], p[2]);
                }
                if (channels == 3) {
                    p[3] = 255;
                }
            }
        }

        out->pixels = pixels;
        pixels = nullptr;
        out->width = int(width);
        out->height = int(height);
        out->premultiplied = (pixelInfo.grBit & PK_pixfmtPreMul) != 0;
        ok = true;
    } while (false);

    std::free(pixels);
    if (decoder != nullptr) {
        decoder->Release(&decoder);
    }
    if (stream != nullptr) {
        CloseWS_Memory(&stream);
    }
    return ok;
}

} // namespace kite
