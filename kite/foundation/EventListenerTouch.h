#pragma once
// Touch listeners: one touch at a time (with claiming and swallowing), or all
// touches of an event at once.

#include "kite/foundation/EventListener.h"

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

    // Returning true claims the touch: its later phases come to this listener.
    std::function<bool(Touch*, Event*)> onTouchBegan;
    std::function<void(Touch*, Event*)> onTouchMoved;
    std::function<void(Touch*, Event*)> onTouchEnded;
    std::function<void(Touch*, Event*)> onTouchCancelled;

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

    std::function<void(const std::vector<Touch*>&, Event*)> onTouchesBegan;
    std::function<void(const std::vector<Touch*>&, Event*)> onTouchesMoved;
    std::function<void(const std::vector<Touch*>&, Event*)> onTouchesEnded;
    std::function<void(const std::vector<Touch*>&, Event*)> onTouchesCancelled;

protected:
    EventListenerTouchAllAtOnce();
    bool init();
};

} // namespace kite
