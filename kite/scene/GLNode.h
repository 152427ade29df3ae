#pragma once
// GLNode: a node whose drawing is done by code outside the engine. Each visit
// queues one custom command at the node's global Z order; when the renderer
// executes it, the node hands its model-view transform and the
// transform-updated flag to the draw route that the script layer installs
// (nothing draws while none is installed). The route may issue any GL call
// and may remove or release the node: the node is kept alive until the end of
// the frame once it has queued its command. Main (GL) thread only.

#include "kite/foundation/Mat4.h"
#include "kite/renderer/RenderCommand.h"
#include "kite/scene/Node.h"

class GLNode : public kite::Node {
public:
    // Called by onDraw for every node; null for none.
    using DrawRoute = void (*)(GLNode* node, const kite::Mat4& transform, bool transformUpdated);

    static GLNode* create();

    GLNode() = default;
    ~GLNode() override = default;

    void draw(kite::Renderer* renderer, const kite::Mat4& transform, bool transformUpdated) override;
    using kite::Node::draw;
    // Run by the command while the renderer executes it.
    void onDraw(const kite::Mat4& transform, bool transformUpdated);

    static void setDrawRoute(DrawRoute route);

protected:
    kite::CustomCommand _customCommand;
};
