#pragma once
// GLProgramState: one GLProgram with values for its own uniforms and its
// vertex attributes, made current in one call, apply. GLProgramStateCache
// keeps one shared state per program; create makes a private one.
// Main (GL) thread only.

#include "kite/foundation/Mat4.h"
#include "kite/foundation/Ref.h"
#include "kite/foundation/RefMap.h"
#include "kite/foundation/Vec2.h"
#include "kite/foundation/Vec3.h"
#include "kite/foundation/Vec4.h"
#include "kite/renderer/GLProgram.h"

#include <GLES2/gl2.h>

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <unordered_map>

namespace kite {

// A value for one uniform of a program. A new value is all zero; a sampler
// holds no texture until one is set.
class UniformValue {
public:
    UniformValue() = default;
    UniformValue(const Uniform* uniform, GLProgram* glprogram);

    // Sends the value through the program's value cache, by the uniform's
    // type; a sampler also binds its texture on its unit. A sampler that was
    // never given a texture sends nothing.
    void apply();

    void setInt(int value);
    void setFloat(float value);
    void setVec2(const Vec2& value);
    void setVec3(const Vec3& value);
    void setVec4(const Vec4& value);
    void setMat4(const Mat4& value);
    void setTexture(GLuint textureId, GLuint textureUnit);

    const Uniform* getUniform() const { return _uniform; }
    bool hasTexture() const { return _hasTexture; }
    GLuint getTextureUnit() const { return _value.tex.textureUnit; }

private:
    friend class GLProgramState;

    const Uniform* _uniform = nullptr;  // owned by the program
    GLProgram* _glprogram = nullptr;   // not retained
    bool _hasTexture = false;
    // The largest member first, so that {} zeroes every byte.
    union U {
        float matrixValue[16];
        int intValue;
        float floatValue;
        float v2Value[2];
        float v3Value[3];
        float v4Value[4];
        struct {
            GLuint textureId;
            GLuint textureUnit;
        } tex;
    } _value{};
};

// The glVertexAttribPointer arguments for one attribute of a program.
class VertexAttribValue {
public:
    VertexAttribValue() = default;
    explicit VertexAttribValue(const VertexAttrib* vertexAttrib);

    void setPointer(GLint size, GLenum type, GLboolean normalized, GLsizei stride, const GLvoid* pointer);
    // glVertexAttribPointer when a pointer was set.
    void apply();

    const VertexAttrib* getVertexAttrib() const { return _vertexAttrib; }
    bool isEnabled() const { return _enabled; }

private:
    friend class GLProgramState;

    const VertexAttrib* _vertexAttrib = nullptr;  // owned by the program
    bool _enabled = false;
    struct {
        GLint size = 0;
        GLenum type = 0;
        GLboolean normalized = GL_FALSE;
        GLsizei stride = 0;
        const GLvoid* pointer = nullptr;
    } _value;
};

class GLProgramState : public Ref {
public:
    // A private state, autoreleased; null when the program is null.
    static GLProgramState* create(GLProgram* glprogram);
    // The shared state of the program cache's program under `key`; null
    // when the cache has no such program.
    static GLProgramState* getOrCreateWithGLProgramName(const std::string& glProgramName);
    // The shared state of the program.
    static GLProgramState* getOrCreateWithGLProgram(GLProgram* glprogram);

    ~GLProgramState() override;

    bool init(GLProgram* glprogram);

    // Makes the program current with its built-in uniforms for
    // `modelView`, then the attribute pointers (only when some were set)
    // and every uniform value.
    void apply(const Mat4& modelView);

    // Another program: the values are dropped and built anew for it. The
    // current program changes nothing.
    void setGLProgram(GLProgram* glprogram);
    GLProgram* getGLProgram() const { return _glprogram; }

    ssize_t getUniformCount() const { return static_cast<ssize_t>(_uniforms.size()); }
    ssize_t getVertexAttribCount() const { return static_cast<ssize_t>(_attributes.size()); }
    uint32_t getVertexAttribsFlags() const { return _vertexAttribsFlags; }

    // Each changes nothing for a name the program does not have.
    void setVertexAttribPointer(const std::string& name, GLint size, GLenum type, GLboolean normalized,
                                GLsizei stride, const GLvoid* pointer);
    void setUniformInt(const std::string& uniformName, int value);
    void setUniformFloat(const std::string& uniformName, float value);
    void setUniformVec2(const std::string& uniformName, const Vec2& value);
    void setUniformVec3(const std::string& uniformName, const Vec3& value);
    void setUniformVec4(const std::string& uniformName, const Vec4& value);
    void setUniformMat4(const std::string& uniformName, const Mat4& value);
    // The first texture of a sampler takes the next free unit (from 1; unit
    // 0 is the main texture's); setting the sampler again keeps its unit. A
    // state out of units (GL::MAX_TEXTURE_UNITS) refuses with a logged error.
    void setUniformTexture(const std::string& uniformName, GLuint textureId);

    // The value for a name, or null; for tests and tools.
    const UniformValue* getUniformValue(const std::string& name);
    const VertexAttribValue* getVertexAttribValue(const std::string& name);

protected:
    friend class GLProgramStateCache;
    GLProgramState();

    UniformValue* findUniformValue(const std::string& name);
    VertexAttribValue* findVertexAttribValue(const std::string& name);
    // After the program was linked again, points every value at the new
    // records (by name, keeping the values) and adds values for new names.
    void refreshAfterRelink();

    std::unordered_map<std::string, UniformValue> _uniforms;
    std::unordered_map<std::string, VertexAttribValue> _attributes;
    int _textureUnitIndex = 1;
    uint32_t _vertexAttribsFlags = 0;
    GLProgram* _glprogram = nullptr;
    uint32_t _programLinkCount = 0;
};

// One shared state per program, held until destroyInstance.
class GLProgramStateCache {
public:
    static GLProgramStateCache* getInstance();
    static void destroyInstance();

    // The program's shared state, created on first request; null for a null
    // program.
    GLProgramState* getGLProgramState(GLProgram* program);

private:
    GLProgramStateCache() = default;
    ~GLProgramStateCache() = default;

    Map<GLProgram*, GLProgramState*> _glProgramStates;
};

} // namespace kite
