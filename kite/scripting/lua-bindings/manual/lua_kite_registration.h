#pragma once
// The script module registrations that the Lua stack runs, in this order,
// when it creates the Lua state:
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
//
// Later registrations add to or replace what earlier ones made, so the order
// is part of the behaviour. Each registers the classes that exist in the
// engine; a class that is not registered receives no hand-written methods.

#include <lua.hpp>

int register_all_kite(lua_State* L);
int register_all_kite_extension(lua_State* L);
int register_all_kite_deprecated(lua_State* L);
int register_all_kite_opengl(lua_State* L);
int register_all_kite_ui(lua_State* L);
int register_all_kite_studio(lua_State* L);

int register_all_kite_manual(lua_State* L);
int register_all_kite_extension_manual(lua_State* L);
int register_all_kite_manual_deprecated(lua_State* L);
int register_all_kite_studio_manual(lua_State* L);
int register_all_kite_ui_manual(lua_State* L);
int register_all_kite_opengl_manual(lua_State* L);
