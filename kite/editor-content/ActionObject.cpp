/*
 * Loads one timeline from parsed layout JSON into a list of action nodes and works out how long it
 * lasts. The unit time is the shared value: loading stores it first, hands it to each node once
 * its frames are read, and multiplies the longest node span by it. The scheduler and the callback
 * are counted references that the destructor gives back.
 */
#include "kite/editor-content/ActionObject.h"

#include "kite/actions/InstantActions.h"
#include "kite/editor-content/ActionNode.h"
#include "kite/editor-content/DictionaryHelper.h"
#include "kite/editor-content/TimelineList.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/RunningLoop.h"
#include "kite/foundation/Scheduler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kitestudio {

namespace {

// Nodes past this many in one timeline are left out (with a logged error).
constexpr int kMaxNodesPerTimeline = 1024;

} // namespace

ActionObject::ActionObject() : _scheduler(kite::RunningLoop::current().scheduler)
{
    if (_scheduler != nullptr) {
        _scheduler->retain();
    }
}

ActionObject::~ActionObject()
{
    _actionNodeList.clear();
    if (_callback != nullptr) {
        _callback->release();
    }
    if (_scheduler != nullptr) {
        _scheduler->release();
    }
}

void ActionObject::setUnitTime(float unitTime)
{
    _unitTime = unitTime;
    for (ActionNode* node : _actionNodeList) {
        node->setUnitTime(_unitTime);
    }
}

void ActionObject::loadFromDictionary(const rapidjson::Value& dic, kite::Ref* root)
{
    DictionaryHelper* dh = DictionaryHelper::getInstance();
    setName(dh->getStringValue(dic, "name"));
    setLoop(dh->getBooleanValue(dic, "loop"));
    // The node list is normally still empty here, so this only stores the value; the loop below
    // passes it on.
    setUnitTime(dh->getFloatValue(dic, "unittime"));

    if (!dic.IsObject()) {
        cpp_log("error", "ActionObject::loadFromDictionary: a timeline is no object\n");
        return;
    }
    if (!std::isfinite(_unitTime) || _unitTime <= 0.0f) {
        // Every step of such a timeline would last no time or run backwards.
        cpp_log("error", "ActionObject::loadFromDictionary: timeline [%s] has unit time %g; it builds no actions\n",
                _name.c_str(), static_cast<double>(_unitTime));
    }

    const int count = timelineListCount(dic, "actionnodelist", kMaxNodesPerTimeline, "ActionObject::loadFromDictionary",
                                        "timeline [" + _name + "]", "action nodes");
    int64_t maxSpan = 0;
    for (int i = 0; i < count; ++i) {
        auto* node = new ActionNode();
        node->autorelease();
        node->loadFromDictionary(dh->getSubDictionary(dic, "actionnodelist", i), root);
        // Must follow the load, because setting the unit time rebuilds the node's actions from its
        // key frames.
        node->setUnitTime(_unitTime);
        _actionNodeList.pushBack(node);
        // Widened before subtracting, since two int frame indices from a file can differ by more
        // than an int holds.
        const int64_t span = static_cast<int64_t>(node->getLastFrameIndex()) - node->getFirstFrameIndex();
        maxSpan = std::max(maxSpan, span);
    }
    // Frames 5 to 35 at 0.1 seconds each give 30 * 0.1 = 3 seconds; without nodes the total is 0.
    _totalTime = static_cast<float>(static_cast<double>(maxSpan) * _unitTime);
}

} // namespace kitestudio
