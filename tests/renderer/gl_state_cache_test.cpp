// The GL state cache on the headless llvmpipe context: the calls it skips and
// the calls it makes, counted through the GL access table, and the state the
// driver ends up in.

#include "kite/foundation/Configuration.h"
#include "kite/renderer/GLApi.h"
#include "kite/renderer/GLStateCache.h"
#include "support/GLCallCounter.h"
#include "support/GLTest.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

using namespace kite;

namespace {

GLint getInt(GLenum name)
{
    GLint v = 0;
    glGetIntegerv(name, &v);
    return v;
}

GLuint compiled(GLenum type, const char* source)
{
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

// A program the driver accepts as current.
GLuint linkedProgram()
{
    GLuint program = glCreateProgram();
    GLuint vs = compiled(GL_VERTEX_SHADER, "attribute vec4 p; void main() { gl_Position = p; }");
    GLuint fs = compiled(GL_FRAGMENT_SHADER, "void main() { gl_FragColor = vec4(1.0); }");
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    return program;
}

class GLStateCacheTest : public test::GLTest {
protected:
    void TearDown() override
    {
        glUseProgram(0);
        for (int i = 0; i < 4; ++i) {
            glDisableVertexAttribArray(GLuint(i));
        }
        glActiveTexture(GL_TEXTURE0);
        GL::invalidateStateCache();
    }

    GLuint makeTexture()
    {
        GLuint t = 0;
        glGenTextures(1, &t);
        return t;
    }
};

} // namespace

TEST_F(GLStateCacheTest, UseProgramOncePerChange)
{
    GLuint program = linkedProgram();
    test::GLCallCounter counter;
    GL::useProgram(program);
    GL::useProgram(program);
    EXPECT_EQ(counter.count("glUseProgram"), 1);
    EXPECT_EQ(GLuint(getInt(GL_CURRENT_PROGRAM)), program);

    GL::useProgram(0);
    EXPECT_EQ(counter.count("glUseProgram"), 2);

    // Deleting the current program makes the next use reach GL again.
    GL::useProgram(program);
    GLuint other = glCreateProgram();
    GL::deleteProgram(other);  // not the current one: the cache keeps it
    GL::useProgram(program);
    EXPECT_EQ(counter.count("glUseProgram"), 3);
    EXPECT_EQ(counter.count("glDeleteProgram"), 1);
    GL::deleteProgram(program);
    GL::useProgram(program);
    EXPECT_EQ(counter.count("glUseProgram"), 4);
    EXPECT_EQ(counter.count("glDeleteProgram"), 2);
}

TEST_F(GLStateCacheTest, BlendOffForOneZeroAndOnForAnyOtherPair)
{
    test::GLCallCounter counter;
    GL::blendFunc(GL_ONE, GL_ZERO);
    EXPECT_EQ(counter.count("glDisable"), 1);
    EXPECT_EQ(counter.count("glBlendFunc"), 0);
    EXPECT_EQ(counter.count("glEnable"), 0);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    GL::blendFunc(GL_ONE, GL_ZERO);
    EXPECT_EQ(counter.total(), 1);

    GL::blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(counter.count("glEnable"), 1);
    EXPECT_EQ(counter.count("glBlendFunc"), 1);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(getInt(GL_BLEND_SRC_RGB), GL_SRC_ALPHA);
    EXPECT_EQ(getInt(GL_BLEND_DST_RGB), GL_ONE_MINUS_SRC_ALPHA);
    GL::blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(counter.total(), 3);

    // Only the pair counts: a changed destination alone reaches GL.
    GL::blendFunc(GL_SRC_ALPHA, GL_ONE);
    EXPECT_EQ(counter.count("glBlendFunc"), 2);
    GL::blendFunc(GL_ONE, GL_ZERO);
    EXPECT_EQ(counter.count("glDisable"), 2);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
}

TEST_F(GLStateCacheTest, TexturesAreCachedPerUnit)
{
    GLuint t = makeTexture();
    GLuint u = makeTexture();
    GL::bindTexture2DN(0, t);  // the active unit may be stale from earlier tests
    test::GLCallCounter counter;

    GL::bindTexture2D(t);
    EXPECT_EQ(counter.total(), 0);

    // Unit 1 has its own entry: bound again, after switching the unit.
    GL::bindTexture2DN(1, t);
    EXPECT_EQ(counter.count("glActiveTexture"), 1);
    EXPECT_EQ(counter.count("glBindTexture"), 1);
    EXPECT_EQ(getInt(GL_ACTIVE_TEXTURE), GL_TEXTURE1);
    EXPECT_EQ(GLuint(getInt(GL_TEXTURE_BINDING_2D)), t);

    // Unit 0 still holds t: nothing to do. A new name switches back and binds.
    GL::bindTexture2D(t);
    EXPECT_EQ(counter.total(), 2);
    GL::bindTexture2D(u);
    EXPECT_EQ(counter.count("glActiveTexture"), 2);
    EXPECT_EQ(counter.count("glBindTexture"), 2);
    EXPECT_EQ(getInt(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
    EXPECT_EQ(GLuint(getInt(GL_TEXTURE_BINDING_2D)), u);

    // A unit the table does not have is refused without a GL call.
    counter.reset();
    GL::bindTexture2DN(GL::MAX_TEXTURE_UNITS, t);
    GL::bindTexture2DN(~0u, t);
    EXPECT_EQ(counter.total(), 0);
    GL::bindTexture2DN(GL::MAX_TEXTURE_UNITS - 1, t);
    EXPECT_EQ(counter.count("glBindTexture"), 1);
    GL::bindTexture2D(u);
    glDeleteTextures(1, &t);
    glDeleteTextures(1, &u);
}

TEST_F(GLStateCacheTest, DeletingTheUnitZeroTextureForgetsIt)
{
    GLuint t = makeTexture();
    GLuint u = makeTexture();
    GL::bindTexture2D(t);
    GL::bindTexture2DN(1, u);
    GL::bindTexture2D(t);
    test::GLCallCounter counter;
    GL::deleteTexture(t);
    EXPECT_EQ(counter.count("glDeleteTextures"), 1);
    EXPECT_FALSE(glIsTexture(t));
    GL::bindTexture2D(t);  // any name reaches GL now, the same one too
    EXPECT_EQ(counter.count("glBindTexture"), 1);

    // Other units keep their entries: u on unit 1 is still thought bound.
    counter.reset();
    GL::deleteTexture(u);
    GL::bindTexture2DN(1, u);
    EXPECT_EQ(counter.count("glBindTexture"), 0);
}

TEST_F(GLStateCacheTest, InvalidateForgetsAllButTheActiveUnit)
{
    GLuint t = makeTexture();
    GLuint program = glCreateProgram();
    GL::useProgram(program);
    GL::blendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    GL::bindTexture2DN(2, t);
    GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POSITION);

    GL::invalidateStateCache();
    test::GLCallCounter counter;
    GL::invalidateStateCache();
    EXPECT_EQ(counter.total(), 0);  // no GL call of its own

    GL::useProgram(program);
    GL::blendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    GL::bindTexture2DN(2, t);
    EXPECT_EQ(counter.count("glUseProgram"), 1);
    EXPECT_EQ(counter.count("glBlendFunc"), 1);
    EXPECT_EQ(counter.count("glBindTexture"), 1);
    EXPECT_EQ(counter.count("glActiveTexture"), 0);  // unit 2 is still known to be active
    // The attribute bits start from 0 again: bit 0 is enabled once more.
    GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POSITION);
    EXPECT_EQ(counter.count("glEnableVertexAttribArray"), 1);

    GL::bindTexture2D(0);
    GL::deleteProgram(program);
    glDeleteTextures(1, &t);
}

TEST_F(GLStateCacheTest, VertexAttribsChangeOnlyTheBitsThatDiffer)
{
    test::GLCallCounter counter;
    GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POSITION | GL::VERTEX_ATTRIB_FLAG_COLOR);
    EXPECT_EQ(counter.count("glEnableVertexAttribArray"), 2);
    counter.reset();
    GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POS_COLOR_TEX);
    EXPECT_EQ(counter.count("glEnableVertexAttribArray"), 1);
    EXPECT_EQ(counter.count("glDisableVertexAttribArray"), 0);
    GLint enabled = 0;
    glGetVertexAttribiv(2, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    EXPECT_EQ(enabled, GL_TRUE);

    counter.reset();
    GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POS_COLOR_TEX);
    EXPECT_EQ(counter.total(), 0);
    GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_NONE);
    EXPECT_EQ(counter.count("glDisableVertexAttribArray"), 3);
    EXPECT_EQ(counter.count("glEnableVertexAttribArray"), 0);
    for (GLuint i = 0; i < 3; ++i) {
        glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
        EXPECT_EQ(enabled, GL_FALSE) << i;
    }
}

TEST_F(GLStateCacheTest, VertexArrayObjectsOnlyWhereSupported)
{
    ASSERT_TRUE(Configuration::getInstance()->supportsShareableVAO());
    GLuint vao = 0;
    gl.GenVertexArraysOES(1, &vao);
    {
        test::GLCallCounter counter;
        GL::bindVAO(vao);
        GL::bindVAO(vao);
        EXPECT_EQ(counter.count("glBindVertexArrayOES"), 1);
        EXPECT_EQ(GLuint(getInt(GL_VERTEX_ARRAY_BINDING_OES)), vao);
        // Enabling attributes unbinds the object first, through the cache.
        GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_NONE);
        EXPECT_EQ(counter.count("glBindVertexArrayOES"), 2);
        EXPECT_EQ(getInt(GL_VERTEX_ARRAY_BINDING_OES), 0);
        GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_NONE);
        EXPECT_EQ(counter.count("glBindVertexArrayOES"), 2);
    }

    // A device without vertex array objects: no call at all, and the cache
    // stays at 0 (binding 0 once they are back costs nothing).
    Configuration::destroyInstance();
    ASSERT_FALSE(Configuration::getInstance()->supportsShareableVAO());
    {
        test::GLCallCounter counter;
        GL::bindVAO(vao);
        GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_NONE);
        EXPECT_EQ(counter.total(), 0);
    }
    gatherGPUInfo();
    {
        test::GLCallCounter counter;
        GL::bindVAO(0);
        EXPECT_EQ(counter.total(), 0);
    }
    gl.DeleteVertexArraysOES(1, &vao);
}
