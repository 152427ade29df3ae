#pragma once
// The script module registrations, in the order the Lua stack runs them when
// it creates the Lua state:
//
//   register_all_kite                    classes of the module table "kt"
//   register_all_kite_extension          extension classes, also in "kt"
//   register_all_kite_deprecated         compatibility tables for older scripts
//   register_all_kite_opengl             the GL node and drawing tables
//   register_all_kite_ui                 widget classes of "ktui"
//   register_all_kite_studio             armature classes of "kts"
//   register_all_kite_manual             hand-written methods of core classes
//   register_all_kite_extension_manual   ... of the extension classes
//   register_all_kite_manual_deprecated  compatibility creators and cast
//   register_all_kite_studio_manual      ... of the "kts" classes
//   register_all_kite_ui_manual          ... of the "ktui" classes
//   register_all_kite_opengl_manual      draw handlers of the GL node
//   register_lua_objc_bridge             the table LuaObjcBridge
//   register_script_handler_mgr          the table ScriptHandlerMgr
//
// Later registrations add to or replace what earlier ones made, so the order
// is part of the behaviour. Each registers the classes that exist in the
// engine; a class that is not registered receives no hand-written methods.
// The code that creates the script engine (the client, the tests) hands
// luaModuleRegistrations() to LuaStack::setModuleRegistrations first.

#include "kite/scripting/classes/lua_kite_class_registration.h"
#include "kite/scripting/host/LuaStack.h"

#include <lua.hpp>

#include <span>

int register_all_kite_deprecated(lua_State* L);
int register_all_kite_opengl(lua_State* L);

int register_all_kite_manual(lua_State* L);
int register_all_kite_extension_manual(lua_State* L);
int register_all_kite_manual_deprecated(lua_State* L);
int register_all_kite_studio_manual(lua_State* L);
int register_all_kite_ui_manual(lua_State* L);
int register_all_kite_opengl_manual(lua_State* L);

namespace kite {

// The fourteen registrations above, in that order.
std::span<const LuaStack::ModuleRegistration> luaModuleRegistrations();

} // namespace kite
