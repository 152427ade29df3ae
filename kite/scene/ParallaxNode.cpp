/*
 * Moves children at rates of their own by rewriting their positions before the normal visit.
 * addChild records a PointObject for the child and sets its first position; visit compares the
 * node's absolute position with the last one it handled and, when they differ, repositions the
 * recorded children. Removal has to drop the record too, since a PointObject holds a bare pointer
 * to its child.
 */
#include "kite/scene/ParallaxNode.h"

#include "kite/foundation/Log.h"

namespace kite {

PointObject* PointObject::create(const Vec2& ratio, const Vec2& offset)
{
    auto* point = new PointObject(ratio, offset);
    point->autorelease();
    return point;
}

ParallaxNode* ParallaxNode::create()
{
    auto* node = new ParallaxNode();
    node->autorelease();
    return node;
}

ParallaxNode::ParallaxNode() : _lastPosition(-100.0f, -100.0f)
{
    _parallaxArray.reserve(5);
}

ParallaxNode::~ParallaxNode() = default;

// A plain sum: the scale and rotation of ancestors play no part. A node at (10, 0) under a root at
// (30, 5) gives (40, 5).
Vec2 ParallaxNode::absolutePosition() const
{
    Vec2 p = _position;
    for (const Node* n = getParent(); n != nullptr; n = n->getParent()) {
        p = p + n->getPosition();
    }
    return p;
}

void ParallaxNode::addChild(Node* child, int z, const Vec2& ratio, const Vec2& offset)
{
    // Checked here, before the point is recorded: a point whose child never
    // joined would be moved by every visit after the child was gone.
    if (child == nullptr) {
        cpp_log("error", "ParallaxNode::addChild: the child is null\n");
        return;
    }
    if (child->getParent() != nullptr) {
        cpp_log("error", "ParallaxNode::addChild: the child already has a parent\n");
        return;
    }
    if (isAncestorOrSelf(child)) {
        cpp_log("error", "ParallaxNode::addChild: a node can't become a child of itself or of its descendant\n");
        return;
    }

    PointObject* point = PointObject::create(ratio, offset);
    point->setChild(child);
    _parallaxArray.pushBack(point);

    const Vec2 p = absolutePosition();
    // Subtracting p cancels the shift the child inherits from this node and its ancestors, which
    // leaves offset + p * ratio. With p.x = 100, ratio 0.5 and offset 10 the child gets 10 + 50 -
    // 100 = -40, and so stands at 60 overall.
    child->setPosition(Vec2(offset.x + p.x * ratio.x - p.x, offset.y + p.y * ratio.y - p.y));
    Node::addChild(child, z, child->getTag());
}

void ParallaxNode::addChild(Node*, int, int)
{
}

void ParallaxNode::removeChild(Node* child, bool cleanup)
{
    // The record is found by pointer and dropped first, because the base call may release the
    // child.
    for (ssize_t i = 0; i < _parallaxArray.size(); ++i) {
        if (_parallaxArray.at(i)->getChild() == child) {
            _parallaxArray.erase(i);
            break;
        }
    }
    Node::removeChild(child, cleanup);
}

void ParallaxNode::removeAllChildrenWithCleanup(bool cleanup)
{
    _parallaxArray.clear();
    Node::removeAllChildrenWithCleanup(cleanup);
}

void ParallaxNode::visit(Renderer* renderer, const Mat4& parentTransform, bool parentTransformUpdated)
{
    const Vec2 p = absolutePosition();
    if (!p.equals(_lastPosition)) {
        // Over a snapshot: a child's position setter may run script code.
        const Vector<PointObject*> points = _parallaxArray;
        for (PointObject* point : points) {
            Node* child = point->getChild();
            if (child == nullptr || child->getParent() != this) {
                continue;
            }
            const Vec2& ratio = point->getRatio();
            const Vec2& offset = point->getOffset();
            child->setPosition(Vec2(offset.x + p.x * ratio.x - p.x, offset.y + p.y * ratio.y - p.y));
        }
        _lastPosition = p;
    }
    Node::visit(renderer, parentTransform, parentTransformUpdated);
}

} // namespace kite
