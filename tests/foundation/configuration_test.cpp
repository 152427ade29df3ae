#include "kite/foundation/Configuration.h"

#include "support/GLTestContext.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <string>

using namespace kite;

namespace {

class ConfigurationTest : public ::testing::Test {
protected:
    void SetUp() override { Configuration::destroyInstance(); }
    void TearDown() override { Configuration::destroyInstance(); }
};

} // namespace

TEST_F(ConfigurationTest, DefaultsBeforeGathering)
{
    Configuration* config = Configuration::getInstance();
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(Configuration::getInstance(), config);
    EXPECT_EQ(config->getMaxTextureSize(), 0);
    EXPECT_FALSE(config->supportsNPOT());
    EXPECT_FALSE(config->supportsPVRTC());
    EXPECT_FALSE(config->supportsS3TC());
    EXPECT_FALSE(config->supportsATITC());
    EXPECT_FALSE(config->supportsBGRA8888());
    EXPECT_FALSE(config->supportsShareableVAO());
    EXPECT_FALSE(config->checkForGLExtension("GL_"));
    EXPECT_FALSE(config->checkForGLExtension(""));

    EXPECT_EQ(config->getValue("kite.version").asString(), "kite 3.1");
    EXPECT_EQ(std::string(engineVersion()), "kite 3.1");
    EXPECT_EQ(config->getValue("kite.build_type").asString(), "RELEASE");
    EXPECT_EQ(config->getValue("kite.compiled_with_profiler").getType(), Value::Type::BOOLEAN);
    EXPECT_FALSE(config->getValue("kite.compiled_with_profiler").asBool());
    EXPECT_TRUE(config->getValue("kite.compiled_with_gl_state_cache").asBool());

    const Value sixty(60);
    EXPECT_EQ(&config->getValue("kite.fps", sixty), &sixty);
    EXPECT_EQ(config->getValue("kite.fps", sixty).asInt(), 60);
    EXPECT_EQ(config->getValue("kite.gl.projection").getType(), Value::Type::NONE);

    std::string info = config->getInfo();
    EXPECT_EQ(info.rfind("\n{\n", 0), 0u);
    EXPECT_NE(info.find("\tkite.version: kite 3.1\n"), std::string::npos);
    EXPECT_EQ(info.find("gl.vendor"), std::string::npos);
}

TEST_F(ConfigurationTest, DestroyStartsAfresh)
{
    Configuration* first = Configuration::getInstance();
    first->retain();  // keep the old object alive to compare against
    Configuration::destroyInstance();
    Configuration* second = Configuration::getInstance();
    EXPECT_NE(first, second);
    EXPECT_EQ(second->getValue("kite.version").asString(), "kite 3.1");
    first->release();
}

TEST_F(ConfigurationTest, GathersFactsFromARealContext)
{
    test::GLTestContext& gl = test::GLTestContext::instance();
    ASSERT_TRUE(gl.ok()) << gl.error();
    ASSERT_TRUE(gl.makeCurrent());

    Configuration* config = Configuration::getInstance();
    config->gatherGPUInfo();

    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    EXPECT_GT(maxSize, 0);
    EXPECT_EQ(config->getMaxTextureSize(), maxSize);
    EXPECT_EQ(config->getValue("gl.max_texture_size").asInt(), maxSize);
    GLint units = 0;
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
    EXPECT_EQ(config->getValue("gl.max_texture_units").asInt(), units);
    EXPECT_EQ(config->getValue("gl.max_samples_allowed").getType(), Value::Type::INTEGER);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    EXPECT_EQ(config->getValue("gl.vendor").asString(),
              std::string(reinterpret_cast<const char*>(glGetString(GL_VENDOR))));
    EXPECT_FALSE(config->getValue("gl.renderer").asString().empty());
    EXPECT_FALSE(config->getValue("gl.version").asString().empty());
    EXPECT_TRUE(config->supportsNPOT());
    EXPECT_TRUE(config->getValue("gl.supports_NPOT").asBool());

    // Each flag agrees with a plain substring search of the driver's list.
    const std::string extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    auto has = [&](const char* name) { return extensions.find(name) != std::string::npos; };
    EXPECT_EQ(config->supportsS3TC(), has("GL_EXT_texture_compression_s3tc"));
    EXPECT_EQ(config->getValue("gl.supports_S3TC").asBool(), has("GL_EXT_texture_compression_s3tc"));
    EXPECT_EQ(config->getValue("gl.supports_ETC1").asBool(), has("GL_OES_compressed_ETC1_RGB8_texture"));
    EXPECT_EQ(config->supportsShareableVAO(), has("vertex_array_object"));
    EXPECT_EQ(config->supportsPVRTC(), has("GL_IMG_texture_compression_pvrtc"));
    EXPECT_EQ(config->supportsDiscardFramebuffer(), has("GL_EXT_discard_framebuffer"));
    // ETC is always decoded on the CPU, whatever the driver offers.
    EXPECT_FALSE(config->supportsETC());
    EXPECT_TRUE(config->checkForGLExtension("GL_"));
    EXPECT_FALSE(config->checkForGLExtension("GL_KITE_no_such_extension"));

    std::string info = config->getInfo();
    for (const char* key : {"gl.vendor", "gl.renderer", "gl.version", "gl.max_texture_size",
                            "gl.supports_vertex_array_object", "kite.version"}) {
        EXPECT_NE(info.find(std::string("\t") + key + ": "), std::string::npos) << key;
    }
}

TEST(GLTestContext, ClearsAndReadsBackPixels)
{
    test::GLTestContext& gl = test::GLTestContext::instance();
    ASSERT_TRUE(gl.ok()) << gl.error();
    ASSERT_TRUE(gl.makeCurrent());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 16, 16);
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    EXPECT_TRUE(gl.regionIs(0, 0, 16, 16, {255, 0, 0, 255}));
    EXPECT_TRUE(gl.regionIs(20, 20, 32, 32, {0, 0, 255, 255}));
    test::RGBA p = gl.pixelAt(gl.width() - 1, gl.height() - 1);
    EXPECT_EQ(p.b, 255);
    EXPECT_EQ(p.r, 0);
}
