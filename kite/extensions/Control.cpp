/*
 * Implements target-action dispatch for controls. Registering a target and member function for a
 * mask of events puts one Invocation per set bit into that event's list, kept in _dispatchTable
 * under the bit's value. Sending a mask walks its bits from low to high, calls each list in the
 * order of adding and then, under Lua, reports the event to the script engine. Nothing here sends
 * an event by itself: the touch handlers are empty defaults for subclasses to override.
 */
#include "kite/extensions/Control.h"

#include "kite/foundation/EventDispatcher.h"
#include "kite/foundation/EventListenerTouch.h"
#include "kite/foundation/ScriptEngine.h"
#include "kite/foundation/Touch.h"

#include <vector>

namespace kite::extension {

// ---- Invocation ---------------------------------------------------------------------

Invocation* Invocation::create(Ref* target, Control::Handler action, Control::EventType controlEvent)
{
    auto* invocation = new Invocation(target, action, controlEvent);
    invocation->autorelease();
    return invocation;
}

Invocation::Invocation(Ref* target, Control::Handler action, Control::EventType controlEvent)
    : _action(action), _target(target), _controlEvent(controlEvent)
{
}

void Invocation::invoke(Ref* sender)
{
    if (_target != nullptr && _action != nullptr) {
        (_target->*_action)(sender, _controlEvent);
    }
}

// ---- Control ------------------------------------------------------------------------

Control::Control() = default;

Control::~Control()
{
    for (auto& entry : _dispatchTable) {
        delete entry.second;  // releases its invocations
    }
    _dispatchTable.clear();
}

Control* Control::create()
{
    return autoreleasedIfInitialised(new Control());
}

// The setters and needsLayout are virtual, so a subclass's overrides already run inside this call
// and must cope with a control whose own init has not finished.
bool Control::init()
{
    if (!Layer::init()) {
        return false;
    }
    _dispatchTable.max_load_factor(1.0f);
    _state = State::NORMAL;
    setEnabled(true);
    setSelected(false);
    setHighlighted(false);

    // A missing listener or dispatcher does not fail init; _controlListener then stays null.
    auto* listener = makeTouchForwarder();
    if (listener != nullptr && _eventDispatcher != nullptr) {
        listener->setSwallowTouches(true);
        _eventDispatcher->addEventListenerWithSceneGraphPriority(listener, this);
        _controlListener = listener;
    }
    return true;
}

// The state is overwritten outright: enabling gives NORMAL even while the selected or highlighted
// flag is set.
void Control::setEnabled(bool enabled)
{
    _enabled = enabled;
    _state = enabled ? State::NORMAL : State::DISABLED;
    needsLayout();
}

void Control::setSelected(bool selected)
{
    _selected = selected;
    needsLayout();
}

void Control::setHighlighted(bool highlighted)
{
    _highlighted = highlighted;
    needsLayout();
}

// A list, once made, stays in the table until the control is destroyed, so the returned reference
// remains usable while other events gain lists.
Vector<Invocation*>& Control::dispatchListforControlEvent(EventType event)
{
    auto found = _dispatchTable.find(static_cast<int>(event));
    if (found != _dispatchTable.end()) {
        return *found->second;
    }
    auto* list = new Vector<Invocation*>();
    _dispatchTable.emplace(static_cast<int>(event), list);
    return *list;
}

void Control::sendActionsForControlEvents(EventType events)
{
    RetainScope keepThis(this);
    // Bits beyond the nine events are ignored. A mask of 33 runs i = 0 (TOUCH_DOWN, 1) and i = 5
    // (TOUCH_UP_INSIDE, 32).
    const int mask = static_cast<int>(events);
    for (int i = 0; i < kEventCount; ++i) {
        const int bit = 1 << i;
        if ((mask & bit) == 0) {
            continue;
        }
        // A handler may change the list or drop the last reference to a
        // target: run over a copy, with every invocation and target of the
        // list kept alive until the list has run.
        Vector<Invocation*>& list = dispatchListforControlEvent(static_cast<EventType>(bit));
        std::vector<Invocation*> invocations(list.begin(), list.end());
        for (Invocation* invocation : invocations) {
            invocation->retain();
            if (Ref* target = invocation->getTarget()) {
                target->retain();
            }
        }
        // An invocation that an earlier handler removed is still called in this round; one that it
        // added waits for the next send.
        for (Invocation* invocation : invocations) {
            invocation->invoke(this);
        }
        for (Invocation* invocation : invocations) {
            if (Ref* target = invocation->getTarget()) {
                target->release();
            }
            invocation->release();
        }
        // The script host calls the handler of every bit in the mask it gets:
        // each event goes out alone, so each handler runs once per event.
        if (_scriptType == kScriptTypeLua) {
            int single = bit;
            ScriptEventObjectData data(this, &single);
            sendScriptEvent(kControlEvent, &data);
        }
    }
}

void Control::addTargetWithActionForControlEvents(Ref* target, Handler action, EventType events)
{
    const int mask = static_cast<int>(events);
    for (int i = 0; i < kEventCount; ++i) {
        if ((mask & (1 << i)) != 0) {
            addTargetWithActionForControlEvent(target, action, static_cast<EventType>(1 << i));
        }
    }
}

void Control::addTargetWithActionForControlEvent(Ref* target, Handler action, EventType event)
{
    // Duplicates are not filtered: the same pair added twice is called twice. The list keeps the
    // invocation alive but not the target, which must be removed before it is destroyed.
    auto* invocation = Invocation::create(target, action, event);
    dispatchListforControlEvent(event).pushBack(invocation);
}

void Control::removeTargetWithActionForControlEvents(Ref* target, Handler action, EventType events)
{
    const int mask = static_cast<int>(events);
    for (int i = 0; i < kEventCount; ++i) {
        if ((mask & (1 << i)) != 0) {
            removeTargetWithActionForControlEvent(target, action, static_cast<EventType>(1 << i));
        }
    }
}

void Control::removeTargetWithActionForControlEvent(Ref* target, Handler action, EventType event)
{
    Vector<Invocation*>& list = dispatchListforControlEvent(event);
    if (target == nullptr && action == nullptr) {
        list.clear();
        return;
    }
    // Runs from the back so that erasing an entry does not shift those still to be visited:
    // erasing index 2 of three leaves 1 and 0 in place. A null target or action matches anything.
    for (ssize_t i = list.size() - 1; i >= 0; --i) {
        Invocation* invocation = list.at(i);
        const bool targetMatches = target == nullptr || invocation->getTarget() == target;
        const bool actionMatches = action == nullptr || invocation->getAction() == action;
        if (targetMatches && actionMatches) {
            list.erase(i);
        }
    }
}

Vec2 Control::getTouchLocation(Touch* touch)
{
    return convertToNodeSpace(touch->getLocation());
}

bool Control::isTouchInside(Touch* touch)
{
    Vec2 location = touch->getLocation();
    // The bounding box is in the parent's space, so the touch is converted to it; without a parent
    // the location is used as it is.
    if (_parent != nullptr) {
        location = _parent->convertToNodeSpace(location);
    }
    return getBoundingBox().containsPoint(location);
}

bool Control::hasVisibleParents() const
{
    // Starts at the parent: the control's own visible flag does not count.
    for (const Node* parent = getParent(); parent != nullptr; parent = parent->getParent()) {
        if (!parent->isVisible()) {
            return false;
        }
    }
    return true;
}

// Returning false leaves the touch unclaimed, so its later phases are not delivered here; a
// subclass that wants them must override this and return true.
bool Control::onTouchBegan(Touch*, Event*)
{
    return false;
}

void Control::onTouchMoved(Touch*, Event*)
{
}

void Control::onTouchEnded(Touch*, Event*)
{
}

void Control::onTouchCancelled(Touch*, Event*)
{
}

void Control::setOpacityModifyRGB(bool modify)
{
    _isOpacityModifyRGB = modify;
    // Passes the setting to each child, which may pass it on to its own children.
    for (Node* child : _children) {
        child->setOpacityModifyRGB(modify);
    }
}

} // namespace kite::extension
