#pragma once
// The engine's view on Linux: a reference-counted GL view over an EGLView
// (headless by default, an X11 window when the screen is configured so).
// It presents frames, shows or hides the keyboard and, at its end, lets the
// frame driver go.
//
// Main thread only.

#include "kite/foundation/Ref.h"
#include "kite/view/EGLView.h"
#include "kite/view/GLViewProtocol.h"

#include <functional>
#include <string>

namespace kite {

class GLView : public GLViewProtocol, public Ref {
public:
    // The screen that create and createWithFullScreen cover and whose mode
    // and content scale every create uses: 1136 x 640 pixels, headless,
    // scale 1 unless the command line says otherwise.
    static void setScreenConfig(const EGLView::Config& config);

    // A view over the whole screen; autoreleased, null when the platform
    // view cannot be made (logged).
    static GLView* create(const std::string& viewName);
    static GLView* createWithFullScreen(const std::string& viewName);
    // A view whose frame is `rect` in points: its surface is the rectangle's
    // size (truncated) times the screen's content scale, in pixels. The zoom
    // factor is not used.
    static GLView* createWithRect(const std::string& viewName, const Rect& rect, float frameZoomFactor = 1.0f);
    // Wraps an existing platform view.
    static GLView* createWithEGLView(EGLView* eglView);

    ~GLView() override;

    void end() override;
    bool isOpenGLReady() override;
    void swapBuffers() override;
    void setIMEKeyboardState(bool open) override;
    // Window mode: the X events that arrived since the last call.
    void pollInputEvents() override;

    // The view frames are drawn in (the director's, which it sets as it
    // takes or lets go of a view); null while there is none. Not retained.
    static GLView* getCurrent();
    static void setCurrent(GLView* view);

    float getContentScaleFactor() const;
    EGLView* getEGLView() const { return _eglView; }
    // Whether the framebuffer keeps its contents from one frame to the next.
    bool keepsContentsBetweenFrames() const { return _eglView != nullptr && _eglView->keepsContentsBetweenFrames(); }

    // What `end` runs first: the frame driver's shutdown.
    void setEndListener(std::function<void()> listener) { _endListener = std::move(listener); }

private:
    GLView() = default;
    bool initWithEGLView(EGLView* eglView);

    EGLView* _eglView = nullptr;
    std::function<void()> _endListener;
};

} // namespace kite
