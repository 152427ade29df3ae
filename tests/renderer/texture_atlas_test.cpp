// The texture atlas: its editing operations on a table of cases, and drawing
// on the headless context with and without vertex array objects, read back.

#include "kite/foundation/Configuration.h"
#include "kite/renderer/GLApi.h"
#include "kite/renderer/GLProgram.h"
#include "kite/renderer/GLProgramCache.h"
#include "kite/renderer/GLStateCache.h"
#include "kite/renderer/Renderer.h"
#include "kite/renderer/Texture2D.h"
#include "kite/renderer/TextureAtlas.h"
#include "support/GLCallCounter.h"
#include "quad_test_support.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace kite;
using test::quadAt;

namespace {

// A quad tagged by its first coordinate, for the editing cases.
V3F_C4B_T2F_Quad tagged(float tag)
{
    V3F_C4B_T2F_Quad q;
    // Only this coordinate carries the tag, and tags() reads nothing else. Zero is reserved for an
    // empty quad, so tags for real quads start at 1.
    q.tl.vertices.x = tag;
    return q;
}

// Spells the atlas as one character per quad: 0 becomes '0', 1 becomes 'A' and 5 becomes 'E'. It
// stops at getTotalQuads(), so slots beyond the count stay invisible even if they hold data.
std::string tags(TextureAtlas* atlas)
{
    std::string s;
    V3F_C4B_T2F_Quad* quads = atlas->getQuads();
    for (ssize_t i = 0; i < atlas->getTotalQuads(); ++i) {
        float t = quads[i].tl.vertices.x;
        s += t == 0 ? '0' : static_cast<char>('A' + static_cast<int>(t) - 1);
    }
    return s;
}

class TextureAtlasTest : public test::QuadTest {
protected:
    void SetUp() override
    {
        QuadTest::SetUp();
        // A failure or skip in the base SetUp only returns from that function, so it has to be
        // checked before GL is used here.
        if (HasFatalFailure() || IsSkipped()) {
            return;
        }
        const uint8_t red[4] = {255, 0, 0, 255};
        texture = new Texture2D();
        ASSERT_TRUE(texture->initWithData(red, 4, PixelFormat::RGBA8888, 1, 1, Size(1, 1)));
        atlas = new TextureAtlas();
        ASSERT_TRUE(atlas->initWithTexture(texture, 10));
        // Gives up the fixture's reference; from here the atlas keeps the texture alive. The
        // pointer stays usable, as in EditingOperations, only while the atlas exists.
        texture->release();
        program = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP);
        ASSERT_NE(program, nullptr);
        // Direct atlas draws use whatever program is current, so it is bound and given its
        // matrices once, before a test starts.
        program->use();
        program->setUniformsForBuiltins(Mat4::IDENTITY);
    }
    void TearDown() override
    {
        // Still null when SetUp stopped early, since TearDown runs in that case too.
        if (atlas) {
            atlas->release();
        }
        // One test makes a local renderer current, and it is gone by now; the global pointer must
        // not outlive it into the next test.
        Renderer::setCurrent(nullptr);
        GLProgramCache::destroyInstance();
        GL::useProgram(0);
        GL::invalidateStateCache();
        gatherGPUInfo();
    }

    Texture2D* texture = nullptr;
    TextureAtlas* atlas = nullptr;
    GLProgram* program = nullptr;
};

TEST_P(TextureAtlasTest, EditingOperations)
{
    // The edits start from ABCD with capacity 10. Updating index 5 raises the count to 6 and
    // leaves a gap at 4, hence ABCD0E. Moving 1,2 to 2 takes out BC, leaves AD and puts BC back at
    // index 2: ADBC. The tail move copies CD from 2 to 3 without changing the count, so D shows
    // only after the increase by 1: ABCCD.
    struct Case {
        const char* name;
        std::function<void(TextureAtlas*)> edit;
        std::string expected;
    } cases[] = {
        {"update past the end", [](TextureAtlas* a) { auto q = tagged(5); a->updateQuad(&q, 5); }, "ABCD0E"},
        {"insert at 0", [](TextureAtlas* a) { auto q = tagged(5); a->insertQuad(&q, 0); }, "EABCD"},
        {"remove 1 and 2", [](TextureAtlas* a) { a->removeQuadsAtIndex(1, 2); }, "AD"},
        {"remove one", [](TextureAtlas* a) { a->removeQuadAtIndex(0); }, "BCD"},
        {"move 3 to 0", [](TextureAtlas* a) { a->moveQuadsFromIndex(3, 1, 0); }, "DABC"},
        {"move 0 to 3", [](TextureAtlas* a) { a->moveQuadsFromIndex(0, 1, 3); }, "BCDA"},
        {"move 1,2 to 2", [](TextureAtlas* a) { a->moveQuadsFromIndex(1, 2, 2); }, "ADBC"},
        {"tail move", [](TextureAtlas* a) { a->moveQuadsFromIndex(2, 3); a->increaseTotalQuadsWith(1); }, "ABCCD"},
        {"fill empty", [](TextureAtlas* a) { a->fillWithEmptyQuadsFromIndex(1, 2); }, "A00D"},
        {"shrink", [](TextureAtlas* a) { EXPECT_TRUE(a->resizeCapacity(2)); }, "AB"},
        {"grow", [](TextureAtlas* a) { EXPECT_TRUE(a->resizeCapacity(20)); a->increaseTotalQuadsWith(1); }, "ABCD0"},
        {"out of range ignored",
         [](TextureAtlas* a) {
             auto q = tagged(5);
             // Each call just misses a bound: index 10 equals the capacity, 3 + 2 and 2 + 3 exceed
             // the 4 quads, and 4 + 7 = 11 exceeds the capacity. None may change the atlas, not
             // even partly.
             a->updateQuad(&q, 10);
             a->removeQuadsAtIndex(3, 2);
             a->moveQuadsFromIndex(0, 3, 2);
             a->increaseTotalQuadsWith(7);
         },
         "ABCD"},
        {"remove all", [](TextureAtlas* a) { a->removeAllQuads(); }, ""},
    };
    for (const Case& c : cases) {
        // A new atlas per case keeps one edit from affecting the next; the fixture's own atlas
        // stays empty, as its description confirms below.
        auto* a = new TextureAtlas();
        ASSERT_TRUE(a->initWithTexture(texture, 10));
        for (int i = 0; i < 4; ++i) {
            auto q = tagged(float(i + 1));
            a->updateQuad(&q, i);
        }
        c.edit(a);
        EXPECT_EQ(tags(a), c.expected) << c.name;
        a->release();
    }
    EXPECT_EQ(atlas->getDescription(), "<TextureAtlas | totalQuads = 0>");
    auto* bad = new TextureAtlas();
    EXPECT_FALSE(bad->initWithTexture(texture, TextureAtlas::MAX_CAPACITY + 1));
    bad->release();
}

TEST_P(TextureAtlasTest, DrawsUploadOnlyWhenDirtyAndNeverReadStaleQuads)
{
    auto renderer = std::make_unique<Renderer>();
    Renderer::setCurrent(renderer.get());
    for (int i = 0; i < 3; ++i) {
        // Quads are 20 pixels wide and start 40 apart, at 0, 40 and 80. The regions checked begin
        // 2 pixels inside, away from the edges.
        auto q = quadAt(float(i * 40), 0, float(i * 40 + 20), 20);
        atlas->updateQuad(&q, i);
    }
    {
        test::GLCallCounter counter;
        // Drawing zero quads must return before touching GL at all, even though the atlas has
        // changes waiting.
        atlas->drawNumberOfQuads(0, 0);
        EXPECT_EQ(counter.total(), 0);
    }
    // A partial draw of the first quad, then the whole atlas: the quads the
    // first draw did not show must still reach the buffer.
    atlas->drawNumberOfQuads(1, 0);
    EXPECT_TRUE(ctx().regionIs(2, 2, 16, 16, {255, 0, 0, 255}));
    EXPECT_TRUE(ctx().regionIs(42, 2, 16, 16, {0, 0, 0, 0}));
    {
        test::GLCallCounter counter;
        atlas->drawQuads();
        // No upload is expected, because the partial draw must already have sent all three quads.
        // Sending just the drawn one and marking the atlas as up to date would leave the other two
        // missing.
        EXPECT_EQ(counter.count("glBufferData") + counter.count("glBufferSubData") + counter.count("glMapBufferOES"),
                  0);
        EXPECT_EQ(counter.count("glDrawElements"), 1);
    }
    for (int x : {2, 42, 82}) {
        EXPECT_TRUE(ctx().regionIs(x, 2, 16, 16, {255, 0, 0, 255})) << x;
    }
    EXPECT_EQ(renderer->getDrawnBatches(), 2);
    // Six vertices per quad: 1 * 6 for the partial draw plus 3 * 6 for the whole one. The empty
    // draw adds neither a batch nor vertices.
    EXPECT_EQ(renderer->getDrawnVertices(), 24);

    // Growing keeps the quads; a batch command draws the atlas at its place.
    ASSERT_TRUE(atlas->resizeCapacity(40));
    auto q = quadAt(120, 0, 140, 20);
    // Index 3 equals the current count, so this insert appends, and the earlier quads keep their
    // places.
    atlas->insertQuad(&q, 3);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    renderer->initGLView();
    BatchCommand batch;
    batch.init(0, program, BlendFunc::DISABLE, atlas, Mat4::IDENTITY);
    // The command is passed by address and lives on the stack, so render() has to run before it
    // goes out of scope.
    renderer->addCommand(&batch);
    renderer->render();
    for (int x : {2, 42, 82, 122}) {
        EXPECT_TRUE(ctx().regionIs(x, 2, 16, 16, {255, 0, 0, 255})) << x;
    }
    EXPECT_EQ(renderer->getDrawnBatches(), 1);
}

// An edit after the first draw is written into the store the atlas already
// has: no new allocation in the driver, and the next draw shows the edit.
TEST_P(TextureAtlasTest, DirtyUploadsWriteIntoTheExistingStore)
{
    for (int i = 0; i < 2; ++i) {
        auto q = quadAt(float(i * 40), 0, float(i * 40 + 20), 20);
        atlas->updateQuad(&q, i);
    }
    // This first draw creates the buffer store; the counters in the loop start after it and so see
    // only later uploads.
    atlas->drawQuads();
    for (int frame = 1; frame <= 3; ++frame) {
        // Quad 1 moves 40 pixels right per frame: to 80, 120 and then 160. Its previous place,
        // frame * 40, must be empty after the clear, which shows that no old vertices were drawn.
        auto moved = quadAt(float(frame * 40 + 40), 0, float(frame * 40 + 60), 20);
        atlas->updateQuad(&moved, 1);
        gl.Clear(GL_COLOR_BUFFER_BIT);
        test::GLCallCounter counter;
        atlas->drawQuads();
        EXPECT_EQ(counter.count("glBufferData"), 0) << frame;
        // Either way of writing is accepted, but there must be exactly one write per changed
        // frame.
        EXPECT_EQ(counter.count("glBufferSubData") + counter.count("glMapBufferOES"), 1) << frame;
        EXPECT_TRUE(ctx().regionIs(2, 2, 16, 16, {255, 0, 0, 255})) << frame;
        EXPECT_TRUE(ctx().regionIs(frame * 40 + 42, 2, 16, 16, {255, 0, 0, 255})) << frame;
        EXPECT_TRUE(ctx().regionIs(frame * 40 + 2, 2, 16, 16, {0, 0, 0, 0})) << frame;
    }
}

// Runs the tests once with the parameter true and once with false. GoogleTest allows only letters,
// digits and underscores in these names.
INSTANTIATE_TEST_SUITE_P(VAO, TextureAtlasTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? std::string("WithVAO") : std::string("NoVAO"); });

} // namespace
