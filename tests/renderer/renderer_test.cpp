// Render commands and the batching renderer on the headless llvmpipe context:
// draw order by global z, merged draws counted through the GL access table,
// group queues, statistics and pixels read back; with and without vertex
// array objects.

#include "kite/foundation/Configuration.h"
#include "kite/renderer/GLApi.h"
#include "kite/renderer/GLProgram.h"
#include "kite/renderer/GLProgramCache.h"
#include "kite/renderer/GLProgramState.h"
#include "kite/renderer/GLStateCache.h"
#include "kite/renderer/Renderer.h"
#include "support/GLCallCounter.h"
#include "support/TestLoop.h"
#include "quad_test_support.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>
#include <xxhash.h>

#include <sys/resource.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace kite;
using test::quadAt;

namespace {

const test::RGBA kRed{255, 0, 0, 255};
const test::RGBA kGreen{0, 255, 0, 255};
const test::RGBA kBlue{0, 0, 255, 255};
const test::RGBA kClear{0, 0, 0, 0};

GLuint solidTexture(test::RGBA c)
{
    GLuint tex = 0;
    gl.GenTextures(1, &tex);
    GL::bindTexture2D(tex);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    const uint8_t px[4] = {c.r, c.g, c.b, c.a};
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
    return tex;
}

class RendererTest : public test::QuadTest {
protected:
    void SetUp() override
    {
        QuadTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) {
            return;
        }
        state = GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP);
        ASSERT_NE(state, nullptr);
        red = solidTexture(kRed);
        green = solidTexture(kGreen);
        blue = solidTexture(kBlue);
        renderer = std::make_unique<Renderer>();
        renderer->initGLView();
    }
    void TearDown() override
    {
        renderer.reset();
        GLuint names[3] = {red, green, blue};
        gl.DeleteTextures(3, names);
        GLProgramStateCache::destroyInstance();
        GLProgramCache::destroyInstance();
        GL::useProgram(0);
        GL::invalidateStateCache();
        gatherGPUInfo();
    }

    GLProgramState* state = nullptr;
    GLuint red = 0, green = 0, blue = 0;
    std::unique_ptr<Renderer> renderer;
};

TEST_P(RendererTest, AdjacentQuadsOfOneMaterialAreOneDrawACustomCommandSplitsThem)
{
    V3F_C4B_T2F_Quad quads[3] = {quadAt(0, 0, 10, 10), quadAt(20, 0, 30, 10), quadAt(40, 0, 50, 10)};
    QuadCommand q[3];
    for (int i = 0; i < 3; ++i) {
        q[i].init(0, red, state, BlendFunc::DISABLE, &quads[i], 1, Mat4::IDENTITY);
    }
    EXPECT_NE(q[0].getMaterialID(), 0u);
    {
        test::GLCallCounter counter;
        for (auto& c : q) {
            renderer->addCommand(&c);
        }
        renderer->render();
        EXPECT_EQ(counter.count("glDrawElements"), 1);
        EXPECT_EQ(counter.count("glUseProgram") + counter.count("glBindTexture"), 2);
    }
    EXPECT_EQ(renderer->getDrawnBatches(), 1);
    EXPECT_EQ(renderer->getDrawnVertices(), 18);
    for (int x : {5, 25, 45}) {
        EXPECT_TRUE(ctx().regionIs(x - 4, 1, 8, 8, kRed)) << x;
    }
    EXPECT_TRUE(ctx().regionIs(12, 1, 6, 8, kClear));

    CustomCommand custom;
    int customRuns = 0;
    custom.func = [&] { ++customRuns; };
    {
        test::GLCallCounter counter;
        renderer->addCommand(&q[0]);
        renderer->addCommand(&q[1]);
        renderer->addCommand(&custom);
        renderer->addCommand(&q[2]);
        renderer->render();
        EXPECT_EQ(counter.count("glDrawElements"), 2);
    }
    EXPECT_EQ(customRuns, 1);
    EXPECT_EQ(renderer->getDrawnBatches(), 2);
    EXPECT_EQ(renderer->getDrawnVertices(), 18);

    // A material change starts a new draw.
    q[1].init(0, green, state, BlendFunc::DISABLE, &quads[1], 1, Mat4::IDENTITY);
    renderer->addCommand(&q[0]);
    renderer->addCommand(&q[1]);
    renderer->addCommand(&q[2]);
    renderer->render();
    EXPECT_EQ(renderer->getDrawnBatches(), 3);
    EXPECT_TRUE(ctx().regionIs(21, 1, 8, 8, kGreen));
}

// Commands whose program state has uniforms of its own have no material to
// share: each sets its own state and is drawn apart, even next to an equal one.
TEST_P(RendererTest, CommandsWithUniformsAreNeverDrawnTogether)
{
    GLProgramState* own =
        GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_U_COLOR);
    ASSERT_NE(own, nullptr);
    own->setUniformVec4("u_color", Vec4(1, 1, 1, 1));
    V3F_C4B_T2F_Quad quads[4] = {quadAt(0, 0, 10, 10), quadAt(20, 0, 30, 10), quadAt(40, 0, 50, 10),
                                 quadAt(60, 0, 70, 10)};
    QuadCommand q[4];
    q[0].init(0, red, state, BlendFunc::DISABLE, &quads[0], 1, Mat4::IDENTITY);
    for (int i = 1; i < 4; ++i) {
        q[i].init(0, i == 3 ? green : red, own, BlendFunc::DISABLE, &quads[i], 1, Mat4::IDENTITY);
    }
    ASSERT_EQ(q[1].getMaterialID(), 0u);
    test::GLCallCounter counter;
    for (auto& c : q) {
        renderer->addCommand(&c);
    }
    renderer->render();
    EXPECT_EQ(counter.count("glDrawElements"), 4);
    EXPECT_EQ(renderer->getDrawnVertices(), 24);
    for (int x : {5, 25, 45}) {
        EXPECT_TRUE(ctx().regionIs(x - 4, 1, 8, 8, kRed)) << x;
    }
    EXPECT_TRUE(ctx().regionIs(61, 1, 8, 8, kGreen));
}

TEST_P(RendererTest, GlobalOrderDecidesWhatIsOnTop)
{
    V3F_C4B_T2F_Quad a = quadAt(0, 0, 64, 64);
    V3F_C4B_T2F_Quad b = quadAt(32, 32, 96, 96);
    QuadCommand top, bottom;
    // Added first but drawn last.
    top.init(2, red, state, BlendFunc::DISABLE, &a, 1, Mat4::IDENTITY);
    bottom.init(-1, blue, state, BlendFunc::DISABLE, &b, 1, Mat4::IDENTITY);
    renderer->addCommand(&top);
    renderer->addCommand(&bottom);
    renderer->render();
    EXPECT_TRUE(ctx().regionIs(40, 40, 16, 16, kRed));
    EXPECT_TRUE(ctx().regionIs(70, 70, 16, 16, kBlue));

    // Orders -1, 0, 0, 2, -3 run as -3, -1, 0, 0, 2 with the zeros in insertion order.
    std::vector<int> ran;
    CustomCommand c[5];
    const float orders[5] = {-1, 0, 0, 2, -3};
    for (int i = 0; i < 5; ++i) {
        c[i].init(orders[i]);
        c[i].func = [&ran, i] { ran.push_back(i); };
        renderer->addCommand(&c[i]);
    }
    renderer->render();
    EXPECT_EQ(ran, (std::vector<int>{4, 0, 1, 2, 3}));
}

TEST_P(RendererTest, ACommandLargerThanTheBufferIsDrawnInBufferLoads)
{
    const int total = Renderer::VBO_SIZE + 5;
    std::vector<V3F_C4B_T2F_Quad> quads(total, quadAt(0, 0, 4, 4));
    quads.back() = quadAt(100, 100, 110, 110);
    V3F_C4B_T2F_Quad first = quadAt(200, 200, 210, 210);
    QuadCommand before, big;
    before.init(0, green, state, BlendFunc::DISABLE, &first, 1, Mat4::IDENTITY);
    big.init(0, red, state, BlendFunc::DISABLE, quads.data(), total, Mat4::IDENTITY);
    renderer->addCommand(&before);
    renderer->addCommand(&big);
    test::GLCallCounter counter;
    renderer->render();
    // The buffered quad first, then the big command in two loads.
    EXPECT_EQ(counter.count("glDrawElements"), 3);
    EXPECT_EQ(renderer->getDrawnBatches(), 3);
    EXPECT_EQ(renderer->getDrawnVertices(), (total + 1) * 6);
    EXPECT_TRUE(ctx().regionIs(101, 101, 8, 8, kRed));
    EXPECT_TRUE(ctx().regionIs(201, 201, 8, 8, kGreen));
}

// Where the driver cannot map the ring, every quad goes through the staging
// array: a command that fills it to the last quad, and then some, still draws.
TEST_P(RendererTest, WithoutMappingAFullBatchGoesThroughTheStagingArray)
{
    const int total = Renderer::VBO_SIZE + 5;
    std::vector<V3F_C4B_T2F_Quad> quads(total, quadAt(0, 0, 4, 4));
    quads[Renderer::VBO_SIZE - 1] = quadAt(40, 40, 50, 50);
    quads.back() = quadAt(100, 100, 110, 110);
    QuadCommand big;
    big.init(0, blue, state, BlendFunc::DISABLE, quads.data(), total, Mat4::IDENTITY);
    renderer->addCommand(&big);
    test::GLCallCounter counter;  // puts the table back afterwards
    gl.MapBufferOES = nullptr;
    gl.UnmapBufferOES = nullptr;
    renderer->render();
    EXPECT_EQ(counter.count("glBufferSubData"), 2);
    EXPECT_EQ(counter.count("glDrawElements"), 2);
    EXPECT_TRUE(ctx().regionIs(41, 41, 8, 8, kBlue));
    EXPECT_TRUE(ctx().regionIs(101, 101, 8, 8, kBlue));
}

// Batches split by custom commands take successive stretches of the vertex
// ring and start again at its front when a full batch might not fit; every
// one is drawn from its own stretch, and nothing reallocates the buffer.
TEST_P(RendererTest, BatchesAreDrawnFromTheirOwnStretchOfTheRingAcrossWraps)
{
    // Batch A nearly fills a buffer load with quads of no area and one that
    // shows; B, C and D are small. Ring positions: frame 1 A 0, B 10921,
    // C 10922, D wraps to 0; frame 2 A 1, B 10922, C wraps to 0, D 3.
    std::vector<V3F_C4B_T2F_Quad> a(Renderer::VBO_SIZE - 1, quadAt(0, 0, 0, 0));
    a.back() = quadAt(0, 0, 32, 32);
    V3F_C4B_T2F_Quad b = quadAt(64, 0, 96, 32);
    V3F_C4B_T2F_Quad c[3] = {quadAt(128, 0, 160, 32), quadAt(128, 0, 160, 32), quadAt(128, 0, 160, 32)};
    V3F_C4B_T2F_Quad d = quadAt(192, 0, 224, 32);
    QuadCommand qa, qb, qc, qd;
    qa.init(0, red, state, BlendFunc::DISABLE, a.data(), static_cast<ssize_t>(a.size()), Mat4::IDENTITY);
    qb.init(0, green, state, BlendFunc::DISABLE, &b, 1, Mat4::IDENTITY);
    qc.init(0, blue, state, BlendFunc::DISABLE, c, 3, Mat4::IDENTITY);
    qd.init(0, green, state, BlendFunc::DISABLE, &d, 1, Mat4::IDENTITY);
    CustomCommand split[3];
    for (int frame = 0; frame < 2; ++frame) {
        gl.Clear(GL_COLOR_BUFFER_BIT);
        renderer->addCommand(&qa);
        renderer->addCommand(&split[0]);
        renderer->addCommand(&qb);
        renderer->addCommand(&split[1]);
        renderer->addCommand(&qc);
        renderer->addCommand(&split[2]);
        renderer->addCommand(&qd);
        test::GLCallCounter counter;
        renderer->render();
        EXPECT_EQ(counter.count("glDrawElements"), 4) << frame;
        EXPECT_EQ(counter.count("glBufferData"), 0) << frame;
        EXPECT_TRUE(ctx().regionIs(2, 2, 28, 28, kRed)) << frame;
        EXPECT_TRUE(ctx().regionIs(66, 2, 28, 28, kGreen)) << frame;
        EXPECT_TRUE(ctx().regionIs(130, 2, 28, 28, kBlue)) << frame;
        EXPECT_TRUE(ctx().regionIs(194, 2, 28, 28, kGreen)) << frame;
        EXPECT_TRUE(ctx().regionIs(34, 2, 28, 28, kClear)) << frame;
    }
}

// The driver allocates and frees its vertex-processing memory on every draw;
// once the first frames have grown the heap, steady frames of 10,000 quads
// must not fault pages in again on the drawing thread (the C library handing
// the freed memory back to the kernel after each frame made every frame clear
// and map it anew).
TEST_P(RendererTest, SteadyFramesDoNotFaultTheDriversMemoryIn)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps its own memory";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the sanitizer's allocator keeps its own memory";
#endif
#endif
    std::vector<V3F_C4B_T2F_Quad> quads;
    for (int i = 0; i < 10000; ++i) {
        const float x = static_cast<float>((i % 100) * 2);
        const float y = static_cast<float>((i / 100) * 2);
        quads.push_back(quadAt(x, y, x + 2, y + 2));
    }
    std::vector<QuadCommand> commands(quads.size());
    auto frame = [&] {
        gl.Clear(GL_COLOR_BUFFER_BIT);
        for (size_t i = 0; i < quads.size(); ++i) {
            commands[i].init(0, red, state, BlendFunc::ALPHA_PREMULTIPLIED, &quads[i], 1, Mat4::IDENTITY);
            renderer->addCommand(&commands[i]);
        }
        renderer->render();
        gl.Finish();
    };
    auto faults = [] {
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        return usage.ru_minflt + usage.ru_majflt;
    };
    for (int i = 0; i < 5; ++i) {
        frame();
    }
    const long before = faults();
    for (int i = 0; i < 20; ++i) {
        frame();
    }
    EXPECT_LT(faults() - before, 20);
    EXPECT_TRUE(ctx().regionIs(1, 1, 198, 198, kRed));
}

// What reaches the vertex buffer, whichever way it goes there: the bytes of
// glBufferSubData, or the start of the mapped buffer as it is unmapped.
struct UploadTap {
    static inline std::vector<V3F_C4B_T2F_Quad> quads;
    static inline size_t wanted = 0;
    static inline void* mapped = nullptr;

    static void GL_APIENTRY bufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, const void* data)
    {
        const auto* q = static_cast<const V3F_C4B_T2F_Quad*>(data);
        quads.assign(q, q + static_cast<size_t>(size) / sizeof(V3F_C4B_T2F_Quad));
        test::GLCallCounter::forwarded().BufferSubData(target, offset, size, data);
    }
    static void* GL_APIENTRY mapBuffer(GLenum target, GLenum access)
    {
        mapped = test::GLCallCounter::forwarded().MapBufferOES(target, access);
        return mapped;
    }
    static GLboolean GL_APIENTRY unmapBuffer(GLenum target)
    {
        const auto* q = static_cast<const V3F_C4B_T2F_Quad*>(mapped);
        quads.assign(q, q + wanted);
        return test::GLCallCounter::forwarded().UnmapBufferOES(target);
    }
};

// Quads reach the buffer moved by their command's transform exactly as
// Mat4::transformPoint moves a point, colour and texture coordinates as given.
TEST_P(RendererTest, QuadsAreUploadedTransformedToTheBit)
{
    // Rotated and scaled, with a z that depends on x and an x and y that
    // depend on z.
    Mat4 mv = Mat4::IDENTITY;
    mv.m[0] = 0.9946f;
    mv.m[1] = 0.6442f;
    mv.m[4] = -0.6442f;
    mv.m[5] = 0.7648f;
    mv.m[2] = 0.25f;
    mv.m[8] = -0.5f;
    mv.m[9] = 0.125f;
    mv.m[12] = 0.1f;
    mv.m[13] = -0.3f;
    mv.m[14] = 0.05f;
    std::vector<V3F_C4B_T2F_Quad> quads = {quadAt(3, 7, 50, 61), quadAt(100, 90, 101.5f, 240)};
    quads[1].tr.vertices.z = 0.75f;
    quads[1].bl.colors = Color4B(1, 2, 3, 4);
    quads[1].br.texCoords = Tex2F(0.25f, 0.125f);
    QuadCommand q;
    q.init(0, red, state, BlendFunc::DISABLE, quads.data(), static_cast<ssize_t>(quads.size()), mv);
    renderer->addCommand(&q);
    UploadTap::quads.clear();
    UploadTap::wanted = quads.size();
    {
        test::GLCallCounter counter;  // puts the table back afterwards
        gl.BufferSubData = UploadTap::bufferSubData;
        if (gl.MapBufferOES != nullptr) {
            gl.MapBufferOES = UploadTap::mapBuffer;
            gl.UnmapBufferOES = UploadTap::unmapBuffer;
        }
        renderer->render();
    }
    ASSERT_EQ(UploadTap::quads.size(), quads.size());
    for (size_t i = 0; i < quads.size(); ++i) {
        const V3F_C4B_T2F* in[4] = {&quads[i].tl, &quads[i].bl, &quads[i].tr, &quads[i].br};
        const V3F_C4B_T2F_Quad& got = UploadTap::quads[i];
        const V3F_C4B_T2F* out[4] = {&got.tl, &got.bl, &got.tr, &got.br};
        for (int v = 0; v < 4; ++v) {
            Vec3 expected;
            mv.transformPoint(in[v]->vertices, &expected);
            EXPECT_EQ(std::memcmp(&expected, &out[v]->vertices, sizeof(Vec3)), 0) << i << " " << v;
            EXPECT_EQ(std::memcmp(&in[v]->colors, &out[v]->colors, sizeof(Color4B)), 0) << i << " " << v;
            EXPECT_EQ(std::memcmp(&in[v]->texCoords, &out[v]->texCoords, sizeof(Tex2F)), 0) << i << " " << v;
        }
    }
}

TEST_P(RendererTest, GroupQueueIsDrawnAtTheGroupsPlace)
{
    V3F_C4B_T2F_Quad a = quadAt(0, 0, 64, 64);
    V3F_C4B_T2F_Quad b = quadAt(32, 0, 96, 64);
    V3F_C4B_T2F_Quad c = quadAt(64, 0, 128, 64);
    QuadCommand qa, qb, qc;
    qa.init(0, red, state, BlendFunc::DISABLE, &a, 1, Mat4::IDENTITY);
    qb.init(0, blue, state, BlendFunc::DISABLE, &b, 1, Mat4::IDENTITY);
    qc.init(0, blue, state, BlendFunc::DISABLE, &c, 1, Mat4::IDENTITY);
    GroupCommand group(renderer->getGroupCommandManager());
    group.init(0);
    renderer->addCommand(&qa);
    renderer->addCommand(&group);
    renderer->pushGroup(group.getRenderQueueID());
    renderer->addCommand(&qb);
    renderer->popGroup();
    renderer->addCommand(&qc);
    renderer->render();
    // qa before the group; qb and qc share a material and one draw.
    EXPECT_EQ(renderer->getDrawnBatches(), 2);
    EXPECT_TRUE(ctx().regionIs(2, 2, 28, 28, kRed));
    EXPECT_TRUE(ctx().regionIs(34, 2, 90, 28, kBlue));
}

// A command run inside a group's queue may make new render queues (a node
// drawn through a group of its own for the first time): the queues being
// walked move, and the walk goes on over what they held.
TEST_P(RendererTest, QueuesMadeWhileAGroupIsDrawnLeaveTheWalkIntact)
{
    V3F_C4B_T2F_Quad a = quadAt(0, 0, 32, 32);
    V3F_C4B_T2F_Quad b = quadAt(64, 0, 96, 32);
    V3F_C4B_T2F_Quad c = quadAt(128, 0, 160, 32);
    QuadCommand qa, qb, qc;
    qa.init(-1, red, state, BlendFunc::DISABLE, &a, 1, Mat4::IDENTITY);
    qb.init(0, green, state, BlendFunc::DISABLE, &b, 1, Mat4::IDENTITY);
    qc.init(1, blue, state, BlendFunc::DISABLE, &c, 1, Mat4::IDENTITY);
    CustomCommand grow;
    grow.func = [&] {
        for (int i = 0; i < 64; ++i) {
            renderer->createRenderQueue();
        }
    };
    GroupCommand group(renderer->getGroupCommandManager());
    group.init(0);
    renderer->addCommand(&group);
    renderer->pushGroup(group.getRenderQueueID());
    renderer->addCommand(&qa);
    renderer->addCommand(&grow);
    renderer->addCommand(&qb);
    renderer->addCommand(&qc);
    renderer->popGroup();
    renderer->render();
    EXPECT_EQ(renderer->getDrawnBatches(), 3);
    EXPECT_TRUE(ctx().regionIs(2, 2, 28, 28, kRed));
    EXPECT_TRUE(ctx().regionIs(66, 2, 28, 28, kGreen));
    EXPECT_TRUE(ctx().regionIs(130, 2, 28, 28, kBlue));
}

TEST_P(RendererTest, NothingIsQueuedWhileRenderingOrDrawnWithoutAView)
{
    auto noViewOwner = std::make_unique<Renderer>();
    Renderer& noView = *noViewOwner;
    CustomCommand c;
    int runs = 0;
    c.func = [&] { ++runs; };
    noView.addCommand(&c);
    noView.render();
    EXPECT_EQ(runs, 0);

    CustomCommand late;
    late.func = [&] { ++runs; };
    c.func = [&] {
        ++runs;
        renderer->addCommand(&late);
    };
    renderer->addCommand(&c);
    renderer->render();
    renderer->render();
    EXPECT_EQ(runs, 1);

    CustomCommand empty;
    renderer->addCommand(&empty);
    renderer->render();  // an empty callback does nothing
}

INSTANTIATE_TEST_SUITE_P(VAO, RendererTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? std::string("WithVAO") : std::string("NoVAO"); });

class RenderCommandTest : public RendererTest {};

TEST_P(RenderCommandTest, MaterialIdIsTheHashOfProgramTextureAndBlend)
{
    V3F_C4B_T2F_Quad quad;
    QuadCommand a, b, c;
    a.init(0, red, state, BlendFunc::ALPHA_PREMULTIPLIED, &quad, 1, Mat4::IDENTITY);
    b.init(5, red, state, BlendFunc::ALPHA_PREMULTIPLIED, &quad, 1, Mat4::IDENTITY);
    c.init(0, red, state, BlendFunc::ALPHA_NON_PREMULTIPLIED, &quad, 1, Mat4::IDENTITY);
    const uint32_t key[4] = {state->getGLProgram()->getProgram(), red, 1u, 0x0303u};
    EXPECT_EQ(a.getMaterialID(), XXH32(key, sizeof(key), 0));
    EXPECT_NE(a.getMaterialID(), 0u);
    EXPECT_EQ(a.getMaterialID(), b.getMaterialID());
    EXPECT_NE(a.getMaterialID(), c.getMaterialID());

    GLProgramState* ucolor =
        GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_U_COLOR);
    ASSERT_NE(ucolor, nullptr);
    ASSERT_GT(ucolor->getUniformCount(), 0);
    QuadCommand d;
    d.init(0, red, ucolor, BlendFunc::DISABLE, &quad, 1, Mat4::IDENTITY);
    EXPECT_EQ(d.getMaterialID(), 0u);
}

TEST_P(RenderCommandTest, GroupIndicesAreRecycled)
{
    GroupCommandManager* manager = renderer->getGroupCommandManager();
    auto g1 = std::make_unique<GroupCommand>(manager);
    auto g2 = std::make_unique<GroupCommand>(manager);
    auto g3 = std::make_unique<GroupCommand>(manager);
    int second = g2->getRenderQueueID();
    EXPECT_NE(g1->getRenderQueueID(), 0);
    EXPECT_NE(g1->getRenderQueueID(), second);
    g2.reset();
    GroupCommand g4(manager);
    EXPECT_EQ(g4.getRenderQueueID(), second);
    // No new queue was needed: the next fresh one is index 4.
    EXPECT_EQ(renderer->createRenderQueue(), 4);
}

TEST_P(RenderCommandTest, Visibility)
{
    test::TestLoop loop;
    loop.winSize = Size(480, 320);
    const Size size(100, 100);
    struct Case {
        float x, y;
        bool visible;
    } cases[] = {
        {190, 110, true},   // centred
        {480, 110, false},  // touching the right edge from outside
        {479, 110, true},
        {600, 110, false},
        {190, -100, false}, // touching the bottom edge from outside
    };
    for (const Case& c : cases) {
        Mat4 t;
        t.m[12] = c.x;
        t.m[13] = c.y;
        EXPECT_EQ(renderer->checkVisibility(t, size), c.visible) << c.x << "," << c.y;
    }
}

INSTANTIATE_TEST_SUITE_P(VAO, RenderCommandTest, ::testing::Values(false));

} // namespace
