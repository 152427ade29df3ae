/*
 * Moves values between the Lua stack and the engine's C++ types. The readers check the type of a
 * stack slot, fill an output parameter and report success as a bool; the pushers leave one new
 * value on top of the stack, or do nothing without a Lua state. Nested tables are read by toValue
 * and the two table walkers, which call one another under a depth limit and one shared count of
 * values, and pushed by a matching recursive group. The limit on that count is the only state kept
 * between calls.
 */
#include "kite/scripting/host/LuaBasicConversions.h"

#include "kite/foundation/ClampedCast.h"
#include "kite/foundation/Log.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>

using kite::Value;
using kite::ValueMap;
using kite::ValueMapIntKey;
using kite::ValueVector;

namespace {

// Turns a relative index into an absolute one, so that it still names the same slot after further
// pushes: with five values on the stack, -2 becomes 5 - 2 + 1 = 4. Positive indexes and
// pseudo-indexes such as the registry pass through unchanged.
inline int absIndex(lua_State* L, int lo)
{
    return (lo > 0 || lo <= LUA_REGISTRYINDEX) ? lo : lua_gettop(L) + lo + 1;
}

// Keeps the low eight bits instead of limiting to 0..255, so 300 gives 44 and -1 gives 255.
uint8_t toByte(lua_Number n)
{
    return static_cast<uint8_t>(static_cast<unsigned int>(truncToInt32(n)) & 0xFFu);
}

// The field of the table at `table` (metamethods apply); 0 when missing or
// not a number.
lua_Number fieldNumber(lua_State* L, int table, const char* key)
{
    lua_getfield(L, table, key);
    // A string that reads as a number counts as one: "12" gives 12.
    lua_Number n = lua_isnil(L, -1) ? 0 : lua_tonumber(L, -1);
    lua_pop(L, 1);
    return n;
}

// Positive indexes are answered from the Lua type alone; zero and negative ones go through lbind's
// check. A null state gives false, which lets the table readers skip a null test of their own.
bool isTable(lua_State* L, int lo)
{
    if (L != nullptr && lo > 0) {
        return lua_type(L, lo) == LUA_TTABLE;  // above the top: none, not a table
    }
    lbind_Error err;
    return L != nullptr && lbind_istable(L, lo, 0, &err);
}

// The array length of the table, refusing lengths beyond the cap.
bool arrayLength(lua_State* L, int table, int* length)
{
    // This is the raw length, without metamethods. For a table with holes Lua may report any
    // position that is followed by nil.
    size_t n = lua_objlen(L, table);
    if (n > static_cast<size_t>(kLuaConversionMaxArrayLength)) {
        cpp_log("error", "lua conversion: array of %zu elements refused (limit %d)\n", n,
                kLuaConversionMaxArrayLength);
        // The output is left unwritten on refusal.
        return false;
    }
    *length = static_cast<int>(n);
    return true;
}

// The values one conversion may still read. A table reached twice is read
// twice, so without a bound a few tables that refer to each other (or to
// themselves) more than once would make the walk grow exponentially.
std::atomic<int> g_maxValues{kLuaConversionMaxValues};

// One object serves a whole conversion, passed by pointer through all nesting levels. The limit is
// copied at construction, so changing it affects later conversions only.
struct ValueBudget {
    int left = g_maxValues.load(std::memory_order_relaxed);
    bool spent = false;

    bool take()
    {
        // Only a request beyond the limit marks the budget as spent. With a limit of 3, three
        // values succeed and leave 0; the fourth sets the flag, so an input of exactly the limit
        // still converts.
        if (left == 0) {
            spent = true;
            return false;
        }
        --left;
        return true;
    }
};

// Declared ahead because toValue and the two table walkers call each other.
bool toValue(lua_State* L, int index, Value* out, int depth, ValueBudget* budget);

// Adds the table's entries to the map. Keys other than strings and numbers are skipped, as are
// values toValue cannot convert.
bool tableToValueMap(lua_State* L, int table, ValueMap* ret, int depth, ValueBudget* budget)
{
    // A nested table that is too deep fails here and is merely left out of its parent, whose walk
    // goes on. Only a spent budget ends all levels.
    if (depth > kLuaConversionMaxDepth || !lua_checkstack(L, 6)) {
        return false;
    }
    lua_pushnil(L);
    // lua_next replaces the key on top with the next key and its value, so each round must end
    // with exactly the key left on the stack.
    while (lua_next(L, table) != 0) {
        int keyType = lua_type(L, -2);
        // Number keys become text, so the keys 1 and "1" of one table share an entry, and the one
        // visited later wins.
        if (keyType == LUA_TSTRING || keyType == LUA_TNUMBER) {
            // A copy of the key is converted to text: converting the key slot
            // itself would lose the traversal's place.
            lua_pushvalue(L, -2);
            size_t length = 0;
            const char* chars = lua_tolstring(L, -1, &length);
            std::string key(chars, length);
            lua_pop(L, 1);
            Value value;
            // The key copy is gone, so the top is the value's absolute index. toValue needs an
            // absolute one because it pushes while it still reads the slot.
            if (toValue(L, lua_gettop(L), &value, depth, budget)) {
                (*ret)[key] = std::move(value);
            }
        }
        lua_pop(L, 1);
        if (budget->spent) {
            lua_pop(L, 1);  // the key: the traversal ends here
            return false;
        }
    }
    return true;
}

// Appends elements 1 to length with raw reads. Those that cannot be converted are left out and
// later ones move up: {"a", print, "b"} gives two values, "a" and "b".
bool tableToValueVector(lua_State* L, int table, ValueVector* ret, int depth, ValueBudget* budget)
{
    if (depth > kLuaConversionMaxDepth || !lua_checkstack(L, 4)) {
        return false;
    }
    int length = 0;
    if (!arrayLength(L, table, &length)) {
        return false;
    }
    for (int i = 1; i <= length; ++i) {
        lua_rawgeti(L, table, i);
        Value value;
        if (toValue(L, lua_gettop(L), &value, depth, budget)) {
            ret->push_back(std::move(value));
        }
        lua_pop(L, 1);
        if (budget->spent) {
            return false;
        }
    }
    return true;
}

// One Lua value as a Value: tables nest (an array when element 1 is set),
// strings and numbers become STRING, booleans BOOLEAN; false for the rest.
bool toValue(lua_State* L, int index, Value* out, int depth, ValueBudget* budget)
{
    // Charged before the type is looked at, so values that end up skipped count as well.
    if (!budget->take()) {
        return false;
    }
    switch (lua_type(L, index)) {
    case LUA_TTABLE: {
        // Element 1 alone decides the shape: {10, x = 5} becomes an array and loses x, while {x =
        // 5} and an empty table become maps.
        lua_rawgeti(L, index, 1);
        bool isArray = !lua_isnil(L, -1);
        lua_pop(L, 1);
        // Filled in place: copying each level into its parent would cost the
        // size of the subtree at every level above it.
        if (isArray) {
            *out = Value(ValueVector());
            // The depth grows here and nowhere else on the reading side; the walkers hand theirs
            // on unchanged.
            return tableToValueVector(L, index, &out->asValueVector(), depth + 1, budget);
        }
        *out = Value(ValueMap());
        return tableToValueMap(L, index, &out->asValueMap(), depth + 1, budget);
    }
    case LUA_TSTRING:
    case LUA_TNUMBER: {
        // Converting in place is safe here: the value slot is never a key.
        size_t length = 0;
        const char* chars = lua_tolstring(L, index, &length);
        *out = Value(std::string(chars, length));
        return true;
    }
    case LUA_TBOOLEAN:
        *out = Value(lua_toboolean(L, index) != 0);
        return true;
    default:
        return false;
    }
}

// True (and logged) when the conversion stopped because it read too many values.
bool refusedForSize(const ValueBudget& budget)
{
    if (budget.spent) {
        cpp_log("error", "lua conversion: more than %d values refused\n", luaConversionMaxValues());
    }
    return budget.spent;
}

// Declared ahead because the container pushers and pushValue call each other.
void pushValue(lua_State* L, const Value& value, int depth);

void pushValueVector(lua_State* L, const ValueVector& vector, int depth)
{
    // The table is pushed before the limits are tested, so the caller gets its one value even past
    // the depth limit, where it is an empty table.
    lua_newtable(L);
    if (depth > kLuaConversionMaxDepth || !lua_checkstack(L, 4)) {
        return;
    }
    int index = 1;
    for (const Value& value : vector) {
        Value::Type type = value.getType();
        // Skipping does not advance the index, so the Lua array has no holes: an integer, a NONE
        // and a string become elements 1 and 2.
        if (type == Value::Type::NONE || type == Value::Type::BYTE) {
            continue;
        }
        pushValue(L, value, depth + 1);
        lua_rawseti(L, -2, index++);
    }
}

// Serves maps with text keys and with integer keys; keyText supplies the string under which an
// entry is stored.
template <class Map, class KeyText>
void pushValueMap(lua_State* L, const Map& map, int depth, KeyText keyText)
{
    lua_newtable(L);
    if (depth > kLuaConversionMaxDepth || !lua_checkstack(L, 4)) {
        return;
    }
    for (const auto& [key, value] : map) {
        Value::Type type = value.getType();
        if (type == Value::Type::NONE || type == Value::Type::BYTE) {
            continue;
        }
        std::string text = keyText(key);
        lua_pushlstring(L, text.data(), text.size());
        pushValue(L, value, depth + 1);
        // The new table lies below the key and the value, at -3; lua_rawset pops both and leaves
        // it on top for the next entry.
        lua_rawset(L, -3);
    }
}

std::string sameKey(const std::string& key)
{
    return key;
}

// Integer keys reach Lua as decimal text, so a script finds entry 7 under t["7"] and not under
// t[7].
std::string intKey(int key)
{
    return std::to_string(key);
}

// Pushes one value of a kind that is not NONE or BYTE.
void pushValue(lua_State* L, const Value& value, int depth)
{
    switch (value.getType()) {
    case Value::Type::INTEGER:
        lua_pushnumber(L, value.asInt());
        break;
    case Value::Type::FLOAT:
    case Value::Type::DOUBLE:
        lua_pushnumber(L, value.asDouble());
        break;
    case Value::Type::BOOLEAN:
        lua_pushboolean(L, value.asBool() ? 1 : 0);
        break;
    case Value::Type::STRING: {
        std::string text = value.asString();
        lua_pushlstring(L, text.data(), text.size());
        break;
    }
    case Value::Type::VECTOR:
        // The depth was already raised by the container that holds this value, so it is passed on
        // as it is.
        pushValueVector(L, value.asValueVector(), depth);
        break;
    case Value::Type::MAP:
        pushValueMap(L, value.asValueMap(), depth, sameKey);
        break;
    case Value::Type::INT_KEY_MAP:
        pushValueMap(L, value.asIntKeyMap(), depth, intKey);
        break;
    default:
        lua_pushnil(L);
        break;
    }
}

// Expects the table on top of the stack and leaves it there, so calls can follow one another to
// fill several fields.
void setNumber(lua_State* L, const char* key, lua_Number n)
{
    lua_pushstring(L, key);
    lua_pushnumber(L, n);
    lua_rawset(L, -3);
}

} // namespace

// lua_getfield interns the short names faster than fetching kept copies of
// them from the registry.
void luaFieldNumbers(lua_State* L, int table, const char* first, const char* second, float* a, float* b)
{
    // The table index must be absolute or a pseudo-index: this push would make a relative one name
    // another slot in the second call.
    lua_getfield(L, table, first);
    lua_getfield(L, table, second);
    *a = luaToFiniteFloat(lua_tonumber(L, -2));  // 0 for nil and non-numbers
    *b = luaToFiniteFloat(lua_tonumber(L, -1));
    // Setting the top to -3 drops the two fetched fields.
    lua_settop(L, -3);
}

// A plain cast of a floating-point number outside the range of int is undefined in C++, hence the
// detour through clampedCast.
int truncToInt32(lua_Number n)
{
    return kite::clampedCast<int>(n);
}

// Kept apart from the int version because numbers from 2147483648 up to 4294967295 fit here but
// not in an int.
unsigned int truncToUint32(lua_Number n)
{
    return kite::clampedCast<unsigned int>(n);
}

int luaConversionMaxValues()
{
    // Relaxed order is enough, since the number stands alone and no other data is published
    // through it.
    return g_maxValues.load(std::memory_order_relaxed);
}

// Gives back the previous limit so that a caller can restore it later. Zero or a negative number
// brings back the default limit.
int setLuaConversionMaxValues(int maxValues)
{
    return g_maxValues.exchange(maxValues > 0 ? maxValues : kLuaConversionMaxValues, std::memory_order_relaxed);
}

// ---- scalars ---------------------------------------------------------------

bool luaval_is_usertype(lua_State* L, int lo, const char* type, int def)
{
    if (L == nullptr) {
        return false;
    }
    lbind_Error err;
    return lbind_isusertype(L, lo, type, def, &err) != 0;
}

// On failure the output keeps its old value, here and in the other scalar readers, so a default
// set by the caller survives.
bool luaval_to_int32(lua_State* L, int lo, int* outValue)
{
    lbind_Error err;
    if (L == nullptr || outValue == nullptr || !lbind_isnumber(L, lo, 0, &err)) {
        return false;
    }
    *outValue = truncToInt32(lua_tonumber(L, lo));
    return true;
}

bool luaval_to_uint32(lua_State* L, int lo, unsigned int* outValue)
{
    lbind_Error err;
    if (L == nullptr || outValue == nullptr || !lbind_isnumber(L, lo, 0, &err)) {
        return false;
    }
    *outValue = truncToUint32(lua_tonumber(L, lo));
    return true;
}

// Wraps to the low sixteen bits instead of limiting: 70000 gives 4464 and -1 gives 65535.
bool luaval_to_uint16(lua_State* L, int lo, uint16_t* outValue)
{
    lbind_Error err;
    if (L == nullptr || outValue == nullptr || !lbind_isnumber(L, lo, 0, &err)) {
        return false;
    }
    *outValue = static_cast<uint16_t>(static_cast<unsigned int>(truncToInt32(lua_tonumber(L, lo))) & 0xFFFFu);
    return true;
}

// Reads through the int conversion, so the result stays within the range of int even where long is
// wider. luaval_to_ssize builds on this and shares the limit.
bool luaval_to_long(lua_State* L, int lo, long* outValue)
{
    int value = 0;
    if (outValue == nullptr || !luaval_to_int32(L, lo, &value)) {
        return false;
    }
    *outValue = value;
    return true;
}

bool luaval_to_ssize(lua_State* L, int lo, ssize_t* outValue)
{
    long value = 0;
    if (outValue == nullptr || !luaval_to_long(L, lo, &value)) {
        return false;
    }
    *outValue = static_cast<ssize_t>(value);
    return true;
}

bool luaval_to_boolean(lua_State* L, int lo, bool* outValue)
{
    lbind_Error err;
    if (L == nullptr || outValue == nullptr || !lbind_isboolean(L, lo, 0, &err)) {
        return false;
    }
    *outValue = lua_toboolean(L, lo) != 0;
    return true;
}

bool luaval_to_number(lua_State* L, int lo, double* outValue)
{
    // A true number at a positive index is taken at once; other cases, such as negative indexes,
    // go through lbind's check below.
    if (L != nullptr && outValue != nullptr && lo > 0 && lua_type(L, lo) == LUA_TNUMBER) {
        *outValue = lua_tonumber(L, lo);
        return true;
    }
    lbind_Error err;
    if (L == nullptr || outValue == nullptr || !lbind_isnumber(L, lo, 0, &err)) {
        return false;
    }
    *outValue = lua_tonumber(L, lo);
    return true;
}

bool luaval_to_std_string(lua_State* L, int lo, std::string* outValue)
{
    lbind_Error err;
    if (L == nullptr || outValue == nullptr || !lbind_isstring(L, lo, 0, &err)) {
        return false;
    }
    size_t length = 0;
    // If the slot holds a number, lua_tolstring changes the slot itself into a string. The reader
    // must therefore not be used on a key during a lua_next traversal.
    const char* chars = lua_tolstring(L, lo, &length);
    // Assigning with the length keeps embedded zero bytes.
    outValue->assign(chars ? chars : "", chars ? length : 0);
    return true;
}

// ---- tables with named fields ------------------------------------------------

bool luaval_to_vec2(lua_State* L, int lo, kite::Vec2* outValue)
{
    if (outValue == nullptr || !isTable(L, lo)) {
        return false;
    }
    // Made absolute first because reading the fields pushes values. A missing field reads as 0, so
    // {x = 3} gives (3, 0).
    int t = absIndex(L, lo);
    luaFieldNumbers(L, t, "x", "y", &outValue->x, &outValue->y);
    return true;
}

bool luaval_to_vec3(lua_State* L, int lo, kite::Vec3* outValue)
{
    if (outValue == nullptr || !isTable(L, lo)) {
        return false;
    }
    int t = absIndex(L, lo);
    outValue->x = luaToFiniteFloat(fieldNumber(L, t, "x"));
    outValue->y = luaToFiniteFloat(fieldNumber(L, t, "y"));
    outValue->z = luaToFiniteFloat(fieldNumber(L, t, "z"));
    return true;
}

// A missing w becomes 0 like the other fields, not 1.
bool luaval_to_vec4(lua_State* L, int lo, kite::Vec4* outValue)
{
    if (outValue == nullptr || !isTable(L, lo)) {
        return false;
    }
    int t = absIndex(L, lo);
    outValue->x = luaToFiniteFloat(fieldNumber(L, t, "x"));
    outValue->y = luaToFiniteFloat(fieldNumber(L, t, "y"));
    outValue->z = luaToFiniteFloat(fieldNumber(L, t, "z"));
    outValue->w = luaToFiniteFloat(fieldNumber(L, t, "w"));
    return true;
}

// Only the names width and height are looked up, so a table holding x and y instead gives a size
// of 0 by 0.
bool luaval_to_size(lua_State* L, int lo, kite::Size* outValue)
{
    if (outValue == nullptr || !isTable(L, lo)) {
        return false;
    }
    int t = absIndex(L, lo);
    luaFieldNumbers(L, t, "width", "height", &outValue->width, &outValue->height);
    return true;
}

// The four fields sit side by side in one table, without nested origin and size tables;
// rect_to_luaval builds the same layout.
bool luaval_to_rect(lua_State* L, int lo, kite::Rect* outValue)
{
    if (outValue == nullptr || !isTable(L, lo)) {
        return false;
    }
    int t = absIndex(L, lo);
    outValue->origin.x = luaToFiniteFloat(fieldNumber(L, t, "x"));
    outValue->origin.y = luaToFiniteFloat(fieldNumber(L, t, "y"));
    outValue->size.width = luaToFiniteFloat(fieldNumber(L, t, "width"));
    outValue->size.height = luaToFiniteFloat(fieldNumber(L, t, "height"));
    return true;
}

bool luaval_to_color3b(lua_State* L, int lo, kite::Color3B* outValue)
{
    if (outValue == nullptr || !isTable(L, lo)) {
        return false;
    }
    int t = absIndex(L, lo);
    // Channels wrap through toByte, so 256 becomes 0 and not 255.
    outValue->r = toByte(fieldNumber(L, t, "r"));
    outValue->g = toByte(fieldNumber(L, t, "g"));
    outValue->b = toByte(fieldNumber(L, t, "b"));
    return true;
}

bool luaval_to_color4b(lua_State* L, int lo, kite::Color4B* outValue)
{
    if (outValue == nullptr || !isTable(L, lo)) {
        return false;
    }
    int t = absIndex(L, lo);
    outValue->r = toByte(fieldNumber(L, t, "r"));
    outValue->g = toByte(fieldNumber(L, t, "g"));
    outValue->b = toByte(fieldNumber(L, t, "b"));
    // Without an "a" field the alpha is 0, so a table made for a three-channel colour does not
    // come out opaque.
    outValue->a = toByte(fieldNumber(L, t, "a"));
    return true;
}

// Channels keep their fractions: 0.5 stays 0.5, where the byte colours would cut it to 0.
bool luaval_to_color4f(lua_State* L, int lo, kite::Color4F* outValue)
{
    if (outValue == nullptr || !isTable(L, lo)) {
        return false;
    }
    int t = absIndex(L, lo);
    outValue->r = luaToFiniteFloat(fieldNumber(L, t, "r"));
    outValue->g = luaToFiniteFloat(fieldNumber(L, t, "g"));
    outValue->b = luaToFiniteFloat(fieldNumber(L, t, "b"));
    outValue->a = luaToFiniteFloat(fieldNumber(L, t, "a"));
    return true;
}

// Missing fields are 0, so an empty table gives an all-zero transform and not the identity.
bool luaval_to_affinetransform(lua_State* L, int lo, kite::AffineTransform* outValue)
{
    if (outValue == nullptr || !isTable(L, lo)) {
        return false;
    }
    int t = absIndex(L, lo);
    outValue->a = luaToFiniteFloat(fieldNumber(L, t, "a"));
    outValue->b = luaToFiniteFloat(fieldNumber(L, t, "b"));
    outValue->c = luaToFiniteFloat(fieldNumber(L, t, "c"));
    outValue->d = luaToFiniteFloat(fieldNumber(L, t, "d"));
    outValue->tx = luaToFiniteFloat(fieldNumber(L, t, "tx"));
    outValue->ty = luaToFiniteFloat(fieldNumber(L, t, "ty"));
    return true;
}

// ---- arrays ----------------------------------------------------------------

bool luaval_to_mat4(lua_State* L, int lo, kite::Mat4* outValue)
{
    if (outValue == nullptr || !isTable(L, lo)) {
        return false;
    }
    int t = absIndex(L, lo);
    size_t n = lua_objlen(L, t);
    // Elements past the sixteenth are ignored. A shorter table sets only what it has: with four
    // elements, m[0] to m[3] are written and the rest of the output keeps its former content.
    int count = n > 16 ? 16 : static_cast<int>(n);
    for (int i = 0; i < count; ++i) {
        lua_rawgeti(L, t, i + 1);
        // A non-number within the length is stored as 0, so later elements keep their places.
        outValue->m[i] = lua_isnumber(L, -1) ? luaToFiniteFloat(lua_tonumber(L, -1)) : 0.0f;
        lua_pop(L, 1);
    }
    return true;
}

// On success with a non-empty table the caller owns the array and must release it with delete[].
// On failure neither output is written.
bool luaval_to_array_of_vec2(lua_State* L, int lo, kite::Vec2** points, int* numPoints)
{
    if (points == nullptr || numPoints == nullptr || !isTable(L, lo)) {
        return false;
    }
    int t = absIndex(L, lo);
    int length = 0;
    if (!arrayLength(L, t, &length)) {
        return false;
    }
    // An empty table succeeds without touching the outputs, so callers have to set the pointer and
    // the count beforehand.
    if (length == 0) {
        return true;
    }
    // Every element is checked before anything is allocated, so a table
    // whose length claims more than it holds costs nothing.
    for (int i = 1; i <= length; ++i) {
        lua_rawgeti(L, t, i);
        bool table = lua_istable(L, -1);
        lua_pop(L, 1);
        if (!table) {
            return false;
        }
    }
    auto* array = new kite::Vec2[static_cast<size_t>(length)];
    for (int i = 1; i <= length; ++i) {
        lua_rawgeti(L, t, i);
        // Reading the fields can run metamethods that alter the outer table, so an element may
        // fail even after the first pass; the array is then freed before returning.
        if (!luaval_to_vec2(L, lua_gettop(L), &array[i - 1])) {
            lua_pop(L, 1);
            delete[] array;
            return false;
        }
        lua_pop(L, 1);
    }
    *points = array;
    *numPoints = length;
    return true;
}

// Appends to the vector without clearing it. Elements that are neither strings nor numbers are
// dropped and close up: {1, "a", true} adds "1" and "a".
bool luaval_to_std_vector_string(lua_State* L, int lo, std::vector<std::string>* ret)
{
    if (ret == nullptr || !isTable(L, lo)) {
        return false;
    }
    int t = absIndex(L, lo);
    int length = 0;
    if (!arrayLength(L, t, &length)) {
        return false;
    }
    for (int i = 1; i <= length; ++i) {
        lua_rawgeti(L, t, i);
        if (lua_isstring(L, -1)) {
            size_t n = 0;
            // A number is turned into text only in the pushed copy; the table keeps its number.
            const char* chars = lua_tolstring(L, -1, &n);
            ret->emplace_back(chars, n);
        }
        lua_pop(L, 1);
    }
    return true;
}

// Also appends without clearing. Strings that read as numbers are accepted and fractions are cut,
// so {"7", 2.9, true} adds 7 and 2.
bool luaval_to_std_vector_int(lua_State* L, int lo, std::vector<int>* ret)
{
    if (ret == nullptr || !isTable(L, lo)) {
        return false;
    }
    int t = absIndex(L, lo);
    int length = 0;
    if (!arrayLength(L, t, &length)) {
        return false;
    }
    for (int i = 1; i <= length; ++i) {
        lua_rawgeti(L, t, i);
        if (lua_isnumber(L, -1)) {
            ret->push_back(truncToInt32(lua_tonumber(L, -1)));
        }
        lua_pop(L, 1);
    }
    return true;
}

// ---- variant values --------------------------------------------------------

bool luaval_to_valuemap(lua_State* L, int lo, ValueMap* ret)
{
    if (ret == nullptr || !isTable(L, lo)) {
        return false;
    }
    int top = lua_gettop(L);
    ValueBudget budget;
    // The outer table is read as a map even when it is an array, so {"a"} gives the entry "1" =
    // "a".
    bool ok = tableToValueMap(L, absIndex(L, lo), ret, 0, &budget);
    lua_settop(L, top);
    // The size check stands first so that a refusal is logged. Entries read before a failure
    // remain in the output, which should not be used after false.
    return !refusedForSize(budget) && ok;
}

bool luaval_to_valuevector(lua_State* L, int lo, ValueVector* ret)
{
    if (ret == nullptr || !isTable(L, lo)) {
        return false;
    }
    int top = lua_gettop(L);
    ValueBudget budget;
    // The outer table is read as an array whatever it holds: {x = 5} succeeds and adds nothing.
    bool ok = tableToValueVector(L, absIndex(L, lo), ret, 0, &budget);
    lua_settop(L, top);
    return !refusedForSize(budget) && ok;
}

bool luaval_variadic_to_valuevector(lua_State* L, int argc, ValueVector* ret)
{
    if (L == nullptr || ret == nullptr || argc <= 0) {
        return false;
    }
    // Arguments start at index 2, after the receiver, so an argc of 3 covers slots 2 to 4. The end
    // is cut to the real top in case fewer values are there.
    int last = argc + 1;
    if (last > lua_gettop(L)) {
        last = lua_gettop(L);
    }
    int top = lua_gettop(L);
    ValueBudget budget;
    // All arguments draw on the same budget, and the loop stops as soon as it is spent. An
    // argument that cannot be converted is left out, so later ones move forward.
    for (int i = 2; i <= last && !budget.spent; ++i) {
        Value value;
        if (toValue(L, i, &value, 0, &budget)) {
            ret->push_back(std::move(value));
        }
    }
    lua_settop(L, top);
    return !refusedForSize(budget);
}

// ---- pushing ---------------------------------------------------------------

void vec2_to_luaval(lua_State* L, const kite::Vec2& vec2)
{
    if (L == nullptr) {
        return;
    }
    // Room for the named fields is reserved up front, so filling them need not grow the table. The
    // names match those luaval_to_vec2 reads.
    lua_createtable(L, 0, 2);
    setNumber(L, "x", vec2.x);
    setNumber(L, "y", vec2.y);
}

void vec3_to_luaval(lua_State* L, const kite::Vec3& vec3)
{
    if (L == nullptr) {
        return;
    }
    lua_createtable(L, 0, 3);
    setNumber(L, "x", vec3.x);
    setNumber(L, "y", vec3.y);
    setNumber(L, "z", vec3.z);
}

void vec4_to_luaval(lua_State* L, const kite::Vec4& vec4)
{
    if (L == nullptr) {
        return;
    }
    lua_createtable(L, 0, 4);
    setNumber(L, "x", vec4.x);
    setNumber(L, "y", vec4.y);
    setNumber(L, "z", vec4.z);
    setNumber(L, "w", vec4.w);
}

void size_to_luaval(lua_State* L, const kite::Size& sz)
{
    if (L == nullptr) {
        return;
    }
    lua_createtable(L, 0, 2);
    setNumber(L, "width", sz.width);
    setNumber(L, "height", sz.height);
}

void rect_to_luaval(lua_State* L, const kite::Rect& rt)
{
    if (L == nullptr) {
        return;
    }
    lua_createtable(L, 0, 4);
    setNumber(L, "x", rt.origin.x);
    setNumber(L, "y", rt.origin.y);
    setNumber(L, "width", rt.size.width);
    setNumber(L, "height", rt.size.height);
}

void color3b_to_luaval(lua_State* L, const kite::Color3B& cc)
{
    if (L == nullptr) {
        return;
    }
    lua_createtable(L, 0, 3);
    // Bytes are pushed as numbers from 0 to 255, which toByte reads back unchanged.
    setNumber(L, "r", cc.r);
    setNumber(L, "g", cc.g);
    setNumber(L, "b", cc.b);
}

void color4b_to_luaval(lua_State* L, const kite::Color4B& cc)
{
    if (L == nullptr) {
        return;
    }
    lua_createtable(L, 0, 4);
    setNumber(L, "r", cc.r);
    setNumber(L, "g", cc.g);
    setNumber(L, "b", cc.b);
    setNumber(L, "a", cc.a);
}

void color4f_to_luaval(lua_State* L, const kite::Color4F& cc)
{
    if (L == nullptr) {
        return;
    }
    lua_createtable(L, 0, 4);
    setNumber(L, "r", cc.r);
    setNumber(L, "g", cc.g);
    setNumber(L, "b", cc.b);
    setNumber(L, "a", cc.a);
}

void affinetransform_to_luaval(lua_State* L, const kite::AffineTransform& inValue)
{
    if (L == nullptr) {
        return;
    }
    lua_createtable(L, 0, 6);
    setNumber(L, "a", inValue.a);
    setNumber(L, "b", inValue.b);
    setNumber(L, "c", inValue.c);
    setNumber(L, "d", inValue.d);
    setNumber(L, "tx", inValue.tx);
    setNumber(L, "ty", inValue.ty);
}

void blendfunc_to_luaval(lua_State* L, const kite::BlendFunc& func)
{
    if (L == nullptr) {
        return;
    }
    lua_createtable(L, 0, 2);
    setNumber(L, "src", func.src);
    setNumber(L, "dst", func.dst);
}

void mat4_to_luaval(lua_State* L, const kite::Mat4& mat)
{
    if (L == nullptr) {
        return;
    }
    lua_createtable(L, 16, 0);
    // Lua arrays start at 1, so m[0] becomes element 1 and m[15] element 16, the order
    // luaval_to_mat4 expects.
    for (int i = 0; i < 16; ++i) {
        lua_pushnumber(L, mat.m[i]);
        lua_rawseti(L, -2, i + 1);
    }
}

void std_vector_string_to_luaval(lua_State* L, const std::vector<std::string>& inValue)
{
    if (L == nullptr) {
        return;
    }
    // lua_createtable takes an int, so the size is capped before the cast. It is only a
    // reservation; the loop still adds each string.
    lua_createtable(L, static_cast<int>(std::min<size_t>(inValue.size(), INT_MAX)), 0);
    int index = 1;
    for (const std::string& text : inValue) {
        lua_pushlstring(L, text.data(), text.size());
        lua_rawseti(L, -2, index++);
    }
}

void valuevector_to_luaval(lua_State* L, const ValueVector& inValue)
{
    if (L == nullptr) {
        return;
    }
    // The outermost container counts as depth 0, as in the reading direction.
    pushValueVector(L, inValue, 0);
}

void valuemap_to_luaval(lua_State* L, const ValueMap& inValue)
{
    if (L == nullptr) {
        return;
    }
    pushValueMap(L, inValue, 0, sameKey);
}

void valuemapintkey_to_luaval(lua_State* L, const ValueMapIntKey& inValue)
{
    if (L == nullptr) {
        return;
    }
    // The script receives string keys here; see intKey.
    pushValueMap(L, inValue, 0, intKey);
}

// ---- engine objects ----------------------------------------------------------

bool luaval_ktvector_length(lua_State* L, int lo, int* length)
{
    // Gives false for a non-table and for a length over the limit, in both cases without writing
    // the length, whose pointer must not be null.
    if (!isTable(L, lo)) {
        return false;
    }
    return arrayLength(L, absIndex(L, lo), length);
}

// The slot at tableIndex must already be known to hold a table, since lua_rawgeti does not check;
// i counts from 1. Gives null for a missing element or one that is no kt.Ref. No reference is
// added for the caller.
kite::Ref* luaval_ktvector_element(lua_State* L, int tableIndex, int i)
{
    lua_rawgeti(L, tableIndex, i);
    kite::Ref* ref = nullptr;
    // Only userdata of reference-counted engine classes hold a Ref.
    if (lbind_value_isa(L, -1, "kt.Ref")) {
        ref = static_cast<kite::Ref*>(lbind_tousertype(L, -1, nullptr));
    }
    lua_pop(L, 1);
    return ref;
}
