#pragma once
// Unwrapping of compressed resources: zlib and gzip streams and the KTZ
// container (plain "KTZ!" and keyed "KTZp"). Buffers handed out are allocated
// with malloc; the caller frees them with free.

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

namespace kite {

class ZipUtils {
public:
    // Core inflation of a zlib or gzip stream into a buffer that starts at
    // `outLengthHint` bytes and doubles while output remains. Returns the zlib
    // result code; on success *out holds *outLength bytes. On failure *out is
    // null and *outLength 0. Input that ends before the stream does, and output
    // beyond getMaxInflatedSize(), are failures.
    static int inflateMemoryWithHint(const unsigned char* in, ssize_t inLength, unsigned char** out,
                                     ssize_t* outLength, ssize_t outLengthHint);
    // As above, with output beyond `maxOutLength` bytes (or the global cap,
    // whichever is lower) a failure.
    static int inflateMemoryWithLimit(const unsigned char* in, ssize_t inLength, unsigned char** out,
                                      ssize_t* outLength, ssize_t outLengthHint, ssize_t maxOutLength);
    // The first form; returns the inflated length, or 0 with *out null on failure.
    static ssize_t inflateMemoryWithHint(const unsigned char* in, ssize_t inLength, unsigned char** out,
                                         ssize_t outLengthHint);
    // inflateMemoryWithHint with a 256 KB hint.
    static ssize_t inflateMemory(const unsigned char* in, ssize_t inLength, unsigned char** out);

    static bool isKTZBuffer(const unsigned char* buffer, ssize_t len);
    static bool isGZipBuffer(const unsigned char* buffer, ssize_t len);

    // Unwraps a KTZ container. Returns the uncompressed length with *out set,
    // or -1 with *out null. The keyed form is unmasked in place in `buffer`.
    static int inflateKTZBuffer(unsigned char* buffer, ssize_t len, unsigned char** out);

    // The 128-bit key of the keyed form, as four 32-bit parts. Until a key is
    // set, keyed containers are rejected. Setting a key rebuilds the key stream
    // on next use.
    static void setKTZEncryptionKey(uint32_t k0, uint32_t k1, uint32_t k2, uint32_t k3);
    static void setKTZEncryptionKeyPart(int index, uint32_t value);
    static void clearKTZEncryptionKey();

    // Upper bound on the bytes any inflation here may produce (and on the
    // length a KTZ header may declare). Clamped to [1, INT32_MAX - 1].
    static constexpr size_t kDefaultMaxInflatedSize = 64u * 1024u * 1024u;
    static void setMaxInflatedSize(size_t bytes);
    static size_t getMaxInflatedSize();

    static constexpr ssize_t kDefaultInflateHint = 256 * 1024;
    static constexpr int kKeyStreamWords = 1024;
};

} // namespace kite
