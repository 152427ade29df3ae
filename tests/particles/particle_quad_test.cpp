// Drawn particles on the headless context: quads written for live particles
// and read back as pixels, nothing queued without them, rotation, the eleven
// presets created, stepped and drawn, and the batch node's atlas ranges as
// systems come, change order and go, with the children and growth it refuses.

#include "kite/foundation/Log.h"
#include "kite/renderer/Texture2D.h"
#include "kite/renderer/TextureAtlas.h"
#include "kite/renderer/TextureCache.h"
#include "kite/particles/ParticleBatchNode.h"
#include "kite/particles/ParticleExamples.h"
#include "kite/particles/ParticleSystemQuad.h"
#include "scene/scene_test_support.h"
#include "support/GLCallCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>

#include <functional>
#include <string>
#include <vector>

namespace kite {
// Exact comparisons for the expectations below.
inline bool operator==(const Vec2& a, const Vec2& b)
{
    return a.x == b.x && a.y == b.y;
}
inline std::ostream& operator<<(std::ostream& out, const Vec2& v)
{
    return out << "(" << v.x << ", " << v.y << ")";
}
} // namespace kite

using namespace kite;
using namespace kite::test;

namespace {

int constantHalf()
{
    return 0x60000000;  // r = 0.5
}

class ParticleQuadTest : public SceneGLTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SceneGLTest::SetUp());
        ParticleSystem::setRandomSource(constantHalf);
        ASSERT_TRUE(writePng(bundle + "white.png", 8, 8, [](int, int) { return Pixel{255, 255, 255, 255}; }));
        ASSERT_TRUE(writePng(bundle + "other.png", 8, 8, [](int, int) { return Pixel{255, 0, 0, 255}; }));
        white = textures->addImage("white.png");
        ASSERT_NE(white, nullptr);
    }
    void TearDown() override
    {
        ParticleSystem::setRandomSource(nullptr);
        SceneGLTest::TearDown();
    }

    // Still white squares of `size` points: no motion, no variance, long lives.
    ParticleSystemQuad* still(int n, float size, Texture2D* texture)
    {
        ParticleSystemQuad* s = ParticleSystemQuad::createWithTotalParticles(n);
        s->setTexture(texture);
        s->setEmissionRate(1000);
        s->setLife(100);
        s->setDuration(ParticleSystem::DURATION_INFINITY);
        s->setStartColor(Color4F(1, 1, 1, 1));
        s->setEndColor(Color4F(1, 1, 1, 1));
        s->setStartSize(size);
        s->setEndSize(ParticleSystem::START_SIZE_EQUAL_TO_END_SIZE);
        return s;
    }

    Texture2D* white = nullptr;
};

TEST_F(ParticleQuadTest, LiveParticlesAreDrawnAsSquares)
{
    Node* root = Node::create();
    ParticleSystemQuad* s = still(1, 20, white);
    s->setPosition(Vec2(64, 64));
    root->addChild(s);

    // Nothing emitted yet: no command, nothing drawn.
    {
        GLCallCounter counter;
        drawFrame(root);
        EXPECT_EQ(counter.count("glDrawElements"), 0);
        EXPECT_TRUE(ctx().regionIs(54, 54, 20, 20, RGBA{0, 0, 0, 0}));
    }
    s->update(0.01f);
    ASSERT_EQ(s->getParticleCount(), 1);
    EXPECT_EQ(s->getParticleIdx(), 1);
    GLCallCounter counter;
    drawFrame(root);
    EXPECT_EQ(counter.count("glDrawElements"), 1);
    EXPECT_TRUE(ctx().regionIs(56, 56, 16, 16, RGBA{255, 255, 255, 255}));
    EXPECT_TRUE(ctx().regionIs(76, 56, 6, 16, RGBA{0, 0, 0, 0}));
    EXPECT_TRUE(ctx().regionIs(56, 76, 16, 6, RGBA{0, 0, 0, 0}));
    EXPECT_EQ(s->getDescription(), "<ParticleSystemQuad | Tag = -1, Total Particles = 1>");

    // A system without a texture draws nothing.
    ParticleSystemQuad* bare = ParticleSystemQuad::createWithTotalParticles(1);
    bare->setEmissionRate(1000);
    bare->setLife(10);
    bare->update(0.01f);
    EXPECT_EQ(bare->getParticleCount(), 1);
    Node* other = Node::create();
    other->addChild(bare);
    counter.reset();
    drawFrame(other);
    EXPECT_EQ(counter.count("glDrawElements"), 0);
}

// The bytes handed to glBufferSubData, and the buffer they went to.
struct SubDataTap {
    static inline std::vector<unsigned char> bytes;
    static inline GLint buffer = 0;
    static void GL_APIENTRY bufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, const void* data)
    {
        gl.GetIntegerv(GL_ARRAY_BUFFER_BINDING, &buffer);
        const auto* p = static_cast<const unsigned char*>(data);
        bytes.assign(p, p + size);
        GLCallCounter::forwarded().BufferSubData(target, offset, size, data);
    }
};

// Steps hand the quads to the renderer alone; the system's own GL buffer is
// written from the quad array when it is asked for.
TEST_F(ParticleQuadTest, TheOwnBufferIsWrittenOnlyWhenAskedFor)
{
    ParticleSystemQuad* s = still(3, 10, white);
    s->setPosition(Vec2(64, 64));
    {
        GLCallCounter counter;
        for (int i = 0; i < 3; ++i) {
            s->update(0.01f);
        }
        EXPECT_EQ(s->getParticleCount(), 3);
        EXPECT_EQ(counter.count("glBufferSubData") + counter.count("glBufferData") + counter.count("glMapBufferOES"),
                  0);
    }
    SubDataTap::bytes.clear();
    GLuint vbo = 0;
    const auto original = gl.BufferSubData;
    {
        GLCallCounter counter;
        gl.BufferSubData = SubDataTap::bufferSubData;
        vbo = s->getVertexBuffer();
    }
    // The counter keeps entries replaced while it lived: put the tap away, or
    // a later counter would wrap it and the tap would forward to itself.
    gl.BufferSubData = original;
    EXPECT_NE(vbo, 0u);
    EXPECT_EQ(SubDataTap::buffer, static_cast<GLint>(vbo));
    ASSERT_EQ(SubDataTap::bytes.size(), 3 * sizeof(V3F_C4B_T2F_Quad));
    EXPECT_EQ(std::memcmp(SubDataTap::bytes.data(), s->getQuads(), SubDataTap::bytes.size()), 0);
}

TEST_F(ParticleQuadTest, RotatedQuadsTurnClockwise)
{
    ParticleSystemQuad* s = still(1, 2, white);
    s->setStartSpin(90);
    s->setEndSpin(90);
    s->update(0.01f);
    const V3F_C4B_T2F_Quad& q = s->getQuads()[0];
    EXPECT_NEAR(q.bl.vertices.x, -1.0f, 1e-5);
    EXPECT_NEAR(q.bl.vertices.y, 1.0f, 1e-5);
    EXPECT_NEAR(q.tr.vertices.x, 1.0f, 1e-5);
    EXPECT_NEAR(q.tr.vertices.y, -1.0f, 1e-5);
    // Premultiplied or not, a white opaque particle writes white.
    EXPECT_EQ(q.bl.colors.r, 255);
    EXPECT_EQ(q.bl.colors.a, 255);
    // The whole texture on every quad: v grows from the top row.
    EXPECT_EQ(q.tl.texCoords.u, 0.0f);
    EXPECT_EQ(q.tl.texCoords.v, 0.0f);
    EXPECT_EQ(q.br.texCoords.u, 1.0f);
    EXPECT_EQ(q.br.texCoords.v, 1.0f);
}

TEST_F(ParticleQuadTest, BlendingFollowsTheTextureAndRectsSetTheCoordinates)
{
    std::vector<uint8_t> px(16 * 16 * 4, 255);
    Texture2D* raw = Texture2D::poolNew();
    ASSERT_TRUE(raw->initWithData(px.data(), static_cast<ssize_t>(px.size()), PixelFormat::RGBA8888, 16, 16,
                                  Size(16, 16)));
    ASSERT_FALSE(raw->hasPremultipliedAlpha());
    auto same = [](const BlendFunc& a, const BlendFunc& b) { return a.src == b.src && a.dst == b.dst; };

    ParticleSystemQuad* s = ParticleSystemQuad::createWithTotalParticles(2);
    EXPECT_TRUE(same(s->getBlendFunc(), BlendFunc::ALPHA_PREMULTIPLIED));
    s->setTexture(raw);
    EXPECT_TRUE(same(s->getBlendFunc(), BlendFunc::ALPHA_NON_PREMULTIPLIED));
    EXPECT_FALSE(s->isOpacityModifyRGB());
    s->setBlendAdditive(true);
    EXPECT_TRUE(s->isBlendAdditive());
    s->setBlendAdditive(false);
    EXPECT_TRUE(same(s->getBlendFunc(), BlendFunc::ALPHA_NON_PREMULTIPLIED));
    // Asking for the premultiplied pair with a straight-alpha texture turns it back.
    s->setBlendFunc(BlendFunc::ALPHA_PREMULTIPLIED);
    EXPECT_TRUE(same(s->getBlendFunc(), BlendFunc::ALPHA_NON_PREMULTIPLIED));

    // A rect in points, turned into pixels by the content scale.
    s->setTextureWithRect(raw, Rect(4, 8, 4, 4));
    for (int i = 0; i < 2; ++i) {
        const V3F_C4B_T2F_Quad& q = s->getQuads()[i];
        EXPECT_EQ(q.tl.texCoords.u, 0.25f);
        EXPECT_EQ(q.tl.texCoords.v, 0.5f);
        EXPECT_EQ(q.br.texCoords.u, 0.5f);
        EXPECT_EQ(q.br.texCoords.v, 0.75f);
    }
    loop.contentScaleFactor = 2;
    s->setTextureWithRect(raw, Rect(2, 4, 2, 2));
    EXPECT_EQ(s->getQuads()[1].tl.texCoords.u, 0.25f);
    EXPECT_EQ(s->getQuads()[1].br.texCoords.v, 0.75f);
    loop.contentScaleFactor = 1;
    raw->release();
}

TEST_F(ParticleQuadTest, EveryPresetIsMadeSteppedAndDrawn)
{
    loop.winSize = Size(kSize, kSize);
    struct Case {
        const char* name;
        std::function<ParticleSystemQuad*()> make;
        int count;
        bool additive;
    };
    const std::vector<Case> cases = {
        {"Fire", [] { return ParticleFire::create(); }, 250, true},
        {"Fireworks", [] { return ParticleFireworks::create(); }, 1500, false},
        {"Sun", [] { return ParticleSun::create(); }, 350, true},
        {"Galaxy", [] { return ParticleGalaxy::create(); }, 200, true},
        {"Flower", [] { return ParticleFlower::create(); }, 250, true},
        {"Meteor", [] { return ParticleMeteor::create(); }, 150, true},
        {"Spiral", [] { return ParticleSpiral::create(); }, 500, false},
        {"Explosion", [] { return ParticleExplosion::create(); }, 700, false},
        {"Smoke", [] { return ParticleSmoke::create(); }, 200, false},
        {"Snow", [] { return ParticleSnow::create(); }, 700, false},
        {"Rain", [] { return ParticleRain::create(); }, 1000, false},
    };
    Texture2D* shared = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParticleSystemQuad* s = c.make();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->getTotalParticles(), c.count);
        EXPECT_EQ(s->isBlendAdditive(), c.additive);
        EXPECT_EQ(s->getEndSize(), -1.0f);
        ASSERT_NE(s->getTexture(), nullptr);
        if (shared == nullptr) {
            shared = s->getTexture();
        }
        EXPECT_EQ(s->getTexture(), shared);
        // Centred, so that what falls from above the window is seen too.
        s->setPosition(Vec2(kSize / 2, kSize / 2));
        Node* root = Node::create();
        root->addChild(s);
        for (int i = 0; i < 30; ++i) {
            s->update(1.0f / 30);
        }
        EXPECT_GT(s->getParticleCount(), 0);
        drawFrame(root);
        const std::vector<uint8_t> pixels = ctx().readPixels(0, 0, kSize, kSize);
        int lit = 0;
        for (size_t i = 0; i < pixels.size(); i += 4) {
            lit += pixels[i] + pixels[i + 1] + pixels[i + 2] > 30;
        }
        EXPECT_GT(lit, 4);
    }
    EXPECT_EQ(textures->getTextureForKey(kParticleBuiltinTextureKey), shared);

    // Values that depend on the window: fire sits at (W/2, 60), snow above it.
    EXPECT_EQ(ParticleFire::create()->getPosition(), Vec2(128, 60));
    ParticleSnow* snow = ParticleSnow::createWithTotalParticles(10);
    EXPECT_EQ(snow->getPosition(), Vec2(128, 266));
    EXPECT_EQ(snow->getPosVar(), Vec2(128, 0));
    EXPECT_EQ(snow->getEmissionRate(), 10.0f);
    // The sun keeps its additive blend, set before the texture.
    ParticleSun* sun = ParticleSun::create();
    EXPECT_FALSE(sun->isOpacityModifyRGB());
    EXPECT_EQ(sun->getBlendFunc().src, BlendFunc::ADDITIVE.src);
    EXPECT_EQ(sun->getBlendFunc().dst, BlendFunc::ADDITIVE.dst);
    EXPECT_EQ(ParticleFire::createWithTotalParticles(30)->getEmissionRate(), 10.0f);
    EXPECT_EQ(ParticleFireworks::create()->getPosVar(), Vec2(0, 0));
}

TEST_F(ParticleQuadTest, AnExplosionEmitsEverythingAtOnceAndEndsEmpty)
{
    ParticleExplosion* e = ParticleExplosion::create();
    EXPECT_FLOAT_EQ(e->getEmissionRate(), 7000.0f);
    for (int i = 0; i < 5; ++i) {
        e->update(1.0f / 30);
    }
    // 7000 a second for 0.1 s: all but what rounding leaves in the counter.
    const int emitted = e->getParticleCount();
    EXPECT_GE(emitted, 699);
    EXPECT_FALSE(e->isActive());
    e->update(1.0f / 30);
    EXPECT_LE(e->getParticleCount(), emitted);
    for (int i = 0; i < 300; ++i) {  // lives of at most 7 s
        e->update(1.0f / 30);
    }
    EXPECT_EQ(e->getParticleCount(), 0);
    e->update(1);
    EXPECT_EQ(e->getParticleCount(), 0);
}

TEST_F(ParticleQuadTest, BatchRangesFollowTheChildOrder)
{
    ParticleBatchNode* batch = ParticleBatchNode::createWithTexture(white, 10);
    ParticleSystemQuad* a = still(100, 4, white);
    ParticleSystemQuad* b = still(100, 4, white);
    ParticleSystemQuad* c = still(100, 4, white);
    batch->addChild(a, 0);
    batch->addChild(b, 0);
    batch->addChild(c, -1);
    TextureAtlas* atlas = batch->getTextureAtlas();
    EXPECT_EQ(atlas->getTotalQuads(), 300);
    EXPECT_EQ(c->getAtlasIndex(), 0);
    EXPECT_EQ(a->getAtlasIndex(), 100);
    EXPECT_EQ(b->getAtlasIndex(), 200);
    EXPECT_EQ(a->getBatchNode(), batch);
    EXPECT_EQ(a->getQuads(), nullptr);

    // Each system writes into its own range.
    a->setPosition(Vec2(10, 0));
    b->setPosition(Vec2(20, 0));
    c->setPosition(Vec2(30, 0));
    for (ParticleSystemQuad* s : {a, b, c}) {
        s->update(0.05f);
        EXPECT_EQ(s->getParticleCount(), 50);
    }
    auto centreX = [&](int quad) {
        const V3F_C4B_T2F_Quad& q = atlas->getQuads()[quad];
        return (q.bl.vertices.x + q.br.vertices.x) / 2;
    };
    EXPECT_FLOAT_EQ(centreX(0), 30);
    EXPECT_FLOAT_EQ(centreX(100), 10);
    EXPECT_FLOAT_EQ(centreX(249), 20);
    EXPECT_FLOAT_EQ(centreX(260), 0);  // not alive yet: still empty

    // Reordering to the same z changes nothing; to the end moves the quads.
    batch->reorderChild(c, -1);
    EXPECT_EQ(c->getAtlasIndex(), 0);
    batch->reorderChild(c, 5);
    EXPECT_EQ(a->getAtlasIndex(), 0);
    EXPECT_EQ(b->getAtlasIndex(), 100);
    EXPECT_EQ(c->getAtlasIndex(), 200);
    EXPECT_FLOAT_EQ(centreX(0), 10);
    EXPECT_FLOAT_EQ(centreX(200), 30);

    // Removing one keeps the rest packed and renumbered.
    batch->removeChild(a, true);
    EXPECT_EQ(atlas->getTotalQuads(), 200);
    EXPECT_EQ(b->getAtlasIndex(), 0);
    EXPECT_EQ(c->getAtlasIndex(), 100);
    EXPECT_FLOAT_EQ(centreX(0), 20);
    EXPECT_FLOAT_EQ(centreX(100), 30);
    EXPECT_EQ(a->getBatchNode(), nullptr);
    EXPECT_NE(a->getQuads(), nullptr);

    // Particles that die in a batch collapse their quads.
    EXPECT_FLOAT_EQ(atlas->getQuads()[100].tr.vertices.x, 32);
    c->setLife(0.01f);
    c->resetSystem();
    c->update(0.02f);
    EXPECT_EQ(c->getParticleCount(), 0);
    for (int i : {100, 149}) {
        const V3F_C4B_T2F_Quad& dead = atlas->getQuads()[i];
        EXPECT_EQ(dead.tr.vertices.x, 0.0f);
        EXPECT_EQ(dead.bl.vertices.y, 0.0f);
    }
}

TEST_F(ParticleQuadTest, ABatchRefusesOtherTexturesOverflowAndResizedSystems)
{
    ParticleBatchNode* batch = ParticleBatchNode::createWithTexture(white, 10);
    takeLog();
    Texture2D* red = textures->addImage("other.png");
    ParticleSystemQuad* foreign = still(10, 4, red);
    batch->addChild(foreign);
    EXPECT_EQ(foreign->getParent(), nullptr);
    EXPECT_NE(takeLog().find("texture"), std::string::npos);

    // The atlas cannot address more than MAX_CAPACITY quads: the second
    // system is refused whole instead of being given a short range.
    ParticleSystemQuad* big = still(10000, 4, white);
    big->setEmissionRate(1e6f);
    ParticleSystemQuad* tooBig = still(10000, 4, white);
    batch->addChild(big);
    batch->addChild(tooBig);
    EXPECT_EQ(big->getParent(), batch);
    EXPECT_EQ(tooBig->getParent(), nullptr);
    EXPECT_EQ(tooBig->getBatchNode(), nullptr);
    EXPECT_EQ(batch->getTextureAtlas()->getTotalQuads(), 10000);
    EXPECT_NE(takeLog().find("resizing TextureAtlas capacity from [10000] to [20000]"), std::string::npos);

    // A batched system keeps its count: the batch reserved exactly that.
    big->setTotalParticles(12000);
    EXPECT_EQ(big->getTotalParticles(), 10000);
    EXPECT_NE(takeLog().find("keeps its count"), std::string::npos);
    big->update(1);
    EXPECT_EQ(big->getParticleCount(), 10000);

    // Standalone again, it may grow, and its quads with it.
    batch->removeChild(big, true);
    big->setTotalParticles(12000);
    EXPECT_EQ(big->getTotalParticles(), 12000);
    big->update(1);
    EXPECT_EQ(big->getParticleCount(), 12000);
}

TEST_F(ParticleQuadTest, ABatchWhoseAtlasCannotBeMadeIsNotCreated)
{
    // Capacities the atlas refuses fail the creation, by texture or by file.
    for (int capacity : {-1, static_cast<int>(TextureAtlas::MAX_CAPACITY) + 1}) {
        EXPECT_EQ(ParticleBatchNode::createWithTexture(white, capacity), nullptr) << capacity;
        EXPECT_EQ(ParticleBatchNode::create("white.png", capacity), nullptr) << capacity;
    }
    ParticleBatchNode* full = ParticleBatchNode::createWithTexture(white, static_cast<int>(TextureAtlas::MAX_CAPACITY));
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->getTextureAtlas()->getCapacity(), TextureAtlas::MAX_CAPACITY);
    ASSERT_NE(ParticleBatchNode::createWithTexture(white, 0), nullptr);

    // A missing image is no failure: the batch gets the cache's placeholder.
    ParticleBatchNode* missing = ParticleBatchNode::create("missing.png", 4);
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->getTexture(), TextureCache::placeholderTexture());
    takeLog();
}

TEST_F(ParticleQuadTest, ABatchDrawsItsSystemsInOneCall)
{
    Node* root = Node::create();
    ParticleBatchNode* batch = ParticleBatchNode::createWithTexture(white, 2);
    root->addChild(batch);
    ParticleSystemQuad* left = still(1, 20, white);
    ParticleSystemQuad* right = still(1, 20, white);
    left->setPosition(Vec2(64, 64));
    right->setPosition(Vec2(192, 64));
    batch->addChild(left);
    batch->addChild(right);
    left->update(0.01f);
    right->update(0.01f);
    GLCallCounter counter;
    drawFrame(root);
    EXPECT_EQ(counter.count("glDrawElements"), 1);
    EXPECT_TRUE(ctx().regionIs(56, 56, 16, 16, RGBA{255, 255, 255, 255}));
    EXPECT_TRUE(ctx().regionIs(184, 56, 16, 16, RGBA{255, 255, 255, 255}));
    EXPECT_TRUE(ctx().regionIs(100, 56, 40, 16, RGBA{0, 0, 0, 0}));
}

} // namespace
