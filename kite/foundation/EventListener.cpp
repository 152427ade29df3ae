/*
 * Gives a listener its starting state: unregistered, paused and enabled, which init sets again.
 */
#include "kite/foundation/EventListener.h"

namespace kite {

EventListener::EventListener()
    : _type(Type::UNKNOWN),
      _isRegistered(false),
      _fixedPriority(0),
      _node(nullptr),
      _paused(true),
      _isEnabled(true)
{
}

EventListener::~EventListener() = default;

bool EventListener::init(Type t, const ListenerID& listenerID, const std::function<void(Event*)>& callback)
{
    _onEvent = callback;
    _type = t;
    _listenerID = listenerID;
    _isRegistered = false;
    _paused = true;
    _isEnabled = true;
    return true;
}

// Pure virtual in the header yet defined here, so a subclass can call it by its qualified name
// within its own check.
bool EventListener::checkAvailable()
{
    return _onEvent != nullptr;
}

} // namespace kite
