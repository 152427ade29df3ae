/*
 * Builds a CUSTOM event whose user data stays null until setUserData.
 */
#include "kite/foundation/EventCustom.h"

namespace kite {

EventCustom::EventCustom(const std::string& eventName)
    : Event(Type::CUSTOM), _userData(nullptr), _eventName(eventName)
{
}

} // namespace kite
