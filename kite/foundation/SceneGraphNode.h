#pragma once
// What the director needs of a scene-graph node.
//
// The director lives in the foundation and keeps the scenes it shows, but
// nodes and scenes are built higher up. The scene's Node implements this
// interface (as it implements EventNode for the event dispatcher), so the
// director can run a scene's life cycle and visit it without knowing Node.

#include "kite/foundation/EventNode.h"
#include "kite/foundation/Mat4.h"

namespace kite {

class Renderer;

class SceneGraphNode : public EventNode {
public:
    virtual void onEnter() = 0;
    virtual void onEnterTransitionDidFinish() = 0;
    virtual void onExitTransitionDidStart() = 0;
    virtual void onExit() = 0;
    // Stops the node's actions and schedules and those of its children.
    virtual void cleanup() = 0;
    // Queues the render commands of the node and its children.
    virtual void visit(Renderer* renderer, const Mat4& parentTransform, bool parentTransformUpdated) = 0;

protected:
    SceneGraphNode() = default;
};

} // namespace kite
