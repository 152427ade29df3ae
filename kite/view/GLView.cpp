/*
 * Ties a GL view to a platform view and forwards frame, keyboard and input calls to it. The
 * factories all end in createWithEGLView, whose initialiser retains the platform view and links it
 * back to this one. That reference is given up in end or, failing that, in the destructor; after
 * end the forwarding calls do nothing. The screen configuration and the current view are shared by
 * the whole process.
 */
#include "kite/view/GLView.h"

#include "kite/foundation/ClampedCast.h"
#include "kite/foundation/Log.h"

namespace kite {

namespace {

EGLView::Config& screenConfig()
{
    static EGLView::Config config;
    return config;
}

GLView* s_current = nullptr;

} // namespace

GLView* GLView::getCurrent()
{
    return s_current;
}

void GLView::setCurrent(GLView* view)
{
    s_current = view;
}

void GLView::setScreenConfig(const EGLView::Config& config)
{
    screenConfig() = config;
}

GLView* GLView::create(const std::string& viewName)
{
    return createWithFullScreen(viewName);
}

GLView* GLView::createWithFullScreen(const std::string& viewName)
{
    GLView* view = createWithEGLView(EGLView::create(screenConfig()));
    if (view != nullptr) {
        view->setViewName(viewName);
    }
    return view;
}

GLView* GLView::createWithRect(const std::string& viewName, const Rect& rect, float /*frameZoomFactor*/)
{
    // A copy, so the size set here leaves later full-screen views alone. A width of 100.7 points
    // at scale 2 becomes 100 and then 200 pixels, not 201.
    EGLView::Config config = screenConfig();
    const float scale = config.contentScaleFactor;
    config.width = clampedCast<int>(static_cast<float>(clampedCast<int>(rect.size.width)) * scale);
    config.height = clampedCast<int>(static_cast<float>(clampedCast<int>(rect.size.height)) * scale);
    GLView* view = createWithEGLView(EGLView::create(config));
    if (view != nullptr) {
        view->setViewName(viewName);
    }
    return view;
}

GLView* GLView::createWithEGLView(EGLView* eglView)
{
    if (eglView == nullptr) {
        return nullptr;
    }
    return autoreleasedIfInitialised(new GLView(), &GLView::initWithEGLView, eglView);
}

bool GLView::initWithEGLView(EGLView* eglView)
{
    // Checked before anything is stored: a refused view holds no platform view, so its destructor
    // leaves the owner's link alone.
    if (eglView->getGLView() != nullptr) {
        cpp_log("error", "[view] the platform view already belongs to a GL view\n");
        return false;
    }
    _eglView = eglView;
    _eglView->retain();
    _eglView->setGLView(this);
    const float width = static_cast<float>(_eglView->getWidth());
    const float height = static_cast<float>(_eglView->getHeight());
    _screenSize = Size(width, height);
    _designResolutionSize = Size(width, height);
    return true;
}

GLView::~GLView()
{
    // Without this, getCurrent would return a destroyed view.
    if (s_current == this) {
        s_current = nullptr;
    }
    if (_eglView != nullptr) {
        _eglView->setGLView(nullptr);
        _eglView->release();
        _eglView = nullptr;
    }
}

void GLView::end()
{
    if (_endListener) {
        // Moved out first, so a listener that calls end again is not run twice. The platform view
        // is still attached when it starts.
        auto listener = std::move(_endListener);
        _endListener = nullptr;
        listener();
    }
    if (_eglView != nullptr) {
        // The member is cleared before the calls, so code they reach already finds this view
        // without a platform view.
        EGLView* eglView = _eglView;
        _eglView = nullptr;
        eglView->setGLView(nullptr);
        eglView->release();
    }
}

bool GLView::isOpenGLReady()
{
    return _eglView != nullptr;
}

void GLView::swapBuffers()
{
    if (_eglView != nullptr) {
        _eglView->swapBuffers();
    }
}

void GLView::setIMEKeyboardState(bool open)
{
    if (_eglView == nullptr) {
        return;
    }
    if (open) {
        _eglView->becomeFirstResponder();
    } else {
        _eglView->resignFirstResponder();
    }
}

void GLView::pollInputEvents()
{
    if (_eglView != nullptr) {
        _eglView->processEvents();
    }
}

float GLView::getContentScaleFactor() const
{
    return _eglView != nullptr ? _eglView->getContentScaleFactor() : 1.0f;
}

} // namespace kite
