/*
 * Gives a node a second list of children, kept apart from the ordinary one but entered, exited,
 * drawn and tinted along with it. Adding, removing and the lifecycle methods call into children
 * whose handlers may change the tree, so loops that run such handlers go over snapshots, and the
 * add and remove paths hold references and check the parent or the list again afterwards. Adding
 * or reordering only marks the list dirty; visit sorts it before taking the snapshots it draws
 * from.
 */
#include "kite/scene/ProtectedNode.h"

#include "kite/scene/ChildSnapshot.h"

#include "kite/foundation/MatrixStack.h"
#include "kite/foundation/RunningLoop.h"

#include <algorithm>
#include <vector>

namespace kite {

ProtectedNode::ProtectedNode() : _reorderProtectedChildDirty(false)
{
}

ProtectedNode::~ProtectedNode()
{
    // A child may outlive this node if something else retains it, and its parent pointer would
    // then dangle.
    for (Node* child : _protectedChildren) {
        child->setParent(nullptr);
    }
    _protectedChildren.clear();
}

ProtectedNode* ProtectedNode::create()
{
    return autoreleasedIfInitialised(new ProtectedNode());
}

void ProtectedNode::addProtectedChild(Node* child)
{
    if (child == nullptr) {
        return;
    }
    addProtectedChild(child, child->getLocalZOrder(), child->getTag());
}

void ProtectedNode::addProtectedChild(Node* child, int localZOrder)
{
    if (child == nullptr) {
        return;
    }
    addProtectedChild(child, localZOrder, child->getTag());
}

// The other two overloads end here, with z-order and tag filled in from the child. A null child or
// one that already has a parent is ignored without a log; a cycle is logged.
void ProtectedNode::addProtectedChild(Node* child, int localZOrder, int tag)
{
    if (child == nullptr || child->getParent() != nullptr) {
        return;
    }
    if (isAncestorOrSelf(child)) {
        cpp_log("error", "ProtectedNode::addProtectedChild: a node can't become a child of itself or of its descendant\n");
        return;
    }
    if (_protectedChildren.empty()) {
        _protectedChildren.reserve(4);
    }
    // The child goes to the end of the list now and reaches its place by z-order at the next sort.
    _reorderProtectedChildDirty = true;
    _protectedChildren.pushBack(child);
    child->_setLocalZOrder(localZOrder);
    child->setTag(tag);
    child->setParent(this);
    takeOrderOfArrival(child);

    // onEnter may run code that drops the last outside reference to this node, which is still used
    // below.
    RetainScope keepThis(this);
    if (_running) {
        RetainScope keepChild(child);
        child->onEnter();
        // The onEnter call just made may have removed the child again, and it must not then be
        // told that the transition finished.
        if (_isTransitionFinished && child->getParent() == this) {
            child->onEnterTransitionDidFinish();
        }
    }
    // Brings the new child in line with the colour and opacity this node already passes down.
    if (_cascadeColorEnabled) {
        updateCascadeColor();
    }
    if (_cascadeOpacityEnabled) {
        updateCascadeOpacity();
    }
}

// Returns the first match in list order. With duplicate tags the result can change after a sort,
// since sorting moves the entries.
Node* ProtectedNode::getProtectedChildByTag(int tag)
{
    for (Node* child : _protectedChildren) {
        if (child != nullptr && child->getTag() == tag) {
            return child;
        }
    }
    return nullptr;
}

void ProtectedNode::removeProtectedChild(Node* child, bool cleanup)
{
    if (child == nullptr || !_protectedChildren.contains(child)) {
        return;
    }
    RetainScope keepThis(this);
    // Erasing from the list gives up its reference, and a handler may do so even earlier; this one
    // keeps the child valid to the end.
    RetainScope keepChild(child);
    if (_running) {
        child->onExitTransitionDidStart();
        child->onExit();
    }
    if (cleanup) {
        child->cleanup();
    }
    // A handler may already have taken it out.
    if (_protectedChildren.contains(child)) {
        // The parent is cleared before the erase, so a child that lives on elsewhere can be added
        // to another node.
        child->setParent(nullptr);
        _protectedChildren.eraseObject(child);
    }
}

void ProtectedNode::removeProtectedChildByTag(int tag, bool cleanup)
{
    if (Node* child = getProtectedChildByTag(tag)) {
        removeProtectedChild(child, cleanup);
    }
}

void ProtectedNode::removeAllProtectedChildren()
{
    removeAllProtectedChildrenWithCleanup(true);
}

void ProtectedNode::removeAllProtectedChildrenWithCleanup(bool cleanup)
{
    RetainScope keepThis(this);
    // Exit and cleanup handlers may edit the protected list, which would upset a loop running over
    // the list itself.
    ChildSnapshot snapshot(_protectedChildren);
    for (Node* child : snapshot.nodes()) {
        if (_running) {
            child->onExitTransitionDidStart();
            child->onExit();
        }
        if (cleanup) {
            child->cleanup();
        }
        // A handler may have given the child to another parent, and that link must stay.
        if (child->getParent() == this) {
            child->setParent(nullptr);
        }
    }
    _protectedChildren.clear();
}

void ProtectedNode::reorderProtectedChild(Node* child, int localZOrder)
{
    if (child == nullptr) {
        return;
    }
    _reorderProtectedChildDirty = true;
    // A new arrival number is taken as in addProtectedChild, so a reordered child counts as newly
    // arrived.
    takeOrderOfArrival(child);
    child->_setLocalZOrder(localZOrder);
}

void ProtectedNode::sortAllProtectedChildren()
{
    if (!_reorderProtectedChildDirty) {
        return;
    }
    sortByDrawingOrder(_protectedChildren);
    _reorderProtectedChildDirty = false;
}

void ProtectedNode::visit(Renderer* renderer, const Mat4& parentTransform, bool parentTransformUpdated)
{
    // An invisible node skips its whole subtree, sorting included; the dirty flag stays set until
    // a visit gets past this test.
    if (!_visible) {
        return;
    }
    RetainScope keepThis(this);
    const VisitTransform visit(this, parentTransform, parentTransformUpdated);
    const bool dirty = visit.dirty();
    // Both lists are sorted before the snapshots are taken, because the snapshots fix the order
    // used for this visit.
    sortAllChildren();
    sortAllProtectedChildren();

    ChildSnapshot children(_children);
    ChildSnapshot protectedChildren(_protectedChildren);
    // This node's own drawing is passed as a callback, so visitAround decides when it happens in
    // relation to the two lists.
    ChildSnapshot::visitAround(this, children, protectedChildren, renderer, _modelViewTransform, dirty,
                               [&] { draw(renderer, _modelViewTransform, dirty); });

    _orderOfArrival = 0;
}

void ProtectedNode::onEnter()
{
    Node::onEnter();
    // A protected child added by one of these handlers is not in the snapshot; if the node is
    // running by then, addProtectedChild has already entered it.
    ChildSnapshot snapshot(_protectedChildren);
    for (Node* child : snapshot.nodes()) {
        child->onEnter();
    }
}

void ProtectedNode::onEnterTransitionDidFinish()
{
    Node::onEnterTransitionDidFinish();
    ChildSnapshot snapshot(_protectedChildren);
    for (Node* child : snapshot.nodes()) {
        child->onEnterTransitionDidFinish();
    }
}

void ProtectedNode::onExitTransitionDidStart()
{
    Node::onExitTransitionDidStart();
    ChildSnapshot snapshot(_protectedChildren);
    for (Node* child : snapshot.nodes()) {
        child->onExitTransitionDidStart();
    }
}

void ProtectedNode::onExit()
{
    Node::onExit();
    ChildSnapshot snapshot(_protectedChildren);
    for (Node* child : snapshot.nodes()) {
        child->onExit();
    }
}

void ProtectedNode::cleanup()
{
    Node::cleanup();
    ChildSnapshot snapshot(_protectedChildren);
    for (Node* child : snapshot.nodes()) {
        child->cleanup();
    }
}

void ProtectedNode::updateDisplayedOpacity(uint8_t parentOpacity)
{
    // Opacities multiply down the tree as fractions of 255 and round down: a real opacity of 200
    // under a parent at 128 gives 25600 / 255 = 100.39, stored as 100.
    _displayedOpacity = static_cast<uint8_t>(_realOpacity * parentOpacity / 255.0);
    updateColor();
    if (_cascadeOpacityEnabled) {
        // Size and start are read afresh at each step, so no iterator is held across a call that
        // might change the list.
        for (ssize_t k = 0; k < _children.size(); ++k) {
            _children.begin()[k]->updateDisplayedOpacity(_displayedOpacity);
        }
        for (ssize_t k = 0; k < _protectedChildren.size(); ++k) {
            _protectedChildren.begin()[k]->updateDisplayedOpacity(_displayedOpacity);
        }
    }
}

void ProtectedNode::updateDisplayedColor(const Color3B& parentColor)
{
    // Each channel is scaled like the opacity: white (255) in the parent leaves it unchanged and 0
    // makes it black.
    _displayedColor.r = static_cast<uint8_t>(_realColor.r * parentColor.r / 255.0);
    _displayedColor.g = static_cast<uint8_t>(_realColor.g * parentColor.g / 255.0);
    _displayedColor.b = static_cast<uint8_t>(_realColor.b * parentColor.b / 255.0);
    updateColor();
    if (_cascadeColorEnabled) {
        for (ssize_t k = 0; k < _children.size(); ++k) {
            _children.begin()[k]->updateDisplayedColor(_displayedColor);
        }
        for (ssize_t k = 0; k < _protectedChildren.size(); ++k) {
            _protectedChildren.begin()[k]->updateDisplayedColor(_displayedColor);
        }
    }
}

// White is neutral in the channel product, x * 255 / 255 = x, so children that use that formula
// fall back to their own colour. The cascade flag is neither read nor changed here.
void ProtectedNode::disableCascadeColor()
{
    for (ssize_t k = 0; k < _children.size(); ++k) {
        _children.begin()[k]->updateDisplayedColor(Color3B::WHITE);
    }
    for (ssize_t k = 0; k < _protectedChildren.size(); ++k) {
        _protectedChildren.begin()[k]->updateDisplayedColor(Color3B::WHITE);
    }
}

} // namespace kite
