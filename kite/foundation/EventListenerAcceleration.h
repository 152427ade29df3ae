/*
 * Declares the listener that hands accelerometer samples, together with their event, to a single
 * callback.
 */
#pragma once
// Listener for accelerometer samples.

#include "kite/foundation/EventAcceleration.h"
#include "kite/foundation/EventListener.h"

namespace kite {

class EventListenerAcceleration : public EventListener {
public:
    static const ListenerID LISTENER_ID;  // "__kt_acceleration"

    static EventListenerAcceleration* create(const std::function<void(Acceleration*, Event*)>& callback);

    bool checkAvailable() override;
    EventListenerAcceleration* clone() override;

    // May be replaced or cleared after create; clone passes on whatever it holds at that moment.
    std::function<void(Acceleration*, Event*)> onAccelerationEvent;

protected:
    EventListenerAcceleration() = default;
    bool init(const std::function<void(Acceleration*, Event*)>& callback);
};

} // namespace kite
