#include "kite/renderer/GLApi.h"

#include "kite/foundation/Configuration.h"

#include <EGL/egl.h>

#include <cstring>
#include <string>

namespace kite {

GLApi gl = {
#define KITE_GL_CORE_ADDRESS(ret, name, params, args) &::gl##name,
    KITE_GL_CORE_FUNCTIONS(KITE_GL_CORE_ADDRESS)
#undef KITE_GL_CORE_ADDRESS
};

namespace {

// Whether `name` is one of the space-separated names of `list`.
bool listsExtension(const char* list, const char* name)
{
    if (list == nullptr) {
        return false;
    }
    const size_t length = std::strlen(name);
    for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += length) {
        const bool startsName = p == list || p[-1] == ' ';
        const bool endsName = p[length] == '\0' || p[length] == ' ';
        if (startsName && endsName) {
            return true;
        }
    }
    return false;
}

template <class Function>
Function resolve(bool available, const char* name)
{
    if (!available) {
        return nullptr;
    }
    return reinterpret_cast<Function>(eglGetProcAddress(name));
}

std::string glString(GLenum name)
{
    const GLubyte* s = gl.GetString(name);
    return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
}

constexpr GLenum kMaxSamplesApple = 0x8D57;

} // namespace

void resolveGLExtensions(const char* extensions)
{
    const bool vao = listsExtension(extensions, "GL_OES_vertex_array_object");
    gl.BindVertexArrayOES = resolve<PFNGLBINDVERTEXARRAYOESPROC>(vao, "glBindVertexArrayOES");
    gl.DeleteVertexArraysOES = resolve<PFNGLDELETEVERTEXARRAYSOESPROC>(vao, "glDeleteVertexArraysOES");
    gl.GenVertexArraysOES = resolve<PFNGLGENVERTEXARRAYSOESPROC>(vao, "glGenVertexArraysOES");
    if (!gl.BindVertexArrayOES || !gl.DeleteVertexArraysOES || !gl.GenVertexArraysOES) {
        gl.BindVertexArrayOES = nullptr;
        gl.DeleteVertexArraysOES = nullptr;
        gl.GenVertexArraysOES = nullptr;
    }

    const bool mapBuffer = listsExtension(extensions, "GL_OES_mapbuffer");
    gl.MapBufferOES = resolve<PFNGLMAPBUFFEROESPROC>(mapBuffer, "glMapBufferOES");
    gl.UnmapBufferOES = resolve<PFNGLUNMAPBUFFEROESPROC>(mapBuffer, "glUnmapBufferOES");
    if (!gl.MapBufferOES || !gl.UnmapBufferOES) {
        gl.MapBufferOES = nullptr;
        gl.UnmapBufferOES = nullptr;
    }

    const bool discard = listsExtension(extensions, "GL_EXT_discard_framebuffer");
    gl.DiscardFramebufferEXT = resolve<PFNGLDISCARDFRAMEBUFFEREXTPROC>(discard, "glDiscardFramebufferEXT");
}

void gatherGPUInfo()
{
    GPUInfo info;
    info.vendor = glString(GL_VENDOR);
    info.renderer = glString(GL_RENDERER);
    info.version = glString(GL_VERSION);
    info.extensions = glString(GL_EXTENSIONS);

    GLint value = 0;
    gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &value);
    info.maxTextureSize = value;
    value = 0;
    gl.GetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &value);
    info.maxTextureUnits = value;
    // Not every driver knows this query; an unknown enum leaves 0 and an
    // error, which is taken here so that it is not blamed on a later call.
    value = 0;
    gl.GetIntegerv(kMaxSamplesApple, &value);
    info.maxSamplesAllowed = value;
    for (int i = 0; i < 16 && gl.GetError() != GL_NO_ERROR; ++i) {
    }

    resolveGLExtensions(info.extensions.c_str());
    info.vertexArrayObjectFunctions = gl.BindVertexArrayOES != nullptr;
    info.mapBufferFunctions = gl.MapBufferOES != nullptr;
    info.discardFramebufferFunction = gl.DiscardFramebufferEXT != nullptr;

    Configuration::getInstance()->setGPUInfo(info);
}

} // namespace kite
