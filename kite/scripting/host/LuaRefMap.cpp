#include "kite/scripting/host/LuaRefMap.h"
#include "kite/foundation/Log.h"

#include "kite/scripting/host/LuaScriptHandlerMgr.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

std::unordered_map<std::string, std::string> g_luaType;
std::unordered_map<std::string, std::string> g_typeCast;

namespace {

const char* const kPtrMapping = "lbindfix_refid_ptr_mapping";
const char* const kTypeMapping = "lbindfix_refid_type_mapping";
const char* const kFunctionMapping = "lbindfix_refid_function_mapping";

// Program-wide; ids are never reused.
int s_function_ref_id = 0;

void getRegistryTable(lua_State* L, const char* key)
{
    lua_getfield(L, LUA_REGISTRYINDEX, key);
    if (!lua_istable(L, -1)) {
        // Opened lazily when a state skipped lbindfix_open.
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, key);
    }
}

// Detaches the userdata that the type's cache holds for the dying object at
// ptr and takes it out of the cache; the codes of
// lbindfix_remove_ktobject_by_refid. Leaves the stack as it was.
int detachCached(lua_State* L, int refid, void* ptr, const char* type)
{
    int top = lua_gettop(L);
    lbind_push_ubox(L, type);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_getfield(L, LUA_REGISTRYINDEX, "lbind_ubox");
        if (!lua_istable(L, -1)) {
            lua_settop(L, top);
            return -3;
        }
    }
    int ubox = lua_gettop(L);
    lua_pushlightuserdata(L, ptr);
    lua_rawget(L, ubox);
    if (lua_isnil(L, -1)) {
        lua_settop(L, top);
        return -3;
    }
    if (lua_type(L, -1) != LUA_TUSERDATA) {
        kite::writeOutputf("[LUA ERROR] remove KTObject with NULL userdata, refid: %d, ptr: %p, type: %s\n", refid, ptr,
                    type);
        lua_settop(L, top);
        return -1;
    }
    int result = -3;
    if (lbind_holds_object(L, -1, ptr)) {
        // Drop the script's fields and the pointer: the userdata now stands
        // for a dead object.
        lbind_clearpeer(L, -1);
        *static_cast<void**>(lua_touserdata(L, -1)) = nullptr;
        result = 0;
    }
    lua_pop(L, 1);
    lua_pushlightuserdata(L, ptr);
    lua_pushnil(L);
    lua_rawset(L, ubox);
    lua_settop(L, top);
    return result;
}

} // namespace

const char* lbindfix_lua_type_for(const char* runtimeTypeName, const char* def)
{
    if (runtimeTypeName == nullptr) {
        return def;
    }
    auto it = g_luaType.find(runtimeTypeName);
    return it == g_luaType.end() ? def : it->second.c_str();
}

void lbindfix_open(lua_State* L)
{
    lua_newtable(L);
    lua_setfield(L, LUA_REGISTRYINDEX, kPtrMapping);
    lua_newtable(L);
    lua_setfield(L, LUA_REGISTRYINDEX, kTypeMapping);
    lua_newtable(L);
    lua_setfield(L, LUA_REGISTRYINDEX, kFunctionMapping);
}

int lbindfix_pushusertype_ktobject(lua_State* L, int refid, int* luaID, void* object, const char* typeName)
{
    if (object == nullptr || luaID == nullptr || typeName == nullptr) {
        lua_pushnil(L);
        return -1;
    }
    lua_checkstack(L, 6);
    if (*luaID == 0) {
        *luaID = refid;
    }
    // The mappings are made once, at the first push; the type recorded then
    // stays. They are keyed on the id, not on luaID being 0, because an
    // object that got handlers before reaching Lua already has its luaID.
    getRegistryTable(L, kPtrMapping);
    lua_pushinteger(L, refid);
    lua_rawget(L, -2);
    bool known = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (!known) {
        lua_pushinteger(L, refid);
        lua_pushlightuserdata(L, object);
        lua_rawset(L, -3);
        getRegistryTable(L, kTypeMapping);
        lua_pushinteger(L, refid);
        lua_pushstring(L, typeName);
        lua_rawset(L, -3);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    lbind_pushusertype_and_addtoroot(L, object, typeName);
    return 0;
}

int lbindfix_remove_ktobject_by_refid(lua_State* L, int refid)
{
    if (refid == 0) {
        return -1;
    }
    lua_checkstack(L, 6);
    int top = lua_gettop(L);

    getRegistryTable(L, kPtrMapping);
    lua_pushinteger(L, refid);
    lua_rawget(L, -2);
    if (lua_isnil(L, -1)) {
        lua_settop(L, top);
        return -2;
    }
    void* ptr = lua_touserdata(L, -1);
    lua_pop(L, 1);
    lua_pushinteger(L, refid);
    lua_pushnil(L);
    lua_rawset(L, -3);
    lua_pop(L, 1);

    getRegistryTable(L, kTypeMapping);
    lua_pushinteger(L, refid);
    lua_rawget(L, -2);
    if (!lua_isstring(L, -1)) {
        kite::writeOutputf("[LUA ERROR] remove KTObject with NULL type, refid: %d, ptr: %p\n", refid, ptr);
        lua_settop(L, top);
        return -1;
    }
    std::string type = lua_tostring(L, -1);
    lua_pop(L, 1);
    lua_pushinteger(L, refid);
    lua_pushnil(L);
    lua_rawset(L, -3);
    lua_pop(L, 1);

    int result = detachCached(L, refid, ptr, type.c_str());
    // The cache lies in the class table, where scripts can replace it; the
    // userdata the value root holds is detached whatever the cache gave.
    lbind_detach_root_value(L, ptr);
    lua_settop(L, top);
    return result;
}

int lbindfix_ref_function(lua_State* L, int lo, int /*def*/)
{
    if (lua_gettop(L) < std::abs(lo) || lo == 0 || !lua_isfunction(L, lo)) {
        return 0;
    }
    if (s_function_ref_id == INT_MAX) {
        return 0;  // ids are never reused; the range is spent
    }
    int function = lo > 0 ? lo : lua_gettop(L) + lo + 1;
    lua_checkstack(L, 4);
    int handler = ++s_function_ref_id;
    getRegistryTable(L, kFunctionMapping);
    lua_pushinteger(L, handler);
    lua_pushvalue(L, function);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    return handler;
}

void lbindfix_get_function_by_refid(lua_State* L, int handler)
{
    getRegistryTable(L, kFunctionMapping);
    lua_pushinteger(L, handler);
    lua_rawget(L, -2);
    lua_remove(L, -2);
}

void lbindfix_remove_function_by_refid(lua_State* L, int handler)
{
    getRegistryTable(L, kFunctionMapping);
    lua_pushinteger(L, handler);
    lua_pushnil(L);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

int lbindfix_isfunction(lua_State* L, int lo, const char* /*typeName*/, int /*def*/, lbind_Error* err)
{
    if (lo != 0 && lua_gettop(L) >= std::abs(lo) && lua_isfunction(L, lo)) {
        return 1;
    }
    if (err) {
        err->index = lo;
        err->array = 0;
        err->type = "[not function]";
    }
    return 0;
}

namespace kite {

void luaRemoveScriptObjectByObject(lua_State* L, Ref* object)
{
    if (object == nullptr) {
        return;
    }
    if (L != nullptr) {
        lbindfix_remove_ktobject_by_refid(L, object->luaID);
    }
    ScriptHandlerMgr::getInstance()->removeObjectAllHandlers(object);
}

} // namespace kite
