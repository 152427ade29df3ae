#pragma once
// The scrolling container widget. Its content lives in an inner container
// (a plain layout) that the user drags; after a release the content keeps
// moving by inertia and slows down, it may rubber-band a third of the view
// past its ends and bounce back, and code can scroll (over a time) or jump
// to its edges and to percentages. Touches on child widgets are shared with
// the view through the scroll interface, so a drag that starts on a button
// scrolls the content once it has travelled a few points.
//
// Every child operation of the view acts on the inner container: widgets
// added to the view are scrolled, and the view's children are the
// container's.

#include "kite/widgets/Layout.h"
#include "kite/widgets/UIScrollInterface.h"

#include <functional>

namespace kite::ui {

class ScrollView : public Layout, public UIScrollInterface {
public:
    enum class Direction { NONE = 0, VERTICAL = 1, HORIZONTAL = 2, BOTH = 3 };
    enum class EventType {
        SCROLL_TO_TOP = 0,
        SCROLL_TO_BOTTOM = 1,
        SCROLL_TO_LEFT = 2,
        SCROLL_TO_RIGHT = 3,
        SCROLLING = 4,
        BOUNCE_TOP = 5,
        BOUNCE_BOTTOM = 6,
        BOUNCE_LEFT = 7,
        BOUNCE_RIGHT = 8,
    };
    using ccScrollViewCallback = std::function<void(Ref* sender, EventType type)>;
    using SEL_ScrollViewEvent = void (Ref::*)(Ref* sender, EventType type);

    static ScrollView* create();
    // The object-factory creator.
    static Ref* createInstance();

    // The plain constructor (no init); create is the usual way.
    ScrollView();
    ~ScrollView() override;

    std::string getDescription() const override;
    bool init() override;

    // ---- content ----
    Layout* getInnerContainer() const { return _innerContainer; }
    // Never smaller than the view; keeps the content's top (and, for
    // horizontal views, its right end) where it was when possible. Called
    // again from a handler of an event it fired, it fires none.
    void setInnerContainerSize(const Size& size);
    const Size& getInnerContainerSize() const;

    // ---- settings ----
    virtual void setDirection(Direction direction);
    Direction getDirection() const { return _direction; }
    void setBounceEnabled(bool enabled) { _bounceEnabled = enabled; }
    bool isBounceEnabled() const { return _bounceEnabled; }
    void setInertiaScrollEnabled(bool enabled) { _inertiaScrollEnabled = enabled; }
    bool isInertiaScrollEnabled() const { return _inertiaScrollEnabled; }

    // ---- listeners ----
    // The target is not retained. Each event reaches the selector first,
    // then the callable.
    void addEventListenerScrollView(Ref* target, SEL_ScrollViewEvent selector);
    void addEventListener(const ccScrollViewCallback& callback);

    // ---- scrolling by code ----
    // Each moves the content to its destination over `time` seconds;
    // attenuated slows down to a stop at the destination, otherwise the
    // speed is constant. A time of 0 or less moves the content at once.
    // The corner and both-direction forms need Direction::BOTH.
    void scrollToBottom(float time, bool attenuated);
    void scrollToTop(float time, bool attenuated);
    void scrollToLeft(float time, bool attenuated);
    void scrollToRight(float time, bool attenuated);
    void scrollToTopLeft(float time, bool attenuated);
    void scrollToTopRight(float time, bool attenuated);
    void scrollToBottomLeft(float time, bool attenuated);
    void scrollToBottomRight(float time, bool attenuated);
    // Percent 0 is the top (left) end, 100 the bottom (right) end.
    void scrollToPercentVertical(float percent, float time, bool attenuated);
    void scrollToPercentHorizontal(float percent, float time, bool attenuated);
    void scrollToPercentBothDirection(const Vec2& percent, float time, bool attenuated);

    // The same destinations, reached at once; a running auto scroll goes on.
    void jumpToBottom();
    void jumpToTop();
    void jumpToLeft();
    void jumpToRight();
    void jumpToTopLeft();
    void jumpToTopRight();
    void jumpToBottomLeft();
    void jumpToBottomRight();
    void jumpToPercentVertical(float percent);
    void jumpToPercentHorizontal(float percent);
    void jumpToPercentBothDirection(const Vec2& percent);

    // Moves the content by the offsets, cut at the view's limits (a third
    // of the view past them with bounce); false when the move was cut.
    virtual bool scrollChildren(float touchOffsetX, float touchOffsetY);

    bool isAutoScrolling() const { return _autoScroll; }
    bool isBouncing() const { return _bouncing; }

    // ---- children (all on the inner container) ----
    void addChild(Node* child) override;
    void addChild(Node* child, int localZOrder) override;
    void addChild(Node* child, int localZOrder, int tag) override;
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildren() override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    Node* getChildByTag(int tag) const override;
    Vector<Node*>& getChildren() override;
    const Vector<Node*>& getChildren() const override;
    ssize_t getChildrenCount() const override;
    Widget* getChildByName(const std::string& name) override;

    void setLayoutType(Type type) override;
    Type getLayoutType() const override;
    // The view places nothing itself; its container lays out the content.
    void doLayout() override;
    void setClippingEnabled(bool enabled) override;

    // ---- touch ----
    bool onTouchBegan(Touch* touch, Event* unusedEvent) override;
    void onTouchMoved(Touch* touch, Event* unusedEvent) override;
    void onTouchEnded(Touch* touch, Event* unusedEvent) override;
    void onTouchCancelled(Touch* touch, Event* unusedEvent) override;
    // A child's touch is taken over here and goes no further up.
    void checkChildInfo(int handleState, Widget* sender, const Vec2& touchPoint) override;

    void onEnter() override;
    // The auto-scroll and bounce steps, and the time a press has lasted.
    void update(float dt) override;

    static const Vec2 SCROLLDIR_UP;
    static const Vec2 SCROLLDIR_DOWN;
    static const Vec2 SCROLLDIR_LEFT;
    static const Vec2 SCROLLDIR_RIGHT;

protected:
    void initRenderer() override;
    void onSizeChanged() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;
    void copyClonedWidgetChildren(Widget* model) override;

    virtual void endSlide();
    void handlePressLogic(const Vec2& touchPoint) override;
    void handleMoveLogic(const Vec2& touchPoint) override;
    void handleReleaseLogic(const Vec2& touchPoint) override;
    void interceptTouchEvent(int handleState, Widget* sender, const Vec2& touchPoint) override;

    void moveChildren(float offsetX, float offsetY);
    void autoScrollChildren(float dt);
    void bounceChildren(float dt);
    bool checkNeedBounce();
    void checkBounceBoundary();
    void stopAutoScrollChildren();
    void stopBounceChildren();
    void startAutoScrollChildrenWithOriginalSpeed(const Vec2& dir, float v, bool attenuated, float acceleration);
    void startAutoScrollChildrenWithDestination(const Vec2& des, float time, bool attenuated);
    void jumpToDestination(const Vec2& des);
    // The container's lowest position on each axis: its right (top) edge on
    // the view's right (top) edge.
    float innerMinX() const;
    float innerMinY() const;
    // The container's x (y) with the given percent of its spare width
    // (height) scrolled past: 0 shows the left (top) edge, 100 the right
    // (bottom) one.
    float percentX(float percent) const;
    float percentY(float percent) const;
    // The offsets of one constant-speed step, cut so the content stops on
    // the destination; true when it gets there.
    bool cutAtDestination(float& offsetX, float& offsetY);
    void fireEvent(EventType type);

    Layout* _innerContainer = nullptr;  // child at z 1, tag 1
    Direction _direction = Direction::VERTICAL;

    Vec2 _touchBeganPoint;
    Vec2 _touchMovedPoint;
    Vec2 _touchEndedPoint;
    Vec2 _touchMovingPoint;
    Vec2 _autoScrollDir;

    float _topBoundary = 0.0f;
    float _bottomBoundary = 0.0f;
    float _leftBoundary = 0.0f;
    float _rightBoundary = 0.0f;
    float _bounceTopBoundary = 0.0f;
    float _bounceBottomBoundary = 0.0f;
    float _bounceLeftBoundary = 0.0f;
    float _bounceRightBoundary = 0.0f;

    bool _autoScroll = false;
    float _autoScrollAddUpTime = 0.0f;
    float _autoScrollOriginalSpeed = 0.0f;
    float _autoScrollAcceleration = -1000.0f;
    bool _isAutoScrollSpeedAttenuated = false;
    bool _needCheckAutoScrollDestination = false;
    Vec2 _autoScrollDestination;

    bool _bePressed = false;
    float _slidTime = 0.0f;
    Vec2 _moveChildPoint;
    float _childFocusCancelOffset = 5.0f;

    bool _leftBounceNeeded = false;
    bool _topBounceNeeded = false;
    bool _rightBounceNeeded = false;
    bool _bottomBounceNeeded = false;
    bool _bounceEnabled = false;
    bool _bouncing = false;
    Vec2 _bounceDir;
    float _bounceOriginalSpeed = 0.0f;
    bool _inertiaScrollEnabled = true;

    Ref* _scrollViewEventListener = nullptr;  // not retained
    SEL_ScrollViewEvent _scrollViewEventSelector = nullptr;
    ccScrollViewCallback _eventCallback;
    // setInnerContainerSize calls in progress; above one (it was called from
    // a handler of one of its own events), events are held.
    int _resizeDepth = 0;
};

} // namespace kite::ui
