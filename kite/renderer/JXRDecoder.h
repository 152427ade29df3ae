#pragma once
// JPEG XR decoding through jxrlib, kept in its own file because jxrlib's
// headers redefine names that system headers use.

#include <cstddef>

namespace kite {

struct JXRDecoded {
    unsigned char* pixels = nullptr;  // width x height x 4 bytes, RGBA (malloc)
    int width = 0;
    int height = 0;
    bool premultiplied = false;
};

// Decodes a JPEG XR file held in memory into RGBA8888. Only 8-bit RGB and
// RGBA layouts are accepted; false for anything else or any jxrlib failure.
// The decode runs in a short-lived child process, so a codestream that
// crashes or hangs jxrlib only fails the decode (after at most 5 seconds).
bool decodeJXRImage(const unsigned char* data, size_t length, JXRDecoded* out);

} // namespace kite
