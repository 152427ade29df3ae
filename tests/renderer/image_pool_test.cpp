// The image pool: released images go back to a first-in first-out queue and
// come out again constructed afresh. Its own program, so no other test has
// filled the pool first.

#include "kite/renderer/Image.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kite;

TEST(ImagePool, ReleaseRecyclesOldestFirst)
{
    Image* a = Image::poolNew();
    Image* b = Image::poolNew();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const std::vector<unsigned char> px(16, 3);
    ASSERT_TRUE(a->initWithRawData(px.data(), 16, 2, 2, 8));
    const unsigned int idA = a->objectID;
    a->retain();
    a->release();
    EXPECT_EQ(a->getReferenceCount(), 1u);
    a->release();  // back to the pool
    b->release();

    Image* c = Image::poolNew();
    Image* d = Image::poolNew();
#if !KITE_NO_POOLS
    EXPECT_EQ(c, a);
    EXPECT_EQ(d, b);
#endif
    // A recycled image is a fresh one.
    EXPECT_NE(c->objectID, idA);
    EXPECT_EQ(c->getData(), nullptr);
    EXPECT_EQ(c->getFileType(), Image::Format::UNKNOWN);
    EXPECT_EQ(c->getRenderFormat(), PixelFormat::NONE);
    EXPECT_EQ(c->getReferenceCount(), 1u);
    c->release();
    d->release();
}
