#pragma once
// The engine object behind a widget listener entry of "ktui": the widgets
// call its dispatch members as their selectors, and each passes the event to
// the Lua function registered for the object (handler kind
// STUDIO_EVENT_LISTENER). The listener entries of every widget kind are in
// lua_kite_manual_ui.cpp.

#include "kite/foundation/Ref.h"
#include "kite/scripting/handwritten/lua_kite_script_events.h"
#include "kite/scripting/host/LuaClassBinding.h"
#include "kite/scripting/host/LuaScriptHandlerMgr.h"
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

    // The selector of a widget whose events are an enum (touch, check box,
    // slider, the views' own events).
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

// The event type of a widget's `addEventListener...(Ref* target, selector)`.
template <class Add>
struct StudioListenerAdder;
template <class W, class EventType>
struct StudioListenerAdder<void (W::*)(Ref*, void (Ref::*)(Ref*, EventType))> {
    using Event = EventType;
};

// A listener entry, `entry(function)` on script class B (a LuaBind): the
// function becomes the widget's target-and-selector listener through Add,
// its object kept under Key in the widget's listener dictionary. Nothing
// happens for a receiver that is not a live widget of the class or for
// another number of arguments.
template <class B, auto Add, LuaTypeName Key, LuaTypeName Entry>
int addStudioEventListener(lua_State* L)
{
    using EventType = typename StudioListenerAdder<decltype(Add)>::Event;
    using Selector = void (Ref::*)(Ref*, EventType);
    auto* widget = B::self(L);
    if (widget == nullptr || lua_gettop(L) - 1 != 1) {
        return 0;
    }
    if (LuaKiteStudioEventListener* listener = newStudioEventListener(L, widget, Key.text, Entry.text)) {
        (widget->*Add)(listener, static_cast<Selector>(&LuaKiteStudioEventListener::dispatchEvent<EventType>));
    }
    return 0;
}

} // namespace kite
