#pragma once
// The platform view the game draws into, on EGL (Mesa).
//
// Headless (the default): a surfaceless EGL context (a small pbuffer when the
// display cannot make a context current without a surface) drawing into the
// view's own framebuffer object, RGBA8 colour with a DEPTH24_STENCIL8 buffer.
// Presenting counts the frame and keeps the engine at most one frame ahead
// of the driver: each frame ends with a fence, and presenting waits for the
// fence of the frame before (without fence syncs it waits for the frame
// itself), so frames never pile up in the driver however fast they come. Window mode: an X11 window with an EGL window
// surface; presenting swaps its buffers, the mouse arrives as a touch and the
// keyboard as key events and text.
//
// Besides presenting frames the view is the bridge from the platform to the
// engine for input: touches go to the GL view's touch handlers, keys to the
// GL view's event dispatcher, text to the input-method dispatcher. Tests and
// the debug console use the same entry points through the inject functions.
// While the keyboard is shown a touch only dismisses it.
//
// Main thread only.

#include "kite/foundation/EventKeyboard.h"
#include "kite/foundation/Geometry.h"
#include "kite/foundation/Ref.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kite {

class GLViewProtocol;

class EGLView : public Ref {
public:
    enum class Mode : int {
        HEADLESS = 0,
        WINDOW = 1,
    };

    struct Config {
        Mode mode = Mode::HEADLESS;
        // The surface in pixels.
        int width = 1136;
        int height = 640;
        // Pixels per point: 1, 2 or 3.
        float contentScaleFactor = 1.0f;
        // Window mode: the X display to open (empty: $DISPLAY) and the title.
        std::string displayName;
        std::string title = "Kite";
        // Headless: try a context without any surface first (false goes
        // straight to the pbuffer fallback).
        bool allowSurfaceless = true;
    };

    // The largest surface side accepted.
    static constexpr int MAX_SIDE = 8192;
    // The most touches taken from one platform call.
    static constexpr int MAX_TOUCHES_PER_CALL = 10;
    // The virtual keyboard's height, as a share of the view's height.
    static constexpr float KEYBOARD_HEIGHT_SHARE = 0.4f;
    // Its show and hide animation, in seconds.
    static constexpr float KEYBOARD_ANIMATION_DURATION = 0.25f;

    // A view with its context current on the calling thread; autoreleased.
    // Null (logged) when the size or scale is out of range or EGL, X11 or
    // the framebuffer cannot be set up.
    static EGLView* create(const Config& config);

    ~EGLView() override;

    Mode getMode() const { return _config.mode; }
    // The surface size in pixels.
    int getWidth() const { return _config.width; }
    int getHeight() const { return _config.height; }
    float getContentScaleFactor() const { return _config.contentScaleFactor; }

    // View points (origin at the top left of the view's bounds) to surface
    // pixels; a rectangle's size scales the same way.
    Vec2 convertPointFromViewToSurface(const Vec2& point) const;
    Rect convertRectFromViewToSurface(const Rect& rect) const;

    // Makes the view's context current (and binds its framebuffer when
    // headless); false when EGL refuses.
    bool makeCurrent();
    // The framebuffer the engine draws into: the view's own object when
    // headless, 0 (the window) in window mode.
    unsigned int getFramebuffer() const { return _framebuffer; }
    // True when the headless context runs without any EGL surface.
    bool isSurfaceless() const { return _surfaceless; }
    // Whether what a frame leaves in the framebuffer (depth and stencil
    // included) is still there at the next: headless, the view's own object
    // keeps it; a window's buffers are undefined after a swap.
    bool keepsContentsBetweenFrames() const { return _config.mode == Mode::HEADLESS; }

    // Present the frame: swap in a window; headless, count it (and wait
    // until the driver has finished the frame before it).
    void swapBuffers();
    uint64_t getPresentedFrames() const { return _presentedFrames; }
    // Headless: true when frames are paced by EGL fence syncs; the frames
    // presented that the driver has not finished yet (0 or 1).
    bool hasFrameFences() const;
    int getFramesInFlight() const;

    // Copy every presented frame before presenting it, so that the last one
    // can still be read after later drawing (needed in window mode, where
    // the back buffer is undefined after a swap).
    void setKeepLastFrame(bool keep);
    bool isKeepLastFrame() const { return _keepLastFrame; }
    // The last presented frame as RGBA8 rows, top row first. Headless
    // without a kept copy the framebuffer is read as it is now. False (and
    // nothing written) when there is no frame to read.
    bool readLastFrame(std::vector<uint8_t>& rgba, int& width, int& height);
    // The same frame as an RGB PNG file (libpng); false (logged) on failure.
    bool saveLastFrameToPNG(const std::string& path);

    // The GL view that takes this view's touches (not retained; the GL view
    // clears it when it lets go of this view).
    void setGLView(GLViewProtocol* glView) { _glView = glView; }
    GLViewProtocol* getGLView() const { return _glView; }

    // Window mode: handle every pending X event without blocking. Nothing
    // headless.
    void processEvents();
    // Window mode: the window's close button was pressed.
    bool isCloseRequested() const { return _closeRequested; }
    // Window mode: called with false when the window is minimised (unmapped)
    // and true when it is shown again.
    void setVisibilityListener(std::function<void(bool visible)> listener) { _visibilityListener = std::move(listener); }

    // ---- input from the platform (and the injection API) -------------
    // Positions in pixels of the surface, origin at the top left; at most
    // MAX_TOUCHES_PER_CALL entries are taken.
    void touchesBegan(int num, const intptr_t ids[], const float xs[], const float ys[]);
    void touchesMoved(int num, const intptr_t ids[], const float xs[], const float ys[]);
    void touchesEnded(int num, const intptr_t ids[], const float xs[], const float ys[]);
    void touchesCancelled(int num, const intptr_t ids[], const float xs[], const float ys[]);

    void injectTouchBegin(intptr_t id, float x, float y) { touchesBegan(1, &id, &x, &y); }
    void injectTouchMove(intptr_t id, float x, float y) { touchesMoved(1, &id, &x, &y); }
    void injectTouchEnd(intptr_t id, float x, float y) { touchesEnded(1, &id, &x, &y); }
    void injectTouchCancel(intptr_t id, float x, float y) { touchesCancelled(1, &id, &x, &y); }
    // A key press or release, dispatched through the GL view's dispatcher.
    void injectKey(EventKeyboard::KeyCode keyCode, bool pressed);
    // Typed text (UTF-8) and the delete key, as the keyboard delivers them.
    void insertText(const std::string& text);
    void deleteBackward();
    // Text being composed: kept, not dispatched, until unmarkText.
    void setMarkedText(const std::string& text);
    void unmarkText();
    const std::string& getMarkedText() const { return _markedText; }

    // ---- the keyboard --------------------------------------------------
    // Becoming first responder shows the (virtual) keyboard: the
    // input-method dispatcher hears will-show and did-show; resigning hides
    // it (will-hide, did-hide). Both answer true.
    bool becomeFirstResponder();
    bool resignFirstResponder();
    bool isFirstResponder() const { return _firstResponder; }
    bool isKeyboardShown() const { return _keyboardShown; }
    // The caret rectangle reported while the keyboard is shown.
    const Rect& getCaretRect() const { return _caretRect; }

    // Slides the view out of the keyboard's way by `distance` design points
    // (a negative distance puts it back at its home position).
    void doAnimationWhenKeyboardMove(float duration, float distance);
    // Shows the keyboard again (another edit box was clicked while shown).
    void doAnimationWhenAnotherEditBeClicked();
    // The view's frame origin in points (moved by the keyboard slide).
    const Vec2& getFrameOrigin() const { return _frameOrigin; }

private:
    struct EGLState;
    struct X11State;

    explicit EGLView(const Config& config);
    bool setUp();
    bool setUpHeadless();
    bool setUpWindow();
    bool createFramebuffer();
    void destroyFramebuffer();
    bool readCurrentFrame(std::vector<uint8_t>& rgba);
    // Headless: fences the frame just drawn and waits for the one before.
    void paceFrame();
    void destroyFrameFence();
    void handleTouchesAfterKeyboardShow();
    // Posts one keyboard notification (0 will show, 1 did show, 2 will hide,
    // 3 did hide) with the virtual keyboard's frames.
    void postKeyboardNotification(int kind);
    void handleXEvent(void* event);

    Config _config;
    std::unique_ptr<EGLState> _egl;
    std::unique_ptr<X11State> _x11;
    bool _surfaceless = false;
    bool _noDisplay = false;  // window mode found no X display to open
    unsigned int _framebuffer = 0;
    unsigned int _colorRenderbuffer = 0;
    unsigned int _depthStencilRenderbuffer = 0;
    uint64_t _presentedFrames = 0;
    bool _keepLastFrame = false;
    std::vector<uint8_t> _keptFrame;  // top row first
    GLViewProtocol* _glView = nullptr;
    bool _closeRequested = false;
    std::function<void(bool)> _visibilityListener;
    bool _mouseDown = false;

    std::string _markedText;
    bool _firstResponder = false;
    bool _keyboardShown = false;
    Rect _caretRect;
    Vec2 _homeOrigin;
    Vec2 _frameOrigin;
};

} // namespace kite
