#pragma once
// The base of the extension controls: a layer with a control state, enabled,
// selected and highlighted flags, a single-touch listener of its own, and a
// target-action mechanism. For each of nine control events the control keeps
// a list of invocations (target, member function, event) that
// sendActionsForControlEvents calls; a control made under the Lua engine also
// reports each event it sends to the script engine. Main thread only.

#include "kite/foundation/Ref.h"
#include "kite/foundation/RefVector.h"
#include "kite/scene/Layer.h"

#include <cstdint>
#include <unordered_map>

namespace kite {
class EventListenerTouchOneByOne;
}

namespace kite::extension {

class Invocation;

class Control : public Layer {
public:
    enum class State : int32_t {
        NORMAL = 1,
        HIGH_LIGHTED = 2,
        DISABLED = 4,
        SELECTED = 8,
    };

    // Bit flags; a mask may combine them.
    enum class EventType : int {
        TOUCH_DOWN = 1,
        DRAG_INSIDE = 2,
        DRAG_OUTSIDE = 4,
        DRAG_ENTER = 8,
        DRAG_EXIT = 16,
        TOUCH_UP_INSIDE = 32,
        TOUCH_UP_OUTSIDE = 64,
        TOUCH_CANCEL = 128,
        VALUE_CHANGED = 256,
    };
    static constexpr int kEventCount = 9;

    // (sender, event): the member function an invocation calls on its target.
    using Handler = void (Ref::*)(Ref* sender, EventType event);

    // Null when init fails.
    static Control* create();

    ~Control() override;

    bool init() override;

    virtual void setEnabled(bool enabled);
    virtual bool isEnabled() const { return _enabled; }
    virtual void setSelected(bool selected);
    virtual bool isSelected() const { return _selected; }
    virtual void setHighlighted(bool highlighted);
    virtual bool isHighlighted() const { return _highlighted; }
    // Lays the control out again for its state; nothing here.
    virtual void needsLayout() {}

    // Runs the lists of every event set in `events`, in bit order. The
    // control, each invocation and its target stay alive across the calls.
    virtual void sendActionsForControlEvents(EventType events);
    void sendActionsForControlEvents(int events) { sendActionsForControlEvents(static_cast<EventType>(events)); }
    // Appends one invocation per event set in `events`, in bit order.
    virtual void addTargetWithActionForControlEvents(Ref* target, Handler action, EventType events);
    void addTargetWithActionForControlEvent(Ref* target, Handler action, EventType event);
    // From the list of every event set: all invocations when target and action
    // are both null, else those matching the given target and/or action.
    virtual void removeTargetWithActionForControlEvents(Ref* target, Handler action, EventType events);
    void removeTargetWithActionForControlEvent(Ref* target, Handler action, EventType event);

    // The touch's location in this control's node space.
    virtual Vec2 getTouchLocation(Touch* touch);
    // The touch's location in the parent's space lies in the bounding box.
    virtual bool isTouchInside(Touch* touch);
    virtual State getState() const { return _state; }
    // Every ancestor is visible.
    bool hasVisibleParents() const;

    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;

    void setOpacityModifyRGB(bool modify) override;
    bool isOpacityModifyRGB() const override { return _isOpacityModifyRGB; }

    // The invocations of one event (a single bit); made empty on first use.
    Vector<Invocation*>& dispatchListforControlEvent(EventType event);
    EventListenerTouchOneByOne* getControlTouchListener() const { return _controlListener; }

protected:
    Control();

    bool _enabled = false;
    bool _selected = false;
    bool _highlighted = false;
    std::unordered_map<int, Vector<Invocation*>*> _dispatchTable;
    bool _isOpacityModifyRGB = false;
    State _state = State::NORMAL;
    EventListenerTouchOneByOne* _controlListener = nullptr;  // owned by the dispatcher
};

inline Control::EventType operator|(Control::EventType a, Control::EventType b)
{
    return static_cast<Control::EventType>(static_cast<int>(a) | static_cast<int>(b));
}

class Invocation : public Ref {
public:
    static Invocation* create(Ref* target, Control::Handler action, Control::EventType controlEvent);
    Invocation(Ref* target, Control::Handler action, Control::EventType controlEvent);

    // Calls the target's action with (sender, event) when both are set.
    void invoke(Ref* sender);

    virtual Control::Handler getAction() const { return _action; }
    virtual Ref* getTarget() const { return _target; }
    virtual Control::EventType getControlEvent() const { return _controlEvent; }

private:
    Control::Handler _action;
    Ref* _target;  // not retained
    Control::EventType _controlEvent;
};

} // namespace kite::extension
