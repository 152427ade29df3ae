/*
 * Builds one GLES2 context on a surfaceless EGL display with a small pbuffer as its framebuffer,
 * and reads pixels back for tests to compare. instance() creates it on first use and the
 * constructor keeps the outcome in _ok, which the later calls check before touching GL. A test
 * calls prepare() before drawing, then readPixels(), on which pixelAt() and regionIs() are built.
 */
#include "support/GLTestContext.h"

#include "kite/renderer/GLApi.h"
#include "kite/renderer/GLStateCache.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>

#include <cstdlib>

namespace kite {
namespace test {

GLTestContext& GLTestContext::instance()
{
    // Never destroyed: tests may still hold GL objects at exit, and EGL
    // teardown during static destruction is not safe.
    static GLTestContext* ctx = new GLTestContext();
    return *ctx;
}

GLTestContext::GLTestContext()
{
    _ok = create();
}

GLTestContext::~GLTestContext()
{
    auto display = static_cast<EGLDisplay>(_display);
    if (display != EGL_NO_DISPLAY) {
        // Released first, because EGL puts off destroying a context or surface that is still
        // current.
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (_context) eglDestroyContext(display, static_cast<EGLContext>(_context));
        if (_surface) eglDestroySurface(display, static_cast<EGLSurface>(_surface));
        eglTerminate(display);
    }
}

// The first step that fails stores its reason in _error and stops. Creation is not tried again, so
// _ok then stays false for the life of the object.
bool GLTestContext::create()
{
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) {
        _error = "eglGetPlatformDisplayEXT is not available";
        return false;
    }
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) {
        _error = "no surfaceless EGL display";
        return false;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor)) {
        _error = "eglInitialize failed";
        return false;
    }
    _display = display;

    // The colour, depth and stencil sizes are minimums. eglChooseConfig can succeed with a count
    // of 0 when nothing fits, hence both checks below.
    const EGLint configAttribs[] = {
        EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
        EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
        EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
        EGL_DEPTH_SIZE, 24, EGL_STENCIL_SIZE, 8,
        EGL_NONE,
    };
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(display, configAttribs, &config, 1, &count) || count < 1) {
        _error = "no RGBA8/D24/S8 pbuffer config";
        return false;
    }
    if (!eglBindAPI(EGL_OPENGL_ES_API)) {
        _error = "eglBindAPI(GLES) failed";
        return false;
    }
    const EGLint surfaceAttribs[] = {EGL_WIDTH, _width, EGL_HEIGHT, _height, EGL_NONE};
    EGLSurface surface = eglCreatePbufferSurface(display, config, surfaceAttribs);
    if (surface == EGL_NO_SURFACE) {
        _error = "eglCreatePbufferSurface failed";
        return false;
    }
    _surface = surface;
    const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
    if (context == EGL_NO_CONTEXT) {
        _error = "eglCreateContext(GLES2) failed";
        return false;
    }
    _context = context;
    if (!eglMakeCurrent(display, surface, surface, context)) {
        _error = "eglMakeCurrent failed";
        return false;
    }
    glViewport(0, 0, _width, _height);
    return true;
}

bool GLTestContext::makeCurrent()
{
    if (!_ok) {
        return false;
    }
    return eglMakeCurrent(static_cast<EGLDisplay>(_display), static_cast<EGLSurface>(_surface),
                          static_cast<EGLSurface>(_surface), static_cast<EGLContext>(_context)) == EGL_TRUE;
}

bool GLTestContext::prepare()
{
    if (!_ok) {
        return false;
    }
    if (!makeCurrent()) {
        _error = "eglMakeCurrent failed";
        return false;
    }
    // Comes after makeCurrent() because a driver answers GL queries only while a context is
    // current.
    gatherGPUInfo();
    GL::invalidateStateCache();
    return true;
}

std::vector<uint8_t> GLTestContext::readPixels(int x, int y, int w, int h) const
{
    std::vector<uint8_t> pixels;
    if (!_ok || w <= 0 || h <= 0) {
        return pixels;
    }
    pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    // Keeps rows tightly packed, as the buffer size assumes. Under an alignment of 8 left by
    // earlier code, a row 3 pixels wide would take 16 bytes instead of 12 and the read would run
    // past the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

RGBA GLTestContext::pixelAt(int x, int y) const
{
    std::vector<uint8_t> p = readPixels(x, y, 1, 1);
    if (p.size() < 4) {
        // A failed read looks the same as a transparent black pixel; regionIs() returns false in
        // that case instead.
        return RGBA{0, 0, 0, 0};
    }
    return RGBA{p[0], p[1], p[2], p[3]};
}

bool GLTestContext::regionIs(int x, int y, int w, int h, RGBA expected, int tolerance) const
{
    std::vector<uint8_t> p = readPixels(x, y, w, h);
    if (p.empty()) {
        return false;
    }
    const uint8_t want[4] = {expected.r, expected.g, expected.b, expected.a};
    for (size_t i = 0; i < p.size(); ++i) {
        // i % 4 picks the channel, as pixels are stored in R, G, B, A order. The tolerance is
        // inclusive: with 128 expected and a tolerance of 2, values from 126 to 130 pass.
        if (std::abs(int(p[i]) - int(want[i % 4])) > tolerance) {
            return false;
        }
    }
    return true;
}

} // namespace test
} // namespace kite
