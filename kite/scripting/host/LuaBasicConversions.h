#pragma once
// Conversions between Lua values and engine values: luaval_to_X reads the
// value at a stack index (true when it could), X_to_luaval pushes one value.
//
// Geometric and colour values travel as tables with named fields, variant
// values as nested tables, engine objects as userdata tied to their reference
// ids. Main thread only.

#include "kite/foundation/AffineTransform.h"
#include "kite/foundation/Geometry.h"
#include "kite/foundation/Mat4.h"
#include "kite/foundation/Ref.h"
#include "kite/foundation/RefVector.h"
#include "kite/foundation/Types.h"
#include "kite/foundation/Value.h"
#include "kite/foundation/Vec2.h"
#include "kite/foundation/Vec3.h"
#include "kite/foundation/Vec4.h"
#include "kite/scripting/host/LuaRefMap.h"
#include "kite/scripting/host/lbind.h"

#include <lua.hpp>

#include <cmath>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <type_traits>
#include <typeinfo>
#include <vector>

// A script number as an engine integer: cut toward zero and saturated to the
// type's range; NaN gives 0 (and so does any value at or below 0 for the
// unsigned one).
int truncToInt32(lua_Number n);
unsigned int truncToUint32(lua_Number n);

// A float that stays finite for values beyond the float range.
inline float luaToFiniteFloat(lua_Number n)
{
    if (n > 3.4028234663852886e38) {
        return HUGE_VALF;
    }
    if (n < -3.4028234663852886e38) {
        return -HUGE_VALF;
    }
    return static_cast<float>(n);
}

// Two fields of the table at the absolute index `table`, read by name
// (metamethods apply, in this order) as floats; 0 for one missing or not a
// number.
void luaFieldNumbers(lua_State* L, int table, const char* first, const char* second, float* a, float* b);

// Longest array (in elements) that the readers accept from a script; nested
// tables deeper than the depth limit are skipped.
constexpr int kLuaConversionMaxArrayLength = 1 << 20;
constexpr int kLuaConversionMaxDepth = 64;
// Most values (tables included) that one conversion of a variant value reads;
// a table met twice counts twice. Beyond it the conversion fails. The cap is a
// setting: `setLuaConversionMaxValues` changes it (values below 1 restore the
// default) and returns the previous one.
constexpr int kLuaConversionMaxValues = 1 << 20;
int luaConversionMaxValues();
int setLuaConversionMaxValues(int maxValues);

// ---- scalars ---------------------------------------------------------------

bool luaval_is_usertype(lua_State* L, int lo, const char* type, int def);
bool luaval_to_int32(lua_State* L, int lo, int* outValue);
bool luaval_to_uint32(lua_State* L, int lo, unsigned int* outValue);
bool luaval_to_uint16(lua_State* L, int lo, uint16_t* outValue);
bool luaval_to_long(lua_State* L, int lo, long* outValue);
bool luaval_to_ssize(lua_State* L, int lo, ssize_t* outValue);
bool luaval_to_boolean(lua_State* L, int lo, bool* outValue);
bool luaval_to_number(lua_State* L, int lo, double* outValue);
bool luaval_to_std_string(lua_State* L, int lo, std::string* outValue);

// ---- tables with named fields ------------------------------------------------

bool luaval_to_vec2(lua_State* L, int lo, kite::Vec2* outValue);
bool luaval_to_vec3(lua_State* L, int lo, kite::Vec3* outValue);
bool luaval_to_vec4(lua_State* L, int lo, kite::Vec4* outValue);
bool luaval_to_size(lua_State* L, int lo, kite::Size* outValue);
bool luaval_to_rect(lua_State* L, int lo, kite::Rect* outValue);
bool luaval_to_color3b(lua_State* L, int lo, kite::Color3B* outValue);
bool luaval_to_color4b(lua_State* L, int lo, kite::Color4B* outValue);
bool luaval_to_color4f(lua_State* L, int lo, kite::Color4F* outValue);
bool luaval_to_affinetransform(lua_State* L, int lo, kite::AffineTransform* outValue);

// ---- arrays ----------------------------------------------------------------

bool luaval_to_mat4(lua_State* L, int lo, kite::Mat4* outValue);
// On success with a non-empty table the caller owns *points (delete[]).
bool luaval_to_array_of_vec2(lua_State* L, int lo, kite::Vec2** points, int* numPoints);
bool luaval_to_std_vector_string(lua_State* L, int lo, std::vector<std::string>* ret);
bool luaval_to_std_vector_int(lua_State* L, int lo, std::vector<int>* ret);

// ---- variant values --------------------------------------------------------

bool luaval_to_valuemap(lua_State* L, int lo, kite::ValueMap* ret);
bool luaval_to_valuevector(lua_State* L, int lo, kite::ValueVector* ret);
bool luaval_variadic_to_valuevector(lua_State* L, int argc, kite::ValueVector* ret);

// ---- pushing ---------------------------------------------------------------

void vec2_to_luaval(lua_State* L, const kite::Vec2& vec2);
void vec3_to_luaval(lua_State* L, const kite::Vec3& vec3);
void vec4_to_luaval(lua_State* L, const kite::Vec4& vec4);
void size_to_luaval(lua_State* L, const kite::Size& sz);
void rect_to_luaval(lua_State* L, const kite::Rect& rt);
void color3b_to_luaval(lua_State* L, const kite::Color3B& cc);
void color4b_to_luaval(lua_State* L, const kite::Color4B& cc);
void color4f_to_luaval(lua_State* L, const kite::Color4F& cc);
void affinetransform_to_luaval(lua_State* L, const kite::AffineTransform& inValue);
void blendfunc_to_luaval(lua_State* L, const kite::BlendFunc& func);
void mat4_to_luaval(lua_State* L, const kite::Mat4& mat);
void std_vector_string_to_luaval(lua_State* L, const std::vector<std::string>& inValue);
void valuevector_to_luaval(lua_State* L, const kite::ValueVector& inValue);
void valuemap_to_luaval(lua_State* L, const kite::ValueMap& inValue);
void valuemapintkey_to_luaval(lua_State* L, const kite::ValueMapIntKey& inValue);

// ---- engine objects ----------------------------------------------------------

// Pushes an engine object under its most derived registered script type
// (typeName as fallback). A Ref is kept alive in the value root and detached
// when it dies; an object that is not a Ref is pushed plainly.
template <class T>
void object_to_luaval(lua_State* L, const char* typeName, T* object)
{
    if (L == nullptr) {
        return;
    }
    if (object == nullptr) {
        lua_pushnil(L);
        return;
    }
    using Plain = std::remove_cv_t<T>;
    Plain* target = const_cast<Plain*>(object);
    if constexpr (std::is_base_of_v<kite::Ref, Plain>) {
        lbindfix_pushusertype_ktobject(L, static_cast<int>(target->objectID), &target->luaID, target, typeName);
    } else {
        kite::Ref* ref = nullptr;
        if constexpr (std::is_polymorphic_v<Plain>) {
            ref = dynamic_cast<kite::Ref*>(target);
        }
        const char* type = getLuaTypeName(target, typeName);
        if (ref != nullptr) {
            lbindfix_pushusertype_ktobject(L, static_cast<int>(ref->objectID), &ref->luaID,
                                           static_cast<void*>(target), type);
        } else {
            lbind_pushusertype(L, static_cast<void*>(target), type);
        }
    }
}

// Reads an object of the script type (or derived); nil gives null.
template <class T>
bool luaval_to_object(lua_State* L, int lo, const char* type, T** ret)
{
    if (L == nullptr || ret == nullptr || lua_gettop(L) < lo || !luaval_is_usertype(L, lo, type, 0)) {
        return false;
    }
    *ret = static_cast<T*>(lbind_tousertype(L, lo, nullptr));
    return true;
}

// An array of the vector's objects whose classes are registered, in order.
template <class T>
void ktvector_to_luaval(lua_State* L, const kite::Vector<T>& inValue)
{
    if (L == nullptr) {
        return;
    }
    lua_newtable(L);
    int index = 1;
    for (T object : inValue) {
        if (object == nullptr) {
            continue;
        }
        const char* type = lbindfix_lua_type_for(typeid(*object).name(), nullptr);
        if (type == nullptr) {
            continue;
        }
        lbindfix_pushusertype_ktobject(L, static_cast<int>(object->objectID), &object->luaID,
                                       static_cast<void*>(object), type);
        lua_rawseti(L, -2, index++);
    }
}

// Helpers for luaval_to_ktvector.
bool luaval_ktvector_length(lua_State* L, int lo, int* length);
kite::Ref* luaval_ktvector_element(lua_State* L, int tableIndex, int i);

// Appends every element that is an engine object of the vector's class (or
// derived); other elements are skipped.
template <class T>
bool luaval_to_ktvector(lua_State* L, int lo, kite::Vector<T>* ret)
{
    int length = 0;
    if (L == nullptr || ret == nullptr || !luaval_ktvector_length(L, lo, &length)) {
        return false;
    }
    int table = lo > 0 ? lo : lua_gettop(L) + lo + 1;
    for (int i = 1; i <= length; ++i) {
        kite::Ref* ref = luaval_ktvector_element(L, table, i);
        if (ref == nullptr) {
            continue;
        }
        if (T object = dynamic_cast<T>(ref)) {
            ret->pushBack(object);
        }
    }
    return true;
}
