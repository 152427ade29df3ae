// The hand-written additions to the "ktui" classes: the listener entries
// through which a Lua function receives a widget's events (touches, check-box
// selection, slider moves, scrolling, list selection, page turns, text field
// input (attach, detach, insert, delete backward), each as (sender, event
// type)), and the margin accessors of ktui.LayoutParameter.
//
// A listener entry wraps the function in a LuaKiteStudioEventListener (the
// function is its handler of kind STUDIO_EVENT_LISTENER), keeps that object
// in the widget's user object (a dictionary, under the entry's key) and
// installs it as the widget's target and selector. The listener object is
// never pushed to Lua; the handler registry drops its function when it dies.

#include "kite/scripting/handwritten/lua_kite_manual_core.h"
#include "kite/scripting/handwritten/lua_kite_studio_event_listener.h"

#include "kite/foundation/KTDictionary.h"
#include "kite/foundation/Log.h"
#include "kite/scripting/handwritten/lua_kite_script_events.h"
#include "kite/scripting/host/LuaClassBinding.h"
#include "kite/scripting/host/LuaScriptHandlerMgr.h"
#include "kite/scripting/host/lbind.h"
#include "kite/widgets/CheckBox.h"
#include "kite/widgets/LayoutParameter.h"
#include "kite/widgets/ListView.h"
#include "kite/widgets/PageView.h"
#include "kite/widgets/Slider.h"
#include "kite/widgets/TextField.h"
#include "kite/widgets/UIScrollView.h"
#include "kite/widgets/Widget.h"

namespace kite {

// The dictionary that keeps a widget's listener objects, made on first use.
// A user object that a script set to something else is left alone: the
// entry then installs nothing.
static __Dictionary* listenerDictionary(Node* widget, const char* entry)
{
    Ref* userObject = widget->getUserObject();
    if (userObject == nullptr) {
        __Dictionary* dictionary = __Dictionary::create();
        widget->setUserObject(dictionary);
        return dictionary;
    }
    auto* dictionary = dynamic_cast<__Dictionary*>(userObject);
    if (dictionary == nullptr) {
        cpp_log("error", "%s: the widget's user object is not a dictionary; no listener is installed\n", entry);
    }
    return dictionary;
}

// Steps shared by every listener entry: a new listener object holding the
// function at index 2 as its handler, kept under `key` in the widget's
// dictionary. Null when it cannot be kept.
LuaKiteStudioEventListener* newStudioEventListener(lua_State* L, ui::Widget* widget, const char* key,
                                                   const char* entry)
{
    LuaKiteStudioEventListener* listener = LuaKiteStudioEventListener::create();
    if (listener == nullptr) {
        lbind_error(L, "LuaKiteStudioEventListener create fail\n", nullptr);
        return nullptr;
    }
    __Dictionary* dictionary = listenerDictionary(widget, entry);
    if (dictionary == nullptr) {
        return nullptr;
    }
    int handler = lbindfix_ref_function(L, 2, 0);
    ScriptHandlerMgr::getInstance()->addObjectHandler(listener, handler,
                                                      ScriptHandlerMgr::HandlerType::STUDIO_EVENT_LISTENER);
    dictionary->setObject(listener, key);
    return listener;
}

namespace {

using WidgetS = LuaBind<ui::Widget, "ktui.Widget">;
using LayoutParameterS = LuaBind<ui::LayoutParameter, "ktui.LayoutParameter">;

// setMargin({left =, top =, right =, bottom =}): a missing or non-numeric
// field reads as 0.
int layoutParameterSetMargin(lua_State* L)
{
    ui::LayoutParameter* parameter = LayoutParameterS::self(L);
    if (parameter == nullptr || lua_gettop(L) - 1 != 1) {
        return 0;
    }
    float values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    static const char* const kKeys[4] = {"left", "top", "right", "bottom"};
    for (int i = 0; i < 4; ++i) {
        lua_pushstring(L, kKeys[i]);
        lua_gettable(L, 2);
        values[i] = lua_isnil(L, -1) ? 0.0f : static_cast<float>(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    parameter->setMargin(ui::Margin(values[0], values[1], values[2], values[3]));
    return 0;
}

// getMargin() -> a new table {left, top, right, bottom}
int layoutParameterGetMargin(lua_State* L)
{
    ui::LayoutParameter* parameter = LayoutParameterS::self(L);
    if (parameter == nullptr || lua_gettop(L) - 1 != 0) {
        return 0;
    }
    ui::Margin margin = parameter->getMargin();
    lua_newtable(L);
    const std::pair<const char*, float> fields[] = {
        {"left", margin.left}, {"top", margin.top}, {"right", margin.right}, {"bottom", margin.bottom}};
    for (const auto& [key, value] : fields) {
        lua_pushstring(L, key);
        lua_pushnumber(L, value);
        lua_rawset(L, -3);
    }
    return 1;
}

const LuaMethod kCheckBoxMethods[] = {
    {"addEventListenerCheckBox",
     addStudioEventListener<LuaBind<ui::CheckBox, "ktui.CheckBox">, &ui::CheckBox::addEventListenerCheckBox,
                            "checkBoxEventListener", "addEventListenerCheckBox">,
     {"(handler: function)\n# the numbers: [Check box events](#check-box-events)"}},
};

const LuaMethod kSliderMethods[] = {
    {"addEventListenerSlider",
     addStudioEventListener<LuaBind<ui::Slider, "ktui.Slider">, &ui::Slider::addEventListenerSlider,
                            "sliderEventListener", "addEventListenerSlider">,
     {"(handler: function)\n# the numbers: [Slider events](#slider-events)"}},
};

const LuaMethod kWidgetMethods[] = {
    {"addTouchEventListener",
     addStudioEventListener<WidgetS,
                            static_cast<void (ui::Widget::*)(Ref*, ui::Widget::TouchEventSelector)>(
                                &ui::Widget::addTouchEventListener),
                            "widgetTouchEvent", "addTouchEventListener">,
     {"(handler: function)\n# the numbers: [Widget touch events](#widget-touch-events)"}},
};

const LuaMethod kScrollViewMethods[] = {
    {"addEventListenerScrollView",
     addStudioEventListener<LuaBind<ui::ScrollView, "ktui.ScrollView">, &ui::ScrollView::addEventListenerScrollView,
                            "scrollViewEventListener", "addEventListenerScrollView">,
     {"(handler: function)\n# the numbers: [Scroll view events](#scroll-view-events)"}},
};

const LuaMethod kListViewMethods[] = {
    {"addEventListenerListView",
     addStudioEventListener<LuaBind<ui::ListView, "ktui.ListView">, &ui::ListView::addEventListenerListView,
                            "listViewEventListener", "addEventListenerListView">,
     {"(handler: function)\n# the numbers: [List view events](#list-view-events)"}},
};

const LuaMethod kPageViewMethods[] = {
    {"addEventListenerPageView",
     addStudioEventListener<LuaBind<ui::PageView, "ktui.PageView">, &ui::PageView::addEventListenerPageView,
                            "pageViewEventListener", "addEventListenerPageView">,
     {"(handler: function)\n# the numbers: [Page view events](#page-view-events)"}},
};

const LuaMethod kTextFieldMethods[] = {
    {"addEventListenerTextField",
     addStudioEventListener<LuaBind<ui::TextField, "ktui.TextField">, &ui::TextField::addEventListenerTextField,
                            "textfieldEventListener", "addEventListenerTextField">,
     {"(handler: function)\n# the numbers: [Text field events](#text-field-events)"}},
};

const LuaMethod kLayoutParameterMethods[] = {
    {"setMargin", layoutParameterSetMargin, {"(margin: Margin)"}},
    {"getMargin", layoutParameterGetMargin, {"() -> Margin"}},
};

} // namespace

void registerUiManualMethods(lua_State* L)
{
    luaAddMethods(L, "ktui.Widget", kWidgetMethods);
    luaAddMethods(L, "ktui.LayoutParameter", kLayoutParameterMethods);
    luaAddMethods(L, "ktui.CheckBox", kCheckBoxMethods);
    luaAddMethods(L, "ktui.Slider", kSliderMethods);
    luaAddMethods(L, "ktui.ScrollView", kScrollViewMethods);
    luaAddMethods(L, "ktui.ListView", kListViewMethods);
    luaAddMethods(L, "ktui.PageView", kPageViewMethods);
    luaAddMethods(L, "ktui.TextField", kTextFieldMethods);
}

} // namespace kite
