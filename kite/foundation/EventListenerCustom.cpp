/*
 * Hears custom events by using the event name as listener ID and forwarding to a callback that
 * takes an EventCustom.
 */
#include "kite/foundation/EventListenerCustom.h"

namespace kite {

bool EventListenerCustom::init(const ListenerID& listenerId, const std::function<void(EventCustom*)>& callback)
{
    _onCustomEvent = callback;
    auto forward = [this](Event* event) {
        if (_onCustomEvent) {
            // The cast is unchecked and relies on events filed under this name being EventCustom
            // objects.
            _onCustomEvent(static_cast<EventCustom*>(event));
        }
    };
    return EventListener::init(Type::CUSTOM, listenerId, forward);
}

EventListenerCustom* EventListenerCustom::create(const std::string& eventName,
                                                 const std::function<void(EventCustom*)>& callback)
{
    return autoreleasedIfInitialised(new EventListenerCustom(), &EventListenerCustom::init, eventName, callback);
}

bool EventListenerCustom::checkAvailable()
{
    // After init the base test passes, because the lambda itself is never empty; the second test
    // is what turns down an empty callback.
    return EventListener::checkAvailable() && _onCustomEvent != nullptr;
}

EventListenerCustom* EventListenerCustom::clone()
{
    return create(_listenerID, _onCustomEvent);
}

} // namespace kite
