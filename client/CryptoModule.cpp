// The crypto module: Base64 and SHA-256 of byte strings.

#include "client/NativeModules.h"

#include "kite/foundation/Base64.h"
#include "kite/foundation/LazyLibrary.h"
#include "kite/foundation/LibraryNames.h"
#include "kite/foundation/Log.h"

#include <openssl/evp.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// libcrypto, opened by the first digest rather than linked: it is a large
// library to map and relocate at every start for one function.
struct CryptoLibrary {
    decltype(&::EVP_Digest) digest = nullptr;
    decltype(&::EVP_sha256) sha256 = nullptr;
};

// Null with the reason in `error` when the library cannot be loaded; the
// next call tries again.
const CryptoLibrary* loadCryptoLibrary(std::string& error)
{
    // Made once and never destroyed: nothing of it runs at static destruction.
    static auto* library = new kite::LazyLibrary<CryptoLibrary>(kite::libraries::kCrypto);
    return library->load(
        [](kite::LibraryResolver& resolve, CryptoLibrary& t) {
            resolve("EVP_Digest", t.digest);
            resolve("EVP_sha256", t.sha256);
        },
        error);
}

} // namespace

std::string crypto_base64_decode(const std::string& text)
{
    if (text.size() > UINT_MAX) {
        cpp_log("error", "crypto.base64Decode: text of %zu bytes is too long\n", text.size());
        return std::string();
    }
    unsigned char* out = nullptr;
    int n = kite::base64Decode(reinterpret_cast<const unsigned char*>(text.data()),
                               static_cast<unsigned int>(text.size()), &out);
    std::unique_ptr<unsigned char, FreeDeleter> owned(out);
    if (out == nullptr || n <= 0) {
        return std::string();
    }
    return std::string(reinterpret_cast<const char*>(out), static_cast<size_t>(n));
}

std::string crypto_base64_encode(const std::string& bytes)
{
    if (bytes.size() > UINT_MAX / 4 * 3) {
        cpp_log("error", "crypto.base64Encode: input of %zu bytes is too long\n", bytes.size());
        return std::string();
    }
    char* out = nullptr;
    int n = kite::base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()),
                               static_cast<unsigned int>(bytes.size()), &out);
    std::unique_ptr<char, FreeDeleter> owned(out);
    if (out == nullptr || n <= 0) {
        return std::string();
    }
    return std::string(out, static_cast<size_t>(n));
}

std::string crypto_sha256_encode(const std::string& bytes)
{
    std::string error;
    const CryptoLibrary* crypto = loadCryptoLibrary(error);
    if (crypto == nullptr) {
        cpp_log("error", "crypto.sha256Encode: %s\n", error.c_str());
        return std::string();
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (crypto->digest(bytes.data(), bytes.size(), digest, &length, crypto->sha256(), nullptr) != 1 || length != 32) {
        cpp_log("error", "crypto.sha256Encode: digest failed\n");
        return std::string();
    }
    static const char hex[] = "0123456789abcdef";
    std::string text(64, '0');
    for (unsigned int i = 0; i < 32; ++i) {
        text[2 * i] = hex[digest[i] >> 4];
        text[2 * i + 1] = hex[digest[i] & 0x0F];
    }
    return text;
}
