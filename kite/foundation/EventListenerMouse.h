/*
 * Declares the mouse listener with a separate callback for press, release, movement and scrolling.
 */
#pragma once
// Listener for mouse buttons, moves and scrolling.

#include "kite/foundation/EventListener.h"
#include "kite/foundation/EventMouse.h"

namespace kite {

class EventListenerMouse : public EventListener {
public:
    static const ListenerID LISTENER_ID;  // "__kt_mouse"

    static EventListenerMouse* create();

    bool checkAvailable() override;
    EventListenerMouse* clone() override;

    // The handlers receive the base type, so one that needs the button, cursor or scroll values
    // must cast the event to EventMouse.
    std::function<void(Event*)> onMouseDown;
    std::function<void(Event*)> onMouseUp;
    std::function<void(Event*)> onMouseMove;
    std::function<void(Event*)> onMouseScroll;

protected:
    EventListenerMouse() = default;
    bool init();
};

} // namespace kite
