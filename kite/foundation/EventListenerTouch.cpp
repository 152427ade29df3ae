/*
 * Implements the two touch listeners, which hold callbacks for the touch phases but leave the
 * calling to the dispatcher. Both pass an empty generic callback to the base, so each decides for
 * itself whether it can be added. The dispatcher can ask either one for the callback of a phase,
 * and clone builds a fresh listener before copying the handlers over.
 */
#include "kite/foundation/EventListenerTouch.h"

namespace kite {

// The two kinds have separate IDs, so their listeners are filed, sorted and removed as separate
// groups.
const EventListener::ListenerID EventListenerTouchOneByOne::LISTENER_ID = "__kt_touch_one_by_one";
const EventListener::ListenerID EventListenerTouchAllAtOnce::LISTENER_ID = "__kt_touch_all_at_once";

// ---- one by one -----------------------------------------------------------

EventListenerTouchOneByOne::EventListenerTouchOneByOne()
    : _needSwallow(false)
{
}

bool EventListenerTouchOneByOne::init()
{
    // The dispatcher calls the touch callbacks itself.
    return EventListener::init(Type::TOUCH_ONE_BY_ONE, LISTENER_ID, nullptr);
}

EventListenerTouchOneByOne* EventListenerTouchOneByOne::create()
{
    // init is protected, so its address is taken here, inside the class.
    return autoreleasedIfInitialised(new EventListenerTouchOneByOne(), &EventListenerTouchOneByOne::init);
}

bool EventListenerTouchOneByOne::checkAvailable()
{
    // Began is required because claiming happens there: without it no touch could be claimed and
    // the later phases would have nothing to follow. The base test is not used, as it would fail
    // on the empty generic callback.
    return onTouchBegan != nullptr;
}

// Returns the address of the member, so a non-null result may still point to an empty function and
// needs a second test before the call. The pointer is valid only while this listener lives.
EventListenerTouchOneByOne::TouchCallback* EventListenerTouchOneByOne::laterPhaseCallback(EventTouch::EventCode phase)
{
    switch (phase) {
    case EventTouch::EventCode::MOVED:
        return &onTouchMoved;
    case EventTouch::EventCode::ENDED:
        return &onTouchEnded;
    case EventTouch::EventCode::CANCELLED:
        return &onTouchCancelled;
    // BEGAN lands here too, since its callback returns bool and does not fit TouchCallback.
    default:
        return nullptr;
    }
}

EventListenerTouchOneByOne* EventListenerTouchOneByOne::clone()
{
    // Also copies the handlers and the touch state.
    auto* copy = autoreleasedIfInitialised(new EventListenerTouchOneByOne(), &EventListenerTouchOneByOne::init);
    if (copy == nullptr) {
        return nullptr;
    }
    copy->onTouchBegan = onTouchBegan;
    copy->onTouchMoved = onTouchMoved;
    copy->onTouchEnded = onTouchEnded;
    copy->onTouchCancelled = onTouchCancelled;
    // Copies the bare pointers without retaining the touches, so the copy's list depends on their
    // lifetime just as this one does.
    copy->_claimedTouches = _claimedTouches;
    copy->_needSwallow = _needSwallow;
    return copy;
}

// ---- all at once ----------------------------------------------------------

EventListenerTouchAllAtOnce::EventListenerTouchAllAtOnce() = default;

bool EventListenerTouchAllAtOnce::init()
{
    // The empty generic callback is deliberate, as for the one-by-one listener.
    return EventListener::init(Type::TOUCH_ALL_AT_ONCE, LISTENER_ID, nullptr);
}

EventListenerTouchAllAtOnce* EventListenerTouchAllAtOnce::create()
{
    return autoreleasedIfInitialised(new EventListenerTouchAllAtOnce(), &EventListenerTouchAllAtOnce::init);
}

bool EventListenerTouchAllAtOnce::checkAvailable()
{
    // Any single phase will do, because nothing is claimed here and no phase depends on began.
    return onTouchesBegan != nullptr || onTouchesMoved != nullptr
        || onTouchesEnded != nullptr || onTouchesCancelled != nullptr;
}

// All four phases share one signature, so began is included here. As above, the function pointed
// to may be empty when no handler was set for that phase.
EventListenerTouchAllAtOnce::TouchesCallback* EventListenerTouchAllAtOnce::phaseCallback(EventTouch::EventCode phase)
{
    switch (phase) {
    case EventTouch::EventCode::BEGAN:
        return &onTouchesBegan;
    case EventTouch::EventCode::MOVED:
        return &onTouchesMoved;
    case EventTouch::EventCode::ENDED:
        return &onTouchesEnded;
    case EventTouch::EventCode::CANCELLED:
        return &onTouchesCancelled;
    default:
        return nullptr;
    }
}

EventListenerTouchAllAtOnce* EventListenerTouchAllAtOnce::clone()
{
    // Also copies the handlers and the touch state.
    auto* copy = autoreleasedIfInitialised(new EventListenerTouchAllAtOnce(), &EventListenerTouchAllAtOnce::init);
    if (copy == nullptr) {
        return nullptr;
    }
    // Unset handlers are copied as empty, so the copy can be added exactly when this listener can.
    copy->onTouchesBegan = onTouchesBegan;
    copy->onTouchesMoved = onTouchesMoved;
    copy->onTouchesEnded = onTouchesEnded;
    copy->onTouchesCancelled = onTouchesCancelled;
    return copy;
}

} // namespace kite
