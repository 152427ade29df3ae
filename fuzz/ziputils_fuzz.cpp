// Fuzzes the compressed-data unwrappers: zlib/gzip inflation and both KTZ forms.
#include "kite/foundation/ZipUtils.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool configured = [] {
        kite::ZipUtils::setKTZEncryptionKey(0x1234, 0x5678, 0x9abc, 0xdef0);
        // Keep single runs small so the fuzzer explores rather than inflates.
        kite::ZipUtils::setMaxInflatedSize(4 * 1024 * 1024);
        return true;
    }();
    (void)configured;

    unsigned char* out = nullptr;
    ssize_t n = kite::ZipUtils::inflateMemoryWithHint(data, static_cast<ssize_t>(size), &out, 64);
    if (out != nullptr && n > 0) {
        volatile unsigned char sink = out[n - 1];  // the reported bytes must be readable
        (void)sink;
    }
    std::free(out);

    std::vector<unsigned char> copy(data, data + size);
    if (kite::ZipUtils::isKTZBuffer(copy.data(), static_cast<ssize_t>(copy.size()))) {
        out = nullptr;
        int len = kite::ZipUtils::inflateKTZBuffer(copy.data(), static_cast<ssize_t>(copy.size()), &out);
        if (len > 0 && out != nullptr) {
            volatile unsigned char sink = out[len - 1];
            (void)sink;
        }
        std::free(out);
    }
    // Also try the bytes behind a plain and a keyed header.
    for (char form : {'!', 'p'}) {
        std::vector<unsigned char> wrapped = {'K', 'T', 'Z', static_cast<unsigned char>(form), 0, 0, 0, 0, 0, 0, 0, 0};
        wrapped.insert(wrapped.end(), data, data + size);
        if (wrapped.size() < 16) {
            continue;
        }
        out = nullptr;
        int len = kite::ZipUtils::inflateKTZBuffer(wrapped.data(), static_cast<ssize_t>(wrapped.size()), &out);
        if (len > 0 && out != nullptr) {
            volatile unsigned char sink = out[len - 1];
            (void)sink;
        }
        std::free(out);
    }
    return 0;
}
