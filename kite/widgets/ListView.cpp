/*
 * Keeps the items in _items, in list order, and adds each one as a child as well. Most changes
 * only raise _refreshViewDirty; the next sortAllChildren then runs refreshView once, which renews
 * every item's order, margin and gravity and resizes the inner container. The spacing and
 * alignment are written into the items' linear layout parameters, and the container's own layout
 * does the placing. Touches are traced from the touched widget up to the item that holds it.
 */
#include "kite/widgets/ListView.h"

#include "kite/foundation/Log.h"

namespace kite::ui {

ListView::ListView() = default;

ListView::~ListView()
{
    KT_SAFE_RELEASE(_model);
}

ListView* ListView::create()
{
    return createInitialised<ListView>();
}

Ref* ListView::createInstance()
{
    return create();
}

bool ListView::init()
{
    if (!ScrollView::init()) {
        return false;
    }
    setLayoutType(Type::VERTICAL);
    return true;
}

std::string ListView::getDescription() const
{
    return "ListView";
}

// ---- items ----

void ListView::setItemModel(Widget* model)
{
    if (model == nullptr) {
        return;
    }
    // Retained before the old model is released, so that setting the same model again cannot
    // destroy it when the list holds the last reference.
    model->retain();
    KT_SAFE_RELEASE(_model);
    _model = model;
}

void ListView::pushBackDefaultItem()
{
    if (_model == nullptr) {
        return;
    }
    pushBackCustomItem(_model->clone());
}

void ListView::insertDefaultItem(ssize_t index)
{
    if (_model == nullptr) {
        return;
    }
    // Checked before cloning, so a bad index makes no clone. An index equal to the item count
    // appends: with 3 items, 0 to 3 are accepted.
    if (index < 0 || index > _items.size()) {
        cpp_log("error", "ListView::insertDefaultItem: index %zd outside 0 to %zd\n", index, _items.size());
        return;
    }
    insertCustomItem(_model->clone(), index);
}

void ListView::pushBackCustomItem(Widget* item)
{
    insertCustomItem(item, _items.size());
}

void ListView::insertCustomItem(Widget* item, ssize_t index)
{
    if (item == nullptr) {
        cpp_log("error", "ListView::insertCustomItem: null item\n");
        return;
    }
    if (index < 0 || index > _items.size()) {
        cpp_log("error", "ListView::insertCustomItem: index %zd outside 0 to %zd\n", index, _items.size());
        return;
    }
    // Refused before _items is touched, so a widget that cannot become a child here is not listed
    // as an item either.
    if (item->getParent() != nullptr) {
        cpp_log("error", "ListView::insertCustomItem: the widget already has a parent\n");
        return;
    }
    _items.insert(index, item);
    // Has to follow the insert, because the item's index decides whether it gets a gap. After an
    // insert at 0 the former first item still has no gap until refreshView corrects it.
    remedyLayoutParameter(item);
    addChild(item);
    _refreshViewDirty = true;
}

void ListView::removeItem(ssize_t index)
{
    Widget* item = getItem(index);
    if (item == nullptr) {
        return;
    }
    // Erasing the item drops the reference held by _items, and removeChild still needs the
    // pointer, so it is kept alive to the end of the method.
    RetainScope keep(item);
    _items.eraseObject(item);
    removeChild(item, true);
    _refreshViewDirty = true;
}

void ListView::removeLastItem()
{
    // On an empty list the index is -1, for which getItem returns null, so nothing is removed.
    removeItem(_items.size() - 1);
}

void ListView::removeAllItems()
{
    _items.clear();
    removeAllChildren();
    _refreshViewDirty = true;
}

Widget* ListView::getItem(ssize_t index) const
{
    if (index < 0 || index >= _items.size()) {
        return nullptr;
    }
    return _items.at(index);
}

ssize_t ListView::getIndex(Widget* item) const
{
    if (item == nullptr) {
        return -1;
    }
    return _items.getIndex(item);
}

// ---- placement ----

void ListView::setGravity(Gravity gravity)
{
    if (_gravity == gravity) {
        return;
    }
    _gravity = gravity;
    _refreshViewDirty = true;
}

void ListView::setItemsMargin(float margin)
{
    if (_itemsMargin == margin) {
        return;
    }
    _itemsMargin = margin;
    _refreshViewDirty = true;
}

void ListView::setDirection(Direction direction)
{
    switch (direction) {
    case Direction::VERTICAL:
        setLayoutType(Type::VERTICAL);
        break;
    case Direction::HORIZONTAL:
        setLayoutType(Type::HORIZONTAL);
        break;
    // Returns before the base class is told, so the list keeps its former direction.
    default:
        return;
    }
    ScrollView::setDirection(direction);
    // The items' margins and the container's size depend on the direction.
    _refreshViewDirty = true;
}

// The gap is written as a margin on the leading side, top or left, of every item but the first, so
// n items have n - 1 gaps. It replaces whatever margin the item brought along.
void ListView::remedyLayoutParameter(Widget* item)
{
    if (item == nullptr) {
        return;
    }
    using LinearGravity = LinearLayoutParameter::LinearGravity;
    const bool first = getIndex(item) == 0;
    Margin margin;
    // False when the list's gravity belongs to the other axis, as the default CENTER_VERTICAL does
    // in a vertical list. An existing parameter then keeps its own gravity, while a newly made one
    // gets NONE.
    bool mapped = true;
    LinearGravity gravity = LinearGravity::NONE;
    switch (_direction) {
    case Direction::VERTICAL:
        if (!first) {
            margin = Margin(0.0f, _itemsMargin, 0.0f, 0.0f);
        }
        switch (_gravity) {
        case Gravity::LEFT:
            gravity = LinearGravity::LEFT;
            break;
        case Gravity::RIGHT:
            gravity = LinearGravity::RIGHT;
            break;
        case Gravity::CENTER_HORIZONTAL:
            gravity = LinearGravity::CENTER_HORIZONTAL;
            break;
        default:
            mapped = false;
            break;
        }
        break;
    case Direction::HORIZONTAL:
        if (!first) {
            margin = Margin(_itemsMargin, 0.0f, 0.0f, 0.0f);
        }
        switch (_gravity) {
        case Gravity::TOP:
            gravity = LinearGravity::TOP;
            break;
        case Gravity::BOTTOM:
            gravity = LinearGravity::BOTTOM;
            break;
        case Gravity::CENTER_VERTICAL:
            gravity = LinearGravity::CENTER_VERTICAL;
            break;
        default:
            mapped = false;
            break;
        }
        break;
    default:
        return;
    }
    auto* parameter = dynamic_cast<LinearLayoutParameter*>(item->getLayoutParameter(LayoutParameter::Type::LINEAR));
    if (parameter == nullptr) {
        parameter = LinearLayoutParameter::create();
        parameter->setMargin(margin);
        parameter->setGravity(gravity);
        item->setLayoutParameter(parameter);
        return;
    }
    parameter->setMargin(margin);
    if (mapped) {
        parameter->setGravity(gravity);
    }
}

void ListView::refreshView()
{
    const ssize_t length = _items.size();
    for (ssize_t i = 0; i < length; ++i) {
        Widget* item = _items.at(i);
        // An item inserted in the middle is still added as the newest child, so its local z order
        // is what carries its place in the list.
        item->setLocalZOrder(static_cast<int>(i));
        remedyLayoutParameter(item);
    }
    // Three items 40 tall with a margin of 10 need 2 * 10 + 120 = 140. The test for an empty list
    // avoids a negative gap of one margin.
    const float gaps = length > 0 ? static_cast<float>(length - 1) * _itemsMargin : 0.0f;
    switch (_direction) {
    case Direction::VERTICAL: {
        float total = gaps;
        for (Widget* item : _items) {
            total += item->getSize().height;
        }
        // Only the scrolling axis is summed; the other one takes the list's own size.
        setInnerContainerSize(Size(_size.width, total));
        break;
    }
    case Direction::HORIZONTAL: {
        float total = gaps;
        for (Widget* item : _items) {
            total += item->getSize().width;
        }
        setInnerContainerSize(Size(total, _size.height));
        break;
    }
    default:
        break;
    }
    // Margins and gravity may have changed without a size change.
    _innerContainer->requestDoLayout();
}

void ListView::sortAllChildren()
{
    ScrollView::sortAllChildren();
    if (_refreshViewDirty) {
        refreshView();
        // Cleared after the refresh, so a request raised while refreshView runs is dropped along
        // with the one being served.
        _refreshViewDirty = false;
    }
}

void ListView::onSizeChanged()
{
    ScrollView::onSizeChanged();
    // The container's size across the scrolling axis comes from the list's size, so it has to be
    // worked out again.
    _refreshViewDirty = true;
}

// ---- selection ----

void ListView::addEventListenerListView(Ref* target, SEL_ListViewEvent selector)
{
    _listViewEventListener = target;
    _listViewEventSelector = selector;
}

void ListView::addEventListener(const ccListViewCallback& callback)
{
    _eventCallback = callback;
}

void ListView::selectedItemEvent(int state)
{
    const EventType type = state == 0 ? EventType::ON_SELECTED_ITEM_START : EventType::ON_SELECTED_ITEM_END;
    notifyListeners(ListenerOrder::SelectorFirst, _eventCallback, _listViewEventListener, _listViewEventSelector, type);
}

void ListView::interceptTouchEvent(int handleState, Widget* sender, const Vec2& touchPoint)
{
    ScrollView::interceptTouchEvent(handleState, sender, touchPoint);
    // State 1 goes to the scrolling only. Of the rest, 0 is reported as the start of a selection
    // and any other state as its end.
    if (handleState == 1) {
        return;
    }
    // Climbs from the touched widget to the direct child of the inner container, so a touch on a
    // button nested in an item counts for that item. A parent that is no widget ends the climb.
    Widget* walker = sender;
    while (walker != nullptr) {
        if (walker->getParent() == _innerContainer) {
            // Stored before the event goes out, so that a listener can read the index through
            // getCurSelectedIndex.
            _curSelectedIndex = getIndex(walker);
            break;
        }
        walker = dynamic_cast<Widget*>(walker->getParent());
    }
    selectedItemEvent(handleState);
}

// ---- cloning ----

Widget* ListView::createCloneInstance()
{
    return ListView::create();
}

void ListView::copyClonedWidgetChildren(Widget* model)
{
    auto* list = dynamic_cast<ListView*>(model);
    if (list == nullptr) {
        return;
    }
    for (Widget* item : list->_items) {
        // Goes through the normal insert, so the clone's _items and its children stay in step.
        pushBackCustomItem(item->clone());
    }
}

void ListView::copySpecialProperties(Widget* model)
{
    auto* list = dynamic_cast<ListView*>(model);
    if (list == nullptr) {
        return;
    }
    ScrollView::copySpecialProperties(model);
    // The model is shared, not cloned, and each list retains it. A source without a model leaves
    // this list's model as it is.
    setItemModel(list->_model);
    setItemsMargin(list->_itemsMargin);
    setGravity(list->_gravity);
    // The target is copied as a bare pointer, so it must stay alive for as long as the clone can
    // send events too.
    _listViewEventListener = list->_listViewEventListener;
    _listViewEventSelector = list->_listViewEventSelector;
    _eventCallback = list->_eventCallback;
}

} // namespace kite::ui
