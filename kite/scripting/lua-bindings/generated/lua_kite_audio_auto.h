#pragma once
// The script class kt.SimpleAudioEngine: the audio facade in the module "kt",
// a plain object without a base class or collector. register_all_kite runs it.

#include <lua.hpp>

int lua_register_kite_SimpleAudioEngine(lua_State* L);
