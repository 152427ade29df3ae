/*
 * Lets a script call a class method of the object runtime by name. A call passes the argument
 * check, the class lookup, the selector check and the method lookup; then the Lua table becomes a
 * dictionary, the method body runs, and its declared return type decides how the result is pushed.
 * A failure in these steps returns false and a code, a finished call true and a value. Functions
 * among the arguments travel as integer ids, which retainLuaFunction keeps with their retain
 * counts in two registry tables.
 */
#include "kite/scripting/handwritten/LuaObjcBridge.h"

#include "kite/foundation/Log.h"
#include "kite/platform/ObjectRuntime.h"

#include <cmath>
#include <exception>
#include <string>

namespace kite {

namespace {

const char* const kFunctionIdTable = "lua_bridge_function_id";
const char* const kRetainTable = "lua_bridge_function_id_retain";

// Nested dictionaries deeper than this arrive as their description.
constexpr int kMaxResultDepth = 64;

// The last id given out. The first is 1, so 0 can mean that a function has no id yet.
int s_newFunctionId = 0;

// Leaves the registry table named key on top of the stack, making it on first use. The new table
// is duplicated before lua_setfield because that call pops the value it stores.
void pushRegistryTable(lua_State* L, const char* key)
{
    lua_getfield(L, LUA_REGISTRYINDEX, key);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, key);
    }
}

// A Lua number as a runtime value: whole numbers stay exact integers.
ObjectValue numberValue(lua_Number n)
{
    // The upper bound is exclusive because 2^63 does not fit an int64_t, while -2^63 does. 3.0
    // becomes the integer 3; 2.5, NaN and 1e19 stay floating-point.
    if (std::isfinite(n) && n == std::floor(n) && n >= -9223372036854775808.0 && n < 9223372036854775808.0) {
        return ObjectValue::integer(static_cast<int64_t>(n));
    }
    return ObjectValue::number(n);
}

// Pushes exactly one value whatever the kind. Strings, opaque values and dictionaries past the
// depth or stack limit leave the switch and arrive as their description.
void pushObjectValue(lua_State* L, const ObjectValue& value, int depth)
{
    switch (value.kind()) {
    case ObjectValue::Kind::Nil:
        lua_pushnil(L);
        return;
    case ObjectValue::Kind::Boolean:
        lua_pushboolean(L, value.asBool() ? 1 : 0);
        return;
    case ObjectValue::Kind::Integer:
        lua_pushnumber(L, static_cast<lua_Number>(value.asInteger()));
        return;
    case ObjectValue::Kind::Number:
        lua_pushnumber(L, value.asNumber());
        return;
    case ObjectValue::Kind::Dictionary:
        // Three slots hold the table, one key and one value; each nested level asks for its own.
        if (depth < kMaxResultDepth && lua_checkstack(L, 3)) {
            const ObjectDictionary* dict = value.asDictionary();
            lua_createtable(L, 0, static_cast<int>(dict->size()));
            for (const auto& [key, item] : *dict) {
                lua_pushlstring(L, key.data(), key.size());
                pushObjectValue(L, item, depth + 1);
                lua_rawset(L, -3);
            }
            return;
        }
        break;
    case ObjectValue::Kind::String:
    case ObjectValue::Kind::Opaque:
        break;
    }
    std::string text = value.description();
    lua_pushlstring(L, text.data(), text.size());
}

// Rounds to float precision; values beyond the float range become infinite.
double toFloat(double value)
{
    // Tested before the cast, because converting a finite double beyond the float range is
    // undefined in C++. 1e39 becomes infinity.
    if (std::isfinite(value) && std::fabs(value) > 3.4028234663852886e38) {
        return value > 0 ? HUGE_VAL : -HUGE_VAL;
    }
    return static_cast<double>(static_cast<float>(value));
}

int pushFailure(lua_State* L, int code)
{
    lua_pushboolean(L, 0);
    lua_pushinteger(L, code);
    return 2;
}

} // namespace

// One table maps the function to its id, the other the id to its count. A function seen for the
// first time may get id 1 with count 1; passing it again gives id 1 with count 2. The stack is
// left as it was.
int LuaBridge::retainLuaFunction(lua_State* L, int functionIndex, int* retainCountOut)
{
    // Made absolute before anything is pushed, as each push would shift a relative index: with 5
    // values on the stack, -1 becomes 5. Pseudo-indices stay unchanged.
    int function = functionIndex < 0 && functionIndex > LUA_REGISTRYINDEX ? lua_gettop(L) + functionIndex + 1
                                                                          : functionIndex;
    lua_checkstack(L, 6);
    pushRegistryTable(L, kFunctionIdTable);
    int ids = lua_gettop(L);
    pushRegistryTable(L, kRetainTable);
    int retains = lua_gettop(L);

    int functionId = 0;
    lua_pushvalue(L, function);
    lua_rawget(L, ids);
    if (lua_isnumber(L, -1)) {
        functionId = static_cast<int>(lua_tointeger(L, -1));
    }
    lua_pop(L, 1);
    if (functionId == 0) {
        functionId = ++s_newFunctionId;
        lua_pushvalue(L, function);
        lua_pushinteger(L, functionId);
        lua_rawset(L, ids);
    }

    int retainCount = 1;
    lua_pushinteger(L, functionId);
    lua_rawget(L, retains);
    if (lua_isnumber(L, -1)) {
        retainCount = static_cast<int>(lua_tointeger(L, -1)) + 1;
    }
    lua_pop(L, 1);
    lua_pushinteger(L, functionId);
    lua_pushinteger(L, retainCount);
    lua_rawset(L, retains);

    lua_settop(L, ids - 1);
    if (retainCountOut) {
        *retainCountOut = retainCount;
    }
    return functionId;
}

int LuaObjcBridge::callStaticMethod(lua_State* L)
{
    if (lua_gettop(L) != 3 || !lua_isstring(L, 1) || !lua_isstring(L, 2)) {
        return pushFailure(L, kLuaBridgeErrorInvalidParameters);
    }
    size_t classLength = 0;
    size_t methodLength = 0;
    const char* classChars = lua_tolstring(L, 1, &classLength);
    const char* methodChars = lua_tolstring(L, 2, &methodLength);
    std::string className(classChars, classLength);
    std::string methodName(methodChars, methodLength);

    ObjectClass* cls = ObjectRuntime::getInstance().findClass(className);
    if (cls == nullptr) {
        return pushFailure(L, kLuaBridgeErrorClassNotFound);
    }
    // A table selects the form with one argument: "play" with a table looks for "play:", with
    // anything else, nil included, for "play".
    bool hasArguments = lua_istable(L, 3);
    std::string selector = hasArguments ? methodName + ":" : methodName;
    if (!ObjectRuntime::isValidSelector(selector)) {
        return pushFailure(L, kLuaBridgeErrorMethodNotFound);
    }

    ObjectValue result;
    std::string returnType;
    // Lookup, conversion and call share one try block, so a std::exception from them becomes a
    // failure result instead of passing through Lua's C frames.
    try {
        const ObjectMethod* method = cls->findClassMethod(selector);
        if (method == nullptr) {
            return pushFailure(L, kLuaBridgeErrorMethodSignature);
        }
        returnType = method->returnType;

        ObjectDictionary arguments;
        if (hasArguments) {
            lua_checkstack(L, 8);
            // nil starts the traversal. Each round must pop the value and leave the key, which
            // lua_next needs to find the next pair.
            lua_pushnil(L);
            while (lua_next(L, 3) != 0) {
                std::string key;
                int keyType = lua_type(L, -2);
                if (keyType == LUA_TSTRING || keyType == LUA_TNUMBER) {
                    // Convert a copy: converting the key itself would lose
                    // the traversal's place.
                    lua_pushvalue(L, -2);
                    size_t length = 0;
                    const char* chars = lua_tolstring(L, -1, &length);
                    key.assign(chars, length);
                    lua_pop(L, 1);
                    switch (lua_type(L, -1)) {
                    case LUA_TBOOLEAN:
                        arguments[key] = ObjectValue::boolean(lua_toboolean(L, -1) != 0);
                        break;
                    case LUA_TNUMBER:
                        arguments[key] = numberValue(lua_tonumber(L, -1));
                        break;
                    case LUA_TSTRING: {
                        size_t textLength = 0;
                        const char* text = lua_tolstring(L, -1, &textLength);
                        arguments[key] = ObjectValue::string(std::string(text, textLength));
                        break;
                    }
                    case LUA_TFUNCTION:
                        arguments[key] = ObjectValue::integer(retainLuaFunction(L, -1, nullptr));
                        break;
                    // Values of other types, nested tables among them, are left out of the
                    // dictionary.
                    default:
                        break;
                    }
                }
                lua_pop(L, 1);
            }
        }

        result = method->body(arguments);
    } catch (const std::exception& e) {
        kite::log("EXCEPTION THROW: %s", e.what());
        // The exception may have come in the middle of the traversal, with a key and value still
        // on the stack.
        lua_settop(L, 3);
        return pushFailure(L, kLuaBridgeErrorExceptionOccurred);
    }

    lua_settop(L, 3);
    lua_checkstack(L, 4);
    lua_pushboolean(L, 1);
    if (returnType == "v") {
        lua_pushnil(L);
    } else if (returnType == "@") {
        pushObjectValue(L, result, 0);
    } else if (returnType == "c") {
        lua_pushboolean(L, result.asBool() ? 1 : 0);
    } else if (returnType == "i") {
        int64_t value = result.asInteger();
        // Keeps the low 32 bits: 4294967297 arrives as 1.
        lua_pushinteger(L, static_cast<int32_t>(value));
    } else if (returnType == "f") {
        lua_pushnumber(L, toFloat(result.asNumber()));
    } else {
        // Not reported as a failure, since the method has already run: the script gets true and
        // nil.
        kite::log("not support return type = %s", returnType.c_str());
        lua_pushnil(L);
    }
    return 2;
}

} // namespace kite

int register_lua_objc_bridge(lua_State* L)
{
    lua_newtable(L);
    lua_pushstring(L, "callStaticMethod");
    lua_pushcfunction(L, kite::LuaObjcBridge::callStaticMethod);
    lua_rawset(L, -3);
    lua_setfield(L, LUA_GLOBALSINDEX, "LuaObjcBridge");
    return 0;
}
