#pragma once
// A touch event: one phase of one or more fingers.

#include "kite/foundation/Event.h"

#include <vector>

namespace kite {

class Touch;

class EventTouch : public Event {
public:
    static constexpr int MAX_TOUCHES = 5;

    enum class EventCode : int32_t {
        BEGAN = 0,
        MOVED = 1,
        ENDED = 2,
        CANCELLED = 3,
    };

    EventTouch();

    EventCode getEventCode() const { return _eventCode; }
    void setEventCode(EventCode code) { _eventCode = code; }

    // The touches are not retained: their owner (the GL view) keeps them alive
    // for the length of the dispatch.
    const std::vector<Touch*>& getTouches() const { return _touches; }
    void setTouches(const std::vector<Touch*>& touches) { _touches = touches; }

private:
    EventCode _eventCode;
    std::vector<Touch*> _touches;
};

} // namespace kite
