// Program states on the headless llvmpipe context: shared and private states,
// values kept per name, texture units, apply counted through the GL access
// table, and real draws read back as pixels.

#include "kite/foundation/Log.h"
#include "kite/renderer/GLProgram.h"
#include "kite/renderer/GLProgramCache.h"
#include "kite/renderer/GLProgramState.h"
#include "kite/renderer/GLStateCache.h"
#include "support/GLCallCounter.h"
#include "support/GLTest.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace kite;

namespace {

// Two samplers of its own beside the main texture.
const char* kTwoSamplersVertex = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;
varying vec2 v_texCoord;
void main()
{
    gl_Position = KT_MVPMatrix * a_position;
    v_texCoord = a_texCoord;
}
)";
// KT_Texture0 is not declared here: the program puts a block with the built-in declarations in
// front of each source. The two samplers and u_color are the uniforms that a state keeps values
// for.
const char* kTwoSamplersFragment = R"(
varying vec2 v_texCoord;
uniform sampler2D u_mask;
uniform sampler2D u_extra;
uniform vec4 u_color;
void main()
{
    gl_FragColor = texture2D(KT_Texture0, v_texCoord) * texture2D(u_mask, v_texCoord)
                 * texture2D(u_extra, v_texCoord) * u_color;
}
)";

// Makes a 2x2 texture of one colour, so that any texture coordinate samples the same value. The
// caller owns the name and deletes it. The calls are raw GL and leave nothing bound on unit 0, so
// a test binds the texture itself before drawing.
GLuint solidTexture(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    // Four texels of four bytes each, all the same.
    const uint8_t pixels[16] = {r, g, b, a, r, g, b, a, r, g, b, a, r, g, b, a};
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    // The default minifying filter wants mipmaps. With just level 0 uploaded the texture would be
    // incomplete and sample as black.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

// Asks the driver, not the state cache, which texture a unit holds. These raw calls are not seen
// by GLCallCounter, so the function can be used in the middle of a count.
GLint boundTextureOnUnit(GLuint unit)
{
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glActiveTexture(GL_TEXTURE0 + unit);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    // Putting the active unit back keeps the query from changing where the next bind goes.
    glActiveTexture(GLenum(active));
    return bound;
}

// The left half of clip space as a strip, with texture coordinates.
const float kLeftHalf[] = {-1, -1, 0, 0, -1, 0, -1, 1, 0, 0, 1, 0};
// One pair per vertex of kLeftHalf, in the same order: the vertex at (-1, -1) gets (0, 0) and the
// one at (0, 1) gets (1, 1).
const float kLeftHalfUV[] = {0, 0, 1, 0, 0, 1, 1, 1};

// Gives each test a black surface, an empty log and, through TearDown, caches that hold nothing
// from the test before.
class GLProgramStateTest : public test::GLTest {
protected:
    void SetUp() override
    {
        // An ASSERT that fails in a called function returns from that function alone. The wrapper
        // makes this SetUp stop as well.
        ASSERT_NO_FATAL_FAILURE(GLTest::SetUp());
        // Throws away what the base set-up logged, so that a test which expects an empty log sees
        // its own messages alone.
        cpp_log_take();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, ctx().width(), ctx().height());
        // With blending off, the pixels read back are exactly what the fragment shader wrote.
        glDisable(GL_BLEND);
        // Alpha is 1, so pixels that no draw touched read as (0, 0, 0, 255).
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    void TearDown() override
    {
        // The states hold references to their programs, so they go before the program cache. The
        // GL state they left is then reset through the state cache.
        GLProgramStateCache::destroyInstance();
        GLProgramCache::destroyInstance();
        GL::enableVertexAttribs(0);
        GL::useProgram(0);
        // Units 1 and 2 are the ones the states in these tests hand out to their samplers; unit 0
        // follows below.
        GL::bindTexture2DN(1, 0);
        GL::bindTexture2DN(2, 0);
        GL::bindTexture2D(0);
        GL::invalidateStateCache();
        // Objects from create() belong to the autorelease pool. Clearing it frees those that
        // nobody else retained, so they do not pile up from test to test.
        PoolManager::getInstance()->getCurrentPool()->clear();
    }

    // Compiles a new program on each call, so two calls give two different programs with the same
    // inputs. The pool owns the result and callers do not release it.
    GLProgram* twoSamplers()
    {
        GLProgram* program = GLProgram::createWithByteArrays(kTwoSamplersVertex, kTwoSamplersFragment);
        // EXPECT is used because ASSERT needs a function that returns void. A null program is
        // passed on, and the callers' own check on the state stops the test.
        EXPECT_NE(program, nullptr);
        return program;
    }
};

} // namespace

TEST_F(GLProgramStateTest, SharedPerProgramOrPrivate)
{
    GLProgram* program = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_U_COLOR);
    ASSERT_NE(program, nullptr);
    GLProgramState* shared = GLProgramState::getOrCreateWithGLProgram(program);
    ASSERT_NE(shared, nullptr);
    // Asking by program and asking by name lead to the same object, so a value set through one is
    // seen through the other.
    EXPECT_EQ(GLProgramState::getOrCreateWithGLProgram(program), shared);
    EXPECT_EQ(GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_U_COLOR), shared);
    EXPECT_EQ(shared->getReferenceCount(), 1u);  // the cache's only

    // create() gives a state of its own for the same program, so values set on it leave the shared
    // one alone.
    GLProgramState* own = GLProgramState::create(program);
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, shared);
    EXPECT_EQ(own->getGLProgram(), program);

    // An unknown name and a null program both give null instead of a state without a program.
    EXPECT_EQ(GLProgramState::getOrCreateWithGLProgramName("NoSuchProgram"), nullptr);
    EXPECT_EQ(GLProgramState::create(nullptr), nullptr);

    // One value per own uniform and per attribute of the program.
    EXPECT_EQ(shared->getUniformCount(), 1);
    // u_color is the one value counted above. KT_MVPMatrix and KT_Texture0 are built-in names and
    // get no value in the state.
    EXPECT_NE(shared->getUniformValue("u_color"), nullptr);
    EXPECT_EQ(shared->getVertexAttribCount(), ssize_t(program->getVertexAttribs().size()));
    // The values exist from the start but stay disabled, and the flags stay 0, until a pointer is
    // set.
    EXPECT_EQ(shared->getVertexAttribsFlags(), 0u);
    EXPECT_FALSE(shared->getVertexAttribValue("a_position")->isEnabled());

    // A state holds its program.
    const unsigned refs = program->getReferenceCount();
    own->retain();
    // refs was read after own had been created, so own's hold is already in it and the new state
    // accounts for exactly one more.
    GLProgramState* another = GLProgramState::create(program);
    EXPECT_EQ(program->getReferenceCount(), refs + 1);
    (void)another;
    own->release();
}

TEST_F(GLProgramStateTest, NamesTheProgramLacksChangeNothing)
{
    GLProgramState* state = GLProgramState::create(twoSamplers());
    ASSERT_NE(state, nullptr);
    const ssize_t uniforms = state->getUniformCount();
    // Each setter looks the name up first. When it is missing, no value is created and no flag is
    // raised, so the counts below stay as they were.
    state->setUniformFloat("u_nothing", 1.0f);
    state->setUniformTexture("u_nothing", 5);
    state->setVertexAttribPointer("a_nothing", 2, GL_FLOAT, GL_FALSE, 0, kLeftHalf);
    EXPECT_EQ(state->getUniformCount(), uniforms);
    EXPECT_EQ(state->getUniformValue("u_nothing"), nullptr);
    EXPECT_EQ(state->getVertexAttribsFlags(), 0u);

    // The flags are a bit mask with one bit per known attribute. Setting this one pointer raises
    // exactly the texture coordinate bit.
    state->setVertexAttribPointer(GLProgram::ATTRIBUTE_NAME_TEX_COORD, 2, GL_FLOAT, GL_FALSE, 0, kLeftHalfUV);
    EXPECT_EQ(state->getVertexAttribsFlags(), uint32_t(GL::VERTEX_ATTRIB_FLAG_TEX_COORD));
    EXPECT_TRUE(state->getVertexAttribValue(GLProgram::ATTRIBUTE_NAME_TEX_COORD)->isEnabled());
}

TEST_F(GLProgramStateTest, ASamplerKeepsItsUnit)
{
    GLProgramState* state = GLProgramState::create(twoSamplers());
    ASSERT_NE(state, nullptr);
    // Textures such as 11 and 12 are mere numbers here. Nothing is applied, so they never reach GL
    // and need not exist.
    state->setUniformTexture("u_mask", 11);
    state->setUniformTexture("u_mask", 12);
    // Units go out from 1 in the order samplers are first set, and unit 0 is left for the draw's
    // own texture. The second call replaced the texture and kept the unit.
    EXPECT_EQ(state->getUniformValue("u_mask")->getTextureUnit(), 1u);
    state->setUniformTexture("u_extra", 13);
    EXPECT_EQ(state->getUniformValue("u_extra")->getTextureUnit(), 2u);
    state->setUniformTexture("u_mask", 14);
    // Setting u_mask again after u_extra took unit 2 does not move it: first come, first numbered,
    // and then fixed.
    EXPECT_EQ(state->getUniformValue("u_mask")->getTextureUnit(), 1u);

    // Setting a sampler many times never runs past the state cache's units.
    for (GLuint t = 0; t < 100; ++t) {
        state->setUniformTexture("u_extra", t);
    }
    // A new unit on each call would have passed 100 by now. The unit is still 2, and the empty log
    // shows that no call complained.
    EXPECT_EQ(state->getUniformValue("u_extra")->getTextureUnit(), 2u);
    EXPECT_TRUE(cpp_log_take().empty());

    // A new program starts handing out units from 1 again.
    state->setGLProgram(twoSamplers());
    state->setUniformTexture("u_extra", 15);
    // u_extra had unit 2 under the old program. It is the first sampler set under the new one, so
    // it gets 1.
    EXPECT_EQ(state->getUniformValue("u_extra")->getTextureUnit(), 1u);
}

TEST_F(GLProgramStateTest, SetGLProgramKeepsValuesForTheSameProgram)
{
    GLProgram* program = twoSamplers();
    GLProgramState* state = GLProgramState::create(program);
    ASSERT_NE(state, nullptr);
    state->setUniformTexture("u_mask", 7);
    state->setVertexAttribPointer(GLProgram::ATTRIBUTE_NAME_POSITION, 2, GL_FLOAT, GL_FALSE, 0, kLeftHalf);
    // Setting the program that the state already has must not rebuild the values, or the texture
    // and the pointer set above would be lost.
    state->setGLProgram(program);
    EXPECT_TRUE(state->getUniformValue("u_mask")->hasTexture());
    EXPECT_TRUE(state->getVertexAttribValue(GLProgram::ATTRIBUTE_NAME_POSITION)->isEnabled());

    // Another program: the values go, the attribute flags stay.
    GLProgram* other = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_U_COLOR);
    state->setGLProgram(other);
    EXPECT_EQ(state->getGLProgram(), other);
    // The new program has no u_mask, so there is no value by that name. Its u_pointSize has one,
    // since the values are built anew from the new program's own records.
    EXPECT_EQ(state->getUniformValue("u_mask"), nullptr);
    EXPECT_NE(state->getUniformValue("u_pointSize"), nullptr);
    // Both programs have a_position, yet its value is a new one without a pointer. Whoever changes
    // the program has to set the pointers again, even though the flag below is still raised.
    EXPECT_FALSE(state->getVertexAttribValue(GLProgram::ATTRIBUTE_NAME_POSITION)->isEnabled());
    EXPECT_EQ(state->getVertexAttribsFlags(), uint32_t(GL::VERTEX_ATTRIB_FLAG_POSITION));
}

TEST_F(GLProgramStateTest, ApplyLeavesAttributesAloneWithoutPointersAndRepeatsNothing)
{
    GLProgramState* state = GLProgramState::create(twoSamplers());
    ASSERT_NE(state, nullptr);
    state->setUniformVec4("u_color", Vec4(1, 0.5f, 0.25f, 1));
    // Makes sure the program is not already the current one, so that the first apply has to send
    // exactly one glUseProgram.
    GL::useProgram(0);
    {
        test::GLCallCounter counter;
        state->apply(Mat4::IDENTITY);
        // No pointer was set, so the flags are 0 and apply leaves the attribute arrays to whoever
        // does the drawing.
        EXPECT_EQ(counter.count("glEnableVertexAttribArray"), 0);
        EXPECT_EQ(counter.count("glDisableVertexAttribArray"), 0);
        EXPECT_EQ(counter.count("glVertexAttribPointer"), 0);
        EXPECT_EQ(counter.count("glUseProgram"), 1);
        EXPECT_EQ(counter.count("glUniform4f"), 1);
        EXPECT_EQ(counter.count("glUniformMatrix4fv"), 1);  // KT_MVPMatrix

        // Applying again sends nothing that has not changed.
        counter.reset();
        state->apply(Mat4::IDENTITY);
        // A total of 0 needs the program, the matrix and the colour all to be recognised as
        // unchanged.
        EXPECT_EQ(counter.total(), 0);
        // One value changes, so one call goes out. The total of 1 below shows that neither the
        // program nor the matrix was sent along with it.
        state->setUniformVec4("u_color", Vec4(0, 0, 0, 1));
        state->apply(Mat4::IDENTITY);
        EXPECT_EQ(counter.count("glUniform4f"), 1);
        EXPECT_EQ(counter.total(), 1);
    }
}

TEST_F(GLProgramStateTest, UnsetSamplerLeavesTheDrawsTextureOnUnitZero)
{
    GLProgramState* state = GLProgramState::create(twoSamplers());
    ASSERT_NE(state, nullptr);
    // Texture 0 counts as a value too: the sampler is now set, gets unit 1 and is bound there.
    // That is different from u_extra, which is never set at all.
    state->setUniformTexture("u_mask", 0);
    GLuint main = solidTexture(255, 255, 255, 255);
    // Bound before the counter exists, so this call is not part of the count below.
    GL::bindTexture2D(main);  // the draw's own texture

    test::GLCallCounter counter;
    state->apply(Mat4::IDENTITY);
    EXPECT_EQ(boundTextureOnUnit(0), GLint(main));
    // u_mask binds its unit; u_extra, never given a texture, binds nothing.
    EXPECT_EQ(counter.count("glBindTexture"), 1);
    // Starts at -1, so the 0 expected below must have come from the driver.
    GLint unit = -1;
    GLProgram* program = state->getGLProgram();
    glGetUniformiv(program->getProgram(), program->getUniformLocation("u_extra"), &unit);
    EXPECT_EQ(unit, 0);  // GL's own default, not set by the state
    // The one call tells u_mask its unit. A second one would mean that the unset sampler had been
    // sent as well.
    EXPECT_EQ(counter.count("glUniform1i"), 1);
    glDeleteTextures(1, &main);
}

TEST_F(GLProgramStateTest, AppliedStateDrawsRealPixels)
{
    // A plain colour through a shared state of a built-in program.
    GLProgramState* colour = GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_U_COLOR);
    ASSERT_NE(colour, nullptr);
    colour->setUniformVec4("u_color", Vec4(1, 0, 0, 1));
    colour->setUniformFloat("u_pointSize", 1.0f);
    // Stride 0 means tightly packed. The pointer refers to client memory that GL reads at the
    // draw, so the array must still be alive then; kLeftHalf is a constant of the file.
    colour->setVertexAttribPointer(GLProgram::ATTRIBUTE_NAME_POSITION, 3, GL_FLOAT, GL_FALSE, 0, kLeftHalf);
    // Apply comes after the values are set and before the draw: it sends the program, the uniforms
    // and the pointers that the draw reads.
    colour->apply(Mat4::IDENTITY);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // The two regions cover columns 8 to 119 and 136 to 247. The strip between them, where the
    // edge of the quad falls, is left out so that its exact rasterisation does not matter.
    EXPECT_TRUE(ctx().regionIs(8, 8, 112, 240, {255, 0, 0, 255}));
    EXPECT_TRUE(ctx().regionIs(136, 8, 112, 240, {0, 0, 0, 255}));

    // The model-view matrix moves the quad to the right half.
    Mat4 right;
    Mat4::createTranslation(1.0f, 0.0f, 0.0f, &right);
    // Shifting x by 1 takes the quad from -1..0 to 0..1. The new colour tells this draw from the
    // first.
    colour->setUniformVec4("u_color", Vec4(0, 0, 1, 1));
    colour->apply(right);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    EXPECT_TRUE(ctx().regionIs(136, 8, 112, 240, {0, 0, 255, 255}));
    // The left half is still red: the surface was not cleared, and the moved quad did not touch
    // it.
    EXPECT_TRUE(ctx().regionIs(8, 8, 112, 240, {255, 0, 0, 255}));

    // Two textures: the draw's own on unit 0 (cyan) times the state's mask
    // on unit 1 (yellow) times u_color gives green. u_extra, never set,
    // samples unit 0 as GL's default has it: cyan again.
    GLuint cyan = solidTexture(0, 255, 255, 255);
    GLuint yellow = solidTexture(255, 255, 0, 255);
    GLProgramState* textured = GLProgramState::create(twoSamplers());
    ASSERT_NE(textured, nullptr);
    textured->setUniformTexture("u_mask", yellow);
    textured->setUniformVec4("u_color", Vec4(1, 1, 1, 1));
    textured->setVertexAttribPointer(GLProgram::ATTRIBUTE_NAME_POSITION, 3, GL_FLOAT, GL_FALSE, 0, kLeftHalf);
    textured->setVertexAttribPointer(GLProgram::ATTRIBUTE_NAME_TEX_COORD, 2, GL_FLOAT, GL_FALSE, 0, kLeftHalfUV);
    // Apply does not bind unit 0 for the draw, so the draw's texture is bound through the state
    // cache here.
    GL::bindTexture2D(cyan);
    textured->apply(Mat4::IDENTITY);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // Cyan (0, 1, 1) times yellow (1, 1, 0) is (0, 1, 0), and multiplying by cyan and white again
    // changes nothing. The green replaces the red left by the first draw.
    EXPECT_TRUE(ctx().regionIs(8, 8, 112, 240, {0, 255, 0, 255}));
    EXPECT_EQ(boundTextureOnUnit(1), GLint(yellow));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    glDeleteTextures(1, &cyan);
    glDeleteTextures(1, &yellow);
}

TEST_F(GLProgramStateTest, StatesFollowTheirProgramThroughAReload)
{
    GLProgramCache* cache = GLProgramCache::getInstance();
    GLProgramState* colour = GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_U_COLOR);
    ASSERT_NE(colour, nullptr);
    colour->setUniformVec4("u_color", Vec4(0, 1, 0, 1));
    colour->setVertexAttribPointer(GLProgram::ATTRIBUTE_NAME_POSITION, 3, GL_FLOAT, GL_FALSE, 0, kLeftHalf);

    // The program is linked anew: its records are replaced. The state keeps
    // its values and uses the new records.
    std::vector<GLuint> old;
    for (int type = 0; type < GLProgramCache::kShaderType_MAX; ++type) {
        // The names are collected before the reload, because afterwards the programs know just
        // their new ones.
        old.push_back(cache->getGLProgram(GLProgramCache::keyForType(type))->getProgram());
    }
    cache->reloadDefaultGLPrograms();
    for (GLuint name : old) {
        // The context was not lost, so the old GL programs still exist, and the reload does not
        // delete them.
        glDeleteProgram(name);
    }
    // The state cache may still take a deleted name for the current program. Forgetting what it
    // knows makes the next apply send its state in full.
    GL::invalidateStateCache();

    colour->apply(Mat4::IDENTITY);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    EXPECT_TRUE(ctx().regionIs(8, 8, 112, 240, {0, 255, 0, 255}));
    // u_color and u_pointSize: the reload neither dropped a value nor added a second one under the
    // same name.
    EXPECT_EQ(colour->getUniformCount(), 2);
}
