#pragma once
// The engine's view on Linux: a reference-counted GL view over an EGLView
// (headless by default, an X11 window when the screen is configured so).
// It presents frames, shows or hides the keyboard and, at its end, lets the
// frame driver go.
//
// Main thread only.

#include "kite/foundation/DirectorParts.h"
#include "kite/foundation/Ref.h"
#include "kite/view/EGLView.h"
#include "kite/view/GLViewProtocol.h"

#include <functional>
#include <string>

namespace kite {

class GLView : public GLViewProtocol, public GLViewBase {
public:
    // The screen that create and createWithFullScreen cover and whose mode
    // and content scale every create uses: 1136 x 640 pixels, headless,
    // scale 1 unless the command line says otherwise.
    static void setScreenConfig(const EGLView::Config& config);
    static const EGLView::Config& getScreenConfig();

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

    // The director's side (it holds the view).
    GLView* asGLView() override { return this; }
    Size designResolutionSize() const override { return getDesignResolutionSize(); }
    Size visibleSize() const override { return getVisibleSize(); }
    Vec2 visibleOrigin() const override { return getVisibleOrigin(); }
    void setViewportInPoints(float x, float y, float width, float height) override
    {
        setViewPortInPoints(x, y, width, height);
    }
    void pollInput() override { pollInputEvents(); }
    void present() override { swapBuffers(); }
    void endView() override { end(); }

    float getContentScaleFactor() const;
    EGLView* getEGLView() const { return _eglView; }

    // What `end` runs first: the frame driver's shutdown.
    void setEndListener(std::function<void()> listener) { _endListener = std::move(listener); }

private:
    GLView() = default;
    bool initWithEGLView(EGLView* eglView);

    EGLView* _eglView = nullptr;
    std::function<void()> _endListener;
};

} // namespace kite
