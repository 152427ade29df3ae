// GL programs and the program cache on the headless llvmpipe context: the
// built-in programs compile and link, the text handed to the driver, the
// uniform value cache, the built-in uniforms, failures and the cache's rules.

#include "kite/foundation/FileUtils.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/MatrixStack.h"
#include "kite/platform/FileUtilsLinux.h"
#include "kite/renderer/GLApi.h"
#include "kite/renderer/GLProgram.h"
#include "kite/renderer/GLProgramCache.h"
#include "kite/renderer/GLStateCache.h"
#include "kite/renderer/Shaders.h"
#include "support/GLCallCounter.h"
#include "support/GLTest.h"
#include "support/TestFiles.h"
#include "support/TestLoop.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace kite;

namespace {

// Counts the log entries of level "error" that contain the text. An empty text is found in any
// string, so countErrors(log, "") gives the number of errors altogether.
int countErrors(const std::vector<CppLogEntry>& log, const std::string& text)
{
    int n = 0;
    for (const auto& entry : log) {
        if (entry.first == "error" && entry.second.find(text) != std::string::npos) {
            ++n;
        }
    }
    return n;
}

// Each test starts with an empty log and no program cache, so a test's first getInstance()
// compiles the built-in programs within that test.
class GLProgramTest : public test::GLTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(GLTest::SetUp());
        // Drops messages from the set-up, so that the error counts in a test cover its own work
        // alone.
        cpp_log_take();
    }
    void TearDown() override
    {
        GLProgramCache::destroyInstance();
        // GL keeps a deleted program alive while it is current. Making none current lets the
        // driver free it and keeps the next test from starting with it.
        GL::useProgram(0);
        PoolManager::getInstance()->getCurrentPool()->clear();
    }
};

// A program with every built-in uniform in use, an array and the alpha value.
const char* kAllBuiltinsVertex = R"(
attribute vec4 a_position;
uniform vec4 u_arr[4];
varying vec4 v_color;
void main()
{
    gl_Position = KT_PMatrix * KT_MVMatrix * KT_MVPMatrix * a_position;
    v_color = KT_Time + KT_SinTime + KT_CosTime + KT_Random01 + u_arr[0] + u_arr[3];
}
)";
// KT_alpha_value is declared here because the built-in block does not contain it. KT_Texture1 and
// KT_Texture3 are sampled and KT_Texture0 is not, so the linker keeps the first two and drops the
// last.
const char* kAllBuiltinsFragment = R"(
varying vec4 v_color;
uniform float KT_alpha_value;
void main()
{
    gl_FragColor = v_color * KT_alpha_value + texture2D(KT_Texture1, vec2(0.5)) + texture2D(KT_Texture3, vec2(0.5));
}
)";

// Reads a uniform back from the driver, past the program's own value cache. The count must be the
// full number of floats in the uniform, such as 16 for a mat4, since GL writes that many. The -1
// fill makes an unanswered query stand out.
std::vector<float> uniformFloats(GLuint program, GLint location, int count)
{
    std::vector<float> v(static_cast<size_t>(count), -1.0f);
    glGetUniformfv(program, location, v.data());
    return v;
}

// Hands the driver a broken outline fragment shader, everything else intact;
// counts the broken ones handed over.
int s_broken = 0;
// Takes the place of gl.ShaderSource, so the signature and calling convention must match the table
// entry. It calls glShaderSource directly; going through the table would call this function again
// without end.
void GL_APIENTRY shaderSourceWithBrokenOutline(GLuint shader, GLsizei count, const GLchar* const* strings,
                                               const GLint* lengths)
{
    // The pointer is compared, not the text: the cache passes the constant from Shaders.h on as it
    // is. The three strings are the precision line, the built-in block and the source, so the
    // source is at index 2.
    if (count == 3 && strings[2] == ktLabelOutline_frag) {
        ++s_broken;
        // The first two strings stay, so the undeclared name nope is the one reason for the
        // compile error. The strings end in a null, hence no lengths are passed.
        const GLchar* broken[] = {strings[0], strings[1], "void main() { gl_FragColor = nope; }"};
        glShaderSource(shader, 3, broken, nullptr);
        return;
    }
    glShaderSource(shader, count, strings, lengths);
}

} // namespace

TEST_F(GLProgramTest, EveryBuiltinProgramLinksAndExposesItsInputs)
{
    // One row of what a built-in program must look like after linking. Attributes are a minimum
    // and uniforms an exact set; the flags say which built-in uniforms the linker kept.
    struct Case {
        int type;
        const char* key;
        std::map<std::string, GLuint> attributes;  // at least these, at these indices
        std::set<std::string> uniforms;            // exactly these user uniforms
        bool usesMVP;
        bool usesP;
        bool sampler0;
    };
    const std::map<std::string, GLuint> ptc = {{"a_position", 0}, {"a_color", 1}, {"a_texCoord", 2}};
    const Case cases[] = {
        {0, "ShaderPositionTextureColor", ptc, {}, true, false, true},
        {1, "ShaderPositionTextureColor_noMVP", ptc, {}, false, true, true},
        {2, "ShaderPositionTextureColorAlphaTest", ptc, {}, true, false, true},
        {3, "ShaderPositionTextureColorAlphaTest_NoMV", ptc, {}, false, true, true},
        {4, "ShaderPositionColor", {{"a_position", 0}, {"a_color", 1}}, {}, true, false, false},
        {5, "ShaderPositionColor_noMVP", {{"a_position", 0}, {"a_color", 1}}, {}, false, true, false},
        {6, "ShaderPositionTexture", {{"a_position", 0}, {"a_texCoord", 2}}, {}, true, false, true},
        {7, "ShaderPositionTexture_uColor", {{"a_position", 0}, {"a_texCoord", 2}}, {"u_color"}, true, false, true},
        {8, "ShaderPositionTextureA8Color", ptc, {}, true, false, true},
        {9, "ShaderPosition_uColor", {{"a_position", 0}}, {"u_color", "u_pointSize"}, true, false, false},
        {10, "ShaderPositionLengthTextureColor", {{"a_position", 0}, {"a_color", 1}}, {}, true, false, false},
        {11, "ShaderLabelDFNormal", ptc, {"u_textColor"}, true, false, true},
        {12, "ShaderLabelDFGlow", ptc, {"u_effectColor", "u_textColor"}, true, false, true},
        {13, "ShaderLabelNormal", ptc, {"u_textColor"}, true, false, true},
        {14, "ShaderLabelOutline", ptc, {"u_effectColor", "u_textColor"}, true, false, true},
        {15, "Shader3DPosition", {{"a_position", 0}}, {"u_color"}, true, false, false},
        {16, "Shader3DPositionTexture", {{"a_position", 0}, {"a_texCoord", 2}}, {"u_color"}, true, false, true},
    };
    // One row per type: a type added to the cache without a row here fails before the loop starts.
    ASSERT_EQ(std::size(cases), size_t(GLProgramCache::kShaderType_MAX));

    // The first getInstance() compiles the built-in programs, so the log read on the next line
    // tells about that work.
    GLProgramCache* cache = GLProgramCache::getInstance();
    EXPECT_EQ(countErrors(cpp_log_take(), ""), 0);
    for (const Case& c : cases) {
        // Adds the key to any failure message inside the loop, which otherwise would not say which
        // row it came from.
        SCOPED_TRACE(c.key);
        // The type number and the key must go together, since callers may use either to find a
        // program.
        EXPECT_STREQ(GLProgramCache::keyForType(c.type), c.key);
        GLProgram* program = cache->getGLProgram(c.key);
        ASSERT_NE(program, nullptr);
        EXPECT_FALSE(program->hasFailed());
        ASSERT_NE(program->getProgram(), 0u);
        GLint linked = GL_FALSE;
        // Asks the driver itself for the link status, so the check does not rest on what the
        // program object believes.
        glGetProgramiv(program->getProgram(), GL_LINK_STATUS, &linked);
        EXPECT_EQ(linked, GL_TRUE);

        // Attributes that a program has beyond the row are not reported. The indices must be
        // exact, because vertex data is set up by fixed index: position 0, colour 1, texture
        // coordinate 2.
        for (const auto& [name, index] : c.attributes) {
            const VertexAttrib* attribute = program->getVertexAttrib(name);
            ASSERT_NE(attribute, nullptr) << name;
            EXPECT_EQ(attribute->index, index) << name;
            EXPECT_EQ(attribute->name, name);
        }
        std::set<std::string> uniforms;
        for (const auto& entry : program->getUserUniforms()) {
            uniforms.insert(entry.first);
            EXPECT_GE(entry.second.location, 0) << entry.first;
        }
        // Comparing whole sets catches a missing uniform as well as one too many, such as a
        // built-in name recorded as a user uniform.
        EXPECT_EQ(uniforms, c.uniforms);

        EXPECT_EQ(program->getUniformFlags().usesMVP, c.usesMVP);
        EXPECT_EQ(program->getUniformFlags().usesP, c.usesP);
        EXPECT_FALSE(program->getUniformFlags().usesMV);
        EXPECT_FALSE(program->getUniformFlags().usesTime);
        EXPECT_FALSE(program->getUniformFlags().usesRandom);
        // GL gives location -1 for a uniform that no shader uses, so the colour-only programs have
        // no sampler although the block declares one.
        EXPECT_EQ(program->getBuiltinUniformLocation(GLProgram::UNIFORM_SAMPLER0) != -1, c.sampler0);
    }

    // The pieces the table cannot show.
    GLProgram* lengthTexture = cache->getGLProgram("ShaderPositionLengthTextureColor");
    // This shader spells the attribute with a small c, unlike a_texCoord elsewhere, so row 10
    // could not take it from the shared list.
    EXPECT_NE(lengthTexture->getVertexAttrib("a_texcoord"), nullptr);
    for (const char* key : {"ShaderPositionTextureColorAlphaTest", "ShaderPositionTextureColorAlphaTest_NoMV"}) {
        GLProgram* alphaTest = cache->getGLProgram(key);
        // The uniform is active and has a location, but its KT_ name keeps it out of the user
        // uniforms, so getUniform finds nothing.
        EXPECT_GE(alphaTest->getUniformLocationForName(GLProgram::UNIFORM_NAME_ALPHA_TEST_VALUE), 0) << key;
        EXPECT_EQ(alphaTest->getUniform("KT_alpha_value"), nullptr) << key;
    }
    EXPECT_EQ(cache->getGLProgram("ShaderPosition_uColor")->getAttribLocation("a_position"), 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GLProgramTest, DriverGetsThePrecisionLineTheBuiltinBlockAndTheSource)
{
    // A lambda converts to a plain function pointer only if it captures nothing, so what it
    // collects goes into a static. It is cleared first in case the test runs more than once in a
    // process.
    static std::vector<std::vector<std::string>> s_sources;
    s_sources.clear();
    const auto saved = gl.ShaderSource;
    gl.ShaderSource = [](GLuint shader, GLsizei count, const GLchar* const* strings, const GLint* lengths) {
        std::vector<std::string> texts;
        for (GLsizei i = 0; i < count; ++i) {
            // As in glShaderSource itself, a null lengths array or a negative length means that
            // the string ends at its null; otherwise exactly that many characters count.
            texts.emplace_back(lengths && lengths[i] >= 0 ? std::string(strings[i], size_t(lengths[i]))
                                                          : std::string(strings[i]));
        }
        s_sources.push_back(texts);
        // The call is still passed on, so that the program really compiles and the assertion after
        // it can hold.
        glShaderSource(shader, count, strings, lengths);
    };
    GLProgram* program = GLProgram::createWithByteArrays(ktPositionTextureColor_vert, ktPositionTextureColor_frag);
    // The table is put back before the first assertion, so a failure there cannot leave the lambda
    // in place for later tests.
    gl.ShaderSource = saved;
    ASSERT_NE(program, nullptr);

    const std::string block =
        "uniform mat4 KT_PMatrix;\n"
        "uniform mat4 KT_MVMatrix;\n"
        "uniform mat4 KT_MVPMatrix;\n"
        "uniform vec4 KT_Time;\n"
        "uniform vec4 KT_SinTime;\n"
        "uniform vec4 KT_CosTime;\n"
        "uniform vec4 KT_Random01;\n"
        "uniform sampler2D KT_Texture0;\n"
        "uniform sampler2D KT_Texture1;\n"
        "uniform sampler2D KT_Texture2;\n"
        "uniform sampler2D KT_Texture3;\n"
        "//KT INCLUDES END\n"
        "\n";
    // One call per shader, the vertex shader first.
    ASSERT_EQ(s_sources.size(), 2u);
    // The texts are compared piece by piece. The two shaders differ in precision, highp for the
    // vertex and mediump for the fragment shader, and share the same block, whose order and
    // closing comment line count too.
    EXPECT_EQ(s_sources[0], (std::vector<std::string>{"precision highp float;\n", block,
                                                      ktPositionTextureColor_vert}));
    EXPECT_EQ(s_sources[1], (std::vector<std::string>{"precision mediump float;\n", block,
                                                      ktPositionTextureColor_frag}));
}

TEST_F(GLProgramTest, UniformValuesReachTheDriverOncePerChange)
{
    GLProgram* program = GLProgram::createWithByteArrays(kAllBuiltinsVertex, kAllBuiltinsFragment);
    ASSERT_NE(program, nullptr);
    // The glUniform calls act on the current program, so it has to be current before any value is
    // set.
    program->use();
    const GLint alpha = program->getUniformLocationForName("KT_alpha_value");
    const Uniform* array = program->getUniform("u_arr");
    ASSERT_NE(array, nullptr);
    // GL silently ignores location -1, so without this check a missing uniform would show up later
    // as a confusing count.
    ASSERT_GE(alpha, 0);

    test::GLCallCounter counter;
    // The same value twice gives one call: the program remembers what it last sent to a location
    // and compares before sending.
    program->setUniformLocationWith1f(alpha, 0.5f);
    program->setUniformLocationWith1f(alpha, 0.5f);
    EXPECT_EQ(counter.count("glUniform1f"), 1);
    program->setUniformLocationWith1f(alpha, 0.25f);
    EXPECT_EQ(counter.count("glUniform1f"), 2);
    // 0.25 has an exact float form, so plain equality is enough here.
    EXPECT_EQ(uniformFloats(program->getProgram(), alpha, 1)[0], 0.25f);

    // Sixteen different numbers, so that a transposed or shifted matrix cannot compare equal.
    const Mat4 m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    const GLint mv = program->getBuiltinUniformLocation(GLProgram::UNIFORM_MV_MATRIX);
    program->setUniformLocationWithMatrix4fv(mv, m.m, 1);
    program->setUniformLocationWithMatrix4fv(mv, m.m, 1);
    EXPECT_EQ(counter.count("glUniformMatrix4fv"), 1);
    EXPECT_EQ(uniformFloats(program->getProgram(), mv, 16), std::vector<float>(m.m, m.m + 16));

    const float four[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // The last argument counts vectors, not floats: 4 vectors of 4 make the 16 floats that are
    // read and compared.
    program->setUniformLocationWith4fv(array->location, four, 4);
    program->setUniformLocationWith4fv(array->location, four, 4);
    EXPECT_EQ(counter.count("glUniform4fv"), 1);
    // Each array element has a location of its own. Element 3 starts at float 3 * 4 = 12, which
    // holds 13, so the read gives 13 to 16.
    const GLint last = program->getUniformLocation("u_arr[3]");
    EXPECT_EQ(uniformFloats(program->getProgram(), last, 4), (std::vector<float>{13, 14, 15, 16}));

    // A negative location never reaches GL.
    counter.reset();
    // The three setters stand for a float, an int and a matrix. None may pass -1 on or remember a
    // value for it.
    program->setUniformLocationWith1f(-1, 1.0f);
    program->setUniformLocationI32(-1, 1);
    program->setUniformLocationWithMatrix4fv(-1, m.m, 1);
    EXPECT_EQ(counter.total(), 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GLProgramTest, LinkRecordsArraysWithoutTheIndexAndSkipsBuiltinNames)
{
    GLProgram* program = GLProgram::createWithByteArrays(kAllBuiltinsVertex, kAllBuiltinsFragment);
    ASSERT_NE(program, nullptr);
    // KT_alpha_value is active too, but its name counts as built-in, which leaves u_arr alone.
    ASSERT_EQ(program->getUserUniforms().size(), 1u);
    // GL reports an array under the name "u_arr[0]". The record drops the index, so the plain name
    // finds it.
    const Uniform* array = program->getUniform("u_arr");
    ASSERT_NE(array, nullptr);
    // The size is the number of elements, not of floats. The shader reads u_arr[3], so the array
    // stays active at its full length.
    EXPECT_EQ(array->size, 4);
    EXPECT_EQ(array->type, GLenum(GL_FLOAT_VEC4));
    EXPECT_EQ(array->location, program->getUniformLocation("u_arr"));

    // The samplers point at units 0 to 3 after updateUniforms.
    GLint unit = -1;
    glGetUniformiv(program->getProgram(), program->getBuiltinUniformLocation(GLProgram::UNIFORM_SAMPLER1), &unit);
    EXPECT_EQ(unit, 1);
    glGetUniformiv(program->getProgram(), program->getBuiltinUniformLocation(GLProgram::UNIFORM_SAMPLER3), &unit);
    EXPECT_EQ(unit, 3);
    // The shader never samples KT_Texture0, so the linker removed it and its location is -1.
    EXPECT_EQ(program->getBuiltinUniformLocation(GLProgram::UNIFORM_SAMPLER0), -1);

    // The shaders are gone after the link.
    EXPECT_TRUE(program->getVertexShaderLog().empty());
    char expected[160];
    // The description has the object's address in upper-case hexadecimal, padded to at least 8
    // digits, then the GL name. Both shader names are 0 because link gave the shaders up.
    std::snprintf(expected, sizeof(expected), "<GLProgram = %08zX | Program = %i, VertexShader = 0, FragmentShader = 0>",
                  reinterpret_cast<size_t>(program), int(program->getProgram()));
    EXPECT_EQ(program->getDescription(), expected);
}

TEST_F(GLProgramTest, BuiltinUniformsFollowTheFrameLoop)
{
    // The loop holds a pointer to the stack, so both live in one local object and last until the
    // end of the test.
    struct Source {
        Mat4 p, mv;
        MatrixStack stack;
        test::TestLoop loop;
    } source;
    Mat4::createTranslation(0.5f, -0.25f, 0.0f, &source.p);
    // Scales x by 2 and y by 3. Together with the translation in p the order of multiplication
    // matters, so a swapped product would give other numbers.
    source.mv = Mat4(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    source.stack.loadMatrix(MatrixStackType::PROJECTION, source.p);
    source.stack.loadMatrix(MatrixStackType::MODELVIEW, source.mv);
    source.loop.matrixStack = &source.stack;
    source.loop.totalFrames = 120;
    source.loop.animationInterval = 1.0 / 60.0;

    GLProgram* program = GLProgram::createWithByteArrays(kAllBuiltinsVertex, kAllBuiltinsFragment);
    ASSERT_NE(program, nullptr);
    const GLProgram::UniformFlags& flags = program->getUniformFlags();
    EXPECT_TRUE(flags.usesP && flags.usesMV && flags.usesMVP && flags.usesTime && flags.usesRandom);
    program->use();

    // Fixes the sequence of rand(), so that the four numbers the program draws can be drawn again
    // below.
    std::srand(7);
    program->setUniformsForBuiltins();
    const GLuint name = program->getProgram();
    // Reads a built-in uniform back by its index. Matrices need a count of 16 and the vec4 values
    // 4.
    auto at = [&](int index, int count) {
        return uniformFloats(name, program->getBuiltinUniformLocation(index), count);
    };
    // Projection times model-view, in this order. The program does the same multiplication, so the
    // floats can be compared exactly.
    const Mat4 mvp = source.p * source.mv;
    EXPECT_EQ(at(GLProgram::UNIFORM_P_MATRIX, 16), std::vector<float>(source.p.m, source.p.m + 16));
    EXPECT_EQ(at(GLProgram::UNIFORM_MV_MATRIX, 16), std::vector<float>(source.mv.m, source.mv.m + 16));
    EXPECT_EQ(at(GLProgram::UNIFORM_MVP_MATRIX, 16), std::vector<float>(mvp.m, mvp.m + 16));
    // 120 frames of 1/60 s: t = 2.
    EXPECT_EQ(at(GLProgram::UNIFORM_TIME, 4), (std::vector<float>{0.2f, 2.0f, 4.0f, 8.0f}));
    // With t = 2 the first three elements are t/8, t/4 and t/2, and the last is the sine of t. The
    // cosine on the next line has the same first three.
    EXPECT_EQ(at(GLProgram::UNIFORM_SIN_TIME, 4), (std::vector<float>{0.25f, 0.5f, 1.0f, std::sin(2.0f)}));
    EXPECT_EQ(at(GLProgram::UNIFORM_COS_TIME, 4), (std::vector<float>{0.25f, 0.5f, 1.0f, std::cos(2.0f)}));
    // The same seed gives the same four numbers, provided that setUniformsForBuiltins calls rand()
    // once per element, in order, and nothing else draws in between.
    std::srand(7);
    std::vector<float> random;
    for (int i = 0; i < 4; ++i) {
        // 0x1p-31 is 2 to the power of -31, which scales rand() to the range from 0 to 1. The
        // product is formed in double and then narrowed, as the comparison is exact.
        random.push_back(float(double(std::rand()) * 0x1p-31));
    }
    EXPECT_EQ(at(GLProgram::UNIFORM_RANDOM01, 4), random);

    // An explicit model-view matrix takes the place of the frame loop's.
    Mat4 other;
    Mat4::createTranslation(1.0f, 2.0f, 3.0f, &other);
    // Only the model-view part is replaced; the projection still comes from the stack of the loop.
    program->setUniformsForBuiltins(other);
    const Mat4 otherMvp = source.p * other;
    EXPECT_EQ(at(GLProgram::UNIFORM_MVP_MATRIX, 16), std::vector<float>(otherMvp.m, otherMvp.m + 16));

    // A program without KT_MVPMatrix makes no matrix call for it.
    GLProgram* noMvp = GLProgram::createWithByteArrays(ktPositionTextureColor_noMVP_vert, ktPositionTextureColor_frag);
    ASSERT_NE(noMvp, nullptr);
    EXPECT_FALSE(noMvp->getUniformFlags().usesMVP);
    // The other program was current until now, and uniform calls act on the current one.
    noMvp->use();
    test::GLCallCounter counter;
    noMvp->setUniformsForBuiltins(other);
    EXPECT_EQ(counter.count("glUniformMatrix4fv"), 1);  // KT_PMatrix only
    noMvp->setUniformsForBuiltins(other);
    // The count still includes the first call, so staying at 1 means that the second round sent no
    // matrix.
    EXPECT_EQ(counter.count("glUniformMatrix4fv"), 1);  // unchanged
}

TEST_F(GLProgramTest, ShaderThatFailsToCompileOrLinkIsReportedOnce)
{
    // A compile error in the fragment shader.
    EXPECT_EQ(GLProgram::createWithByteArrays(ktPositionColor_vert, "void main() { gl_FragColor = oops; }"),
              nullptr);
    auto log = cpp_log_take();
    // One failure makes one entry. The next two counts look for different parts of that same
    // entry.
    EXPECT_EQ(countErrors(log, ""), 1);
    EXPECT_EQ(countErrors(log, "the fragment shader does not compile"), 1);
    EXPECT_EQ(countErrors(log, "oops"), 1);  // the driver's log names the culprit

    // Both compile, but the fragment shader reads a varying nobody writes.
    const char* vertex = "attribute vec4 a_position; void main() { gl_Position = a_position; }";
    // The varying is really read, so the linker cannot drop it and has to report that the vertex
    // shader does not supply it.
    const char* fragment = "varying lowp vec4 v_missing; void main() { gl_FragColor = v_missing; }";
    EXPECT_EQ(GLProgram::createWithByteArrays(vertex, fragment), nullptr);
    log = cpp_log_take();
    EXPECT_EQ(countErrors(log, ""), 1);
    // The message names the step that failed, so a link error is told apart from the compile error
    // above.
    EXPECT_EQ(countErrors(log, "the program does not link"), 1);
    EXPECT_EQ(countErrors(log, "v_missing"), 1);

    // Step by step: link reports the failure and the program says so.
    auto* program = new GLProgram();
    // The name is set before the link so that the error message can carry it, which the count
    // below relies on.
    program->setName("MyProgram");
    // This step compiles and attaches, and both shaders are valid by themselves, so it succeeds.
    // The mismatch shows up in link().
    ASSERT_TRUE(program->initWithByteArrays(vertex, fragment));
    EXPECT_FALSE(program->link());
    EXPECT_TRUE(program->hasFailed());
    EXPECT_FALSE(program->getProgramLog().empty());
    // After a failed link no uniforms are recorded, so nobody gets a location that means nothing.
    EXPECT_TRUE(program->getUserUniforms().empty());
    log = cpp_log_take();
    EXPECT_EQ(countErrors(log, "MyProgram"), 1);

    // The cache does not take it, nor a retain on it.
    GLProgramCache* cache = GLProgramCache::getInstance();
    // Creating the cache compiles the built-in programs. The log is emptied so that the count
    // below is about addGLProgram alone.
    cpp_log_take();
    cache->addGLProgram(program, "MyProgram");
    EXPECT_EQ(cache->getGLProgram("MyProgram"), nullptr);
    // The count of 1 is the test's own reference from new, which shows that the refusal came
    // without a retain.
    EXPECT_EQ(program->getReferenceCount(), 1u);
    cache->addGLProgram(nullptr, "Nothing");
    EXPECT_EQ(cache->getGLProgram("Nothing"), nullptr);
    // One entry for the failed program and one for the null pointer.
    EXPECT_EQ(countErrors(cpp_log_take(), "addGLProgram"), 2);
    // Gives back the reference from new. This program was never handed to the pool, so nothing
    // else would free it.
    program->release();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GLProgramTest, BuiltinThatFailsIsLoggedWithItsNameAndLeftOut)
{
    // The driver is handed a broken outline shader; everything else is intact.
    s_broken = 0;
    const auto saved = gl.ShaderSource;
    // The replacement has to be in place before getInstance(), because that call is what compiles
    // the built-in programs.
    gl.ShaderSource = shaderSourceWithBrokenOutline;
    GLProgramCache* cache = GLProgramCache::getInstance();
    gl.ShaderSource = saved;
    // Shows that the replacement recognised the outline source once. With 0 the checks below would
    // be testing nothing.
    EXPECT_EQ(s_broken, 1);

    auto log = cpp_log_take();
    EXPECT_EQ(countErrors(log, ""), 1);
    EXPECT_EQ(countErrors(log, "ShaderLabelOutline"), 1);
    // The failed program is absent rather than present in a broken state, so a look-up gives null,
    // and its neighbour below is not affected.
    EXPECT_EQ(cache->getGLProgram("ShaderLabelOutline"), nullptr);
    EXPECT_NE(cache->getGLProgram("ShaderLabelNormal"), nullptr);

    // A reload on a healthy driver brings it back.
    cache->reloadDefaultGLPrograms();
    // The reload goes through the built-in types and not just the programs it already holds, so
    // one that was left out gets created.
    EXPECT_NE(cache->getGLProgram("ShaderLabelOutline"), nullptr);
    EXPECT_EQ(countErrors(cpp_log_take(), ""), 0);
}

TEST_F(GLProgramTest, CacheKeepsTheFirstProgramUnderAKey)
{
    GLProgramCache* cache = GLProgramCache::getInstance();
    EXPECT_EQ(GLProgramCache::getInstance(), cache);
    EXPECT_EQ(cache->getGLProgram("NoSuchProgram"), nullptr);
    // kShaderType_MAX is one past the last type and has no key.
    EXPECT_EQ(GLProgramCache::keyForType(GLProgramCache::kShaderType_MAX), nullptr);

    GLProgram* builtin = cache->getGLProgram(GLProgram::SHADER_NAME_POSITION_COLOR);
    ASSERT_NE(builtin, nullptr);
    // The counts are compared with a starting value and not a fixed number, so the test does not
    // depend on who else holds the program.
    const unsigned builtinRefs = builtin->getReferenceCount();

    GLProgram* mine = GLProgram::createWithByteArrays(ktPositionColor_vert, ktPositionColor_frag);
    ASSERT_NE(mine, nullptr);
    const unsigned mineRefs = mine->getReferenceCount();
    // The key is taken, so the call changes nothing: the old program stays and neither count
    // moves. Pointers already handed out for the key stay valid.
    cache->addGLProgram(mine, GLProgram::SHADER_NAME_POSITION_COLOR);
    EXPECT_EQ(cache->getGLProgram(GLProgram::SHADER_NAME_POSITION_COLOR), builtin);
    EXPECT_EQ(mine->getReferenceCount(), mineRefs);
    EXPECT_EQ(builtin->getReferenceCount(), builtinRefs);

    cache->addGLProgram(mine, "Mine");
    EXPECT_EQ(cache->getGLProgram("Mine"), mine);
    // Under a free key the cache retains the program once, on top of the pool's hold.
    EXPECT_EQ(mine->getReferenceCount(), mineRefs + 1);
    cache->addGLProgram(mine, "Mine");
    // Adding the same program again must not retain it twice, or the cache's single release would
    // leave it alive for good.
    EXPECT_EQ(mine->getReferenceCount(), mineRefs + 1);
}

// The engine's look-ups compile a built-in program when it is first asked
// for; getInstance then compiles the rest and keeps what was compiled.
TEST_F(GLProgramTest, SharedProgramCompilesOnlyWhatIsAskedFor)
{
    s_broken = 0;
    const auto saved = gl.ShaderSource;
    gl.ShaderSource = shaderSourceWithBrokenOutline;
    GLProgram* sprite = nullptr;
    {
        test::GLCallCounter calls;
        // Asks without getInstance(), so just this one program is compiled. The counter was set up
        // first in order to see the link.
        sprite = GLProgramCache::sharedProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR);
        ASSERT_NE(sprite, nullptr);
        EXPECT_FALSE(sprite->hasFailed());
        EXPECT_EQ(GLProgramCache::sharedProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR), sprite);
        EXPECT_EQ(GLProgramCache::sharedProgram("NoSuchProgram"), nullptr);
        // The repeated look-up and the unknown name link nothing, which leaves the one link of the
        // sprite program.
        EXPECT_EQ(calls.count("glLinkProgram"), 1);

        // One that fails is logged when first asked for, and not tried again.
        EXPECT_EQ(GLProgramCache::sharedProgram(GLProgram::SHADER_NAME_LABEL_OUTLINE), nullptr);
        // The second request is answered from the remembered failure. The source is not handed
        // over again, so s_broken stays 1 and the log has one entry.
        EXPECT_EQ(GLProgramCache::sharedProgram(GLProgram::SHADER_NAME_LABEL_OUTLINE), nullptr);
        EXPECT_EQ(s_broken, 1);
        EXPECT_EQ(countErrors(cpp_log_take(), "ShaderLabelOutline"), 1);
        calls.reset();

        GLProgramCache* cache = GLProgramCache::getInstance();
        // Two of the 17 types were dealt with already, the sprite program and the failed outline,
        // so 15 links remain.
        EXPECT_EQ(calls.count("glLinkProgram"), GLProgramCache::kShaderType_MAX - 2);
        EXPECT_EQ(cache->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR), sprite);
        for (int type = 0; type < GLProgramCache::kShaderType_MAX; ++type) {
            const char* key = GLProgramCache::keyForType(type);
            // Compares two booleans, so the outline key must give null and each other key must
            // not.
            EXPECT_EQ(cache->getGLProgram(key) == nullptr, type == GLProgramCache::kShaderType_LabelOutline) << key;
        }
        calls.reset();
        GLProgramCache::getInstance();
        // Once the built-ins have been gone through, getInstance() compiles nothing more, not even
        // the one that failed.
        EXPECT_EQ(calls.count("glLinkProgram"), 0);
    }
    gl.ShaderSource = saved;
    // The replacement stayed in place through getInstance(), so a second try at the outline shader
    // would have raised this to 2.
    EXPECT_EQ(s_broken, 1);
    EXPECT_EQ(countErrors(cpp_log_take(), ""), 0);
}

TEST_F(GLProgramTest, ReloadKeepsEachProgramWithNewGLObjects)
{
    GLProgramCache* cache = GLProgramCache::getInstance();
    GLProgram* program = cache->getGLProgram("ShaderPositionTextureColor");
    ASSERT_NE(program, nullptr);
    // Kept so that the new GL name can be told from the old one.
    const GLuint before = program->getProgram();
    // Nothing is lost here, so the old names are deleted by hand.
    std::vector<GLuint> old;
    for (int type = 0; type < GLProgramCache::kShaderType_MAX; ++type) {
        old.push_back(cache->getGLProgram(GLProgramCache::keyForType(type))->getProgram());
    }
    // The reload works on the existing program objects and gives them new GL programs. Pointers
    // and states that refer to them stay valid.
    cache->reloadDefaultGLPrograms();
    for (GLuint name : old) {
        // Deleting after the reload matters: had the old names been freed first, the driver could
        // have handed out the same number again and the check that the name changed would fail.
        glDeleteProgram(name);
    }
    GL::invalidateStateCache();

    EXPECT_EQ(cache->getGLProgram("ShaderPositionTextureColor"), program);
    EXPECT_NE(program->getProgram(), before);
    EXPECT_TRUE(glIsProgram(program->getProgram()));
    // Locations and attributes belong to a link, so the program has to look them up again; these
    // two show that it did.
    EXPECT_NE(program->getBuiltinUniformLocation(GLProgram::UNIFORM_MVP_MATRIX), -1);
    EXPECT_EQ(program->getVertexAttrib("a_color")->index, 1u);
}

TEST_F(GLProgramTest, SourcesFromFilesThroughTheFileLookup)
{
    // mkdtemp writes the chosen name over the six X characters, so this must be a writable array
    // and not a pointer to a literal.
    char tmpl[] = "/tmp/kite-glprogram-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    // The trailing slash is needed because the file names are simply appended.
    const std::string root = std::string(tmpl) + "/";
    kite_test::spit(root + "shaders/plain.vsh", ktPositionColor_vert);
    kite_test::spit(root + "shaders/plain.fsh", ktPositionColor_frag);
    // The instance is destroyed first, so that the next look-up builds a new one from the factory
    // and root set here instead of using one with an older root.
    FileUtils::destroyInstance();
    FileUtilsLinux::registerFactory();
    FileUtilsLinux::setBundleRoot(root);

    GLProgram* program = GLProgram::createWithFilenames("shaders/plain.vsh", "shaders/plain.fsh");
    ASSERT_NE(program, nullptr);
    // Attribute and flag both come from the shader texts, so they show that the content of the
    // files reached the driver.
    EXPECT_NE(program->getVertexAttrib("a_color"), nullptr);
    EXPECT_TRUE(program->getUniformFlags().usesMVP);

    // A missing file reads as an empty text: a shader without main, which
    // the driver refuses at the latest when linking.
    cpp_log_take();
    EXPECT_EQ(GLProgram::createWithFilenames("shaders/missing.vsh", "shaders/plain.fsh"), nullptr);
    auto log = cpp_log_take();
    EXPECT_EQ(countErrors(log, "GLProgram"), 1);
    // A program made from files is named after both of them, vertex shader first, so the message
    // says which pair failed.
    EXPECT_EQ(countErrors(log, "GLProgram shaders/missing.vsh, shaders/plain.fsh: "), 1);

    // Both settings are global. They are undone before the directory goes, so that no later test
    // looks for files in a place that no longer exists.
    FileUtils::destroyInstance();
    FileUtilsLinux::setBundleRoot("");
    // With an error code remove_all does not throw for a file system error, so a failed clean-up
    // does not fail the test.
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}
