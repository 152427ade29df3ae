/*
 * Keeps the pages both as children and in _pages, and places each by its distance from the current
 * page, which rests at x 0. Touches on the view, and those that child widgets report through
 * checkChildInfo, end up in the same press, move and release handlers. A move shifts the pages
 * directly through scrollPages; a release usually calls scrollToPage, which only sets up an
 * animation that update then runs frame by frame. Whatever changes _pages must refresh the
 * boundary pages too, because scrollPages reads its limits from them.
 */
#include "kite/widgets/PageView.h"

#include "kite/foundation/Log.h"
#include "kite/foundation/Touch.h"

#include <cmath>
#include <vector>

namespace kite::ui {

namespace {

// Every page animation lasts this long, whatever the distance.
constexpr float kPageTurnTime = 0.2f;

} // namespace

PageView::PageView() = default;

PageView::~PageView()
{
    _pageViewEventListener = nullptr;
    _pageViewEventSelector = nullptr;
    // Balances the retain made in copySpecialProperties; a target set by addEventListenerPageView
    // alone is not owned and is left as it is.
    if (_clonedListenerTarget != nullptr) {
        _clonedListenerTarget->release();
    }
}

PageView* PageView::create()
{
    return createInitialised<PageView>();
}

Ref* PageView::createInstance()
{
    return create();
}

bool PageView::init()
{
    if (!Layout::init()) {
        return false;
    }
    setClippingEnabled(true);
    setTouchEnabled(true);
    return true;
}

void PageView::onEnter()
{
    Layout::onEnter();
    // The animation advances only in update, so without this scrollToPage would set its state and
    // nothing would move.
    scheduleUpdate();
}

// ---- pages ----

void PageView::addPage(Layout* page)
{
    if (page == nullptr || _pages.contains(page)) {
        return;
    }
    if (page->getParent() != nullptr) {
        cpp_log("error", "PageView::addPage: the page already has a parent\n");
        return;
    }
    if (!page->getSize().equals(_size)) {
        page->setSize(_size);
    }
    // The size is read before the page is added, so it is the new page's index. With a width of
    // 320, three pages and current index 1, the new page goes to 320 * (3 - 1) = 640.
    page->setPosition(Vec2(_size.width * static_cast<float>(_pages.size() - _curPageIdx), 0.0f));
    _pages.pushBack(page);
    addChild(page);
    updateBoundaryPages();
}

void PageView::insertPage(Layout* page, int index)
{
    if (index < 0 || page == nullptr || _pages.contains(page)) {
        return;
    }
    if (index >= _pages.size()) {
        addPage(page);
        return;
    }
    if (page->getParent() != nullptr) {
        cpp_log("error", "PageView::insertPage: the page already has a parent\n");
        return;
    }
    _pages.insert(index, page);
    page->setPosition(Vec2(_size.width * static_cast<float>(index - _curPageIdx), 0.0f));
    addChild(page);
    if (!page->getSize().equals(_size)) {
        page->setSize(_size);
    }
    // The pages from the insertion point on make room by one width. _curPageIdx stays as it is, so
    // inserting at or before the current page brings another page to x 0: with index 1 current, a
    // page inserted at 0 moves the former first page there.
    for (ssize_t i = index + 1; i < _pages.size(); ++i) {
        Layout* behind = _pages.at(i);
        behind->setPosition(Vec2(behind->getPosition().x + _size.width, 0.0f));
    }
    updateBoundaryPages();
}

void PageView::addWidgetToPage(Widget* widget, ssize_t pageIdx, bool forceCreate)
{
    if (widget == nullptr || pageIdx < 0) {
        return;
    }
    if (pageIdx < _pages.size()) {
        _pages.at(pageIdx)->addChild(widget);
        return;
    }
    if (!forceCreate) {
        return;
    }
    // One page is appended however far past the end the index lies: with three pages, index 7 puts
    // the widget on the new page at index 3.
    Layout* page = Layout::create();
    if (page == nullptr) {
        return;
    }
    page->setSize(_size);
    page->addChild(widget);
    addPage(page);
}

void PageView::removePage(Layout* page)
{
    if (page == nullptr) {
        return;
    }
    // Goes through the removeChild override, which also takes the page out of _pages and places
    // the rest again.
    removeChild(page, true);
}

void PageView::removePageAtIndex(ssize_t index)
{
    if (index < 0 || index >= _pages.size()) {
        return;
    }
    removePage(_pages.at(index));
}

void PageView::removeAllPages()
{
    removeAllChildren();
}

Layout* PageView::getPage(ssize_t index)
{
    if (index < 0 || index >= _pages.size()) {
        return nullptr;
    }
    return _pages.at(index);
}

// The two pointers are not retained, so this has to run after every change to _pages. An empty
// view gets null, which scrollPages checks for.
void PageView::updateBoundaryPages()
{
    if (_pages.empty()) {
        _leftBoundaryChild = nullptr;
        _rightBoundaryChild = nullptr;
        return;
    }
    _leftBoundaryChild = _pages.at(0);
    _rightBoundaryChild = _pages.at(_pages.size() - 1);
}

void PageView::updateChildrenSize()
{
    for (Layout* page : _pages) {
        page->setSize(_size);
    }
}

void PageView::updateChildrenPosition()
{
    const ssize_t count = _pages.size();
    if (count <= 0) {
        _curPageIdx = 0;
        return;
    }
    // Removing pages can leave the index past the end: with index 2 current and two pages left, it
    // becomes 1.
    if (_curPageIdx >= count) {
        _curPageIdx = count - 1;
    }
    for (ssize_t i = 0; i < count; ++i) {
        // Puts the row at rest, dropping any drag offset. With a width of 320 and index 1 current,
        // three pages go to -320, 0 and 320.
        _pages.at(i)->setPosition(Vec2(_size.width * static_cast<float>(i - _curPageIdx), 0.0f));
    }
}

void PageView::onSizeChanged()
{
    Layout::onSizeChanged();
    _rightBoundary = _size.width;
    updateChildrenSize();
    updateChildrenPosition();
}

// ---- children ----

void PageView::addChild(Node* child)
{
    Layout::addChild(child);
}

void PageView::addChild(Node* child, int localZOrder)
{
    Layout::addChild(child, localZOrder);
}

void PageView::addChild(Node* child, int localZOrder, int tag)
{
    Layout::addChild(child, localZOrder, tag);
}

void PageView::removeChild(Node* child, bool cleanup)
{
    auto* page = dynamic_cast<Layout*>(child);
    const bool wasPage = page != nullptr && _pages.contains(page);
    if (!wasPage) {
        Layout::removeChild(child, cleanup);
        return;
    }
    // Kept alive until the pages are placed again.
    page->retain();
    _pages.eraseObject(page);
    Layout::removeChild(child, cleanup);
    // However the page left, the boundary pages and the current index follow,
    // so neither points past the pages that remain.
    updateChildrenPosition();
    updateBoundaryPages();
    page->release();
}

void PageView::removeAllChildren()
{
    removeAllChildrenWithCleanup(true);
}

void PageView::removeAllChildrenWithCleanup(bool cleanup)
{
    // Emptied before the children go, so that neither _pages nor the boundary pointers refer to
    // pages being removed. Children that are not pages are removed as well, also when the call
    // comes from removeAllPages.
    _pages.clear();
    updateBoundaryPages();
    updateChildrenPosition();
    Layout::removeAllChildrenWithCleanup(cleanup);
}

Node* PageView::getChildByTag(int tag) const
{
    return Node::getChildByTag(tag);
}

Vector<Node*>& PageView::getChildren()
{
    return Node::getChildren();
}

const Vector<Node*>& PageView::getChildren() const
{
    return Node::getChildren();
}

ssize_t PageView::getChildrenCount() const
{
    return Node::getChildrenCount();
}

Widget* PageView::getChildByName(const std::string& name)
{
    return Widget::getChildByName(name);
}

void PageView::setLayoutType(Type /*type*/) {}

Layout::Type PageView::getLayoutType() const
{
    return Type::ABSOLUTE;
}

void PageView::doLayout()
{
    // Clears the flag without arranging anything, so that a layout pass does not undo the
    // positions the view gave its pages.
    _doLayoutDirty = false;
}

void PageView::setClippingEnabled(bool enabled)
{
    Layout::setClippingEnabled(enabled);
}

// ---- moving ----

void PageView::movePages(float offset)
{
    for (Layout* page : _pages) {
        _movePagePoint = Vec2(page->getPosition().x + offset, page->getPosition().y);
        page->setPosition(_movePagePoint);
    }
}

bool PageView::scrollPages(float offset)
{
    if (_pages.empty() || _leftBoundaryChild == nullptr || _rightBoundaryChild == nullptr) {
        return false;
    }
    // The last drag direction, not the sign of the offset, picks the edge to check. Moving left
    // with the last page's right edge at 325, a boundary of 320 and an offset of -10, the edge
    // would reach 315, so the pages move by -5 only.
    switch (_touchMoveDirection) {
    case TouchDirection::LEFT: {
        const float right = _rightBoundaryChild->getRightInParent();
        if (right + offset <= _rightBoundary) {
            movePages(_rightBoundary - right);
            return false;
        }
        break;
    }
    case TouchDirection::RIGHT: {
        const float left = _leftBoundaryChild->getLeftInParent();
        if (left + offset >= _leftBoundary) {
            movePages(_leftBoundary - left);
            return false;
        }
        break;
    }
    }
    movePages(offset);
    return true;
}

void PageView::scrollToPage(ssize_t idx)
{
    if (idx < 0 || idx >= _pages.size()) {
        return;
    }
    // Changed before anything moves, so getCurPageIndex already gives the target during the
    // animation.
    _curPageIdx = idx;
    const float x = _pages.at(idx)->getPosition().x;
    // The distance is signed and ends at 0. A page at x 320 gives -320, a speed of 320 / 0.2 =
    // 1600 and direction LEFT. A page already at 0 gives speed 0, so the next update ends the run
    // and still sends the event.
    _autoScrollDistance = -x;
    _autoScrollSpeed = std::fabs(x) / kPageTurnTime;
    _autoScrollDirection = x < 0.0f ? TouchDirection::RIGHT : TouchDirection::LEFT;
    _isAutoScrolling = true;
}

void PageView::update(float dt)
{
    if (!_isAutoScrolling) {
        return;
    }
    float step = dt * _autoScrollSpeed;
    switch (_autoScrollDirection) {
    case TouchDirection::RIGHT:
        // The last step is cut to what is left, so the page lands exactly on x 0: with 10 to go
        // and a step of 25.6, it moves by 10.
        if (_autoScrollDistance - step <= 0.0f) {
            step = _autoScrollDistance;
            _autoScrollDistance = 0.0f;
            _isAutoScrolling = false;
        } else {
            _autoScrollDistance -= step;
        }
        scrollPages(step);
        break;
    case TouchDirection::LEFT:
        if (_autoScrollDistance + step >= 0.0f) {
            step = -_autoScrollDistance;
            _autoScrollDistance = 0.0f;
            _isAutoScrolling = false;
        } else {
            _autoScrollDistance += step;
        }
        scrollPages(-step);
        break;
    }
    // Sent after the last move with the flag already cleared, so a listener can start another
    // scroll from its callback.
    if (!_isAutoScrolling) {
        pageTurningEvent();
    }
}

// ---- touches ----

bool PageView::onTouchBegan(Touch* touch, Event* unusedEvent)
{
    const bool pass = Layout::onTouchBegan(touch, unusedEvent);
    // Read after the base call, which handles the hit; a touch that missed must not change the
    // drag's start.
    if (_hitted) {
        handlePressLogic(touch->getLocation());
    }
    return pass;
}

void PageView::onTouchMoved(Touch* touch, Event* /*unusedEvent*/)
{
    if (touch == nullptr) {
        return;
    }
    _touchMovePosition = touch->getLocation();
    handleMoveLogic(_touchMovePosition);
    if (Widget* parent = getWidgetParent()) {
        // Reports the move to the parent widget as state 1, the move case in interceptTouchEvent,
        // so that a page view around this one can follow the drag too.
        parent->checkChildInfo(1, this, _touchMovePosition);
    }
    moveEvent();
}

void PageView::onTouchEnded(Touch* touch, Event* unusedEvent)
{
    if (touch == nullptr) {
        return;
    }
    Layout::onTouchEnded(touch, unusedEvent);
    handleReleaseLogic(_touchEndPosition);
}

void PageView::onTouchCancelled(Touch* touch, Event* unusedEvent)
{
    Layout::onTouchCancelled(touch, unusedEvent);
    if (touch != nullptr) {
        // A cancelled touch settles the pages like a normal release; otherwise they could stay
        // half turned.
        handleReleaseLogic(touch->getLocation());
    }
}

void PageView::handlePressLogic(const Vec2& touchPoint)
{
    _touchStartLocation = convertToNodeSpace(touchPoint).x;
}

void PageView::handleMoveLogic(const Vec2& touchPoint)
{
    const float x = convertToNodeSpace(touchPoint).x;
    const float offset = x - _touchStartLocation;
    // Each move is measured from the one before: a press at 200 followed by 190 and 175 gives -10
    // and -15. An offset of 0 keeps the previous direction.
    _touchStartLocation = x;
    if (offset < 0.0f) {
        _touchMoveDirection = TouchDirection::LEFT;
    } else if (offset > 0.0f) {
        _touchMoveDirection = TouchDirection::RIGHT;
    }
    scrollPages(offset);
}

void PageView::handleReleaseLogic(const Vec2& /*touchPoint*/)
{
    if (_pages.empty()) {
        return;
    }
    Layout* current = getPage(_curPageIdx);
    if (current == nullptr) {
        return;
    }
    const float x = current->getPosition().x;
    const float width = _size.width;
    const ssize_t count = _pages.size();
    // With a width of 320, a page at -160 turns to the next one, while at -159 it springs back.
    // Past the first or last page there is nothing to turn to, so the row is moved back at once,
    // without animation or event.
    if (x <= -width / 2.0f) {
        if (_curPageIdx >= count - 1) {
            scrollPages(-x);
        } else {
            scrollToPage(_curPageIdx + 1);
        }
    } else if (x >= width / 2.0f) {
        if (_curPageIdx <= 0) {
            scrollPages(-x);
        } else {
            scrollToPage(_curPageIdx - 1);
        }
    } else {
        scrollToPage(_curPageIdx);
    }
}

void PageView::checkChildInfo(int handleState, Widget* sender, const Vec2& touchPoint)
{
    interceptTouchEvent(handleState, sender, touchPoint);
}

void PageView::interceptTouchEvent(int handleState, Widget* sender, const Vec2& touchPoint)
{
    switch (handleState) {
    case 0:
        handlePressLogic(touchPoint);
        break;
    case 1: {
        const float offset = std::fabs(sender->getTouchStartPos().x - touchPoint.x);
        // Small sideways travel stays with the child: from a start at 100, a touch at 104 is
        // ignored and one at 106 moves the pages. The child then loses its highlight.
        if (offset > _childFocusCancelOffset) {
            sender->setHighlighted(false);
            handleMoveLogic(touchPoint);
        }
        break;
    }
    case 2:
    case 3:
        handleReleaseLogic(touchPoint);
        break;
    default:
        break;
    }
}

// ---- events ----

void PageView::addEventListenerPageView(Ref* target, PageViewEventSelector selector)
{
    if (_clonedListenerTarget != nullptr) {
        _clonedListenerTarget->release();
        _clonedListenerTarget = nullptr;
    }
    _pageViewEventListener = target;
    _pageViewEventSelector = selector;
}

void PageView::addEventListener(const ccPageViewCallback& callback)
{
    _eventCallback = callback;
}

void PageView::pageTurningEvent()
{
    notifyListeners(ListenerOrder::SelectorFirst, _eventCallback, _pageViewEventListener, _pageViewEventSelector,
                    EventType::TURNING);
}

// ---- cloning ----

Widget* PageView::createCloneInstance()
{
    return PageView::create();
}

void PageView::copyClonedWidgetChildren(Widget* model)
{
    auto* view = dynamic_cast<PageView*>(model);
    if (view == nullptr) {
        return;
    }
    // Copied so that the loop does not depend on the model's list staying unchanged while pages
    // are cloned. Each copy is sized and placed by addPage; a clone that is not a layout is
    // skipped.
    std::vector<Layout*> pages(view->_pages.begin(), view->_pages.end());
    for (Layout* page : pages) {
        if (auto* copy = dynamic_cast<Layout*>(page->clone())) {
            addPage(copy);
        }
    }
}

void PageView::copySpecialProperties(Widget* model)
{
    auto* view = dynamic_cast<PageView*>(model);
    if (view == nullptr) {
        return;
    }
    Layout::copySpecialProperties(model);
    _eventCallback = view->_eventCallback;
    // Has to come before the retain below, because it releases and clears any target held from an
    // earlier copy. The current page index is not copied.
    addEventListenerPageView(view->_pageViewEventListener, view->_pageViewEventSelector);
    if (_pageViewEventListener != nullptr) {
        _pageViewEventListener->retain();
        _clonedListenerTarget = _pageViewEventListener;
    }
}

} // namespace kite::ui
