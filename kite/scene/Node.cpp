#include "kite/scene/Node.h"

#include "kite/foundation/EventDispatcher.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/Scheduler.h"
#include "kite/foundation/ScriptSupport.h"

#include <algorithm>
#include <cstdio>

namespace kite {

int32_t Node::s_globalOrderOfArrival = 1;

namespace {
Scheduler* s_defaultScheduler = nullptr;
EventDispatcher* s_defaultEventDispatcher = nullptr;

// Keeps a node alive while it calls out to code that may release it.
class RetainScope {
public:
    explicit RetainScope(Ref* object) : _object(object) { _object->retain(); }
    ~RetainScope() { _object->release(); }
    RetainScope(const RetainScope&) = delete;
    RetainScope& operator=(const RetainScope&) = delete;

private:
    Ref* _object;
};
} // namespace

void Node::setDefaultScheduler(Scheduler* scheduler)
{
    s_defaultScheduler = scheduler;
}

void Node::setDefaultEventDispatcher(EventDispatcher* dispatcher)
{
    s_defaultEventDispatcher = dispatcher;
}

Node* Node::create()
{
    auto* node = new Node();
    if (node->init()) {
        node->autorelease();
        return node;
    }
    delete node;
    return nullptr;
}

Node::Node()
    : _rotationX(0.0f),
      _rotationY(0.0f),
      _rotationZ_X(0.0f),
      _rotationZ_Y(0.0f),
      _scaleX(1.0f),
      _scaleY(1.0f),
      _scaleZ(1.0f),
      _positionZ(0.0f),
      _skewX(0.0f),
      _skewY(0.0f),
      _transformDirty(true),
      _inverseDirty(true),
      _useAdditionalTransform(false),
      _transformUpdated(true),
      _localZOrder(0),
      _globalZOrder(0.0f),
      _parent(nullptr),
      _tag(INVALID_TAG),
      _userData(nullptr),
      _userObject(nullptr),
      _orderOfArrival(0),
      _scheduler(s_defaultScheduler),
      _eventDispatcher(s_defaultEventDispatcher),
      _running(false),
      _visible(true),
      _ignoreAnchorPointForPosition(false),
      _reorderChildDirty(false),
      _isTransitionFinished(false),
      _isBeingRemoved(false),
      _updateScriptHandler(0),
      _scriptType(kScriptTypeNone),
      _displayedOpacity(255),
      _realOpacity(255),
      _displayedColor(Color3B::WHITE),
      _realColor(Color3B::WHITE),
      _cascadeColorEnabled(false),
      _cascadeOpacityEnabled(false)
{
    KT_SAFE_RETAIN(_scheduler);
    KT_SAFE_RETAIN(_eventDispatcher);
    if (ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine()) {
        _scriptType = engine->getScriptType();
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

    for (Node* child : _children) {
        child->_parent = nullptr;
    }

    KT_SAFE_RELEASE_NULL(_scheduler);

    if (_eventDispatcher != nullptr) {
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
    if (localZOrder == _localZOrder) {
        return;
    }
    _localZOrder = localZOrder;
    if (_parent != nullptr) {
        _parent->reorderChild(this, localZOrder);
    }
    if (_eventDispatcher != nullptr) {
        _eventDispatcher->setDirtyForNode(this);
    }
}

void Node::setGlobalZOrder(float globalZOrder)
{
    if (globalZOrder == _globalZOrder) {
        return;
    }
    _globalZOrder = globalZOrder;
    if (_eventDispatcher != nullptr) {
        _eventDispatcher->setDirtyForNode(this);
    }
}

void Node::setOrderOfArrival(int orderOfArrival)
{
    if (orderOfArrival < 0) {
        cpp_log("error", "Node::setOrderOfArrival: Invalid orderOfArrival\n");
        return;
    }
    _orderOfArrival = orderOfArrival;
}

void Node::takeOrderOfArrival(Node* child)
{
    const int32_t taken = s_globalOrderOfArrival;
    // Wraps at 32 bits; a wrapped (negative) value is refused by the setter.
    s_globalOrderOfArrival = static_cast<int32_t>(static_cast<uint32_t>(taken) + 1u);
    child->setOrderOfArrival(taken);
}

// ---- tree -------------------------------------------------------------------

void Node::addChild(Node* child)
{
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
    for (const Node* cursor = this; cursor != nullptr; cursor = cursor->_parent) {
        if (cursor == node) {
            return true;
        }
    }
    return false;
}

void Node::addChild(Node* child, int localZOrder, int tag)
{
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
    _transformUpdated = true;
    _reorderChildDirty = true;
    _children.pushBack(child);
    child->_setLocalZOrder(localZOrder);
    child->_tag = tag;
    child->setParent(this);
    takeOrderOfArrival(child);

    if (_running) {
        RetainScope keepThis(this);
        RetainScope keepChild(child);
        child->onEnter();
        if (_isTransitionFinished && child->_parent == this) {
            child->onEnterTransitionDidFinish();
        }
    }
}

Node* Node::getChildByTag(int tag) const
{
    if (tag == INVALID_TAG) {
        cpp_log("error", "Node::getChildByTag: Invalid tag\n");
        return nullptr;
    }
    for (Node* child : _children) {
        if (child != nullptr && child->_tag == tag) {
            return child;
        }
    }
    return nullptr;
}

EventNode* Node::getEventChildAt(ssize_t index) const
{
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

    child->_isBeingRemoved = true;
    if (_running) {
        child->onExitTransitionDidStart();
        child->onExit();
    }
    if (doCleanup) {
        child->cleanup();
    }
    child->_isBeingRemoved = false;
    if (child->_parent == this) {
        child->setParent(nullptr);
    }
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
    RetainScope keepThis(this);
    const Vector<Node*> removed(_children);  // retained for the length of the walk

    for (Node* child : removed) {
        if (child->_parent != this || child->_isBeingRemoved) {
            continue;  // already taken away by an earlier child's script
        }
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

    if (_children.equals(removed)) {
        _children.clear();
        return;
    }
    // Scripts changed the list during the walk: drop only the entries the
    // walk removed, the first of each child. A child a script added back
    // meanwhile was appended, so its newer entry stays.
    for (Node* child : removed) {
        const ssize_t index = _children.getIndex(child);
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
    _reorderChildDirty = true;
    takeOrderOfArrival(child);
    child->_setLocalZOrder(localZOrder);
}

void Node::sortAllChildren()
{
    if (!_reorderChildDirty) {
        return;
    }
    std::stable_sort(_children.begin(), _children.end(), [](Node* a, Node* b) {
        const int za = a->getLocalZOrder();
        const int zb = b->getLocalZOrder();
        return za < zb || (za == zb && a->_orderOfArrival < b->_orderOfArrival);
    });
    _reorderChildDirty = false;
}

void Node::setUserObject(Ref* userObject)
{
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
    ScriptEventObjectData data(static_cast<void*>(this), &action);
    ScriptEvent event(kNodeEvent, &data);
    engine->sendEvent(&event);
}

void Node::onEnter()
{
    RetainScope keepThis(this);
    _isTransitionFinished = false;
    const Vector<Node*> children(_children);
    for (Node* child : children) {
        if (child->_parent == this) {
            child->onEnter();
        }
    }
    resume();
    _running = true;
    if (_scriptType == kScriptTypeLua) {
        sendNodeEvent(kNodeOnEnter);
    }
}

void Node::onEnterTransitionDidFinish()
{
    RetainScope keepThis(this);
    _isTransitionFinished = true;
    const Vector<Node*> children(_children);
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
    RetainScope keepThis(this);
    const Vector<Node*> children(_children);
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
    RetainScope keepThis(this);
    pause();
    _running = false;
    const Vector<Node*> children(_children);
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
    RetainScope keepThis(this);
    if (_scheduler != nullptr) {
        _scheduler->unscheduleAllForTarget(this);
    }
    if (_scriptType != kScriptTypeNone) {
        sendNodeEvent(kNodeOnCleanup);
    }
    const Vector<Node*> children(_children);
    for (Node* child : children) {
        if (child->_parent == this) {
            child->cleanup();
        }
    }
}

void Node::pause()
{
    if (_scheduler != nullptr) {
        _scheduler->pauseTarget(this);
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
        _scheduler->unscheduleAllForTarget(this);
    }
    KT_SAFE_RETAIN(scheduler);
    KT_SAFE_RELEASE(_scheduler);
    _scheduler = scheduler;
}

} // namespace kite
