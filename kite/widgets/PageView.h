#pragma once
// The page view: a clipping layout that shows a horizontal row of pages,
// each a layout of the view's size, one page at a time. A drag moves every
// page together (never past the first page's left edge or the last page's
// right edge); on release the view turns to the next or previous page when
// the current one moved half the width or more, else springs back, by a
// 0.2 s constant-speed animation that ends with the page-turning event.
// Drags that start on a child widget of a page turn pages too, once they
// travel more than a few points sideways.

#include "kite/foundation/RefVector.h"
#include "kite/widgets/Layout.h"
#include "kite/widgets/UIScrollInterface.h"

#include <functional>
#include <string>

namespace kite::ui {

class PageView : public Layout, public UIScrollInterface {
public:
    enum class EventType { TURNING = 0 };
    // The sign of the last horizontal move, and the way an animation runs.
    enum class TouchDirection { LEFT = 0, RIGHT = 1 };

    // The target-and-selector form of the listener (the target is not
    // retained), and the callable form.
    using PageViewEventSelector = void (Ref::*)(Ref* sender, EventType type);
    using ccPageViewCallback = std::function<void(Ref* sender, EventType type)>;

    static PageView* create();
    // The object-factory creator.
    static Ref* createInstance();

    PageView();
    ~PageView() override;

    std::string getDescription() const override { return "PageView"; }
    bool init() override;
    void onEnter() override;
    void update(float dt) override;

    // ---- pages ----
    // Null or a page already in the view is ignored; a page that belongs to
    // another parent is refused (logged). The page is resized to the view.
    void addPage(Layout* page);
    // An index at or past the end appends.
    void insertPage(Layout* page, int index);
    // Adds the widget to the page at the index; past the end, with
    // forceCreate, to a new page of the view's size.
    void addWidgetToPage(Widget* widget, ssize_t pageIdx, bool forceCreate);
    void removePage(Layout* page);
    void removePageAtIndex(ssize_t index);
    void removeAllPages();
    // Animates to the page; an index out of range does nothing.
    void scrollToPage(ssize_t idx);
    ssize_t getCurPageIndex() const { return _curPageIdx; }
    Vector<Layout*>& getPages() { return _pages; }
    // Null when out of range.
    Layout* getPage(ssize_t index);

    void addEventListenerPageView(Ref* target, PageViewEventSelector selector);
    void addEventListener(const ccPageViewCallback& callback);

    // ---- children: pages are direct children ----
    void addChild(Node* child) override;
    void addChild(Node* child, int localZOrder) override;
    void addChild(Node* child, int localZOrder, int tag) override;
    // A page that leaves by any way also leaves the pages, and the rest are
    // placed again.
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildren() override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    Node* getChildByTag(int tag) const override;
    Vector<Node*>& getChildren() override;
    const Vector<Node*>& getChildren() const override;
    ssize_t getChildrenCount() const override;
    Widget* getChildByName(const std::string& name) override;

    // A page view always keeps its pages where it put them.
    void setLayoutType(Type type) override;
    Type getLayoutType() const override;
    void doLayout() override;
    void setClippingEnabled(bool enabled) override;

    bool onTouchBegan(Touch* touch, Event* unusedEvent) override;
    void onTouchMoved(Touch* touch, Event* unusedEvent) override;
    void onTouchEnded(Touch* touch, Event* unusedEvent) override;
    void onTouchCancelled(Touch* touch, Event* unusedEvent) override;
    void checkChildInfo(int handleState, Widget* sender, const Vec2& touchPoint) override;

    bool isAutoScrolling() const { return _isAutoScrolling; }

protected:
    void handlePressLogic(const Vec2& touchPoint) override;
    void handleMoveLogic(const Vec2& touchPoint) override;
    void handleReleaseLogic(const Vec2& touchPoint) override;
    void interceptTouchEvent(int handleState, Widget* sender, const Vec2& touchPoint) override;
    // Moves every page by the offset, stopping the first page's left edge at
    // the left boundary (moving right) or the last page's right edge at the
    // right boundary (moving left); false when the offset was cut.
    virtual bool scrollPages(float offset);

    void onSizeChanged() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;
    void copyClonedWidgetChildren(Widget* model) override;

    void updateChildrenSize();
    void updateChildrenPosition();
    void updateBoundaryPages();
    void movePages(float offset);
    void pageTurningEvent();

    ssize_t _curPageIdx = 0;
    Vector<Layout*> _pages;
    TouchDirection _touchMoveDirection = TouchDirection::LEFT;
    float _touchStartLocation = 0.0f;  // x of the last move, in node space
    Vec2 _movePagePoint;
    Layout* _leftBoundaryChild = nullptr;   // the first page; not retained
    Layout* _rightBoundaryChild = nullptr;  // the last page; not retained
    float _leftBoundary = 0.0f;
    float _rightBoundary = 0.0f;
    bool _isAutoScrolling = false;
    float _autoScrollDistance = 0.0f;
    float _autoScrollSpeed = 0.0f;
    TouchDirection _autoScrollDirection = TouchDirection::LEFT;
    float _childFocusCancelOffset = 5.0f;
    Ref* _pageViewEventListener = nullptr;  // not retained
    PageViewEventSelector _pageViewEventSelector = nullptr;
    ccPageViewCallback _eventCallback;
    // A clone's copy of its model's listener target, retained: the model's
    // owner of the target may go away before the clone.
    Ref* _clonedListenerTarget = nullptr;
};

} // namespace kite::ui

// A member of a Ref subclass as a page-view selector.
#define KT_PAGEVIEWEVENT_SELECTOR(_SELECTOR) static_cast<kite::ui::PageView::PageViewEventSelector>(&_SELECTOR)
