// kt.Label's hand-written creators: the text form of createWithTTF and create
// (a receiver that is the class table itself and three to six arguments of
// the text, font, size, box and alignment kinds) with their fall-backs, the
// configuration form of createWithTTF, and kt.AtlasNode's setBlendFunc.

#include "kite/scripting/handwritten/lua_kite_manual_label.h"

#include "kite/foundation/ClampedCast.h"
#include "kite/scene/AtlasNode.h"
#include "kite/text/Label.h"
#include "kite/scripting/classes/lua_kite_classes.h"
#include "kite/scripting/host/LuaFontConversions.h"
#include "kite/scripting/host/lbind.h"

namespace kite {

namespace {

// Builds labels and sets atlas blend functions for Lua callers, handing the method tables out as
// spans through the two accessors at the end. Both label creators first let readTextForm test the
// raw Lua stack. On a match they build the label from the filled TextForm; otherwise the untouched
// stack goes to a fallback that parses it afresh. No state is kept between calls.
constexpr const char* kLabelType = "kt.Label";

// Tests the raw type without converting, so a number in the slot is still a number if the form is
// refused later.
bool isStringKind(lua_State* L, int lo)
{
    const int type = lua_type(L, lo);
    return type == LUA_TSTRING || type == LUA_TNUMBER || type == LUA_TNIL;
}

// Filled by readTextForm only once the whole form has matched; after a refusal it still holds
// these defaults and the callers ignore it.
struct TextForm {
    std::string text;
    std::string font;
    float size = 0;
    Size dimensions;
    TextHAlignment h = TextHAlignment::LEFT;
    TextVAlignment v = TextVAlignment::TOP;
};

// The text form's arguments: the receiver is kt.Label itself, then (string,
// string, number [, table [, number [, number]]]); nil and numbers count as
// strings.
bool readTextForm(lua_State* L, TextForm* out)
{
    // The receiver sits in slot 1, so argument n is in slot n + 1: six arguments end with the
    // vertical alignment in slot 7.
    const int argc = lua_gettop(L) - 1;
    lbind_Error err;
    if (argc < 3 || argc > 6 || !lbind_isusertable(L, 1, kLabelType, 0, &err)) {
        return false;
    }
    if (!isStringKind(L, 2) || !isStringKind(L, 3) || lua_type(L, 4) != LUA_TNUMBER) {
        return false;
    }
    // An optional argument may be left out but not passed as nil: four arguments with nil in slot
    // 5 fail the table test and refuse the form.
    if ((argc >= 4 && !lua_istable(L, 5)) || (argc >= 5 && lua_type(L, 6) != LUA_TNUMBER) ||
        (argc >= 6 && lua_type(L, 7) != LUA_TNUMBER)) {
        return false;
    }
    auto str = [L](int lo) {
        size_t length = 0;
        // lua_tolstring gives a null pointer for nil, which std::string must not receive, so nil
        // becomes an empty string of length 0. The explicit length keeps embedded zero bytes. A
        // number is turned into a string in its slot, harmless here because the form is already
        // accepted.
        const char* s = lua_type(L, lo) == LUA_TNIL ? "" : lua_tolstring(L, lo, &length);
        return std::string(s, length);
    };
    out->text = str(2);
    out->font = str(3);
    out->size = static_cast<float>(lua_tonumber(L, 4));
    out->dimensions = Size::ZERO;
    // A table that does not convert to a size falls back to zero dimensions instead of refusing
    // the form.
    if (argc >= 4 && !luaval_to_size(L, 5, &out->dimensions)) {
        out->dimensions = Size::ZERO;
    }
    // Converting a double outside the int range directly would be undefined behaviour, hence
    // clampedCast before the enum cast.
    out->h = argc >= 5 ? static_cast<TextHAlignment>(clampedCast<int>(lua_tonumber(L, 6))) : TextHAlignment::LEFT;
    out->v = argc >= 6 ? static_cast<TextVAlignment>(clampedCast<int>(lua_tonumber(L, 7))) : TextVAlignment::TOP;
    return true;
}

// The configuration form: (TTFConfig, text [, alignment, default 1 [, max
// line width, default 0]]).
int createWithTTFConfig(lua_State* L)
{
    const int argc = lua_gettop(L) - 1;
    if (argc < 2 || argc > 4) {
        return 0;
    }
    TTFConfig config;
    std::string text;
    if (!luaval_to_ttfconfig(L, 2, &config) || !luaval_to_std_string(L, 3, &text)) {
        return 0;
    }
    int alignment = 1;
    int maxLineWidth = 0;
    // Each optional slot is read only when its argument was passed; one that fails to convert ends
    // the call with no result.
    if ((argc >= 3 && !luaval_to_int32(L, 4, &alignment)) || (argc >= 4 && !luaval_to_int32(L, 5, &maxLineWidth))) {
        return 0;
    }
    Label* label = Label::createWithTTF(config, text, static_cast<TextHAlignment>(alignment), maxLineWidth);
    luaPushObject(L, label);
    return 1;
}

// With a table in slot 2 the string test fails, so the configuration form gets the call. A call
// that fits neither form returns nothing to Lua.
int labelCreateWithTTF(lua_State* L)
{
    TextForm form;
    if (!readTextForm(L, &form)) {
        return createWithTTFConfig(L);
    }
    luaPushObject(L, Label::createWithTTF(form.text, form.font, form.size, form.dimensions, form.h, form.v));
    return 1;
}

// A call without arguments has a count of 0, below the text form's minimum of 3, and so reaches
// lua_kite_Label_create.
int labelCreate(lua_State* L)
{
    TextForm form;
    if (!readTextForm(L, &form)) {
        return lua_kite_Label_create(L);
    }
    luaPushObject(L, Label::create(form.text, form.font, form.size, form.dimensions, form.h, form.v));
    return 1;
}

const LuaMethod kAtlasNodeMethods[] = {
    {"setBlendFunc", LuaBind<AtlasNode, "kt.AtlasNode">::method<[](AtlasNode* node, int src, int dst) {
         // Negative numbers wrap modulo 2^32 in the unsigned fields: -1 becomes 4294967295.
         node->setBlendFunc(BlendFunc{static_cast<uint32_t>(src), static_cast<uint32_t>(dst)});
     }>},
};

// createWithTTF is set twice, the configuration form first; the text form,
// which falls back to it, stays.
#define KITE_LABEL_TEXT_FORMS                                                                              \
    "(text: string, fontFile: string, fontSize: number) -> kt.Label\n"                                     \
    "(text: string, fontFile: string, fontSize: number, dimensions: Size) -> kt.Label\n"                   \
    "(text: string, fontFile: string, fontSize: number, dimensions: Size, hAlignment: integer) -> kt.Label\n" \
    "(text: string, fontFile: string, fontSize: number, dimensions: Size, hAlignment: integer, "             \
    "vAlignment: integer) -> kt.Label"

// Swapping the two createWithTTF entries would lose the text form, because createWithTTFConfig
// never tries it.
const LuaMethod kLabelMethods[] = {
    {"createWithTTF", createWithTTFConfig,
     {"(config: TTFConfig, text: string) -> kt.Label\n(config: TTFConfig, text: string, hAlignment: integer) -> kt.Label\n"
      "(config: TTFConfig, text: string, hAlignment: integer, maxLineWidth: integer) -> kt.Label",
      true}},
    {"createWithTTF", labelCreateWithTTF,
     {KITE_LABEL_TEXT_FORMS "\n(config: TTFConfig, text: string) -> kt.Label\n"
                            "(config: TTFConfig, text: string, hAlignment: integer) -> kt.Label\n"
                            "(config: TTFConfig, text: string, hAlignment: integer, maxLineWidth: integer) -> kt.Label",
      true}},
    {"create", labelCreate, {"() -> kt.Label\n" KITE_LABEL_TEXT_FORMS, true}},
};

#undef KITE_LABEL_TEXT_FORMS

} // namespace

std::span<const LuaMethod> atlasNodeManualMethods()
{
    // The span does not own the entries; it stays valid because the array has static storage.
    return kAtlasNodeMethods;
}

std::span<const LuaMethod> labelManualMethods()
{
    return kLabelMethods;
}

} // namespace kite
