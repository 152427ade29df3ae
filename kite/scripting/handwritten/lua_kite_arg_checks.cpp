/*
 * Checks script arguments against a string of kind letters and converts them to C numbers.
 * luaCheckArguments raises a Lua error at the first mismatch, so code after it can read the
 * arguments through the luaArg functions, which make no type check themselves.
 */
#include "kite/scripting/handwritten/lua_kite_arg_checks.h"

#include "kite/foundation/ClampedCast.h"

#include <cmath>
#include <string>

namespace kite {

void luaRaiseBindingError(lua_State* L, const char* function, lbind_Error* err)
{
    const std::string message = std::string("#ferror in function '") + function + "'.";
    lbind_error(L, message.c_str(), err);
}

void luaRaiseArgumentError(lua_State* L, const char* function, int lo, const char* expected)
{
    lbind_Error err{lo, 0, expected};
    luaRaiseBindingError(L, function, &err);
}

void luaCheckArguments(lua_State* L, int first, const char* kinds, const char* function, bool allowExtra)
{
    lbind_Error err{0, 0, ""};
    int lo = first;
    for (const char* kind = kinds; *kind != '\0'; ++kind, ++lo) {
        bool ok = false;
        switch (*kind) {
        case 'n':
            ok = lbind_isnumber(L, lo, 0, &err) != 0;
            break;
        case 'N':
            ok = lbind_isnumber(L, lo, 1, &err) != 0;
            break;
        case 's':
            ok = lbind_isstring(L, lo, 0, &err) != 0;
            break;
        case 'b':
            ok = lbind_isboolean(L, lo, 0, &err) != 0;
            break;
        case 't':
            ok = lbind_istable(L, lo, 0, &err) != 0;
            break;
        case 'T':
            ok = lbind_istable(L, lo, 1, &err) != 0;
            break;
        default:
            // An unknown letter fails the check, so a slip in kinds raises an error instead of
            // letting the argument through.
            err = lbind_Error{lo, 0, "?"};
            break;
        }
        if (!ok) {
            luaRaiseBindingError(L, function, &err);
        }
    }
    // The loop has left lo one past the last checked argument, so a value found there is surplus.
    if (!allowExtra && !lbind_isnoobj(L, lo, &err)) {
        luaRaiseBindingError(L, function, &err);
    }
}

namespace {

// The value as a 64-bit integer cut toward zero; 0 for NaN or out of range.
int64_t toInt64(lua_State* L, int lo)
{
    const double value = lua_tonumber(L, lo);
    // Written as a negated range test so that NaN, for which both comparisons are false, also
    // gives 0.
    if (!(value > -9223372036854775808.0 && value < 9223372036854775808.0)) {
        return 0;
    }
    return static_cast<int64_t>(value);
}

} // namespace

uint32_t luaArgUint32(lua_State* L, int lo)
{
    // -1 becomes 4294967295, and 4294967296 becomes 0.
    return static_cast<uint32_t>(static_cast<uint64_t>(toInt64(L, lo)));
}

int32_t luaArgInt32(lua_State* L, int lo)
{
    return clampedCast<int32_t>(lua_tonumber(L, lo));
}

float luaArgFloat(lua_State* L, int lo)
{
    return static_cast<float>(lua_tonumber(L, lo));
}

} // namespace kite
