/*
 * Gathers the script modules' registration functions into one constant table and gives the caller
 * a read-only view of it. Nothing is registered here; the functions run when the receiver of the
 * view calls them.
 */
#include "kite/scripting/handwritten/LuaObjcBridge.h"
#include "kite/scripting/handwritten/lua_kite_registration.h"
#include "kite/scripting/host/LuaScriptHandlerMgr.h"

namespace kite {

namespace {

// Position in this array is the running order, so a new entry belongs after those it builds on.
const LuaStack::ModuleRegistration kModuleRegistrations[] = {
    {"register_all_kite", register_all_kite},
    {"register_all_kite_extension", register_all_kite_extension},
    {"register_all_kite_deprecated", register_all_kite_deprecated},
    {"register_all_kite_opengl", register_all_kite_opengl},
    {"register_all_kite_ui", register_all_kite_ui},
    {"register_all_kite_studio", register_all_kite_studio},
    {"register_all_kite_manual", register_all_kite_manual},
    {"register_all_kite_extension_manual", register_all_kite_extension_manual},
    {"register_all_kite_manual_deprecated", register_all_kite_manual_deprecated},
    {"register_all_kite_studio_manual", register_all_kite_studio_manual},
    {"register_all_kite_ui_manual", register_all_kite_ui_manual},
    {"register_all_kite_opengl_manual", register_all_kite_opengl_manual},
    {"register_lua_objc_bridge", register_lua_objc_bridge},
    {"register_script_handler_mgr", register_script_handler_mgr},
};

} // namespace

std::span<const LuaStack::ModuleRegistration> luaModuleRegistrations()
{
    // The span takes its length from the array and points at static storage, so it stays valid
    // after the return.
    return kModuleRegistrations;
}

} // namespace kite
