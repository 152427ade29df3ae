/*
 * Copies font records field by field between Lua tables and the native structs. Each reader fixes
 * the table's index, then pushes one field at a time, converts the value on top and pops it, so
 * the stack ends as it began. Readers fill a local record and assign it to the output last, which
 * is why a refused call leaves the output untouched. The writers go the other way and leave one
 * new table on top, with colours and sizes as nested tables from the basic conversions.
 */
#include "kite/scripting/host/LuaFontConversions.h"

#include "kite/scripting/host/LuaBasicConversions.h"

namespace {

// Makes a relative index absolute, because each pushed field would shift what a negative index
// means: with 5 values on the stack, -1 becomes 5. The registry and other pseudo-indices do not
// move and pass through.
inline int absIndex(lua_State* L, int lo)
{
    return (lo > 0 || lo <= LUA_REGISTRYINDEX) ? lo : lua_gettop(L) + lo + 1;
}

bool isTable(lua_State* L, int lo)
{
    lbind_Error err;
    return L != nullptr && lbind_istable(L, lo, 0, &err);
}

// Pushes the field of the table at `table` (metamethods apply); true unless
// it is nil. The caller pops it.
bool pushField(lua_State* L, int table, const char* key)
{
    lua_getfield(L, table, key);
    return !lua_isnil(L, -1);
}

// The value on top as a number, 0 when it is not one.
lua_Number topNumber(lua_State* L)
{
    return lua_isnumber(L, -1) ? lua_tonumber(L, -1) : 0;
}

// The value on top as text when it is a string or a number.
bool topText(lua_State* L, std::string* out)
{
    const int type = lua_type(L, -1);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) {
        return false;
    }
    size_t length = 0;
    // lua_tolstring turns a number into a string in its stack slot, but that slot is the pushed
    // copy, so the table's own field stays a number. Taking the length keeps zero bytes inside the
    // text.
    const char* chars = lua_tolstring(L, -1, &length);
    out->assign(chars, length);
    return true;
}

// Like the two setters below, expects the target table on top: the pushed value moves it to -2,
// and lua_setfield pops that value again.
void setNumber(lua_State* L, const char* key, lua_Number n)
{
    lua_pushnumber(L, n);
    lua_setfield(L, -2, key);
}

void setBoolean(lua_State* L, const char* key, bool b)
{
    lua_pushboolean(L, b ? 1 : 0);
    lua_setfield(L, -2, key);
}

void setString(lua_State* L, const char* key, const std::string& s)
{
    lua_pushlstring(L, s.data(), s.size());
    lua_setfield(L, -2, key);
}

} // namespace

bool luaval_to_fontdefinition(lua_State* L, int lo, kite::FontDefinition* outValue)
{
    if (outValue == nullptr || !isTable(L, lo) || !lua_checkstack(L, 4)) {
        return false;
    }
    const int t = absIndex(L, lo);
    kite::FontDefinition def;
    def.shadowEnabled = false;
    def.strokeEnabled = false;
    def.fontFillColor = kite::Color3B(255, 255, 255);

    pushField(L, t, "fontName");
    // Anything but a string or a number gives the default name; an empty string is text and is
    // kept.
    if (!topText(L, &def.fontName)) {
        def.fontName = "Arial";
    }
    lua_pop(L, 1);

    // Only a missing size gives 32. A present value that is not a number reads as 0, while the
    // string "24" passes as a number. A missing field still pushes nil, so the pop is
    // unconditional.
    def.fontSize = pushField(L, t, "fontSize") ? truncToInt32(topNumber(L)) : 32;
    lua_pop(L, 1);

    pushField(L, t, "fontAlignmentH");
    def.fontAlignmentH = static_cast<kite::TextHAlignment>(truncToInt32(topNumber(L)));
    lua_pop(L, 1);
    pushField(L, t, "fontAlignmentV");
    def.fontAlignmentV = static_cast<kite::TextVAlignment>(truncToInt32(topNumber(L)));
    lua_pop(L, 1);

    if (pushField(L, t, "fontFillColor")) {
        luaval_to_color3b(L, -1, &def.fontFillColor);
    }
    lua_pop(L, 1);
    if (pushField(L, t, "fontDimensions")) {
        luaval_to_size(L, -1, &def.fontDimensions);
    }
    lua_pop(L, 1);

    const bool shadowGiven = pushField(L, t, "shadowEnabled");
    if (shadowGiven) {
        luaval_to_boolean(L, -1, &def.shadowEnabled);
        // Set before the detail fields are read, so that those override them: {shadowEnabled =
        // true, shadowBlur = 3} gives offset (5, 5), blur 3 and opacity 1.
        if (def.shadowEnabled) {
            def.shadowOffset = kite::Size(5, 5);
            def.shadowBlur = 1;
            def.shadowOpacity = 1;
        }
    }
    lua_pop(L, 1);
    // The details are read whenever shadowEnabled is present, even as false; the stroke's are read
    // only when the stroke is on.
    if (shadowGiven) {
        if (pushField(L, t, "shadowOffset")) {
            luaval_to_size(L, -1, &def.shadowOffset);
        }
        lua_pop(L, 1);
        if (pushField(L, t, "shadowBlur")) {
            def.shadowBlur = static_cast<float>(topNumber(L));
        }
        lua_pop(L, 1);
        if (pushField(L, t, "shadowOpacity")) {
            def.shadowOpacity = static_cast<float>(topNumber(L));
        }
        lua_pop(L, 1);
    }

    if (pushField(L, t, "strokeEnabled")) {
        luaval_to_boolean(L, -1, &def.strokeEnabled);
    }
    lua_pop(L, 1);
    if (def.strokeEnabled) {
        def.strokeSize = 1;
        def.strokeColor = kite::Color3B(0, 0, 255);
        if (pushField(L, t, "strokeColor")) {
            luaval_to_color3b(L, -1, &def.strokeColor);
        }
        lua_pop(L, 1);
        if (pushField(L, t, "strokeSize")) {
            def.strokeSize = static_cast<float>(topNumber(L));
        }
        lua_pop(L, 1);
    }

    *outValue = def;
    return true;
}

bool luaval_to_ttfconfig(lua_State* L, int lo, kite::TTFConfig* outValue)
{
    if (outValue == nullptr || !isTable(L, lo) || !lua_checkstack(L, 4)) {
        return false;
    }
    const int t = absIndex(L, lo);
    kite::TTFConfig config;

    pushField(L, t, "fontFilePath");
    if (!topText(L, &config.fontFilePath)) {
        config.fontFilePath.clear();
    }
    lua_pop(L, 1);

    pushField(L, t, "fontSize");
    // Unlike in the font definition, a missing size is 0 here, not 32.
    config.fontSize = lua_isnumber(L, -1) ? truncToInt32(lua_tonumber(L, -1)) : 0;
    lua_pop(L, 1);

    pushField(L, t, "glyphs");
    config.glyphs = static_cast<kite::GlyphCollection>(lua_isnumber(L, -1) ? truncToInt32(lua_tonumber(L, -1)) : 1);
    lua_pop(L, 1);

    // The table keeps the string alive after the pop.
    pushField(L, t, "customGlyphs");
    // Only a real string is taken: for a number, lua_tostring would make a string in the stack
    // slot alone, and nothing would keep it alive after the pop.
    config.customGlyphs = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);

    pushField(L, t, "distanceFieldEnabled");
    // Only a real boolean counts; the number 1 reads as false.
    config.distanceFieldEnabled = lua_isboolean(L, -1) ? lua_toboolean(L, -1) != 0 : false;
    lua_pop(L, 1);

    pushField(L, t, "outlineSize");
    config.outlineSize = lua_isnumber(L, -1) ? truncToInt32(lua_tonumber(L, -1)) : 0;
    lua_pop(L, 1);

    *outValue = config;
    return true;
}

void fontdefinition_to_luaval(lua_State* L, const kite::FontDefinition& inValue)
{
    if (L == nullptr || !lua_checkstack(L, 4)) {
        return;
    }
    // Sized for the thirteen fields below. All are written whatever the flags say, but
    // luaval_to_fontdefinition ignores the stroke values when strokeEnabled is false.
    lua_createtable(L, 0, 13);
    setString(L, "fontName", inValue.fontName);
    setNumber(L, "fontSize", inValue.fontSize);
    setNumber(L, "fontAlignmentH", static_cast<int>(inValue.fontAlignmentH));
    setNumber(L, "fontAlignmentV", static_cast<int>(inValue.fontAlignmentV));
    color3b_to_luaval(L, inValue.fontFillColor);
    lua_setfield(L, -2, "fontFillColor");
    size_to_luaval(L, inValue.fontDimensions);
    lua_setfield(L, -2, "fontDimensions");
    setBoolean(L, "shadowEnabled", inValue.shadowEnabled);
    size_to_luaval(L, inValue.shadowOffset);
    lua_setfield(L, -2, "shadowOffset");
    setNumber(L, "shadowBlur", inValue.shadowBlur);
    setNumber(L, "shadowOpacity", inValue.shadowOpacity);
    setBoolean(L, "strokeEnabled", inValue.strokeEnabled);
    color3b_to_luaval(L, inValue.strokeColor);
    lua_setfield(L, -2, "strokeColor");
    setNumber(L, "strokeSize", inValue.strokeSize);
}

void ttfconfig_to_luaval(lua_State* L, const kite::TTFConfig& inValue)
{
    if (L == nullptr || !lua_checkstack(L, 3)) {
        return;
    }
    lua_createtable(L, 0, 6);
    setString(L, "fontFilePath", inValue.fontFilePath);
    setNumber(L, "fontSize", inValue.fontSize);
    setNumber(L, "glyphs", static_cast<int>(inValue.glyphs));
    // A null pointer would push nil, and assigning nil would leave the field out of the table.
    lua_pushstring(L, inValue.customGlyphs != nullptr ? inValue.customGlyphs : "");
    lua_setfield(L, -2, "customGlyphs");
    setBoolean(L, "distanceFieldEnabled", inValue.distanceFieldEnabled);
    setNumber(L, "outlineSize", inValue.outlineSize);
}
