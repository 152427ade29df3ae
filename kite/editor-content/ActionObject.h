#pragma once
// One named timeline of a layout file: the action nodes of the widgets it
// animates, its loop flag, the seconds per editor frame and its total length.

#include "kite/foundation/Ref.h"
#include "kite/foundation/RefVector.h"

#include <rapidjson/document.h>

#include <string>

namespace kite {
class CallFunc;
class Scheduler;
} // namespace kite

namespace kitestudio {

class ActionNode;

class ActionObject : public kite::Ref {
public:
    // Holds the running loop's scheduler (none while no loop runs).
    ActionObject();
    ~ActionObject() override;

    // Reads one element of the "actionlist": name, loop, unit time and one
    // action node per "actionnodelist" element, bound in `root`'s tree.
    void loadFromDictionary(const rapidjson::Value& dic, kite::Ref* root);

    // Stores the seconds per editor frame and hands them to every node.
    void setUnitTime(float unitTime);
    float getUnitTime() const { return _unitTime; }
    void setName(const char* name) { _name = name != nullptr ? name : ""; }
    const char* getName() const { return _name.c_str(); }
    void setLoop(bool loop) { _loop = loop; }
    bool getLoop() const { return _loop; }
    float getCurrentTime() const { return _currentTime; }
    float getTotalTime() const { return _totalTime; }
    bool isPlaying() const { return _playing; }
    bool isPaused() const { return _pause; }
    kite::Scheduler* getScheduler() const { return _scheduler; }
    const kite::Vector<ActionNode*>& getActionNodes() const { return _actionNodeList; }

private:
    kite::Vector<ActionNode*> _actionNodeList;
    std::string _name;
    bool _loop = false;
    bool _pause = false;
    bool _playing = false;
    float _unitTime = 0.1f;
    float _currentTime = 0.0f;
    kite::Scheduler* _scheduler = nullptr;
    kite::CallFunc* _callback = nullptr;
    float _totalTime = 0.0f;
};

} // namespace kitestudio
