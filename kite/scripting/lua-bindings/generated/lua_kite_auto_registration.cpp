// The class modules "kt", "ktui" and "kts": each class gets its class table
// (linked to its base), its place in the module table, and its entries in
// the type maps, so that its objects reach Lua as their own class.

#include "kite/scripting/lua-bindings/generated/lua_kite_auto_registration.h"
#include "kite/scripting/lua-bindings/generated/lua_kite_audio_auto.h"

#include "kite/foundation/Event.h"
#include "kite/foundation/EventAcceleration.h"
#include "kite/foundation/EventCustom.h"
#include "kite/foundation/EventDispatcher.h"
#include "kite/foundation/EventFocus.h"
#include "kite/foundation/EventKeyboard.h"
#include "kite/foundation/EventListener.h"
#include "kite/foundation/EventListenerAcceleration.h"
#include "kite/foundation/EventListenerCustom.h"
#include "kite/foundation/EventListenerFocus.h"
#include "kite/foundation/EventListenerKeyboard.h"
#include "kite/foundation/EventListenerMouse.h"
#include "kite/foundation/EventListenerTouch.h"
#include "kite/foundation/EventMouse.h"
#include "kite/foundation/EventTouch.h"
#include "kite/foundation/FileUtils.h"
#include "kite/foundation/Ref.h"
#include "kite/foundation/Scheduler.h"
#include "kite/foundation/Touch.h"
#include "kite/scripting/lua-bindings/manual/LuaRefMap.h"
#include "kite/scripting/lua-bindings/manual/lbind.h"

#include <typeinfo>

namespace {

struct ClassRecord {
    const char* name;         // short name within the module
    const char* type;         // script type name
    const char* base;         // script type of the base class, "" for none
    const char* runtimeName;  // type-information name of the engine class
};

// Declares every type first (a base must exist when a class is linked to
// it), then enters the classes in the module in record order.
void registerModule(lua_State* L, const char* module, const ClassRecord* records, size_t count)
{
    int top = lua_gettop(L);
    lbind_open(L);
    for (size_t i = 0; i < count; ++i) {
        lbind_usertype(L, records[i].type);
    }
    lbind_module(L, nullptr, 0);
    lbind_beginmodule(L, nullptr);
    lbind_module(L, module, 0);
    lbind_beginmodule(L, module);
    for (size_t i = 0; i < count; ++i) {
        const ClassRecord& r = records[i];
        lbind_cclass(L, r.name, r.type, r.base, nullptr);
        g_luaType[r.runtimeName] = r.type;
        g_typeCast[r.name] = r.type;
    }
    lbind_endmodule(L);
    lbind_endmodule(L);
    lua_settop(L, top);
}

template <class T>
const char* rtti()
{
    return typeid(T).name();
}

} // namespace

int register_all_kite(lua_State* L)
{
    if (L == nullptr) {
        return 0;
    }
    using namespace kite;
    // In the module's registration order; every class after its base.
    const ClassRecord records[] = {
        {"Ref", "kt.Ref", "", rtti<Ref>()},
        {"Scheduler", "kt.Scheduler", "kt.Ref", rtti<Scheduler>()},
        {"Timer", "kt.Timer", "kt.Ref", rtti<Timer>()},
        {"Touch", "kt.Touch", "kt.Ref", rtti<Touch>()},
        {"FileUtils", "kt.FileUtils", "", rtti<FileUtils>()},
        {"EventListener", "kt.EventListener", "kt.Ref", rtti<EventListener>()},
        {"EventListenerKeyboard", "kt.EventListenerKeyboard", "kt.EventListener", rtti<EventListenerKeyboard>()},
        {"EventListenerCustom", "kt.EventListenerCustom", "kt.EventListener", rtti<EventListenerCustom>()},
        {"Event", "kt.Event", "kt.Ref", rtti<Event>()},
        {"EventMouse", "kt.EventMouse", "kt.Event", rtti<EventMouse>()},
        {"EventAcceleration", "kt.EventAcceleration", "kt.Event", rtti<EventAcceleration>()},
        {"EventKeyboard", "kt.EventKeyboard", "kt.Event", rtti<EventKeyboard>()},
        {"EventListenerAcceleration", "kt.EventListenerAcceleration", "kt.EventListener",
         rtti<EventListenerAcceleration>()},
        {"EventListenerMouse", "kt.EventListenerMouse", "kt.EventListener", rtti<EventListenerMouse>()},
        {"EventListenerTouchAllAtOnce", "kt.EventListenerTouchAllAtOnce", "kt.EventListener",
         rtti<EventListenerTouchAllAtOnce>()},
        {"EventListenerFocus", "kt.EventListenerFocus", "kt.EventListener", rtti<EventListenerFocus>()},
        {"EventFocus", "kt.EventFocus", "kt.Event", rtti<EventFocus>()},
        {"EventTouch", "kt.EventTouch", "kt.Event", rtti<EventTouch>()},
        {"EventDispatcher", "kt.EventDispatcher", "kt.Ref", rtti<EventDispatcher>()},
        {"EventCustom", "kt.EventCustom", "kt.Event", rtti<EventCustom>()},
        {"EventListenerTouchOneByOne", "kt.EventListenerTouchOneByOne", "kt.EventListener",
         rtti<EventListenerTouchOneByOne>()},
    };
    registerModule(L, "kt", records, sizeof(records) / sizeof(records[0]));
    // Classes with their methods, each registered by a function of its own.
    lua_register_kite_SimpleAudioEngine(L);
    return 1;
}

int register_all_kite_extension(lua_State* L)
{
    if (L == nullptr) {
        return 0;
    }
    // The extension classes live in the module "kt" as well.
    registerModule(L, "kt", nullptr, 0);
    return 1;
}

int register_all_kite_ui(lua_State* L)
{
    if (L == nullptr) {
        return 0;
    }
    registerModule(L, "ktui", nullptr, 0);
    return 1;
}

int register_all_kite_studio(lua_State* L)
{
    if (L == nullptr) {
        return 0;
    }
    registerModule(L, "kts", nullptr, 0);
    return 1;
}
