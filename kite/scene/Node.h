#pragma once
// The scene-graph base class: an ordered list of retained children with a
// weak link to the parent, tags, two z-orders, the enter/exit life cycle with
// the node events it sends to the script engine, the local transform and the
// per-frame visit, cascading colour and opacity, and the hooks through which
// the scheduler, the action manager, the event dispatcher and components
// reach a node. A new node joins the running loop's scheduler, action manager
// and event dispatcher.

#include "kite/foundation/AffineTransform.h"
#include "kite/foundation/EventNode.h"
#include "kite/foundation/Geometry.h"
#include "kite/foundation/Mat4.h"
#include "kite/foundation/RefVector.h"
#include "kite/foundation/Scheduler.h"
#include "kite/foundation/Types.h"
#include "kite/foundation/Vec2.h"
#include "kite/foundation/Vec3.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace kite {

class Action;
class ActionManagerBase;
class Component;
class ComponentContainer;
class EventDispatcher;
class GLProgram;
class GLProgramState;
class MatrixStack;
class Renderer;
class Scene;
class Scheduler;
class Touch;

class Node : public EventNode {
public:
    static constexpr int INVALID_TAG = -1;

    static Node* create();

    ~Node() override;

    // While a walk over children is in progress on this thread, a node's
    // last release is held back until the outermost walk ends: a node that
    // a handler takes away (or drops in any other way) lives until then, so
    // the walks need not retain the nodes they pass.
    void release() override;

    // Marks a walk over children as in progress on this thread for its
    // lifetime; an error that unwinds the walk ends it too. When the
    // outermost walk ends, the releases held back during it are made.
    class WalkScope {
    public:
        WalkScope() noexcept { ++t_walksInProgress; }
        ~WalkScope()
        {
            if (--t_walksInProgress == 0) {
                releaseHeldBack();
            }
        }
        WalkScope(const WalkScope&) = delete;
        WalkScope& operator=(const WalkScope&) = delete;
    };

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

    // ---- transform inputs ----
    virtual void setScaleX(float scaleX);
    virtual float getScaleX() const { return _scaleX; }
    virtual void setScaleY(float scaleY);
    virtual float getScaleY() const { return _scaleY; }
    virtual void setScaleZ(float scaleZ);
    virtual float getScaleZ() const { return _scaleZ; }
    virtual void setScale(float scale);
    // Scale x; logs when the x and y scales differ.
    virtual float getScale() const;
    virtual void setScale(float scaleX, float scaleY);
    virtual void setPosition(const Vec2& position);
    virtual const Vec2& getPosition() const { return _position; }
    virtual void setPosition(float x, float y);
    virtual void getPosition(float* x, float* y) const;
    virtual void setPositionX(float x);
    virtual float getPositionX() const { return _position.x; }
    virtual void setPositionY(float y);
    virtual float getPositionY() const { return _position.y; }
    // Stores z directly (no flags, no global z-order), then the 2D position.
    virtual void setPosition3D(const Vec3& position);
    virtual Vec3 getPosition3D() const { return Vec3(_position.x, _position.y, _positionZ); }
    // Also makes z the global z-order.
    virtual void setPositionZ(float positionZ);
    virtual void setVertexZ(float vertexZ) { setPositionZ(vertexZ); }
    virtual float getPositionZ() const { return _positionZ; }
    virtual float getVertexZ() const { return getPositionZ(); }
    virtual void setSkewX(float skewX);
    virtual float getSkewX() const { return _skewX; }
    virtual void setSkewY(float skewY);
    virtual float getSkewY() const { return _skewY; }
    virtual void setAnchorPoint(const Vec2& anchorPoint);
    virtual const Vec2& getAnchorPoint() const { return _anchorPoint; }
    virtual const Vec2& getAnchorPointInPoints() const { return _anchorPointInPoints; }
    virtual void setContentSize(const Size& contentSize);
    virtual const Size& getContentSize() const { return _contentSize; }
    virtual void setVisible(bool visible);
    virtual bool isVisible() const { return _visible; }
    // Degrees, clockwise.
    virtual void setRotation(float rotation);
    // The z angle applied to x; logs when the two z angles differ.
    virtual float getRotation() const;
    virtual void setRotation3D(const Vec3& rotation);
    virtual Vec3 getRotation3D() const;
    virtual void setRotationSkewX(float rotationX);
    virtual void setRotationX(float rotationX) { setRotationSkewX(rotationX); }
    virtual float getRotationSkewX() const { return _rotationZ_X; }
    virtual float getRotationX() const { return getRotationSkewX(); }
    virtual void setRotationSkewY(float rotationY);
    virtual void setRotationY(float rotationY) { setRotationSkewY(rotationY); }
    virtual float getRotationSkewY() const { return _rotationZ_Y; }
    virtual float getRotationY() const { return getRotationSkewY(); }
    virtual void ignoreAnchorPointForPosition(bool ignore);
    virtual bool isIgnoreAnchorPointForPosition() const { return _ignoreAnchorPointForPosition; }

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

    // ---- drawing ----
    // Computes the model-view matrix when this node or an ancestor moved,
    // keeps the running loop's model-view stack in step (when it has one),
    // and draws this node between
    // its children of negative and of other z-orders. Invisible nodes and
    // their subtrees are skipped. Children that handlers remove during the
    // walk are not visited; children they add are visited from the next frame.
    virtual void visit(Renderer* renderer, const Mat4& parentTransform, bool parentTransformUpdated);
    // From the running loop's model-view matrix with the current renderer.
    virtual void visit();
    // Queues this node's render commands; the base node draws nothing.
    virtual void draw(Renderer* renderer, const Mat4& transform, bool transformUpdated);
    virtual void draw();
    virtual Scene* getScene();
    virtual Rect getBoundingBox() const;
    virtual Rect boundingBox() const { return getBoundingBox(); }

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

    // ---- scheduling ----
    void scheduleUpdate();
    void scheduleUpdateWithPriority(int priority);
    // Replaces the Lua update handler (the old one is released).
    void scheduleUpdateWithPriorityLua(int handler, int priority);
    void unscheduleUpdate();
    void schedule(SEL_SCHEDULE selector, float interval, unsigned int repeat, float delay);
    void schedule(SEL_SCHEDULE selector, float interval);
    void schedule(SEL_SCHEDULE selector);
    void unschedule(SEL_SCHEDULE selector);
    // Runs the Lua update handler, then the components.
    virtual void update(float dt);

    // ---- actions ----
    Action* runAction(Action* action);
    void stopAllActions();
    void stopAction(Action* action);
    void stopActionByTag(int tag);
    Action* getActionByTag(int tag);
    ssize_t getNumberOfRunningActions() const;
    virtual void setActionManager(ActionManagerBase* actionManager);
    virtual ActionManagerBase* getActionManager() { return _actionManager; }
    virtual const ActionManagerBase* getActionManager() const { return _actionManager; }

    // ---- transforms ----
    // Children's updateTransform; the base node has nothing of its own.
    virtual void updateTransform();
    virtual const Mat4& getNodeToParentTransform() const;
    virtual AffineTransform getNodeToParentAffineTransform() const;
    virtual void setNodeToParentTransform(const Mat4& transform);
    virtual AffineTransform nodeToParentTransform() const { return getNodeToParentAffineTransform(); }
    virtual const Mat4& getParentToNodeTransform() const;
    virtual AffineTransform getParentToNodeAffineTransform() const;
    virtual AffineTransform parentToNodeTransform() const { return getParentToNodeAffineTransform(); }
    virtual Mat4 getNodeToWorldTransform() const;
    virtual AffineTransform getNodeToWorldAffineTransform() const;
    virtual AffineTransform nodeToWorldTransform() const { return getNodeToWorldAffineTransform(); }
    virtual Mat4 getWorldToNodeTransform() const;
    virtual AffineTransform getWorldToNodeAffineTransform() const;
    virtual AffineTransform worldToNodeTransform() const { return getWorldToNodeAffineTransform(); }

    // ---- GL program state ----
    GLProgramState* getGLProgramState() const { return _glProgramState; }
    virtual void setGLProgramState(GLProgramState* glProgramState);
    // The whole subtree first (children in list order), then this node.
    virtual void setGLProgramStateChildren(GLProgramState* glProgramState);
    // Takes the shared state of the program; the program of the current state, or null.
    virtual void setGLProgram(GLProgram* glProgram);
    GLProgram* getGLProgram() const;

    // ---- components ----
    virtual bool addComponent(Component* component);
    virtual bool removeComponent(const std::string& name);
    virtual void removeAllComponents();
    Component* getComponent(const std::string& name);

    // ---- colour and opacity ----
    virtual uint8_t getOpacity() const { return _realOpacity; }
    virtual uint8_t getDisplayedOpacity() const { return _displayedOpacity; }
    virtual void setOpacity(uint8_t opacity);
    virtual void updateDisplayedOpacity(uint8_t parentOpacity);
    virtual bool isCascadeOpacityEnabled() const { return _cascadeOpacityEnabled; }
    virtual void setCascadeOpacityEnabled(bool enabled);
    virtual const Color3B& getColor() const { return _realColor; }
    virtual const Color3B& getDisplayedColor() const { return _displayedColor; }
    virtual void setColor(const Color3B& color);
    virtual void updateDisplayedColor(const Color3B& parentColor);
    virtual bool isCascadeColorEnabled() const { return _cascadeColorEnabled; }
    virtual void setCascadeColorEnabled(bool enabled);
    virtual void setOpacityModifyRGB(bool) {}
    virtual bool isOpacityModifyRGB() const { return false; }

    virtual bool init() { return true; }

    virtual void updateCascadeOpacity();
    virtual void disableCascadeOpacity();
    virtual void updateCascadeColor();
    virtual void disableCascadeColor();
    // Called after the displayed colour or opacity changed.
    virtual void updateColor() {}

    // ---- conversions between spaces ----
    Vec2 convertToNodeSpace(const Vec2& worldPoint) const;
    Vec2 convertToWorldSpace(const Vec2& nodePoint) const;
    Vec2 convertToNodeSpaceAR(const Vec2& worldPoint) const;
    Vec2 convertToWorldSpaceAR(const Vec2& nodePoint) const;
    Vec2 convertTouchToNodeSpace(Touch* touch) const;
    Vec2 convertTouchToNodeSpaceAR(Touch* touch) const;

    // parentTransform x the local transform.
    Mat4 transform(const Mat4& parentTransform);
    // Copies (affine form) or a matrix; null stops using the additional transform.
    void setAdditionalTransform(const AffineTransform& additionalTransform);
    void setAdditionalTransform(Mat4* additionalTransform);
    const Mat4& getModelViewTransform() const { return _modelViewTransform; }

    EventNode* getEventChildAt(ssize_t index) const override;

    // Called by every release override of a node class before it counts
    // down: true when this was the last reference and a walk is in
    // progress, in which case the reference now belongs to the held-back
    // list and must not be dropped.
    bool holdBackLastRelease()
    {
        if (referenceCount != 1 || t_walksInProgress == 0) {
            return false;
        }
        holdBack();
        return true;
    }

protected:

    Node();

    void detachChild(Node* child, bool doCleanup);
    // Hands node event number eventType to the installed script engine.
    void sendNodeEvent(int eventType);
    // Takes the next value of the global order of arrival for child.
    static void takeOrderOfArrival(Node* child);
    // Sorts nodes by local z-order, then order of arrival, keeping the order
    // of equal ones: the order every list of children is drawn in.
    template <typename Nodes>
    static void sortByDrawingOrder(Nodes& nodes)
    {
        std::stable_sort(nodes.begin(), nodes.end(), [](const Node* a, const Node* b) { return drawsBefore(a, b); });
    }
    static bool drawsBefore(const Node* a, const Node* b)
    {
        return a->_localZOrder < b->_localZOrder ||
               (a->_localZOrder == b->_localZOrder && a->_orderOfArrival < b->_orderOfArrival);
    }
    // The start and the end of every visit. Made, it brings the node's
    // model-view transform up to date when the node or an ancestor moved and
    // pushes it on the running loop's model-view stack (when there is one);
    // gone, it pops that matrix, also when a script error unwinds the visit.
    // dirty() is what the children get as parentTransformUpdated. With
    // RebuildLocal, a moved node also rebuilds its local transform, for nodes
    // whose local transform hangs on more than the setters mark. With Cached,
    // a node whose local transform is a plain 2D one (no turn about x or y, no
    // additional transform) builds it and the model-view product in registers
    // rather than through getNodeToParentTransform(): a class that overrides
    // that function visits with RebuildLocal.
    class VisitTransform {
    public:
        enum Option { Cached, RebuildLocal };
        VisitTransform(Node* node, const Mat4& parentTransform, bool parentTransformUpdated, Option option = Cached);
        ~VisitTransform();
        VisitTransform(const VisitTransform&) = delete;
        VisitTransform& operator=(const VisitTransform&) = delete;
        bool dirty() const { return _dirty; }

    private:
        MatrixStack* _stack;
        bool _dirty;
    };
    // The work of VisitTransform's making and going, written once (in
    // Node.cpp) and inlined into Node::visit, which every plain node runs.
    struct VisitSteps;
    bool isAncestorOrSelf(const Node* node) const;
    // Builds the local transform from the inputs through the general (3D)
    // path, whatever they are, into _transform; leaves the dirty flag alone.
    // Plain 2D inputs give the same bits through the 2D path.
    void buildLocalTransformGeneral() const;
    // Sets transform dirty, inverse dirty and transform updated.
    void markTransformChanged();

    // The fields every frame reads and writes come first, in the order the
    // setters, the action steps and the visit use them: the transform inputs
    // with their dirty flags and the opacity in the node's first 64 bytes;
    // in the next 64 the rest of the 2D inputs, the global z-order with the
    // event dispatcher its setter tells (so that setPositionZ touches only
    // these two lines) and the children; then the parent, the ordering and
    // the two matrices the visit computes. Rarely used state follows.
    float _rotationZ_X;
    float _rotationZ_Y;
    float _scaleX;
    float _scaleY;
    float _scaleZ;
    Vec2 _position;
    float _positionZ;
    mutable bool _transformDirty;
    mutable bool _inverseDirty;
    bool _transformUpdated;
    bool _visible;
    uint8_t _displayedOpacity;
    uint8_t _realOpacity;
    bool _cascadeOpacityEnabled;
    bool _useAdditionalTransform;

    float _skewX;
    float _skewY;
    float _rotationX;
    float _rotationY;
    Vec2 _anchorPointInPoints;
    bool _ignoreAnchorPointForPosition;
    bool _reorderChildDirty;
    bool _running;
    bool _cascadeColorEnabled;
    float _globalZOrder;
    EventDispatcher* _eventDispatcher;    // retained
    Vector<Node*> _children;

    Node* _parent;          // not retained
    int _localZOrder;
    int _orderOfArrival;
    Mat4 _modelViewTransform;
    mutable Mat4 _transform;
    // The last rotation angles (bit patterns of the degrees) the local
    // transform turned into a cosine and a sine, with those two: a transform
    // rebuilt for a move or a scale does not compute them again.
    struct RotationTrig {
        uint32_t degreeBits = 0x7fc00000u;  // a NaN: no angle yet
        float cosine = 1.0f;
        float sine = 0.0f;
    };
    mutable RotationTrig _trigX;
    mutable RotationTrig _trigY;

    Vec2 _anchorPoint;
    Size _contentSize;
    mutable Mat4 _inverse;
    Mat4 _additionalTransform;

    Color3B _displayedColor;
    Color3B _realColor;
    int _tag;
    void* _userData;        // not owned
    Ref* _userObject;       // retained

    Scheduler* _scheduler;                // retained
    ActionManagerBase* _actionManager;    // retained

    bool _isTransitionFinished;
    bool _isBeingRemoved;  // between the start and end of its removal from the parent

    int _updateScriptHandler;  // Lua handler id run on every update; 0 = none
    int _scriptType;           // the script engine's type when this node was made

    ComponentContainer* _componentContainer;  // owned; made by the first addComponent
    GLProgramState* _glProgramState;          // retained; null until one is set

    // The process-wide order of arrival, starting at 1.
    static int32_t s_globalOrderOfArrival;

    // Walks over children in progress on this thread.
    static inline thread_local constinit unsigned t_walksInProgress = 0;
    // Moves this node's last reference to the held-back list.
    void holdBack();
    // Makes the releases held back during the walks that just ended.
    static void releaseHeldBack();

    friend struct LocalTransform2D;
};

} // namespace kite
