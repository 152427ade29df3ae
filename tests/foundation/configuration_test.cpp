/*
 * Checks the Configuration singleton before any driver facts are known, after it is destroyed, and
 * after facts are handed in through setGPUInfo; no GL context is needed. The include order
 * matters: the foundation headers come first and the preprocessor check follows before gtest, so a
 * GL or EGL macro seen there can have come only through them. The fixture destroys the instance
 * around each test, so values set in one do not reach the next.
 */
#include "kite/foundation/Configuration.h"
#include "kite/foundation/Types.h"

// The foundation knows no GL: its headers bring in no GL header.
#if defined(GL_ES_VERSION_2_0) || defined(__gl2_h_) || defined(EGL_VERSION_1_0)
#error "a foundation header includes a GL or EGL header"
#endif

#include <gtest/gtest.h>

#include <string>

using namespace kite;

namespace {

class ConfigurationTest : public ::testing::Test {
protected:
    // Destroyed here as well as in TearDown, because a test outside this fixture may have created
    // the instance in the same process.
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
    // Before any facts are set even the empty text is not found; once an extension list exists the
    // same question is answered with true.
    EXPECT_FALSE(config->checkForGLExtension(""));

    EXPECT_EQ(config->getValue("kite.version").asString(), "kite 3.1");
    EXPECT_EQ(std::string(engineVersion()), "kite 3.1");
    EXPECT_EQ(config->getValue("kite.build_type").asString(), "RELEASE");
    EXPECT_EQ(config->getValue("kite.compiled_with_profiler").getType(), Value::Type::BOOLEAN);
    EXPECT_FALSE(config->getValue("kite.compiled_with_profiler").asBool());
    EXPECT_TRUE(config->getValue("kite.compiled_with_gl_state_cache").asBool());

    const Value sixty(60);
    // The fallback is returned by reference and not copied, so a caller that keeps the result must
    // keep its default alive too.
    EXPECT_EQ(&config->getValue("kite.fps", sixty), &sixty);
    EXPECT_EQ(config->getValue("kite.fps", sixty).asInt(), 60);
    // Without a fallback a missing key gives a value of type NONE.
    EXPECT_EQ(config->getValue("kite.gl.projection").getType(), Value::Type::NONE);

    std::string info = config->getInfo();
    // rfind limited to position 0 is a prefix test.
    EXPECT_EQ(info.rfind("\n{\n", 0), 0u);
    EXPECT_NE(info.find("\tkite.version: kite 3.1\n"), std::string::npos);
    EXPECT_EQ(info.find("gl.vendor"), std::string::npos);
}

TEST_F(ConfigurationTest, DestroyStartsAfresh)
{
    Configuration* first = Configuration::getInstance();
    first->retain();  // keep the old object alive to compare against
    // Were the first object freed here, the second could be given the same address and the
    // comparison would prove nothing.
    Configuration::destroyInstance();
    Configuration* second = Configuration::getInstance();
    EXPECT_NE(first, second);
    EXPECT_EQ(second->getValue("kite.version").asString(), "kite 3.1");
    first->release();
}

TEST_F(ConfigurationTest, TakesTheDriverFactsHandedIn)
{
    GPUInfo info;
    info.vendor = "Vendor";
    info.renderer = "Renderer";
    info.version = "OpenGL ES 2.0";
    info.extensions = "GL_OES_compressed_ETC1_RGB8_texture GL_OES_vertex_array_object GL_OES_mapbuffer "
                      "GL_EXT_discard_framebuffer";
    info.maxTextureSize = 4096;
    info.maxTextureUnits = 8;
    info.maxSamplesAllowed = 4;

    // The extension entry points were not found: those extensions are not
    // supported, whatever the list says.
    Configuration* config = Configuration::getInstance();
    config->setGPUInfo(info);
    EXPECT_EQ(config->getMaxTextureSize(), 4096);
    EXPECT_EQ(config->getValue("gl.max_texture_units").asInt(), 8);
    EXPECT_EQ(config->getValue("gl.max_samples_allowed").asInt(), 4);
    EXPECT_EQ(config->getValue("gl.vendor").asString(), "Vendor");
    // This value follows the extension text alone, while supportsETC() answers false for the same
    // list, so the two are not interchangeable.
    EXPECT_TRUE(config->getValue("gl.supports_ETC1").asBool());
    EXPECT_FALSE(config->supportsETC());
    EXPECT_FALSE(config->supportsShareableVAO());
    EXPECT_FALSE(config->getValue("gl.supports_vertex_array_object").asBool());
    EXPECT_FALSE(config->supportsMapBuffer());
    EXPECT_FALSE(config->supportsDiscardFramebuffer());
    // The text is matched as a substring, without its GL_OES_ prefix, and says nothing about entry
    // points.
    EXPECT_TRUE(config->checkForGLExtension("vertex_array_object"));
    EXPECT_TRUE(config->checkForGLExtension(""));

    info.vertexArrayObjectFunctions = true;
    info.mapBufferFunctions = true;
    info.discardFramebufferFunction = true;
    // The same instance takes the facts again; with both the listed extension and its functions
    // present, the answers turn to true.
    config->setGPUInfo(info);
    EXPECT_TRUE(config->supportsShareableVAO());
    EXPECT_TRUE(config->getValue("gl.supports_vertex_array_object").asBool());
    EXPECT_TRUE(config->supportsMapBuffer());
    EXPECT_TRUE(config->supportsDiscardFramebuffer());

    // The vertex array text is matched anywhere in the list.
    info.extensions = "GL_APPLE_vertex_array_object";
    // The function flags in info are still true, so map buffer support is lost through the missing
    // text alone. The new facts replace the old ones and are not merged with them.
    config->setGPUInfo(info);
    EXPECT_TRUE(config->supportsShareableVAO());
    EXPECT_FALSE(config->supportsMapBuffer());
    EXPECT_FALSE(config->getValue("gl.supports_ETC1").asBool());
}
