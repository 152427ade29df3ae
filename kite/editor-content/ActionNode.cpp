/*
 * Plays or scrubs the timeline of one widget, found by its action tag. Loading sorts the file's
 * frames into one array per property and binds the widget; setUnitTime then turns neighbouring
 * frames into steps, chains each property's steps in a sequence and joins the sequences in a spawn
 * that play runs. updateToTime bypasses the spawn and poses the widget directly from the frames.
 * Playing therefore needs a load that found its widget, then a unit time, then play.
 */
#include "kite/editor-content/ActionNode.h"

#include "kite/actions/CompositeActions.h"
#include "kite/editor-content/ActionFrame.h"
#include "kite/editor-content/DictionaryHelper.h"
#include "kite/editor-content/TimelineList.h"
#include "kite/foundation/Log.h"
#include "kite/widgets/Widget.h"
#include "kite/widgets/WidgetSearch.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace kitestudio {

namespace {

// Frames past this many in one node's list are left out (with a logged
// error): a node of a real timeline has a few dozen.
constexpr int kMaxFramesPerNode = 1024;

// Seconds between two editor frame numbers, without int overflow.
float spanSeconds(int fromIndex, int toIndex, float unitTime)
{
    // Widening before the subtraction keeps extreme indices from overflowing int. Frames 10 to 25
    // at 0.1 s per frame give 1.5 s.
    return static_cast<float>(static_cast<double>(static_cast<int64_t>(toIndex) - fromIndex) * unitTime);
}

// A key whose value is there but of another JSON type than the frame needs.
bool mistyped(const rapidjson::Value& frame, const char* key, bool integer)
{
    const rapidjson::Value& v = DictionaryHelper::getInstance()->getSubDictionary(frame, key);
    // IsInt is false for a number written with a fraction, so 255.0 counts as mistyped where an
    // integer is needed, while IsNumber takes both forms.
    return integer ? !v.IsInt() : !v.IsNumber();
}

} // namespace

ActionNode::ActionNode() = default;

ActionNode::~ActionNode()
{
    releaseActions();
    for (auto& frames : _frameArray) {
        frames.clear();
    }
}

// Clearing the pointers makes a second call harmless, which matters because both rebuildAction and
// the destructor come through here.
void ActionNode::releaseActions()
{
    // The play action holds the spawn too; each reference is let go.
    if (_action != nullptr) {
        _action->release();
        _action = nullptr;
    }
    if (_actionSpawn != nullptr) {
        _actionSpawn->release();
        _actionSpawn = nullptr;
    }
}

void ActionNode::loadFromDictionary(const rapidjson::Value& dic, kite::Ref* root)
{
    DictionaryHelper* dh = DictionaryHelper::getInstance();
    // Read before anything else because the error messages below and the widget search in
    // bindTarget use it.
    _actionTag = dh->getIntValue(dic, "ActionTag");
    if (!dic.IsObject()) {
        cpp_log("error", "ActionNode::loadFromDictionary: an action node is no object\n");
    }
    const int count = timelineListCount(dic, "actionframelist", kMaxFramesPerNode, "ActionNode::loadFromDictionary",
                                        "action tag " + std::to_string(_actionTag), "frames");
    for (int i = 0; i < count; ++i) {
        const rapidjson::Value& frame = dh->getSubDictionary(dic, "actionframelist", i);
        if (!frame.IsObject()) {
            cpp_log("error", "ActionNode::loadFromDictionary: frame %d of action tag %d is no object\n", i,
                    _actionTag);
            continue;
        }
        const int frameIndex = dh->getIntValue(frame, "frameid");
        const int easingType = dh->getIntValue(frame, "tweenType");
        std::vector<float> parameters;
        const int parameterCount = dh->getArrayCount(frame, "tweenParameter");
        parameters.reserve(static_cast<size_t>(parameterCount));
        for (int j = 0; j < parameterCount; ++j) {
            parameters.push_back(dh->getFloatValueFromArray(frame, "tweenParameter", j, 0.0f));
        }

        // Becomes true once the entry has made a frame or had an error logged, so the closing "no
        // known property" message appears only for entries not yet accounted for.
        bool any = false;
        auto add = [&](ActionFrame* made, FrameArray array) {
            made->setFrameIndex(frameIndex);
            made->setEasingType(easingType);
            made->setEasingParameters(parameters);
            _frameArray[array].pushBack(made);
            // Drops the reference from new once the array holds its own, leaving the array as the
            // frame's owner.
            made->release();
            any = true;
        };
        // A property key of the wrong JSON type makes no frame: the editor
        // writes numbers, and a default would move the widget somewhere the
        // file never named.
        auto usable = [&](const char* key, bool integer) {
            // A missing key is normal and stays silent, since an entry need not animate every
            // property; only a present key of the wrong type is logged.
            if (!dh->checkObjectExist(frame, key)) {
                return false;
            }
            if (mistyped(frame, key, integer)) {
                cpp_log("error", "ActionNode::loadFromDictionary: \"%s\" of frame %d of action tag %d is no %s\n", key,
                        i, _actionTag, integer ? "integer" : "number");
                any = true;  // reported already
                return false;
            }
            return true;
        };
        // The property checks are independent, not alternatives: an entry with a position and an
        // opacity makes two frames in two arrays, both with the same index, easing type and
        // parameters.
        if (usable("positionx", false)) {
            auto* made = new ActionMoveFrame();
            made->setPosition(kite::Vec2(dh->getFloatValue(frame, "positionx"), dh->getFloatValue(frame, "positiony")));
            add(made, kMoveArray);
        }
        if (usable("scalex", false)) {
            auto* made = new ActionScaleFrame();
            made->setScaleX(dh->getFloatValue(frame, "scalex"));
            made->setScaleY(dh->getFloatValue(frame, "scaley"));
            add(made, kScaleArray);
        }
        if (usable("rotation", false)) {
            auto* made = new ActionRotationFrame();
            made->setRotation(dh->getFloatValue(frame, "rotation"));
            add(made, kRotationArray);
        }
        if (usable("opacity", true)) {
            auto* made = new ActionFadeFrame();
            made->setOpacity(dh->getIntValue(frame, "opacity"));
            add(made, kFadeArray);
        }
        if (usable("colorr", true)) {
            auto* made = new ActionTintFrame();
            auto component = [&](const char* key) {
                // Keeps the low eight bits of each component: 256 becomes 0 and -1 becomes 255.
                return static_cast<uint8_t>(static_cast<unsigned int>(dh->getIntValue(frame, key)) & 0xffu);
            };
            made->setColor(kite::Color3B(component("colorr"), component("colorg"), component("colorb")));
            add(made, kTintArray);
        }
        if (!any) {
            cpp_log("error", "ActionNode::loadFromDictionary: frame %d of action tag %d carries no known property\n", i,
                    _actionTag);
        }
    }

    bindTarget(root);
}

// A null root, or one that is not a widget, leaves the binding as it was without a message; only a
// failed search by tag is logged.
void ActionNode::bindTarget(kite::Ref* root)
{
    auto* rootWidget = dynamic_cast<kite::ui::Widget*>(root);
    if (rootWidget == nullptr) {
        return;
    }
    kite::ui::Widget* widget = kite::ui::Helper::seekActionWidgetByActionTag(rootWidget, _actionTag);
    if (widget == nullptr) {
        cpp_log("error", "ActionNode::bindTarget: no widget has action tag %d; its timeline does nothing\n",
                _actionTag);
        return;
    }
    _object = widget;
}

void ActionNode::setUnitTime(float unitTime)
{
    _unitTime = unitTime;
    // The step lengths are fixed when the actions are built, so a new unit time takes effect only
    // through a rebuild, which also releases the action last played.
    rebuildAction();
}

kite::Node* ActionNode::getTargetNode()
{
    return dynamic_cast<kite::Node*>(_object);
}

// Makes one step per pair of neighbouring frames, so the first frame of an array supplies only a
// starting index and a lone frame yields nothing. Frames 0, 10 and 30 at 0.1 s give steps of 1 s
// and 2 s. Without a bound widget it returns before touching the existing actions; with one, the
// old actions are released even when no step could be made, and the result is null.
kite::Spawn* ActionNode::rebuildAction()
{
    if (_object == nullptr) {
        return nullptr;
    }
    // Steps of no length or running backwards (a unit time of 0 or less,
    // frames out of order or repeated) are left out, with a logged error.
    const bool unitUsable = std::isfinite(_unitTime) && _unitTime > 0.0f;
    bool reported = false;
    kite::Vector<kite::FiniteTimeAction*> spawnList;
    for (int n = 0; n < _frameArrayNum; ++n) {
        const kite::Vector<ActionFrame*>& frames = _frameArray[n];
        if (frames.empty()) {
            continue;
        }
        kite::Vector<kite::FiniteTimeAction*> steps;
        for (ssize_t i = 1; i < frames.size(); ++i) {
            ActionFrame* src = frames.at(i - 1);
            ActionFrame* dst = frames.at(i);
            const float duration = spanSeconds(src->getFrameIndex(), dst->getFrameIndex(), _unitTime);
            // Written as a negated comparison so that NaN is rejected too; the last test catches a
            // length that overflowed to infinity.
            if (!unitUsable || !(duration > 0.0f) || !std::isfinite(duration)) {
                if (!reported) {
                    cpp_log("error",
                            "ActionNode::rebuildAction: action tag %d: no step of length %g s (frames %d to %d, "
                            "unit time %g); such steps are left out\n",
                            _actionTag, static_cast<double>(duration), src->getFrameIndex(), dst->getFrameIndex(),
                            static_cast<double>(_unitTime));
                    reported = true;
                }
                // Only this step is lost. Frames 0, 10, 10 and 20 still give two steps of ten
                // frames each.
                continue;
            }
            // The form without a source aims at an absolute value, so the first step starts from
            // wherever the widget stands when the action runs.
            if (kite::ActionInterval* action = dst->getAction(duration)) {
                steps.pushBack(action);
            }
        }
        if (!steps.empty()) {
            if (kite::Sequence* sequence = kite::Sequence::create(steps)) {
                spawnList.pushBack(sequence);
            }
        }
    }

    releaseActions();
    _actionSpawn = spawnList.empty() ? nullptr : kite::Spawn::create(spawnList);
    if (_actionSpawn != nullptr) {
        // The created spawn is autoreleased; this reference keeps it alive until a later play.
        _actionSpawn->retain();
    }
    return _actionSpawn;
}

// Does nothing until a rebuild has produced a spawn. Each call wraps that spawn in a new sequence
// and keeps a reference to it, so that stop and isDone can still use it after the node has let it
// go.
void ActionNode::play()
{
    if (_object == nullptr || _actionSpawn == nullptr) {
        return;
    }
    if (_action != nullptr) {
        _action->release();
    }
    _action = kite::Sequence::create(_actionSpawn, nullptr);
    if (_action != nullptr) {
        _action->retain();
    }
    runOnTarget();
}

void ActionNode::runOnTarget()
{
    kite::Node* node = getTargetNode();
    if (node != nullptr && _action != nullptr) {
        node->runAction(_action);
    }
}

void ActionNode::stop()
{
    kite::Node* node = getTargetNode();
    if (node != nullptr && _action != nullptr) {
        node->stopAction(_action);
    }
}

// Also true before the first play and after a rebuild, because no play action is held then.
bool ActionNode::isDone()
{
    return _action == nullptr || _action->isDone();
}

// Looks only at the front of each array, relying on the file listing its frames in rising order.
// With moves starting at 5 and fades at 2 the answer is 2; with no frames at all it is 0.
int ActionNode::getFirstFrameIndex()
{
    int first = 99999;
    bool any = false;
    for (const auto& frames : _frameArray) {
        if (frames.empty()) {
            continue;
        }
        any = true;
        const int index = frames.front()->getFrameIndex();
        if (index < first) {
            first = index;
        }
    }
    return any ? first : 0;
}

// The counterpart for the back of each array, under the same ordering rule: last frames of 20 and
// 35 give 35.
int ActionNode::getLastFrameIndex()
{
    int last = -1;
    bool any = false;
    for (const auto& frames : _frameArray) {
        if (frames.empty()) {
            continue;
        }
        any = true;
        const int index = frames.back()->getFrameIndex();
        if (index > last) {
            last = index;
        }
    }
    return any ? last : 0;
}

// Walks each property's frames up to the first one at or after the given time and poses the widget
// from it. A time past an array's last frame matches nothing, so that property keeps its current
// value.
bool ActionNode::updateToTime(float time)
{
    bool result = false;
    if (!std::isfinite(_unitTime)) {
        return result;
    }
    for (const auto& frames : _frameArray) {
        if (frames.empty()) {
            continue;
        }
        for (ssize_t i = 0; i < frames.size(); ++i) {
            ActionFrame* frame = frames.at(i);
            const float frameTime = static_cast<float>(frame->getFrameIndex()) * _unitTime;
            if (frameTime == time) {
                // On an exact hit no blending is needed: progress 1 puts the property at the
                // frame's value, and the duration of 1 is only a placeholder.
                applyFrame(1.0f, 1.0f, nullptr, frame);
                result = true;
                break;
            }
            if (frameTime > time) {
                if (i == 0) {
                    // Before the first frame there is nothing to blend from, so the property takes
                    // that frame's value early.
                    applyFrame(1.0f, 1.0f, nullptr, frame);
                    result = false;
                } else {
                    ActionFrame* src = frames.at(i - 1);
                    const float duration = spanSeconds(src->getFrameIndex(), frame->getFrameIndex(), _unitTime);
                    // The source frame must be applied in full first, because the next action
                    // starts from the property's current value. Swapping the two calls would blend
                    // from whatever the widget showed before.
                    applyFrame(duration, 1.0f, nullptr, src);
                    const float srcTime = static_cast<float>(src->getFrameIndex()) * _unitTime;
                    // The source lies before the requested time, or the loop would have stopped
                    // there, so the duration is above zero. With frames 10 and 20 at 0.1 s and a
                    // time of 1.5 s, the progress is 0.5.
                    applyFrame(duration, (time - srcTime) / duration, src, frame);
                    result = true;
                }
                break;
            }
        }
    }
    return result;
}

// Drives the action by hand instead of running it on the node: starting it captures the current
// value, and a single update jumps to the given progress. The action comes already wrapped in its
// ease, so progress is linear time and the curve is applied inside update.
void ActionNode::applyFrame(float duration, float progress, ActionFrame* srcFrame, ActionFrame* destFrame)
{
    if (destFrame == nullptr) {
        return;
    }
    kite::ActionInterval* action = destFrame->getAction(duration, srcFrame);
    kite::Node* node = getTargetNode();
    if (action == nullptr || node == nullptr) {
        return;
    }
    action->startWithTarget(node);
    action->update(progress);
}

// An index outside the arrays gives null, while a property without frames gives an empty list. The
// pointer leads into this node and must not outlive it.
const kite::Vector<ActionFrame*>* ActionNode::getFrames(int arrayIndex) const
{
    if (arrayIndex < 0 || arrayIndex >= kFrameArrayCount) {
        return nullptr;
    }
    return &_frameArray[arrayIndex];
}

// Counts frames per property, so a file entry that sets both position and scale adds two.
int ActionNode::getFrameCount() const
{
    int count = 0;
    for (const auto& frames : _frameArray) {
        count += static_cast<int>(frames.size());
    }
    return count;
}

} // namespace kitestudio
