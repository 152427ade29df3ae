#pragma once
// A scroll view that keeps an ordered list of item widgets and lays them out
// in a line (top to bottom, or left to right) with a list-wide gravity and a
// gap between items. The inner container is sized to fit the items (never
// below the view), new items can be cloned from an item model, and a touch
// on a widget inside the list reports which item it was on. Changes are
// applied on the next visit.

#include "kite/foundation/RefVector.h"
#include "kite/widgets/UIScrollView.h"

#include <functional>

namespace kite::ui {

class ListView : public ScrollView {
public:
    enum class Gravity {
        LEFT = 0,
        RIGHT = 1,
        CENTER_HORIZONTAL = 2,
        TOP = 3,
        BOTTOM = 4,
        CENTER_VERTICAL = 5,
    };
    enum class EventType { ON_SELECTED_ITEM_START = 0, ON_SELECTED_ITEM_END = 1 };
    using ccListViewCallback = std::function<void(Ref* sender, EventType type)>;
    using SEL_ListViewEvent = void (Ref::*)(Ref* sender, EventType type);

    static ListView* create();
    // The object-factory creator.
    static Ref* createInstance();

    // The plain constructor (no init); create is the usual way.
    ListView();
    ~ListView() override;

    std::string getDescription() const override;
    bool init() override;

    // ---- items ----
    // Null is ignored; the model is retained and cloned by the default-item
    // operations.
    void setItemModel(Widget* model);
    Widget* getItemModel() const { return _model; }
    // Without a model these do nothing.
    void pushBackDefaultItem();
    void insertDefaultItem(ssize_t index);
    // A null widget, or one that already has a parent, is refused.
    void pushBackCustomItem(Widget* item);
    // The index runs from 0 to the item count; any other is refused (with
    // an error) and the item is not added.
    void insertCustomItem(Widget* item, ssize_t index);
    // An index out of range does nothing.
    void removeItem(ssize_t index);
    void removeLastItem();
    void removeAllItems();
    // Null for an index out of range.
    Widget* getItem(ssize_t index) const;
    Vector<Widget*>& getItems() { return _items; }
    // -1 for null or a widget that is no item.
    ssize_t getIndex(Widget* item) const;

    // ---- placement ----
    void setGravity(Gravity gravity);
    Gravity getGravity() const { return _gravity; }
    void setItemsMargin(float margin);
    float getItemsMargin() const { return _itemsMargin; }
    // Only VERTICAL and HORIZONTAL are taken; any other is ignored.
    void setDirection(Direction direction) override;
    void requestRefreshView() { _refreshViewDirty = true; }
    // Orders and places the items and sizes the inner container to fit.
    void refreshView();

    // ---- selection ----
    // The item the last touch began or ended on; -1 when it was on no item.
    ssize_t getCurSelectedIndex() const { return _curSelectedIndex; }
    // The target is not retained. Each event reaches the selector first,
    // then the callable.
    void addEventListenerListView(Ref* target, SEL_ListViewEvent selector);
    void addEventListener(const ccListViewCallback& callback);
    using ScrollView::addEventListener;

    // Lays out the items first when a change asked for it.
    void sortAllChildren() override;

protected:
    void onSizeChanged() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;
    void copyClonedWidgetChildren(Widget* model) override;
    void interceptTouchEvent(int handleState, Widget* sender, const Vec2& touchPoint) override;

    // Gives the item the margin and gravity of its place in the list.
    void remedyLayoutParameter(Widget* item);
    void selectedItemEvent(int state);

    Widget* _model = nullptr;  // retained
    Vector<Widget*> _items;
    Gravity _gravity = Gravity::CENTER_VERTICAL;
    float _itemsMargin = 0.0f;
    Ref* _listViewEventListener = nullptr;  // not retained
    SEL_ListViewEvent _listViewEventSelector = nullptr;
    ccListViewCallback _eventCallback;
    ssize_t _curSelectedIndex = 0;
    bool _refreshViewDirty = true;
};

} // namespace kite::ui
