/*
 * Turns one touch at a time into presses of menu items, and places those items on request.
 * onTouchBegan picks an item and enters TRACKING_TOUCH, onTouchMoved passes the selection from
 * item to item, and onTouchEnded or onTouchCancelled goes back to WAITING, as does onExit when the
 * menu leaves during a touch. _selectedItem carries the item between these calls without a
 * reference, so removeChild has to clear it. The align methods measure the children at the moment
 * of the call and keep nothing, so they must be called again after items are added or resized.
 */
#include "kite/menus/Menu.h"

#include "kite/foundation/EventDispatcher.h"
#include "kite/foundation/EventListenerTouch.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/RunningLoop.h"
#include "kite/foundation/StringUtils.h"
#include "kite/foundation/Touch.h"
#include "kite/menus/MenuItem.h"

#include <algorithm>
#include <cstdarg>

namespace kite {

namespace {

constexpr float kDefaultPadding = 5.0f;

// The greater of the running row (column) size and a child's, as an
// unsigned integer; a NaN size keeps the running one.
unsigned int widerOf(unsigned int current, float size)
{
    // Written as a negated comparison because every comparison with NaN is false, which sends NaN
    // down this path.
    if (!(size > static_cast<float>(current))) {
        return current;
    }
    // The limit keeps the cast in range, since converting a float too large for the type is
    // undefined. The cast drops the fraction: 40.7 against a running 30 gives 40.
    return size >= 4294967295.0f ? 4294967295u : static_cast<unsigned int>(size);
}

} // namespace

Menu::Menu() : _enabled(false), _state(State::WAITING), _selectedItem(nullptr)
{
}

Menu::~Menu() = default;

Menu* Menu::create()
{
    return createWithArray(Vector<MenuItem*>());
}

Menu* Menu::createWithItem(MenuItem* item, ...)
{
    Vector<MenuItem*> items;
    // A null first item means an empty menu, and the argument list is then not read at all.
    if (item != nullptr) {
        items.pushBack(item);
        va_list args;
        va_start(args, item);
        // Reading stops only at a null MenuItem pointer, so a call that leaves out the terminator
        // reads past its arguments.
        for (MenuItem* next = va_arg(args, MenuItem*); next != nullptr; next = va_arg(args, MenuItem*)) {
            items.pushBack(next);
        }
        va_end(args);
    }
    return createWithArray(items);
}

Menu* Menu::createWithArray(const Vector<MenuItem*>& items)
{
    return autoreleasedIfInitialised(new Menu(), &Menu::initWithArray, items);
}

bool Menu::init()
{
    return initWithArray(Vector<MenuItem*>());
}

bool Menu::initWithArray(const Vector<MenuItem*>& items)
{
    if (!Layer::init()) {
        return false;
    }
    _enabled = true;
    const Size winSize = RunningLoop::current().winSize;
    // With the anchor point ignored for positioning, the menu's own origin sits at the window's
    // centre. The align methods count on this when they place children around (0, 0).
    ignoreAnchorPointForPosition(true);
    setAnchorPoint(Vec2(0.5f, 0.5f));
    setContentSize(winSize);
    setPosition(winSize.width / 2, winSize.height / 2);

    // Rising z orders keep the items in the order of the array, so where two overlap the later one
    // is found first by getItemForTouch.
    int z = 0;
    for (MenuItem* item : items) {
        addChild(item, z);
        ++z;
    }
    _selectedItem = nullptr;
    _state = State::WAITING;
    setCascadeColorEnabled(true);
    setCascadeOpacityEnabled(true);

    auto* listener = EventListenerTouchOneByOne::create();
    if (listener == nullptr) {
        return false;
    }
    listener->setSwallowTouches(true);
    // The result of onTouchBegan decides whether the touch is claimed. The lambdas hold a bare
    // this, so the listener must not be called after the menu is gone.
    listener->onTouchBegan = [this](Touch* t, Event* e) { return onTouchBegan(t, e); };
    listener->onTouchMoved = [this](Touch* t, Event* e) { onTouchMoved(t, e); };
    listener->onTouchEnded = [this](Touch* t, Event* e) { onTouchEnded(t, e); };
    listener->onTouchCancelled = [this](Touch* t, Event* e) { onTouchCancelled(t, e); };
    // Without a dispatcher the menu still initialises; it just receives no touches.
    if (_eventDispatcher != nullptr) {
        _eventDispatcher->addEventListenerWithSceneGraphPriority(listener, this);
    }
    return true;
}

std::string Menu::getDescription() const
{
    return StringUtils::format("<Menu | Tag = %d>", _tag);
}

void Menu::addChild(Node* child)
{
    Node::addChild(child);
}

void Menu::addChild(Node* child, int localZOrder)
{
    Node::addChild(child, localZOrder);
}

void Menu::addChild(Node* child, int localZOrder, int tag)
{
    Node::addChild(child, localZOrder, tag);
}

void Menu::removeChild(Node* child, bool cleanup)
{
    // Cleared before the base class lets go of the child, because that may destroy it and leave
    // the pointer dangling.
    if (child != nullptr && child == _selectedItem) {
        _selectedItem = nullptr;
    }
    Node::removeChild(child, cleanup);
}

void Menu::onEnter()
{
    Node::onEnter();
}

void Menu::onExit()
{
    // A touch cut off by leaving the scene may never report its end. Staying in TRACKING_TOUCH
    // would make onTouchBegan refuse every later touch.
    if (_state == State::TRACKING_TOUCH) {
        if (_selectedItem != nullptr) {
            _selectedItem->unselected();
            _selectedItem = nullptr;
        }
        _state = State::WAITING;
    }
    Node::onExit();
}

// ---- touches --------------------------------------------------------------------

MenuItem* Menu::getItemForTouch(Touch* touch)
{
    const Vec2 location = touch->getLocation();
    for (auto it = _children.rbegin(); it != _children.rend(); ++it) {
        // addChild accepts any node, so children that are not menu items are passed over here.
        auto* item = dynamic_cast<MenuItem*>(*it);
        if (item == nullptr || !item->isVisible() || !item->isEnabled()) {
            continue;
        }
        // The touch is converted into the item's own space, where its area starts at (0, 0).
        // rect() gives an origin in the parent's space, so only its size is used.
        const Vec2 local = item->convertToNodeSpace(location);
        Rect r = item->rect();
        r.origin = Vec2::ZERO;
        if (r.containsPoint(local)) {
            return item;
        }
    }
    return nullptr;
}

bool Menu::onTouchBegan(Touch* touch, Event*)
{
    // Refusing while a touch is tracked keeps a second finger from replacing _selectedItem halfway
    // through a press.
    if (_state != State::WAITING || !_visible || !_enabled) {
        return false;
    }
    // A node's own visible flag says nothing about its ancestors, so a menu inside a hidden parent
    // has to be ruled out by walking up.
    for (Node* ancestor = _parent; ancestor != nullptr; ancestor = ancestor->getParent()) {
        if (!ancestor->isVisible()) {
            return false;
        }
    }
    _selectedItem = getItemForTouch(touch);
    if (_selectedItem == nullptr) {
        return false;
    }
    // Set before selected() runs, so that if the item's reaction takes the menu off the scene,
    // onExit sees a touch in progress and undoes it.
    _state = State::TRACKING_TOUCH;
    RetainScope keepThis(this);
    _selectedItem->selected();
    return true;
}

void Menu::onTouchMoved(Touch* touch, Event*)
{
    RetainScope keepThis(this);
    MenuItem* current = getItemForTouch(touch);
    // Nothing to do while the finger stays on the same item, or stays off all of them. Sliding off
    // gives null, which deselects but keeps tracking, so sliding back selects again.
    if (current == _selectedItem) {
        return;
    }
    if (_selectedItem != nullptr) {
        _selectedItem->unselected();
    }
    _selectedItem = current;
    if (_selectedItem != nullptr) {
        _selectedItem->selected();
    }
}

void Menu::onTouchEnded(Touch*, Event*)
{
    // An item's callback may remove this menu.
    RetainScope keepThis(this);
    // A local copy, because the callback may remove the item and removeChild then clears
    // _selectedItem. The item is deselected before it is activated, so its callback finds it
    // released.
    if (MenuItem* item = _selectedItem) {
        RetainScope keepItem(item);
        item->unselected();
        item->activate();
    }
    // Set only after the callback returns, so a touch that begins while the callback runs is
    // refused.
    _state = State::WAITING;
}

void Menu::onTouchCancelled(Touch*, Event*)
{
    RetainScope keepThis(this);
    // A cancelled touch only takes the selection back; the item is not activated.
    if (MenuItem* item = _selectedItem) {
        RetainScope keepItem(item);
        item->unselected();
    }
    _state = State::WAITING;
}

// ---- layout ---------------------------------------------------------------------

void Menu::alignItemsVertically()
{
    alignItemsVerticallyWithPadding(kDefaultPadding);
}

void Menu::alignItemsVerticallyWithPadding(float padding)
{
    if (_children.empty()) {
        return;
    }
    // Starts one padding below zero to cancel the one added after the last child. Three items 40
    // high with padding 5 give -5 + 3 * 45 = 130, so y starts at 65 and the positions are 45, 0
    // and -45.
    float height = -padding;
    for (Node* child : _children) {
        height += child->getContentSize().height * child->getScaleY() + padding;
    }
    float y = height / 2.0f;
    for (Node* child : _children) {
        const float h = child->getContentSize().height * child->getScaleY();
        child->setPosition(Vec2(0.0f, y - h / 2.0f));
        y -= h + padding;
    }
}

void Menu::alignItemsHorizontally()
{
    alignItemsHorizontallyWithPadding(kDefaultPadding);
}

void Menu::alignItemsHorizontallyWithPadding(float padding)
{
    if (_children.empty()) {
        return;
    }
    // Same cancelling of the extra padding. Widths 100 and 60 with padding 5 give 165, so x starts
    // at -82.5 and the items go to -32.5 and 52.5.
    float width = -padding;
    for (Node* child : _children) {
        width += child->getContentSize().width * child->getScaleX() + padding;
    }
    float x = -width / 2.0f;
    for (Node* child : _children) {
        const float w = child->getContentSize().width * child->getScaleX();
        child->setPosition(Vec2(x + w / 2.0f, 0.0f));
        x += w + padding;
    }
}

bool Menu::gridCounts(const ValueVector& counts, const char* function, std::vector<int>& out) const
{
    out.clear();
    // Summed in a wider type so that large counts cannot overflow an int.
    long long covered = 0;
    for (const Value& value : counts) {
        const int n = value.asInt();
        if (n < 1) {
            cpp_log("error", "Menu::%s: item count %d is not allowed\n", function, n);
            return false;
        }
        out.push_back(n);
        covered += n;
    }
    // More places than children are accepted; fewer would leave children without a row or column.
    // The callers return on failure before any child has moved.
    if (covered < static_cast<long long>(_children.size())) {
        cpp_log("error", "Menu::%s: the counts place %lld items, the menu has %zd\n", function, covered,
                _children.size());
        return false;
    }
    return true;
}

void Menu::alignItemsInColumnsWithArray(const ValueVector& rows)
{
    std::vector<int> counts;
    if (!gridCounts(rows, "alignItemsInColumnsWithArray", counts)) {
        return;
    }
    const Size winSize = RunningLoop::current().winSize;

    // Starts at -5 to cancel the gap added after the last row: full rows 40 and 30 high give -5 +
    // 45 + 35 = 75.
    int height = -5;
    size_t row = 0;
    unsigned int rowHeight = 0;
    int columnsOccupied = 0;
    for (Node* child : _children) {
        // gridCounts has checked that the counts cover the children, so row stays within counts
        // during this pass.
        const int rowColumns = counts[row];
        rowHeight = widerOf(rowHeight, child->getContentSize().height);
        ++columnsOccupied;
        if (columnsOccupied >= rowColumns) {
            height += static_cast<int>(rowHeight) + 5;
            columnsOccupied = 0;
            rowHeight = 0;
            ++row;
        }
    }

    // Integer division comes first, so a height of 75 starts the top row at 37, not 37.5.
    float y = static_cast<float>(height / 2);
    row = 0;
    int rowColumns = 0;
    rowHeight = 0;
    float w = 0.0f;
    float x = 0.0f;
    for (Node* child : _children) {
        if (rowColumns == 0) {
            rowColumns = counts[row];
            // n items split the window's width into n + 1 equal parts. With a width of 480 and 3
            // items w is 120, and after half the width is taken off they stand at -120, 0 and 120.
            w = winSize.width / static_cast<float>(rowColumns + 1);
            x = w;
        }
        rowHeight = widerOf(rowHeight, child->getContentSize().height);
        child->setPosition(Vec2(x - winSize.width / 2, y - child->getContentSize().height / 2));
        x += w;
        ++columnsOccupied;
        if (columnsOccupied >= rowColumns) {
            y -= static_cast<float>(rowHeight + 5);
            columnsOccupied = 0;
            rowColumns = 0;
            rowHeight = 0;
            ++row;
        }
    }
}

void Menu::alignItemsInRowsWithArray(const ValueVector& columns)
{
    std::vector<int> counts;
    if (!gridCounts(columns, "alignItemsInRowsWithArray", counts)) {
        return;
    }
    const Size winSize = RunningLoop::current().winSize;

    // A child's x depends on the width of its whole column, known only once the column has been
    // read, so this pass measures and the next one places.
    std::vector<int> columnWidths;
    std::vector<int> columnHeights;
    int width = -10;
    int columnHeight = -5;
    size_t column = 0;
    unsigned int columnWidth = 0;
    int rowsOccupied = 0;
    for (Node* child : _children) {
        const int columnRows = counts[column];
        columnWidth = widerOf(columnWidth, child->getContentSize().width);
        columnHeight += static_cast<int>(child->getContentSize().height + 5);
        ++rowsOccupied;
        if (rowsOccupied >= columnRows) {
            columnWidths.push_back(static_cast<int>(columnWidth));
            columnHeights.push_back(columnHeight);
            width += static_cast<int>(columnWidth) + 10;
            rowsOccupied = 0;
            columnWidth = 0;
            columnHeight = -5;
            ++column;
        }
    }
    // A last column that the children do not fill still has its place.
    if (rowsOccupied > 0) {
        columnWidths.push_back(static_cast<int>(columnWidth));
        columnHeights.push_back(columnHeight);
    }

    float x = static_cast<float>(-width / 2);
    float y = 0.0f;
    column = 0;
    columnWidth = 0;
    int columnRows = 0;
    for (Node* child : _children) {
        if (columnRows == 0) {
            columnRows = counts[column];
            y = static_cast<float>(columnHeights[column]);
        }
        columnWidth = widerOf(columnWidth, child->getContentSize().width);
        child->setPosition(Vec2(x + static_cast<float>(columnWidths[column] / 2), y - winSize.height / 2));
        y -= child->getContentSize().height + 10;
        ++rowsOccupied;
        if (rowsOccupied >= columnRows) {
            x += static_cast<float>(columnWidth + 5);
            rowsOccupied = 0;
            columnRows = 0;
            columnWidth = 0;
            ++column;
        }
    }
}

} // namespace kite
