#pragma once
// A layer that shows a clipped window (the view) onto a larger node (the
// container): one finger drags the container, a drag that moved ends in a
// per-frame fling that bounces back inside the limits, two fingers zoom it.
// Scrolling and zooming are reported to one delegate. Main thread only.

#include "kite/actions/ActionTween.h"
#include "kite/foundation/Geometry.h"
#include "kite/foundation/Vec2.h"
#include "kite/renderer/RenderCommand.h"
#include "kite/scene/Layer.h"

#include <string>
#include <vector>

namespace kite {
class EventListenerTouchOneByOne;
}

namespace kite::extension {

class ScrollView;

class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView* view) = 0;
    virtual void scrollViewDidZoom(ScrollView* view) = 0;
};

class ScrollView : public Layer, public ActionTweenDelegate {
public:
    enum class Direction : int {
        NONE = -1,
        HORIZONTAL = 0,
        VERTICAL = 1,
        BOTH = 2,
    };

    // Null when the initialiser fails.
    static ScrollView* create(Size size, Node* container = nullptr);
    // A 200 x 200 view with a container of its own.
    static ScrollView* create();

    ScrollView();
    ~ScrollView() override;

    bool init() override;
    // The container is the given node or, without one, a new layer.
    virtual bool initWithViewSize(Size size, Node* container = nullptr);

    // Moves the container; without bounce each coordinate stays within
    // [minContainerOffset, 0]. Animated: a 0.15 s move.
    void setContentOffset(Vec2 offset, bool animated = false);
    Vec2 getContentOffset();
    // A move of dt seconds, reported every frame; not clamped.
    void setContentOffsetInDuration(Vec2 offset, float dt);

    void setZoomScale(float s);
    void setZoomScale(float s, bool animated);
    float getZoomScale();
    void setZoomScaleInDuration(float s, float dt);

    Vec2 minContainerOffset();
    Vec2 maxContainerOffset();
    // The node's box meets the visible part of the container.
    bool isNodeVisible(Node* node);

    // The sender is not used.
    void pause(Ref* sender);
    void resume(Ref* sender);
    using Layer::pause;
    using Layer::resume;

    bool isDragging() const { return _dragging; }
    bool isTouchMoved() const { return _touchMoved; }
    bool isBounceable() const { return _bounceable; }
    void setBounceable(bool bounceable) { _bounceable = bounceable; }

    Size getViewSize() const { return _viewSize; }
    // The node's own size; the insets are not recomputed.
    void setViewSize(Size size);

    Node* getContainer() { return _container; }
    // Null does nothing; otherwise every other child goes.
    void setContainer(Node* container);

    Direction getDirection() const { return _direction; }
    virtual void setDirection(Direction direction) { _direction = direction; }

    ScrollViewDelegate* getDelegate() { return _delegate; }
    void setDelegate(ScrollViewDelegate* delegate) { _delegate = delegate; }

    void updateInset();

    bool isClippingToBounds() { return _clippingToBounds; }
    void setClippingToBounds(bool clipping) { _clippingToBounds = clipping; }

    // The scroll view's own listener (separate from the layer's touch setting).
    void setTouchEnabled(bool enabled);
    bool isTouchEnabled() const { return _scrollTouchListener != nullptr; }

    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;

    // The container's size; setting it recomputes the insets.
    void setContentSize(const Size& size) override;
    const Size& getContentSize() const override;

    void visit(Renderer* renderer, const Mat4& parentTransform, bool parentTransformUpdated) override;
    using Node::visit;

    // The container is added to the view; any other child to the container.
    using Node::addChild;
    void addChild(Node* child, int zOrder, int tag) override;

    // The zoom animation's step; the key is not looked at.
    void updateTweenAction(float value, const std::string& key) override;

    // The claimed touches, in order.
    const std::vector<Touch*>& getTouches() const { return _touches; }
    Vec2 getScrollDistance() const { return _scrollDistance; }
    Vec2 getMaxInset() const { return _maxInset; }
    Vec2 getMinInset() const { return _minInset; }
    float getTouchLength() const { return _touchLength; }
    // The view's rectangle in world space.
    Rect getViewRect();

protected:
    void relocateContainer(bool animated);
    void deaccelerateScrolling(float dt);
    void performedAnimatedScroll(float dt);
    void stoppedAnimatedScroll(Node* node);
    void beforeDraw(Renderer* renderer);
    void onBeforeDraw();
    void afterDraw(Renderer* renderer);
    void onAfterDraw();

    ScrollViewDelegate* _delegate = nullptr;
    Direction _direction = Direction::BOTH;
    bool _dragging = false;
    Node* _container = nullptr;
    bool _touchMoved = false;
    Vec2 _maxInset;
    Vec2 _minInset;
    bool _bounceable = false;
    bool _clippingToBounds = false;
    Vec2 _scrollDistance;
    Vec2 _touchPoint;
    float _touchLength = 0;
    std::vector<Touch*> _touches;
    Size _viewSize;
    float _minScale = 0;
    float _maxScale = 0;
    Rect _parentScissorRect;
    bool _scissorRestored = false;
    EventListenerTouchOneByOne* _scrollTouchListener = nullptr;  // owned by the dispatcher
    CustomCommand _beforeDrawCommand;
    CustomCommand _afterDrawCommand;
};

} // namespace kite::extension
