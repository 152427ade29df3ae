/*
 * Splits keyboard events into presses and releases, each with its own optional callback. Those
 * start empty after create and are filled in by the caller or by clone.
 */
#include "kite/foundation/EventListenerKeyboard.h"

namespace kite {

const EventListener::ListenerID EventListenerKeyboard::LISTENER_ID = "__kt_keyboard";

bool EventListenerKeyboard::init()
{
    auto forward = [this](Event* event) {
        auto* keyboardEvent = static_cast<EventKeyboard*>(event);
        // The inner test is nested so that a press without a press handler is dropped rather than
        // falling through to the release handler.
        if (keyboardEvent->isPressed()) {
            if (onKeyPressed) {
                onKeyPressed(keyboardEvent->getKeyCode(), event);
            }
        } else if (onKeyReleased) {
            onKeyReleased(keyboardEvent->getKeyCode(), event);
        }
    };
    return EventListener::init(Type::KEYBOARD, LISTENER_ID, forward);
}

EventListenerKeyboard* EventListenerKeyboard::create()
{
    return autoreleasedIfInitialised(new EventListenerKeyboard(), &EventListenerKeyboard::init);
}

bool EventListenerKeyboard::checkAvailable()
{
    // One handler is enough, but it must be set before the listener is added.
    return onKeyPressed != nullptr || onKeyReleased != nullptr;
}

EventListenerKeyboard* EventListenerKeyboard::clone()
{
    // Only the handlers are carried over; registration, priority and pause state start afresh.
    auto* copy = create();
    if (copy) {
        copy->onKeyPressed = onKeyPressed;
        copy->onKeyReleased = onKeyReleased;
    }
    return copy;
}

} // namespace kite
