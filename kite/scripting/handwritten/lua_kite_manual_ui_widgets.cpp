// The listener entries of the leaf widgets: addEventListenerCheckBox of
// ktui.CheckBox and addEventListenerSlider of ktui.Slider. Each wraps the Lua
// function in a listener object (its handler of kind STUDIO_EVENT_LISTENER),
// keeps that object in the widget's user object (a dictionary, under the
// entry's key) and installs it as the widget's target and selector, as the
// widget touch entry does (lua_kite_manual_ui.cpp).

#include "kite/scripting/handwritten/lua_kite_manual_core.h"

#include "kite/foundation/KTDictionary.h"
#include "kite/foundation/Log.h"
#include "kite/scripting/handwritten/lua_kite_script_events.h"
#include "kite/scripting/host/LuaClassBinding.h"
#include "kite/scripting/host/LuaScriptHandlerMgr.h"
#include "kite/scripting/host/lbind.h"
#include "kite/widgets/CheckBox.h"
#include "kite/widgets/Slider.h"

namespace kite {

namespace {

// The engine object behind one entry: the widget calls its member as its
// selector, and it hands the event to its Lua function.
class WidgetEventListener : public Ref {
public:
    static WidgetEventListener* create()
    {
        auto* listener = new WidgetEventListener();
        listener->autorelease();
        return listener;
    }

    void dispatchWidgetEvent(Ref* sender, int eventType)
    {
        // The Lua function may register a new listener on the widget, which
        // releases this one.
        RetainScope keep(this);
        if (ScriptHandlerMgr::getInstance()->getObjectHandler(this, ScriptHandlerMgr::HandlerType::STUDIO_EVENT_LISTENER) ==
            0) {
            return;
        }
        sendWidgetEvent(this, sender, eventType);
    }

    void onCheckBoxEvent(Ref* sender, ui::CheckBox::EventType type)
    {
        dispatchWidgetEvent(sender, static_cast<int>(type));
    }

    void onSliderEvent(Ref* sender, ui::Slider::EventType type)
    {
        dispatchWidgetEvent(sender, static_cast<int>(type));
    }
};

// A new listener holding the function at index 2, kept under `key` in the
// widget's dictionary (made on first use). Null when the widget's user object
// is something else: the entry then installs nothing.
WidgetEventListener* newListener(lua_State* L, ui::Widget* widget, const char* key, const char* entry)
{
    Ref* userObject = widget->getUserObject();
    __Dictionary* dictionary = nullptr;
    if (userObject == nullptr) {
        dictionary = __Dictionary::create();
        widget->setUserObject(dictionary);
    } else {
        dictionary = dynamic_cast<__Dictionary*>(userObject);
        if (dictionary == nullptr) {
            cpp_log("error", "%s: the widget's user object is not a dictionary; no listener is installed\n", entry);
            return nullptr;
        }
    }
    WidgetEventListener* listener = WidgetEventListener::create();
    if (listener == nullptr) {
        lbind_error(L, "LuaKiteStudioEventListener create fail\n", nullptr);
        return nullptr;
    }
    int handler = lbindfix_ref_function(L, 2, 0);
    ScriptHandlerMgr::getInstance()->addObjectHandler(listener, handler,
                                                      ScriptHandlerMgr::HandlerType::STUDIO_EVENT_LISTENER);
    dictionary->setObject(listener, key);
    return listener;
}

// addEventListenerCheckBox(function)
int checkBoxAddEventListener(lua_State* L)
{
    ui::CheckBox* box = LuaBind<ui::CheckBox, "ktui.CheckBox">::self(L);
    if (box == nullptr || lua_gettop(L) - 1 != 1) {
        return 0;
    }
    if (WidgetEventListener* listener = newListener(L, box, "checkBoxEventListener", "addEventListenerCheckBox")) {
        box->addEventListenerCheckBox(
            listener, static_cast<ui::CheckBox::SEL_SelectedStateEvent>(&WidgetEventListener::onCheckBoxEvent));
    }
    return 0;
}

// addEventListenerSlider(function)
int sliderAddEventListener(lua_State* L)
{
    ui::Slider* slider = LuaBind<ui::Slider, "ktui.Slider">::self(L);
    if (slider == nullptr || lua_gettop(L) - 1 != 1) {
        return 0;
    }
    if (WidgetEventListener* listener = newListener(L, slider, "sliderEventListener", "addEventListenerSlider")) {
        slider->addEventListenerSlider(
            listener, static_cast<ui::Slider::SEL_SlidPercentChangedEvent>(&WidgetEventListener::onSliderEvent));
    }
    return 0;
}

const LuaMethod kCheckBoxMethods[] = {
    {"addEventListenerCheckBox", checkBoxAddEventListener},
};

const LuaMethod kSliderMethods[] = {
    {"addEventListenerSlider", sliderAddEventListener},
};

} // namespace

void registerUiWidgetManualMethods(lua_State* L)
{
    luaAddMethods(L, "ktui.CheckBox", kCheckBoxMethods);
    luaAddMethods(L, "ktui.Slider", kSliderMethods);
}

} // namespace kite
