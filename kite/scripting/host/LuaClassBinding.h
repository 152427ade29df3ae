#pragma once
// How an engine class becomes a script class.
//
// Describing a class (one registration function per class, in a
// kite/scripting/classes/lua_kite_*_classes.cpp, listed in the ordered class
// list of its module, lua_kite_class_registration.cpp). The description is
// the one place that names the class's base:
//
//     int lua_register_kite_Timer(lua_State* L)
//     {
//         using S = LuaBind<Timer, "kt.Timer">;              // engine class, script type
//         static const LuaMethod methods[] = {                // registration order
//             {"getInterval", S::method<&Timer::getInterval>},
//             {"setupTimerWithInterval", S::method<&Timer::setupTimerWithInterval>},
//             {"cancel", S::method<&Timer::cancel>},
//         };
//         return S::registerClass(L, "kt.Ref", methods);     // base script type, "" for none
//     }
//
// A method lists its forms in the order they are tried. A form is a member
// function pointer, or a captureless lambda whose first parameter is the
// receiver; a static method (`S::function`) takes plain function pointers or
// lambdas without a receiver:
//
//     {"setPosition", S::method<[](Node* n, const Vec2& p) { n->setPosition(p); },
//                               [](Node* n, float x, float y) { n->setPosition(x, y); }>},
//     {"addChild", S::methodLogged<...>},      // logs the Lua traceback on failure
//     {"create", S::function<&Node::create>},  // called with a colon on the class table
//     {"new", S::function<[] { return luaNew<Scheduler>(); }>},
//
// Inside a template argument list a `>` ends the list: a lambda there writes
// `0 < n` (or parenthesises) rather than `n > 0`.
//
// Overloaded engine methods are written as lambdas (a member pointer to an
// overload set does not name one function). Parameter and result types pick
// the conversions; see LuaArg and luaPushResult below. A parameter of type
// LuaUnused is counted but not converted (engine callbacks, which scripts
// cannot pass); one of type LuaTableArg accepts only a table and hands the
// form its stack index. A form returns its result or nothing (void). A
// binding that needs more than this is a plain lua_CFunction in the list,
// which fetches its receiver with S::self(L) first and states its forms in
// its entry, in the class index's words (LuaForms below; true: called on the
// class table):
//
//     {"getMargin", layoutParameterGetMargin, {"() -> Margin"}},
//     {"create", tableViewCreate, {"(Size) -> kt.TableView\n(Size, kt.Node) -> kt.TableView", true}},
//
// The generated bindings derive theirs from the forms' types; the class
// index (tools/class_index) refuses a method that states none.
//
// What every binding does, in this order:
//  1. The receiver (stack index 1) must be a live object of the class or of a
//     class derived from it: a script value of the class's type whose engine
//     object still exists and, for reference-counted classes, whose engine
//     object is of the class (checked with dynamic_cast). Anything else (nil,
//     a class table, a number, another class's object, a destroyed object)
//     makes no call and returns nothing. Static methods never look at index 1.
//  2. The argument count is the number of values after index 1; a form is
//     tried only when it takes exactly that many arguments.
//  3. The forms are tried in order; a form's arguments are converted from
//     index 2 on and the first failing conversion ends the form. The first
//     form whose conversions all succeed is called.
//  4. Its result is pushed (one value) or nothing for void.
//  5. When no form was called, nothing is pushed, nothing is logged and no Lua
//     error is raised, except for the bindings made with methodLogged, which
//     write the Lua traceback under "error" first. With the script
//     diagnostics on (LuaStack.h), the others log one "error" line naming the
//     class, the method, the argument count and the calling line, once per
//     calling line (luaReportUnmatchedCall).
//
// Conversions (parameter type: accepted script values):
//  bool                        a boolean or nil (false); not a number
//  int, enums                  a number or numeric string, cut toward zero, saturated;
//                              an enum with a LuaEnumRange must lie in it
//  unsigned int                as int, negative gives 0
//  uint16_t / uint8_t          as int, low 16 bits / low 8 bits of those
//  long, ssize_t               as int (long)
//  float, double               a number or numeric string
//  std::string, const char*    a string, a number (its text) or nil ("")
//  Vec2 Vec3 Vec4 Size Rect Color3B Color4B Color4F AffineTransform Mat4
//  ValueMap ValueVector std::vector<std::string> std::vector<int>
//  FontDefinition              tables, as the host's luaval_to_* conversions read them
//  T* (an engine class)        nil (null), or a live object whose script type is
//                              T's registered type or derives from it and whose
//                              engine object is a T; an unregistered T takes only nil
//                              (reference-counted objects reach Lua by their Ref
//                              address, also when pushed through an interface)
//  Vector<T*>                  an array of objects; others are skipped
// Results: bool, numbers, strings (a null char pointer gives nil), the
// geometry and colour types as tables, Mat4 as an array of 16, the value
// containers as tables, Vector<T*> as an array of the elements whose class is
// registered, and objects under their most derived registered type (nil for
// null or for a class with no registered type).
//
// Main thread only.

#include "kite/foundation/AffineTransform.h"
#include "kite/foundation/FontDefinition.h"
#include "kite/foundation/Geometry.h"
#include "kite/foundation/Mat4.h"
#include "kite/foundation/Ref.h"
#include "kite/foundation/RefVector.h"
#include "kite/foundation/Types.h"
#include "kite/foundation/Value.h"
#include "kite/foundation/Vec2.h"
#include "kite/foundation/Vec3.h"
#include "kite/foundation/Vec4.h"
#include "kite/scripting/host/LuaBasicConversions.h"
#include "kite/scripting/host/LuaFontConversions.h"
#include "kite/scripting/host/LuaRefMap.h"
#include "kite/scripting/host/LuaStack.h"
#include "kite/scripting/host/lbind.h"

#include <lua.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

namespace kite {

// A script type name as a template argument ("kt.Node").
template <size_t N>
struct LuaTypeName {
    char text[N];
    constexpr LuaTypeName(const char (&name)[N])
    {
        for (size_t i = 0; i < N; ++i) {
            text[i] = name[i];
        }
    }
};

// What a binding takes and gives, for the class index (docs/classes.md):
// one form per line, "(argument kinds)" or "(argument kinds) -> results",
// in the words of luaKindOf below; a line "# text" is a remark shown after
// the forms. A generated binding derives its text from its forms' parameter
// and result types (derive); a hand-written lua_CFunction states it in its
// entry (text). onClass: called with a colon on the class table, like the
// static methods.
struct LuaForms {
    const char* text = nullptr;
    bool onClass = false;
    std::string (*derive)() = nullptr;
};

// A generated binding: its function and its forms.
struct LuaBinding {
    lua_CFunction function;
    LuaForms forms;
    constexpr operator lua_CFunction() const { return function; }
    int operator()(lua_State* L) const { return function(L); }
};

// One entry of a class table: the Lua name, its binding and its forms.
struct LuaMethod {
    const char* name = nullptr;
    lua_CFunction function = nullptr;
    LuaForms forms;

    constexpr LuaMethod(const char* n, lua_CFunction f, LuaForms described = {})
        : name(n), function(f), forms(described)
    {
    }
    constexpr LuaMethod(const char* n, const LuaBinding& binding)
        : name(n), function(binding.function), forms(binding.forms)
    {
    }
};

// A parameter that scripts pass but that is not converted (an engine
// callback): the form counts it and the engine gets an empty value.
struct LuaUnused {};

// A parameter that must be a table, read by the form itself (state and
// absolute stack index).
struct LuaTableArg {
    lua_State* L = nullptr;
    int index = 0;
};

// The hand-written bindings' plain readers, as parameter types:
// LuaHandler takes any value (a Lua function becomes a new handler id, any
// other value gives 0; the id is made only when the form is called),
// LuaNumber any value (a non-number reads as 0), LuaTruth any value (Lua
// truth: all but nil and false).
struct LuaHandler {
    lua_State* L = nullptr;
    int index = 0;
    int ref() const { return lbindfix_ref_function(L, index, 0); }
};
struct LuaNumber {
    double value = 0;
};
struct LuaTruth {
    bool value = false;
};

// Enumerations whose values index engine tables declare their range here;
// a script value outside it fails the conversion.
template <class E>
struct LuaEnumRange {
    static constexpr bool checked = false;
};
template <class E, int Lo, int Hi>
struct LuaEnumRangeOf {
    static constexpr bool checked = true;
    static constexpr int low = Lo;
    static constexpr int high = Hi;
};
template <>
struct LuaEnumRange<TextHAlignment> : LuaEnumRangeOf<TextHAlignment, 0, 2> {};
template <>
struct LuaEnumRange<TextVAlignment> : LuaEnumRangeOf<TextVAlignment, 0, 2> {};

// Constructs an engine object for a `new` binding and hands it to the current
// autorelease pool.
template <class T, class... Args>
T* luaNew(Args&&... args)
{
    T* object = new T(std::forward<Args>(args)...);
    object->autorelease();
    return object;
}

// The script type registered for the engine class T; null when none is.
template <class T>
const char* luaRegisteredType()
{
    return lbindfix_lua_type_for(typeid(T).name(), nullptr);
}

// ---- objects -----------------------------------------------------------------

// The engine object held by the script value at lo when that value is a live
// object of the script type `type` (or derived) and, for reference-counted
// classes, its engine object is a T. Null otherwise.
// The engine object of class T behind the native pointer of a userdata of
// ours (null stays null). Reference-counted objects reach Lua by their Ref
// address and are cast checked: the checked cast's answer is remembered for
// the last dynamic class seen, so repeated calls on objects of one class
// compare a type pointer instead of casting again.
template <class T>
T* luaObjectFromPointer(void* p)
{
    if (p == nullptr) {
        return nullptr;
    }
    if constexpr (std::is_same_v<T, Ref>) {
        return static_cast<Ref*>(p);
    } else if constexpr (std::is_base_of_v<Ref, T>) {
        struct Last {
            const std::type_info* type = nullptr;
            std::ptrdiff_t offset = 0;
        };
        static Last last;  // main thread only, like every binding
        auto* ref = static_cast<Ref*>(p);
        const std::type_info* type = &typeid(*ref);
        if (type == last.type) {
            return reinterpret_cast<T*>(reinterpret_cast<char*>(ref) + last.offset);
        }
        T* object = dynamic_cast<T*>(ref);
        if (object != nullptr) {
            last.type = type;
            last.offset = reinterpret_cast<char*>(object) - reinterpret_cast<char*>(ref);
        }
        return object;
    } else {
        return static_cast<T*>(p);
    }
}

template <class T>
T* luaCheckedObject(lua_State* L, int lo, const char* type)
{
    if (type == nullptr || !lbind_value_isa(L, lo, type)) {
        return nullptr;
    }
    return luaObjectFromPointer<T>(lbind_tousertype(L, lo, nullptr));
}

// The same check for a type named by its lbind_type_id as well: a userdata
// of ours is settled by integer tests, anything else takes the general path.
// The answer for the last userdata a value root holds is remembered: the
// same userdata, asked for the same type while no held userdata came, went or
// changed type and while it holds the same native pointer, gets it again
// without the look-up (a method called in a loop on one object). Main thread
// only, like every binding.
template <class T>
T* luaCheckedObject(lua_State* L, int lo, const char* type, uint32_t typeId)
{
    if (lua_type(L, lo) != LUA_TUSERDATA) {
        return luaCheckedObject<T>(L, lo, type);
    }
    struct Last {
        const void* box = nullptr;
        void* pointer = nullptr;
        T* object = nullptr;
        uint32_t typeId = 0;
        uint64_t changes = 0;
    };
    static Last last;
    static const uint64_t* const changes = lbind_held_changes();
    void* box = lua_touserdata(L, lo);
    if (box == last.box && typeId == last.typeId && *changes == last.changes &&
        *static_cast<void**>(box) == last.pointer) {
        return last.object;
    }
    void* p = nullptr;
    const int held = lbind_held_object(box, typeId, &p);
    if (held == 1) {
        T* object = luaObjectFromPointer<T>(p);
        if (object != nullptr) {
            last = Last{box, p, object, typeId, *changes};
        }
        return object;
    }
    if (held == -1 && lbind_record_object(L, lo, typeId, &p)) {
        return luaObjectFromPointer<T>(p);
    }
    return luaCheckedObject<T>(L, lo, type);
}

// Reads an object argument: nil gives null; otherwise a live object of T's
// registered script type (or derived). False for anything else.
template <class T>
bool luaReadObject(lua_State* L, int lo, T** out)
{
    if (lua_type(L, lo) == LUA_TNIL) {
        *out = nullptr;
        return true;
    }
    T* object = luaCheckedObject<T>(L, lo, luaRegisteredType<std::remove_cv_t<T>>());
    if (object == nullptr) {
        return false;
    }
    *out = object;
    return true;
}

// Pushes an engine object under its most derived registered script type, the
// registered type of T as fallback; nil for null or when neither is registered.
template <class T>
void luaPushObject(lua_State* L, T* object)
{
    using Plain = std::remove_cv_t<T>;
    Plain* target = const_cast<Plain*>(object);
    const char* type = target == nullptr ? nullptr : getLuaTypeName(target, luaRegisteredType<Plain>());
    if (type == nullptr) {
        lua_pushnil(L);
        return;
    }
    Ref* ref = nullptr;
    if constexpr (std::is_base_of_v<Ref, Plain>) {
        ref = target;
    } else if constexpr (std::is_polymorphic_v<Plain>) {
        ref = dynamic_cast<Ref*>(target);  // a protocol of a reference-counted object
    }
    if (ref != nullptr) {
        lbindfix_pushusertype_ktobject(L, static_cast<int>(ref->objectID), &ref->luaID, static_cast<void*>(ref), type);
    } else {
        lbind_pushusertype(L, static_cast<void*>(target), type);
    }
}

// ---- arguments -----------------------------------------------------------------

// The names of the geometry tables' fields, held by every binding closure that
// luaRegisterClass and luaAddMethods make as its upvalues (in this order):
// a field is then read by raw look-up of the held name, without interning the
// name's text on every call.
enum LuaFieldKey : int { kLuaKeyX = 1, kLuaKeyY, kLuaKeyWidth, kLuaKeyHeight };
inline constexpr const char* kLuaFieldKeyNames[] = {"x", "y", "width", "height"};

// Pushes f as a binding closure holding the field names above.
void luaPushBindingClosure(lua_State* L, lua_CFunction f);

// The fields `first` and `second` of the table at the absolute index t, as
// two lua_getfield with their names read them (metamethods apply, in this
// order; 0 for nil and non-numbers). Numbers stored in the table itself are
// taken at once; anything else, and a binding called without the held names
// (its upvalues are then nil, which no table holds), is read again by name.
inline void luaFieldFloats(lua_State* L, int t, LuaFieldKey first, LuaFieldKey second, float* a, float* b)
{
    lua_pushvalue(L, lua_upvalueindex(first));
    lua_rawget(L, t);
    lua_pushvalue(L, lua_upvalueindex(second));
    lua_rawget(L, t);
    int firstIsNumber = 0;
    int secondIsNumber = 0;
    const lua_Number x = lua_tonumberx(L, -2, &firstIsNumber);
    const lua_Number y = lua_tonumberx(L, -1, &secondIsNumber);
    lua_settop(L, -3);
    if (firstIsNumber == 0 || secondIsNumber == 0) {
        luaFieldNumbers(L, t, kLuaFieldKeyNames[first - 1], kLuaFieldKeyNames[second - 1], a, b);
        return;
    }
    *a = luaToFiniteFloat(x);
    *b = luaToFiniteFloat(y);
}

template <class>
inline constexpr bool kLuaNoConversion = false;

template <class>
struct LuaIsVector : std::false_type {};
template <class T>
struct LuaIsVector<Vector<T*>> : std::true_type {
    using Element = T*;
};

// Holds one converted argument of parameter type P.
template <class P>
struct LuaArg {
    using D = std::remove_cvref_t<P>;
    using Stored = std::conditional_t<std::is_same_v<D, const char*> || std::is_same_v<D, char*>, std::string, D>;
    Stored value{};

    bool read(lua_State* L, int lo)
    {
        if constexpr (std::is_same_v<D, LuaUnused>) {
            (void)L;
            (void)lo;
            return true;
        } else if constexpr (std::is_same_v<D, LuaHandler>) {
            value = LuaHandler{L, lo};
            return true;
        } else if constexpr (std::is_same_v<D, LuaNumber>) {
            value.value = lua_type(L, lo) == LUA_TNUMBER || lua_isnumber(L, lo) ? lua_tonumber(L, lo) : 0.0;
            return true;
        } else if constexpr (std::is_same_v<D, LuaTruth>) {
            value.value = lua_toboolean(L, lo) != 0;
            return true;
        } else if constexpr (std::is_same_v<D, LuaTableArg>) {
            value = LuaTableArg{L, lo};
            return lua_type(L, lo) == LUA_TTABLE;
        } else if constexpr (std::is_same_v<D, bool>) {
            return luaval_to_boolean(L, lo, &value);
        } else if constexpr (std::is_enum_v<D>) {
            int v = 0;
            if (!luaval_to_int32(L, lo, &v)) {
                return false;
            }
            if constexpr (LuaEnumRange<D>::checked) {
                if (v < LuaEnumRange<D>::low || v > LuaEnumRange<D>::high) {
                    return false;
                }
            }
            value = static_cast<D>(v);
            return true;
        } else if constexpr (std::is_same_v<D, uint8_t>) {
            uint16_t v = 0;
            if (!luaval_to_uint16(L, lo, &v)) {
                return false;
            }
            value = static_cast<uint8_t>(v & 0xff);
            return true;
        } else if constexpr (std::is_same_v<D, uint16_t>) {
            return luaval_to_uint16(L, lo, &value);
        } else if constexpr (std::is_same_v<D, int> || std::is_same_v<D, short>) {
            int v = 0;
            if (!luaval_to_int32(L, lo, &v)) {
                return false;
            }
            value = static_cast<D>(v);
            return true;
        } else if constexpr (std::is_same_v<D, unsigned int>) {
            return luaval_to_uint32(L, lo, &value);
        } else if constexpr (std::is_same_v<D, long> || std::is_same_v<D, long long>) {
            long v = 0;
            if (!luaval_to_long(L, lo, &v)) {
                return false;
            }
            value = static_cast<D>(v);
            return true;
        } else if constexpr (std::is_floating_point_v<D>) {
            if (lua_type(L, lo) == LUA_TNUMBER) {  // the common case, settled at once
                value = static_cast<D>(lua_tonumber(L, lo));
                return true;
            }
            double v = 0;
            if (!luaval_to_number(L, lo, &v)) {
                return false;
            }
            value = static_cast<D>(v);
            return true;
        } else if constexpr (std::is_same_v<Stored, std::string>) {
            return luaval_to_std_string(L, lo, &value);
        } else if constexpr (std::is_same_v<D, Vec2>) {
            // Arguments sit at positive indices: lua_type settles "is a table".
            if (lua_type(L, lo) != LUA_TTABLE) {
                return false;
            }
            luaFieldFloats(L, lo, kLuaKeyX, kLuaKeyY, &value.x, &value.y);
            return true;
        } else if constexpr (std::is_same_v<D, Vec3>) {
            return luaval_to_vec3(L, lo, &value);
        } else if constexpr (std::is_same_v<D, Vec4>) {
            return luaval_to_vec4(L, lo, &value);
        } else if constexpr (std::is_same_v<D, Size>) {
            if (lua_type(L, lo) != LUA_TTABLE) {
                return false;
            }
            luaFieldFloats(L, lo, kLuaKeyWidth, kLuaKeyHeight, &value.width, &value.height);
            return true;
        } else if constexpr (std::is_same_v<D, Rect>) {
            return luaval_to_rect(L, lo, &value);
        } else if constexpr (std::is_same_v<D, Color3B>) {
            return luaval_to_color3b(L, lo, &value);
        } else if constexpr (std::is_same_v<D, Color4B>) {
            return luaval_to_color4b(L, lo, &value);
        } else if constexpr (std::is_same_v<D, Color4F>) {
            return luaval_to_color4f(L, lo, &value);
        } else if constexpr (std::is_same_v<D, AffineTransform>) {
            return luaval_to_affinetransform(L, lo, &value);
        } else if constexpr (std::is_same_v<D, Mat4>) {
            value = Mat4();  // elements the table leaves out keep the identity's
            return luaval_to_mat4(L, lo, &value);
        } else if constexpr (std::is_same_v<D, FontDefinition>) {
            return luaval_to_fontdefinition(L, lo, &value);
        } else if constexpr (std::is_same_v<D, ValueMap>) {
            return luaval_to_valuemap(L, lo, &value);
        } else if constexpr (std::is_same_v<D, ValueVector>) {
            return luaval_to_valuevector(L, lo, &value);
        } else if constexpr (std::is_same_v<D, std::vector<std::string>>) {
            return luaval_to_std_vector_string(L, lo, &value);
        } else if constexpr (std::is_same_v<D, std::vector<int>>) {
            return luaval_to_std_vector_int(L, lo, &value);
        } else if constexpr (LuaIsVector<D>::value) {
            return luaval_to_ktvector(L, lo, &value);
        } else if constexpr (std::is_pointer_v<D>) {
            using T = std::remove_pointer_t<D>;
            std::remove_cv_t<T>* object = nullptr;
            if (!luaReadObject(L, lo, &object)) {
                return false;
            }
            value = object;
            return true;
        } else {
            static_assert(kLuaNoConversion<D>, "no script conversion for this parameter type");
            return false;
        }
    }

    decltype(auto) get()
    {
        if constexpr (std::is_same_v<Stored, std::string> && !std::is_same_v<D, std::string>) {
            return value.c_str();
        } else {
            return (value);
        }
    }
};

// ---- results ----------------------------------------------------------------------

// Pushes one result; returns the number of values pushed.
template <class R>
int luaPushResult(lua_State* L, R&& result)
{
    using D = std::remove_cvref_t<R>;
    if constexpr (std::is_same_v<D, bool>) {
        lua_pushboolean(L, result ? 1 : 0);
    } else if constexpr (std::is_enum_v<D>) {
        lua_pushnumber(L, static_cast<double>(static_cast<std::underlying_type_t<D>>(result)));
    } else if constexpr (std::is_arithmetic_v<D>) {
        lua_pushnumber(L, static_cast<double>(result));
    } else if constexpr (std::is_same_v<D, std::string>) {
        lua_pushlstring(L, result.data(), result.size());
    } else if constexpr (std::is_same_v<D, const char*> || std::is_same_v<D, char*>) {
        if (result == nullptr) {
            lua_pushnil(L);
        } else {
            lua_pushstring(L, result);
        }
    } else if constexpr (std::is_same_v<D, Vec2>) {
        vec2_to_luaval(L, result);
    } else if constexpr (std::is_same_v<D, Vec3>) {
        vec3_to_luaval(L, result);
    } else if constexpr (std::is_same_v<D, Vec4>) {
        vec4_to_luaval(L, result);
    } else if constexpr (std::is_same_v<D, Size>) {
        size_to_luaval(L, result);
    } else if constexpr (std::is_same_v<D, Rect>) {
        rect_to_luaval(L, result);
    } else if constexpr (std::is_same_v<D, Color3B>) {
        color3b_to_luaval(L, result);
    } else if constexpr (std::is_same_v<D, Color4B>) {
        color4b_to_luaval(L, result);
    } else if constexpr (std::is_same_v<D, Color4F>) {
        color4f_to_luaval(L, result);
    } else if constexpr (std::is_same_v<D, AffineTransform>) {
        affinetransform_to_luaval(L, result);
    } else if constexpr (std::is_same_v<D, BlendFunc>) {
        blendfunc_to_luaval(L, result);
    } else if constexpr (std::is_same_v<D, Mat4>) {
        mat4_to_luaval(L, result);
    } else if constexpr (std::is_same_v<D, FontDefinition>) {
        fontdefinition_to_luaval(L, result);
    } else if constexpr (std::is_same_v<D, ValueMap>) {
        valuemap_to_luaval(L, result);
    } else if constexpr (std::is_same_v<D, ValueVector>) {
        valuevector_to_luaval(L, result);
    } else if constexpr (std::is_same_v<D, std::vector<std::string>>) {
        std_vector_string_to_luaval(L, result);
    } else if constexpr (LuaIsVector<D>::value) {
        ktvector_to_luaval(L, result);
    } else if constexpr (std::is_pointer_v<D>) {
        luaPushObject(L, result);
    } else {
        static_assert(kLuaNoConversion<D>, "no script conversion for this result type");
    }
    return 1;
}

// ---- the words of the class index --------------------------------------------------

// The kind of script value a parameter of type P takes, as the class index
// names it: boolean, truth, integer, number, string, function, table, any (not
// converted), a geometry or colour type (a table, see the index's key), an
// array T[] or a script type (an object, or nil). An object type that is not
// registered takes only nil.
template <class P>
std::string luaKindOf()
{
    using D = std::remove_cvref_t<P>;
    if constexpr (std::is_same_v<D, LuaUnused>) {
        return "any";
    } else if constexpr (std::is_same_v<D, LuaHandler>) {
        return "function";
    } else if constexpr (std::is_same_v<D, LuaNumber>) {
        return "number";
    } else if constexpr (std::is_same_v<D, LuaTruth>) {
        return "truth";
    } else if constexpr (std::is_same_v<D, bool>) {
        return "boolean";
    } else if constexpr (std::is_same_v<D, LuaTableArg> || std::is_same_v<D, ValueMap>) {
        return "table";
    } else if constexpr (std::is_same_v<D, ValueVector>) {
        return "array";
    } else if constexpr (std::is_enum_v<D> || std::is_integral_v<D>) {
        return "integer";
    } else if constexpr (std::is_floating_point_v<D>) {
        return "number";
    } else if constexpr (std::is_same_v<D, std::string> || std::is_same_v<D, const char*> ||
                         std::is_same_v<D, char*>) {
        return "string";
    } else if constexpr (std::is_same_v<D, Vec2>) {
        return "Vec2";
    } else if constexpr (std::is_same_v<D, Vec3>) {
        return "Vec3";
    } else if constexpr (std::is_same_v<D, Vec4>) {
        return "Vec4";
    } else if constexpr (std::is_same_v<D, Size>) {
        return "Size";
    } else if constexpr (std::is_same_v<D, Rect>) {
        return "Rect";
    } else if constexpr (std::is_same_v<D, Color3B>) {
        return "Color3B";
    } else if constexpr (std::is_same_v<D, Color4B>) {
        return "Color4B";
    } else if constexpr (std::is_same_v<D, Color4F>) {
        return "Color4F";
    } else if constexpr (std::is_same_v<D, AffineTransform>) {
        return "AffineTransform";
    } else if constexpr (std::is_same_v<D, BlendFunc>) {
        return "BlendFunc";
    } else if constexpr (std::is_same_v<D, Mat4>) {
        return "Mat4";
    } else if constexpr (std::is_same_v<D, FontDefinition>) {
        return "FontDefinition";
    } else if constexpr (std::is_same_v<D, std::vector<std::string>>) {
        return "string[]";
    } else if constexpr (std::is_same_v<D, std::vector<int>>) {
        return "integer[]";
    } else if constexpr (LuaIsVector<D>::value) {
        return luaKindOf<typename LuaIsVector<D>::Element>() + "[]";
    } else if constexpr (std::is_pointer_v<D>) {
        const char* type = luaRegisteredType<std::remove_cv_t<std::remove_pointer_t<D>>>();
        return type != nullptr ? type : "nil";
    } else {
        static_assert(kLuaNoConversion<D>, "no class-index word for this type");
        return "?";
    }
}

// ---- forms ------------------------------------------------------------------------

// What a form is: its parameters (after the receiver), its result, and
// whether it is a member function pointer (receiver implicit).
template <class F, class = void>
struct LuaCallable;

template <class R, class... A>
struct LuaCallable<R (*)(A...)> {
    using Result = R;
    using Params = std::tuple<A...>;
    static constexpr bool member = false;
};
template <class R, class... A>
struct LuaCallable<R (*)(A...) noexcept> : LuaCallable<R (*)(A...)> {};

template <class R, class C, class... A>
struct LuaCallable<R (C::*)(A...)> {
    using Result = R;
    using Params = std::tuple<A...>;
    static constexpr bool member = true;
};
template <class R, class C, class... A>
struct LuaCallable<R (C::*)(A...) const> : LuaCallable<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct LuaCallable<R (C::*)(A...) noexcept> : LuaCallable<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct LuaCallable<R (C::*)(A...) const noexcept> : LuaCallable<R (C::*)(A...)> {};

// A lambda: the parameters of its call operator; not a member form.
template <class F>
struct LuaCallable<F, std::void_t<decltype(&F::operator())>> : LuaCallable<decltype(&F::operator())> {
    static constexpr bool member = false;
};

template <class Tuple>
struct LuaTupleTail;
template <class First, class... Rest>
struct LuaTupleTail<std::tuple<First, Rest...>> {
    using type = std::tuple<Rest...>;
};
template <>
struct LuaTupleTail<std::tuple<>> {
    using type = std::tuple<>;
};

template <class Tuple>
struct LuaArgs;
template <class... A>
struct LuaArgs<std::tuple<A...>> {
    using Holders = std::tuple<LuaArg<A>...>;
    static constexpr int count = static_cast<int>(sizeof...(A));

    template <size_t... I>
    static bool readAll([[maybe_unused]] lua_State* L, [[maybe_unused]] Holders& holders, std::index_sequence<I...>)
    {
        return (std::get<I>(holders).read(L, static_cast<int>(I) + 2) && ...);
    }
    static bool read(lua_State* L, Holders& holders)
    {
        return readAll(L, holders, std::index_sequence_for<A...>{});
    }
};

// Tries one form; true when it was called (results then holds what it pushed).
// Self is the receiver's class, or void for a static form.
template <class Self, auto F>
bool luaTryForm(lua_State* L, Self* self, int argc, int* results)
{
    using C = LuaCallable<std::remove_cvref_t<decltype(F)>>;
    using Script = std::conditional_t<C::member || std::is_void_v<Self>, typename C::Params,
                                      typename LuaTupleTail<typename C::Params>::type>;
    using Args = LuaArgs<Script>;
    if (argc != Args::count) {
        return false;
    }
    typename Args::Holders holders;
    if (!Args::read(L, holders)) {
        return false;
    }
    auto call = [&](auto&... arg) -> decltype(auto) {
        if constexpr (C::member) {
            return (self->*F)(arg.get()...);
        } else if constexpr (std::is_void_v<Self>) {
            return F(arg.get()...);
        } else {
            return F(self, arg.get()...);
        }
    };
    if constexpr (std::is_void_v<typename C::Result>) {
        std::apply(call, holders);
        *results = 0;
    } else {
        *results = luaPushResult(L, std::apply(call, holders));
    }
    return true;
}

// The same for a result: an object whose static class is not registered is
// pushed under its most derived registered class, so it reads "object"
// (nil when its class has none).
template <class R>
std::string luaResultKindOf()
{
    using D = std::remove_cvref_t<R>;
    if constexpr (std::is_pointer_v<D> && !std::is_same_v<D, const char*> && !std::is_same_v<D, char*>) {
        using T = std::remove_cv_t<std::remove_pointer_t<D>>;
        if (luaRegisteredType<T>() == nullptr) {
            return std::is_polymorphic_v<T> ? "object" : "nil";
        }
    } else if constexpr (LuaIsVector<D>::value) {
        return luaResultKindOf<typename LuaIsVector<D>::Element>() + "[]";
    }
    return luaKindOf<D>();
}

// One form in the class index's words: "(kinds)" or "(kinds) -> result".
template <class Tuple>
struct LuaKinds;
template <class... A>
struct LuaKinds<std::tuple<A...>> {
    static std::string text()
    {
        std::string out;
        ((out += (out.empty() ? "" : ", ") + luaKindOf<A>()), ...);
        return out;
    }
};

template <class Self, auto F>
std::string luaFormText()
{
    using C = LuaCallable<std::remove_cvref_t<decltype(F)>>;
    using Script = std::conditional_t<C::member || std::is_void_v<Self>, typename C::Params,
                                      typename LuaTupleTail<typename C::Params>::type>;
    std::string text = "(" + LuaKinds<Script>::text() + ")";
    if constexpr (!std::is_void_v<typename C::Result>) {
        text += " -> " + luaResultKindOf<typename C::Result>();
    }
    return text;
}

// Every form of a binding, one a line, in the order they are tried.
template <class Self, auto... Forms>
std::string luaFormsText()
{
    std::string text;
    ((text += (text.empty() ? "" : "\n") + luaFormText<Self, Forms>()), ...);
    return text;
}

// Registers a class into the current module table: its type, its link to the
// base, its methods in order and its entries in the type maps. The short name
// is the part after the module's dot.
int luaRegisterClass(lua_State* L, const char* type, const char* base, const char* runtimeName,
                     std::span<const LuaMethod> methods);

// Adds methods to a registered class table (looked up by script type name);
// a class that is not registered gets nothing. A later method of the same
// name replaces the earlier one.
void luaAddMethods(lua_State* L, const char* type, std::span<const LuaMethod> methods);

// The diagnostics' line for a binding of the script type `type` that called
// no form: the method is the running function, argc the values after index 1;
// receiverRejected when index 1 was not a live object of the class. One line
// per calling line and method (at most a few thousand in all). Only while
// the script diagnostics are on.
void luaReportUnmatchedCall(lua_State* L, const char* type, int argc, bool receiverRejected);

// Sees every registration above as it happens, in order: a class with its
// base ("" for none) and methods, or methods added to a registered class
// (base null). The class index of the documentation is written from it.
// Null (the default) removes it. Main thread only.
using LuaRegistrationObserver = void (*)(const char* type, const char* base, std::span<const LuaMethod> methods);
void luaSetRegistrationObserver(LuaRegistrationObserver observer);

// The bindings of one script class: T its engine class, Name its script type.
// Live, when given, is a `bool (*)(T*)` that also has to accept a receiver
// (for the singletons that are not reference counted, whose old userdata may
// outlive them).
template <class T, LuaTypeName Name, auto Live = nullptr>
struct LuaBind {
    using Class = T;
    static constexpr const char* type() { return Name.text; }

    // The receiver at index 1, or null when it is not a live object of the class.
    static T* self(lua_State* L)
    {
        static const uint32_t typeId = lbind_type_id(Name.text);
        T* object = luaCheckedObject<T>(L, 1, Name.text, typeId);
        if constexpr (!std::is_same_v<decltype(Live), std::nullptr_t>) {
            if (object != nullptr && !Live(object)) {
                return nullptr;
            }
        }
        return object;
    }

    // An instance method: its forms, tried in order.
    template <auto... Forms>
    static int callMethod(lua_State* L)
    {
        int results = 0;
        T* object = self(L);
        int argc = lua_gettop(L) - 1;
        if (object == nullptr) {
            if (scriptDiagnostics()) {
                luaReportUnmatchedCall(L, Name.text, argc, true);
            }
            return 0;
        }
        if (!(luaTryForm<T, Forms>(L, object, argc, &results) || ...) && scriptDiagnostics()) {
            luaReportUnmatchedCall(L, Name.text, argc, false);
        }
        return results;
    }

    // The same, writing the Lua traceback under "error" when no form is called.
    template <auto... Forms>
    static int callMethodLogged(lua_State* L)
    {
        int results = 0;
        T* object = self(L);
        int argc = lua_gettop(L) - 1;
        if (object == nullptr || !(luaTryForm<T, Forms>(L, object, argc, &results) || ...)) {
            log_lua_traceback();
            return 0;
        }
        return results;
    }

    // A static method: index 1 (the class table) is not looked at.
    template <auto... Forms>
    static int callFunction(lua_State* L)
    {
        int results = 0;
        int argc = lua_gettop(L) - 1;
        if (!(luaTryForm<void, Forms>(L, nullptr, argc, &results) || ...) && scriptDiagnostics()) {
            luaReportUnmatchedCall(L, Name.text, argc, false);
        }
        return results;
    }

    // The bindings as class-table entries, with the forms they take.
    template <auto... Forms>
    static constexpr LuaBinding method{&callMethod<Forms...>, {nullptr, false, &luaFormsText<T, Forms...>}};
    template <auto... Forms>
    static constexpr LuaBinding methodLogged{&callMethodLogged<Forms...>,
                                             {nullptr, false, &luaFormsText<T, Forms...>}};
    template <auto... Forms>
    static constexpr LuaBinding function{&callFunction<Forms...>, {nullptr, true, &luaFormsText<void, Forms...>}};

    template <size_t N>
    static int registerClass(lua_State* L, const char* base, const LuaMethod (&methods)[N])
    {
        return luaRegisterClass(L, Name.text, base, typeid(T).name(), std::span<const LuaMethod>(methods, N));
    }
    static int registerClass(lua_State* L, const char* base)
    {
        return luaRegisterClass(L, Name.text, base, typeid(T).name(), {});
    }
    // For a script class whose engine class is an interface of reference-
    // counted objects (their userdata hold the Ref address): the bindings take
    // the receiver as T, a reference-counted class implementing Interface, and
    // the type map names Interface.
    template <class Interface, size_t N>
    static int registerClassFor(lua_State* L, const char* base, const LuaMethod (&methods)[N])
    {
        static_assert(std::is_base_of_v<Interface, T> && std::is_base_of_v<Ref, T>);
        return luaRegisterClass(L, Name.text, base, typeid(Interface).name(),
                                std::span<const LuaMethod>(methods, N));
    }
};

} // namespace kite
