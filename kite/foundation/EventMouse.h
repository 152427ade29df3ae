/*
 * Carries the type of a mouse action along with its button, cursor and scroll values. The type is
 * fixed at construction, while the sender fills in the rest through the setters before
 * dispatching.
 */
#pragma once
// A mouse button, move or scroll event.

#include "kite/foundation/Event.h"

namespace kite {

class EventMouse : public Event {
public:
    // The mouse listener picks its callback by this value; MOUSE_NONE matches none of them.
    enum class MouseEventType : int32_t {
        MOUSE_NONE = 0,
        MOUSE_DOWN = 1,
        MOUSE_UP = 2,
        MOUSE_MOVE = 3,
        MOUSE_SCROLL = 4,
    };

    explicit EventMouse(MouseEventType mouseEventCode);

    MouseEventType getMouseEventType() const { return _mouseEventType; }

    // Stays 0 until set, so 0 alone does not show that a button was given.
    int getMouseButton() const { return _mouseButton; }
    void setMouseButton(int button) { _mouseButton = button; }

    float getCursorX() const { return _x; }
    float getCursorY() const { return _y; }
    void setCursorPosition(float x, float y) { _x = x; _y = y; }

    float getScrollX() const { return _scrollX; }
    float getScrollY() const { return _scrollY; }
    // Replaces both values rather than adding to them.
    void setScrollData(float scrollX, float scrollY) { _scrollX = scrollX; _scrollY = scrollY; }

private:
    MouseEventType _mouseEventType;
    int _mouseButton;
    float _x;
    float _y;
    float _scrollX;
    float _scrollY;
};

} // namespace kite
