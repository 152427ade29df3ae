#pragma once
// Base of the listeners that the event dispatcher files and calls.

#include "kite/foundation/Ref.h"

#include <cstdint>
#include <functional>
#include <string>

namespace kite {

class Event;
class EventNode;

class EventListener : public Ref {
public:
    enum class Type : int32_t {
        UNKNOWN = 0,
        TOUCH_ONE_BY_ONE = 1,
        TOUCH_ALL_AT_ONCE = 2,
        KEYBOARD = 3,
        MOUSE = 4,
        ACCELERATION = 5,
        FOCUS = 6,
        CUSTOM = 7,
    };

    using ListenerID = std::string;

    ~EventListener() override;

    // Whether the listener has what it needs to be added to a dispatcher.
    virtual bool checkAvailable() = 0;
    // A new, autoreleased listener with the same callbacks.
    virtual EventListener* clone() = 0;

    void setEnabled(bool enabled) { _isEnabled = enabled; }
    bool isEnabled() const { return _isEnabled; }

    Type getType() const { return _type; }
    const ListenerID& getListenerID() const { return _listenerID; }
    bool isPaused() const { return _paused; }
    bool isRegistered() const { return _isRegistered; }
    int getFixedPriority() const { return _fixedPriority; }
    EventNode* getAssociatedNode() const { return _node; }

protected:
    EventListener();
    bool init(Type t, const ListenerID& listenerID, const std::function<void(Event*)>& callback);

    void setPaused(bool paused) { _paused = paused; }
    void setRegistered(bool registered) { _isRegistered = registered; }
    void setFixedPriority(int fixedPriority) { _fixedPriority = fixedPriority; }
    void setAssociatedNode(EventNode* node) { _node = node; }

    std::function<void(Event*)> _onEvent;  // called for every event type but touches
    Type _type;
    ListenerID _listenerID;
    bool _isRegistered;
    int _fixedPriority;   // 0 for scene-graph listeners
    EventNode* _node;     // not retained; null for fixed-priority listeners
    bool _paused;
    bool _isEnabled;

    friend class EventDispatcher;
};

} // namespace kite
