#pragma once
// An event identified by name, with an optional pointer for its receivers.

#include "kite/foundation/Event.h"

#include <string>

namespace kite {

class EventCustom : public Event {
public:
    explicit EventCustom(const std::string& eventName);

    void setUserData(void* data) { _userData = data; }
    void* getUserData() const { return _userData; }

    const std::string& getEventName() const { return _eventName; }

private:
    void* _userData;  // not owned
    std::string _eventName;
};

} // namespace kite
