/*
 * Builds a touch event in the BEGAN phase, its touch storage reserved.
 */
#include "kite/foundation/EventTouch.h"

namespace kite {

EventTouch::EventTouch()
    : Event(Type::TOUCH), _eventCode(EventCode::BEGAN)
{
    _touches.reserve(MAX_TOUCHES);
}

} // namespace kite
