#pragma once
// The four touch operations by which a scrolling container (scroll view,
// list view, page view) shares its children's touches: a child widget hands
// each phase of its own touch up the widget chain (checkChildInfo), and the
// container runs the same press, move and release logic it runs for a touch
// on itself, so a drag that starts on a button still scrolls the view.

#include "kite/foundation/Vec2.h"

namespace kite::ui {

class Widget;

class UIScrollInterface {
public:
    virtual ~UIScrollInterface() = default;

protected:
    // A touch went down at the world point.
    virtual void handlePressLogic(const Vec2& touchPoint) = 0;
    // The touch moved to the world point.
    virtual void handleMoveLogic(const Vec2& touchPoint) = 0;
    // The touch ended (or was cancelled) at the world point.
    virtual void handleReleaseLogic(const Vec2& touchPoint) = 0;
    // A child's touch phase (0 began, 1 moved, 2 ended, 3 cancelled) at the
    // world point, the sender being the child whose touch it is.
    virtual void interceptTouchEvent(int handleState, Widget* sender, const Vec2& touchPoint) = 0;
};

} // namespace kite::ui
