// The listener entries of the scroll and list views: a Lua function receives
// the view's scroll events (addEventListenerScrollView, which a list view
// also has) or its item-selection events (addEventListenerListView), as
// (sender, event type).

#include "kite/scripting/handwritten/lua_kite_studio_event_listener.h"

#include "kite/scripting/host/LuaClassBinding.h"
#include "kite/widgets/ListView.h"
#include "kite/widgets/UIScrollView.h"

namespace kite {

namespace {

// addEventListenerScrollView(function)
int scrollViewAddEventListener(lua_State* L)
{
    ui::ScrollView* view = LuaBind<ui::ScrollView, "ktui.ScrollView">::self(L);
    if (view == nullptr || lua_gettop(L) - 1 != 1) {
        return 0;
    }
    if (LuaKiteStudioEventListener* listener =
            newStudioEventListener(L, view, "scrollViewEventListener", "addEventListenerScrollView")) {
        view->addEventListenerScrollView(
            listener, static_cast<ui::ScrollView::SEL_ScrollViewEvent>(
                          &LuaKiteStudioEventListener::dispatchEvent<ui::ScrollView::EventType>));
    }
    return 0;
}

// addEventListenerListView(function)
int listViewAddEventListener(lua_State* L)
{
    ui::ListView* list = LuaBind<ui::ListView, "ktui.ListView">::self(L);
    if (list == nullptr || lua_gettop(L) - 1 != 1) {
        return 0;
    }
    if (LuaKiteStudioEventListener* listener =
            newStudioEventListener(L, list, "listViewEventListener", "addEventListenerListView")) {
        list->addEventListenerListView(
            listener, static_cast<ui::ListView::SEL_ListViewEvent>(
                          &LuaKiteStudioEventListener::dispatchEvent<ui::ListView::EventType>));
    }
    return 0;
}

const LuaMethod kScrollViewMethods[] = {
    {"addEventListenerScrollView", scrollViewAddEventListener},
};

const LuaMethod kListViewMethods[] = {
    {"addEventListenerListView", listViewAddEventListener},
};

} // namespace

void registerUiScrollManualMethods(lua_State* L)
{
    luaAddMethods(L, "ktui.ScrollView", kScrollViewMethods);
    luaAddMethods(L, "ktui.ListView", kListViewMethods);
}

} // namespace kite
