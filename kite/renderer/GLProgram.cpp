/*
 * Turns vertex and fragment source into a linked OpenGL ES program and feeds its uniforms with as
 * few GL calls as possible. Creation runs in a fixed order: compile, link, then look up the
 * built-in uniforms, since locations exist only after a successful link. Each setter passes
 * through one byte cache, keyed by location, that decides whether the value goes to GL. A table
 * from GL name to live object lets outside code drop that cache knowing only the GL name. Before
 * drawing, the caller makes the program current with use() and then sets uniforms, as the setters
 * do not do so themselves.
 */
#include "kite/renderer/GLProgram.h"

#include "kite/foundation/FileUtils.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/MatrixStack.h"
#include "kite/foundation/RunningLoop.h"
#include "kite/renderer/GLApi.h"
#include "kite/renderer/GLStateCache.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>

namespace kite {

const char* const GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR = "ShaderPositionTextureColor";
const char* const GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP = "ShaderPositionTextureColor_noMVP";
const char* const GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST = "ShaderPositionTextureColorAlphaTest";
const char* const GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST_NO_MV =
    "ShaderPositionTextureColorAlphaTest_NoMV";
const char* const GLProgram::SHADER_NAME_POSITION_COLOR = "ShaderPositionColor";
const char* const GLProgram::SHADER_NAME_POSITION_COLOR_NO_MVP = "ShaderPositionColor_noMVP";
const char* const GLProgram::SHADER_NAME_POSITION_TEXTURE = "ShaderPositionTexture";
const char* const GLProgram::SHADER_NAME_POSITION_TEXTURE_U_COLOR = "ShaderPositionTexture_uColor";
const char* const GLProgram::SHADER_NAME_POSITION_TEXTURE_A8_COLOR = "ShaderPositionTextureA8Color";
const char* const GLProgram::SHADER_NAME_POSITION_U_COLOR = "ShaderPosition_uColor";
const char* const GLProgram::SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR = "ShaderPositionLengthTextureColor";
const char* const GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_NORMAL = "ShaderLabelDFNormal";
const char* const GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_GLOW = "ShaderLabelDFGlow";
const char* const GLProgram::SHADER_NAME_LABEL_NORMAL = "ShaderLabelNormal";
const char* const GLProgram::SHADER_NAME_LABEL_OUTLINE = "ShaderLabelOutline";
const char* const GLProgram::SHADER_3D_POSITION = "Shader3DPosition";
const char* const GLProgram::SHADER_3D_POSITION_TEXTURE = "Shader3DPositionTexture";

// The first eleven names must match the declarations in BUILTIN_UNIFORMS_HEADER letter by letter.
// A mismatch raises no error: the lookup gives -1, and the uniform is then silently left unset.
const char* const GLProgram::UNIFORM_NAME_P_MATRIX = "KT_PMatrix";
const char* const GLProgram::UNIFORM_NAME_MV_MATRIX = "KT_MVMatrix";
const char* const GLProgram::UNIFORM_NAME_MVP_MATRIX = "KT_MVPMatrix";
const char* const GLProgram::UNIFORM_NAME_TIME = "KT_Time";
const char* const GLProgram::UNIFORM_NAME_SIN_TIME = "KT_SinTime";
const char* const GLProgram::UNIFORM_NAME_COS_TIME = "KT_CosTime";
const char* const GLProgram::UNIFORM_NAME_RANDOM01 = "KT_Random01";
const char* const GLProgram::UNIFORM_NAME_SAMPLER0 = "KT_Texture0";
const char* const GLProgram::UNIFORM_NAME_SAMPLER1 = "KT_Texture1";
const char* const GLProgram::UNIFORM_NAME_SAMPLER2 = "KT_Texture2";
const char* const GLProgram::UNIFORM_NAME_SAMPLER3 = "KT_Texture3";
// This one is not declared in BUILTIN_UNIFORMS_HEADER, so a shader using it must declare it. Its
// "KT_" prefix also keeps it out of the user uniforms that link() records, so getUniform() does
// not find it.
const char* const GLProgram::UNIFORM_NAME_ALPHA_TEST_VALUE = "KT_alpha_value";

// link() ties these names to fixed indices. An attribute spelled differently in a shader still
// works, but the linker picks its index, so it has to be looked up by name.
const char* const GLProgram::ATTRIBUTE_NAME_POSITION = "a_position";
const char* const GLProgram::ATTRIBUTE_NAME_COLOR = "a_color";
const char* const GLProgram::ATTRIBUTE_NAME_TEX_COORD = "a_texCoord";
const char* const GLProgram::ATTRIBUTE_NAME_NORMAL = "a_normal";

// The headers come before the caller's text, so a shader source cannot carry a #version directive,
// which GLSL accepts only ahead of all other code.
const char* const GLProgram::VERTEX_PRECISION_HEADER = "precision highp float;\n";
const char* const GLProgram::FRAGMENT_PRECISION_HEADER = "precision mediump float;\n";
// The same block goes in front of both shader kinds. Declaring a uniform costs nothing by itself:
// one that no shader reads is not active after linking and gets location -1, which is how
// updateUniforms() learns what a program uses.
const char* const GLProgram::BUILTIN_UNIFORMS_HEADER =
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

namespace {

// The running loop's matrix of the stack; the identity without a stack.
Mat4 loopMatrix(MatrixStackType type)
{
    const MatrixStack* stack = RunningLoop::current().matrixStack;
    return stack != nullptr ? stack->getMatrix(type) : Mat4::IDENTITY;
}

// Indexed by the UNIFORM_* enum, so the order here must follow it exactly. Swapping two entries
// would store one uniform's location in another's slot. The names are constant-initialized, so no
// static initialization order is involved.
const char* const kBuiltinUniformNames[GLProgram::UNIFORM_MAX] = {
    GLProgram::UNIFORM_NAME_P_MATRIX,  GLProgram::UNIFORM_NAME_MV_MATRIX, GLProgram::UNIFORM_NAME_MVP_MATRIX,
    GLProgram::UNIFORM_NAME_TIME,      GLProgram::UNIFORM_NAME_SIN_TIME,  GLProgram::UNIFORM_NAME_COS_TIME,
    GLProgram::UNIFORM_NAME_RANDOM01,  GLProgram::UNIFORM_NAME_SAMPLER0,  GLProgram::UNIFORM_NAME_SAMPLER1,
    GLProgram::UNIFORM_NAME_SAMPLER2,  GLProgram::UNIFORM_NAME_SAMPLER3,
};

using LogLengthQuery = void(GL_APIENTRY*)(GLuint, GLenum, GLint*);
using LogQuery = void(GL_APIENTRY*)(GLuint, GLsizei, GLsizei*, GLchar*);

// Serves both shaders and programs, whose query functions have the same signatures; the caller
// passes the matching pair. Object 0 or an empty log gives an empty string without reading any
// text.
std::string infoLog(GLuint object, LogLengthQuery getLength, LogQuery getLog)
{
    if (object == 0) {
        return std::string();
    }
    GLint length = 0;
    getLength(object, GL_INFO_LOG_LENGTH, &length);
    if (length <= 0) {
        return std::string();
    }
    std::string text(static_cast<size_t>(length), '\0');
    GLsizei written = 0;
    getLog(object, length, &written, text.data());
    // The reported length counts the closing null and the written count does not: a length of 12
    // comes with 11 characters, and the resize drops the null. The clamp keeps an odd count from
    // the driver within the buffer.
    text.resize(static_cast<size_t>(std::clamp<GLsizei>(written, 0, length)));
    return text;
}

float random01()
{
    // rand() is below 2^31; the float rounding must not reach 1.
    const float value = static_cast<float>(static_cast<double>(std::rand()) * 0x1p-31);
    // With rand() at 2147483647 the product is about 0.9999999995, which rounds to 1.0f. The cap
    // turns it into the largest float below 1, about 0.99999994, so the range stays 0 inclusive to
    // 1 exclusive.
    return std::min(value, 0x1.fffffep-1f);
}

// The live programs by GL name, for forgetUniformValues.
std::unordered_map<GLuint, GLProgram*>& programsByName()
{
    // The pointers are plain and hold no reference. Therefore the destructor, reset() and a
    // repeated init each remove the old entry before the name is given up, or the table would keep
    // a dangling pointer or a stale name.
    static std::unordered_map<GLuint, GLProgram*> programs;
    return programs;
}

void forgetName(GLuint name, const GLProgram* program)
{
    // The owner is compared because GL reuses names. After a lost context a new program may
    // receive name 3 while an older object still remembers 3; the older one must not remove the
    // newer one's entry.
    auto it = programsByName().find(name);
    if (it != programsByName().end() && it->second == program) {
        programsByName().erase(it);
    }
}

} // namespace

void GLProgram::forgetUniformValues(GLuint program)
{
    // Clearing the whole cache, not single locations, is enough: the next setter call for any
    // location finds no stored bytes and sends its value.
    auto it = programsByName().find(program);
    if (program != 0 && it != programsByName().end()) {
        it->second->_hashForUniforms.clear();
    }
}

GLProgram::GLProgram()
{
    // Until updateUniforms() runs the table reads 0, which is a valid location, not -1. In a new
    // object the usage flags are all false, so setUniformsForBuiltins() does not touch the table.
    std::fill(std::begin(_builtInUniforms), std::end(_builtInUniforms), 0);
    _hashForUniforms.max_load_factor(1.0f);
    _userUniforms.max_load_factor(1.0f);
    _vertexAttribs.max_load_factor(1.0f);
}

GLProgram::~GLProgram()
{
    deleteShaders();
    // The entry goes first, while _program still holds the name; once deleted, that name may be
    // handed out again by GL.
    forgetName(_program, this);
    if (_program != 0) {
        GL::deleteProgram(_program);
    }
}

// Besides building the program, this leaves it as the current one, because updateUniforms() calls
// use(). No name is set here, so failures are logged as "(unnamed)".
GLProgram* GLProgram::createWithByteArrays(const char* vShaderByteArray, const char* fShaderByteArray)
{
    auto* program = new (std::nothrow) GLProgram();
    if (program == nullptr) {
        return nullptr;
    }
    if (program->initWithByteArrays(vShaderByteArray, fShaderByteArray) && program->link()) {
        program->updateUniforms();
        program->autorelease();
        return program;
    }
    // A failed program gives up its reference instead of being autoreleased. The destructor
    // deletes whatever GL program and shaders the failed step left behind.
    program->release();
    return nullptr;
}

GLProgram* GLProgram::createWithFilenames(const std::string& vShaderFilename, const std::string& fShaderFilename)
{
    auto* program = new (std::nothrow) GLProgram();
    if (program == nullptr) {
        return nullptr;
    }
    if (program->initWithFilenames(vShaderFilename, fShaderFilename) && program->link()) {
        program->updateUniforms();
        program->autorelease();
        return program;
    }
    program->release();
    return nullptr;
}

bool GLProgram::initWithByteArrays(const char* vShaderByteArray, const char* fShaderByteArray)
{
    // The failure flag is cleared only here. A later successful link() does not reset it, so it
    // covers everything since the last init.
    _failed = false;
    forgetName(_program, this);
    _program = gl.CreateProgram();
    if (_program == 0) {
        cpp_log("error", "GLProgram %s: glCreateProgram failed\n", logName());
        _failed = true;
        return false;
    }
    // Registered before compiling, so even a program whose shaders fail has an entry; the
    // destructor or reset() removes it.
    programsByName()[_program] = this;

    // Both are zeroed before the first compile, so that after a vertex failure the fragment name
    // is 0 and deleteShaders() skips it.
    _vertShader = 0;
    _fragShader = 0;
    // A shader that fails to compile keeps its name in the member. The log line needs it to read
    // the compiler's message, and deleteShaders() frees it later.
    if (vShaderByteArray != nullptr && !compileShader(&_vertShader, GL_VERTEX_SHADER, vShaderByteArray)) {
        cpp_log("error", "GLProgram %s: the vertex shader does not compile:\n%s\n", logName(),
                getVertexShaderLog().c_str());
        _failed = true;
        return false;
    }
    if (fShaderByteArray != nullptr && !compileShader(&_fragShader, GL_FRAGMENT_SHADER, fShaderByteArray)) {
        cpp_log("error", "GLProgram %s: the fragment shader does not compile:\n%s\n", logName(),
                getFragmentShaderLog().c_str());
        _failed = true;
        return false;
    }

    if (_vertShader != 0) {
        gl.AttachShader(_program, _vertShader);
    }
    if (_fragShader != 0) {
        gl.AttachShader(_program, _fragShader);
    }
    // Values recorded for an earlier program say nothing about the new one. If they stayed, a
    // setter given an equal value would skip the GL call and leave the new program's uniform
    // unset.
    _hashForUniforms.clear();
    return true;
}

bool GLProgram::initWithFilenames(const std::string& vShaderFilename, const std::string& fShaderFilename)
{
    FileUtils* fileUtils = FileUtils::getInstance();
    const std::string vertexSource = fileUtils->getStringFromFile(fileUtils->fullPathForFilename(vShaderFilename));
    const std::string fragmentSource = fileUtils->getStringFromFile(fileUtils->fullPathForFilename(fShaderFilename));
    // A name given through setName() beforehand is kept. It is filled in before compiling so that
    // the error lines below can show which files failed.
    if (_name.empty()) {
        _name = vShaderFilename + ", " + fShaderFilename;
    }
    // c_str() is never null, so both shaders are always compiled here, even from empty text;
    // leaving one out is possible only through initWithByteArrays().
    return initWithByteArrays(vertexSource.c_str(), fragmentSource.c_str());
}

bool GLProgram::compileShader(GLuint* shader, GLenum type, const GLchar* source)
{
    if (source == nullptr) {
        return false;
    }
    const GLchar* sources[] = {
        type == GL_VERTEX_SHADER ? VERTEX_PRECISION_HEADER : FRAGMENT_PRECISION_HEADER,
        BUILTIN_UNIFORMS_HEADER,
        source,
    };
    *shader = gl.CreateShader(type);
    // The name is stored through the pointer before compiling, so the caller can still read the
    // log and delete the shader when this returns false. Only a failed creation leaves it 0.
    if (*shader == 0) {
        return false;
    }
    // Null lengths tell GL that each of the three strings ends at its null. GL joins them in
    // order: precision, built-in uniforms, caller's text.
    gl.ShaderSource(*shader, 3, sources, nullptr);
    gl.CompileShader(*shader);
    GLint status = GL_FALSE;
    gl.GetShaderiv(*shader, GL_COMPILE_STATUS, &status);
    return status == GL_TRUE;
}

bool GLProgram::link()
{
    if (_program == 0) {
        cpp_log("error", "GLProgram %s: nothing to link\n", logName());
        _failed = true;
        return false;
    }

    // The indices follow the enum: position 0, color 1, texture coordinate 2, normal 3. Sharing
    // them lets the same vertex array setup serve different programs.
    static const struct {
        const char* name;
        GLuint index;
    } attributes[] = {
        {ATTRIBUTE_NAME_POSITION, VERTEX_ATTRIB_POSITION},
        {ATTRIBUTE_NAME_COLOR, VERTEX_ATTRIB_COLOR},
        {ATTRIBUTE_NAME_TEX_COORD, VERTEX_ATTRIB_TEX_COORD},
        {ATTRIBUTE_NAME_NORMAL, VERTEX_ATTRIB_NORMAL},
    };
    for (const auto& attribute : attributes) {
        // A binding takes effect only at the next link, so this has to come before LinkProgram.
        // Naming an attribute the shaders lack is harmless.
        gl.BindAttribLocation(_program, attribute.index, attribute.name);
    }

    gl.LinkProgram(_program);
    GLint status = GL_FALSE;
    gl.GetProgramiv(_program, GL_LINK_STATUS, &status);

    _vertexAttribs.clear();
    _userUniforms.clear();
    // Counted for failed links too, because the records were cleared just above and pointers into
    // them are already invalid.
    ++_linkCount;
    // The log is fetched before returning, and the shaders are deleted as on success, so a failed
    // link keeps no shader names.
    if (status != GL_TRUE) {
        cpp_log("error", "GLProgram %s: the program does not link:\n%s\n", logName(),
                getProgramLog().c_str());
        _failed = true;
        deleteShaders();
        return false;
    }

    GLint activeAttributes = 0;
    GLint length = 0;
    gl.GetProgramiv(_program, GL_ACTIVE_ATTRIBUTES, &activeAttributes);
    gl.GetProgramiv(_program, GL_ACTIVE_ATTRIBUTE_MAX_LENGTH, &length);
    if (activeAttributes > 0 && length > 0) {
        // One byte more than GL's longest name, and that last byte is reset after each query, so
        // the text is terminated even if the driver fills the whole length.
        std::vector<GLchar> name(static_cast<size_t>(length) + 1, '\0');
        for (GLint i = 0; i < activeAttributes; ++i) {
            VertexAttrib attribute;
            GLsizei written = 0;
            gl.GetActiveAttrib(_program, GLuint(i), length, &written, &attribute.size, &attribute.type, name.data());
            name[static_cast<size_t>(length)] = '\0';
            attribute.name = std::string(name.data());
            // The loop index only enumerates active attributes and is not the location: entry 0
            // may well be a_color, whose location is 1. Hence the separate lookup.
            attribute.index = GLuint(gl.GetAttribLocation(_program, name.data()));
            _vertexAttribs[attribute.name] = attribute;
        }
    }

    GLint activeUniforms = 0;
    length = 0;
    gl.GetProgramiv(_program, GL_ACTIVE_UNIFORMS, &activeUniforms);
    gl.GetProgramiv(_program, GL_ACTIVE_UNIFORM_MAX_LENGTH, &length);
    if (activeUniforms > 0 && length > 0) {
        std::vector<GLchar> name(static_cast<size_t>(length) + 1, '\0');
        for (GLint i = 0; i < activeUniforms; ++i) {
            Uniform uniform;
            GLsizei written = 0;
            gl.GetActiveUniform(_program, GLuint(i), length, &written, &uniform.size, &uniform.type, name.data());
            name[static_cast<size_t>(length)] = '\0';
            // Built-ins are handled through the location table, so they are kept out of the user
            // records.
            if (std::strncmp(name.data(), "KT_", 3) == 0) {
                continue;
            }
            // An array is recorded under its name without the index.
            if (uniform.size > 1 && length > 3) {
                // Cutting at the last bracket removes only the trailing index: "u_lights[0]" with
                // size 4 becomes "u_lights", and "u_l[1].pos[0]" becomes "u_l[1].pos". The lookup
                // below then gives the first element's location, while size keeps the array
                // length. A driver that reports no bracket leaves the name as it is.
                if (char* bracket = std::strrchr(name.data(), '[')) {
                    *bracket = '\0';
                }
            }
            uniform.name = std::string(name.data());
            uniform.location = gl.GetUniformLocation(_program, name.data());
            _userUniforms[uniform.name] = uniform;
        }
    }

    // The shaders stay attached, so GL only marks them for deletion and frees them with the
    // program. The members become 0, which makes the shader logs empty from here on.
    deleteShaders();
    return true;
}

void GLProgram::deleteShaders()
{
    if (_vertShader != 0) {
        gl.DeleteShader(_vertShader);
    }
    if (_fragShader != 0) {
        gl.DeleteShader(_fragShader);
    }
    _vertShader = 0;
    _fragShader = 0;
}

// Needs a successful link first, and must run again after each new link, since locations may
// change.
void GLProgram::updateUniforms()
{
    for (int i = 0; i < UNIFORM_MAX; ++i) {
        _builtInUniforms[i] = gl.GetUniformLocation(_program, kBuiltinUniformNames[i]);
    }

    _flags.usesP = _builtInUniforms[UNIFORM_P_MATRIX] != -1;
    _flags.usesMV = _builtInUniforms[UNIFORM_MV_MATRIX] != -1;
    _flags.usesMVP = _builtInUniforms[UNIFORM_MVP_MATRIX] != -1;
    // One flag stands for three uniforms. A program using only one of them still goes through all
    // three setters, and those with location -1 are ignored.
    _flags.usesTime = _builtInUniforms[UNIFORM_TIME] != -1 || _builtInUniforms[UNIFORM_SIN_TIME] != -1 ||
                      _builtInUniforms[UNIFORM_COS_TIME] != -1;
    _flags.usesRandom = _builtInUniforms[UNIFORM_RANDOM01] != -1;

    // GL writes a uniform to the current program, so this must come before the sampler values.
    // Without it the unit numbers would go to whichever program was current.
    use();
    for (int unit = 0; unit < 4; ++unit) {
        const GLint location = _builtInUniforms[UNIFORM_SAMPLER0 + unit];
        if (location != -1) {
            setUniformLocationI32(location, unit);
        }
    }
}

void GLProgram::use()
{
    GL::useProgram(_program);
}

void GLProgram::reset()
{
    // Done while _program still holds the old name. To use the object again, run init, link() and
    // updateUniforms(), in that order.
    forgetName(_program, this);
    _program = 0;
    _vertShader = 0;
    _fragShader = 0;
    std::fill(std::begin(_builtInUniforms), std::end(_builtInUniforms), 0);
    _hashForUniforms.clear();
}

GLint GLProgram::getAttribLocation(const std::string& attributeName) const
{
    return gl.GetAttribLocation(_program, attributeName.c_str());
}

// Asks GL each time instead of reading the records, so it also finds "KT_" names that getUniform()
// leaves out.
GLint GLProgram::getUniformLocation(const std::string& attributeName) const
{
    return gl.GetUniformLocation(_program, attributeName.c_str());
}

GLint GLProgram::getUniformLocationForName(const char* name) const
{
    // Null gives -1, the same as an unknown name, and the setters ignore that location.
    return name ? gl.GetUniformLocation(_program, name) : -1;
}

// Has an effect only if called between init and link(). The create functions do both in one go, so
// a custom index needs the separate calls; for the four engine names link() overrides it.
void GLProgram::bindAttribLocation(const std::string& attributeName, GLuint index) const
{
    gl.BindAttribLocation(_program, index, attributeName.c_str());
}

std::string GLProgram::getVertexShaderLog() const
{
    return infoLog(_vertShader, gl.GetShaderiv, gl.GetShaderInfoLog);
}

std::string GLProgram::getFragmentShaderLog() const
{
    return infoLog(_fragShader, gl.GetShaderiv, gl.GetShaderInfoLog);
}

std::string GLProgram::getProgramLog() const
{
    return infoLog(_program, gl.GetProgramiv, gl.GetProgramInfoLog);
}

std::string GLProgram::getDescription() const
{
    // The text needs at most about 112 characters with a 16-digit address and three 11-character
    // numbers; snprintf would cut anything longer.
    char text[160];
    std::snprintf(text, sizeof(text), "<GLProgram = %08zX | Program = %i, VertexShader = %i, FragmentShader = %i>",
                  reinterpret_cast<size_t>(this), int(_program), int(_vertShader), int(_fragShader));
    return text;
}

GLint GLProgram::getBuiltinUniformLocation(int index) const
{
    return index >= 0 && index < UNIFORM_MAX ? _builtInUniforms[index] : -1;
}

// The pointer leads into the map and stays valid until the next link() clears it; null for an
// attribute that is not active.
VertexAttrib* GLProgram::getVertexAttrib(const std::string& name)
{
    auto it = _vertexAttribs.find(name);
    return it != _vertexAttribs.end() ? &it->second : nullptr;
}

Uniform* GLProgram::getUniform(const std::string& name)
{
    auto it = _userUniforms.find(name);
    return it != _userUniforms.end() ? &it->second : nullptr;
}

// The new value is recorded here, before the caller sends it, so a true result must be followed by
// the GL call. Otherwise the cache would claim a value GL never got.
bool GLProgram::updateUniformLocation(GLint location, const void* data, size_t bytes)
{
    if (location < 0) {
        return false;
    }
    const auto* first = static_cast<const uint8_t*>(data);
    auto it = _hashForUniforms.find(location);
    if (it == _hashForUniforms.end()) {
        _hashForUniforms.emplace(location, std::vector<uint8_t>(first, first + bytes));
        return true;
    }
    std::vector<uint8_t>& stored = it->second;
    // The comparison is on raw bytes: 0.0f and -0.0f count as different and are sent, while a NaN
    // with the same bits is skipped. A changed array length also counts, as one vec4 is 16 bytes
    // and two are 32.
    if (stored.size() == bytes && std::memcmp(stored.data(), data, bytes) == 0) {
        return false;
    }
    stored.assign(first, first + bytes);
    return true;
}

// As in all the setters, the program must be current. The cache belongs to this object, but GL
// writes to the current program, so a missing use() would record the value here and send it
// elsewhere.
void GLProgram::setUniformLocationI32(GLint location, GLint i1)
{
    if (updateUniformLocation(location, &i1, sizeof(i1))) {
        gl.Uniform1i(location, i1);
    }
}

void GLProgram::setUniformLocationWith2i(GLint location, GLint i1, GLint i2)
{
    const GLint values[2] = {i1, i2};
    if (updateUniformLocation(location, values, sizeof(values))) {
        gl.Uniform2i(location, i1, i2);
    }
}

void GLProgram::setUniformLocationWith3i(GLint location, GLint i1, GLint i2, GLint i3)
{
    const GLint values[3] = {i1, i2, i3};
    if (updateUniformLocation(location, values, sizeof(values))) {
        gl.Uniform3i(location, i1, i2, i3);
    }
}

void GLProgram::setUniformLocationWith4i(GLint location, GLint i1, GLint i2, GLint i3, GLint i4)
{
    const GLint values[4] = {i1, i2, i3, i4};
    if (updateUniformLocation(location, values, sizeof(values))) {
        gl.Uniform4i(location, i1, i2, i3, i4);
    }
}

void GLProgram::setUniformLocationWith1f(GLint location, GLfloat f1)
{
    if (updateUniformLocation(location, &f1, sizeof(f1))) {
        gl.Uniform1f(location, f1);
    }
}

void GLProgram::setUniformLocationWith2f(GLint location, GLfloat f1, GLfloat f2)
{
    const GLfloat values[2] = {f1, f2};
    if (updateUniformLocation(location, values, sizeof(values))) {
        gl.Uniform2f(location, f1, f2);
    }
}

void GLProgram::setUniformLocationWith3f(GLint location, GLfloat f1, GLfloat f2, GLfloat f3)
{
    const GLfloat values[3] = {f1, f2, f3};
    if (updateUniformLocation(location, values, sizeof(values))) {
        gl.Uniform3f(location, f1, f2, f3);
    }
}

void GLProgram::setUniformLocationWith4f(GLint location, GLfloat f1, GLfloat f2, GLfloat f3, GLfloat f4)
{
    const GLfloat values[4] = {f1, f2, f3, f4};
    if (updateUniformLocation(location, values, sizeof(values))) {
        gl.Uniform4f(location, f1, f2, f3, f4);
    }
}

void GLProgram::setUniformLocationWith4fv(GLint location, const GLfloat* floats, GLsizei numberOfArrays)
{
    // Rejected before the cache, since a negative count turned into size_t would give an enormous
    // byte length.
    if (floats == nullptr || numberOfArrays <= 0) {
        return;
    }
    if (updateUniformLocation(location, floats, sizeof(GLfloat) * 4 * size_t(numberOfArrays))) {
        gl.Uniform4fv(location, numberOfArrays, floats);
    }
}

void GLProgram::setUniformLocationWithMatrix4fv(GLint location, const GLfloat* matrixArray, GLsizei numberOfMatrices)
{
    if (matrixArray == nullptr || numberOfMatrices <= 0) {
        return;
    }
    if (updateUniformLocation(location, matrixArray, sizeof(GLfloat) * 16 * size_t(numberOfMatrices))) {
        // ES 2.0 accepts only GL_FALSE for the transpose argument, so the floats must already be
        // in column order; each matrix takes 64 bytes.
        gl.UniformMatrix4fv(location, numberOfMatrices, GL_FALSE, matrixArray);
    }
}

void GLProgram::setUniformsForBuiltins()
{
    setUniformsForBuiltins(loopMatrix(MatrixStackType::MODELVIEW));
}

// Expects updateUniforms() to have filled the flags and use() to have been called. Matrices that
// did not change since the last call are dropped by the cache.
void GLProgram::setUniformsForBuiltins(const Mat4& modelView)
{
    const Mat4 projection = loopMatrix(MatrixStackType::PROJECTION);
    if (_flags.usesP) {
        setUniformLocationWithMatrix4fv(_builtInUniforms[UNIFORM_P_MATRIX], projection.m, 1);
    }
    if (_flags.usesMV) {
        setUniformLocationWithMatrix4fv(_builtInUniforms[UNIFORM_MV_MATRIX], modelView.m, 1);
    }
    if (_flags.usesMVP) {
        // The model-view matrix stands on the right so that it is applied to the vertex first. The
        // product is computed only for programs that read it.
        const Mat4 mvp = projection * modelView;
        setUniformLocationWithMatrix4fv(_builtInUniforms[UNIFORM_MVP_MATRIX], mvp.m, 1);
    }
    if (_flags.usesTime) {
        const RunningLoop& loop = RunningLoop::current();
        // Time counts frames, not the clock, so a slow frame does not make it jump. The product is
        // taken in double and narrowed once: 600 frames at 1/60 s give 10, and KT_Time becomes (1,
        // 10, 20, 40).
        const float time = static_cast<float>(double(loop.totalFrames) * loop.animationInterval);
        setUniformLocationWith4f(_builtInUniforms[UNIFORM_TIME], time / 10.0f, time, time * 2, time * 4);
        setUniformLocationWith4f(_builtInUniforms[UNIFORM_SIN_TIME], time / 8.0f, time / 4.0f, time / 2.0f,
                                 std::sin(time));
        setUniformLocationWith4f(_builtInUniforms[UNIFORM_COS_TIME], time / 8.0f, time / 4.0f, time / 2.0f,
                                 std::cos(time));
    }
    if (_flags.usesRandom) {
        // Drawn into locals because C++ does not fix the order in which arguments are evaluated;
        // this way x to w follow the rand() sequence. New numbers come with each call, so the
        // cache rarely saves this one.
        const float x = random01();
        const float y = random01();
        const float z = random01();
        const float w = random01();
        setUniformLocationWith4f(_builtInUniforms[UNIFORM_RANDOM01], x, y, z, w);
    }
}

} // namespace kite
