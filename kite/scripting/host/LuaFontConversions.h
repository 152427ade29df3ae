#pragma once
// Conversions of the font records between Lua tables and native values, in
// the manner of LuaBasicConversions.h:
//   FontDefinition: {fontName, fontSize, fontAlignmentH, fontAlignmentV,
//     fontFillColor = {r, g, b}, fontDimensions = {width, height},
//     shadowEnabled, shadowOffset = {width, height}, shadowBlur,
//     shadowOpacity, strokeEnabled, strokeColor = {r, g, b}, strokeSize}
//   TTFConfig: {fontFilePath, fontSize, glyphs, customGlyphs,
//     distanceFieldEnabled, outlineSize}

#include "kite/foundation/FontDefinition.h"

#include <lua.hpp>

// False (output untouched) when L or the output is null or the value is not a
// table. Missing fields take the defaults: font name "Arial", size 32,
// alignments 0, white fill; a shadow switched on starts at offset (5, 5),
// blur 1, opacity 1, a stroke switched on at size 1 in blue.
bool luaval_to_fontdefinition(lua_State* L, int lo, kite::FontDefinition* outValue);
// customGlyphs points into the Lua string itself: valid only while that
// string lives, so callers use it at once.
bool luaval_to_ttfconfig(lua_State* L, int lo, kite::TTFConfig* outValue);

// Push one table; nothing when L is null.
void fontdefinition_to_luaval(lua_State* L, const kite::FontDefinition& inValue);
void ttfconfig_to_luaval(lua_State* L, const kite::TTFConfig& inValue);
