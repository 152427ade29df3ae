// The page view's listener entry of "ktui": addEventListenerPageView(function)
// hands the Lua function the view and 0 at the end of every page turn.

#include "kite/scripting/handwritten/lua_kite_studio_event_listener.h"
#include "kite/scripting/host/LuaClassBinding.h"
#include "kite/widgets/PageView.h"

namespace kite {

namespace {

using PageViewS = LuaBind<ui::PageView, "ktui.PageView">;

// addEventListenerPageView(function)
int pageViewAddEventListener(lua_State* L)
{
    ui::PageView* view = PageViewS::self(L);
    if (view == nullptr || lua_gettop(L) - 1 != 1) {
        return 0;
    }
    if (LuaKiteStudioEventListener* listener =
            newStudioEventListener(L, view, "pageViewEventListener", "addEventListenerPageView")) {
        view->addEventListenerPageView(
            listener, static_cast<ui::PageView::PageViewEventSelector>(
                          &LuaKiteStudioEventListener::dispatchEvent<ui::PageView::EventType>));
    }
    return 0;
}

const LuaMethod kPageViewMethods[] = {
    {"addEventListenerPageView", pageViewAddEventListener},
};

} // namespace

void registerUiPageManualMethods(lua_State* L)
{
    luaAddMethods(L, "ktui.PageView", kPageViewMethods);
}

} // namespace kite
