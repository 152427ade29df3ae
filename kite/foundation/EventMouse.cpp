/*
 * Builds a mouse event with only its type set; button, cursor and scroll start at zero.
 */
#include "kite/foundation/EventMouse.h"

namespace kite {

EventMouse::EventMouse(MouseEventType mouseEventCode)
    : Event(Type::MOUSE),
      _mouseEventType(mouseEventCode),
      _mouseButton(0),
      _x(0.0f),
      _y(0.0f),
      _scrollX(0.0f),
      _scrollY(0.0f)
{
}

} // namespace kite
