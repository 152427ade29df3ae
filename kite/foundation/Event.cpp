/*
 * Starts an event unstopped and targetless; destroying it leaves the unretained target alone.
 */
#include "kite/foundation/Event.h"

namespace kite {

Event::Event(Type type)
    : _type(type), _isStopped(false), _currentTarget(nullptr)
{
}

Event::~Event() = default;

} // namespace kite
