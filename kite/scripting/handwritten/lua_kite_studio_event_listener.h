#pragma once
// The engine object behind a widget listener entry of "ktui": the widgets
// call its dispatch members as their selectors, and each passes the event to
// the Lua function registered for the object (handler kind
// STUDIO_EVENT_LISTENER). Shared by the listener entries of every widget
// kind (lua_kite_manual_ui.cpp and the per-widget files beside it).

#include "kite/foundation/Ref.h"
#include "kite/scripting/handwritten/lua_kite_script_events.h"
#include "kite/scripting/host/LuaScriptHandlerMgr.h"
#include "kite/widgets/CheckBox.h"
#include "kite/widgets/Slider.h"
#include "kite/widgets/Widget.h"

#include <lua.hpp>

namespace kite {

class LuaKiteStudioEventListener : public Ref {
public:
    static LuaKiteStudioEventListener* create()
    {
        auto* listener = new LuaKiteStudioEventListener();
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

    // The selectors of the touch, check-box and slider listeners.
    void dispatchTouchEvent(Ref* sender, ui::Widget::TouchEventType type)
    {
        dispatchWidgetEvent(sender, static_cast<int>(type));
    }
    void dispatchCheckBoxEvent(Ref* sender, ui::CheckBox::EventType type)
    {
        dispatchWidgetEvent(sender, static_cast<int>(type));
    }
    void dispatchSliderEvent(Ref* sender, ui::Slider::EventType type)
    {
        dispatchWidgetEvent(sender, static_cast<int>(type));
    }
    // The selector of any other widget whose events are an enum.
    template <class EventType>
    void dispatchEvent(Ref* sender, EventType type)
    {
        dispatchWidgetEvent(sender, static_cast<int>(type));
    }
};

// A new listener object holding the function at stack index 2 as its
// handler, kept under `key` in the widget's listener dictionary (made on
// first use). Raises "LuaKiteStudioEventListener create fail\n" when the
// object cannot be made; null (after an error log naming `entry`) when the
// widget's user object is something else than a dictionary.
LuaKiteStudioEventListener* newStudioEventListener(lua_State* L, ui::Widget* widget, const char* key,
                                                   const char* entry);


// The page view's listener entry (lua_kite_manual_ui_page.cpp).
void registerUiPageManualMethods(lua_State* L);

// The listener entries of the scroll and list views (lua_kite_manual_ui_scroll.cpp).
void registerUiScrollManualMethods(lua_State* L);

// The text field's listener entry (lua_kite_manual_ui_textfield.cpp).
void registerUiTextFieldMethods(lua_State* L);

} // namespace kite
