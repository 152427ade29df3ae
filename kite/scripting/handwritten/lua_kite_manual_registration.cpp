// The registrations that add to the tables made by the class modules:
// compatibility tables, the GL tables and the hand-written methods; the core
// one also installs in the Lua engine the route of script events. Each one
// opens the binding core, so it may run on a state of its own; the class
// tables it extends are looked up by script type name, and a class that is
// not registered receives nothing.

#include "kite/scripting/handwritten/lua_kite_registration.h"

#include "kite/scripting/handwritten/lua_kite_deprecated.h"
#include "kite/scripting/handwritten/lua_kite_manual_core.h"
#include "kite/scripting/handwritten/lua_kite_opengl.h"
#include "kite/scripting/handwritten/lua_kite_manual_studio.h"
#include "kite/scripting/handwritten/lua_kite_manual_extension.h"
#include "kite/scripting/handwritten/lua_kite_script_events.h"

#include "kite/scripting/host/LuaEngine.h"
#include "kite/scripting/host/lbind.h"

int register_all_kite_deprecated(lua_State* L)
{
    if (L == nullptr) {
        return 0;
    }
    lbind_open(L);
    kite::registerDeprecatedGlobals(L);
    return 0;
}

int register_all_kite_opengl(lua_State* L)
{
    if (L == nullptr) {
        return 0;
    }
    lbind_open(L);
    kite::registerOpenGLModule(L);
    return 1;
}

int register_all_kite_manual(lua_State* L)
{
    if (L == nullptr) {
        return 0;
    }
    lbind_open(L);
    kite::LuaEngine::setScriptEventRoute(kite::routeScriptEvent);
    kite::registerCoreManualMethods(L);
    return 0;
}

int register_all_kite_extension_manual(lua_State* L)
{
    if (L == nullptr) {
        return 0;
    }
    lbind_open(L);
    kite::registerExtensionManualMethods(L);
    return 0;
}

int register_all_kite_manual_deprecated(lua_State* L)
{
    if (L == nullptr) {
        return 0;
    }
    lbind_open(L);
    kite::registerDeprecatedCreators(L);
    return 0;
}

int register_all_kite_studio_manual(lua_State* L)
{
    if (L == nullptr) {
        return 0;
    }
    lbind_open(L);
    kite::registerStudioManualMethods(L);
    return 0;
}

int register_all_kite_ui_manual(lua_State* L)
{
    if (L == nullptr) {
        return 0;
    }
    lbind_open(L);
    kite::registerUiManualMethods(L);
    return 0;
}

int register_all_kite_opengl_manual(lua_State* L)
{
    if (L == nullptr) {
        return 0;
    }
    lbind_open(L);
    kite::registerOpenGLManualMethods(L);
    return 0;
}
