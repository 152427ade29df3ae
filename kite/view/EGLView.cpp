/*
 * Gives the engine an OpenGL ES 2 surface through EGL, either an X11 window or a headless
 * framebuffer object, and feeds touches, keys and typed text into it. create checks the
 * configuration and runs setUp, which takes one of two set-up paths; each can stop half way, and
 * the destructor then releases whatever exists. Each frame ends in swapBuffers, which swaps the
 * window or paces headless frames with a fence. In window mode processEvents turns X events into
 * touches, key events and IME text. The first-responder state drives a virtual keyboard: its
 * notifications go through the IME dispatcher, and while it is shown, touches are held back from
 * the GL view.
 */
#include "kite/view/EGLView.h"

#include "kite/foundation/EventDispatcher.h"
#include "kite/foundation/IMEDispatcher.h"
#include "kite/foundation/LazyLibrary.h"
#include "kite/foundation/LibraryNames.h"
#include "kite/foundation/Log.h"
#include "kite/view/GLViewProtocol.h"
#include "kite/renderer/GLApi.h"
#include "kite/renderer/Image.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <poll.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kite {

namespace {

// Both formats come from OpenGL ES extensions, so createFramebuffer looks for the matching
// extension names before it uses them.
constexpr GLenum kRGBA8 = 0x8058;             // GL_RGBA8_OES
constexpr GLenum kDepth24Stencil8 = 0x88F0;   // GL_DEPTH24_STENCIL8_OES
constexpr float kSystemSmallFontSize = 12.0f;  // the caret rectangle's offset
// setUpWindow counts this down in polls of 10 ms, so 500 idle turns use it up.
constexpr int kMapWaitMs = 5000;

// Finds a whole name in a space-separated extension list. A bare strstr would also accept a longer
// name that merely contains this one: a search for "EGL_KHR_fence_sync" must not match
// "EGL_KHR_fence_sync_x". A null list, which a failed query gives, counts as having no extensions.
bool hasExtension(const char* list, const char* name)
{
    if (list == nullptr) {
        return false;
    }
    const size_t length = std::strlen(name);
    // After a partial match the search goes on behind it, because the exact name may still follow
    // later in the list.
    for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += length) {
        if ((p == list || p[-1] == ' ') && (p[length] == '\0' || p[length] == ' ')) {
            return true;
        }
    }
    return false;
}

// Reading the error also clears it, so a later check does not blame its own calls for this one. It
// takes one error per call.
void printGLError(const char* where, int line)
{
    const GLenum error = gl.GetError();
    if (error != GL_NO_ERROR) {
        writeOutputf("OpenGL error 0x%04X in %s %d\n", error, where, line);
    }
}

// Maps an X key symbol to the engine's key code. The four ranges are computed by offset, so KEY_A
// to KEY_Z, KEY_0 to KEY_9 and KEY_F1 to KEY_F12 must stay consecutive in the enum: XK_c is XK_a +
// 2 and gives KEY_A + 2. Upper and lower case give the same key, and a symbol with no entry gives
// KEY_NONE, which handleXEvent does not dispatch.
EventKeyboard::KeyCode keyCodeOfKeySym(KeySym sym)
{
    using K = EventKeyboard::KeyCode;
    if (sym >= XK_a && sym <= XK_z) {
        return static_cast<K>(static_cast<int>(K::KEY_A) + static_cast<int>(sym - XK_a));
    }
    if (sym >= XK_A && sym <= XK_Z) {
        return static_cast<K>(static_cast<int>(K::KEY_A) + static_cast<int>(sym - XK_A));
    }
    if (sym >= XK_0 && sym <= XK_9) {
        return static_cast<K>(static_cast<int>(K::KEY_0) + static_cast<int>(sym - XK_0));
    }
    if (sym >= XK_F1 && sym <= XK_F12) {
        return static_cast<K>(static_cast<int>(K::KEY_F1) + static_cast<int>(sym - XK_F1));
    }
    switch (sym) {
    case XK_Escape: return K::KEY_BACK;  // the window's back key
    case XK_Tab: return K::KEY_TAB;
    case XK_Return: case XK_KP_Enter: return K::KEY_RETURN;
    case XK_BackSpace: return K::KEY_BACKSPACE;
    case XK_space: return K::KEY_SPACE;
    case XK_Delete: return K::KEY_DELETE;
    case XK_Insert: return K::KEY_INSERT;
    case XK_Home: return K::KEY_HOME;
    case XK_End: return K::KEY_END;
    case XK_Page_Up: return K::KEY_PG_UP;
    case XK_Page_Down: return K::KEY_PG_DOWN;
    case XK_Shift_L: case XK_Shift_R: return K::KEY_SHIFT;
    case XK_Control_L: case XK_Control_R: return K::KEY_CTRL;
    case XK_Menu: return K::KEY_MENU;
    case XK_Alt_L: case XK_Alt_R: return K::KEY_ALT;
    case XK_Left: return K::KEY_LEFT_ARROW;
    case XK_Right: return K::KEY_RIGHT_ARROW;
    case XK_Up: return K::KEY_UP_ARROW;
    case XK_Down: return K::KEY_DOWN_ARROW;
    default: return K::KEY_NONE;
    }
}

// Latin-1 bytes (what XLookupString gives) as UTF-8.
std::string latin1ToUtf8(const char* bytes, int length)
{
    std::string out;
    for (int i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            // A Latin-1 byte is its own code point, so two UTF-8 bytes are enough. For 0xE9, the
            // top two bits give 0xC0 | 3 = 0xC3 and the low six give 0x80 | 0x29 = 0xA9.
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Xlib, opened when the first window is made rather than linked: a headless
// run (the default) never maps it. The headers give the types and macros.
struct X11Library {
    // decltype does not evaluate its operand, so naming the Xlib functions here takes their exact
    // types without making the linker need the library. A new entry also needs its resolve line in
    // loadXlib.
    decltype(&::XOpenDisplay) XOpenDisplay = nullptr;
    decltype(&::XCloseDisplay) XCloseDisplay = nullptr;
    decltype(&::XSetErrorHandler) XSetErrorHandler = nullptr;
    decltype(&::XGetErrorText) XGetErrorText = nullptr;
    decltype(&::XGetVisualInfo) XGetVisualInfo = nullptr;
    decltype(&::XFree) XFree = nullptr;
    decltype(&::XCreateColormap) XCreateColormap = nullptr;
    decltype(&::XFreeColormap) XFreeColormap = nullptr;
    decltype(&::XCreateWindow) XCreateWindow = nullptr;
    decltype(&::XDestroyWindow) XDestroyWindow = nullptr;
    decltype(&::XStoreName) XStoreName = nullptr;
    decltype(&::XSetWMNormalHints) XSetWMNormalHints = nullptr;
    decltype(&::XInternAtom) XInternAtom = nullptr;
    decltype(&::XSetWMProtocols) XSetWMProtocols = nullptr;
    decltype(&::XMapWindow) XMapWindow = nullptr;
    decltype(&::XFlush) XFlush = nullptr;
    decltype(&::XPending) XPending = nullptr;
    decltype(&::XNextEvent) XNextEvent = nullptr;
    decltype(&::XLookupString) XLookupString = nullptr;
};

// The library this process loaded, or null before the first window.
const X11Library* g_xlib = nullptr;

// Only reached from a view that made its window, so the table is loaded.
const X11Library& xlib()
{
    return *g_xlib;
}

// Opens Xlib on the first call that succeeds (main thread); false with the
// reason logged when it cannot be loaded, and a later window tries again.
bool loadXlib()
{
    // Allocated once and not deleted, so the loader is still there for views that are destroyed
    // while the process exits.
    static auto* library = new LazyLibrary<X11Library>(libraries::kX11);
    std::string error;
    const X11Library* table = library->load(
        [](LibraryResolver& resolve, X11Library& t) {
            resolve("XOpenDisplay", t.XOpenDisplay);
            resolve("XCloseDisplay", t.XCloseDisplay);
            resolve("XSetErrorHandler", t.XSetErrorHandler);
            resolve("XGetErrorText", t.XGetErrorText);
            resolve("XGetVisualInfo", t.XGetVisualInfo);
            resolve("XFree", t.XFree);
            resolve("XCreateColormap", t.XCreateColormap);
            resolve("XFreeColormap", t.XFreeColormap);
            resolve("XCreateWindow", t.XCreateWindow);
            resolve("XDestroyWindow", t.XDestroyWindow);
            resolve("XStoreName", t.XStoreName);
            resolve("XSetWMNormalHints", t.XSetWMNormalHints);
            resolve("XInternAtom", t.XInternAtom);
            resolve("XSetWMProtocols", t.XSetWMProtocols);
            resolve("XMapWindow", t.XMapWindow);
            resolve("XFlush", t.XFlush);
            resolve("XPending", t.XPending);
            resolve("XNextEvent", t.XNextEvent);
            resolve("XLookupString", t.XLookupString);
        },
        error);
    if (table == nullptr) {
        cpp_log("error", "[view] %s\n", error.c_str());
        return false;
    }
    // Set only after a successful load; xlib() dereferences this pointer without a check, so no
    // Xlib call may come before this point.
    g_xlib = table;
    return true;
}

// A protocol error is logged; Xlib's default would end the process.
int logXError(Display* display, XErrorEvent* error)
{
    // The buffer starts zeroed and Xlib is offered one byte less than its size, so the text stays
    // terminated whatever is written.
    char text[128] = {};
    xlib().XGetErrorText(display, error->error_code, text, sizeof text - 1);
    cpp_log("error", "[view] X error %d (%s), request %d\n", error->error_code, text, error->request_code);
    // Xlib ignores the value; what matters is that the handler returns, which lets the program
    // carry on after the failed request.
    return 0;
}

} // namespace

// The EGL handles of one view. Each starts at its "none" value and is filled in as set-up
// proceeds, so the destructor can tell how far set-up came. The surface stays EGL_NO_SURFACE for a
// headless view whose context is current without one.
struct EGLView::EGLState {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface surface = EGL_NO_SURFACE;
    bool ownsDisplay = false;  // terminated with the view (the X11 display)
    // Headless frame pacing (EGL_KHR_fence_sync); null entries: none.
    PFNEGLCREATESYNCKHRPROC createSync = nullptr;
    // createSync is the switch for the whole group: set-up clears it when one of the four
    // functions is missing, so the other three may be used only while createSync, or a fence made
    // by it, exists.
    PFNEGLDESTROYSYNCKHRPROC destroySync = nullptr;
    PFNEGLCLIENTWAITSYNCKHRPROC clientWaitSync = nullptr;
    PFNEGLGETSYNCATTRIBKHRPROC getSyncAttrib = nullptr;
    // The fence at the end of the last presented frame.
    EGLSyncKHR frameFence = EGL_NO_SYNC_KHR;
};

// The X side of a window view; a headless view has none. The display pointer stays null when
// opening fails, and zero means that the window or colormap was not created.
struct EGLView::X11State {
    Display* display = nullptr;
    Window window = 0;
    Colormap colormap = 0;
    Atom deleteWindow = 0;
    // Set by the first MapNotify in handleXEvent; the wait in setUpWindow ends on it.
    bool mapped = false;
};

EGLView* EGLView::create(const Config& config)
{
    // The sizes are checked before anything is allocated, since they go straight into renderbuffer
    // storage, the X window and the read-back buffers.
    if (config.width <= 0 || config.height <= 0 || config.width > MAX_SIDE || config.height > MAX_SIDE) {
        cpp_log("error", "[view] surface size %dx%d out of range\n", config.width, config.height);
        return nullptr;
    }
    // Written as a negated "in range" test so that NaN is refused too: each comparison with NaN is
    // false, so the inner condition fails. The lower bound also keeps the later divisions by the
    // scale away from zero.
    if (!(config.contentScaleFactor >= 1.0f && config.contentScaleFactor <= 3.0f)) {
        cpp_log("error", "[view] content scale factor %g out of range (1 to 3)\n",
                static_cast<double>(config.contentScaleFactor));
        return nullptr;
    }
    auto* view = new EGLView(config);
    if (!view->setUp()) {
        // Without a display there is no GL to speak of: the log says which.
        if (!view->_noDisplay) {
            writeOutput("OpenGL ES 2.O is required.\n");
        }
        // Drops the reference from construction, which runs the destructor on a partly set-up
        // view.
        view->release();
        return nullptr;
    }
    view->autorelease();
    return view;
}

EGLView::EGLView(const Config& config)
    : _config(config), _egl(std::make_unique<EGLState>())
{
}

// Tears down in dependency order: GL objects while the context is current, then context and
// surface, then the EGL display, and the X connection last because the window's EGL display was
// made from it. Each step tests its own handle, so this also works after a set-up that failed at
// any point.
EGLView::~EGLView()
{
    if (_egl->display != EGL_NO_DISPLAY && _egl->context != EGL_NO_CONTEXT) {
        // Deleting GL names acts on the current context. With another view's context current, the
        // ids here would name that view's objects.
        if (eglGetCurrentContext() != _egl->context) {
            eglMakeCurrent(_egl->display, _egl->surface, _egl->surface, _egl->context);
        }
        destroyFrameFence();
        destroyFramebuffer();
        // EGL puts off destroying a context or surface that is still current, so both are unbound
        // first. Afterwards this thread has no current context, and another view must call
        // makeCurrent before it draws.
        eglMakeCurrent(_egl->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    if (_egl->display != EGL_NO_DISPLAY) {
        if (_egl->context != EGL_NO_CONTEXT) {
            eglDestroyContext(_egl->display, _egl->context);
        }
        if (_egl->surface != EGL_NO_SURFACE) {
            eglDestroySurface(_egl->display, _egl->surface);
        }
        // The surfaceless display is shared by the whole process (another
        // context may live on it), so only a display of our own ends here.
        if (_egl->ownsDisplay) {
            eglTerminate(_egl->display);
        }
    }
    if (_x11 && _x11->display != nullptr) {
        if (_x11->window != 0) {
            xlib().XDestroyWindow(_x11->display, _x11->window);
        }
        if (_x11->colormap != 0) {
            xlib().XFreeColormap(_x11->display, _x11->colormap);
        }
        xlib().XCloseDisplay(_x11->display);
    }
}

bool EGLView::setUp()
{
    const bool ok = _config.mode == Mode::WINDOW ? setUpWindow() : setUpHeadless();
    if (!ok) {
        return false;
    }
    printGLError("setUp", __LINE__);
    return true;
}

// Makes a context on Mesa's surfaceless platform, makes it current, looks up the fence functions
// and then builds the framebuffer that frames are drawn into. The order matters: createFramebuffer
// issues GL calls and so needs the current context.
bool EGLView::setUpHeadless()
{
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) {
        cpp_log("error", "[view] eglGetPlatformDisplayEXT is not available\n");
        return false;
    }
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) {
        cpp_log("error", "[view] no surfaceless EGL display\n");
        return false;
    }
    // Stored only once eglInitialize has succeeded, so the destructor does not work on an
    // uninitialised display. ownsDisplay stays false here.
    _egl->display = display;
    if (!eglBindAPI(EGL_OPENGL_ES_API)) {
        cpp_log("error", "[view] eglBindAPI(GLES) failed\n");
        return false;
    }
    // The pbuffer bit serves the fallback below. No depth or stencil is asked for, because
    // createFramebuffer attaches its own buffer for them.
    const EGLint configAttribs[] = {
        EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
        EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
        EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
        EGL_NONE,
    };
    EGLint count = 0;
    // eglChooseConfig also succeeds when nothing matches, so the count has to be tested as well.
    if (!eglChooseConfig(display, configAttribs, &_egl->config, 1, &count) || count < 1) {
        cpp_log("error", "[view] no RGBA8 GLES2 EGL config\n");
        return false;
    }
    const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    _egl->context = eglCreateContext(display, _egl->config, EGL_NO_CONTEXT, contextAttribs);
    if (_egl->context == EGL_NO_CONTEXT) {
        cpp_log("error", "[view] eglCreateContext(GLES2) failed\n");
        return false;
    }
    const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
    // The extension is tested first, because making a context current without a surface is an
    // error where it is not supported. If the attempt itself fails, the pbuffer path is still
    // taken.
    if (_config.allowSurfaceless && hasExtension(extensions, "EGL_KHR_surfaceless_context") &&
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, _egl->context)) {
        _surfaceless = true;
    } else {
        // Fallback: a pbuffer only to make the context current; the frames
        // still go to the framebuffer object.
        const EGLint pbufferAttribs[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
        _egl->surface = eglCreatePbufferSurface(display, _egl->config, pbufferAttribs);
        if (_egl->surface == EGL_NO_SURFACE ||
            !eglMakeCurrent(display, _egl->surface, _egl->surface, _egl->context)) {
            cpp_log("error", "[view] cannot make the headless context current\n");
            return false;
        }
    }
    if (hasExtension(extensions, "EGL_KHR_fence_sync")) {
        _egl->createSync = reinterpret_cast<PFNEGLCREATESYNCKHRPROC>(eglGetProcAddress("eglCreateSyncKHR"));
        _egl->destroySync = reinterpret_cast<PFNEGLDESTROYSYNCKHRPROC>(eglGetProcAddress("eglDestroySyncKHR"));
        _egl->clientWaitSync =
            reinterpret_cast<PFNEGLCLIENTWAITSYNCKHRPROC>(eglGetProcAddress("eglClientWaitSyncKHR"));
        _egl->getSyncAttrib =
            reinterpret_cast<PFNEGLGETSYNCATTRIBKHRPROC>(eglGetProcAddress("eglGetSyncAttribKHR"));
        // Pacing needs all four functions. With one missing, clearing createSync makes paceFrame
        // use glFinish instead.
        if (!_egl->createSync || !_egl->destroySync || !_egl->clientWaitSync || !_egl->getSyncAttrib) {
            _egl->createSync = nullptr;
        }
    }
    return createFramebuffer();
}

// Builds the headless render target: an RGBA8 colour buffer plus one packed depth and stencil
// buffer, both of the configured size. On failure it returns at once and leaves what it made in
// the members, where destroyFramebuffer finds it.
bool EGLView::createFramebuffer()
{
    const char* extensions = reinterpret_cast<const char*>(gl.GetString(GL_EXTENSIONS));
    if (!hasExtension(extensions, "GL_OES_rgb8_rgba8") || !hasExtension(extensions, "GL_OES_packed_depth_stencil")) {
        cpp_log("error", "[view] the driver has no RGBA8 or DEPTH24_STENCIL8 render buffers\n");
        return false;
    }
    gl.GenFramebuffers(1, &_framebuffer);
    if (_framebuffer == 0) {
        cpp_log("error", "Can't create default frame buffer\n");
        return false;
    }
    gl.BindFramebuffer(GL_FRAMEBUFFER, _framebuffer);
    gl.GenRenderbuffers(1, &_colorRenderbuffer);
    if (_colorRenderbuffer == 0) {
        cpp_log("error", "Can't create default render buffer\n");
        return false;
    }
    gl.BindRenderbuffer(GL_RENDERBUFFER, _colorRenderbuffer);
    gl.RenderbufferStorage(GL_RENDERBUFFER, kRGBA8, _config.width, _config.height);
    gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, _colorRenderbuffer);

    gl.GenRenderbuffers(1, &_depthStencilRenderbuffer);
    if (_depthStencilRenderbuffer == 0) {
        cpp_log("error", "Can't create depth buffer\n");
        return false;
    }
    gl.BindRenderbuffer(GL_RENDERBUFFER, _depthStencilRenderbuffer);
    gl.RenderbufferStorage(GL_RENDERBUFFER, kDepth24Stencil8, _config.width, _config.height);
    // The same renderbuffer goes to both attachment points, because OpenGL ES 2 has no combined
    // depth-stencil attachment. Both lines are needed, or one of the two tests would have no
    // buffer.
    gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, _depthStencilRenderbuffer);
    gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, _depthStencilRenderbuffer);
    gl.BindRenderbuffer(GL_RENDERBUFFER, _colorRenderbuffer);

    const GLenum status = gl.CheckFramebufferStatus(GL_FRAMEBUFFER);
    printGLError("createFramebuffer", __LINE__);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        cpp_log("error", "[view] the view's framebuffer is not complete (0x%04X)\n", status);
        return false;
    }
    // A context's first viewport takes the size of the surface it is made current with, which is 1
    // x 1 for the fallback pbuffer, so it has to be set to the frame size here.
    gl.Viewport(0, 0, _config.width, _config.height);
    return true;
}

// Needs this view's context to be current. Each id returns to 0 after deletion, so a second call
// does nothing and makeCurrent no longer binds a deleted framebuffer.
void EGLView::destroyFramebuffer()
{
    if (_framebuffer != 0) {
        gl.DeleteFramebuffers(1, &_framebuffer);
        _framebuffer = 0;
    }
    if (_colorRenderbuffer != 0) {
        gl.DeleteRenderbuffers(1, &_colorRenderbuffer);
        _colorRenderbuffer = 0;
    }
    if (_depthStencilRenderbuffer != 0) {
        gl.DeleteRenderbuffers(1, &_depthStencilRenderbuffer);
        _depthStencilRenderbuffer = 0;
    }
}

// Opens the X display, picks an EGL config, creates a window with that config's visual, waits
// until it is mapped, and only then makes the surface and context. _noDisplay is set only where no
// X connection could be had, which keeps create from printing its OpenGL ES message for that case.
bool EGLView::setUpWindow()
{
    _x11 = std::make_unique<X11State>();
    if (!loadXlib()) {
        _noDisplay = true;
        return false;
    }
    // A null name makes Xlib use the DISPLAY variable, which is why the failure messages below
    // distinguish the two sources.
    Display* xdisplay = xlib().XOpenDisplay(_config.displayName.empty() ? nullptr : _config.displayName.c_str());
    if (xdisplay == nullptr) {
        _noDisplay = true;
        const char* env = std::getenv("DISPLAY");
        if (!_config.displayName.empty()) {
            cpp_log("error", "[view] no X display found: cannot open \"%s\"\n", _config.displayName.c_str());
        } else if (env == nullptr || *env == '\0') {
            cpp_log("error", "[view] no X display found: DISPLAY is not set (a window needs an X server)\n");
        } else {
            cpp_log("error", "[view] no X display found: cannot open DISPLAY \"%s\"\n", env);
        }
        return false;
    }
    _x11->display = xdisplay;
    // The handler applies to the whole process, not just to this connection. It is installed
    // before the first request that could raise an error.
    xlib().XSetErrorHandler(logXError);

    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    EGLDisplay display = getPlatformDisplay != nullptr
        ? getPlatformDisplay(EGL_PLATFORM_X11_KHR, xdisplay, nullptr)
        : eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(xdisplay));
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) {
        cpp_log("error", "[view] no EGL display on the X server\n");
        return false;
    }
    _egl->display = display;
    // This display was made for this view's own X connection, so the destructor must terminate it
    // before that connection closes.
    _egl->ownsDisplay = true;
    if (!eglBindAPI(EGL_OPENGL_ES_API)) {
        cpp_log("error", "[view] eglBindAPI(GLES) failed\n");
        return false;
    }
    // RGBA8 when the server has a visual for it, else RGB8; depth 24 and
    // stencil 8 either way.
    EGLint count = 0;
    // The first round asks for 8 bits of alpha, the second for 0. EGL treats the colour, depth and
    // stencil sizes as minimums, so the second round accepts configs with or without alpha. If
    // both rounds find nothing, count is still below 1 after the loop.
    for (EGLint alpha : {8, 0}) {
        const EGLint attribs[] = {
            EGL_SURFACE_TYPE, EGL_WINDOW_BIT,
            EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
            EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, alpha,
            EGL_DEPTH_SIZE, 24, EGL_STENCIL_SIZE, 8,
            EGL_NONE,
        };
        if (eglChooseConfig(display, attribs, &_egl->config, 1, &count) && count > 0) {
            break;
        }
    }
    if (count < 1) {
        cpp_log("error", "[view] no EGL window config with depth 24 and stencil 8\n");
        return false;
    }
    // The window has to be created with the visual that belongs to the chosen config; with another
    // one eglCreateWindowSurface would fail with a mismatch.
    EGLint visualId = 0;
    eglGetConfigAttrib(display, _egl->config, EGL_NATIVE_VISUAL_ID, &visualId);
    XVisualInfo visualTemplate{};
    visualTemplate.visualid = static_cast<VisualID>(visualId);
    int visualCount = 0;
    XVisualInfo* visualInfo = xlib().XGetVisualInfo(xdisplay, VisualIDMask, &visualTemplate, &visualCount);
    if (visualInfo == nullptr || visualCount < 1) {
        if (visualInfo) xlib().XFree(visualInfo);
        cpp_log("error", "[view] no X visual for the EGL config\n");
        return false;
    }
    const Window root = RootWindow(xdisplay, visualInfo->screen);
    // A window whose visual differs from its parent's cannot inherit the parent's colormap, so it
    // gets one of its own.
    _x11->colormap = xlib().XCreateColormap(xdisplay, root, visualInfo->visual, AllocNone);
    XSetWindowAttributes attributes{};
    attributes.colormap = _x11->colormap;
    attributes.background_pixel = 0;
    // Must be given explicitly: the default border is copied from the parent, and X answers
    // BadMatch when the window's depth differs from the parent's.
    attributes.border_pixel = 0;
    // StructureNotifyMask brings MapNotify and UnmapNotify. Without it the wait for mapping below
    // would run to its time limit and set-up would fail.
    attributes.event_mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                            KeyReleaseMask | StructureNotifyMask | ExposureMask;
    _x11->window = xlib().XCreateWindow(xdisplay, root, 0, 0, static_cast<unsigned>(_config.width),
                                 static_cast<unsigned>(_config.height), 0, visualInfo->depth, InputOutput,
                                 visualInfo->visual, CWColormap | CWBackPixel | CWBorderPixel | CWEventMask,
                                 &attributes);
    xlib().XFree(visualInfo);
    if (_x11->window == 0) {
        cpp_log("error", "[view] cannot create the X window\n");
        return false;
    }
    xlib().XStoreName(xdisplay, _x11->window, _config.title.c_str());
    // A fixed size: the frame size is the surface size.
    XSizeHints hints{};
    // Equal minimum and maximum sizes ask the window manager not to resize the window.
    hints.flags = PMinSize | PMaxSize;
    hints.min_width = hints.max_width = _config.width;
    hints.min_height = hints.max_height = _config.height;
    xlib().XSetWMNormalHints(xdisplay, _x11->window, &hints);
    _x11->deleteWindow = xlib().XInternAtom(xdisplay, "WM_DELETE_WINDOW", False);
    // With this protocol set, the window manager's close button sends a ClientMessage, which
    // handleXEvent turns into _closeRequested, instead of cutting the X connection.
    xlib().XSetWMProtocols(xdisplay, _x11->window, &_x11->deleteWindow, 1);
    xlib().XMapWindow(xdisplay, _x11->window);
    xlib().XFlush(xdisplay);

    // Wait (bounded) until the window is on screen, so the first frame and
    // the first input land in it.
    for (int waited = 0; !_x11->mapped && waited < kMapWaitMs;) {
        // XPending also flushes queued requests and reads what has arrived, so poll sleeps only
        // when no event is waiting. Checking the socket alone would miss events already in Xlib's
        // queue.
        if (xlib().XPending(xdisplay) == 0) {
            pollfd fd{ConnectionNumber(xdisplay), POLLIN, 0};
            poll(&fd, 1, 10);
            // Only idle turns count towards the limit, and each counts as a full 10 ms even when
            // poll returns early.
            waited += 10;
            continue;
        }
        XEvent event;
        xlib().XNextEvent(xdisplay, &event);
        // Goes through the normal handler, which sets mapped. Here it runs before the EGL surface
        // and context exist, so nothing it does may rely on them.
        handleXEvent(&event);
    }
    if (!_x11->mapped) {
        cpp_log("error", "[view] the X window was not mapped\n");
        return false;
    }

    _egl->surface = eglCreateWindowSurface(display, _egl->config,
                                           static_cast<EGLNativeWindowType>(_x11->window), nullptr);
    if (_egl->surface == EGL_NO_SURFACE) {
        cpp_log("error", "[view] eglCreateWindowSurface failed\n");
        return false;
    }
    const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    _egl->context = eglCreateContext(display, _egl->config, EGL_NO_CONTEXT, contextAttribs);
    if (_egl->context == EGL_NO_CONTEXT ||
        !eglMakeCurrent(display, _egl->surface, _egl->surface, _egl->context)) {
        cpp_log("error", "[view] cannot make the window's context current\n");
        return false;
    }
    // The frame driver paces the frames.
    eglSwapInterval(display, 0);
    gl.Viewport(0, 0, _config.width, _config.height);
    return true;
}

// Scales a point from view points to surface pixels. The bounds are the surface size divided by
// the content scale, so the result is the point times that scale: for a width of 960 at scale 2
// the bounds are 480, and x = 120 becomes 120 / 480 * 960 = 240.
Vec2 EGLView::convertPointFromViewToSurface(const Vec2& point) const
{
    // The bounds are the view's size in points, at the origin.
    const float scale = _config.contentScaleFactor;
    const float boundsWidth = static_cast<float>(_config.width) / scale;
    const float boundsHeight = static_cast<float>(_config.height) / scale;
    return Vec2(point.x / boundsWidth * static_cast<float>(_config.width),
                point.y / boundsHeight * static_cast<float>(_config.height));
}

Rect EGLView::convertRectFromViewToSurface(const Rect& rect) const
{
    const Vec2 origin = convertPointFromViewToSurface(rect.origin);
    // A size can go through the point conversion because that conversion only scales and adds no
    // offset.
    const Vec2 size = convertPointFromViewToSurface(Vec2(rect.size.width, rect.size.height));
    return Rect(origin.x, origin.y, size.x, size.y);
}

bool EGLView::makeCurrent()
{
    if (_egl->context == EGL_NO_CONTEXT) {
        return false;
    }
    // Has to be worked out before eglMakeCurrent, after which all three comparisons would match.
    const bool switching = eglGetCurrentContext() != _egl->context || eglGetCurrentDisplay() != _egl->display ||
                           eglGetCurrentSurface(EGL_DRAW) != _egl->surface;
    if (!eglMakeCurrent(_egl->display, _egl->surface, _egl->surface, _egl->context)) {
        return false;
    }
    // Headless frames go to the framebuffer object, so it is bound again in case other code left
    // another one bound. In a window view the id is 0 and the binding is left as it is.
    if (_framebuffer != 0) {
        gl.BindFramebuffer(GL_FRAMEBUFFER, _framebuffer);
    }
    if (switching) {
        // Another context drew last: what it did is not known here.
        markDepthStencilDirty();
    }
    return true;
}

void EGLView::swapBuffers()
{
    // The copy is taken before the swap, because a window's back buffer is undefined afterwards.
    if (_keepLastFrame) {
        readCurrentFrame(_keptFrame);
    }
    if (_config.mode == Mode::WINDOW) {
        eglSwapBuffers(_egl->display, _egl->surface);
    } else {
        paceFrame();
    }
    ++_presentedFrames;
}

// Keeps the CPU at most one frame ahead of the GPU. Frame 1 stores its fence and returns; frame 2
// makes its own fence, waits for that of frame 1, then stores its own. With no fence to be had,
// the frame is finished on the spot.
void EGLView::paceFrame()
{
    EGLSyncKHR fence = EGL_NO_SYNC_KHR;
    if (_egl->createSync != nullptr) {
        // Created after the frame's last command, so it signals once all of the frame's drawing is
        // done.
        fence = _egl->createSync(_egl->display, EGL_SYNC_FENCE_KHR, nullptr);
    }
    if (fence == EGL_NO_SYNC_KHR) {
        // Nothing to wait on later: the frame is finished before the next.
        gl.Finish();
        destroyFrameFence();
        return;
    }
    // Sends the frame and its fence to the GPU now, so that it can work on them while the CPU
    // waits for the previous frame and prepares the next.
    gl.Flush();
    destroyFrameFence();  // waits for the frame before this one
    _egl->frameFence = fence;
}

// Waits without a time limit for the stored fence and then deletes it, so a call can block for as
// long as the GPU needs for that frame. With no stored fence it returns at once.
void EGLView::destroyFrameFence()
{
    if (_egl->frameFence == EGL_NO_SYNC_KHR) {
        return;
    }
    _egl->clientWaitSync(_egl->display, _egl->frameFence, EGL_SYNC_FLUSH_COMMANDS_BIT_KHR, EGL_FOREVER_KHR);
    _egl->destroySync(_egl->display, _egl->frameFence);
    _egl->frameFence = EGL_NO_SYNC_KHR;
}

bool EGLView::hasFrameFences() const
{
    return _config.mode == Mode::HEADLESS && _egl->createSync != nullptr;
}

// Answers 0 or 1, since only one fence is stored at a time.
int EGLView::getFramesInFlight() const
{
    if (_egl->frameFence == EGL_NO_SYNC_KHR) {
        return 0;
    }
    // Starts as signalled, so a query that fails and writes nothing counts as no frame in flight.
    EGLint status = EGL_SIGNALED_KHR;
    _egl->getSyncAttrib(_egl->display, _egl->frameFence, EGL_SYNC_STATUS_KHR, &status);
    return status == EGL_SIGNALED_KHR ? 0 : 1;
}

// Switching this on captures nothing by itself: until the next swapBuffers stores a frame,
// readLastFrame has none to give. Switching it off also gives the memory back, which for 1920 x
// 1080 is 8,294,400 bytes.
void EGLView::setKeepLastFrame(bool keep)
{
    _keepLastFrame = keep;
    if (!keep) {
        _keptFrame.clear();
        _keptFrame.shrink_to_fit();
    }
}

// Reads the view's framebuffer as tightly packed RGBA, top row first, and puts the caller's
// framebuffer binding and pack alignment back. The context must be current. On failure `rgba` is
// left untouched.
bool EGLView::readCurrentFrame(std::vector<uint8_t>& rgba)
{
    const size_t rowBytes = static_cast<size_t>(_config.width) * 4;
    const size_t height = static_cast<size_t>(_config.height);
    std::vector<uint8_t> bottomUp(rowBytes * height);
    GLint previous = 0;
    gl.GetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    // In a window view the id is 0, which is the window's back buffer.
    gl.BindFramebuffer(GL_FRAMEBUFFER, _framebuffer);
    GLint packAlignment = 4;
    gl.GetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
    // Rows are packed without gaps, as bottomUp is sized for. With an alignment of 8, a width of 3
    // would pad each 12-byte row to 16 and write past the end.
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.ReadPixels(0, 0, _config.width, _config.height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    gl.PixelStorei(GL_PACK_ALIGNMENT, packAlignment);
    gl.BindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    if (gl.GetError() != GL_NO_ERROR) {
        return false;
    }
    rgba.resize(bottomUp.size());
    for (size_t row = 0; row < height; ++row) {
        // GL returns the bottom row first, so rows are copied in reverse: with a height of 4,
        // output row 0 comes from source row 3 and output row 3 from source row 0.
        std::memcpy(rgba.data() + row * rowBytes, bottomUp.data() + (height - 1 - row) * rowBytes, rowBytes);
    }
    return true;
}

// A kept copy wins in both modes. Without one, only a headless view can answer, because its
// framebuffer object still holds its pixels after presenting. The width and height are written
// only on success.
bool EGLView::readLastFrame(std::vector<uint8_t>& rgba, int& width, int& height)
{
    if (_keepLastFrame) {
        if (_keptFrame.empty()) {
            return false;
        }
        rgba = _keptFrame;
    } else if (_config.mode == Mode::WINDOW || _presentedFrames == 0) {
        // A window's back buffer is undefined after the swap; headless,
        // nothing has been presented yet.
        return false;
    } else if (!readCurrentFrame(rgba)) {
        return false;
    }
    width = _config.width;
    height = _config.height;
    return true;
}

bool EGLView::saveLastFrameToPNG(const std::string& path)
{
    std::vector<uint8_t> rgba;
    int width = 0;
    int height = 0;
    if (!readLastFrame(rgba, width, height)) {
        cpp_log("error", "[view] no frame to save to %s%s\n", path.c_str(),
                _config.mode == Mode::WINDOW && !_keepLastFrame ? " (frames are not kept)" : "");
        return false;
    }
    Image* image = Image::poolNew();
    if (image == nullptr) {
        return false;
    }
    // The file is written only if the image accepted the pixels; the release below runs in either
    // case.
    bool ok = image->initWithRawData(rgba.data(), static_cast<ssize_t>(rgba.size()), width, height, 8, false) &&
              image->saveToPNGFile(path, true);
    image->release();
    if (!ok) {
        cpp_log("error", "[view] cannot write the frame to %s\n", path.c_str());
    }
    return ok;
}

// ---------------------------------------------------------------- input

void EGLView::touchesBegan(int num, const intptr_t ids[], const float xs[], const float ys[])
{
    // A touch that begins while the keyboard is up only closes it and does not reach the GL view.
    if (_keyboardShown) {
        handleTouchesAfterKeyboardShow();
        return;
    }
    if (_glView == nullptr || num <= 0) {
        return;
    }
    // The arrays below have a fixed size, so touches beyond the limit are dropped. The handler
    // works on copies and the caller's arrays stay unchanged.
    num = std::min(num, MAX_TOUCHES_PER_CALL);
    intptr_t i[MAX_TOUCHES_PER_CALL];
    float x[MAX_TOUCHES_PER_CALL];
    float y[MAX_TOUCHES_PER_CALL];
    std::copy(ids, ids + num, i);
    std::copy(xs, xs + num, x);
    std::copy(ys, ys + num, y);
    _glView->handleTouchesBegin(num, i, x, y);
}

// Defines the forwarding for moved, ended and cancelled touches. Unlike touchesBegan, these are
// simply dropped while the keyboard is shown and do not close it. A null GL view or a count of
// zero or less does nothing.
#define KITE_FORWARD_TOUCHES(method, handler)                                                   \
    void EGLView::method(int num, const intptr_t ids[], const float xs[], const float ys[])     \
    {                                                                                           \
        if (_keyboardShown || _glView == nullptr || num <= 0) {                                 \
            return;                                                                             \
        }                                                                                       \
        num = std::min(num, MAX_TOUCHES_PER_CALL);                                              \
        intptr_t i[MAX_TOUCHES_PER_CALL];                                                       \
        float x[MAX_TOUCHES_PER_CALL];                                                          \
        float y[MAX_TOUCHES_PER_CALL];                                                          \
        std::copy(ids, ids + num, i);                                                           \
        std::copy(xs, xs + num, x);                                                             \
        std::copy(ys, ys + num, y);                                                             \
        _glView->handler(num, i, x, y);                                                         \
    }

KITE_FORWARD_TOUCHES(touchesMoved, handleTouchesMove)
KITE_FORWARD_TOUCHES(touchesEnded, handleTouchesEnd)
KITE_FORWARD_TOUCHES(touchesCancelled, handleTouchesCancel)
#undef KITE_FORWARD_TOUCHES

void EGLView::handleTouchesAfterKeyboardShow()
{
    // No native text field lives here: the view itself gives up the keyboard.
    resignFirstResponder();
}

void EGLView::injectKey(EventKeyboard::KeyCode keyCode, bool pressed)
{
    EventDispatcher* dispatcher = _glView != nullptr ? _glView->getEventDispatcher() : nullptr;
    if (dispatcher == nullptr) {
        return;
    }
    // The event lives on the stack, so a listener must not hold on to it after the dispatch
    // returns.
    EventKeyboard event(keyCode, pressed);
    // A listener may cause the dispatcher's owner to let go of it; the extra reference keeps it
    // alive until dispatchEvent has returned.
    dispatcher->retain();
    dispatcher->dispatchEvent(&event);
    dispatcher->release();
}

void EGLView::insertText(const std::string& text)
{
    // Committed text replaces a composition in progress, so the marked text goes even when `text`
    // is empty and nothing is dispatched.
    _markedText.clear();
    if (!text.empty()) {
        IMEDispatcher::sharedDispatcher()->dispatchInsertText(text.data(), text.size());
    }
}

void EGLView::deleteBackward()
{
    _markedText.clear();
    IMEDispatcher::sharedDispatcher()->dispatchDeleteBackward();
}

// Only stores the composition; the dispatcher hears nothing until unmarkText commits it.
// insertText, deleteBackward and becomeFirstResponder discard it instead.
void EGLView::setMarkedText(const std::string& text)
{
    _markedText = text;
}

void EGLView::unmarkText()
{
    if (_markedText.empty()) {
        return;
    }
    // Taken out of the member before the dispatch, because the receiver may call back into this
    // view and change _markedText while the text is still being read.
    const std::string text = std::move(_markedText);
    // A moved-from string has an unspecified value, so it is emptied explicitly.
    _markedText.clear();
    IMEDispatcher::sharedDispatcher()->dispatchInsertText(text.data(), text.size());
}

// ---------------------------------------------------------------- keyboard

bool EGLView::becomeFirstResponder()
{
    _markedText.clear();
    // The flag changes before the notifications go out, so a nested call from a listener does not
    // post them twice. With no animation to wait for, "will show" (0) and "did show" (1) follow
    // each other directly.
    if (!_firstResponder) {
        _firstResponder = true;
        postKeyboardNotification(0);
        postKeyboardNotification(1);
    }
    return true;
}

bool EGLView::resignFirstResponder()
{
    // The counterpart for hiding: 2 is "will hide" and 3 is "did hide". Without a shown keyboard
    // the call does nothing and still answers true.
    if (_firstResponder) {
        _firstResponder = false;
        postKeyboardNotification(2);
        postKeyboardNotification(3);
    }
    return true;
}

// Works out the keyboard's begin and end frames and dispatches one notification: 0 will show, 1
// did show, 2 will hide, any other value did hide. The frames pass from view points to a
// bottom-left origin, then to pixels, then to design points when there is a GL view.
void EGLView::postKeyboardNotification(int kind)
{
    // The virtual keyboard rises from below the view to cover the bottom
    // share of it; its frames in view points, origin at the top left.
    const float scale = _config.contentScaleFactor;
    const float viewWidth = static_cast<float>(_config.width) / scale;
    const float viewHeight = static_cast<float>(_config.height) / scale;
    const float keyboardHeight = std::round(viewHeight * KEYBOARD_HEIGHT_SHARE);
    const bool showing = kind == 0 || kind == 1;
    // Take a 480 x 320 point view at scale 2 and a keyboard 160 high. On screen its top is y =
    // 160, which flips to 320 - 160 - 160 = 0; off screen it is 320, which flips to -160. In
    // pixels the frames are then 960 x 320 at y = 0 and y = -320.
    Rect onScreen(0, viewHeight - keyboardHeight, viewWidth, keyboardHeight);
    Rect offScreen(0, viewHeight, viewWidth, keyboardHeight);
    Rect begin = showing ? offScreen : onScreen;
    Rect end = showing ? onScreen : offScreen;

    // Bottom-left origin, as the engine counts.
    begin.origin.y = viewHeight - begin.origin.y - begin.size.height;
    end.origin.y = viewHeight - end.origin.y - end.size.height;
    // To pixels, at any content scale.
    auto scaled = [](Rect r, float sx, float sy) {
        return Rect(r.origin.x * sx, r.origin.y * sy, r.size.width * sx, r.size.height * sy);
    };
    begin = scaled(begin, scale, scale);
    end = scaled(end, scale, scale);

    IMEKeyboardNotificationInfo info;
    if (_glView != nullptr) {
        const float viewPortY = _glView->getViewPortRect().origin.y;
        if (viewPortY < 0.0f) {
            begin.origin.y += viewPortY;
            begin.size.height -= viewPortY;
            end.size.height -= viewPortY;
        }
        // To design points.
        begin = scaled(begin, 1.0f / _glView->getScaleX(), 1.0f / _glView->getScaleY());
        end = scaled(end, 1.0f / _glView->getScaleX(), 1.0f / _glView->getScaleY());
    }
    info.begin = begin;
    info.end = end;
    info.duration = KEYBOARD_ANIMATION_DURATION;

    IMEDispatcher* ime = IMEDispatcher::sharedDispatcher();
    switch (kind) {
    case 0:
        ime->dispatchKeyboardWillShow(info);
        break;
    case 1:
        ime->dispatchKeyboardDidShow(info);
        _caretRect = Rect(info.end.origin.x, viewHeight - (info.end.origin.y + info.end.size.height + kSystemSmallFontSize),
                          info.end.size.width, 0);
        // From here on new touches close the keyboard. The flag changes only after the listeners
        // have run, so during "did show" it still has its earlier value.
        _keyboardShown = true;
        break;
    case 2:
        ime->dispatchKeyboardWillHide(info);
        break;
    default:
        _caretRect = Rect();
        ime->dispatchKeyboardDidHide(info);
        _keyboardShown = false;
        break;
    }
}

void EGLView::doAnimationWhenKeyboardMove(float /*duration*/, float distance)
{
    // Nothing animates here: the view takes its end position at once.
    const float scaleY = _glView != nullptr ? _glView->getScaleY() : 1.0f;
    // Design points to pixels, then to view points at any content scale.
    const float d = std::max(distance, 0.0f) * scaleY / _config.contentScaleFactor;
    // Measured from the home position, not the current one, so repeated calls do not add up, and a
    // distance of zero or less puts the view back. A distance of 100 at design scale 1.5 and
    // content scale 2 moves it by 100 * 1.5 / 2 = 75 points.
    _frameOrigin = Vec2(_homeOrigin.x, _homeOrigin.y - d);
}

void EGLView::doAnimationWhenAnotherEditBeClicked()
{
    if (_keyboardShown) {
        // Repeats only "will show", so listeners get the keyboard frames again for the newly
        // chosen field; the shown state does not change.
        postKeyboardNotification(0);
    }
}

// ---------------------------------------------------------------- X11

void EGLView::processEvents()
{
    // A headless view has no X state, so the call does nothing there.
    if (!_x11 || _x11->display == nullptr) {
        return;
    }
    // A bounded batch per call, so a flood of events cannot hold the frame.
    for (int handled = 0; handled < 1024 && xlib().XPending(_x11->display) > 0; ++handled) {
        XEvent event;
        xlib().XNextEvent(_x11->display, &event);
        handleXEvent(&event);
    }
}

void EGLView::handleXEvent(void* raw)
{
    XEvent& event = *static_cast<XEvent*>(raw);
    // The mouse is finger 1.
    constexpr intptr_t kMouseTouchId = 1;
    switch (event.type) {
    case MapNotify:
        // The first MapNotify belongs to set-up and only ends the wait in setUpWindow. Later ones
        // mean that the window came back after being unmapped, and those are reported to the
        // listener.
        if (!_x11->mapped) {
            _x11->mapped = true;
        } else if (_visibilityListener) {
            _visibilityListener(true);
        }
        break;
    case UnmapNotify:
        if (_visibilityListener) {
            _visibilityListener(false);
        }
        break;
    case ClientMessage:
        // Only records the request; the window stays open until the view is destroyed.
        if (static_cast<Atom>(event.xclient.data.l[0]) == _x11->deleteWindow) {
            _closeRequested = true;
        }
        break;
    case ButtonPress:
        // Only the left button acts as a finger. X reports the wheel as further button numbers,
        // which are ignored here.
        if (event.xbutton.button == Button1) {
            _mouseDown = true;
            injectTouchBegin(kMouseTouchId, static_cast<float>(event.xbutton.x), static_cast<float>(event.xbutton.y));
        }
        break;
    case MotionNotify:
        // Motion arrives with no button held too; without this test it would send moves for a
        // touch that never began.
        if (_mouseDown) {
            injectTouchMove(kMouseTouchId, static_cast<float>(event.xmotion.x), static_cast<float>(event.xmotion.y));
        }
        break;
    case ButtonRelease:
        if (event.xbutton.button == Button1 && _mouseDown) {
            _mouseDown = false;
            injectTouchEnd(kMouseTouchId, static_cast<float>(event.xbutton.x), static_cast<float>(event.xbutton.y));
        }
        break;
    case KeyPress:
    case KeyRelease: {
        char buffer[32];
        KeySym sym = NoSymbol;
        // Gives both the key symbol and the typed Latin-1 bytes. The buffer is not
        // zero-terminated, so only `length` tells how much of it is valid.
        const int length = xlib().XLookupString(&event.xkey, buffer, sizeof(buffer), &sym, nullptr);
        const bool pressed = event.type == KeyPress;
        const EventKeyboard::KeyCode code = keyCodeOfKeySym(sym);
        // A symbol without a key code, such as a semicolon, sends no key event but can still type
        // its character below.
        if (code != EventKeyboard::KeyCode::KEY_NONE) {
            injectKey(code, pressed);
        }
        // Text goes in on the press only, or each key would type twice. The key event has already
        // been sent, so a listener that opened or closed the keyboard there decides whether this
        // same press also types.
        if (pressed && _firstResponder) {
            if (sym == XK_BackSpace) {
                deleteBackward();
            } else if (sym == XK_Return || sym == XK_KP_Enter) {
                // Return is handled by itself because Xlib reports it as a carriage return, which
                // the filter below would drop. A text field takes the line feed as the end of its
                // input.
                insertText("\n");
            } else if (length > 0 && static_cast<unsigned char>(buffer[0]) >= 0x20 && buffer[0] != 0x7F) {
                // Only printable input gets here: Ctrl+A, for instance, gives byte 0x01 and is
                // filtered out. The conversion is needed because text fields expect UTF-8.
                insertText(latin1ToUtf8(buffer, length));
            }
        }
        break;
    }
    default:
        break;
    }
}

} // namespace kite
