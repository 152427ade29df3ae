#pragma once
// A node with a second, protected list of children that the ordinary child
// operations never see: widgets keep their own renderer nodes there, apart
// from the children a script adds. Protected children share the life cycle,
// cleanup, cascading colour and opacity and the drawing of the node; at each
// sign of z the protected ones are drawn before the ordinary ones (negative
// ordinary, negative protected, the node, the other protected, the other
// ordinary children).

#include "kite/foundation/RefVector.h"
#include "kite/scene/Node.h"

namespace kite {

class ProtectedNode : public Node {
public:
    static ProtectedNode* create();

    ~ProtectedNode() override;

    virtual void addProtectedChild(Node* child);
    virtual void addProtectedChild(Node* child, int localZOrder);
    // A null child, or one that already has a parent, is ignored.
    virtual void addProtectedChild(Node* child, int localZOrder, int tag);
    // The first protected child with that tag, or null.
    virtual Node* getProtectedChildByTag(int tag);
    virtual void removeProtectedChild(Node* child, bool cleanup = true);
    virtual void removeProtectedChildByTag(int tag, bool cleanup = true);
    virtual void removeAllProtectedChildren();
    virtual void removeAllProtectedChildrenWithCleanup(bool cleanup);
    virtual void reorderProtectedChild(Node* child, int localZOrder);
    virtual void sortAllProtectedChildren();

    const Vector<Node*>& getProtectedChildren() const { return _protectedChildren; }

    void onEnter() override;
    void onEnterTransitionDidFinish() override;
    void onExit() override;
    void onExitTransitionDidStart() override;
    void cleanup() override;
    void visit(Renderer* renderer, const Mat4& parentTransform, bool parentTransformUpdated) override;
    using Node::visit;
    void updateDisplayedOpacity(uint8_t parentOpacity) override;
    void updateDisplayedColor(const Color3B& parentColor) override;
    void disableCascadeColor() override;

protected:
    ProtectedNode();

    Vector<Node*> _protectedChildren;
    bool _reorderProtectedChildDirty;
};

} // namespace kite
