// The JPEG XR decoder on small fixtures (tests/data/images, made with
// libjxr-tools): every 8-bit RGB layout it takes, the layouts it refuses,
// sizes that are no multiple of the 16-pixel macroblock, and inputs that are
// no codestream at all.

#include "kite/renderer/JXRDecoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
using Pixel = std::vector<int>;

// A file that cannot be opened gives an empty vector, not an error, so the tests assert that the
// bytes are not empty before they trust a result.
Bytes fixture(const std::string& name)
{
    std::ifstream in(std::string(KITE_TEST_DATA_DIR) + "/images/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Rows are packed with no padding, four bytes to a pixel: in a 20-pixel-wide image, (19, 17)
// starts at byte (17 * 20 + 19) * 4 = 1436. The caller keeps x and y inside the image, as nothing
// is checked here.
Pixel at(const kite::JXRDecoded& d, int x, int y)
{
    const unsigned char* p = d.pixels + (size_t(y) * size_t(d.width) + size_t(x)) * 4;
    return {p[0], p[1], p[2], p[3]};
}

} // namespace

TEST(JXRDecoder, EightBitRgbLayoutsBecomeRgba)
{
    struct Case {
        const char* file;
        int width, height;
        // Expected alpha at the top left, top right, bottom left and bottom right corners, in that
        // order.
        Pixel alphas;
    } cases[] = {
        {"rgb.jxr", 16, 16, {255, 255, 255, 255}},         // 24bppBGR
        {"rgba.jxr", 16, 16, {255, 128, 64, 0}},           // 32bppBGRA, planar alpha
        {"jxr_rgb24.jxr", 20, 18, {255, 255, 255, 255}},   // 24bppRGB, partial macroblocks
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes file = fixture(c.file);
        ASSERT_FALSE(file.empty());
        kite::JXRDecoded d;
        ASSERT_TRUE(kite::decodeJXRImage(file.data(), file.size(), &d));
        // Fatal, because the corner reads below would leave the buffer if the size were wrong.
        ASSERT_EQ(d.width, c.width);
        ASSERT_EQ(d.height, c.height);
        EXPECT_FALSE(d.premultiplied);
        const int right = c.width - 1, bottom = c.height - 1;
        EXPECT_EQ(at(d, 0, 0), (Pixel{255, 0, 0, c.alphas[0]}));
        EXPECT_EQ(at(d, right, 0), (Pixel{0, 255, 0, c.alphas[1]}));
        EXPECT_EQ(at(d, 0, bottom), (Pixel{0, 0, 255, c.alphas[2]}));
        // For rgba.jxr alpha is 0 here while red and green stay 255, which holds only if colour is
        // not multiplied by alpha.
        EXPECT_EQ(at(d, right, bottom), (Pixel{255, 255, 0, c.alphas[3]}));
        // The pixels belong to the caller and are released with free, not delete.
        std::free(d.pixels);
    }
}

TEST(JXRDecoder, OtherLayoutsAndNonCodestreamsFail)
{
    Bytes header = fixture("rgb.jxr");
    header.resize(32);
    Bytes zeros(64, 0);
    Bytes tiff = {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0};
    struct Case {
        const char* what;
        Bytes data;
    } cases[] = {
        {"8-bit grey", fixture("jxr_grey8.jxr")},
        {"16-bit channels", fixture("jxr_rgb48.jxr")},
        {"5-6-5 packed", fixture("jxr_bgr565.jxr")},
        {"header only", header},
        {"zeros", zeros},
        {"a TIFF header", tiff},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Empty input is refused as well, so a missing fixture would otherwise pass as a refused
        // layout.
        ASSERT_FALSE(c.data.empty());
        kite::JXRDecoded d;
        EXPECT_FALSE(kite::decodeJXRImage(c.data.data(), c.data.size(), &d));
        // A failed decode leaves no buffer behind, hence no free in this loop.
        EXPECT_EQ(d.pixels, nullptr);
        EXPECT_EQ(d.width, 0);
    }
    kite::JXRDecoded d;
    const Bytes good = fixture("rgb.jxr");
    EXPECT_FALSE(kite::decodeJXRImage(nullptr, 10, &d));
    EXPECT_FALSE(kite::decodeJXRImage(good.data(), 0, &d));
    EXPECT_FALSE(kite::decodeJXRImage(good.data(), good.size(), nullptr));
}
