/*
 * Routes mouse events to one of four optional callbacks according to the event's type. The routing
 * lambda is installed by init and looks the callbacks up on this listener at each event, so they
 * can be set after create.
 */
#include "kite/foundation/EventListenerMouse.h"

namespace kite {

const EventListener::ListenerID EventListenerMouse::LISTENER_ID = "__kt_mouse";

bool EventListenerMouse::init()
{
    auto forward = [this](Event* event) {
        auto* mouseEvent = static_cast<EventMouse*>(event);
        switch (mouseEvent->getMouseEventType()) {
        case EventMouse::MouseEventType::MOUSE_DOWN:
            if (onMouseDown) {
                onMouseDown(event);
            }
            break;
        case EventMouse::MouseEventType::MOUSE_UP:
            if (onMouseUp) {
                onMouseUp(event);
            }
            break;
        case EventMouse::MouseEventType::MOUSE_MOVE:
            if (onMouseMove) {
                onMouseMove(event);
            }
            break;
        case EventMouse::MouseEventType::MOUSE_SCROLL:
            if (onMouseScroll) {
                onMouseScroll(event);
            }
            break;
        // MOUSE_NONE and values outside the enum reach no callback.
        default:
            break;
        }
    };
    return EventListener::init(Type::MOUSE, LISTENER_ID, forward);
}

EventListenerMouse* EventListenerMouse::create()
{
    return autoreleasedIfInitialised(new EventListenerMouse(), &EventListenerMouse::init);
}

bool EventListenerMouse::checkAvailable()
{
    // Unlike the keyboard listener, this one can be added with no handler set, as the lambda tests
    // the callback before calling it.
    return true;
}

EventListenerMouse* EventListenerMouse::clone()
{
    // A fresh listener is needed because the lambda captures its owner; copying the base callback
    // would send the copy's events to this listener's handlers.
    auto* copy = create();
    if (copy) {
        copy->onMouseDown = onMouseDown;
        copy->onMouseUp = onMouseUp;
        copy->onMouseMove = onMouseMove;
        copy->onMouseScroll = onMouseScroll;
    }
    return copy;
}

} // namespace kite
