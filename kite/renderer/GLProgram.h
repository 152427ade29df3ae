#pragma once
// GLProgram: one linked OpenGL ES 2.0 program. Its shaders are compiled with
// a precision line and the built-in uniform declarations in front of the
// caller's source; the engine's attribute indices are bound before linking;
// uniforms are set through a per-program cache of the last value sent, so a
// repeated value costs no GL call. Main (GL) thread only.

#include "kite/foundation/Mat4.h"
#include "kite/foundation/Ref.h"

#include <GLES2/gl2.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace kite {

struct VertexAttrib {
    GLuint index = 0;   // the attribute's location
    GLint size = 0;
    GLenum type = 0;
    std::string name;
};

struct Uniform {
    GLint location = -1;
    GLint size = 0;     // array length
    GLenum type = 0;
    std::string name;
};

class GLProgram : public Ref {
public:
    // Built-in uniforms, in the order of their locations in the table.
    enum {
        UNIFORM_P_MATRIX,
        UNIFORM_MV_MATRIX,
        UNIFORM_MVP_MATRIX,
        UNIFORM_TIME,
        UNIFORM_SIN_TIME,
        UNIFORM_COS_TIME,
        UNIFORM_RANDOM01,
        UNIFORM_SAMPLER0,
        UNIFORM_SAMPLER1,
        UNIFORM_SAMPLER2,
        UNIFORM_SAMPLER3,
        UNIFORM_MAX,
    };

    // The fixed attribute indices every program is linked with.
    enum {
        VERTEX_ATTRIB_POSITION,
        VERTEX_ATTRIB_COLOR,
        VERTEX_ATTRIB_TEX_COORD,
        VERTEX_ATTRIB_NORMAL,
        VERTEX_ATTRIB_MAX,
    };

    // Keys of the built-in programs in GLProgramCache.
    static const char* const SHADER_NAME_POSITION_TEXTURE_COLOR;
    static const char* const SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP;
    static const char* const SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST;
    static const char* const SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST_NO_MV;
    static const char* const SHADER_NAME_POSITION_COLOR;
    static const char* const SHADER_NAME_POSITION_COLOR_NO_MVP;
    static const char* const SHADER_NAME_POSITION_TEXTURE;
    static const char* const SHADER_NAME_POSITION_TEXTURE_U_COLOR;
    static const char* const SHADER_NAME_POSITION_TEXTURE_A8_COLOR;
    static const char* const SHADER_NAME_POSITION_U_COLOR;
    static const char* const SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR;
    static const char* const SHADER_NAME_LABEL_DISTANCEFIELD_NORMAL;
    static const char* const SHADER_NAME_LABEL_DISTANCEFIELD_GLOW;
    static const char* const SHADER_NAME_LABEL_NORMAL;
    static const char* const SHADER_NAME_LABEL_OUTLINE;
    static const char* const SHADER_3D_POSITION;
    static const char* const SHADER_3D_POSITION_TEXTURE;

    // Built-in uniform names, indexed as the enum above.
    static const char* const UNIFORM_NAME_P_MATRIX;
    static const char* const UNIFORM_NAME_MV_MATRIX;
    static const char* const UNIFORM_NAME_MVP_MATRIX;
    static const char* const UNIFORM_NAME_TIME;
    static const char* const UNIFORM_NAME_SIN_TIME;
    static const char* const UNIFORM_NAME_COS_TIME;
    static const char* const UNIFORM_NAME_RANDOM01;
    static const char* const UNIFORM_NAME_SAMPLER0;
    static const char* const UNIFORM_NAME_SAMPLER1;
    static const char* const UNIFORM_NAME_SAMPLER2;
    static const char* const UNIFORM_NAME_SAMPLER3;
    // The alpha threshold of the alpha-test programs (looked up by name).
    static const char* const UNIFORM_NAME_ALPHA_TEST_VALUE;

    // Attribute names, bound to VERTEX_ATTRIB_* before every link.
    static const char* const ATTRIBUTE_NAME_POSITION;
    static const char* const ATTRIBUTE_NAME_COLOR;
    static const char* const ATTRIBUTE_NAME_TEX_COORD;
    static const char* const ATTRIBUTE_NAME_NORMAL;

    // The lines put in front of every shader source.
    static const char* const VERTEX_PRECISION_HEADER;    // "precision highp float;\n"
    static const char* const FRAGMENT_PRECISION_HEADER;  // "precision mediump float;\n"
    static const char* const BUILTIN_UNIFORMS_HEADER;    // the declarations, the marker, an empty line

    // Flags of the built-in uniforms a program uses.
    struct UniformFlags {
        bool usesTime = false;
        bool usesMVP = false;
        bool usesMV = false;
        bool usesP = false;
        bool usesRandom = false;
    };

    GLProgram();
    ~GLProgram() override;

    // A linked program with its built-ins looked up, autoreleased; null when
    // a shader does not compile or the program does not link (logged).
    static GLProgram* createWithByteArrays(const char* vShaderByteArray, const char* fShaderByteArray);
    static GLProgram* createWithFilenames(const std::string& vShaderFilename, const std::string& fShaderFilename);

    // Creates the program and compiles the shaders given (a null source is
    // left out); false when a shader does not compile (logged with its log).
    bool initWithByteArrays(const char* vShaderByteArray, const char* fShaderByteArray);
    // The files are found through FileUtils; a missing file reads as empty.
    bool initWithFilenames(const std::string& vShaderFilename, const std::string& fShaderFilename);

    // Binds the fixed attribute indices and links; records the active
    // attributes and the program's own uniforms; deletes the shaders. False
    // (logged with the program's log) when the link fails.
    bool link();
    // Looks up the built-in uniforms and points the samplers at units 0 to 3.
    void updateUniforms();
    void use();
    // After a lost context: forgets the GL names (without deleting them,
    // they are already gone) and the uniform values sent.
    void reset();
    // After uniforms were set behind the cache (a script's own GL calls):
    // forgets the values sent to the program whose GL name is `program`, so
    // the next value set for any of its uniforms reaches GL. Nothing for a
    // name no GLProgram holds.
    static void forgetUniformValues(GLuint program);

    // The name used in log lines (the cache key or the shader files).
    void setName(const std::string& name) { _name = name; }
    const std::string& getName() const { return _name; }
    // True after a shader failed to compile or the program failed to link.
    bool hasFailed() const { return _failed; }
    // Counts the links; the attribute and uniform records are replaced by
    // each, so holders of those records compare this to know.
    uint32_t getLinkCount() const { return _linkCount; }

    GLint getAttribLocation(const std::string& attributeName) const;
    GLint getUniformLocation(const std::string& attributeName) const;
    GLint getUniformLocationForName(const char* name) const;
    void bindAttribLocation(const std::string& attributeName, GLuint index) const;

    // Info logs; the shaders' only while they exist (before link).
    std::string getVertexShaderLog() const;
    std::string getFragmentShaderLog() const;
    std::string getProgramLog() const;

    virtual std::string getDescription() const;

    GLuint getProgram() const { return _program; }
    GLint getBuiltinUniformLocation(int index) const;
    const UniformFlags& getUniformFlags() const { return _flags; }

    // The program's active attributes, and its active uniforms whose names
    // do not begin with "KT_"; valid until the next link.
    const std::unordered_map<std::string, VertexAttrib>& getVertexAttribs() const { return _vertexAttribs; }
    const std::unordered_map<std::string, Uniform>& getUserUniforms() const { return _userUniforms; }
    VertexAttrib* getVertexAttrib(const std::string& name);
    Uniform* getUniform(const std::string& name);

    // Each setter calls GL only when the value differs from the one last
    // sent to the location; a negative location never calls GL.
    void setUniformLocationI32(GLint location, GLint i1);
    void setUniformLocationWith2i(GLint location, GLint i1, GLint i2);
    void setUniformLocationWith3i(GLint location, GLint i1, GLint i2, GLint i3);
    void setUniformLocationWith4i(GLint location, GLint i1, GLint i2, GLint i3, GLint i4);
    void setUniformLocationWith1f(GLint location, GLfloat f1);
    void setUniformLocationWith2f(GLint location, GLfloat f1, GLfloat f2);
    void setUniformLocationWith3f(GLint location, GLfloat f1, GLfloat f2, GLfloat f3);
    void setUniformLocationWith4f(GLint location, GLfloat f1, GLfloat f2, GLfloat f3, GLfloat f4);
    void setUniformLocationWith4fv(GLint location, const GLfloat* floats, GLsizei numberOfArrays);
    void setUniformLocationWithMatrix4fv(GLint location, const GLfloat* matrixArray, GLsizei numberOfMatrices);

    // KT_PMatrix, KT_MVMatrix, KT_MVPMatrix, the time uniforms and
    // KT_Random01, as far as the program uses them. The projection and the
    // time come from the running loop (its projection stack, its frames times
    // its animation interval); without a matrix stack the projection is the
    // identity.
    void setUniformsForBuiltins(const Mat4& modelView);
    // The same with the running loop's current model-view matrix.
    void setUniformsForBuiltins();

protected:
    bool compileShader(GLuint* shader, GLenum type, const GLchar* source);
    // Records `bytes` as the location's value; true when it differs from
    // the value last recorded (so the caller must send it).
    bool updateUniformLocation(GLint location, const void* data, size_t bytes);
    void deleteShaders();
    const char* logName() const { return _name.empty() ? "(unnamed)" : _name.c_str(); }

    GLuint _program = 0;
    GLuint _vertShader = 0;
    GLuint _fragShader = 0;
    GLint _builtInUniforms[UNIFORM_MAX];
    std::unordered_map<GLint, std::vector<uint8_t>> _hashForUniforms;
    UniformFlags _flags;
    std::unordered_map<std::string, Uniform> _userUniforms;
    std::unordered_map<std::string, VertexAttrib> _vertexAttribs;
    std::string _name;
    bool _failed = false;
    uint32_t _linkCount = 0;
};

} // namespace kite
