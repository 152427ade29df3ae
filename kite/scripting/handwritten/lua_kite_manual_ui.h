#pragma once
// What the widget listener entries share (lua_kite_manual_ui.cpp and the
// entries of other widgets beside it): the engine object that carries a
// listener's Lua function, and the steps that make one for a widget.

#include "kite/foundation/Ref.h"
#include "kite/scripting/handwritten/lua_kite_script_events.h"
#include "kite/scripting/host/LuaScriptHandlerMgr.h"
#include "kite/widgets/CheckBox.h"
#include "kite/widgets/Slider.h"
#include "kite/widgets/TextField.h"
#include "kite/widgets/Widget.h"

#include <lua.hpp>

namespace kite {

// The engine object behind one listener entry: the widgets call its
// dispatchWidgetEvent as their selector.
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

    // The selectors of the touch, check-box, slider and text-field listeners.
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
    void dispatchTextFieldEvent(Ref* sender, ui::TextField::EventType type)
    {
        dispatchWidgetEvent(sender, static_cast<int>(type));
    }
};

// Steps shared by every listener entry: a new listener object holding the
// function at index 2 as its handler, kept under `key` in the widget's
// dictionary (its user object). Null when it cannot be kept; `entry` names
// the Lua method in the log.
LuaKiteStudioEventListener* newListener(lua_State* L, ui::Widget* widget, const char* key, const char* entry);

// The text field's listener entry, added to "ktui.TextField"
// (lua_kite_manual_ui_textfield.cpp).
void registerUiTextFieldMethods(lua_State* L);

} // namespace kite
