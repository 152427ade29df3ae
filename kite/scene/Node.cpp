/*
 * Implements the scene graph's base element: a reference-counted tree of children with z order,
 * life-cycle events, transforms, cascading colour and opacity, scheduling, actions and components.
 * Setters store a value and raise dirty flags; the matrices are rebuilt later, when a getter or
 * visit() needs them. A visit brings the model-view matrix up to date, sorts the children if
 * needed, then draws the node and walks the children, handing on whether anything moved. Events
 * can run scripts that change the tree, so the event walks work on snapshots and check the parent
 * again. Work scheduled before a node is running is registered as paused, and onEnter() resumes
 * it.
 */
#include "kite/scene/Node.h"

#include "kite/foundation/ActionManagerBase.h"
#include "kite/foundation/EventDispatcher.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/MatrixLanes.h"
#include "kite/foundation/MatrixStack.h"
#include "kite/foundation/RunningLoop.h"
#include "kite/foundation/Scheduler.h"
#include "kite/foundation/ScriptEngine.h"
#include "kite/foundation/Touch.h"
#include "kite/renderer/GLProgram.h"
#include "kite/renderer/GLProgramState.h"
#include "kite/renderer/Renderer.h"
#include "kite/scene/ChildSnapshot.h"
#include "kite/scene/ComponentContainer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace kite {

// One counter for every parent, so a number is not handed out again until the counter wraps.
// takeOrderOfArrival() draws from it whenever a child is added or reordered.
int32_t Node::s_globalOrderOfArrival = 1;

namespace {

// Degrees to radians, as the float the transforms use.
constexpr float kDegreesToRadians = 0.0174532924f;

// The cosine and the sine of minus the angle, as the local transform uses
// them, from the cache when the angle is the one seen last.
inline void rotationTrig(float degrees, float& cosine, float& sine, uint32_t& cachedBits, float& cachedCos,
                         float& cachedSin)
{
    // The bit pattern is the cache key, not the float value. A NaN angle therefore still matches
    // itself, while 0.0 and -0.0 count as two different angles.
    uint32_t bits = 0;
    std::memcpy(&bits, &degrees, sizeof bits);
    if (bits != cachedBits) {
        const float radians = degrees * kDegreesToRadians;
        cachedCos = std::cos(radians);
        // The sine is taken of the negated angle, so positive degrees turn clockwise with y
        // pointing up. For 90 degrees the pair is about (0, -1), and the x axis (1, 0) ends up at
        // (0, -1).
        cachedSin = std::sin(-radians);
        cachedBits = bits;
    }
    cosine = cachedCos;
    sine = cachedSin;
}

} // namespace

using namespace lanes;

// The local transform of a node that turns only about z and has no
// additional transform, built in registers. Every value goes through the
// same operations in the same order as in buildLocalTransformGeneral(), so
// the bits are the same; what is saved is the stores and reloads of whole
// matrices, and in a visit the reload of the local matrix just written.
struct LocalTransform2D {
    static bool applies(const Node& node)
    {
        // Rotation about x or y and the additional transform need full matrix products, which
        // build() leaves out. A new transform input has to be added here as well, unless build()
        // and buildLocalTransformGeneral() both handle it.
        return node._rotationX == 0.0f && node._rotationY == 0.0f && !node._useAdditionalTransform;
    }

    [[gnu::always_inline]] static void build(const Node& node, Lanes (&col)[4])
    {
        float x = node._position.x;
        float y = node._position.y;
        const float z = node._positionZ;
        // Adding the anchor here cancels its subtraction further down when the node is unscaled
        // and unturned, so the position then names the node's origin. With x = 100 and an anchor
        // of 10 points, 110 - 10 gives 100 again. The anchor remains the pivot for scale and
        // rotation.
        if (node._ignoreAnchorPointForPosition) {
            x += node._anchorPointInPoints.x;
            y += node._anchorPointInPoints.y;
        }

        float cx = 1.0f;
        float sx = 0.0f;
        float cy = 1.0f;
        float sy = 0.0f;
        // With both angles zero the identity values above stand, so unrotated nodes skip the
        // trigonometry and leave the cached angles as they are.
        if (node._rotationZ_X != 0.0f || node._rotationZ_Y != 0.0f) {
            rotationTrig(node._rotationZ_X, cx, sx, node._trigX.degreeBits, node._trigX.cosine, node._trigX.sine);
            rotationTrig(node._rotationZ_Y, cy, sy, node._trigY.degreeBits, node._trigY.cosine, node._trigY.sine);
        }

        const bool needsSkew = node._skewX != 0.0f || node._skewY != 0.0f;
        const float ax = node._anchorPointInPoints.x;
        const float ay = node._anchorPointInPoints.y;
        const bool anchored = !node._anchorPointInPoints.equals(Vec2::ZERO);
        // Skew changes the first two columns, so with skew the anchor shift has to wait until
        // after the skew product below.
        if (!needsSkew && anchored) {
            // Moves the origin so that the scaled and turned anchor lands on the position. With
            // position (100, 50), anchor (10, 20), scale 1 and 90 degrees, x becomes 100 - 20 = 80
            // and y becomes 50 + 10 = 60; the anchor then maps to (80 + 20, 60 - 10) = (100, 50).
            x += -cy * ax * node._scaleX + sx * ay * node._scaleY;
            y += -sy * ax * node._scaleX - cx * ay * node._scaleY;
        }

        // The x column uses the angle from _rotationZ_Y and the y column the angle from
        // _rotationZ_X. Equal angles give a plain rotation; different ones slant the two axes
        // against each other.
        col[0] = Lanes{cy * node._scaleX, sy * node._scaleX, 0.0f, 0.0f};
        col[1] = Lanes{-sx * node._scaleY, cx * node._scaleY, 0.0f, 0.0f};
        col[2] = Lanes{0.0f, 0.0f, node._scaleZ, 0.0f};
        col[3] = Lanes{x, y, z, 1.0f};

        if (needsSkew) {
            // Times the skew matrix: the identity with tan(skew y) in row 0,
            // column 1 and tan(skew x) in row 1, column 0.
            const float tanY = std::tan(node._skewY * kDegreesToRadians);
            const float tanX = std::tan(node._skewX * kDegreesToRadians);
            // All four products read the old columns, so the results wait in c0 to c3. Writing
            // col[0] at once would feed the changed column into the next product.
            const Lanes c0 = combineColumns(col, Lanes{1.0f, tanX, 0.0f, 0.0f});
            const Lanes c1 = combineColumns(col, Lanes{tanY, 1.0f, 0.0f, 0.0f});
            const Lanes c2 = combineColumns(col, Lanes{0.0f, 0.0f, 1.0f, 0.0f});
            const Lanes c3 = combineColumns(col, Lanes{0.0f, 0.0f, 0.0f, 1.0f});
            col[0] = c0;
            col[1] = c1;
            col[2] = c2;
            col[3] = c3;
            if (anchored) {
                // The same anchor shift as in the case without skew, now taken from the skewed
                // columns, which already include scale and rotation.
                col[3][0] += -col[0][0] * ax - col[1][0] * ay;
                col[3][1] += -col[0][1] * ax - col[1][1] * ay;
            }
        }
    }

    static void store(const Lanes (&col)[4], Mat4* to)
    {
        for (int i = 0; i < 4; ++i) {
            storeColumn(to->m + 4 * i, col[i]);
        }
    }

    // Rebuilds the node's local transform and writes parentTransform x it
    // as the model-view transform.
    [[gnu::always_inline]] static void visit(Node& node, const Mat4& parentTransform)
    {
        Lanes local[4];
        build(node, local);
        store(local, &node._transform);
        // _inverseDirty stays as it is, so getParentToNodeTransform() still recomputes the inverse
        // when someone asks for it.
        node._transformDirty = false;
        const Lanes parent[4] = {loadColumn(parentTransform.m + 0), loadColumn(parentTransform.m + 4),
                                 loadColumn(parentTransform.m + 8), loadColumn(parentTransform.m + 12)};
        // Each column goes straight to the node, not through a copy on the stack.
        float* modelView = node._modelViewTransform.m;
        for (int i = 0; i < 4; ++i) {
            storeColumn(modelView + 4 * i, combineColumns(parent, local[i]));
        }
    }
};

Node* Node::create()
{
    return autoreleasedIfInitialised(new Node());
}

Node::Node()
    : _rotationZ_X(0.0f),
      _rotationZ_Y(0.0f),
      _scaleX(1.0f),
      _scaleY(1.0f),
      _scaleZ(1.0f),
      _positionZ(0.0f),
      _transformDirty(true),
      _inverseDirty(true),
      _transformUpdated(true),
      _visible(true),
      _displayedOpacity(255),
      _realOpacity(255),
      _cascadeOpacityEnabled(false),
      _useAdditionalTransform(false),
      _skewX(0.0f),
      _skewY(0.0f),
      _rotationX(0.0f),
      _rotationY(0.0f),
      _ignoreAnchorPointForPosition(false),
      _reorderChildDirty(false),
      _running(false),
      _cascadeColorEnabled(false),
      _globalZOrder(0.0f),
      _eventDispatcher(RunningLoop::current().eventDispatcher),
      _parent(nullptr),
      _localZOrder(0),
      _orderOfArrival(0),
      _displayedColor(Color3B::WHITE),
      _realColor(Color3B::WHITE),
      _tag(INVALID_TAG),
      _userData(nullptr),
      _userObject(nullptr),
      _scheduler(RunningLoop::current().scheduler),
      _actionManager(RunningLoop::current().actionManager),
      _isTransitionFinished(false),
      _isBeingRemoved(false),
      _updateScriptHandler(0),
      _scriptType(kScriptTypeNone),
      _componentContainer(nullptr),
      _glProgramState(nullptr)
{
    // The node holds its own reference to each of the three services. The setters that replace
    // them and the destructor give these references back.
    KT_SAFE_RETAIN(_scheduler);
    KT_SAFE_RETAIN(_actionManager);
    KT_SAFE_RETAIN(_eventDispatcher);
    if (ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine()) {
        // Read once, at construction: a node made while there is no engine keeps kScriptTypeNone
        // and later sends no life-cycle events to scripts.
        _scriptType = engine->getScriptType();
    }
}

namespace {

// The nodes whose last release a walk in progress on this thread held back,
// in the order they were dropped.
std::vector<Node*>& heldBackNodes()
{
    // One list for each thread, so the walk on one thread does not hold back releases into the
    // list of another and no lock is needed.
    static thread_local std::vector<Node*> nodes;
    return nodes;
}

} // namespace

void Node::release()
{
    // Returning here skips the base release, so the reference is still owed. releaseHeldBack()
    // pays it by calling release() again once the walk is over.
    if (holdBackLastRelease()) {
        return;
    }
    Ref::release();
}

void Node::holdBack()
{
    heldBackNodes().push_back(this);
}

void Node::releaseHeldBack()
{
    // No walk is in progress now, so these releases are made at once; a
    // destructor that walks again holds back into a fresh list.
    std::vector<Node*>& held = heldBackNodes();
    // The batch is swapped out before it is walked, because a release can destroy a node whose
    // destructor pushes more nodes. Those land in the emptied list, not in the vector being
    // iterated, and the outer loop takes them on its next pass.
    while (!held.empty()) {
        std::vector<Node*> batch;
        batch.swap(held);
        for (Node* node : batch) {
            node->release();
        }
    }
}

Node::~Node()
{
    if (_updateScriptHandler != 0) {
        if (ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine()) {
            engine->removeScriptHandler(_updateScriptHandler);
        }
        _updateScriptHandler = 0;
    }

    KT_SAFE_RELEASE_NULL(_userObject);

    // A child that is also referenced elsewhere outlives this node, so its raw parent pointer must
    // be cleared before the list lets go of it. No exit or cleanup events are sent from here.
    for (Node* child : _children) {
        child->_parent = nullptr;
    }

    if (_componentContainer != nullptr) {
        // The components are removed while the container and this node still exist, before the
        // container itself is deleted.
        removeAllComponents();
        delete _componentContainer;
        _componentContainer = nullptr;
    }

    KT_SAFE_RELEASE_NULL(_glProgramState);
    KT_SAFE_RELEASE_NULL(_actionManager);
    KT_SAFE_RELEASE_NULL(_scheduler);

    if (_eventDispatcher != nullptr) {
        // Listeners are registered under this node's address, so they have to go before that
        // address becomes invalid, and before the reference that may be the dispatcher's last one
        // is dropped.
        _eventDispatcher->removeEventListenersForTarget(this, false);
        _eventDispatcher->release();
        _eventDispatcher = nullptr;
    }
    // The child list releases the children as it goes.
}

std::string Node::getDescription() const
{
    char text[64];
    std::snprintf(text, sizeof(text), "<Node | Tag = %d", _tag);
    return text;
}

// ---- ordering ---------------------------------------------------------------

void Node::setLocalZOrder(int localZOrder)
{
    // Setting the same value changes nothing. In particular the node keeps its order of arrival,
    // whereas a real change makes reorderChild() hand out a new one.
    if (localZOrder == _localZOrder) {
        return;
    }
    _localZOrder = localZOrder;
    if (_parent != nullptr) {
        _parent->reorderChild(this, localZOrder);
    }
    if (_eventDispatcher != nullptr) {
        // The dispatcher is told even when there is no parent, since it keeps its own ordering
        // state for the node.
        _eventDispatcher->setDirtyForNode(this);
    }
}

void Node::setGlobalZOrder(float globalZOrder)
{
    if (globalZOrder == _globalZOrder) {
        return;
    }
    _globalZOrder = globalZOrder;
    // Unlike a change of the local z order, this does not mark the parent's child list for
    // sorting.
    if (_eventDispatcher != nullptr) {
        _eventDispatcher->setDirtyForNode(this);
    }
}

void Node::setOrderOfArrival(int orderOfArrival)
{
    // A refused value leaves the former order of arrival in place. Zero is accepted.
    if (orderOfArrival < 0) {
        cpp_log("error", "Node::setOrderOfArrival: Invalid orderOfArrival\n");
        return;
    }
    _orderOfArrival = orderOfArrival;
}

void Node::takeOrderOfArrival(Node* child)
{
    // The addition below is done unsigned because signed overflow is undefined in C++. After
    // 2147483647 the counter continues at -2147483648.
    const int32_t taken = s_globalOrderOfArrival;
    // Wraps at 32 bits; a wrapped (negative) value is refused by the setter.
    s_globalOrderOfArrival = static_cast<int32_t>(static_cast<uint32_t>(taken) + 1u);
    child->setOrderOfArrival(taken);
}

// ---- tree -------------------------------------------------------------------

void Node::addChild(Node* child)
{
    // The test has to come before the forwarding call, whose arguments already read the child's z
    // order and tag.
    if (child == nullptr) {
        return;
    }
    addChild(child, child->getLocalZOrder(), child->getTag());
}

void Node::addChild(Node* child, int localZOrder)
{
    if (child == nullptr) {
        return;
    }
    addChild(child, localZOrder, child->getTag());
}

bool Node::isAncestorOrSelf(const Node* node) const
{
    // Climbs from this node to the root, so the cost is the depth of the node and not the size of
    // the tree. Called with a child about to be added, a match means that the child is this node
    // or lies above it.
    for (const Node* cursor = this; cursor != nullptr; cursor = cursor->_parent) {
        if (cursor == node) {
            return true;
        }
    }
    return false;
}

void Node::addChild(Node* child, int localZOrder, int tag)
{
    // A child that already has a parent is ignored without a message. To move a node, remove it
    // from its old parent first.
    if (child == nullptr || child->_parent != nullptr) {
        return;
    }
    if (isAncestorOrSelf(child)) {
        // The tree would become a loop.
        cpp_log("error", "Node::addChild: a node can't become a child of itself or of its descendant\n");
        return;
    }

    if (_children.empty()) {
        _children.reserve(4);
    }
    // Makes the next visit report a change to the children. Without it, a child last drawn under
    // another parent could keep its old model-view matrix when nothing else moved.
    _transformUpdated = true;
    _reorderChildDirty = true;
    _children.pushBack(child);
    child->_setLocalZOrder(localZOrder);
    child->_tag = tag;
    child->setParent(this);
    takeOrderOfArrival(child);

    // onEnter() can run scripts that drop the last outside reference to this node, and the cascade
    // code below still reads its members.
    RetainScope keepThis(this);
    // If this node is not running, the child is left alone here; the onEnter() of this node enters
    // it later.
    if (_running) {
        RetainScope keepChild(child);
        child->onEnter();
        // The second event is sent only if the parent's own transition is over. The parent test
        // covers an enter handler that removed the child again.
        if (_isTransitionFinished && child->_parent == this) {
            child->onEnterTransitionDidFinish();
        }
    }
    // Recomputes this node and then its children, which is how the new child picks up the
    // inherited colour. The opacity follows the same way below.
    if (_cascadeColorEnabled) {
        updateCascadeColor();
    }
    if (_cascadeOpacityEnabled) {
        updateCascadeOpacity();
    }
}

Node* Node::getChildByTag(int tag) const
{
    if (tag == INVALID_TAG) {
        cpp_log("error", "Node::getChildByTag: Invalid tag\n");
        return nullptr;
    }
    // Looks at direct children only and returns the first match in list order. With duplicate tags
    // the answer can therefore change after the children are sorted.
    for (Node* child : _children) {
        if (child != nullptr && child->_tag == tag) {
            return child;
        }
    }
    return nullptr;
}

EventNode* Node::getEventChildAt(ssize_t index) const
{
    // An index outside the list yields null, so a caller may count upwards until it gets null.
    if (index < 0 || index >= _children.size()) {
        return nullptr;
    }
    return _children.begin()[index];
}

void Node::removeFromParent()
{
    removeFromParentAndCleanup(true);
}

void Node::removeFromParentAndCleanup(bool cleanup)
{
    if (_parent != nullptr) {
        // This may drop the last reference to the node, so nothing after the call may touch its
        // members.
        _parent->removeChild(this, cleanup);
    }
}

void Node::removeChild(Node* child, bool cleanup)
{
    // A script asking again, from the child's own exit or cleanup event, for a
    // removal already in progress changes nothing: the removal under way ends it.
    if (child == nullptr || _children.empty() || child->_isBeingRemoved) {
        return;
    }
    // A node that is not in this list is ignored, so passing another parent's child changes
    // nothing.
    if (_children.getIndex(child) >= 0) {
        detachChild(child, cleanup);
    }
}

void Node::detachChild(Node* child, bool doCleanup)
{
    // The exit and cleanup events reach scripts, which may change this tree:
    // keep both nodes alive and find the child again afterwards.
    RetainScope keepThis(this);
    RetainScope keepChild(child);

    // Set for as long as the events run. removeChild() and removeAllChildrenWithCleanup() both
    // test it, so the child does not get its exit events a second time from a nested request.
    child->_isBeingRemoved = true;
    if (_running) {
        // The events come first, while the child still has its parent, so handlers can still look
        // up the tree. A node that is not running sends no exit events.
        child->onExitTransitionDidStart();
        child->onExit();
    }
    // Without cleanup, the child's actions and scheduled calls are merely paused by onExit() and
    // resume when it is added to a running tree again. With cleanup they are dropped.
    if (doCleanup) {
        child->cleanup();
    }
    child->_isBeingRemoved = false;
    // A handler may already have changed the parent; a parent other than this node must not be
    // overwritten.
    if (child->_parent == this) {
        child->setParent(nullptr);
    }
    // The index is looked up after the events, since a handler that adds, removes or sorts
    // children makes an earlier index worthless. The erase drops the list's reference, and
    // keepChild holds the child until the end of the method.
    const ssize_t index = _children.getIndex(child);
    if (index >= 0) {
        _children.erase(index);
    }
}

void Node::removeChildByTag(int tag, bool cleanup)
{
    if (tag == INVALID_TAG) {
        cpp_log("error", "Node::removeChildByTag: Invalid tag\n");
        return;
    }
    Node* child = getChildByTag(tag);
    if (child == nullptr) {
        cpp_log("error", "kite: removeChildByTag(tag = %d): child not found!", tag);
        return;
    }
    removeChild(child, cleanup);
}

void Node::removeAllChildren()
{
    removeAllChildrenWithCleanup(true);
}

void Node::removeAllChildrenWithCleanup(bool cleanup)
{
    if (_children.empty()) {
        return;
    }
    // The walk runs over this copy, because handlers may change _children while it goes on.
    const ChildSnapshot removed(_children);

    for (Node* child : removed) {
        if (child->_parent != this || child->_isBeingRemoved) {
            continue;  // already taken away by an earlier child's script
        }
        // The same order as in detachChild(): flag, exit events, cleanup, flag off, parent
        // cleared. The list itself is left for the end, so that the common case needs one clear()
        // and no separate erases.
        child->_isBeingRemoved = true;
        if (_running) {
            child->onExitTransitionDidStart();
            child->onExit();
        }
        if (cleanup) {
            child->cleanup();
        }
        child->_isBeingRemoved = false;
        if (child->_parent == this) {
            child->setParent(nullptr);
        }
    }

    // Equal means the same nodes in the same order, so everything in the list was handled. If A's
    // exit handler added C to the list A, B, it is now A, B, C; the comparison fails and the loop
    // below erases A and B but leaves C.
    if (std::equal(_children.begin(), _children.end(), removed.begin(), removed.end())) {
        _children.clear();
        return;
    }
    // Scripts changed the list during the walk: drop only the entries the
    // walk removed, the first of each child. A child a script added back
    // meanwhile was appended, so its newer entry stays.
    for (Node* child : removed) {
        const ssize_t index = _children.getIndex(child);
        // A child that a script had already taken out is no longer found, and there is nothing
        // left to erase for it.
        if (index >= 0) {
            _children.erase(index);
        }
    }
}

void Node::reorderChild(Node* child, int localZOrder)
{
    if (child == nullptr) {
        cpp_log("error", "Node::reorderChild: child can't be null\n");
        return;
    }
    // Nothing moves yet. The list is sorted at the next sortAllChildren(), so several reorders
    // between two visits cost a single sort.
    _reorderChildDirty = true;
    takeOrderOfArrival(child);
    child->_setLocalZOrder(localZOrder);
}

void Node::sortAllChildren()
{
    // visit() calls this every time, and the flag keeps that cheap when no child was added or
    // reordered since the last sort.
    if (!_reorderChildDirty) {
        return;
    }
    sortByDrawingOrder(_children);
    _reorderChildDirty = false;
}

void Node::setUserObject(Ref* userObject)
{
    // The new object is retained before the old one is released. If both are the same object, the
    // opposite order could destroy it in between.
    KT_SAFE_RETAIN(userObject);
    KT_SAFE_RELEASE(_userObject);
    _userObject = userObject;
}

// ---- life cycle -------------------------------------------------------------

void Node::sendNodeEvent(int eventType)
{
    ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine();
    if (engine == nullptr) {
        return;
    }
    int action = eventType;
    // The data points at a local variable, so the receiver may use it only until sendEvent()
    // returns.
    ScriptEventObjectData data(this, &action);
    ScriptEvent event(kNodeEvent, &data);
    engine->sendEvent(&event);
}

void Node::onEnter()
{
    // Cleared first, so a child added between this event and the end of the transition gets
    // onEnter() but not the transition event; the walk in onEnterTransitionDidFinish() delivers
    // that one.
    _isTransitionFinished = false;
    const ChildSnapshot children(_children);
    for (Node* child : children) {
        if (child->_parent == this) {
            child->onEnter();
        }
    }
    // A child that a handler added meanwhile was not entered by addChild
    // (this node is not running yet): enter it now, like the others.
    for (bool entered = true; entered;) {
        entered = false;
        const ChildSnapshot current(_children);
        for (Node* child : current) {
            if (child->_parent == this && !child->_running) {
                child->onEnter();
                entered = true;
            }
        }
    }
    // The node's own timers, actions and listeners start after those of its children, and the
    // script event goes last, when the whole subtree is running.
    resume();
    _running = true;
    if (_scriptType == kScriptTypeLua) {
        sendNodeEvent(kNodeOnEnter);
    }
}

void Node::onEnterTransitionDidFinish()
{
    // Set before the walk. A child that a handler adds meanwhile to this running node is not in
    // the snapshot, and addChild() sees the flag and sends it this event itself, so it arrives
    // once.
    _isTransitionFinished = true;
    const ChildSnapshot children(_children);
    for (Node* child : children) {
        if (child->_parent == this) {
            child->onEnterTransitionDidFinish();
        }
    }
    if (_scriptType == kScriptTypeLua) {
        sendNodeEvent(kNodeOnEnterTransitionDidFinish);
    }
}

void Node::onExitTransitionDidStart()
{
    // Children come before the node's own script event, as in the other enter and exit events.
    const ChildSnapshot children(_children);
    for (Node* child : children) {
        if (child->_parent == this) {
            child->onExitTransitionDidStart();
        }
    }
    if (_scriptType == kScriptTypeLua) {
        sendNodeEvent(kNodeOnExitTransitionDidStart);
    }
}

void Node::onExit()
{
    pause();
    // Cleared before the children are told, so a child that a handler adds during the walk is not
    // entered into a subtree that is shutting down.
    _running = false;
    const ChildSnapshot children(_children);
    for (Node* child : children) {
        if (child->_parent == this) {
            child->onExit();
        }
    }
    if (_scriptType == kScriptTypeLua) {
        sendNodeEvent(kNodeOnExit);
    }
}

void Node::cleanup()
{
    // The cleanup handler of a script may release the node, while the walk over the children still
    // needs it.
    RetainScope keepThis(this);
    if (_actionManager != nullptr) {
        _actionManager->removeAllActionsFromTarget(this);
    }
    if (_scheduler != nullptr) {
        _scheduler->unscheduleAllForTarget(this);
    }
    // This event goes to every script type except none, whereas the enter and exit events are sent
    // for Lua alone. Here the node comes before its children.
    if (_scriptType != kScriptTypeNone) {
        sendNodeEvent(kNodeOnCleanup);
    }
    const ChildSnapshot children(_children);
    for (Node* child : children) {
        if (child->_parent == this) {
            child->cleanup();
        }
    }
}

void Node::pause()
{
    // Affects this node alone. On the way out of the scene each child pauses itself in its own
    // onExit().
    if (_scheduler != nullptr) {
        _scheduler->pauseTarget(this);
    }
    if (_actionManager != nullptr) {
        _actionManager->pauseTarget(this);
    }
    if (_eventDispatcher != nullptr) {
        _eventDispatcher->pauseEventListenersForTarget(this, false);
    }
}

void Node::resume()
{
    if (_scheduler != nullptr) {
        _scheduler->resumeTarget(this);
    }
    if (_actionManager != nullptr) {
        _actionManager->resumeTarget(this);
    }
    if (_eventDispatcher != nullptr) {
        _eventDispatcher->resumeEventListenersForTarget(this, false);
    }
}

void Node::setEventDispatcher(EventDispatcher* dispatcher)
{
    if (dispatcher == _eventDispatcher) {
        return;
    }
    if (_eventDispatcher != nullptr) {
        // Listeners are not carried over to the new dispatcher; whoever needs them registers them
        // again. They are removed while the old dispatcher is still held.
        _eventDispatcher->removeEventListenersForTarget(this, false);
    }
    KT_SAFE_RETAIN(dispatcher);
    KT_SAFE_RELEASE(_eventDispatcher);
    _eventDispatcher = dispatcher;
}

void Node::setScheduler(Scheduler* scheduler)
{
    if (scheduler == _scheduler) {
        return;
    }
    if (_scheduler != nullptr) {
        // Scheduled calls are dropped, not moved to the new scheduler, so update and timers have
        // to be scheduled again after the change.
        _scheduler->unscheduleAllForTarget(this);
    }
    KT_SAFE_RETAIN(scheduler);
    KT_SAFE_RELEASE(_scheduler);
    _scheduler = scheduler;
}

// ---- transform inputs ---------------------------------------------------------

void Node::markTransformChanged()
{
    // Three flags, because three different readers clear them. The first makes the local matrix be
    // rebuilt, the second the inverse, and the third makes the next visit recompute the model-view
    // matrix and report a change to the children. Asking for the local matrix between frames
    // clears the first but not the third.
    _transformDirty = true;
    _inverseDirty = true;
    _transformUpdated = true;
}

void Node::setScaleX(float scaleX)
{
    if (_scaleX == scaleX) {
        return;
    }
    _scaleX = scaleX;
    markTransformChanged();
}

void Node::setScaleY(float scaleY)
{
    if (_scaleY == scaleY) {
        return;
    }
    _scaleY = scaleY;
    markTransformChanged();
}

void Node::setScaleZ(float scaleZ)
{
    if (_scaleZ == scaleZ) {
        return;
    }
    _scaleZ = scaleZ;
    markTransformChanged();
}

void Node::setScale(float scale)
{
    if (_scaleX == scale) {
        return;
    }
    _scaleX = _scaleY = _scaleZ = scale;
    markTransformChanged();
}

float Node::getScale() const
{
    // Unequal scales are logged, yet the x scale is still returned.
    if (_scaleX != _scaleY) {
        cpp_log("error", "Node::getScale: ScaleX != ScaleY. Don't know which one to return\n");
    }
    return _scaleX;
}

void Node::setScale(float scaleX, float scaleY)
{
    if (_scaleX == scaleX && _scaleY == scaleY) {
        return;
    }
    _scaleX = scaleX;
    _scaleY = scaleY;
    markTransformChanged();
}

void Node::setPosition(const Vec2& position)
{
    if (_position.equals(position)) {
        return;
    }
    _position = position;
    markTransformChanged();
}

void Node::setPosition(float x, float y)
{
    setPosition(Vec2(x, y));
}

void Node::getPosition(float* x, float* y) const
{
    *x = _position.x;
    *y = _position.y;
}

void Node::setPositionX(float x)
{
    // Goes through setPosition(), which compares and marks the change in one place.
    setPosition(Vec2(x, _position.y));
}

void Node::setPositionY(float y)
{
    setPosition(Vec2(_position.x, y));
}

void Node::setPosition3D(const Vec3& position)
{
    _positionZ = position.z;
    setPosition(Vec2(position.x, position.y));
}

void Node::setPositionZ(float positionZ)
{
    if (_positionZ == positionZ) {
        return;
    }
    markTransformChanged();
    _positionZ = positionZ;
    // A new z position also becomes the global z order: setPositionZ(3) makes _globalZOrder 3 and
    // so marks the node in the event dispatcher.
    setGlobalZOrder(positionZ);
}

void Node::setSkewX(float skewX)
{
    if (_skewX == skewX) {
        return;
    }
    _skewX = skewX;
    markTransformChanged();
}

void Node::setSkewY(float skewY)
{
    if (_skewY == skewY) {
        return;
    }
    _skewY = skewY;
    markTransformChanged();
}

void Node::setAnchorPoint(const Vec2& anchorPoint)
{
    if (_anchorPoint.equals(anchorPoint)) {
        return;
    }
    _anchorPoint = anchorPoint;
    // Keeps _anchorPointInPoints equal to content size times anchor; setContentSize() does the
    // same from the other side. A size of 200 x 100 with an anchor of (0.5, 0.5) gives (100, 50).
    _anchorPointInPoints = Vec2(_contentSize.width * _anchorPoint.x, _contentSize.height * _anchorPoint.y);
    markTransformChanged();
}

void Node::setContentSize(const Size& contentSize)
{
    if (_contentSize.equals(contentSize)) {
        return;
    }
    _contentSize = contentSize;
    _anchorPointInPoints = Vec2(_contentSize.width * _anchorPoint.x, _contentSize.height * _anchorPoint.y);
    markTransformChanged();
}

void Node::setVisible(bool visible)
{
    if (visible == _visible) {
        return;
    }
    _visible = visible;
    // A hidden node is skipped by visit(), so it misses the changes its parent reported meanwhile.
    // Marking it when it is shown again makes the next visit recompute the model-view matrices of
    // the node and its subtree.
    if (_visible) {
        markTransformChanged();
    }
}

void Node::setRotation(float rotation)
{
    if (_rotationZ_X == rotation) {
        return;
    }
    _rotationZ_X = _rotationZ_Y = rotation;
    markTransformChanged();
}

float Node::getRotation() const
{
    // When the two angles differ there is no single rotation; that is logged and the x angle is
    // returned.
    if (_rotationZ_X != _rotationZ_Y) {
        cpp_log("error", "Node::getRotation: RotationX != RotationY. Don't know which one to return\n");
    }
    return _rotationZ_X;
}

void Node::setRotation3D(const Vec3& rotation)
{
    if (_rotationX == rotation.x && _rotationY == rotation.y && _rotationZ_X == rotation.z) {
        return;
    }
    _rotationX = rotation.x;
    _rotationY = rotation.y;
    _rotationZ_X = _rotationZ_Y = rotation.z;
    markTransformChanged();
}

Vec3 Node::getRotation3D() const
{
    if (_rotationZ_X != _rotationZ_Y) {
        cpp_log("error", "Node::getRotation3D: _rotationZ_X != _rotationZ_Y. Don't know which one to return\n");
    }
    return Vec3(_rotationX, _rotationY, _rotationZ_X);
}

void Node::setRotationSkewX(float rotationX)
{
    if (_rotationZ_X == rotationX) {
        return;
    }
    // This angle feeds only the y column of the local matrix. Set to 30 with the other angle at 0
    // and scale 1, the x axis stays (1, 0) while the y axis becomes about (0.5, 0.87).
    _rotationZ_X = rotationX;
    markTransformChanged();
}

void Node::setRotationSkewY(float rotationY)
{
    if (_rotationZ_Y == rotationY) {
        return;
    }
    _rotationZ_Y = rotationY;
    markTransformChanged();
}

void Node::ignoreAnchorPointForPosition(bool ignore)
{
    if (ignore == _ignoreAnchorPointForPosition) {
        return;
    }
    _ignoreAnchorPointForPosition = ignore;
    markTransformChanged();
}

// ---- transforms -----------------------------------------------------------------

const Mat4& Node::getNodeToParentTransform() const
{
    // Rebuilding on demand means any number of setter calls between two reads costs one rebuild.
    // The result is a reference to the member, so its contents change with a later rebuild; copy
    // it to keep a value.
    if (!_transformDirty) {
        return _transform;
    }
    // Both branches must give the same matrix for a node that qualifies for the first, since which
    // one runs depends only on whether rotation about x or y or an additional transform is set.
    if (LocalTransform2D::applies(*this)) {
        Lanes local[4];
        LocalTransform2D::build(*this, local);
        LocalTransform2D::store(local, &_transform);
    } else {
        buildLocalTransformGeneral();
    }
    _transformDirty = false;
    return _transform;
}

void Node::buildLocalTransformGeneral() const
{
    float x = _position.x;
    float y = _position.y;
    const float z = _positionZ;
    if (_ignoreAnchorPointForPosition) {
        x += _anchorPointInPoints.x;
        y += _anchorPointInPoints.y;
    }

    float cx = 1.0f;
    float sx = 0.0f;
    float cy = 1.0f;
    float sy = 0.0f;
    if (_rotationZ_X != 0.0f || _rotationZ_Y != 0.0f) {
        rotationTrig(_rotationZ_X, cx, sx, _trigX.degreeBits, _trigX.cosine, _trigX.sine);
        rotationTrig(_rotationZ_Y, cy, sy, _trigY.degreeBits, _trigY.cosine, _trigY.sine);
    }

    const bool needsSkew = _skewX != 0.0f || _skewY != 0.0f;
    const float ax = _anchorPointInPoints.x;
    const float ay = _anchorPointInPoints.y;
    if (!needsSkew && !_anchorPointInPoints.equals(Vec2::ZERO)) {
        x += -cy * ax * _scaleX + sx * ay * _scaleY;
        y += -sy * ax * _scaleX - cx * ay * _scaleY;
    }

    // All sixteen values are written anew, so nothing is left over from the previous build. The
    // pointer keeps naming the live matrix after the products below, because they are assigned
    // into _transform itself.
    float* m = _transform.m;
    m[0] = cy * _scaleX;
    m[1] = sy * _scaleX;
    m[2] = 0.0f;
    m[3] = 0.0f;
    m[4] = -sx * _scaleY;
    m[5] = cx * _scaleY;
    m[6] = 0.0f;
    m[7] = 0.0f;
    m[8] = 0.0f;
    m[9] = 0.0f;
    m[10] = _scaleZ;
    m[11] = 0.0f;
    m[12] = x;
    m[13] = y;
    m[14] = z;
    m[15] = 1.0f;

    // The products put each new factor on the right, so a point meets the factors in reverse:
    // additional transform, skew, rotation about x, rotation about y, then the matrix built above.
    // Reordering these blocks changes the result.
    if (_rotationY != 0.0f) {
        Mat4 rotation;
        Mat4::createRotationY(_rotationY * kDegreesToRadians, &rotation);
        _transform = _transform * rotation;
    }
    if (_rotationX != 0.0f) {
        Mat4 rotation;
        Mat4::createRotationX(_rotationX * kDegreesToRadians, &rotation);
        _transform = _transform * rotation;
    }

    if (needsSkew) {
        Mat4 skew;
        // The matrix is stored by columns, so m[4] adds a share of y to x. A _skewY of 45 gives a
        // tangent of about 1, which takes (0, 10) to (10, 10).
        skew.m[4] = std::tan(_skewY * kDegreesToRadians);  // row 0, column 1
        skew.m[1] = std::tan(_skewX * kDegreesToRadians);  // row 1, column 0
        _transform = _transform * skew;
        if (!_anchorPointInPoints.equals(Vec2::ZERO)) {
            // Reads the columns after the skew product, so that the anchor as it is finally placed
            // is what lands on the position.
            m[12] += -m[0] * ax - m[4] * ay;
            m[13] += -m[1] * ax - m[5] * ay;
        }
    }

    if (_useAdditionalTransform) {
        _transform = _transform * _additionalTransform;
    }
}

AffineTransform Node::getNodeToParentAffineTransform() const
{
    AffineTransform result;
    GLToCGAffine(getNodeToParentTransform().m, &result);
    return result;
}

void Node::setNodeToParentTransform(const Mat4& transform)
{
    _transform = transform;
    // The given matrix stands until a setter marks the transform as changed or a visit forces a
    // rebuild; then it is replaced by one built from the fields. Position, scale and rotation are
    // not updated to match it.
    _transformDirty = false;
    _transformUpdated = true;
    // A cached inverse belongs to the transform just replaced.
    _inverseDirty = true;
}

const Mat4& Node::getParentToNodeTransform() const
{
    if (_inverseDirty) {
        // The local transform is brought up to date first, so the inverse
        // never belongs to a transform that a setter already changed.
        _inverse = getNodeToParentTransform().getInversed();
        _inverseDirty = false;
    }
    return _inverse;
}

AffineTransform Node::getParentToNodeAffineTransform() const
{
    AffineTransform result;
    GLToCGAffine(getParentToNodeTransform().m, &result);
    return result;
}

Mat4 Node::getNodeToWorldTransform() const
{
    Mat4 result = getNodeToParentTransform();
    for (const Node* ancestor = _parent; ancestor != nullptr; ancestor = ancestor->_parent) {
        // The ancestor's matrix goes on the left, because a point passes through the node's own
        // transform first and the root's last.
        result = ancestor->getNodeToParentTransform() * result;
    }
    return result;
}

AffineTransform Node::getNodeToWorldAffineTransform() const
{
    AffineTransform result = getNodeToParentAffineTransform();
    for (const Node* ancestor = _parent; ancestor != nullptr; ancestor = ancestor->_parent) {
        // Takes the transform applied first as its first argument, so the operands stand the other
        // way round than in the matrix product of getNodeToWorldTransform().
        result = AffineTransformConcat(result, ancestor->getNodeToParentAffineTransform());
    }
    return result;
}

Mat4 Node::getWorldToNodeTransform() const
{
    // The product up to the root and its inverse are computed anew on each call, so convert many
    // points with one fetched matrix instead of calling convertToNodeSpace() for each.
    return getNodeToWorldTransform().getInversed();
}

AffineTransform Node::getWorldToNodeAffineTransform() const
{
    return AffineTransformInvert(getNodeToWorldAffineTransform());
}

void Node::setAdditionalTransform(const AffineTransform& additionalTransform)
{
    CGAffineToGL(additionalTransform, _additionalTransform.m);
    // With this flag set the node no longer qualifies for LocalTransform2D and its local matrix is
    // built by the general method.
    _useAdditionalTransform = true;
    markTransformChanged();
}

void Node::setAdditionalTransform(Mat4* additionalTransform)
{
    // Null turns the additional transform off, so the node can take the shorter path again.
    // Otherwise the matrix is copied and the caller may change or free its own afterwards.
    if (additionalTransform == nullptr) {
        _useAdditionalTransform = false;
    } else {
        _additionalTransform = *additionalTransform;
        _useAdditionalTransform = true;
    }
    markTransformChanged();
}

Mat4 Node::transform(const Mat4& parentTransform)
{
    // Returns the product without storing it, so _modelViewTransform keeps its value from the last
    // visit.
    return parentTransform * getNodeToParentTransform();
}

void Node::updateTransform()
{
    RetainScope keepThis(this);
    // Computes nothing for this node and just passes the call down. The size is read again in each
    // round and the child is kept alive, since an override may change the list.
    for (ssize_t i = 0; i < _children.size(); ++i) {
        Node* child = _children.begin()[i];
        RetainScope keepChild(child);
        child->updateTransform();
    }
}

Vec2 Node::convertToNodeSpace(const Vec2& worldPoint) const
{
    const Mat4 toNode = getWorldToNodeTransform();
    // The point is taken to lie at z = 0, and the z of the result is dropped.
    Vec3 point(worldPoint.x, worldPoint.y, 0.0f);
    toNode.transformPoint(&point);
    return Vec2(point.x, point.y);
}

Vec2 Node::convertToWorldSpace(const Vec2& nodePoint) const
{
    const Mat4 toWorld = getNodeToWorldTransform();
    Vec3 point(nodePoint.x, nodePoint.y, 0.0f);
    toWorld.transformPoint(&point);
    return Vec2(point.x, point.y);
}

Vec2 Node::convertToNodeSpaceAR(const Vec2& worldPoint) const
{
    // Moves the origin of the result from the node's corner to its anchor. For an unscaled node at
    // (100, 50) with an anchor of (100, 50) points and no parent, world (130, 60) is (130, 60) in
    // node space and (30, 10) from the anchor.
    return convertToNodeSpace(worldPoint) - _anchorPointInPoints;
}

Vec2 Node::convertToWorldSpaceAR(const Vec2& nodePoint) const
{
    return convertToWorldSpace(nodePoint + _anchorPointInPoints);
}

Vec2 Node::convertTouchToNodeSpace(Touch* touch) const
{
    // The touch must not be null; it is read without a test.
    return convertToNodeSpace(touch->getLocation());
}

Vec2 Node::convertTouchToNodeSpaceAR(Touch* touch) const
{
    return convertToNodeSpaceAR(touch->getLocation());
}

Rect Node::getBoundingBox() const
{
    const Rect rect(0.0f, 0.0f, _contentSize.width, _contentSize.height);
    // The result is in the parent's space and covers the node's own content size, not its
    // children. It is the upright box around the transformed corners: a 100 x 40 node turned by 90
    // degrees gives one of 40 x 100.
    return RectApplyAffineTransform(rect, getNodeToParentAffineTransform());
}

Scene* Node::getScene()
{
    return _parent != nullptr ? _parent->getScene() : nullptr;
}

// ---- drawing --------------------------------------------------------------------

struct Node::VisitSteps {
    [[gnu::always_inline]] static bool enter(Node* node, const Mat4& parentTransform, bool parentTransformUpdated,
                                             VisitTransform::Option option, MatrixStack* stack)
    {
        // Either cause is enough: something above moved, or this node itself changed since its
        // last visit. If neither holds, the model-view matrix from the last visit is still right
        // and no matrix work is done.
        const bool dirty = parentTransformUpdated || node->_transformUpdated;
        if (dirty) {
            // Marks the local matrix as outdated, so the getNodeToParentTransform() call below
            // rebuilds it even though no setter was used.
            if (option == VisitTransform::RebuildLocal) {
                node->_transformDirty = true;
            }
            // Builds the local matrix and multiplies it by the parent in one go. A clean local
            // matrix takes the other branch, which reuses it.
            if (option == VisitTransform::Cached && node->_transformDirty && LocalTransform2D::applies(*node)) {
                LocalTransform2D::visit(*node, parentTransform);
            } else {
                // parentTransform x the local transform, written in place.
                Mat4::multiply(parentTransform, node->getNodeToParentTransform(), &node->_modelViewTransform);
            }
        }
        // Cleared once the change has gone into the matrix. The returned value carries it on to
        // the children, so it is not lost for them.
        node->_transformUpdated = false;
        if (stack != nullptr) {
            // Pushed even when nothing changed, because leave() pops without knowing that and the
            // two must balance.
            stack->pushMatrix(MatrixStackType::MODELVIEW, node->_modelViewTransform);
        }
        return dirty;
    }

    [[gnu::always_inline]] static void leave(MatrixStack* stack)
    {
        if (stack != nullptr) {
            stack->popMatrix(MatrixStackType::MODELVIEW);
        }
    }

    // Pops when gone, also when a script error unwinds the visit.
    struct Leave {
        MatrixStack* stack;
        [[gnu::always_inline]] ~Leave() { leave(stack); }
    };
};

Node::VisitTransform::VisitTransform(Node* node, const Mat4& parentTransform, bool parentTransformUpdated,
                                     Option option)
    : _stack(RunningLoop::current().matrixStack),
      _dirty(VisitSteps::enter(node, parentTransform, parentTransformUpdated, option, _stack))
{
}

Node::VisitTransform::~VisitTransform()
{
    VisitSteps::leave(_stack);
}

void Node::visit(Renderer* renderer, const Mat4& parentTransform, bool parentTransformUpdated)
{
    // Skips the children as well. The change flag stays set and nothing is pushed, so the return
    // needs no matching pop.
    if (!_visible) {
        return;
    }
    // As a VisitTransform does, inlined.
    MatrixStack* const stack = RunningLoop::current().matrixStack;
    const bool dirty = VisitSteps::enter(this, parentTransform, parentTransformUpdated, VisitTransform::Cached, stack);
    // Declared right after the push, so it pops on both ways out below, and only after the node
    // and its children have been drawn.
    const VisitSteps::Leave leave{stack};

    if (_children.empty()) {
        draw(renderer, _modelViewTransform, dirty);
        return;
    }
    // Sorting comes before the snapshot, so the walk sees the new order within the same visit.
    sortAllChildren();
    ChildSnapshot(_children).visitAround(this, renderer, _modelViewTransform, dirty,
                                         [&] { draw(renderer, _modelViewTransform, dirty); });
}

void Node::visit()
{
    const MatrixStack* stack = RunningLoop::current().matrixStack;
    // The entry point for a visit without arguments starts from whatever model-view matrix is on
    // top of the stack, or from the identity if there is no stack. Passing true makes the whole
    // visible subtree recompute its matrices.
    const Mat4 parentTransform = stack != nullptr ? stack->getMatrix(MatrixStackType::MODELVIEW) : Mat4::IDENTITY;
    visit(Renderer::getCurrent(), parentTransform, true);
}

void Node::draw(Renderer*, const Mat4&, bool)
{
}

void Node::draw()
{
    draw(Renderer::getCurrent(), _modelViewTransform, true);
}

// ---- colour and opacity -----------------------------------------------------------

void Node::setOpacity(uint8_t opacity)
{
    // The real value is what the caller asked for, the displayed one what is left after the
    // parent's share. The call below works out the displayed value again if the parent cascades.
    _displayedOpacity = _realOpacity = opacity;
    updateCascadeOpacity();
}

void Node::updateDisplayedOpacity(uint8_t parentOpacity)
{
    // Scales by the parent and cuts off the fraction: 128 under a parent of 128 gives 16384 / 255
    // = 64.25, stored as 64. A parent value of 255 leaves the real opacity unchanged.
    _displayedOpacity = static_cast<uint8_t>(_realOpacity * parentOpacity / 255.0);
    updateColor();
    // A node that does not cascade ends the walk here, so its descendants are not affected by
    // anything above it.
    if (_cascadeOpacityEnabled) {
        // Indexed: an updateColor override may change the list.
        for (ssize_t i = 0; i < _children.size(); ++i) {
            _children.begin()[i]->updateDisplayedOpacity(_displayedOpacity);
        }
    }
}

void Node::setCascadeOpacityEnabled(bool enabled)
{
    if (_cascadeOpacityEnabled == enabled) {
        return;
    }
    _cascadeOpacityEnabled = enabled;
    if (enabled) {
        updateCascadeOpacity();
    } else {
        disableCascadeOpacity();
    }
}

void Node::updateCascadeOpacity()
{
    uint8_t parentOpacity = 255;
    // The parent counts only if it cascades; otherwise 255 is used, which has no effect on the
    // product.
    if (_parent != nullptr && _parent->isCascadeOpacityEnabled()) {
        parentOpacity = _parent->getDisplayedOpacity();
    }
    updateDisplayedOpacity(parentOpacity);
}

void Node::disableCascadeOpacity()
{
    _displayedOpacity = _realOpacity;
    for (ssize_t i = 0; i < _children.size(); ++i) {
        // Passing 255 takes this node's share out again, so each child falls back to its own real
        // opacity and hands that down if it cascades itself.
        _children.begin()[i]->updateDisplayedOpacity(255);
    }
}

void Node::setColor(const Color3B& color)
{
    _displayedColor = _realColor = color;
    updateCascadeColor();
}

void Node::updateDisplayedColor(const Color3B& parentColor)
{
    // The same scaling as for opacity, for each channel by itself. A red of 200 under a parent red
    // of 100 gives 20000 / 255 = 78.4, stored as 78.
    _displayedColor.r = static_cast<uint8_t>(_realColor.r * parentColor.r / 255.0);
    _displayedColor.g = static_cast<uint8_t>(_realColor.g * parentColor.g / 255.0);
    _displayedColor.b = static_cast<uint8_t>(_realColor.b * parentColor.b / 255.0);
    updateColor();
    if (_cascadeColorEnabled) {
        for (ssize_t i = 0; i < _children.size(); ++i) {
            _children.begin()[i]->updateDisplayedColor(_displayedColor);
        }
    }
}

void Node::setCascadeColorEnabled(bool enabled)
{
    if (_cascadeColorEnabled == enabled) {
        return;
    }
    _cascadeColorEnabled = enabled;
    if (enabled) {
        updateCascadeColor();
    } else {
        disableCascadeColor();
    }
}

void Node::updateCascadeColor()
{
    Color3B parentColor = Color3B::WHITE;
    if (_parent != nullptr && _parent->isCascadeColorEnabled()) {
        parentColor = _parent->getDisplayedColor();
    }
    updateDisplayedColor(parentColor);
}

void Node::disableCascadeColor()
{
    for (ssize_t i = 0; i < _children.size(); ++i) {
        // White leaves the children with their real colours, undoing what this node had passed
        // down.
        _children.begin()[i]->updateDisplayedColor(Color3B::WHITE);
    }
}

// ---- scheduling ---------------------------------------------------------------------

void Node::scheduleUpdate()
{
    scheduleUpdateWithPriority(0);
}

void Node::scheduleUpdateWithPriority(int priority)
{
    if (_scheduler != nullptr) {
        // The last argument registers the update as paused while the node is not running;
        // resume(), called from onEnter(), starts it.
        _scheduler->scheduleUpdate(this, priority, !_running);
    }
}

void Node::scheduleUpdateWithPriorityLua(int handler, int priority)
{
    // Must come before the new handler is stored. It removes whatever handler the field holds, so
    // the other order would throw away the new one.
    unscheduleUpdate();
    _updateScriptHandler = handler;
    if (_scheduler != nullptr) {
        _scheduler->scheduleUpdate(this, priority, !_running);
    }
}

void Node::unscheduleUpdate()
{
    if (_scheduler != nullptr) {
        _scheduler->unscheduleUpdate(this);
    }
    if (_updateScriptHandler != 0) {
        // The field is cleared before the engine is called, so a nested call finds 0 and does not
        // remove the same handler twice.
        const int handler = _updateScriptHandler;
        _updateScriptHandler = 0;
        if (ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine()) {
            engine->removeScriptHandler(handler);
        }
    }
}

void Node::schedule(SEL_SCHEDULE selector, float interval, unsigned int repeat, float delay)
{
    // An interval of 0 is valid, and the shortest overload passes exactly that; negative intervals
    // are refused with a log entry.
    if (selector == nullptr || interval < 0.0f) {
        cpp_log("error", "Node::schedule: Invalid Argument\n");
        return;
    }
    if (_scheduler != nullptr) {
        _scheduler->schedule(selector, this, interval, repeat, delay, !_running);
    }
}

void Node::schedule(SEL_SCHEDULE selector, float interval)
{
    schedule(selector, interval, kRepeatForever, 0.0f);
}

void Node::schedule(SEL_SCHEDULE selector)
{
    schedule(selector, 0.0f, kRepeatForever, 0.0f);
}

void Node::unschedule(SEL_SCHEDULE selector)
{
    if (selector != nullptr && _scheduler != nullptr) {
        _scheduler->unschedule(selector, this);
    }
}

void Node::update(float dt)
{
    // The script handler may drop the last reference to this node, and the component code after it
    // still reads members.
    RetainScope keepThis(this);
    if (_updateScriptHandler != 0) {
        if (ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine()) {
            ScriptScheduleData data(_updateScriptHandler, dt, nullptr);
            ScriptEvent event(kScheduleEvent, &data);
            engine->sendEvent(&event);
        }
    }
    // Tested after the script has run, so components it added or removed are taken into account in
    // the same update. The container can exist and be empty, because removing components does not
    // delete it.
    if (_componentContainer != nullptr && !_componentContainer->isEmpty()) {
        _componentContainer->visit(dt);
    }
}

// ---- actions ------------------------------------------------------------------------

Action* Node::runAction(Action* action)
{
    if (action == nullptr) {
        cpp_log("error", "Node::runAction: action can't be null\n");
        return nullptr;
    }
    if (_actionManager == nullptr) {
        cpp_log("error", "Node::runAction: the node has no action manager\n");
        // The action is returned although it was not started, so a result other than null does not
        // prove that it runs.
        return action;
    }
    // On a node that is not running the action is added paused and starts moving once onEnter()
    // resumes the node.
    _actionManager->addAction(action, this, !_running);
    return action;
}

void Node::stopAllActions()
{
    if (_actionManager != nullptr) {
        _actionManager->removeAllActionsFromTarget(this);
    }
}

void Node::stopAction(Action* action)
{
    if (_actionManager != nullptr) {
        _actionManager->removeAction(action);
    }
}

void Node::stopActionByTag(int tag)
{
    if (tag == INVALID_TAG) {
        cpp_log("error", "Node::stopActionByTag: Invalid tag\n");
        return;
    }
    if (_actionManager != nullptr) {
        _actionManager->removeActionByTag(tag, this);
    }
}

Action* Node::getActionByTag(int tag)
{
    if (tag == INVALID_TAG) {
        cpp_log("error", "Node::getActionByTag: Invalid tag\n");
        return nullptr;
    }
    return _actionManager != nullptr ? _actionManager->getActionByTag(tag, this) : nullptr;
}

ssize_t Node::getNumberOfRunningActions() const
{
    return _actionManager != nullptr ? _actionManager->getNumberOfRunningActionsInTarget(this) : 0;
}

void Node::setActionManager(ActionManagerBase* actionManager)
{
    if (actionManager == _actionManager) {
        return;
    }
    if (_actionManager != nullptr) {
        // Actions in progress end here and are not handed to the new manager.
        _actionManager->removeAllActionsFromTarget(this);
    }
    KT_SAFE_RETAIN(actionManager);
    KT_SAFE_RELEASE(_actionManager);
    _actionManager = actionManager;
}

// ---- GL program state ------------------------------------------------------------------

void Node::setGLProgramState(GLProgramState* glProgramState)
{
    if (glProgramState == _glProgramState) {
        return;
    }
    KT_SAFE_RETAIN(glProgramState);
    KT_SAFE_RELEASE(_glProgramState);
    _glProgramState = glProgramState;
}

void Node::setGLProgramStateChildren(GLProgramState* glProgramState)
{
    // An override may change the tree.
    const ChildSnapshot children(_children);
    for (Node* child : children) {
        // Applies the same state object to the whole subtree, children before parents, so later
        // changes to that object are shared by all of these nodes.
        child->setGLProgramStateChildren(glProgramState);
    }
    setGLProgramState(glProgramState);
}

void Node::setGLProgram(GLProgram* glProgram)
{
    // Compares programs, not states: a node whose state already uses this program keeps that
    // state, with whatever was set on it.
    if (_glProgramState != nullptr && _glProgramState->getGLProgram() == glProgram) {
        return;
    }
    GLProgramState* state = glProgram != nullptr ? GLProgramState::getOrCreateWithGLProgram(glProgram) : nullptr;
    // Retained before the old state is released, in case both are the same object. A null program
    // leaves the node without a state.
    KT_SAFE_RETAIN(state);
    KT_SAFE_RELEASE(_glProgramState);
    _glProgramState = state;
}

GLProgram* Node::getGLProgram() const
{
    return _glProgramState != nullptr ? _glProgramState->getGLProgram() : nullptr;
}

// ---- components -----------------------------------------------------------------------

bool Node::addComponent(Component* component)
{
    if (_componentContainer == nullptr) {
        // Created with the first component, so nodes without any carry just a null pointer. Once
        // made, the container stays until the destructor, even if it becomes empty.
        _componentContainer = new ComponentContainer(this);
    }
    return _componentContainer->add(component);
}

bool Node::removeComponent(const std::string& name)
{
    // Without a container there is nothing to remove, which is reported as false like a failed
    // removal.
    return _componentContainer != nullptr && _componentContainer->remove(name);
}

void Node::removeAllComponents()
{
    if (_componentContainer != nullptr) {
        _componentContainer->removeAll();
    }
}

Component* Node::getComponent(const std::string& name)
{
    return _componentContainer != nullptr ? _componentContainer->get(name) : nullptr;
}

} // namespace kite
