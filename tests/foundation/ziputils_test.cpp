/*
 * Tests the unwrapping of KTZ containers and the inflating of plain zlib and gzip streams. Helpers
 * build the input with zlib itself, wrap it in a KTZ header and, for the keyed form, mask it; the
 * results are compared with the payload. The expected key stream comes from a separate cipher
 * routine in this file. The key and the output cap are static state of ZipUtils, so the fixture
 * sets both before each test and resets them after it.
 */
#include "kite/foundation/ZipUtils.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace kite;

namespace {

using Bytes = std::vector<unsigned char>;

// Compresses in one go. windowBits picks the framing: 15 gives a zlib stream, 15 + 16 a gzip one.
// With a dictionary, the stream can't be inflated unless the reader supplies the same one.
Bytes deflateBytes(const Bytes& in, int windowBits, const Bytes& dictionary = {})
{
    z_stream s{};
    EXPECT_EQ(deflateInit2(&s, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    if (!dictionary.empty()) {
        EXPECT_EQ(deflateSetDictionary(&s, dictionary.data(), static_cast<uInt>(dictionary.size())), Z_OK);
    }
    // The bound is asked for after the dictionary is set, and with the spare 64 bytes a single
    // Z_FINISH call can end the stream.
    Bytes out(deflateBound(&s, in.size()) + 64);
    s.next_in = const_cast<Bytef*>(in.data());
    s.avail_in = static_cast<uInt>(in.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

Bytes zlibBytes(const Bytes& in) { return deflateBytes(in, 15); }
Bytes gzipBytes(const Bytes& in) { return deflateBytes(in, 15 + 16); }

Bytes sample(size_t n)
{
    Bytes b(n);
    uint32_t x = 12345;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        // Repeating text whose two lowest bits are disturbed by a fixed pseudo-random sequence:
        // the same on each run, and compressible, but not down to almost nothing.
        b[i] = static_cast<unsigned char>("kite texture payload "[i % 21] ^ ((x >> 24) & 3));
    }
    return b;
}

// Lays out 16 header bytes and then the zlib stream: signature and form (0-3), type (4-5), version
// (6-7), four bytes unrelated to the payload (8-11) and the inflated length (12-15). Numbers are
// big-endian, so 5000 is stored as 00 00 13 88. A negative declared means the true length; other
// values let a test state a wrong one.
Bytes ktz(const Bytes& payload, char form, uint16_t type, uint16_t version, int64_t declared = -1)
{
    Bytes c = {'K', 'T', 'Z', static_cast<unsigned char>(form)};
    c.push_back(static_cast<unsigned char>(type >> 8));
    c.push_back(static_cast<unsigned char>(type));
    c.push_back(static_cast<unsigned char>(version >> 8));
    c.push_back(static_cast<unsigned char>(version));
    c.insert(c.end(), {0xAA, 0xBB, 0xCC, 0xDD});
    // declared is 64 bits wide so that 0xFFFFFFFF can be passed without being taken for the
    // negative default.
    uint32_t len = declared >= 0 ? static_cast<uint32_t>(declared) : static_cast<uint32_t>(payload.size());
    for (int shift = 24; shift >= 0; shift -= 8) c.push_back(static_cast<unsigned char>(len >> shift));
    Bytes z = zlibBytes(payload);
    c.insert(c.end(), z.begin(), z.end());
    return c;
}

struct Result {
    int length;
    Bytes bytes;
    // Kept apart from bytes, which is empty both for a null buffer and for one of length 0.
    bool nullOut;
};

// Takes the container by value because unwrapping a keyed one changes it in place; the caller's
// copy stays masked and can be tried again with another key.
Result unwrapKTZ(Bytes container)
{
    // Starts as a non-null dummy, so a null afterwards shows that the call itself cleared it.
    unsigned char* out = reinterpret_cast<unsigned char*>(0x1);
    int n = ZipUtils::inflateKTZBuffer(container.data(), static_cast<ssize_t>(container.size()), &out);
    Result r{n, {}, out == nullptr};
    if (out) {
        r.bytes.assign(out, out + (n > 0 ? n : 0));
        // The output buffer is handed to the caller, who releases it with free().
        std::free(out);
    }
    return r;
}

Result inflateAll(const Bytes& in, ssize_t hint = ZipUtils::kDefaultInflateHint)
{
    unsigned char* out = reinterpret_cast<unsigned char*>(0x1);
    ssize_t n = ZipUtils::inflateMemoryWithHint(in.data(), static_cast<ssize_t>(in.size()), &out, hint);
    Result r{static_cast<int>(n), {}, out == nullptr};
    if (out) {
        r.bytes.assign(out, out + n);
        std::free(out);
    }
    return r;
}

// Independent reference of the Corrected Block TEA encipherment.
#define KT_MX (((z >> 5 ^ y << 2) + (y >> 3 ^ z << 4)) ^ ((sum ^ y) + (key[(p & 3) ^ e] ^ z)))
// Enciphers n words in place. n must not be 0, as it divides; for the 1024-word key stream 52 / n
// is 0, which leaves 6 rounds.
void referenceBtea(uint32_t* v, int n, const uint32_t key[4])
{
    uint32_t y, z, sum;
    unsigned p, rounds, e;
    rounds = 6 + 52 / n;
    sum = 0;
    z = v[n - 1];
    do {
        sum += 0x9e3779b9;
        e = (sum >> 2) & 3;
        for (p = 0; p < static_cast<unsigned>(n - 1); p++) {
            y = v[p + 1];
            // KT_MX reads the z of the preceding word before the assignment replaces it, so each
            // word depends on the one just changed.
            z = v[p] += KT_MX;
        }
        // The last word takes the first, already changed, as its neighbour. p has stopped at n -
        // 1, and KT_MX still needs it to choose the key word.
        y = v[0];
        z = v[n - 1] += KT_MX;
    } while (--rounds);
}
#undef KT_MX

const uint32_t kTestKey[4] = {0x01234567, 0x89abcdef, 0xfedcba98, 0x76543210};

class ZipUtilsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZipUtils::setKTZEncryptionKey(kTestKey[0], kTestKey[1], kTestKey[2], kTestKey[3]);
        ZipUtils::setMaxInflatedSize(ZipUtils::kDefaultMaxInflatedSize);
    }
    void TearDown() override
    {
        ZipUtils::clearKTZEncryptionKey();
        ZipUtils::setMaxInflatedSize(ZipUtils::kDefaultMaxInflatedSize);
    }

    // The mask the unwrapper applies to a keyed buffer of `len` bytes: it is
    // self-inverse, so unwrapping an all-zero body exposes it.
    static Bytes maskFor(size_t len)
    {
        // len must be at least 12. The zeros begin at offset 12, not 16, because the mask covers
        // the length field too.
        Bytes z = ktz({}, 'p', 0, 0);
        z.resize(len, 0);
        std::fill(z.begin() + 12, z.end(), 0);
        unsigned char* out = nullptr;
        // The result is ignored: what counts is that the call has XORed its mask into z. out
        // starts as null, so free() is harmless if no buffer came back.
        ZipUtils::inflateKTZBuffer(z.data(), static_cast<ssize_t>(z.size()), &out);
        std::free(out);
        return z;
    }

    static Bytes keyed(const Bytes& payload, uint16_t version = 0)
    {
        Bytes c = ktz(payload, 'p', 0, version);
        // The key must be set by now, since the mask is read from ZipUtils. It is taken at the
        // container's own size because bytes after the last whole word stay unmasked.
        Bytes mask = maskFor(c.size());
        for (size_t i = 12; i < c.size(); ++i) c[i] ^= mask[i];
        return c;
    }
};

} // namespace

TEST_F(ZipUtilsTest, DetectsContainers)
{
    Bytes k15 = {'K', 'T', 'Z', '!', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Bytes k16p = {'K', 'T', 'Z', 'p', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Bytes k16x = {'K', 'T', 'Z', 'x', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // One byte short of the 16-byte header, so it is refused in spite of its signature.
    EXPECT_FALSE(ZipUtils::isKTZBuffer(k15.data(), 15));
    EXPECT_TRUE(ZipUtils::isKTZBuffer(k16p.data(), 16));
    EXPECT_FALSE(ZipUtils::isKTZBuffer(k16x.data(), 16));
    const unsigned char gz[] = {0x1F, 0x8B};
    EXPECT_FALSE(ZipUtils::isGZipBuffer(gz, 1));
    EXPECT_TRUE(ZipUtils::isGZipBuffer(gz, 2));
    EXPECT_FALSE(ZipUtils::isGZipBuffer(nullptr, 0));
}

TEST_F(ZipUtilsTest, PlainContainerHeaderRules)
{
    const Bytes payload = sample(5000);
    struct Case {
        char form;
        uint16_t type, version;
        bool ok;
    };
    // The type must be 0 in both forms. Form '!' takes versions 0 to 2, form 'p' just version 0.
    const std::vector<Case> cases = {
        {'!', 0, 0, true}, {'!', 0, 1, true}, {'!', 0, 2, true}, {'!', 0, 3, false}, {'!', 1, 0, false},
        {'p', 0, 1, false}, {'p', 1, 0, false},
    };
    for (const Case& c : cases) {
        Result r = unwrapKTZ(ktz(payload, c.form, c.type, c.version));
        if (c.ok) {
            EXPECT_EQ(r.length, 5000);
            EXPECT_EQ(r.bytes, payload);
        } else {
            EXPECT_EQ(r.length, -1) << c.form << c.type << c.version;
            EXPECT_TRUE(r.nullOut);
        }
    }
    Bytes wrongSig = ktz(payload, '!', 0, 0);
    wrongSig[1] = 'X';
    EXPECT_EQ(unwrapKTZ(wrongSig).length, -1);
}

TEST_F(ZipUtilsTest, PlainContainerBadPayloads)
{
    const Bytes payload = sample(4096);
    // Not a zlib stream.
    Bytes garbage = ktz(payload, '!', 0, 0);
    // Overwrites the stream alone; the header stays valid, so the failure has to come from
    // inflating.
    std::fill(garbage.begin() + 16, garbage.end(), 0x5A);
    Result r = unwrapKTZ(garbage);
    EXPECT_EQ(r.length, -1);
    EXPECT_TRUE(r.nullOut);
    // Declared longer than the payload inflates to: refused, never padded.
    r = unwrapKTZ(ktz(payload, '!', 0, 0, 4096 + 100));
    EXPECT_EQ(r.length, -1);
    EXPECT_TRUE(r.nullOut);
    // Declared shorter than the payload.
    EXPECT_EQ(unwrapKTZ(ktz(payload, '!', 0, 0, 4000)).length, -1);
    // Truncated stream.
    Bytes cut = ktz(payload, '!', 0, 0);
    cut.resize(cut.size() - 10);
    EXPECT_EQ(unwrapKTZ(cut).length, -1);
    // A header claiming more than the cap is refused before allocation.
    ZipUtils::setMaxInflatedSize(1024);
    EXPECT_EQ(unwrapKTZ(ktz(payload, '!', 0, 0)).length, -1);
    // The largest length the field can hold; read as a signed 32-bit number it would be -1 and
    // slip under the cap.
    EXPECT_EQ(unwrapKTZ(ktz(payload, '!', 0, 0, 0xFFFFFFFFu)).length, -1);
}

TEST_F(ZipUtilsTest, KeyStreamIsXxteaOfZeroSeed)
{
    std::vector<uint32_t> reference(ZipUtils::kKeyStreamWords, 0);
    referenceBtea(reference.data(), ZipUtils::kKeyStreamWords, kTestKey);
    // Exactly the head of 512 words, where each word is masked, so mask and key stream can be
    // compared one to one.
    Bytes mask = maskFor(12 + 4 * 512);
    for (size_t k = 0; k < 512; ++k) {
        uint32_t w;
        // memcpy avoids reading a word through a byte pointer and keeps the machine's byte order,
        // as in the reference.
        std::memcpy(&w, mask.data() + 12 + 4 * k, 4);
        ASSERT_EQ(w, reference[k]) << k;
    }
}

TEST_F(ZipUtilsTest, KeyedMaskCoversHeadThenEvery64thWord)
{
    // 12 + 2048 bytes (512 words) + 3 stray bytes: every whole word masked.
    Bytes small = maskFor(2060 + 3);
    for (size_t w = 0; w < 512; ++w) {
        uint32_t v;
        std::memcpy(&v, small.data() + 12 + 4 * w, 4);
        EXPECT_NE(v, 0u) << w;
    }
    // 12 + 4 * 512 = 2060 is the first byte past the last whole word.
    EXPECT_EQ(small[2060], 0);
    EXPECT_EQ(small[2061], 0);
    EXPECT_EQ(small[2062], 0);

    // Longer: only words 512, 576, 640, ... beyond the head, with the key
    // stream index continuing (and wrapping after 1023).
    const size_t words = 512 + 64 * 40 + 10;
    Bytes big = maskFor(12 + 4 * words + 2);
    std::vector<uint32_t> reference(ZipUtils::kKeyStreamWords, 0);
    referenceBtea(reference.data(), ZipUtils::kKeyStreamWords, kTestKey);
    // Counts masked words, not positions: word 576 takes key stream word 513. Here words 512 to
    // 3072 use 41 entries, 512 to 552.
    size_t k = 512;
    for (size_t w = 512; w < words; ++w) {
        uint32_t v;
        std::memcpy(&v, big.data() + 12 + 4 * w, 4);
        if ((w - 512) % 64 == 0) {
            EXPECT_EQ(v, reference[k % 1024]) << w;
            ++k;
        } else {
            EXPECT_EQ(v, 0u) << w;
        }
    }
    EXPECT_EQ(big[12 + 4 * words], 0);
    EXPECT_EQ(big[12 + 4 * words + 1], 0);
}

TEST_F(ZipUtilsTest, KeyedContainerRoundTripAndKeyRules)
{
    // From a container well inside the fully masked head to one that runs past it.
    for (size_t size : {10u, 3000u, 300000u}) {
        const Bytes payload = sample(size);
        Bytes c = keyed(payload);
        Result r = unwrapKTZ(c);
        ASSERT_EQ(r.length, static_cast<int>(size));
        EXPECT_EQ(r.bytes, payload);
    }
    const Bytes payload = sample(20000);
    Bytes c = keyed(payload);
    // Wrong key: header checks pass, unwrapping fails.
    ZipUtils::setKTZEncryptionKey(1, 2, 3, 4);
    EXPECT_EQ(unwrapKTZ(c).length, -1);
    // No key at all: keyed containers are refused.
    ZipUtils::clearKTZEncryptionKey();
    EXPECT_EQ(unwrapKTZ(c).length, -1);
    ZipUtils::setKTZEncryptionKeyPart(0, kTestKey[0]);
    ZipUtils::setKTZEncryptionKeyPart(1, kTestKey[1]);
    ZipUtils::setKTZEncryptionKeyPart(2, kTestKey[2]);
    // Clearing forgot the earlier parts, and three of four don't make a key; the last part
    // completes it.
    EXPECT_EQ(unwrapKTZ(c).length, -1);
    ZipUtils::setKTZEncryptionKeyPart(3, kTestKey[3]);
    EXPECT_EQ(unwrapKTZ(c).bytes, payload);
}

TEST_F(ZipUtilsTest, InflatesZlibAndGzipPastTheHint)
{
    const Bytes payload = sample(600 * 1024);
    for (const Bytes& stream : {zlibBytes(payload), gzipBytes(payload)}) {
        Result r = inflateAll(stream);
        ASSERT_EQ(r.length, 600 * 1024);
        EXPECT_EQ(r.bytes, payload);
        unsigned char* out = nullptr;
        EXPECT_EQ(ZipUtils::inflateMemory(stream.data(), static_cast<ssize_t>(stream.size()), &out), 600 * 1024);
        std::free(out);
    }
    // A zero or tiny hint still grows.
    EXPECT_EQ(inflateAll(zlibBytes(payload), 0).bytes, payload);
    // From 0, a size that is just multiplied would never grow; from 1 it has to grow many times to
    // hold 614400 bytes.
    EXPECT_EQ(inflateAll(zlibBytes(payload), 1).bytes, payload);
}

TEST_F(ZipUtilsTest, BadStreamsFailWithoutBuffer)
{
    const Bytes payload = sample(100000);
    Bytes gz = gzipBytes(payload);
    Bytes z = zlibBytes(payload);

    Bytes wrongLength = gz;  // gzip trailer's length field disagrees
    // A gzip stream ends with the CRC-32 and then the length, 4 bytes each, low byte first. Size -
    // 4 is thus the lowest length byte and size - 8 the lowest CRC byte.
    wrongLength[wrongLength.size() - 4] ^= 0x01;
    Bytes wrongCrc = gz;
    wrongCrc[wrongCrc.size() - 8] ^= 0x01;
    Bytes truncatedGz(gz.begin(), gz.begin() + static_cast<long>(gz.size() / 2));
    // All the data can be inflated here; the stream must still be refused because its end was not
    // reached.
    Bytes truncatedZ(z.begin(), z.end() - 1);  // Adler-32 incomplete
    Bytes garbage(1000, 0x42);

    for (const Bytes* in : {&wrongLength, &wrongCrc, &truncatedGz, &truncatedZ, &garbage}) {
        Result r = inflateAll(*in);
        // These calls report failure as length 0, unlike the KTZ ones, which return -1.
        EXPECT_EQ(r.length, 0);
        EXPECT_TRUE(r.nullOut);
    }
    EXPECT_EQ(inflateAll({}).length, 0);

    unsigned char* out = nullptr;
    // Starts at -1 so that the 0 below must have been written by the call.
    ssize_t outLen = -1;
    // zlib answers such a stream with Z_NEED_DICT, which is positive and no error code by itself;
    // the caller is to see Z_DATA_ERROR.
    Bytes dictStream = deflateBytes(payload, 15, sample(64));
    EXPECT_EQ(ZipUtils::inflateMemoryWithHint(dictStream.data(), static_cast<ssize_t>(dictStream.size()), &out,
                                              &outLen, 1024),
              Z_DATA_ERROR);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(outLen, 0);
}

TEST_F(ZipUtilsTest, OutputCapStopsCompressionBombs)
{
    const Bytes zeros(4 * 1024 * 1024, 0);
    const Bytes bomb = zlibBytes(zeros);  // ~4 KB in, 4 MB out
    ZipUtils::setMaxInflatedSize(1024 * 1024);
    // The small hint makes the buffer grow toward the cap, so the stop happens during inflating
    // and not at the first allocation.
    Result r = inflateAll(bomb, 1024);
    EXPECT_EQ(r.length, 0);
    EXPECT_TRUE(r.nullOut);

    // Exactly at the cap is still fine, one byte over is not.
    ZipUtils::setMaxInflatedSize(zeros.size());
    // Doubling 1000 gives 4096000 and then 8192000, so growth must be able to stop at the cap of
    // 4194304 itself.
    EXPECT_EQ(inflateAll(bomb, 1000).length, static_cast<int>(zeros.size()));
    ZipUtils::setMaxInflatedSize(zeros.size() - 1);
    EXPECT_EQ(inflateAll(bomb, 1000).length, 0);
}
