/*
 * Declares the keyboard listener, which is created empty and then given its handlers.
 */
#pragma once
// Listener for key presses and releases.

#include "kite/foundation/EventKeyboard.h"
#include "kite/foundation/EventListener.h"

namespace kite {

class EventListenerKeyboard : public EventListener {
public:
    static const ListenerID LISTENER_ID;  // "__kt_keyboard"

    static EventListenerKeyboard* create();

    bool checkAvailable() override;
    EventListenerKeyboard* clone() override;

    // Either handler may stay empty, in which case that half of the key events is ignored. The
    // second argument is the EventKeyboard itself, passed as its base type.
    std::function<void(EventKeyboard::KeyCode, Event*)> onKeyPressed;
    std::function<void(EventKeyboard::KeyCode, Event*)> onKeyReleased;

protected:
    EventListenerKeyboard() = default;
    bool init();
};

} // namespace kite
