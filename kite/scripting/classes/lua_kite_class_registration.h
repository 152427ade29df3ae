#pragma once
// The class modules produced from the class descriptions: each registers the
// classes of its module table that exist in the engine.

#include <lua.hpp>

int register_all_kite(lua_State* L);            // classes of the module table "kt"
int register_all_kite_extension(lua_State* L);  // extension classes, also in "kt"
int register_all_kite_ui(lua_State* L);         // widget classes of "ktui"
int register_all_kite_studio(lua_State* L);     // armature classes of "kts"
