#pragma once
// The platform-independent half of the engine's view: the frame size in
// pixels, the design resolution the game is laid out in, the resolution policy
// that maps one onto the other, the resulting scale and viewport, viewport and
// scissor rectangles given in design points, and raw platform touches turned
// into Touch objects and touch events for the event dispatcher.
//
// Main thread only.

#include "kite/foundation/Geometry.h"
#include "kite/foundation/Vec2.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kite {

class EventDispatcher;
class Touch;

enum class ResolutionPolicy : int {
    // Each axis scaled by its own ratio; the design area fills the frame.
    EXACT_FIT = 0,
    // Uniform scale by the larger ratio; the design area overflows one axis.
    NO_BORDER = 1,
    // Uniform scale by the smaller ratio; bars on one axis.
    SHOW_ALL = 2,
    // Uniform scale by the height ratio; the design width follows the frame.
    FIXED_HEIGHT = 3,
    // Uniform scale by the width ratio; the design height follows the frame.
    FIXED_WIDTH = 4,
    // Before any design resolution is set.
    UNKNOWN = 5,
};

class GLViewProtocol {
public:
    // The most fingers tracked at once.
    static constexpr int MAX_TOUCHES = 5;

    GLViewProtocol();
    virtual ~GLViewProtocol();

    virtual void end() = 0;
    virtual bool isOpenGLReady() = 0;
    virtual void swapBuffers() = 0;
    virtual void setIMEKeyboardState(bool open) = 0;
    virtual void pollInputEvents();

    virtual const Size& getFrameSize() const;
    // Sets the frame size and the design resolution size; the scales and the
    // viewport are not recomputed.
    virtual void setFrameSize(float width, float height);

    virtual Size getVisibleSize() const;
    virtual Vec2 getVisibleOrigin() const;
    virtual Rect getVisibleRect() const;

    // A zero width or height is ignored. The layout is updated only while
    // the frame and the design size are both non-zero.
    virtual void setDesignResolutionSize(float width, float height, ResolutionPolicy resolutionPolicy);
    virtual const Size& getDesignResolutionSize() const;

    // glViewport / glScissor with a rectangle in design points.
    virtual void setViewPortInPoints(float x, float y, float w, float h);
    virtual void setScissorInPoints(float x, float y, float w, float h);
    virtual bool isScissorEnabled();
    // The GL scissor box, back in design points.
    virtual Rect getScissorRect();

    virtual void setViewName(const std::string& viewname);
    const std::string& getViewName() const { return _viewName; }

    // n touches: platform identifiers and positions in pixels of the frame,
    // origin at the top left.
    virtual void handleTouchesBegin(int num, intptr_t ids[], float xs[], float ys[]);
    virtual void handleTouchesMove(int num, intptr_t ids[], float xs[], float ys[]);
    virtual void handleTouchesEnd(int num, intptr_t ids[], float xs[], float ys[]);
    virtual void handleTouchesCancel(int num, intptr_t ids[], float xs[], float ys[]);

    const Rect& getViewPortRect() const { return _viewPortRect; }
    float getScaleX() const { return _scaleX; }
    float getScaleY() const { return _scaleY; }
    ResolutionPolicy getResolutionPolicy() const { return _resolutionPolicy; }

    // Where touch events go (the director's dispatcher); retained. Without
    // one, touches are still tracked but nothing is dispatched.
    void setEventDispatcher(EventDispatcher* dispatcher);
    EventDispatcher* getEventDispatcher() const { return _eventDispatcher; }

    // Called after each layout update with the (possibly adjusted) design
    // resolution size: the director takes it as its window size in points
    // and sets its GL defaults again.
    using DesignResolutionListener = std::function<void(const Size& designResolutionSize)>;
    void setDesignResolutionListener(DesignResolutionListener listener) { _designResolutionListener = std::move(listener); }

    // Forgets every tracked finger (the Touch objects are released). For a
    // view that goes away while fingers are down, and for tests.
    static void resetTouches();
    // Fingers currently down, across all views.
    static int getActiveTouchCount();

protected:
    void updateDesignResolutionSize();
    // Converts a point in frame pixels into design points.
    Vec2 toDesignPoint(float x, float y) const;

    Size _screenSize;
    Size _designResolutionSize;
    Rect _viewPortRect;
    std::string _viewName;
    float _scaleX;
    float _scaleY;
    ResolutionPolicy _resolutionPolicy;

private:
    void handleTouchesOfEndOrCancel(int eventCode, int num, intptr_t ids[], float xs[], float ys[]);
    void dispatchTouches(int eventCode, const std::vector<Touch*>& touches);

    EventDispatcher* _eventDispatcher = nullptr;
    DesignResolutionListener _designResolutionListener;
};

} // namespace kite
