// The global table gl: OpenGL ES 2.0 for scripts, called with a dot on the
// main thread (inside a GL node's draw handler, or while loading). Every
// entry checks its arguments' kinds and count first and raises the binding
// error naming the wrapped GL function when one is wrong; then it calls GL at
// once. Afterwards the engine's GL state cache is told that GL state may have
// changed behind it, so the next engine draw sets what it needs again.
//
// What scripts hand over is bounded before GL sees it: counts are checked
// (negative or huge counts are refused), buffers that GL reads or writes are
// made at least as large as the call needs (zero-filled beyond the script's
// elements), offsets are taken only into a bound buffer, and a draw is
// refused while an enabled vertex attribute array has no buffer (its pointer
// would be a stale client address).

#include "kite/scripting/handwritten/lua_kite_gl_table.h"

#include "kite/foundation/ClampedCast.h"
#include "kite/renderer/GLApi.h"
#include "kite/renderer/GLProgram.h"
#include "kite/renderer/GLStateCache.h"
#include "kite/scripting/handwritten/lua_kite_arg_checks.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace kite {

namespace {

// The most elements a data table may give, and the most bytes a buffer made
// for a GL call may have.
constexpr int64_t kMaxElements = int64_t(1) << 24;
// 2^28 bytes is the 256 MiB named in the error texts. A full table of 2^24 floats takes 64 MiB, so
// the element cap alone keeps such a table below this limit.
constexpr int64_t kMaxBufferBytes = int64_t(1) << 28;

// Three short readers keep the one-line entries readable: u for enums, object names and bit masks,
// i for signed values such as sizes, levels and uniform locations, f for floats. They run after
// luaCheckArguments has looked at the argument kinds.
uint32_t u(lua_State* L, int lo)
{
    return luaArgUint32(L, lo);
}
int32_t i(lua_State* L, int lo)
{
    return luaArgInt32(L, lo);
}
float f(lua_State* L, int lo)
{
    return luaArgFloat(L, lo);
}
// A GL boolean given as a number: the low 8 bits.
GLboolean bn(lua_State* L, int lo)
{
    return static_cast<GLboolean>(luaArgInt32(L, lo) & 0xff);
}
// Lua truth applies here: only nil and false give GL_FALSE, and the number 0 would give GL_TRUE.
// Entries that take their flag as a number use bn instead.
GLboolean bb(lua_State* L, int lo)
{
    return lua_toboolean(L, lo) ? GL_TRUE : GL_FALSE;
}
// The text is copied, so it no longer depends on the Lua string staying alive. A value without
// text gives an empty string, so c_str() on the result is never null.
std::string str(lua_State* L, int lo)
{
    size_t length = 0;
    const char* text = lua_tolstring(L, lo, &length);
    return text != nullptr ? std::string(text, length) : std::string();
}

// The element count at lo: refused when negative or above the cap.
int64_t count(lua_State* L, int lo, const char* function)
{
    const double value = lua_tonumber(L, lo);
    // Written as !(value >= 0) so that NaN is refused too, since each comparison with NaN is
    // false. The message spells out the cap, so it has to change together with kMaxElements.
    if (!(value >= 0) || value > static_cast<double>(kMaxElements)) {
        luaRaiseArgumentError(L, function, lo, "count from 0 to 16777216");
    }
    // The fraction is dropped, so 3.7 counts as 3. The range test must come first, because casting
    // an out-of-range double to an integer is undefined.
    return static_cast<int64_t>(value);
}

// Elements 1 to n of the table at lo as T, in a buffer of at least `least`
// elements (zeros past the table's). A missing or non-number element reads
// as 0.
template <class T>
std::vector<T> readTable(lua_State* L, int lo, int64_t n, int64_t least = 0)
{
    // The length is the larger of the two, so GL can read `least` elements even when the script
    // announced fewer. With n = 3 and least = 16 the buffer has 16 elements and the last 13 stay
    // zero.
    std::vector<T> values(static_cast<size_t>(std::max(n, least)), T{});
    if (!lua_istable(L, lo)) {
        return values;
    }
    for (int64_t k = 0; k < n; ++k) {
        // The index lo must be counted from the stack's bottom, because the element pushed here
        // would shift an index counted from the top. Raw access runs no metamethods, and the pop
        // below keeps the stack level over millions of elements.
        lua_rawgeti(L, lo, static_cast<int>(k + 1));
        const double value = lua_tonumber(L, -1);
        lua_pop(L, 1);
        if constexpr (std::is_same_v<T, GLubyte>) {
            // Bytes wrap instead of clamping: 300 becomes 44 and -1 becomes 255. Going through
            // int64_t avoids the undefined cast of a negative double to an unsigned type.
            values[static_cast<size_t>(k)] = static_cast<GLubyte>(clampedCast<int64_t>(value) & 0xff);
        } else if constexpr (std::is_same_v<T, GLint>) {
            // Integers are held to the GLint range instead of wrapping as bytes do.
            values[static_cast<size_t>(k)] = clampedCast<GLint>(value);
        } else {
            values[static_cast<size_t>(k)] = static_cast<T>(value);
        }
    }
    return values;
}

// The caller must have at least n values behind the pointer. The values land at Lua indices 1 to
// n, and n = 0 gives an empty table without touching the pointer, which may then be null.
template <class T>
void pushArray(lua_State* L, const T* values, int64_t n)
{
    lua_createtable(L, static_cast<int>(n), 0);
    for (int64_t k = 0; k < n; ++k) {
        // A double holds each 32-bit integer exactly, so object names and integer uniforms reach
        // the script unchanged.
        lua_pushnumber(L, static_cast<double>(values[k]));
        lua_rawseti(L, -2, static_cast<int>(k + 1));
    }
}

// Use it only for names that yield a single integer, since GL would write further values past this
// one variable. If GL rejects the name and writes nothing, the result is 0.
GLint getInteger(GLenum name)
{
    GLint value = 0;
    gl.GetIntegerv(name, &value);
    return value;
}

// Bytes per pixel of a client pixel transfer; an unknown pair counts as the
// largest there is (four floats), so a buffer sized by it is never short.
int64_t bytesPerPixel(GLenum format, GLenum type)
{
    switch (type) {
    case GL_UNSIGNED_SHORT_5_6_5:
    case GL_UNSIGNED_SHORT_4_4_4_4:
    case GL_UNSIGNED_SHORT_5_5_5_1:
        // These packed types keep a whole pixel in one 16-bit value, so the format doesn't matter.
        return 2;
    case GL_UNSIGNED_BYTE:
        // With byte components the size is simply the number of components in the format.
        switch (format) {
        case GL_RGBA:
            return 4;
        case GL_RGB:
            return 3;
        case GL_LUMINANCE_ALPHA:
            return 2;
        case GL_LUMINANCE:
        case GL_ALPHA:
            return 1;
        default:
            return 16;
        }
    default:
        return 16;
    }
}

// The bytes GL reads or writes for width x height pixels with the alignment
// in force (GL_UNPACK_ALIGNMENT or GL_PACK_ALIGNMENT); refused above the cap.
int64_t pixelBytes(lua_State* L, const char* function, int sizeIndex, GLint width, GLint height, GLenum format,
                   GLenum type, GLenum alignmentName)
{
    // An empty or negative size needs no bytes. The caller still passes the size on to GL, which
    // judges it by its own rules.
    if (width <= 0 || height <= 0) {
        return 0;
    }
    // The alignment is asked for at each call because scripts can change it with pixelStorei. The
    // floor of 1 avoids a division by zero if the query left 0.
    const int64_t alignment = std::max<int64_t>(1, getInteger(alignmentName));
    // Rows are rounded up to the alignment. Three GL_RGB byte pixels take 9 bytes, which alignment
    // 4 makes (9 + 3) / 4 * 4 = 12, so two such rows count as 24 bytes. Sizing by the bare 9 would
    // let GL run past the end of the buffer.
    const int64_t row = (static_cast<int64_t>(width) * bytesPerPixel(format, type) + alignment - 1) / alignment * alignment;
    const int64_t bytes = row * height;
    if (bytes > kMaxBufferBytes) {
        luaRaiseArgumentError(L, function, sizeIndex, "image of at most 256 MiB");
    }
    return bytes;
}

// Refuses a draw while an enabled vertex attribute array has no buffer.
void checkAttributeArrays(lua_State* L, const char* function)
{
    // The loop covers the attributes GL reports, but at most 64, which bounds the number of
    // queries made before a draw.
    const GLint attributes = std::min<GLint>(getInteger(GL_MAX_VERTEX_ATTRIBS), 64);
    for (GLint index = 0; index < attributes; ++index) {
        GLint enabled = 0;
        gl.GetVertexAttribiv(static_cast<GLuint>(index), GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
        if (enabled == 0) {
            // A disabled array is not read by a draw; GL uses the attribute's constant value
            // instead. It therefore needs no buffer.
            continue;
        }
        GLint buffer = 0;
        // This is the buffer recorded for the attribute when its pointer was set, not the one
        // bound to GL_ARRAY_BUFFER now. A script may thus bind another buffer between
        // vertexAttribPointer and the draw.
        gl.GetVertexAttribiv(static_cast<GLuint>(index), GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &buffer);
        if (buffer == 0) {
            // No single argument is at fault here, so the error is reported against the first one.
            luaRaiseArgumentError(L, function, 1, "draw whose enabled vertex arrays all have a buffer");
        }
    }
}

// ---- plain entries ---------------------------------------------------------------

// An entry that checks its arguments against Kinds (raising the binding error
// of Name), runs Body and pushes what it returns: nothing, a boolean or a
// number.
template <LuaEntryText Name, LuaEntryText Kinds, auto Body>
int checked(lua_State* L)
{
    // Name, Kinds and Body are template arguments, so each instantiation is a plain function that
    // fits lua_CFunction without an upvalue. The kinds string has one letter per argument, and the
    // check runs before Body reads any of them.
    luaCheckArguments(L, 1, Kinds.value, Name.value);
    // The return type of Body decides the Lua results: a void lambda gives none, one that returns
    // a value gives one. Adding or removing a return in an entry's lambda therefore changes what
    // scripts receive.
    return luaCallAndPush(L, Body, L);
}

// Generated or deleted one name at a time.
template <auto GLApi::*Generate>
GLuint generateOne()
{
    // Zero is never a generated name, so a script that gets 0 knows GL made nothing.
    GLuint name = 0;
    (gl.*Generate)(1, &name);
    return name;
}
// The GL call takes an array of names, so the address of the single parameter serves as an array
// of length one. GL silently ignores the name 0 and names it does not know.
template <auto GLApi::*Delete>
void deleteOne(GLuint name)
{
    (gl.*Delete)(1, &name);
}

// A single queried integer.
template <auto GLApi::*Get>
GLint getOne(GLuint object, GLenum name)
{
    // GL leaves the variable alone when it rejects the object or the name, and the script then
    // gets 0. The reason has to be read with getError.
    GLint value = 0;
    (gl.*Get)(object, name, &value);
    return value;
}

// The entries from here on only convert arguments and call GL, which reports bad enum values
// through its own error flag. The letters in the kinds string must match the stack positions read
// in the lambda, so both have to change together.
constexpr lua_CFunction activeTexture =
    checked<"glActiveTexture", "n", [](lua_State* L) { gl.ActiveTexture(u(L, 1)); }>;
constexpr lua_CFunction attachShader =
    checked<"glAttachShader", "nn", [](lua_State* L) { gl.AttachShader(u(L, 1), u(L, 2)); }>;
// GL uses the location at the next link of the program, so this has to be called before
// linkProgram. The temporary string lives until the end of the statement, which keeps c_str()
// valid during the call.
constexpr lua_CFunction bindAttribLocation = checked<"glBindAttribLocation", "nns", [](lua_State* L) {
    gl.BindAttribLocation(u(L, 1), u(L, 2), str(L, 3).c_str());
}>;
// The bindings made here decide later calls: bufferData writes to the bound buffer,
// vertexAttribPointer refuses to run without an array buffer, and drawElements without indices
// needs an element buffer.
constexpr lua_CFunction bindBuffer =
    checked<"glBindBuffer", "nn", [](lua_State* L) { gl.BindBuffer(u(L, 1), u(L, 2)); }>;
constexpr lua_CFunction bindFramebuffer =
    checked<"glBindFramebuffer", "nn", [](lua_State* L) { gl.BindFramebuffer(u(L, 1), u(L, 2)); }>;
constexpr lua_CFunction bindRenderbuffer =
    checked<"glBindRenderbuffer", "nn", [](lua_State* L) { gl.BindRenderbuffer(u(L, 1), u(L, 2)); }>;
constexpr lua_CFunction bindTexture =
    checked<"glBindTexture", "nn", [](lua_State* L) { gl.BindTexture(u(L, 1), u(L, 2)); }>;
constexpr lua_CFunction blendColor =
    checked<"glBlendColor", "nnnn", [](lua_State* L) { gl.BlendColor(f(L, 1), f(L, 2), f(L, 3), f(L, 4)); }>;
constexpr lua_CFunction blendEquation =
    checked<"glBlendEquation", "n", [](lua_State* L) { gl.BlendEquation(u(L, 1)); }>;
constexpr lua_CFunction blendEquationSeparate =
    checked<"glBlendEquationSeparate", "nn", [](lua_State* L) { gl.BlendEquationSeparate(u(L, 1), u(L, 2)); }>;
constexpr lua_CFunction blendFunc = checked<"glBlendFunc", "nn", [](lua_State* L) { gl.BlendFunc(u(L, 1), u(L, 2)); }>;
constexpr lua_CFunction blendFuncSeparate = checked<"glBlendFuncSeparate", "nnnn", [](lua_State* L) {
    gl.BlendFuncSeparate(u(L, 1), u(L, 2), u(L, 3), u(L, 4));
}>;
constexpr lua_CFunction clear = checked<"glClear", "n", [](lua_State* L) { gl.Clear(u(L, 1)); }>;
constexpr lua_CFunction clearColor =
    checked<"glClearColor", "nnnn", [](lua_State* L) { gl.ClearColor(f(L, 1), f(L, 2), f(L, 3), f(L, 4)); }>;
constexpr lua_CFunction clearDepthf = checked<"glClearDepthf", "n", [](lua_State* L) { gl.ClearDepthf(f(L, 1)); }>;
constexpr lua_CFunction clearStencil = checked<"glClearStencil", "n", [](lua_State* L) { gl.ClearStencil(i(L, 1)); }>;
// The four flags are numbers, not Lua booleans, and go through bn, so 1 enables a channel and 0
// masks it.
constexpr lua_CFunction colorMask =
    checked<"glColorMask", "nnnn", [](lua_State* L) { gl.ColorMask(bn(L, 1), bn(L, 2), bn(L, 3), bn(L, 4)); }>;
constexpr lua_CFunction compileShader =
    checked<"glCompileShader", "n", [](lua_State* L) { gl.CompileShader(u(L, 1)); }>;
// The third argument is the internal format, an enum, and is read unsigned. The level, the
// position, the sizes and the border around it are signed.
constexpr lua_CFunction copyTexImage2D = checked<"glCopyTexImage2D", "nnnnnnnn", [](lua_State* L) {
    gl.CopyTexImage2D(u(L, 1), i(L, 2), u(L, 3), i(L, 4), i(L, 5), i(L, 6), i(L, 7), i(L, 8));
}>;
// Unlike the form above, arguments 3 and 4 are an offset inside the existing texture and no border
// is given, so the same count of eight numbers has a different meaning.
constexpr lua_CFunction copyTexSubImage2D = checked<"glCopyTexSubImage2D", "nnnnnnnn", [](lua_State* L) {
    gl.CopyTexSubImage2D(u(L, 1), i(L, 2), i(L, 3), i(L, 4), i(L, 5), i(L, 6), i(L, 7), i(L, 8));
}>;
constexpr lua_CFunction cullFace = checked<"glCullFace", "n", [](lua_State* L) { gl.CullFace(u(L, 1)); }>;
constexpr lua_CFunction deleteProgram =
    checked<"glDeleteProgram", "n", [](lua_State* L) { gl.DeleteProgram(u(L, 1)); }>;
constexpr lua_CFunction deleteShader = checked<"glDeleteShader", "n", [](lua_State* L) { gl.DeleteShader(u(L, 1)); }>;
constexpr lua_CFunction depthFunc = checked<"glDepthFunc", "n", [](lua_State* L) { gl.DepthFunc(u(L, 1)); }>;
constexpr lua_CFunction depthMask = checked<"glDepthMask", "n", [](lua_State* L) { gl.DepthMask(bn(L, 1)); }>;
constexpr lua_CFunction depthRangef =
    checked<"glDepthRangef", "nn", [](lua_State* L) { gl.DepthRangef(f(L, 1), f(L, 2)); }>;
constexpr lua_CFunction detachShader =
    checked<"glDetachShader", "nn", [](lua_State* L) { gl.DetachShader(u(L, 1), u(L, 2)); }>;
constexpr lua_CFunction disable = checked<"glDisable", "n", [](lua_State* L) { gl.Disable(u(L, 1)); }>;
// Disabling an array also takes it out of the check made before each draw, so the attribute then
// needs no buffer.
constexpr lua_CFunction disableVertexAttribArray =
    checked<"glDisableVertexAttribArray", "n", [](lua_State* L) { gl.DisableVertexAttribArray(u(L, 1)); }>;
constexpr lua_CFunction enable = checked<"glEnable", "n", [](lua_State* L) { gl.Enable(u(L, 1)); }>;
// Once an array is enabled, drawArrays and drawElements raise an error until vertexAttribPointer
// has recorded a buffer for it.
constexpr lua_CFunction enableVertexAttribArray =
    checked<"glEnableVertexAttribArray", "n", [](lua_State* L) { gl.EnableVertexAttribArray(u(L, 1)); }>;
constexpr lua_CFunction finish = checked<"glFinish", "", [](lua_State*) { gl.Finish(); }>;
constexpr lua_CFunction flush = checked<"glFlush", "", [](lua_State*) { gl.Flush(); }>;
constexpr lua_CFunction framebufferRenderbuffer = checked<"glFramebufferRenderbuffer", "nnnn", [](lua_State* L) {
    gl.FramebufferRenderbuffer(u(L, 1), u(L, 2), u(L, 3), u(L, 4));
}>;
constexpr lua_CFunction framebufferTexture2D = checked<"glFramebufferTexture2D", "nnnnn", [](lua_State* L) {
    gl.FramebufferTexture2D(u(L, 1), u(L, 2), u(L, 3), u(L, 4), i(L, 5));
}>;
constexpr lua_CFunction frontFace = checked<"glFrontFace", "n", [](lua_State* L) { gl.FrontFace(u(L, 1)); }>;
constexpr lua_CFunction generateMipmap =
    checked<"glGenerateMipmap", "n", [](lua_State* L) { gl.GenerateMipmap(u(L, 1)); }>;
constexpr lua_CFunction hint = checked<"glHint", "nn", [](lua_State* L) { gl.Hint(u(L, 1), u(L, 2)); }>;
constexpr lua_CFunction lineWidth = checked<"glLineWidth", "n", [](lua_State* L) { gl.LineWidth(f(L, 1)); }>;
// Uniform and attribute locations are settled by the link, so a script should ask for them after
// this call. The result of the link is read with the program parameter and info log entries.
constexpr lua_CFunction linkProgram = checked<"glLinkProgram", "n", [](lua_State* L) { gl.LinkProgram(u(L, 1)); }>;
// Changing the pack or unpack alignment here also changes the buffer sizes pixelBytes works out
// for readPixels, texImage2D and texSubImage2D.
constexpr lua_CFunction pixelStorei =
    checked<"glPixelStorei", "nn", [](lua_State* L) { gl.PixelStorei(u(L, 1), i(L, 2)); }>;
constexpr lua_CFunction polygonOffset =
    checked<"glPolygonOffset", "nn", [](lua_State* L) { gl.PolygonOffset(f(L, 1), f(L, 2)); }>;
constexpr lua_CFunction releaseShaderCompiler =
    checked<"glReleaseShaderCompiler", "", [](lua_State*) { gl.ReleaseShaderCompiler(); }>;
constexpr lua_CFunction renderbufferStorage = checked<"glRenderbufferStorage", "nnnn", [](lua_State* L) {
    gl.RenderbufferStorage(u(L, 1), u(L, 2), i(L, 3), i(L, 4));
}>;
constexpr lua_CFunction scissor =
    checked<"glScissor", "nnnn", [](lua_State* L) { gl.Scissor(i(L, 1), i(L, 2), i(L, 3), i(L, 4)); }>;
// The reference value is signed while the function and the mask are unsigned. The separate form
// below puts the face first and moves each of these one place on.
constexpr lua_CFunction stencilFunc =
    checked<"glStencilFunc", "nnn", [](lua_State* L) { gl.StencilFunc(u(L, 1), i(L, 2), u(L, 3)); }>;
constexpr lua_CFunction stencilFuncSeparate = checked<"glStencilFuncSeparate", "nnnn", [](lua_State* L) {
    gl.StencilFuncSeparate(u(L, 1), u(L, 2), i(L, 3), u(L, 4));
}>;
constexpr lua_CFunction stencilMask = checked<"glStencilMask", "n", [](lua_State* L) { gl.StencilMask(u(L, 1)); }>;
constexpr lua_CFunction stencilMaskSeparate =
    checked<"glStencilMaskSeparate", "nn", [](lua_State* L) { gl.StencilMaskSeparate(u(L, 1), u(L, 2)); }>;
constexpr lua_CFunction stencilOp =
    checked<"glStencilOp", "nnn", [](lua_State* L) { gl.StencilOp(u(L, 1), u(L, 2), u(L, 3)); }>;
constexpr lua_CFunction stencilOpSeparate = checked<"glStencilOpSeparate", "nnnn", [](lua_State* L) {
    gl.StencilOpSeparate(u(L, 1), u(L, 2), u(L, 3), u(L, 4));
}>;
constexpr lua_CFunction texParameterf =
    checked<"glTexParameterf", "nnn", [](lua_State* L) { gl.TexParameterf(u(L, 1), u(L, 2), f(L, 3)); }>;
constexpr lua_CFunction texParameteri =
    checked<"glTexParameteri", "nnn", [](lua_State* L) { gl.TexParameteri(u(L, 1), u(L, 2), i(L, 3)); }>;
// Locations are read as signed because GL answers -1 for a uniform it doesn't have, and setting
// location -1 is silently ignored. The value goes to the program in use, so useProgram has to come
// first.
constexpr lua_CFunction uniform1f = checked<"glUniform1f", "nn", [](lua_State* L) { gl.Uniform1f(i(L, 1), f(L, 2)); }>;
constexpr lua_CFunction uniform1i = checked<"glUniform1i", "nn", [](lua_State* L) { gl.Uniform1i(i(L, 1), i(L, 2)); }>;
constexpr lua_CFunction uniform2f =
    checked<"glUniform2f", "nnn", [](lua_State* L) { gl.Uniform2f(i(L, 1), f(L, 2), f(L, 3)); }>;
constexpr lua_CFunction uniform2i =
    checked<"glUniform2i", "nnn", [](lua_State* L) { gl.Uniform2i(i(L, 1), i(L, 2), i(L, 3)); }>;
constexpr lua_CFunction uniform3f =
    checked<"glUniform3f", "nnnn", [](lua_State* L) { gl.Uniform3f(i(L, 1), f(L, 2), f(L, 3), f(L, 4)); }>;
constexpr lua_CFunction uniform3i =
    checked<"glUniform3i", "nnnn", [](lua_State* L) { gl.Uniform3i(i(L, 1), i(L, 2), i(L, 3), i(L, 4)); }>;
constexpr lua_CFunction uniform4f =
    checked<"glUniform4f", "nnnnn", [](lua_State* L) { gl.Uniform4f(i(L, 1), f(L, 2), f(L, 3), f(L, 4), f(L, 5)); }>;
constexpr lua_CFunction uniform4i =
    checked<"glUniform4i", "nnnnn", [](lua_State* L) { gl.Uniform4i(i(L, 1), i(L, 2), i(L, 3), i(L, 4), i(L, 5)); }>;
constexpr lua_CFunction useProgram = checked<"glUseProgram", "n", [](lua_State* L) { gl.UseProgram(u(L, 1)); }>;
constexpr lua_CFunction validateProgram =
    checked<"glValidateProgram", "n", [](lua_State* L) { gl.ValidateProgram(u(L, 1)); }>;
// This sets the constant value an attribute has while its array is disabled. Components not given
// are filled in by GL as 0, 0 and 1 for the second, third and fourth.
constexpr lua_CFunction vertexAttrib1f =
    checked<"glVertexAttrib1f", "nn", [](lua_State* L) { gl.VertexAttrib1f(u(L, 1), f(L, 2)); }>;
constexpr lua_CFunction vertexAttrib2f =
    checked<"glVertexAttrib2f", "nnn", [](lua_State* L) { gl.VertexAttrib2f(u(L, 1), f(L, 2), f(L, 3)); }>;
constexpr lua_CFunction vertexAttrib3f =
    checked<"glVertexAttrib3f", "nnnn", [](lua_State* L) { gl.VertexAttrib3f(u(L, 1), f(L, 2), f(L, 3), f(L, 4)); }>;
constexpr lua_CFunction vertexAttrib4f = checked<"glVertexAttrib4f", "nnnnn", [](lua_State* L) {
    gl.VertexAttrib4f(u(L, 1), f(L, 2), f(L, 3), f(L, 4), f(L, 5));
}>;
constexpr lua_CFunction viewport =
    checked<"glViewport", "nnnn", [](lua_State* L) { gl.Viewport(i(L, 1), i(L, 2), i(L, 3), i(L, 4)); }>;

// ---- entries that do more ----------------------------------------------------------

int getSupportedExtensions(lua_State* L)
{
    luaCheckArguments(L, 1, "", "glGetSupportedExtensions");
    // GL gives a null string when it can't answer, for example without a current context. The
    // script then gets an empty table instead of an error.
    const auto* text = reinterpret_cast<const char*>(gl.GetString(GL_EXTENSIONS));
    const std::string all = text != nullptr ? text : "";
    lua_newtable(L);
    int index = 1;
    size_t start = 0;
    // The loop goes one step past the text so that the last name is closed like the others. In "a
    // b" the step at 1 pushes "a" and the step at 3, the end, pushes "b". The end test must come
    // first in the condition below to keep the index in range.
    for (size_t at = 0; at <= all.size(); ++at) {
        if (at == all.size() || all[at] == ' ' || all[at] == ',') {
            // Two separators in a row, or one at either end, leave nothing between start and at.
            // Skipping these keeps empty names out and the table's indices without gaps.
            if (at > start) {
                lua_pushlstring(L, all.data() + start, at - start);
                lua_rawseti(L, -2, index++);
            }
            start = at + 1;
        }
    }
    return 1;
}

int bufferData(lua_State* L)
{
    luaCheckArguments(L, 1, "nntn", "glBufferData");
    // The number of elements comes from the script and not from the table's length. A shorter
    // table is padded with zeros and a longer one is cut.
    const int64_t n = count(L, 2, "glBufferData");
    std::vector<GLfloat> values = readTable<GLfloat>(L, 3, n);
    // Elements are stored as 32-bit floats, so GL is given four bytes for each: a count of 6 makes
    // a buffer of 24 bytes.
    gl.BufferData(u(L, 1), static_cast<GLsizeiptr>(n * 4), values.data(), u(L, 4));
    return 0;
}

int bufferSubData(lua_State* L)
{
    luaCheckArguments(L, 1, "nnnt", "glBufferSubData");
    const int64_t n = count(L, 3, "glBufferSubData");
    std::vector<GLfloat> values = readTable<GLfloat>(L, 4, n);
    // The script gives the offset in elements, not bytes, so 2 starts at byte 8. It is widened to
    // 64 bits before the multiplication because a large 32-bit offset times 4 would overflow.
    gl.BufferSubData(u(L, 1), static_cast<GLintptr>(static_cast<int64_t>(i(L, 2)) * 4),
                     static_cast<GLsizeiptr>(n * 4), values.data());
    return 0;
}

constexpr lua_CFunction checkFramebufferStatus =
    checked<"glCheckFramebufferStatus", "n", [](lua_State* L) { return gl.CheckFramebufferStatus(u(L, 1)); }>;

// The image data as 32-bit floats, at least imageSize bytes of them.
std::vector<GLfloat> compressedData(lua_State* L, const char* function, int sizeIndex, int nIndex)
{
    // A negative size counts as 0 for the buffer only. The callers hand GL the number as given,
    // and GL then reports its own error.
    const int64_t imageSize = std::max<int64_t>(0, i(L, sizeIndex));
    if (imageSize > kMaxBufferBytes) {
        luaRaiseArgumentError(L, function, sizeIndex, "image of at most 256 MiB");
    }
    const int64_t n = count(L, nIndex, function);
    // The byte size is rounded up to whole floats: 10 bytes need (10 + 3) / 4 = 3 floats, or 12
    // bytes. The table must directly follow its count in the argument list, since it is read from
    // nIndex + 1.
    return readTable<GLfloat>(L, nIndex + 1, n, (imageSize + 3) / 4);
}

int compressedTexImage2D(lua_State* L)
{
    luaCheckArguments(L, 1, "nnnnnnnnt", "glCompressedTexImage2D");
    // Argument 7 is the byte size GL will read, 8 the number of table elements and 9 the table.
    // The table's numbers are stored as floats, and GL takes the raw bytes of those floats as the
    // image.
    std::vector<GLfloat> data = compressedData(L, "glCompressedTexImage2D", 7, 8);
    gl.CompressedTexImage2D(u(L, 1), i(L, 2), u(L, 3), i(L, 4), i(L, 5), i(L, 6), i(L, 7), data.data());
    return 0;
}

int compressedTexSubImage2D(lua_State* L)
{
    luaCheckArguments(L, 1, "nnnnnnnnnt", "glCompressedTexSubImage2D");
    // The region's offset adds one argument compared with the full upload, so the size, the count
    // and the table each sit one place later.
    std::vector<GLfloat> data = compressedData(L, "glCompressedTexSubImage2D", 8, 9);
    gl.CompressedTexSubImage2D(u(L, 1), i(L, 2), i(L, 3), i(L, 4), i(L, 5), i(L, 6), u(L, 7), i(L, 8),
                               data.data());
    return 0;
}

// A result of 0 means that GL could not create the program. The same holds for createShader, for
// example with an unknown shader type.
constexpr lua_CFunction createProgram = checked<"glCreateProgram", "", [](lua_State*) { return gl.CreateProgram(); }>;
constexpr lua_CFunction createShader =
    checked<"glCreateShader", "n", [](lua_State* L) { return gl.CreateShader(u(L, 1)); }>;
// (The framebuffer and renderbuffer forms take one argument, unused.)
constexpr lua_CFunction createBuffer =
    checked<"glGenBuffers", "", [](lua_State*) { return generateOne<&GLApi::GenBuffers>(); }>;
constexpr lua_CFunction createFramebuffer =
    checked<"glGenFramebuffers", "n", [](lua_State*) { return generateOne<&GLApi::GenFramebuffers>(); }>;
constexpr lua_CFunction createRenderbuffer =
    checked<"glGenRenderbuffers", "n", [](lua_State*) { return generateOne<&GLApi::GenRenderbuffers>(); }>;
constexpr lua_CFunction createTexture =
    checked<"glGenTextures", "", [](lua_State*) { return generateOne<&GLApi::GenTextures>(); }>;
// Deleting a buffer that is bound sets the binding back to 0. Calls that need a bound buffer are
// then refused until the script binds another one.
constexpr lua_CFunction deleteBuffer =
    checked<"glDeleteBuffers", "n", [](lua_State* L) { deleteOne<&GLApi::DeleteBuffers>(u(L, 1)); }>;
constexpr lua_CFunction deleteFramebuffer =
    checked<"glDeleteFramebuffers", "n", [](lua_State* L) { deleteOne<&GLApi::DeleteFramebuffers>(u(L, 1)); }>;
constexpr lua_CFunction deleteRenderbuffer =
    checked<"glDeleteRenderbuffers", "n", [](lua_State* L) { deleteOne<&GLApi::DeleteRenderbuffers>(u(L, 1)); }>;
constexpr lua_CFunction deleteTexture =
    checked<"glDeleteTextures", "n", [](lua_State* L) { deleteOne<&GLApi::DeleteTextures>(u(L, 1)); }>;

constexpr lua_CFunction drawArrays = checked<"glDrawArrays", "nnn", [](lua_State* L) {
    // The check must stand directly before the draw, because it looks at the attribute state of
    // this moment.
    checkAttributeArrays(L, "glDrawArrays");
    gl.DrawArrays(u(L, 1), i(L, 2), i(L, 3));
}>;

// Index is the C++ type that belongs to the GL type passed along, and the caller has to keep the
// two in step. It must also have checked that argument 5 is a table and that indexCount is not
// above n.
template <class Index>
void drawIndices(lua_State* L, GLenum mode, GLint indexCount, GLenum type, int64_t n)
{
    std::vector<Index> indices(static_cast<size_t>(n));
    for (int64_t k = 0; k < n; ++k) {
        lua_rawgeti(L, 5, static_cast<int>(k + 1));
        // Only the low bits that fit the index type are kept, so 65537 becomes 1 as an unsigned
        // short. A missing element reads as index 0.
        indices[static_cast<size_t>(k)] = static_cast<Index>(clampedCast<int64_t>(lua_tonumber(L, -1)));
        lua_pop(L, 1);
    }
    gl.DrawElements(mode, indexCount, type, indices.data());
}

int drawElements(lua_State* L)
{
    const char* function = "glDrawElements";
    luaCheckArguments(L, 1, "nnnnT", function);
    const GLenum mode = u(L, 1);
    const GLint indexCount = i(L, 2);
    const GLenum type = u(L, 3);
    const int64_t n = count(L, 4, function);
    // Any other index type ends quietly, without a draw and without an error, so a script sees no
    // sign of it apart from the missing picture.
    if (type != GL_UNSIGNED_INT && type != GL_UNSIGNED_SHORT && type != GL_UNSIGNED_BYTE) {
        return 0;
    }
    // A count of 0 means that the script passes no indices, and then the table argument isn't
    // looked at.
    if (n == 0) {
        // From the bound element array buffer, at its start.
        if (getInteger(GL_ELEMENT_ARRAY_BUFFER_BINDING) == 0) {
            luaRaiseArgumentError(L, function, 4, "index table, or a bound element array buffer");
        }
        checkAttributeArrays(L, function);
        // With an element buffer bound, GL takes the pointer as a byte offset into it, so null
        // means its first byte. The binding test above is needed because without a buffer null
        // would be a real address.
        gl.DrawElements(mode, indexCount, type, nullptr);
        return 0;
    }
    // The argument check has to let a missing table through for the case above, so the table is
    // required only here.
    if (!lua_istable(L, 5)) {
        luaRaiseArgumentError(L, function, 5, "table");
    }
    // GL reads indexCount indices, and only n are converted. Drawing 6 indices with a count of 4
    // would read two past the end.
    if (indexCount > n) {
        luaRaiseArgumentError(L, function, 2, "count within the index table");
    }
    // This comes after the argument tests, so a wrong argument is reported as such before any
    // attribute is queried.
    checkAttributeArrays(L, function);
    if (type == GL_UNSIGNED_INT) {
        drawIndices<GLuint>(L, mode, indexCount, type, n);
    } else if (type == GL_UNSIGNED_SHORT) {
        drawIndices<GLushort>(L, mode, indexCount, type, n);
    } else {
        drawIndices<GLubyte>(L, mode, indexCount, type, n);
    }
    return 0;
}

// size, type, name of an active attribute or uniform.
template <bool Uniform>
int getActive(lua_State* L)
{
    const char* function = Uniform ? "glGetActiveUniform" : "glGetActiveAttrib";
    luaCheckArguments(L, 1, "nn", function);
    const GLuint program = u(L, 1);
    GLint length = 0;
    gl.GetProgramiv(program, Uniform ? GL_ACTIVE_UNIFORM_MAX_LENGTH : GL_ACTIVE_ATTRIBUTE_MAX_LENGTH, &length);
    // The reported length already includes the closing zero. The extra element keeps the buffer
    // from being empty when a program has no such variables and the length is 0.
    std::vector<GLchar> name(static_cast<size_t>(std::max<GLint>(length, 0)) + 1, 0);
    GLsizei written = 0;
    // These values stay when GL refuses the call, for example for an index past the last variable.
    // The script then receives -1, -1 and an empty name.
    GLint size = -1;
    GLenum type = static_cast<GLenum>(-1);
    if (Uniform) {
        gl.GetActiveUniform(program, u(L, 2), static_cast<GLsizei>(name.size()), &written, &size, &type, name.data());
    } else {
        gl.GetActiveAttrib(program, u(L, 2), static_cast<GLsizei>(name.size()), &written, &size, &type, name.data());
    }
    // The clamp leaves room for the closing zero and keeps the push below inside the buffer
    // whatever length was reported.
    written = std::clamp<GLsizei>(written, 0, static_cast<GLsizei>(name.size()) - 1);
    lua_pushnumber(L, size);
    // The cast back to a signed type turns the unset value into -1 instead of 4294967295. Real GL
    // types are small positive numbers and don't change.
    lua_pushnumber(L, static_cast<double>(static_cast<GLint>(type)));
    lua_pushlstring(L, name.data(), static_cast<size_t>(written));
    return 3;
}

int getAttachedShaders(lua_State* L)
{
    luaCheckArguments(L, 1, "n", "glGetAttachedShaders");
    const GLuint program = u(L, 1);
    GLint attached = 0;
    gl.GetProgramiv(program, GL_ATTACHED_SHADERS, &attached);
    // The reported number is held between 0 and 1024 before it sizes the buffer, so a negative or
    // absurd answer can't cause a huge allocation.
    std::vector<GLuint> shaders(static_cast<size_t>(std::clamp<GLint>(attached, 0, 1024)), 0);
    GLsizei written = 0;
    // A program without shaders skips the call, and the script gets an empty table.
    if (!shaders.empty()) {
        gl.GetAttachedShaders(program, static_cast<GLsizei>(shaders.size()), &written, shaders.data());
    }
    pushArray(L, shaders.data(), static_cast<int64_t>(shaders.size()));
    return 1;
}

// GL answers -1 for a name that is not an active attribute, and this reaches the script as it is.
// The program must have been linked.
constexpr lua_CFunction getAttribLocation = checked<"glGetAttribLocation", "ns", [](lua_State* L) {
    return gl.GetAttribLocation(u(L, 1), str(L, 2).c_str());
}>;
// Reading the error also clears it in GL, so a second call gives the next recorded error or 0.
// Errors from the queries other entries make for their own checks can show up here too.
constexpr lua_CFunction getError = checked<"glGetError", "", [](lua_State*) { return gl.GetError(); }>;

// Text of an info log or a shader source whose length GL reports first.
enum class TextKind { ProgramLog, ShaderLog, ShaderSource };

// All three kinds follow the same steps: ask for the length, make a buffer, fetch the text and
// push it. Kind is fixed at compile time, so the branches pick the GL call without a run-time
// argument.
template <TextKind Kind>
int getText(lua_State* L)
{
    const char* function = Kind == TextKind::ProgramLog  ? "glGetProgramInfoLog"
                           : Kind == TextKind::ShaderLog ? "glGetShaderInfoLog"
                                                         : "glGetShaderSource";
    luaCheckArguments(L, 1, "n", function);
    const GLuint object = u(L, 1);
    GLint length = 0;
    if (Kind == TextKind::ProgramLog) {
        gl.GetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    } else {
        gl.GetShaderiv(object, Kind == TextKind::ShaderLog ? GL_INFO_LOG_LENGTH : GL_SHADER_SOURCE_LENGTH, &length);
    }
    length = std::clamp<GLint>(length, 0, static_cast<GLint>(kMaxBufferBytes));
    // One element more than GL may write keeps a closing zero in place and gives a valid pointer
    // even for length 0.
    std::vector<GLchar> text(static_cast<size_t>(length) + 1, 0);
    GLsizei written = 0;
    // With no text there is nothing to fetch, so the script gets an empty string and not nil.
    if (length > 0) {
        if (Kind == TextKind::ProgramLog) {
            gl.GetProgramInfoLog(object, length, &written, text.data());
        } else if (Kind == TextKind::ShaderLog) {
            gl.GetShaderInfoLog(object, length, &written, text.data());
        } else {
            gl.GetShaderSource(object, length, &written, text.data());
        }
    }
    // GL counts the characters without the closing zero, while the length it reported includes it.
    // A log "abc" has length 4 and written 3, and the script gets exactly three characters.
    written = std::clamp<GLsizei>(written, 0, length);
    lua_pushlstring(L, text.data(), static_cast<size_t>(written));
    return 1;
}

constexpr lua_CFunction getProgramParameter =
    checked<"glGetProgramiv", "nn", [](lua_State* L) { return getOne<&GLApi::GetProgramiv>(u(L, 1), u(L, 2)); }>;
// The compile status is read this way after compileShader. It arrives as a number, and in Lua 0 is
// true, so scripts must compare it instead of testing it directly.
constexpr lua_CFunction getShaderParameter =
    checked<"glGetShaderiv", "nn", [](lua_State* L) { return getOne<&GLApi::GetShaderiv>(u(L, 1), u(L, 2)); }>;
constexpr lua_CFunction getTexParameter = checked<"glGetTexParameterfv", "nn", [](lua_State* L) {
    GLfloat values[4] = {0, 0, 0, 0};  // room for any parameter's values
    gl.GetTexParameterfv(u(L, 1), u(L, 2), values);
    // Only the first value is handed over, as a number, also when the parameter is an enum such as
    // a filter mode.
    return values[0];
}>;
// The result is -1 for a name that isn't an active uniform, which includes uniforms the shader
// declares but doesn't use.
constexpr lua_CFunction getUniformLocation = checked<"glGetUniformLocation", "ns", [](lua_State* L) {
    return gl.GetUniformLocation(u(L, 1), str(L, 2).c_str());
}>;

// The type of the program's active uniform at `location` (an array's
// elements included); 0 when no active uniform lies there.
GLenum uniformTypeAt(GLuint program, GLint location)
{
    // Both stay 0 for a program that isn't linked or doesn't exist. The loop then does nothing and
    // the result is 0.
    GLint uniforms = 0;
    GLint maxLength = 0;
    gl.GetProgramiv(program, GL_ACTIVE_UNIFORMS, &uniforms);
    gl.GetProgramiv(program, GL_ACTIVE_UNIFORM_MAX_LENGTH, &maxLength);
    std::vector<GLchar> name(static_cast<size_t>(std::max<GLint>(maxLength, 0)) + 1, 0);
    for (GLint index = 0; index < uniforms; ++index) {
        GLsizei written = 0;
        GLint size = 0;
        GLenum type = 0;
        gl.GetActiveUniform(program, static_cast<GLuint>(index), static_cast<GLsizei>(name.size()), &written, &size,
                            &type, name.data());
        std::string base(name.data(), static_cast<size_t>(std::clamp<GLsizei>(written, 0, maxLength)));
        // GL names an array by its first element, so the ending is removed to build the other
        // names. "lights[0]" with size 3 becomes "lights" and is then tried as "lights[0]",
        // "lights[1]" and "lights[2]".
        if (base.size() > 3 && base.compare(base.size() - 3, 3, "[0]") == 0) {
            base.resize(base.size() - 3);
        }
        // At least one name is tried even if GL reported no size, and at most 4096 elements of one
        // array are searched.
        const GLint elements = std::clamp<GLint>(size, 1, 4096);
        for (GLint element = 0; element < elements; ++element) {
            const std::string elementName = elements > 1 ? base + "[" + std::to_string(element) + "]" : base;
            // Locations need not follow the index order, so the name of each element is looked up
            // and compared. That is many GL queries for a large program, which makes this too slow
            // for use on every frame.
            if (gl.GetUniformLocation(program, elementName.c_str()) == location) {
                return type;
            }
        }
    }
    return 0;
}

int getUniform(lua_State* L)
{
    const char* function = "glGetUniformfv";
    luaCheckArguments(L, 1, "nn", function);
    const GLuint program = u(L, 1);
    const GLint location = i(L, 2);
    int ints = 0;
    int floats = 0;
    // GL writes as many values as the uniform's type has, so the type must be known before the
    // call. Negative locations skip the search: an active built-in has location -1 too and would
    // otherwise match.
    switch (location < 0 ? 0 : uniformTypeAt(program, location)) {
    case GL_INT:
        ints = 1;
        break;
    case GL_INT_VEC2:
        ints = 2;
        break;
    case GL_INT_VEC3:
        ints = 3;
        break;
    case GL_INT_VEC4:
        ints = 4;
        break;
    case GL_FLOAT:
        floats = 1;
        break;
    case GL_FLOAT_VEC2:
        floats = 2;
        break;
    case GL_FLOAT_VEC3:
        floats = 3;
        break;
    case GL_FLOAT_VEC4:
    // A 2x2 matrix has four floats, just like a four-component vector, so they share the case.
    case GL_FLOAT_MAT2:
        floats = 4;
        break;
    case GL_FLOAT_MAT3:
        floats = 9;
        break;
    case GL_FLOAT_MAT4:
        floats = 16;
        break;
    // Booleans, samplers, unknown types and locations without a uniform all end here. Past this
    // point exactly one of ints and floats is above zero.
    default:
        luaRaiseArgumentError(L, function, 2, "location of an active number uniform");
        return 0;
    }
    if (ints > 0) {
        // Sixteen values are enough for the largest type accepted above, a 4x4 matrix.
        GLint values[16] = {};
        gl.GetUniformiv(program, location, values);
        pushArray(L, values, ints);
    } else {
        GLfloat values[16] = {};
        gl.GetUniformfv(program, location, values);
        // The numbers come in GL's order, so a matrix is given column by column in one flat table.
        pushArray(L, values, floats);
    }
    return 1;
}

// The comparison turns GL's number into a C++ bool, so the script gets true or false. A plain 0
// would count as true in a Lua condition. GL also answers false for a generated name that has not
// been bound yet.
constexpr lua_CFunction isBuffer =
    checked<"glIsBuffer", "n", [](lua_State* L) { return gl.IsBuffer(u(L, 1)) != GL_FALSE; }>;
constexpr lua_CFunction isEnabled =
    checked<"glIsEnabled", "n", [](lua_State* L) { return gl.IsEnabled(u(L, 1)) != GL_FALSE; }>;
constexpr lua_CFunction isFramebuffer =
    checked<"glIsFramebuffer", "n", [](lua_State* L) { return gl.IsFramebuffer(u(L, 1)) != GL_FALSE; }>;
constexpr lua_CFunction isProgram =
    checked<"glIsProgram", "n", [](lua_State* L) { return gl.IsProgram(u(L, 1)) != GL_FALSE; }>;
constexpr lua_CFunction isRenderbuffer =
    checked<"glIsRenderbuffer", "n", [](lua_State* L) { return gl.IsRenderbuffer(u(L, 1)) != GL_FALSE; }>;
constexpr lua_CFunction isShader =
    checked<"glIsShader", "n", [](lua_State* L) { return gl.IsShader(u(L, 1)) != GL_FALSE; }>;
constexpr lua_CFunction isTexture =
    checked<"glIsTexture", "n", [](lua_State* L) { return gl.IsTexture(u(L, 1)) != GL_FALSE; }>;

int readPixels(lua_State* L)
{
    const char* function = "glReadPixels";
    luaCheckArguments(L, 1, "nnnnnnn", function, true);
    const GLint width = i(L, 3);
    const GLint height = i(L, 4);
    const GLenum format = u(L, 5);
    const GLenum type = u(L, 6);
    const int64_t n = count(L, 7, function);
    // GL writes by the image size and not by the script's count, so the space is worked out from
    // the size, the format and the pack alignment.
    const int64_t needed = pixelBytes(L, function, 3, width, height, format, type, GL_PACK_ALIGNMENT);
    // The larger of the two is taken. For 2 x 2 GL_RGBA bytes GL writes 16; a count of 4 returns
    // the first four of them, and a count of 20 returns all 16 followed by four zeros.
    std::vector<GLubyte> pixels(static_cast<size_t>(std::max(n, needed)), 0);
    gl.ReadPixels(i(L, 1), i(L, 2), width, height, format, type, pixels.data());
    // Bytes are handed over whatever the pixel type is, so a 16-bit pixel fills two table
    // elements. Padding at the ends of rows is included as well.
    pushArray(L, pixels.data(), n);
    return 1;
}

constexpr lua_CFunction sampleCoverage =
    checked<"glSampleCoverage", "nn", [](lua_State* L) { gl.SampleCoverage(f(L, 1), bn(L, 2)); }>;
// The source is kept in a local because GL needs the address of a pointer to it. GL copies the
// text during the call, so the local may go away afterwards. Without lengths GL reads up to the
// first zero character.
constexpr lua_CFunction shaderSource = checked<"glShaderSource", "ns", [](lua_State* L) {
    const std::string source = str(L, 2);
    const GLchar* text = source.c_str();
    gl.ShaderSource(u(L, 1), 1, &text, nullptr);
}>;

int texImage2D(lua_State* L)
{
    const char* function = "glTexImage2D";
    luaCheckArguments(L, 1, "nnnnnnnnnt", function);
    const GLint width = i(L, 4);
    const GLint height = i(L, 5);
    const GLenum format = u(L, 7);
    const GLenum type = u(L, 8);
    const int64_t n = count(L, 9, function);
    // The size of a row depends on the unpack alignment in force now, so pixelStorei has to be
    // called before this entry to have an effect.
    const int64_t needed = pixelBytes(L, function, 4, width, height, format, type, GL_UNPACK_ALIGNMENT);
    // Table elements are bytes, not pixels. A 4 x 4 GL_RGBA image needs 64 of them; if the script
    // gives 10, the other 54 are zero and GL still reads only from this buffer.
    std::vector<GLubyte> pixels = readTable<GLubyte>(L, 10, n, needed);
    gl.TexImage2D(u(L, 1), i(L, 2), i(L, 3), width, height, i(L, 6), format, type, pixels.data());
    return 0;
}

// Uploads zeros over the region (at least n bytes of them) and returns the n
// bytes it gave GL.
int texSubImage2D(lua_State* L)
{
    const char* function = "glTexSubImage2D";
    luaCheckArguments(L, 1, "nnnnnnnnn", function);
    // The position in the texture takes arguments 3 and 4, so the sizes follow at 5 and 6. An
    // image that is too large is reported against argument 5.
    const GLint width = i(L, 5);
    const GLint height = i(L, 6);
    const GLenum format = u(L, 7);
    const GLenum type = u(L, 8);
    const int64_t n = count(L, 9, function);
    const int64_t needed = pixelBytes(L, function, 5, width, height, format, type, GL_UNPACK_ALIGNMENT);
    std::vector<GLubyte> pixels(static_cast<size_t>(std::max(n, needed)), 0);
    gl.TexSubImage2D(u(L, 1), i(L, 2), i(L, 3), i(L, 4), width, height, format, type, pixels.data());
    pushArray(L, pixels.data(), n);
    return 1;
}

// uniform{1,2,3,4}{f,i}v (location, count, n, table).
template <class T, int Components>
int uniformVector(lua_State* L)
{
    // The name depends on the template arguments, so it is put together on the first call and
    // kept. Each combination of type and component count has its own static string.
    static const std::string name =
        std::string("glUniform") + std::to_string(Components) + (std::is_same_v<T, GLfloat> ? "fv" : "iv");
    luaCheckArguments(L, 1, "nnnt", name.c_str());
    const GLint location = i(L, 1);
    // The count without its negative part serves for sizing only; the number as given goes to GL
    // further down.
    const GLsizei uniforms = std::max<GLint>(0, i(L, 2));
    const int64_t n = count(L, 3, name.c_str());
    // The product is made in 64 bits, because a 32-bit count times 4 could overflow and pass as
    // small. Without this limit the count alone, with an empty table, could demand a huge buffer.
    if (static_cast<int64_t>(uniforms) * Components > kMaxElements) {
        luaRaiseArgumentError(L, name.c_str(), 2, "count of at most 16777216 values");
    }
    // GL reads count times Components values, however many the script announced. Two
    // three-component vectors need 6, so with n = 3 the second vector is all zeros.
    std::vector<T> values = readTable<T>(L, 4, n, static_cast<int64_t>(uniforms) * Components);
    const GLsizei given = i(L, 2);
    // This choice must be made at compile time, since the pointer type only fits the functions of
    // its own family. The tests on Components may be ordinary ones because each of those calls
    // compiles for any count.
    if constexpr (std::is_same_v<T, GLfloat>) {
        if (Components == 1) {
            gl.Uniform1fv(location, given, values.data());
        } else if (Components == 2) {
            gl.Uniform2fv(location, given, values.data());
        } else if (Components == 3) {
            gl.Uniform3fv(location, given, values.data());
        } else {
            gl.Uniform4fv(location, given, values.data());
        }
    } else {
        if (Components == 1) {
            gl.Uniform1iv(location, given, values.data());
        } else if (Components == 2) {
            gl.Uniform2iv(location, given, values.data());
        } else if (Components == 3) {
            gl.Uniform3iv(location, given, values.data());
        } else {
            gl.Uniform4iv(location, given, values.data());
        }
    }
    return 0;
}

// uniformMatrix{2,3,4}fv (location, transpose, n, table): one matrix.
template <int Size>
int uniformMatrix(lua_State* L)
{
    static const std::string name = "glUniformMatrix" + std::to_string(Size) + "fv";
    luaCheckArguments(L, 1, Size == 4 ? "nbnt" : "nnnt", name.c_str());
    // The 4x4 form takes the transpose flag as a Lua boolean, the smaller ones as a number, and
    // the kinds string above differs in the same way. OpenGL ES 2.0 accepts only false here and
    // reports an error for true.
    const GLboolean transpose = Size == 4 ? bb(L, 2) : bn(L, 2);
    const int64_t n = count(L, 3, name.c_str());
    // At least 4, 9 or 16 floats are made, which is what GL reads for a single matrix. Further
    // elements in the table have no effect.
    std::vector<GLfloat> values = readTable<GLfloat>(L, 4, n, Size * Size);
    if (Size == 2) {
        gl.UniformMatrix2fv(i(L, 1), 1, transpose, values.data());
    } else if (Size == 3) {
        gl.UniformMatrix3fv(i(L, 1), 1, transpose, values.data());
    } else {
        gl.UniformMatrix4fv(i(L, 1), 1, transpose, values.data());
    }
    return 0;
}

// vertexAttrib{1,2,3,4}fv (index, n, table).
template <int Components>
int vertexAttribVector(lua_State* L)
{
    static const std::string name = "glVertexAttrib" + std::to_string(Components) + "fv";
    luaCheckArguments(L, 1, "nnt", name.c_str());
    const int64_t n = count(L, 2, name.c_str());
    // GL takes no length for this call and simply reads Components floats, so a shorter table is
    // filled up with zeros.
    std::vector<GLfloat> values = readTable<GLfloat>(L, 3, n, Components);
    if (Components == 1) {
        gl.VertexAttrib1fv(u(L, 1), values.data());
    } else if (Components == 2) {
        gl.VertexAttrib2fv(u(L, 1), values.data());
    } else if (Components == 3) {
        gl.VertexAttrib3fv(u(L, 1), values.data());
    } else {
        gl.VertexAttrib4fv(u(L, 1), values.data());
    }
    return 0;
}

// The offset counts bytes into the bound array buffer; without one GL would
// take it as a client address, so it is refused.
int vertexAttribPointer(lua_State* L)
{
    const char* function = "glVertexAttribPointer";
    luaCheckArguments(L, 1, "nnnbnn", function);
    // GL ties the attribute to the array buffer bound at this moment. Scripts therefore bind the
    // buffer first, then set the pointer, then draw; checkAttributeArrays later looks at the tie
    // made here.
    if (getInteger(GL_ARRAY_BUFFER_BINDING) == 0) {
        luaRaiseArgumentError(L, function, 6, "offset into a bound array buffer");
    }
    // A negative offset becomes 0, because a negative number turned into a pointer would lie far
    // outside the buffer. The steps through unsigned types keep the value the same on 64-bit
    // systems.
    const auto offset = static_cast<uintptr_t>(static_cast<uint32_t>(std::max<int32_t>(0, i(L, 6))));
    gl.VertexAttribPointer(u(L, 1), i(L, 2), u(L, 3), bb(L, 4), i(L, 5), reinterpret_cast<const void*>(offset));
    return 0;
}

// The argument is a set of flags for the engine's own function, which keeps its record of enabled
// arrays up to date. This makes it different from enableVertexAttribArray, which calls GL
// directly.
constexpr lua_CFunction enableVertexAttribs =
    checked<"glEnableVertexAttribs", "n", [](lua_State* L) { GL::enableVertexAttribs(u(L, 1)); }>;

// Every entry but glEnableVertexAttribs (which goes through the cache) may
// change GL state behind the cache.
template <lua_CFunction Entry>
int changesState(lua_State* L)
{
    // The entry has to run first, since the cache must forget what was true before the GL call. An
    // entry that raises an error doesn't come back here, but its checks all stand before the GL
    // call it wraps.
    const int results = Entry(L);
    GL::invalidateStateCacheKeepingMatrices();
    return results;
}

// The uniform entries set values behind the current program's cache of the
// values sent: it forgets them, or the program would skip sending a value
// it believes GL already has.
template <lua_CFunction Entry>
int setsUniform(lua_State* L)
{
    // The results already lie on the Lua stack at this point, so nothing below may push or pop.
    const int results = changesState<Entry>(L);
    GLint program = 0;
    // GL is asked for the program because scripts can switch it with _useProgram, which calls GL
    // directly. Uniform calls act on the program in use, so that is the one whose remembered
    // values are out of date.
    gl.GetIntegerv(GL_CURRENT_PROGRAM, &program);
    GLProgram::forgetUniformValues(static_cast<GLuint>(program));
    return results;
}

// The wrapper is chosen at compile time, so each table row holds its own function. An entry whose
// template arguments contain a comma must be put in parentheses, or the preprocessor would split
// it into two macro arguments.
#define E(name, entry) {name, changesState<entry>}
#define U(name, entry) {name, setsUniform<entry>}

// These strings are the names scripts see, and some start with an underscore, so renaming one
// breaks its callers. A new entry that sets uniforms belongs under U, others that call GL directly
// under E. The array has no closing null row, so it suits the range loop below but not
// luaL_register.
const luaL_Reg kGLEntries[] = {
    E("getSupportedExtensions", getSupportedExtensions),
    E("activeTexture", activeTexture),
    E("_attachShader", attachShader),
    E("_bindAttribLocation", bindAttribLocation),
    E("_bindBuffer", bindBuffer),
    E("_bindFramebuffer", bindFramebuffer),
    E("_bindRenderbuffer", bindRenderbuffer),
    E("_bindTexture", bindTexture),
    E("blendColor", blendColor),
    E("blendEquation", blendEquation),
    E("blendEquationSeparate", blendEquationSeparate),
    E("blendFunc", blendFunc),
    E("blendFuncSeparate", blendFuncSeparate),
    E("bufferData", bufferData),
    E("bufferSubData", bufferSubData),
    E("checkFramebufferStatus", checkFramebufferStatus),
    E("clear", clear),
    E("clearColor", clearColor),
    E("clearDepthf", clearDepthf),
    E("clearStencil", clearStencil),
    E("colorMask", colorMask),
    E("_compileShader", compileShader),
    E("compressedTexImage2D", compressedTexImage2D),
    E("compressedTexSubImage2D", compressedTexSubImage2D),
    E("copyTexImage2D", copyTexImage2D),
    E("copyTexSubImage2D", copyTexSubImage2D),
    E("_createProgram", createProgram),
    E("_createShader", createShader),
    E("cullFace", cullFace),
    E("_deleteBuffer", deleteBuffer),
    E("_deleteFramebuffer", deleteFramebuffer),
    E("_deleteProgram", deleteProgram),
    E("_deleteRenderbuffer", deleteRenderbuffer),
    E("_deleteShader", deleteShader),
    E("_deleteTexture", deleteTexture),
    E("depthFunc", depthFunc),
    E("depthMask", depthMask),
    E("depthRangef", depthRangef),
    E("detachShader", detachShader),
    E("disable", disable),
    E("disableVertexAttribArray", disableVertexAttribArray),
    E("drawArrays", drawArrays),
    E("drawElements", drawElements),
    E("enable", enable),
    E("enableVertexAttribArray", enableVertexAttribArray),
    E("finish", finish),
    E("flush", flush),
    E("framebufferRenderbuffer", framebufferRenderbuffer),
    E("framebufferTexture2D", framebufferTexture2D),
    E("frontFace", frontFace),
    E("_createBuffer", createBuffer),
    E("_createFramebuffer", createFramebuffer),
    E("_createRenderbuffer", createRenderbuffer),
    E("_createTexture", createTexture),
    E("generateMipmap", generateMipmap),
    E("_getActiveAttrib", getActive<false>),
    E("_getActiveUniform", getActive<true>),
    E("_getAttachedShaders", getAttachedShaders),
    E("_getAttribLocation", getAttribLocation),
    E("getError", getError),
    E("_getProgramInfoLog", getText<TextKind::ProgramLog>),
    E("_getProgramParameter", getProgramParameter),
    E("_getShaderInfoLog", getText<TextKind::ShaderLog>),
    E("_getShaderSource", getText<TextKind::ShaderSource>),
    E("_getShaderParameter", getShaderParameter),
    E("getTexParameter", getTexParameter),
    E("_getUniformLocation", getUniformLocation),
    E("_getUniform", getUniform),
    E("hint", hint),
    E("isBuffer", isBuffer),
    E("isEnabled", isEnabled),
    E("isFramebuffer", isFramebuffer),
    E("isProgram", isProgram),
    E("isRenderbuffer", isRenderbuffer),
    E("isShader", isShader),
    E("isTexture", isTexture),
    E("lineWidth", lineWidth),
    E("_linkProgram", linkProgram),
    E("pixelStorei", pixelStorei),
    E("polygonOffset", polygonOffset),
    E("readPixels", readPixels),
    E("releaseShaderCompiler", releaseShaderCompiler),
    E("renderbufferStorage", renderbufferStorage),
    E("sampleCoverage", sampleCoverage),
    E("scissor", scissor),
    E("_shaderSource", shaderSource),
    E("stencilFunc", stencilFunc),
    E("stencilFuncSeparate", stencilFuncSeparate),
    E("stencilMask", stencilMask),
    E("stencilMaskSeparate", stencilMaskSeparate),
    E("stencilOp", stencilOp),
    E("stencilOpSeparate", stencilOpSeparate),
    E("_texImage2D", texImage2D),
    E("texParameterf", texParameterf),
    E("texParameteri", texParameteri),
    E("_texSubImage2D", texSubImage2D),
    U("uniform1f", uniform1f),
    U("uniform1fv", (uniformVector<GLfloat, 1>)),
    U("uniform1i", uniform1i),
    U("uniform1iv", (uniformVector<GLint, 1>)),
    U("uniform2f", uniform2f),
    U("uniform2fv", (uniformVector<GLfloat, 2>)),
    U("uniform2i", uniform2i),
    U("uniform2iv", (uniformVector<GLint, 2>)),
    U("uniform3f", uniform3f),
    U("uniform3fv", (uniformVector<GLfloat, 3>)),
    U("uniform3i", uniform3i),
    U("uniform3iv", (uniformVector<GLint, 3>)),
    U("uniform4f", uniform4f),
    U("uniform4fv", (uniformVector<GLfloat, 4>)),
    U("uniform4i", uniform4i),
    U("uniform4iv", (uniformVector<GLint, 4>)),
    U("uniformMatrix2fv", uniformMatrix<2>),
    U("uniformMatrix3fv", uniformMatrix<3>),
    U("uniformMatrix4fv", uniformMatrix<4>),
    E("_useProgram", useProgram),
    E("_validateProgram", validateProgram),
    E("vertexAttrib1f", vertexAttrib1f),
    E("vertexAttrib1fv", vertexAttribVector<1>),
    E("vertexAttrib2f", vertexAttrib2f),
    E("vertexAttrib2fv", vertexAttribVector<2>),
    E("vertexAttrib3f", vertexAttrib3f),
    E("vertexAttrib3fv", vertexAttribVector<3>),
    E("vertexAttrib4f", vertexAttrib4f),
    E("vertexAttrib4fv", vertexAttribVector<4>),
    E("vertexAttribPointer", vertexAttribPointer),
    E("viewport", viewport),
    {"glEnableVertexAttribs", enableVertexAttribs},
};

#undef E
#undef U

} // namespace

// The Lua stack is left as it was found. Calling it again puts the same functions in place once
// more.
void registerGLTable(lua_State* L)
{
    const int top = lua_gettop(L);
    lua_getfield(L, LUA_GLOBALSINDEX, "gl");
    // An existing table is kept, so fields that others have put into it survive unless they share
    // a name with an entry. Any other value under this name is replaced by a new table.
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        // lua_setfield removes the value it stores, so a second reference is pushed to keep the
        // table on the stack for the loop.
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_GLOBALSINDEX, "gl");
    }
    for (const luaL_Reg& entry : kGLEntries) {
        lua_pushcfunction(L, entry.func);
        // The function lies on top, so the table is at -2. Storing it pops the function and leaves
        // the table on top for the next entry.
        lua_setfield(L, -2, entry.name);
    }
    lua_settop(L, top);
}

} // namespace kite
