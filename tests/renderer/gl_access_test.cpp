// The GL access layer on the headless llvmpipe context: the driver's facts
// reach Configuration, the extension entries resolve, and the table reaches
// the driver.

#include "kite/foundation/Configuration.h"
#include "kite/renderer/GLApi.h"
#include "support/GLCallCounter.h"
#include "support/GLTestContext.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <string>

using namespace kite;

namespace {

// The context made current with no facts gathered and no configuration:
// gathering them is what these tests look at.
class GLAccessTest : public ::testing::Test {
protected:
    // Runs before each test of the fixture. Destroying the configuration here makes the test's own
    // getInstance() build a new one, so a value found later was put there by that test's
    // gatherGPUInfo() and not left by an earlier test.
    void SetUp() override
    {
        test::GLTestContext& ctx = test::GLTestContext::instance();
        // A fatal failure in SetUp makes gtest skip the test body, so the bodies may take a
        // current context for granted.
        ASSERT_TRUE(ctx.ok()) << ctx.error();
        ASSERT_TRUE(ctx.makeCurrent());
        Configuration::destroyInstance();
    }
    void TearDown() override { Configuration::destroyInstance(); }
};

} // namespace

TEST_F(GLAccessTest, GathersFactsFromARealContext)
{
    // The pointer is taken before the gathering and read after it, so gatherGPUInfo() has to fill
    // this very instance and not put another in its place.
    Configuration* config = Configuration::getInstance();
    gatherGPUInfo();

    GLint maxSize = 0;
    // The raw query is the yardstick: the getter and the named value must both agree with what the
    // driver itself reports.
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    EXPECT_GT(maxSize, 0);
    EXPECT_EQ(config->getMaxTextureSize(), maxSize);
    EXPECT_EQ(config->getValue("gl.max_texture_size").asInt(), maxSize);
    GLint units = 0;
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
    EXPECT_EQ(config->getValue("gl.max_texture_units").asInt(), units);
    // The sample count depends on the driver, so the check goes no further than the entry being
    // present as an integer.
    EXPECT_EQ(config->getValue("gl.max_samples_allowed").getType(), Value::Type::INTEGER);
    // A query with an enum the driver does not know would leave GL_INVALID_ENUM behind. Reading
    // the error here shows that the gathering and the queries above raised none.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    EXPECT_EQ(config->getValue("gl.vendor").asString(),
              std::string(reinterpret_cast<const char*>(glGetString(GL_VENDOR))));
    EXPECT_FALSE(config->getValue("gl.renderer").asString().empty());
    EXPECT_FALSE(config->getValue("gl.version").asString().empty());
    EXPECT_TRUE(config->supportsNPOT());
    EXPECT_TRUE(config->getValue("gl.supports_NPOT").asBool());

    // Each flag agrees with a plain substring search of the driver's list.
    const std::string extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    // find() takes any substring, so "vertex_array_object" is met by the longer name
    // GL_OES_vertex_array_object, whatever prefix it carries.
    auto has = [&](const char* name) { return extensions.find(name) != std::string::npos; };
    EXPECT_EQ(config->supportsS3TC(), has("GL_EXT_texture_compression_s3tc"));
    EXPECT_EQ(config->getValue("gl.supports_S3TC").asBool(), has("GL_EXT_texture_compression_s3tc"));
    EXPECT_EQ(config->getValue("gl.supports_ETC1").asBool(), has("GL_OES_compressed_ETC1_RGB8_texture"));
    EXPECT_EQ(config->supportsShareableVAO(), has("vertex_array_object"));
    EXPECT_EQ(config->supportsPVRTC(), has("GL_IMG_texture_compression_pvrtc"));
    EXPECT_EQ(config->supportsDiscardFramebuffer(), has("GL_EXT_discard_framebuffer"));
    EXPECT_EQ(config->supportsMapBuffer(), has("GL_OES_mapbuffer"));
    // ETC is always decoded on the CPU, whatever the driver offers.
    EXPECT_FALSE(config->supportsETC());
    // The bare prefix counts as found: checkForGLExtension accepts part of a name, unlike
    // resolveGLExtensions, which the next test shows to match whole names.
    EXPECT_TRUE(config->checkForGLExtension("GL_"));
    EXPECT_FALSE(config->checkForGLExtension("GL_KITE_no_such_extension"));

    std::string info = config->getInfo();
    for (const char* key : {"gl.vendor", "gl.renderer", "gl.version", "gl.max_texture_size",
                            "gl.supports_vertex_array_object", "kite.version"}) {
        // Each entry of the info text is a tab, the key, a colon and a space, then the value.
        // Searching with the tab and colon keeps a key from matching inside a longer one.
        EXPECT_NE(info.find(std::string("\t") + key + ": "), std::string::npos) << key;
    }
}

TEST_F(GLAccessTest, ExtensionEntriesFollowTheDriversList)
{
    gatherGPUInfo();
    Configuration* config = Configuration::getInstance();
    // Comparing two booleans checks both directions: an offered extension has its entry, and one
    // that is not offered leaves it null.
    EXPECT_EQ(gl.BindVertexArrayOES != nullptr, config->supportsShareableVAO());
    EXPECT_EQ(gl.MapBufferOES != nullptr, config->supportsMapBuffer());
    EXPECT_EQ(gl.DiscardFramebufferEXT != nullptr, config->supportsDiscardFramebuffer());

    // llvmpipe offers vertex array objects: the resolved entries work.
    ASSERT_TRUE(config->supportsShareableVAO());
    GLuint vao = 0;
    // The assertion above must come first, because without the extension these entries are null
    // and calling them would crash.
    gl.GenVertexArraysOES(1, &vao);
    EXPECT_NE(vao, 0u);
    gl.BindVertexArrayOES(vao);
    GLint bound = 0;
    // The binding is read back through plain GL, which proves that the resolved entry reached the
    // driver and not merely a stub that does nothing.
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING_OES, &bound);
    EXPECT_EQ(GLuint(bound), vao);
    gl.BindVertexArrayOES(0);
    gl.DeleteVertexArraysOES(1, &vao);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // Names are matched whole, and an extension the list lacks leaves its
    // entries null even though EGL hands out a stub for any name.
    resolveGLExtensions("GL_OES_vertex_array_object_x GL_OES_mapbuffer");
    // The first name in the list merely starts with the real one, so a substring search would have
    // left this entry set.
    EXPECT_EQ(gl.BindVertexArrayOES, nullptr);
    EXPECT_EQ(gl.GenVertexArraysOES, nullptr);
    EXPECT_NE(gl.MapBufferOES, nullptr);
    EXPECT_EQ(gl.DiscardFramebufferEXT, nullptr);
    // A null list acts like an empty one and clears what the previous call had resolved.
    resolveGLExtensions(nullptr);
    EXPECT_EQ(gl.MapBufferOES, nullptr);
    // The table is global and outlives this test, so it is resolved again from the driver's real
    // list before later tests use it.
    gatherGPUInfo();
    EXPECT_NE(gl.BindVertexArrayOES, nullptr);
}

TEST_F(GLAccessTest, CounterSeesEveryCallAndForwardsIt)
{
    // Declared outside the block so that the values can still be checked once the counter is gone.
    GLint viewport[4] = {};
    {
        // The counter works on the table for as long as it lives, so the block sets the span of
        // the counting. Calls have to go through gl.; a direct glViewport would not be seen.
        test::GLCallCounter counter;
        gl.Viewport(0, 0, 32, 16);
        gl.GetIntegerv(GL_VIEWPORT, viewport);
        gl.GetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(counter.count("glViewport"), 1);
        EXPECT_EQ(counter.count("glGetIntegerv"), 2);
        EXPECT_EQ(counter.count("glNoSuchFunction"), 0);
        // One glViewport and two glGetIntegerv make three.
        EXPECT_EQ(counter.total(), 3);
        counter.reset();
        EXPECT_EQ(counter.total(), 0);
    }
    // GL_VIEWPORT gives x, y, width and height, so elements 2 and 3 hold the 32 and 16 passed
    // above. They could not be there if the counter had swallowed the calls.
    EXPECT_EQ(viewport[2], 32);
    EXPECT_EQ(viewport[3], 16);
    // The table is back: nothing is wrapped any more.
    EXPECT_EQ(gl.Viewport, &glViewport);
    auto& ctx = test::GLTestContext::instance();
    // The viewport is context state shared with later tests, so it goes back to the full surface.
    gl.Viewport(0, 0, ctx.width(), ctx.height());
}

TEST(GLTestContext, ClearsAndReadsBackPixels)
{
    // This local hides the global function table of the same name, so the GL calls in this test
    // are the plain ones.
    test::GLTestContext& gl = test::GLTestContext::instance();
    ASSERT_TRUE(gl.ok()) << gl.error();
    ASSERT_TRUE(gl.makeCurrent());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The scissor box also limits glClear, so it is off for the blue clear to cover the whole
    // surface.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 16, 16);
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    // The arguments are x, y, width, height and colour. The second region starts at 20, clear of
    // the red square that ends at 15.
    EXPECT_TRUE(gl.regionIs(0, 0, 16, 16, {255, 0, 0, 255}));
    EXPECT_TRUE(gl.regionIs(20, 20, 32, 32, {0, 0, 255, 255}));
    // The last valid pixel is at width - 1 and height - 1. Finding it blue shows that the first
    // clear reached the far corner.
    test::RGBA p = gl.pixelAt(gl.width() - 1, gl.height() - 1);
    EXPECT_EQ(p.b, 255);
    EXPECT_EQ(p.r, 0);
}
