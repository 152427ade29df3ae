/*
 * Fills the table through which GL is called and tracks whether the depth and stencil buffers may
 * have been touched. Most core entries point straight at the driver; a few go through small
 * wrappers that raise a shared flag before passing the call on, and the flag stays up until
 * settleDepthStencil lowers it. Extension entries are set by resolveGLExtensions, which
 * gatherGPUInfo calls with the driver's extension string before it records the capabilities in the
 * Configuration. GL calls made around the table escape the tracking.
 */
#include "kite/renderer/GLApi.h"

#include "kite/foundation/Configuration.h"

#include <EGL/egl.h>

#include <cstring>
#include <string>

namespace kite {

namespace {

// Starts true because nothing is known about the buffers' contents before they are first settled.
bool s_depthStencilDirty = true;

// The driver's entry points, as the table's defaults.
namespace driver {
// Expands once per core function into a constant such as driver::Clear holding the address of
// glClear, so the list of functions is kept in a single place.
#define KITE_GL_DRIVER_ENTRY(ret, name, params, args) constexpr auto name = &::gl##name;
KITE_GL_CORE_FUNCTIONS(KITE_GL_DRIVER_ENTRY)
#undef KITE_GL_DRIVER_ENTRY
} // namespace driver

// The table's entries: the driver's, but for the few that may change depth
// or stencil (declared here, they hide the driver's of the same name).
namespace entry {
using namespace driver;

void GL_APIENTRY Clear(GLbitfield mask)
{
    // A clear of colour alone leaves the flag as it is.
    if ((mask & (GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT)) != 0) {
        s_depthStencilDirty = true;
    }
    ::glClear(mask);
}

void GL_APIENTRY ClearDepthf(GLfloat d)
{
    s_depthStencilDirty = true;
    ::glClearDepthf(d);
}

void GL_APIENTRY ClearStencil(GLint s)
{
    s_depthStencilDirty = true;
    ::glClearStencil(s);
}

void GL_APIENTRY Enable(GLenum cap)
{
    // Once either test is on, later draws can write to its buffer, and draws themselves are not
    // watched; so the enabling call is what raises the flag.
    if (cap == GL_DEPTH_TEST || cap == GL_STENCIL_TEST) {
        s_depthStencilDirty = true;
    }
    ::glEnable(cap);
}

// New storage or attachments leave a buffer's contents undefined.
void GL_APIENTRY RenderbufferStorage(GLenum target, GLenum internalformat, GLsizei width, GLsizei height)
{
    s_depthStencilDirty = true;
    ::glRenderbufferStorage(target, internalformat, width, height);
}

void GL_APIENTRY FramebufferRenderbuffer(GLenum target, GLenum attachment, GLenum renderbuffertarget,
                                         GLuint renderbuffer)
{
    s_depthStencilDirty = true;
    ::glFramebufferRenderbuffer(target, attachment, renderbuffertarget, renderbuffer);
}

void GL_APIENTRY FramebufferTexture2D(GLenum target, GLenum attachment, GLenum textarget, GLuint texture,
                                      GLint level)
{
    s_depthStencilDirty = true;
    ::glFramebufferTexture2D(target, attachment, textarget, texture, level);
}

// Null until resolveGLExtensions finds the extension. The wrapper below calls it without a test,
// so the wrapper may be in the table only while this is set.
PFNGLDISCARDFRAMEBUFFEREXTPROC s_driverDiscardFramebuffer = nullptr;

void GL_APIENTRY DiscardFramebufferEXT(GLenum target, GLsizei numAttachments, const GLenum* attachments)
{
    s_depthStencilDirty = true;
    s_driverDiscardFramebuffer(target, numAttachments, attachments);
}

} // namespace entry

} // namespace

// The initialisers are positional, so the function list has to run in the order of GLApi's
// members. Looking up entry::name finds a wrapper first and falls back to the driver's constant.
GLApi gl = {
#define KITE_GL_CORE_ADDRESS(ret, name, params, args) entry::name,
    KITE_GL_CORE_FUNCTIONS(KITE_GL_CORE_ADDRESS)
#undef KITE_GL_CORE_ADDRESS
};

bool depthStencilMayBeDirty()
{
    return s_depthStencilDirty;
}

void markDepthStencilDirty()
{
    s_depthStencilDirty = true;
}

void settleDepthStencil()
{
    s_depthStencilDirty = false;
}

namespace {

// Whether `name` is one of the space-separated names of `list`.
bool listsExtension(const char* list, const char* name)
{
    if (list == nullptr) {
        return false;
    }
    const size_t length = std::strlen(name);
    for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += length) {
        // A match counts only as a whole word, so a name that is merely the beginning of a longer
        // one is passed over. The test for the start of the list comes first, which keeps p[-1]
        // from reading before it.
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
    // The extension string decides, because eglGetProcAddress may return a non-null pointer even
    // for a function the driver does not support.
    if (!available) {
        return nullptr;
    }
    return reinterpret_cast<Function>(eglGetProcAddress(name));
}

std::string glString(GLenum name)
{
    const GLubyte* s = gl.GetString(name);
    // GetString returns null on failure, for instance without a current context, and a std::string
    // must not be built from null.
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
    // All three or none: code that finds one of them set can count on the others, as gatherGPUInfo
    // does when it tests only BindVertexArrayOES.
    if (!gl.BindVertexArrayOES || !gl.DeleteVertexArraysOES || !gl.GenVertexArraysOES) {
        gl.BindVertexArrayOES = nullptr;
        gl.DeleteVertexArraysOES = nullptr;
        gl.GenVertexArraysOES = nullptr;
    }

    const bool mapBuffer = listsExtension(extensions, "GL_OES_mapbuffer");
    gl.MapBufferOES = resolve<PFNGLMAPBUFFEROESPROC>(mapBuffer, "glMapBufferOES");
    gl.UnmapBufferOES = resolve<PFNGLUNMAPBUFFEROESPROC>(mapBuffer, "glUnmapBufferOES");
    // Mapping without unmapping is of no use, so the pair is dropped together.
    if (!gl.MapBufferOES || !gl.UnmapBufferOES) {
        gl.MapBufferOES = nullptr;
        gl.UnmapBufferOES = nullptr;
    }

    const bool discard = listsExtension(extensions, "GL_EXT_discard_framebuffer");
    entry::s_driverDiscardFramebuffer =
        resolve<PFNGLDISCARDFRAMEBUFFEREXTPROC>(discard, "glDiscardFramebufferEXT");
    // The table gets the wrapper rather than the driver's address, so that a discard raises the
    // flag too, and null when there is nothing to forward to.
    gl.DiscardFramebufferEXT = entry::s_driverDiscardFramebuffer != nullptr ? &entry::DiscardFramebufferEXT : nullptr;
}

void gatherGPUInfo()
{
    GPUInfo info;
    info.vendor = glString(GL_VENDOR);
    info.renderer = glString(GL_RENDERER);
    info.version = glString(GL_VERSION);
    info.extensions = glString(GL_EXTENSIONS);

    // A failed query leaves its argument untouched, so value is set to 0 before each one;
    // otherwise the previous answer would be recorded again.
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
    // GL can hold several errors, so they are read until none is left; the limit of 16 ends the
    // loop if the driver goes on reporting one. Errors from before this function are dropped as
    // well.
    for (int i = 0; i < 16 && gl.GetError() != GL_NO_ERROR; ++i) {
    }

    // Has to come before the three flags below, which only report what was resolved.
    resolveGLExtensions(info.extensions.c_str());
    info.vertexArrayObjectFunctions = gl.BindVertexArrayOES != nullptr;
    info.mapBufferFunctions = gl.MapBufferOES != nullptr;
    info.discardFramebufferFunction = gl.DiscardFramebufferEXT != nullptr;

    Configuration::getInstance()->setGPUInfo(info);
}

} // namespace kite
