/*
 * Stores its own copy of a sample under type ACCELERATION.
 */
#include "kite/foundation/EventAcceleration.h"

namespace kite {

EventAcceleration::EventAcceleration(const Acceleration& acc)
    : Event(Type::ACCELERATION), _acc(acc)
{
}

} // namespace kite
