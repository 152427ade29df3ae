#pragma once
// A node whose children move at their own speeds when it (or an ancestor)
// moves: each child has a ratio and an offset, and its position is
// recomputed from the node's absolute position whenever that changes.
// Children join only through addChild(child, z, ratio, offset). Main thread
// only.

#include "kite/foundation/Ref.h"
#include "kite/foundation/RefVector.h"
#include "kite/foundation/Vec2.h"
#include "kite/scene/Node.h"

namespace kite {

// A child's ratio and offset. The child is not retained: the parallax node's
// children list holds it.
class PointObject : public Ref {
public:
    static PointObject* create(const Vec2& ratio, const Vec2& offset);

    const Vec2& getRatio() const { return _ratio; }
    void setRatio(const Vec2& ratio) { _ratio = ratio; }
    const Vec2& getOffset() const { return _offset; }
    void setOffset(const Vec2& offset) { _offset = offset; }
    Node* getChild() const { return _child; }
    void setChild(Node* child) { _child = child; }

private:
    PointObject(const Vec2& ratio, const Vec2& offset) : _ratio(ratio), _offset(offset) {}

    Vec2 _ratio;
    Vec2 _offset;
    Node* _child = nullptr;
};

class ParallaxNode : public Node {
public:
    static ParallaxNode* create();

    ~ParallaxNode() override;

    // Adds child at z with its ratio and offset. A child that cannot join
    // (null, already in a tree, this node or an ancestor of it) is refused,
    // logged, before anything is recorded.
    void addChild(Node* child, int z, const Vec2& ratio, const Vec2& offset);
    // The plain forms add nothing: a parallax child needs its ratio and offset.
    void addChild(Node* child, int localZOrder, int tag) override;
    using Node::addChild;
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    void visit(Renderer* renderer, const Mat4& parentTransform, bool parentTransformUpdated) override;
    using Node::visit;

    const Vector<PointObject*>& getParallaxArray() const { return _parallaxArray; }
    const Vec2& getLastPosition() const { return _lastPosition; }

protected:
    ParallaxNode();

    // The node's position plus the positions of all its ancestors.
    Vec2 absolutePosition() const;

    Vec2 _lastPosition;
    Vector<PointObject*> _parallaxArray;
};

} // namespace kite
