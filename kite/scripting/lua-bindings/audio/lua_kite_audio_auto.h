#pragma once
// The script class kt.SimpleAudioEngine: the audio facade in the module "kt",
// a plain object without a base class or collector.

#include <lua.hpp>

int register_all_kite_audio(lua_State* L);
