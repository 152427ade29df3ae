// ktui.ScrollView and ktui.ListView.

#include "kite/scripting/classes/lua_kite_classes.h"

#include "kite/scripting/host/LuaClassBinding.h"
#include "kite/widgets/ListView.h"
#include "kite/widgets/UIScrollView.h"

namespace kite {

using ui::ListView;
using ui::ScrollView;
using ui::Widget;

// Publishes the scroll view and the list view to Lua. The two classes form a chain by name:
// ktui.ListView gives ktui.ScrollView as its parent, which in turn gives ktui.Layout, so a list is
// also driven through the scroll and jump methods of the first table. Most entries are plain
// member pointers; a lambda stands where an enum is cast, a return type matters or an argument is
// dropped.
int lua_register_kite_ui_ScrollView(lua_State* L)
{
    using S = LuaBind<ScrollView, "ktui.ScrollView">;
    using V = ScrollView;
    // setDirection takes an int and casts it as it stands, so a script must pass the numeric value
    // of a Direction enumerator; 1 becomes static_cast<V::Direction>(1). getInnerContainerSize
    // returns by value from its lambda, so a script that changes the size it got must hand it back
    // through setInnerContainerSize for the view to see it.
    static const LuaMethod methods[] = {
        {"scrollToTop", S::method<&V::scrollToTop>},
        {"scrollToPercentHorizontal", S::method<&V::scrollToPercentHorizontal>},
        {"isInertiaScrollEnabled", S::method<&V::isInertiaScrollEnabled>},
        {"scrollToPercentBothDirection", S::method<&V::scrollToPercentBothDirection>},
        {"getDirection", S::method<&V::getDirection>},
        {"scrollToBottomLeft", S::method<&V::scrollToBottomLeft>},
        {"getInnerContainer", S::method<&V::getInnerContainer>},
        {"jumpToBottom", S::method<&V::jumpToBottom>},
        {"setDirection", S::method<[](V* v, int direction) { v->setDirection(static_cast<V::Direction>(direction)); }>},
        {"scrollToTopLeft", S::method<&V::scrollToTopLeft>},
        {"jumpToTopRight", S::method<&V::jumpToTopRight>},
        {"jumpToBottomLeft", S::method<&V::jumpToBottomLeft>},
        {"setInnerContainerSize", S::method<&V::setInnerContainerSize>},
        {"getInnerContainerSize", S::method<[](V* v) { return v->getInnerContainerSize(); }>},
        {"isBounceEnabled", S::method<&V::isBounceEnabled>},
        {"jumpToPercentVertical", S::method<&V::jumpToPercentVertical>},
        // The value is not a callable the engine can keep: the callable form of
        // the listener is cleared. Scripts reach the hand-written form.
        {"addEventListener", S::method<[](V* v, [[maybe_unused]] LuaUnused callback) { v->addEventListener(V::ccScrollViewCallback()); }>},
        {"setInertiaScrollEnabled", S::method<&V::setInertiaScrollEnabled>},
        {"jumpToTopLeft", S::method<&V::jumpToTopLeft>},
        {"jumpToPercentHorizontal", S::method<&V::jumpToPercentHorizontal>},
        {"jumpToBottomRight", S::method<&V::jumpToBottomRight>},
        {"setBounceEnabled", S::method<&V::setBounceEnabled>},
        {"jumpToTop", S::method<&V::jumpToTop>},
        {"scrollToLeft", S::method<&V::scrollToLeft>},
        {"jumpToPercentBothDirection", S::method<&V::jumpToPercentBothDirection>},
        {"scrollToPercentVertical", S::method<&V::scrollToPercentVertical>},
        {"scrollToBottom", S::method<&V::scrollToBottom>},
        {"scrollToBottomRight", S::method<&V::scrollToBottomRight>},
        {"jumpToLeft", S::method<&V::jumpToLeft>},
        {"scrollToRight", S::method<&V::scrollToRight>},
        {"jumpToRight", S::method<&V::jumpToRight>},
        {"scrollToTopRight", S::method<&V::scrollToTopRight>},
        {"new", S::function<[] { return createInitialised<ScrollView>(); }>},
        {"create", S::function<[] { return ScrollView::create(); }>},
        {"createInstance", S::function<[] { return ScrollView::createInstance(); }>},
    };
    // The string must match the name under which the layout class is registered, since it is the
    // only link to the parent given here.
    return S::registerClass(L, "ktui.Layout", methods);
}

int lua_register_kite_ui_ListView(lua_State* L)
{
    using S = LuaBind<ListView, "ktui.ListView">;
    using V = ListView;
    // getItems spells out its reference return type because a lambda without one would return by
    // value and copy the whole vector on each call. setGravity casts its int unchanged, as
    // setDirection does for the scroll view. addEventListener, new, create and createInstance
    // repeat keys of the parent table on purpose: the listener call needs the callback type of
    // ListView, and the three makers must yield a ListView and not a ScrollView.
    static const LuaMethod methods[] = {
        {"getIndex", S::method<&V::getIndex>},
        {"removeAllItems", S::method<&V::removeAllItems>},
        {"setGravity", S::method<[](V* v, int gravity) { v->setGravity(static_cast<V::Gravity>(gravity)); }>},
        {"pushBackCustomItem", S::method<&V::pushBackCustomItem>},
        {"getItems", S::method<[](V* v) -> Vector<Widget*>& { return v->getItems(); }>},
        {"removeItem", S::method<&V::removeItem>},
        {"getCurSelectedIndex", S::method<&V::getCurSelectedIndex>},
        {"insertDefaultItem", S::method<&V::insertDefaultItem>},
        {"setItemsMargin", S::method<&V::setItemsMargin>},
        {"refreshView", S::method<&V::refreshView>},
        {"removeLastItem", S::method<&V::removeLastItem>},
        {"getItemsMargin", S::method<&V::getItemsMargin>},
        // As for the scroll view: the callable form of the listener is cleared.
        {"addEventListener", S::method<[](V* v, [[maybe_unused]] LuaUnused callback) { v->addEventListener(V::ccListViewCallback()); }>},
        {"getItem", S::method<&V::getItem>},
        {"setItemModel", S::method<&V::setItemModel>},
        {"requestRefreshView", S::method<&V::requestRefreshView>},
        {"pushBackDefaultItem", S::method<&V::pushBackDefaultItem>},
        {"insertCustomItem", S::method<&V::insertCustomItem>},
        {"new", S::function<[] { return createInitialised<ListView>(); }>},
        {"create", S::function<[] { return ListView::create(); }>},
        {"createInstance", S::function<[] { return ListView::createInstance(); }>},
    };
    // This is the same string that the scroll view above registers itself under. Renaming that
    // class means changing it here too, or the list loses its link to the scrolling methods.
    return S::registerClass(L, "ktui.ScrollView", methods);
}

} // namespace kite
