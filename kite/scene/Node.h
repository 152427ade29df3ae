#pragma once
// The scene-graph base class: an ordered list of retained children with a
// weak link to the parent, tags, two z-orders, and the enter/exit life cycle
// with the node events it sends to the script engine.

#include "kite/foundation/EventNode.h"
#include "kite/foundation/Geometry.h"
#include "kite/foundation/Mat4.h"
#include "kite/foundation/RefVector.h"
#include "kite/foundation/Types.h"
#include "kite/foundation/Vec2.h"

#include <cstdint>
#include <string>

namespace kite {

class EventDispatcher;
class Scheduler;

class Node : public EventNode {
public:
    static const int INVALID_TAG = -1;

    static Node* create();

    // Where new nodes find the engine's shared scheduler and event dispatcher
    // (not retained here; each node retains its own). Null leaves new nodes
    // without one.
    static void setDefaultScheduler(Scheduler* scheduler);
    static void setDefaultEventDispatcher(EventDispatcher* dispatcher);

    ~Node() override;

    // "<Node | Tag = %d" with the tag.
    virtual std::string getDescription() const;

    // ---- ordering ----
    // Stores z; a parent re-sorts this node above its siblings of the same z.
    virtual void setLocalZOrder(int localZOrder);
    virtual void setZOrder(int localZOrder) { setLocalZOrder(localZOrder); }
    // Stores z and nothing else.
    virtual void _setLocalZOrder(int localZOrder) { _localZOrder = localZOrder; }
    int getLocalZOrder() const override { return _localZOrder; }
    virtual int getZOrder() const { return getLocalZOrder(); }
    virtual void setGlobalZOrder(float globalZOrder);
    float getGlobalZOrder() const override { return _globalZOrder; }

    int getOrderOfArrival() const { return _orderOfArrival; }
    // A negative value is refused (with an error log).
    void setOrderOfArrival(int orderOfArrival);

    // ---- tree ----
    virtual void addChild(Node* child);
    virtual void addChild(Node* child, int localZOrder);
    virtual void addChild(Node* child, int localZOrder, int tag);
    virtual Node* getChildByTag(int tag) const;
    virtual Vector<Node*>& getChildren() { return _children; }
    virtual const Vector<Node*>& getChildren() const { return _children; }
    ssize_t getChildrenCount() const override { return _children.size(); }
    virtual void setParent(Node* parent) { _parent = parent; }
    virtual Node* getParent() { return _parent; }
    virtual const Node* getParent() const { return _parent; }
    virtual void removeFromParent();
    virtual void removeFromParentAndCleanup(bool cleanup);
    virtual void removeChild(Node* child, bool cleanup = true);
    virtual void removeChildByTag(int tag, bool cleanup = true);
    virtual void removeAllChildren();
    virtual void removeAllChildrenWithCleanup(bool cleanup);
    // Gives the child a new order of arrival and z; does not check that the
    // child is one of this node's.
    virtual void reorderChild(Node* child, int localZOrder);
    // Sorts the children by local z-order, then order of arrival, when a change
    // asked for it.
    virtual void sortAllChildren();

    virtual int getTag() const { return _tag; }
    virtual void setTag(int tag) { _tag = tag; }
    virtual void* getUserData() { return _userData; }
    virtual const void* getUserData() const { return _userData; }
    virtual void setUserData(void* userData) { _userData = userData; }
    virtual Ref* getUserObject() { return _userObject; }
    virtual const Ref* getUserObject() const { return _userObject; }
    // Retained.
    virtual void setUserObject(Ref* userObject);

    // ---- life cycle ----
    bool isRunning() const override { return _running; }
    virtual void onEnter();
    virtual void onEnterTransitionDidFinish();
    virtual void onExit();
    virtual void onExitTransitionDidStart();
    // Stops this node's timers and those of its subtree.
    virtual void cleanup();

    // Pause or resume this node's timers and event listeners.
    virtual void pause();
    virtual void resume();

    virtual void setEventDispatcher(EventDispatcher* dispatcher);
    virtual EventDispatcher* getEventDispatcher() const { return _eventDispatcher; }
    virtual void setScheduler(Scheduler* scheduler);
    virtual Scheduler* getScheduler() { return _scheduler; }
    virtual const Scheduler* getScheduler() const { return _scheduler; }

    virtual bool init() { return true; }

    EventNode* getEventChildAt(ssize_t index) const override;

protected:
    Node();

    void detachChild(Node* child, bool doCleanup);
    // Hands node event number eventType to the installed script engine.
    void sendNodeEvent(int eventType);
    // Takes the next value of the global order of arrival for child.
    static void takeOrderOfArrival(Node* child);
    bool isAncestorOrSelf(const Node* node) const;

    float _rotationX;
    float _rotationY;
    float _rotationZ_X;
    float _rotationZ_Y;
    float _scaleX;
    float _scaleY;
    float _scaleZ;
    Vec2 _position;
    float _positionZ;
    float _skewX;
    float _skewY;
    Vec2 _anchorPointInPoints;
    Vec2 _anchorPoint;
    Size _contentSize;
    Mat4 _modelViewTransform;
    Mat4 _transform;
    bool _transformDirty;
    Mat4 _inverse;
    bool _inverseDirty;
    Mat4 _additionalTransform;
    bool _useAdditionalTransform;
    bool _transformUpdated;

    int _localZOrder;
    float _globalZOrder;

    Vector<Node*> _children;
    Node* _parent;          // not retained
    int _tag;
    void* _userData;        // not owned
    Ref* _userObject;       // retained

    int _orderOfArrival;

    Scheduler* _scheduler;                // retained
    EventDispatcher* _eventDispatcher;    // retained

    bool _running;
    bool _visible;
    bool _ignoreAnchorPointForPosition;
    bool _reorderChildDirty;
    bool _isTransitionFinished;
    bool _isBeingRemoved;  // between the start and end of its removal from the parent

    int _updateScriptHandler;  // Lua handler id run on every update; 0 = none
    int _scriptType;           // the script engine's type when this node was made

    uint8_t _displayedOpacity;
    uint8_t _realOpacity;
    Color3B _displayedColor;
    Color3B _realColor;
    bool _cascadeColorEnabled;
    bool _cascadeOpacityEnabled;

    // The process-wide order of arrival, starting at 1.
    static int32_t s_globalOrderOfArrival;
};

} // namespace kite
