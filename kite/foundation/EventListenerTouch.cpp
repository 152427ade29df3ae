#include "kite/foundation/EventListenerTouch.h"

namespace kite {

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
    auto* listener = new EventListenerTouchOneByOne();
    if (listener->init()) {
        listener->autorelease();
        return listener;
    }
    delete listener;
    return nullptr;
}

bool EventListenerTouchOneByOne::checkAvailable()
{
    return onTouchBegan != nullptr;
}

EventListenerTouchOneByOne::TouchCallback* EventListenerTouchOneByOne::laterPhaseCallback(EventTouch::EventCode phase)
{
    switch (phase) {
    case EventTouch::EventCode::MOVED:
        return &onTouchMoved;
    case EventTouch::EventCode::ENDED:
        return &onTouchEnded;
    case EventTouch::EventCode::CANCELLED:
        return &onTouchCancelled;
    default:
        return nullptr;
    }
}

EventListenerTouchOneByOne* EventListenerTouchOneByOne::clone()
{
    auto* copy = new EventListenerTouchOneByOne();
    if (!copy->init()) {
        delete copy;
        return nullptr;
    }
    copy->autorelease();
    copy->onTouchBegan = onTouchBegan;
    copy->onTouchMoved = onTouchMoved;
    copy->onTouchEnded = onTouchEnded;
    copy->onTouchCancelled = onTouchCancelled;
    copy->_claimedTouches = _claimedTouches;
    copy->_needSwallow = _needSwallow;
    return copy;
}

// ---- all at once ----------------------------------------------------------

EventListenerTouchAllAtOnce::EventListenerTouchAllAtOnce() = default;

bool EventListenerTouchAllAtOnce::init()
{
    return EventListener::init(Type::TOUCH_ALL_AT_ONCE, LISTENER_ID, nullptr);
}

EventListenerTouchAllAtOnce* EventListenerTouchAllAtOnce::create()
{
    auto* listener = new EventListenerTouchAllAtOnce();
    if (listener->init()) {
        listener->autorelease();
        return listener;
    }
    delete listener;
    return nullptr;
}

bool EventListenerTouchAllAtOnce::checkAvailable()
{
    return onTouchesBegan != nullptr || onTouchesMoved != nullptr
        || onTouchesEnded != nullptr || onTouchesCancelled != nullptr;
}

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
    auto* copy = new EventListenerTouchAllAtOnce();
    if (!copy->init()) {
        delete copy;
        return nullptr;
    }
    copy->autorelease();
    copy->onTouchesBegan = onTouchesBegan;
    copy->onTouchesMoved = onTouchesMoved;
    copy->onTouchesEnded = onTouchesEnded;
    copy->onTouchesCancelled = onTouchesCancelled;
    return copy;
}

} // namespace kite
