#pragma once
// The key frames one layout timeline holds for one widget, by property, and
// the engine actions built from them: per property a sequence of actions that
// each carry the property to the next frame's value, eased per frame, with
// all properties in parallel. The node finds its widget by action tag in the
// layout's tree and holds it weakly. It can play its actions on the widget,
// stop them, and pose the widget at any time of the timeline.

#include "kite/foundation/Ref.h"
#include "kite/foundation/RefVector.h"

#include <rapidjson/document.h>

namespace kite {
class Action;
class Node;
class Spawn;
} // namespace kite

namespace kitestudio {

class ActionFrame;

class ActionNode : public kite::Ref {
public:
    // Indices of the frame arrays (not the frame type numbers).
    enum FrameArray { kMoveArray = 0, kScaleArray, kRotationArray, kFadeArray, kTintArray, kFrameArrayCount };

    ActionNode();
    ~ActionNode() override;

    // Poses the target at `time` (seconds) from the frames around it; true
    // when the last property with frames found a pose inside its frames.
    virtual bool updateToTime(float time);
    // Runs a fresh sequence around the built actions on the target.
    virtual void play();
    virtual void stop();
    // Reads the action tag and the key frames of one "actionnodelist"
    // element, then binds the target in `root`'s tree.
    virtual void loadFromDictionary(const rapidjson::Value& dic, kite::Ref* root);
    // True when nothing plays or the played sequence has finished.
    virtual bool isDone();
    // The target as a node; null when unset.
    virtual kite::Node* getTargetNode();
    // Builds the parallel sequences anew; null (the old actions kept) when
    // there is no target.
    virtual kite::Spawn* rebuildAction();
    virtual void runOnTarget();
    // Makes the first widget of `root`'s tree with this node's action tag the
    // target; the target stays when none matches or root is no widget.
    virtual void bindTarget(kite::Ref* root);
    // Starts `destFrame`'s action over `duration` on the target and sets it
    // at `progress` at once.
    virtual void applyFrame(float duration, float progress, ActionFrame* srcFrame, ActionFrame* destFrame);

    // Stores the seconds per editor frame and rebuilds the actions.
    void setUnitTime(float unitTime);
    float getUnitTime() const { return _unitTime; }
    void setActionTag(int tag) { _actionTag = tag; }
    int getActionTag() const { return _actionTag; }
    // The smallest first frame index over the properties; 0 without frames.
    int getFirstFrameIndex();
    // The largest last frame index over the properties; 0 without frames.
    int getLastFrameIndex();

    kite::Ref* getTarget() const { return _object; }
    kite::Spawn* getSpawn() const { return _actionSpawn; }
    kite::Action* getPlayAction() const { return _action; }
    // The frames of one array (FrameArray), in file order; null for an index
    // outside the arrays.
    const kite::Vector<ActionFrame*>* getFrames(int arrayIndex) const;
    // Every frame of every array.
    int getFrameCount() const;

private:
    void releaseActions();

    [[maybe_unused]] int _currentFrameIndex = 0;  // kept at 0: nothing steps frame by frame
    [[maybe_unused]] int _destFrameIndex = 0;
    float _unitTime = 0.1f;
    int _actionTag = 0;
    kite::Spawn* _actionSpawn = nullptr;
    kite::Action* _action = nullptr;
    kite::Ref* _object = nullptr;
    kite::Vector<ActionFrame*> _frameArray[kFrameArrayCount];
    int _frameArrayNum = kFrameArrayCount;
};

} // namespace kitestudio
