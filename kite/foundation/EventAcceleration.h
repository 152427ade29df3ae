#pragma once
// One accelerometer sample as an event.

#include "kite/foundation/Event.h"

namespace kite {

// An accelerometer sample in g along each axis, with its time in seconds.
struct Acceleration {
    double x = 0;
    double y = 0;
    double z = 0;
    double timestamp = 0;
};

class EventAcceleration : public Event {
public:
    explicit EventAcceleration(const Acceleration& acc);

    const Acceleration& getAcceleration() const { return _acc; }
    Acceleration* getAccelerationPtr() { return &_acc; }

private:
    Acceleration _acc;
};

} // namespace kite
