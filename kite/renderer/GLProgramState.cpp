/*
 * Stores uniform values and vertex attribute pointers by name for one program, and sends them to
 * GL when apply is called. The setters only write to the stored values, so nothing reaches GL
 * until then. Each value points at a record owned by the program; a link count tells when those
 * records have been replaced, and refreshAfterRelink then points the values at the new ones before
 * they are used. Shared states are kept in a map from program to state, so callers that share a
 * program through it also share its values.
 */
#include "kite/renderer/GLProgramState.h"

#include "kite/foundation/Log.h"
#include "kite/renderer/GLApi.h"
#include "kite/renderer/GLProgramCache.h"
#include "kite/renderer/GLStateCache.h"

#include <cstring>
#include <new>
#include <vector>

namespace kite {

// ---- UniformValue -------------------------------------------------------------

UniformValue::UniformValue(const Uniform* uniform, GLProgram* glprogram)
    : _uniform(uniform), _glprogram(glprogram)
{
}

// The uniform's type picks which member of the union is read, so the last setter called must have
// been the one for that type. The setters do not check this: an int stored for a float uniform
// would have its bits read as a float.
void UniformValue::apply()
{
    if (_uniform == nullptr || _glprogram == nullptr) {
        return;
    }
    const GLint location = _uniform->location;
    switch (_uniform->type) {
    case GL_INT:
        _glprogram->setUniformLocationI32(location, _value.intValue);
        break;
    case GL_FLOAT:
        _glprogram->setUniformLocationWith1f(location, _value.floatValue);
        break;
    case GL_FLOAT_VEC2:
        _glprogram->setUniformLocationWith2f(location, _value.v2Value[0], _value.v2Value[1]);
        break;
    case GL_FLOAT_VEC3:
        _glprogram->setUniformLocationWith3f(location, _value.v3Value[0], _value.v3Value[1], _value.v3Value[2]);
        break;
    case GL_FLOAT_VEC4:
        _glprogram->setUniformLocationWith4f(location, _value.v4Value[0], _value.v4Value[1], _value.v4Value[2],
                                             _value.v4Value[3]);
        break;
    case GL_FLOAT_MAT4:
        _glprogram->setUniformLocationWithMatrix4fv(location, _value.matrixValue, 1);
        break;
    case GL_SAMPLER_2D:
        // Without a texture of its own the sampler keeps whatever the draw
        // bound; sending unit 0 here would replace the draw's main texture.
        if (_hasTexture) {
            // A sampler uniform holds a unit number, not a texture name. With unit 2 and texture
            // 7, the uniform is sent 2 and texture 7 is bound on GL_TEXTURE2.
            _glprogram->setUniformLocationI32(location, GLint(_value.tex.textureUnit));
            GL::bindTexture2DN(_value.tex.textureUnit, _value.tex.textureId);
        }
        break;
    // A uniform of another type, such as GL_FLOAT_MAT3, is kept in the map but not sent.
    default:
        break;
    }
}

void UniformValue::setInt(int value)
{
    _value.intValue = value;
}

void UniformValue::setFloat(float value)
{
    _value.floatValue = value;
}

void UniformValue::setVec2(const Vec2& value)
{
    _value.v2Value[0] = value.x;
    _value.v2Value[1] = value.y;
}

void UniformValue::setVec3(const Vec3& value)
{
    _value.v3Value[0] = value.x;
    _value.v3Value[1] = value.y;
    _value.v3Value[2] = value.z;
}

void UniformValue::setVec4(const Vec4& value)
{
    _value.v4Value[0] = value.x;
    _value.v4Value[1] = value.y;
    _value.v4Value[2] = value.z;
    _value.v4Value[3] = value.w;
}

void UniformValue::setMat4(const Mat4& value)
{
    // Copies the 16 floats in the order Mat4 holds them, without transposing.
    std::memcpy(_value.matrixValue, value.m, sizeof(_value.matrixValue));
}

void UniformValue::setTexture(GLuint textureId, GLuint textureUnit)
{
    _value.tex.textureId = textureId;
    _value.tex.textureUnit = textureUnit;
    // Stays set from here on, which is how setUniformTexture knows that this sampler already owns
    // a unit.
    _hasTexture = true;
}

// ---- VertexAttribValue --------------------------------------------------------

VertexAttribValue::VertexAttribValue(const VertexAttrib* vertexAttrib)
    : _vertexAttrib(vertexAttrib)
{
}

// Only the pointer is stored, not the data behind it. Client memory must therefore stay valid
// until the draw; with a buffer object the pointer is an offset into whatever GL_ARRAY_BUFFER is
// bound when apply runs.
void VertexAttribValue::setPointer(GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                                   const GLvoid* pointer)
{
    _value.size = size;
    _value.type = type;
    _value.normalized = normalized;
    _value.stride = stride;
    _value.pointer = pointer;
    _enabled = true;
}

void VertexAttribValue::apply()
{
    if (_enabled && _vertexAttrib != nullptr) {
        gl.VertexAttribPointer(_vertexAttrib->index, _value.size, _value.type, _value.normalized, _value.stride,
                               _value.pointer);
    }
}

// ---- GLProgramState -----------------------------------------------------------

GLProgramState* GLProgramState::create(GLProgram* glprogram)
{
    if (glprogram == nullptr) {
        return nullptr;
    }
    auto* state = new (std::nothrow) GLProgramState();
    if (state == nullptr) {
        return nullptr;
    }
    return autoreleasedIfInitialised(state, glprogram);
}

// May compile the program if it is a built-in one not asked for before, so it needs a current GL
// context.
GLProgramState* GLProgramState::getOrCreateWithGLProgramName(const std::string& glProgramName)
{
    GLProgram* glprogram = GLProgramCache::sharedProgram(glProgramName);
    return glprogram ? getOrCreateWithGLProgram(glprogram) : nullptr;
}

GLProgramState* GLProgramState::getOrCreateWithGLProgram(GLProgram* glprogram)
{
    return GLProgramStateCache::getInstance()->getGLProgramState(glprogram);
}

GLProgramState::GLProgramState()
{
    _uniforms.max_load_factor(1.0f);
    _attributes.max_load_factor(1.0f);
}

GLProgramState::~GLProgramState()
{
    KT_SAFE_RELEASE(_glprogram);
}

// Builds one zeroed value for each attribute and user uniform the program reports. It adds to the
// maps without emptying them, so setGLProgram clears them first.
bool GLProgramState::init(GLProgram* glprogram)
{
    if (glprogram == nullptr) {
        return false;
    }
    setRetained(_glprogram, glprogram);
    // Recorded along with the pointers taken below, so refreshAfterRelink does nothing until the
    // program is linked again.
    _programLinkCount = glprogram->getLinkCount();

    for (const auto& entry : glprogram->getVertexAttribs()) {
        // Keeps the address of the program's own record, which is good only until the next link.
        _attributes[entry.first] = VertexAttribValue(&entry.second);
    }
    for (const auto& entry : glprogram->getUserUniforms()) {
        _uniforms[entry.first] = UniformValue(&entry.second, glprogram);
    }
    return true;
}

// Runs before every look-up and every apply, because a reload of the program leaves the stored
// record pointers stale. Comparing link counts keeps the usual case to one test.
void GLProgramState::refreshAfterRelink()
{
    if (_glprogram == nullptr || _programLinkCount == _glprogram->getLinkCount()) {
        return;
    }
    _programLinkCount = _glprogram->getLinkCount();

    // The new map is built beside the old one, since values are carried over by name. A name the
    // relinked program no longer has is not copied and goes away with the old map.
    std::unordered_map<std::string, VertexAttribValue> attributes;
    attributes.max_load_factor(1.0f);
    for (const auto& entry : _glprogram->getVertexAttribs()) {
        auto old = _attributes.find(entry.first);
        VertexAttribValue value = old != _attributes.end() ? old->second : VertexAttribValue();
        // The copied value still points at the old record, so it must be redirected before use.
        value._vertexAttrib = &entry.second;
        attributes[entry.first] = value;
    }
    _attributes.swap(attributes);

    std::unordered_map<std::string, UniformValue> uniforms;
    uniforms.max_load_factor(1.0f);
    for (const auto& entry : _glprogram->getUserUniforms()) {
        auto old = _uniforms.find(entry.first);
        // The copy brings its texture unit along, and _textureUnitIndex is left alone, so samplers
        // added later do not take a unit already in use.
        UniformValue value = old != _uniforms.end() ? old->second : UniformValue();
        value._uniform = &entry.second;
        value._glprogram = _glprogram;
        uniforms[entry.first] = value;
    }
    _uniforms.swap(uniforms);
}

void GLProgramState::apply(const Mat4& modelView)
{
    if (_glprogram == nullptr) {
        return;
    }
    refreshAfterRelink();

    // GL writes uniforms to the program in use, so this comes before any value is sent.
    _glprogram->use();
    _glprogram->setUniformsForBuiltins(modelView);

    // Without pointers of its own the state leaves the attributes to the caller.
    if (_vertexAttribsFlags != 0) {
        // Must come before the pointers: it also binds vertex array object 0, and
        // glVertexAttribPointer records into whichever object is bound. Flags of 5 (binary 101)
        // enable arrays 0 and 2 and disable the others.
        GL::enableVertexAttribs(_vertexAttribsFlags);
        for (auto& entry : _attributes) {
            entry.second.apply();
        }
    }

    for (auto& entry : _uniforms) {
        entry.second.apply();
    }
}

void GLProgramState::setGLProgram(GLProgram* glprogram)
{
    if (glprogram == nullptr || glprogram == _glprogram) {
        return;
    }
    // The old values hold unretained pointers into the old program, so they are dropped before
    // init replaces it.
    _uniforms.clear();
    _attributes.clear();
    // No sampler of the new program has a unit yet, so numbering starts again after unit 0.
    _textureUnitIndex = 1;
    init(glprogram);
}

// The pointer returned is good until the next relink is noticed or setGLProgram is called, so use
// it at once and do not keep it.
UniformValue* GLProgramState::findUniformValue(const std::string& name)
{
    refreshAfterRelink();
    auto it = _uniforms.find(name);
    return it != _uniforms.end() ? &it->second : nullptr;
}

VertexAttribValue* GLProgramState::findVertexAttribValue(const std::string& name)
{
    refreshAfterRelink();
    auto it = _attributes.find(name);
    return it != _attributes.end() ? &it->second : nullptr;
}

const UniformValue* GLProgramState::getUniformValue(const std::string& name)
{
    return findUniformValue(name);
}

const VertexAttribValue* GLProgramState::getVertexAttribValue(const std::string& name)
{
    return findVertexAttribValue(name);
}

void GLProgramState::setVertexAttribPointer(const std::string& name, GLint size, GLenum type, GLboolean normalized,
                                            GLsizei stride, const GLvoid* pointer)
{
    VertexAttribValue* value = findVertexAttribValue(name);
    if (value == nullptr || value->_vertexAttrib == nullptr) {
        return;
    }
    // The state cache enables attribute arrays 0 to 15 only.
    const GLuint index = value->_vertexAttrib->index;
    if (index >= GLuint(GL::MAX_VERTEX_ATTRIBS)) {
        cpp_log("error", "GLProgramState::setVertexAttribPointer: attribute \"%s\" at index %u is beyond %d\n",
                name.c_str(), index, GL::MAX_VERTEX_ATTRIBS - 1);
        return;
    }
    value->setPointer(size, type, normalized, stride, pointer);
    // Attribute index 3 sets bit 3, value 8. The range test above also keeps the shift within the
    // 32 bits of the mask.
    _vertexAttribsFlags |= 1u << index;
}

void GLProgramState::setUniformInt(const std::string& uniformName, int value)
{
    if (UniformValue* v = findUniformValue(uniformName)) {
        v->setInt(value);
    }
}

void GLProgramState::setUniformFloat(const std::string& uniformName, float value)
{
    if (UniformValue* v = findUniformValue(uniformName)) {
        v->setFloat(value);
    }
}

void GLProgramState::setUniformVec2(const std::string& uniformName, const Vec2& value)
{
    if (UniformValue* v = findUniformValue(uniformName)) {
        v->setVec2(value);
    }
}

void GLProgramState::setUniformVec3(const std::string& uniformName, const Vec3& value)
{
    if (UniformValue* v = findUniformValue(uniformName)) {
        v->setVec3(value);
    }
}

void GLProgramState::setUniformVec4(const std::string& uniformName, const Vec4& value)
{
    if (UniformValue* v = findUniformValue(uniformName)) {
        v->setVec4(value);
    }
}

void GLProgramState::setUniformMat4(const std::string& uniformName, const Mat4& value)
{
    if (UniformValue* v = findUniformValue(uniformName)) {
        v->setMat4(value);
    }
}

// Units are handed out in the order samplers are first set: the first gets 1, the second 2, up to
// MAX_TEXTURE_UNITS - 1. They are not given back while the state keeps its program.
void GLProgramState::setUniformTexture(const std::string& uniformName, GLuint textureId)
{
    UniformValue* v = findUniformValue(uniformName);
    if (v == nullptr) {
        return;
    }
    // Keeping the unit means that changing a texture every frame does not use up the units.
    if (v->hasTexture()) {
        v->setTexture(textureId, v->getTextureUnit());
        return;
    }
    if (_textureUnitIndex >= GL::MAX_TEXTURE_UNITS) {
        cpp_log("error", "GLProgramState::setUniformTexture: no texture unit left for \"%s\"\n",
                uniformName.c_str());
        return;
    }
    v->setTexture(textureId, GLuint(_textureUnitIndex));
    ++_textureUnitIndex;
}

// ---- GLProgramStateCache ------------------------------------------------------

namespace {
GLProgramStateCache* s_stateCache = nullptr;
} // namespace

GLProgramStateCache* GLProgramStateCache::getInstance()
{
    if (s_stateCache == nullptr) {
        s_stateCache = new GLProgramStateCache();
    }
    return s_stateCache;
}

void GLProgramStateCache::destroyInstance()
{
    GLProgramStateCache* cache = s_stateCache;
    s_stateCache = nullptr;
    delete cache;
}

// The map is keyed by the program's address. A state retains its program, so while it keeps that
// program the address cannot be reused for another one.
GLProgramState* GLProgramStateCache::getGLProgramState(GLProgram* program)
{
    if (program == nullptr) {
        return nullptr;
    }
    auto it = _glProgramStates.find(program);
    if (it != _glProgramStates.end()) {
        return it->second;
    }
    auto* state = new (std::nothrow) GLProgramState();
    if (state == nullptr) {
        return nullptr;
    }
    state->init(program);
    _glProgramStates.insert(program, state);
    // The map now holds its own reference, so the one from new is given up. The caller gets a
    // borrowed pointer and must retain it to outlive the cache.
    state->release();
    return state;
}

} // namespace kite
