#pragma once
// The focus listener kind. Focus events are filed under "__kt_focus_event";
// the engine itself defines no concrete focus listener, so this class only
// names the kind (for the script type map) and cannot be instantiated alone.

#include "kite/foundation/EventListener.h"

namespace kite {

class EventListenerFocus : public EventListener {
public:
    static const ListenerID LISTENER_ID;  // "__kt_focus_event"

protected:
    EventListenerFocus() = default;
};

} // namespace kite
