// The texture pool: released textures (made by the pool, with new, or by the
// texture cache) go back to a first-in first-out queue and come out again
// constructed afresh. Its own program with one test, so that nothing else
// has filled the pool first.

#include "kite/foundation/Ref.h"
#include "kite/renderer/GLApi.h"
#include "kite/renderer/Image.h"
#include "kite/renderer/Texture2D.h"
#include "kite/renderer/TextureCache.h"
#include "support/GLTest.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kite;

using TexturePool = test::GLTest;

TEST_F(TexturePool, ReleasedTexturesAreRecycledOldestFirst)
{
    // A texture that got a GL name, one made with new, then one from the pool.
    Texture2D* a = Texture2D::poolNew();
    ASSERT_NE(a, nullptr);
    const std::vector<unsigned char> px(2 * 2 * 4, 200);
    ASSERT_TRUE(a->initWithData(px.data(), ssize_t(px.size()), PixelFormat::RGBA8888, 2, 2, Size(2, 2)));
    const GLuint name = a->getName();
    const unsigned int idA = a->objectID;
    auto* b = new Texture2D();
    Texture2D* c = Texture2D::poolNew();
    a->retain();
    a->release();
    EXPECT_EQ(a->getReferenceCount(), 1u);
    a->release();  // destroyed in place: its GL name is deleted
    EXPECT_EQ(gl.IsTexture(name), GL_FALSE);
    b->release();
    c->release();

    Texture2D* first = Texture2D::poolNew();
    Texture2D* second = Texture2D::poolNew();
    Texture2D* third = Texture2D::poolNew();
#if !KITE_NO_POOLS
    EXPECT_EQ(first, a);
    EXPECT_EQ(second, b);
    EXPECT_EQ(third, c);
#endif
    // A recycled texture is a fresh one.
    EXPECT_NE(first->objectID, idA);
    EXPECT_EQ(first->getName(), 0u);
    EXPECT_EQ(first->getPixelsWide(), 0);
    EXPECT_EQ(first->getReferenceCount(), 1u);
    first->release();
    second->release();
    third->release();
    Texture2D* again[3] = {Texture2D::poolNew(), Texture2D::poolNew(), Texture2D::poolNew()};
    for (Texture2D* t : again) {
        t->release();
    }

    // The cache's textures come from the pool and go back to it.
    auto* cache = new TextureCache();
    Image* image = Image::poolNew();
    ASSERT_TRUE(image->initWithRawData(px.data(), ssize_t(px.size()), 2, 2, 8));
    Texture2D* cached = nullptr;
    {
        AutoreleasePool frame("frame");
        cached = cache->addImage(image, "cached");
        ASSERT_NE(cached, nullptr);
    }
    image->release();
#if !KITE_NO_POOLS
    EXPECT_EQ(cached, again[0]);
#endif
    cache->removeTextureForKey("cached");
    Texture2D* recycled[3] = {Texture2D::poolNew(), Texture2D::poolNew(), Texture2D::poolNew()};
#if !KITE_NO_POOLS
    EXPECT_EQ(recycled[2], cached);
#endif
    for (Texture2D* t : recycled) {
        t->release();
    }
    cache->release();
}
