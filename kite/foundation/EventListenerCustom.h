#pragma once
// Listener for custom events of one name.

#include "kite/foundation/EventCustom.h"
#include "kite/foundation/EventListener.h"

namespace kite {

class EventListenerCustom : public EventListener {
public:
    // The listener ID is the event name.
    static EventListenerCustom* create(const std::string& eventName,
                                       const std::function<void(EventCustom*)>& callback);

    bool checkAvailable() override;
    EventListenerCustom* clone() override;

protected:
    EventListenerCustom() = default;
    bool init(const ListenerID& listenerId, const std::function<void(EventCustom*)>& callback);

    std::function<void(EventCustom*)> _onCustomEvent;
};

} // namespace kite
