#pragma once
// Touch listeners: one touch at a time (with claiming and swallowing), or all
// touches of an event at once.

#include "kite/foundation/EventListener.h"
#include "kite/foundation/EventTouch.h"

#include <vector>

namespace kite {

class Touch;

class EventListenerTouchOneByOne : public EventListener {
public:
    static const ListenerID LISTENER_ID;  // "__kt_touch_one_by_one"

    static EventListenerTouchOneByOne* create();

    // A claimed touch of a swallowing listener reaches no later listener.
    void setSwallowTouches(bool needSwallow) { _needSwallow = needSwallow; }
    bool isSwallowTouches() const { return _needSwallow; }

    // The touches whose began this listener claimed and that have not ended.
    const std::vector<Touch*>& getClaimedTouches() const { return _claimedTouches; }

    bool checkAvailable() override;
    EventListenerTouchOneByOne* clone() override;

    using TouchCallback = std::function<void(Touch*, Event*)>;

    // The callback of a phase after began (moved, ended or cancelled); null for
    // began, which answers whether it claims the touch, and for any other code.
    TouchCallback* laterPhaseCallback(EventTouch::EventCode phase);

    // Returning true claims the touch: its later phases come to this listener.
    std::function<bool(Touch*, Event*)> onTouchBegan;
    TouchCallback onTouchMoved;
    TouchCallback onTouchEnded;
    TouchCallback onTouchCancelled;

protected:
    EventListenerTouchOneByOne();
    bool init();

private:
    std::vector<Touch*> _claimedTouches;  // not retained
    bool _needSwallow;

    friend class EventDispatcher;
};

class EventListenerTouchAllAtOnce : public EventListener {
public:
    static const ListenerID LISTENER_ID;  // "__kt_touch_all_at_once"

    static EventListenerTouchAllAtOnce* create();

    bool checkAvailable() override;
    EventListenerTouchAllAtOnce* clone() override;

    using TouchesCallback = std::function<void(const std::vector<Touch*>&, Event*)>;

    // The callback of the phase; null for a code that names no phase.
    TouchesCallback* phaseCallback(EventTouch::EventCode phase);

    TouchesCallback onTouchesBegan;
    TouchesCallback onTouchesMoved;
    TouchesCallback onTouchesEnded;
    TouchesCallback onTouchesCancelled;

protected:
    EventListenerTouchAllAtOnce();
    bool init();
};

} // namespace kite
