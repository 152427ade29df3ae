#pragma once
// Base of every event handed by the event dispatcher to its listeners.

#include "kite/foundation/Ref.h"

#include <cstdint>

namespace kite {

class EventNode;

class Event : public Ref {
public:
    enum class Type : int32_t {
        TOUCH = 0,
        KEYBOARD = 1,
        ACCELERATION = 2,
        MOUSE = 3,
        FOCUS = 4,
        CUSTOM = 5,
    };

    explicit Event(Type type);
    ~Event() override;

    Type getType() const { return _type; }

    // Ends the event's dispatch after the current listener.
    void stopPropagation() { _isStopped = true; }
    bool isStopped() const { return _isStopped; }

    // The node of the listener being called; null for fixed-priority listeners.
    EventNode* getCurrentTarget() const { return _currentTarget; }
    void setCurrentTarget(EventNode* target) { _currentTarget = target; }

protected:
    Type _type;
    bool _isStopped;
    EventNode* _currentTarget;  // not retained
};

} // namespace kite
