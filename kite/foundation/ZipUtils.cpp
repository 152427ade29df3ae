/*
 * Inflates zlib and gzip streams into malloc buffers and unwraps KTZ containers, with one global
 * cap on the output size. The inflateMemory forms all end in inflateMemoryWithLimit, which grows
 * its buffer as output arrives. inflateKTZBuffer instead trusts the declared length only after
 * checking it against the cap, and allocates once. For the keyed form it first XORs the buffer
 * with a stream made from the current key, which is cached under a mutex until the key changes.
 */
#include "kite/foundation/ZipUtils.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace kite {

namespace {

std::atomic<size_t> g_maxInflatedSize{ZipUtils::kDefaultMaxInflatedSize};

using KeyStream = std::array<uint32_t, ZipUtils::kKeyStreamWords>;

// The mutex covers all the other fields. The stream is shared and const, so a caller that is still
// unmasking keeps its copy alive when another thread changes the key and resets the cached one.
struct KeyState {
    std::mutex mutex;
    std::array<uint32_t, 4> key{};
    std::array<bool, 4> keySet{};
    std::shared_ptr<const KeyStream> stream;  // built on first use of a key
};

KeyState& keyState()
{
    // Allocated once and not deleted, so it stays usable during static destruction.
    static auto* state = new KeyState();
    return *state;
}

// Corrected Block TEA (XXTEA) encipherment of v[0..n-1] in place.
void xxteaEncipher(uint32_t* v, int n, const std::array<uint32_t, 4>& key)
{
    constexpr uint32_t kDelta = 0x9e3779b9;
    // The fewer the words, the more the rounds: the 1024 words used here give 6 + 52 / 1024 = 6. n
    // must not be zero.
    unsigned rounds = 6 + 52 / static_cast<unsigned>(n);
    uint32_t sum = 0;
    uint32_t z = v[n - 1];
    uint32_t y;
    do {
        sum += kDelta;
        uint32_t e = (sum >> 2) & 3;
        int p;
        // z is the word before v[p], already enciphered in this round, and y is the word after it,
        // so the order of the steps matters.
        for (p = 0; p < n - 1; ++p) {
            y = v[p + 1];
            v[p] += (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^
                    ((sum ^ y) + (key[(static_cast<uint32_t>(p) & 3) ^ e] ^ z));
            z = v[p];
        }
        // The last word's next neighbour wraps round to v[0], which this round has already
        // changed. The loop leaves p at n - 1, as the key index below needs.
        y = v[0];
        v[n - 1] += (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^
                    ((sum ^ y) + (key[(static_cast<uint32_t>(p) & 3) ^ e] ^ z));
        z = v[n - 1];
    } while (--rounds);
}

// The key stream for the current key, or null when no complete key is set.
std::shared_ptr<const KeyStream> currentKeyStream()
{
    KeyState& st = keyState();
    std::lock_guard<std::mutex> lock(st.mutex);
    // The stream depends on nothing but the key, so it is built once and kept until a setter
    // resets it. One missing part is enough to give null.
    if (!st.stream) {
        for (bool set : st.keySet) {
            if (!set) {
                return nullptr;
            }
        }
        auto stream = std::make_shared<KeyStream>();
        stream->fill(0);  // the seed block
        xxteaEncipher(stream->data(), ZipUtils::kKeyStreamWords, st.key);
        st.stream = std::move(stream);
    }
    return st.stream;
}

void unmaskKeyed(unsigned char* buffer, size_t len, const KeyStream& ks)
{
    // The caller has checked that len is at least 16, so this cannot wrap. Masking starts at the
    // declared length at offset 12 and covers whole words: with len 30, n is 4 and the last 2
    // bytes stay as they are.
    const size_t n = (len - 12) / 4;
    unsigned char* words = buffer + 12;
    size_t k = 0;
    auto xorWord = [&](size_t i) {
        uint32_t w;
        // memcpy is used because the buffer need not be aligned for 32-bit access.
        std::memcpy(&w, words + i * 4, 4);
        w ^= ks[k];
        std::memcpy(words + i * 4, &w, 4);
        if (++k >= ks.size()) {
            k = 0;
        }
    };
    const size_t head = std::min<size_t>(n, 512);
    for (size_t i = 0; i < head; ++i) {
        xorWord(i);
    }
    // After the first 512 words, one word in 64 is masked. k moves by one for each masked word,
    // not with i: word 512 takes ks[512], word 576 takes ks[513], and word 33280 starts again at
    // ks[0].
    for (size_t i = 512; i < n; i += 64) {
        xorWord(i);
    }
}

uint32_t readBE32(const unsigned char* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

uint16_t readBE16(const unsigned char* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

} // namespace

void ZipUtils::setMaxInflatedSize(size_t bytes)
{
    // The upper bound leaves room for the one extra byte inflateMemoryWithLimit adds, and keeps an
    // accepted KTZ length within the int that inflateKTZBuffer returns.
    bytes = std::clamp<size_t>(bytes, 1, static_cast<size_t>(INT32_MAX) - 1);
    g_maxInflatedSize.store(bytes);
}

size_t ZipUtils::getMaxInflatedSize()
{
    return g_maxInflatedSize.load();
}

void ZipUtils::setKTZEncryptionKey(uint32_t k0, uint32_t k1, uint32_t k2, uint32_t k3)
{
    KeyState& st = keyState();
    std::lock_guard<std::mutex> lock(st.mutex);
    st.key = {k0, k1, k2, k3};
    st.keySet = {true, true, true, true};
    st.stream.reset();
}

void ZipUtils::setKTZEncryptionKeyPart(int index, uint32_t value)
{
    // An index outside 0 to 3 is ignored. Parts may come in any order, and the key counts as set
    // once all four have been given.
    if (index < 0 || index > 3) {
        return;
    }
    KeyState& st = keyState();
    std::lock_guard<std::mutex> lock(st.mutex);
    st.key[static_cast<size_t>(index)] = value;
    st.keySet[static_cast<size_t>(index)] = true;
    st.stream.reset();
}

void ZipUtils::clearKTZEncryptionKey()
{
    KeyState& st = keyState();
    std::lock_guard<std::mutex> lock(st.mutex);
    st.key = {};
    st.keySet = {};
    st.stream.reset();
}

int ZipUtils::inflateMemoryWithHint(const unsigned char* in, ssize_t inLength, unsigned char** out,
                                    ssize_t* outLength, ssize_t outLengthHint)
{
    return inflateMemoryWithLimit(in, inLength, out, outLength, outLengthHint,
                                  static_cast<ssize_t>(getMaxInflatedSize()));
}

int ZipUtils::inflateMemoryWithLimit(const unsigned char* in, ssize_t inLength, unsigned char** out,
                                     ssize_t* outLength, ssize_t outLengthHint, ssize_t maxOutLength)
{
    *out = nullptr;
    *outLength = 0;
    if (in == nullptr || inLength <= 0) {
        return Z_BUF_ERROR;
    }
    // One byte beyond the cap is allowed so that output of exactly the cap
    // still finds its stream end; filling that byte means the cap is exceeded.
    const size_t limit =
        std::min<size_t>(getMaxInflatedSize(), static_cast<size_t>(std::max<ssize_t>(maxOutLength, 1))) + 1;
    // A hint of zero or less becomes 1, so malloc is never asked for zero bytes and success always
    // has a buffer, even for empty output.
    size_t bufferSize = static_cast<size_t>(std::max<ssize_t>(outLengthHint, 1));
    bufferSize = std::min(bufferSize, limit);
    auto* buffer = static_cast<unsigned char*>(std::malloc(bufferSize));
    if (buffer == nullptr) {
        return Z_MEM_ERROR;
    }

    z_stream strm;
    std::memset(&strm, 0, sizeof(strm));
    // 15 is the largest window, and adding 32 makes zlib detect a zlib or gzip header by itself.
    int err = inflateInit2(&strm, 15 + 32);
    if (err != Z_OK) {
        std::free(buffer);
        return err;
    }

    const unsigned char* inCursor = in;
    size_t inLeft = static_cast<size_t>(inLength);
    auto feed = [&]() {
        // avail_in is narrower than size_t on 64-bit systems, so long input is handed over in
        // pieces of at most UINT_MAX bytes, each once the last is used up.
        if (strm.avail_in == 0 && inLeft > 0) {
            uInt chunk = static_cast<uInt>(std::min<size_t>(inLeft, UINT_MAX));
            strm.next_in = const_cast<Bytef*>(inCursor);
            strm.avail_in = chunk;
            inCursor += chunk;
            inLeft -= chunk;
        }
    };
    size_t produced = 0;
    strm.next_out = buffer;
    strm.avail_out = static_cast<uInt>(std::min<size_t>(bufferSize, UINT_MAX));

    auto fail = [&](int code) {
        inflateEnd(&strm);
        std::free(buffer);
        return code;
    };

    for (;;) {
        feed();
        unsigned char* before = strm.next_out;
        err = inflate(&strm, Z_NO_FLUSH);
        produced += static_cast<size_t>(strm.next_out - before);
        // Input after the end of the stream is left unread.
        if (err == Z_STREAM_END) {
            break;
        }
        // No preset dictionary is available, so a stream that asks for one is reported as bad
        // data.
        if (err == Z_NEED_DICT) {
            return fail(Z_DATA_ERROR);
        }
        if (err == Z_DATA_ERROR || err == Z_MEM_ERROR || err == Z_STREAM_ERROR) {
            return fail(err);
        }
        // Tested before the input is judged: with a full buffer zlib may still hold output
        // although all input is consumed, and that must not look like a truncated stream.
        if (strm.avail_out == 0) {
            if (produced < bufferSize) {
                // More room in this buffer than one zlib call can take.
                strm.avail_out = static_cast<uInt>(std::min<size_t>(bufferSize - produced, UINT_MAX));
                continue;
            }
            if (bufferSize >= limit) {
                return fail(Z_BUF_ERROR);
            }
            // A hint of 10 with a cap of 100 gives sizes 10, 20, 40, 80 and 101.
            size_t newSize = std::min(bufferSize * 2, limit);
            // When realloc fails the old block is still valid, and fail frees it. When it succeeds
            // the block may have moved, so next_out is set again from produced.
            auto* grown = static_cast<unsigned char*>(std::realloc(buffer, newSize));
            if (grown == nullptr) {
                return fail(Z_MEM_ERROR);
            }
            buffer = grown;
            bufferSize = newSize;
            strm.next_out = buffer + produced;
            strm.avail_out = static_cast<uInt>(std::min<size_t>(bufferSize - produced, UINT_MAX));
            continue;
        }
        // Room was left yet the stream did not end: the input ran out.
        if ((strm.avail_in == 0 && inLeft == 0) || err == Z_BUF_ERROR) {
            return fail(Z_BUF_ERROR);
        }
    }

    // The stream can end just as it fills the extra byte. With a cap of 100, 100 bytes pass and
    // 101 are refused here.
    if (produced >= limit) {
        return fail(Z_BUF_ERROR);
    }
    err = inflateEnd(&strm);
    if (err != Z_OK) {
        std::free(buffer);
        return err;
    }
    *out = buffer;
    *outLength = static_cast<ssize_t>(produced);
    return Z_OK;
}

ssize_t ZipUtils::inflateMemoryWithHint(const unsigned char* in, ssize_t inLength, unsigned char** out,
                                        ssize_t outLengthHint)
{
    ssize_t outLength = 0;
    int err = inflateMemoryWithHint(in, inLength, out, &outLength, outLengthHint);
    // A stream that holds no data also returns 0, but with *out set, so *out is what tells it from
    // a failure.
    if (err != Z_OK || *out == nullptr) {
        std::free(*out);
        *out = nullptr;
        return 0;
    }
    return outLength;
}

ssize_t ZipUtils::inflateMemory(const unsigned char* in, ssize_t inLength, unsigned char** out)
{
    return inflateMemoryWithHint(in, inLength, out, kDefaultInflateHint);
}

bool ZipUtils::isKTZBuffer(const unsigned char* buffer, ssize_t len)
{
    // 16 bytes is the whole header; inflateKTZBuffer and unmaskKeyed rely on this check for their
    // reads and subtractions.
    if (buffer == nullptr || len < 16) {
        return false;
    }
    return buffer[0] == 'K' && buffer[1] == 'T' && buffer[2] == 'Z' && (buffer[3] == '!' || buffer[3] == 'p');
}

bool ZipUtils::isGZipBuffer(const unsigned char* buffer, ssize_t len)
{
    if (buffer == nullptr || len < 2) {
        return false;
    }
    return buffer[0] == 0x1F && buffer[1] == 0x8B;
}

int ZipUtils::inflateKTZBuffer(unsigned char* buffer, ssize_t len, unsigned char** out)
{
    *out = nullptr;
    if (!isKTZBuffer(buffer, len)) {
        return -1;
    }
    const uint16_t compressionType = readBE16(buffer + 4);
    const uint16_t version = readBE16(buffer + 6);
    // The plain form is accepted with versions 0 to 2, the keyed form with version 0 alone. Both
    // need compression type 0.
    if (buffer[3] == '!') {
        if (version > 2 || compressionType != 0) {
            return -1;
        }
    } else {
        if (version != 0 || compressionType != 0) {
            return -1;
        }
        std::shared_ptr<const KeyStream> ks = currentKeyStream();
        if (!ks) {
            return -1;
        }
        // Has to come before the declared length is read, as that word is masked too. The buffer
        // keeps its 'p' mark, so a second call on it would XOR the same words again.
        unmaskKeyed(buffer, static_cast<size_t>(len), *ks);
    }

    const uint32_t declared = readBE32(buffer + 12);
    // Checked before the allocation, so a header cannot ask for more memory than the cap.
    if (declared > getMaxInflatedSize()) {
        return -1;
    }
    // A declared length of 0 still allocates a byte, since malloc(0) may return null and would
    // look like a failure.
    auto* result = static_cast<unsigned char*>(std::malloc(std::max<uint32_t>(declared, 1)));
    if (result == nullptr) {
        return -1;
    }
    uLongf destLen = declared;
    // destLen goes in as the room available and comes back as the bytes written. A payload longer
    // than declared does not fit and gives an error.
    int err = uncompress(result, &destLen, buffer + 16, static_cast<uLong>(len - 16));
    // A payload that inflates to fewer bytes than declared is as bad as one
    // that does not inflate at all: the tail would be uninitialised memory.
    if (err != Z_OK || destLen != declared) {
        std::free(result);
        return -1;
    }
    *out = result;
    return static_cast<int>(declared);
}

} // namespace kite
