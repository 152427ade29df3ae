#pragma once
// Draws its children only where its stencil node draws (or, inverted, only
// where it does not). The stencil is an ordinary node tree that is visited
// into the stencil buffer instead of the colour buffer; it is not a child,
// but it enters and exits with the clipping node and runs its actions. Each
// clipping node being drawn takes one stencil bit (shared with the other
// stencil clips, see StencilClip), so they nest up to the number of stencil
// bits; a clipping node nested deeper draws nothing and logs an error. All GL work happens in render commands inside a group.

#include "kite/renderer/RenderCommand.h"
#include "kite/scene/NodeGroupCommand.h"
#include "kite/scene/Node.h"
#include "kite/scene/StencilClip.h"

#include <GLES2/gl2.h>

#include <cstdint>

namespace kite {

class ClippingNode : public Node {
public:
    static ClippingNode* create();
    static ClippingNode* create(Node* stencil);

    ~ClippingNode() override;

    bool init() override;
    virtual bool init(Node* stencil);

    Node* getStencil() const { return _stencil; }
    // Retained; while this node runs the old stencil exits and the new one
    // enters.
    void setStencil(Node* stencil);
    float getAlphaThreshold() const { return _alphaThreshold; }
    void setAlphaThreshold(float alphaThreshold) { _alphaThreshold = alphaThreshold; }
    bool isInverted() const { return _inverted; }
    void setInverted(bool inverted) { _inverted = inverted; }

    void onEnter() override;
    void onEnterTransitionDidFinish() override;
    void onExitTransitionDidStart() override;
    void onExit() override;
    void visit(Renderer* renderer, const Mat4& parentTransform, bool parentTransformUpdated) override;
    using Node::visit;

    // The stencil bits of the frame buffer, as read by the first init.
    static int getStencilBits();

protected:
    ClippingNode();

    void onBeforeVisit();
    void onAfterDrawStencil();
    void onAfterVisit();

    Node* _stencil;  // retained
    float _alphaThreshold;
    bool _inverted;

    StencilClip _clip;

    NodeGroupCommand _groupCommand;
    CustomCommand _beforeVisitCmd;
    CustomCommand _afterDrawStencilCmd;
    CustomCommand _afterVisitCmd;
};

} // namespace kite
