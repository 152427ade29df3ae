#include "kite/scene/GLNode.h"

#include "kite/renderer/Renderer.h"

namespace {

GLNode::DrawRoute s_drawRoute = nullptr;

} // namespace

GLNode* GLNode::create()
{
    return kite::createInitialised<GLNode>();
}

void GLNode::draw(kite::Renderer* renderer, const kite::Mat4& transform, bool transformUpdated)
{
    if (renderer == nullptr) {
        return;
    }
    _customCommand.init(_globalZOrder);
    _customCommand.func = [this, transform, transformUpdated] { onDraw(transform, transformUpdated); };
    renderer->addCommand(&_customCommand);
    // The queued command lives in this node: any draw route of the frame may
    // remove and release it before the renderer reaches the command, so the
    // node stays alive until the frame's autorelease pool is drained.
    retain();
    autorelease();
}

void GLNode::onDraw(const kite::Mat4& transform, bool transformUpdated)
{
    if (s_drawRoute == nullptr) {
        return;
    }
    retain();
    s_drawRoute(this, transform, transformUpdated);
    release();
}

void GLNode::setDrawRoute(DrawRoute route)
{
    s_drawRoute = route;
}
