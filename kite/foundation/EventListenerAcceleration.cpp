/*
 * Adapts the generic listener callback to accelerometer samples: init hands the base a lambda that
 * unpacks the sample and passes it to the public callback.
 */
#include "kite/foundation/EventListenerAcceleration.h"

namespace kite {

const EventListener::ListenerID EventListenerAcceleration::LISTENER_ID = "__kt_acceleration";

bool EventListenerAcceleration::init(const std::function<void(Acceleration*, Event*)>& callback)
{
    // Reads the member at call time, so the assignment may follow the base init and a callback
    // replaced later takes effect.
    auto forward = [this](Event* event) {
        // A listener without a callback hears the sample and does nothing.
        if (onAccelerationEvent) {
            auto* accelerationEvent = static_cast<EventAcceleration*>(event);
            onAccelerationEvent(accelerationEvent->getAccelerationPtr(), event);
        }
    };
    if (!EventListener::init(Type::ACCELERATION, LISTENER_ID, forward)) {
        return false;
    }
    onAccelerationEvent = callback;
    return true;
}

EventListenerAcceleration* EventListenerAcceleration::create(
    const std::function<void(Acceleration*, Event*)>& callback)
{
    return autoreleasedIfInitialised(new EventListenerAcceleration(), &EventListenerAcceleration::init, callback);
}

// Accepts even an empty callback, since the forwarding lambda tests for it.
bool EventListenerAcceleration::checkAvailable()
{
    return true;
}

// Goes through create so that the new lambda captures the copy, not this listener.
EventListenerAcceleration* EventListenerAcceleration::clone()
{
    return create(onAccelerationEvent);
}

} // namespace kite
