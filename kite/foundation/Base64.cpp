/*
 * Converts between bytes and Base64 text, four characters for three bytes, through one alphabet
 * and a reverse table built from it at compile time. Both directions allocate the result with
 * malloc, and the caller has to free it. A return of 0 can also mean empty input; on failure *out
 * is null.
 */
#include "kite/foundation/Base64.h"

#include <cstdint>
#include <cstdlib>

namespace kite {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct DecodeTable {
    // Signed, so that -1 can mark bytes outside the alphabet; 256 entries let any byte be an
    // index.
    signed char value[256];
    constexpr DecodeTable() : value()
    {
        for (int i = 0; i < 256; ++i) value[i] = -1;
        // Stops at 64 to leave out the string's terminating zero, which therefore stays -1.
        for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
    }
};

constexpr DecodeTable kDecode;

} // namespace

int base64Decode(const unsigned char* in, unsigned int length, unsigned char** out)
{
    // Three bytes for four characters; the extra one keeps the request above zero for empty input.
    size_t capacity = static_cast<size_t>(length) * 3 / 4 + 1;
    if (capacity > static_cast<size_t>(INT32_MAX)) {
        *out = nullptr;
        return 0;
    }
    auto* buf = static_cast<unsigned char*>(std::malloc(capacity));
    *out = buf;
    if (buf == nullptr) {
        return 0;
    }
    uint32_t acc = 0;
    int pending = 0;
    size_t produced = 0;
    bool sawPad = false;
    for (unsigned int i = 0; i < length; ++i) {
        unsigned char c = in[i];
        // Decoding ends at the first '='; whatever follows is ignored.
        if (c == '=') {
            sawPad = true;
            break;
        }
        int v = kDecode.value[c];
        // Characters outside the alphabet, such as line breaks, are skipped and don't count
        // towards a group.
        if (v < 0) {
            continue;
        }
        acc = (acc << 6) | static_cast<uint32_t>(v);
        if (++pending == 4) {
            buf[produced++] = static_cast<unsigned char>(acc >> 16);
            buf[produced++] = static_cast<unsigned char>(acc >> 8);
            buf[produced++] = static_cast<unsigned char>(acc);
            acc = 0;
            pending = 0;
        }
    }
    // An incomplete last group yields bytes only if a '=' was met. One character holds just 6
    // bits, less than a byte, so that case fails.
    if (sawPad) {
        if (pending == 1) {
            std::free(buf);
            *out = nullptr;
            return 0;
        }
        // Two characters carry 12 bits, of which the low 4 are dropped: "TQ==" gives 19 * 64 + 16
        // = 1232, and 1232 >> 4 is 77, the letter M.
        if (pending == 2) {
            buf[produced++] = static_cast<unsigned char>(acc >> 4);
        } else if (pending == 3) {
            // Three characters carry 18 bits: two bytes and 2 bits to drop.
            buf[produced++] = static_cast<unsigned char>(acc >> 10);
            buf[produced++] = static_cast<unsigned char>(acc >> 2);
        }
    }
    return static_cast<int>(produced);
}

int base64Encode(const unsigned char* in, unsigned int length, char** out)
{
    // Rounds up to whole groups: 4 bytes give 6 / 3 * 4 = 8 characters.
    size_t encoded = (static_cast<size_t>(length) + 2) / 3 * 4;
    // The 1 leaves room for the terminating zero. The limit also keeps i + 3 below from wrapping.
    if (encoded > static_cast<size_t>(INT32_MAX) - 1) {
        *out = nullptr;
        return 0;
    }
    auto* buf = static_cast<char*>(std::malloc(encoded + 1));
    *out = buf;
    if (buf == nullptr) {
        return 0;
    }
    size_t o = 0;
    unsigned int i = 0;
    for (; i + 3 <= length; i += 3) {
        uint32_t v = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8) | in[i + 2];
        buf[o++] = kAlphabet[(v >> 18) & 63];
        buf[o++] = kAlphabet[(v >> 12) & 63];
        buf[o++] = kAlphabet[(v >> 6) & 63];
        buf[o++] = kAlphabet[v & 63];
    }
    unsigned int rest = length - i;
    // One byte left over fills two characters and two '='; two bytes fill three characters and one
    // '='. The missing low bits are zero.
    if (rest == 1) {
        uint32_t v = uint32_t(in[i]) << 16;
        buf[o++] = kAlphabet[(v >> 18) & 63];
        buf[o++] = kAlphabet[(v >> 12) & 63];
        buf[o++] = '=';
        buf[o++] = '=';
    } else if (rest == 2) {
        uint32_t v = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8);
        buf[o++] = kAlphabet[(v >> 18) & 63];
        buf[o++] = kAlphabet[(v >> 12) & 63];
        buf[o++] = kAlphabet[(v >> 6) & 63];
        buf[o++] = '=';
    }
    buf[o] = '\0';
    // The length leaves out the terminating zero.
    return static_cast<int>(o);
}

} // namespace kite
