// Image decoding paths that depend on what the GPU reports: with a real GL
// context the configuration learns the driver's extensions, and compressed
// files the GPU can sample keep their blocks.

#include "kite/foundation/Configuration.h"
#include "kite/renderer/Image.h"
#include "support/GLTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace kite;

namespace {

using Bytes = std::vector<unsigned char>;

void putLE32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
    }
}

class ImageGpu : public test::GLTest {};

} // namespace

TEST_F(ImageGpu, NonPowerOfTwoPvrOnceTheDriverIsKnown)
{
    ASSERT_TRUE(Configuration::getInstance()->supportsNPOT());
    Bytes file(52 + 3 * 3 * 4, 0);
    putLE32(file, 0, 52);
    putLE32(file, 4, 3);
    putLE32(file, 8, 3);
    putLE32(file, 16, 0x12);
    putLE32(file, 20, 36);
    std::memcpy(file.data() + 44, "PVR!", 4);
    Image* img = Image::poolNew();
    EXPECT_TRUE(img->initWithImageData(file.data(), ssize_t(file.size())));
    EXPECT_EQ(img->getWidth(), 3);
    EXPECT_EQ(img->getNumberOfMipmaps(), 1);
    img->release();
}

TEST_F(ImageGpu, S3tcKeepsItsBlocksWhenTheGpuTakesThem)
{
    if (!Configuration::getInstance()->supportsS3TC()) {
        GTEST_SKIP() << "driver without GL_EXT_texture_compression_s3tc";
    }
    // DXT5 8x8, three levels: 4 + 1 + 1 blocks of 16 bytes.
    Bytes file(128, 0);
    std::memcpy(file.data(), "DDS ", 4);
    putLE32(file, 12, 8);
    putLE32(file, 16, 8);
    putLE32(file, 28, 3);
    std::memcpy(file.data() + 84, "DXT5", 4);
    for (int i = 0; i < 6 * 16; ++i) {
        file.push_back(uint8_t(i));
    }
    Image* img = Image::poolNew();
    ASSERT_TRUE(img->initWithImageData(file.data(), ssize_t(file.size())));
    EXPECT_EQ(img->getRenderFormat(), PixelFormat::S3TC_DXT5);
    EXPECT_EQ(img->getDataLen(), 96);
    ASSERT_EQ(img->getNumberOfMipmaps(), 3);
    EXPECT_EQ(img->getMipmaps()[0].len, 64);
    EXPECT_EQ(img->getMipmaps()[1].len, 16);
    EXPECT_EQ(img->getMipmaps()[2].len, 16);
    EXPECT_EQ(img->getMipmaps()[1].address, img->getData() + 64);
    EXPECT_EQ(img->getData()[95], 95);
    // Not in the pixel-format table: no bits per pixel, not "compressed".
    EXPECT_EQ(img->getBitPerPixel(), 0);
    EXPECT_FALSE(img->isCompressed());
    img->release();
}
