#include "kite/scripting/host/LuaRefMap.h"
#include "kite/foundation/Log.h"

#include "kite/scripting/host/LuaScriptHandlerMgr.h"
#include "kite/scripting/host/ProbedTable.h"
#include "kite/scripting/host/StateRecord.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

LuaTypeMap g_luaType;
std::unordered_map<std::string, std::string> g_typeCast;

namespace {

const char* const kFunctionMapping = "lbindfix_refid_function_mapping";

// ---- the objects pushed to a state, by reference id -------------------------
//
// One native record per pushed object: its pointer and the script type of
// its first push. Reference ids are never 0 and never reused.
struct PushedObject {
    int refid = 0;  // 0: empty slot
    uint32_t typeId = 0;
    void* ptr = nullptr;
};

struct RefidKeys {
    using Key = int;
    static constexpr int kEmpty = 0;
    static constexpr size_t kFirstSize = 256;
    static int key(const PushedObject& slot) { return slot.refid; }
    // Ids of one block of 16 keep their order in neighbouring slots (objects
    // made one after another share cache lines); the blocks are scattered,
    // so that no long run of occupied slots builds up.
    static size_t spread(int refid)
    {
        auto id = static_cast<uint32_t>(refid);
        auto block = static_cast<uint64_t>(id >> 4) * 0x9E3779B97F4A7C15ull;
        return (static_cast<size_t>(block >> 32) << 4) | (id & 15u);
    }
};

// A state's records; see StateRecord.h for how they are owned and why they
// are linked from a global.
class PushedObjects : public kite::StateRecordLink {
public:
    PushedObjects() = default;
    ~PushedObjects();

    const PushedObject* find(int refid) const { return table_.find(refid); }

    // Records the object unless its id is known; a known id keeps its record.
    void add(int refid, void* ptr, uint32_t typeId) { table_.insert(PushedObject{refid, typeId, ptr}, false); }

    void erase(int refid) { table_.erase(refid); }

private:
    kite::ProbedTable<PushedObject, RefidKeys> table_;
};

// The last state asked for is remembered, so that the pushes of a frame
// skip the registry.
char kPushedObjectsKey;
lua_State* s_lastState = nullptr;
PushedObjects* s_lastObjects = nullptr;

PushedObjects::~PushedObjects()
{
    if (s_lastObjects == this) {
        s_lastState = nullptr;
        s_lastObjects = nullptr;
    }
    table_.freeSlots();
}

// The state's records, made on first use when `make`; null when there are
// none (or the state is closing).
PushedObjects* pushedObjects(lua_State* L, bool make)
{
    if (L == s_lastState) {
        return s_lastObjects;
    }
    PushedObjects* objects = kite::stateRecord<PushedObjects>(L, &kPushedObjectsKey, make);
    if (objects != nullptr) {
        // Only a main thread is remembered: a coroutine may be collected and
        // its address reused by a thread of another state.
        bool mainThread = lua_pushthread(L) == 1;
        lua_pop(L, 1);
        if (mainThread) {
            s_lastState = L;
            s_lastObjects = objects;
        }
    }
    return objects;
}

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
    // Every push asks this with the name of a type_info, which stays at one
    // address: the answer for that address is remembered until the map
    // changes (its text stays where it is until then). Main thread only, like
    // every binding.
    struct Answer {
        const char* name = nullptr;
        const char* type = nullptr;  // null: no entry
        uint64_t changes = 0;
    };
    static Answer answers[16];
    Answer& answer = answers[(reinterpret_cast<uintptr_t>(runtimeTypeName) >> 3) % 16];
    if (answer.name != runtimeTypeName || answer.changes != g_luaType.changes()) {
        auto it = g_luaType.find(runtimeTypeName);
        answer.name = runtimeTypeName;
        answer.type = it == g_luaType.end() ? nullptr : it->second.c_str();
        answer.changes = g_luaType.changes();
    }
    return answer.type != nullptr ? answer.type : def;
}

void lbindfix_open(lua_State* L)
{
    pushedObjects(L, true);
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
    // The record is made once, at the first push; the type recorded then
    // stays. It is keyed on the id, not on luaID being 0, because an object
    // that got handlers before reaching Lua already has its luaID.
    if (PushedObjects* objects = pushedObjects(L, true)) {
        objects->add(refid, object, lbind_type_id(typeName));
    }
    lbind_pushusertype_and_addtoroot(L, object, typeName);
    return 0;
}

const char* lbindfix_recorded_type(lua_State* L, int refid, void** ptr)
{
    PushedObjects* objects = pushedObjects(L, false);
    const PushedObject* record = objects != nullptr ? objects->find(refid) : nullptr;
    if (ptr != nullptr) {
        *ptr = record != nullptr ? record->ptr : nullptr;
    }
    return record != nullptr ? lbind_type_name(record->typeId) : nullptr;
}

int lbindfix_remove_ktobject_by_refid(lua_State* L, int refid)
{
    if (refid == 0) {
        return -1;
    }
    lua_checkstack(L, 6);
    int top = lua_gettop(L);

    PushedObjects* objects = pushedObjects(L, false);
    const PushedObject* record = objects != nullptr ? objects->find(refid) : nullptr;
    if (record == nullptr) {
        return -2;
    }
    void* ptr = record->ptr;
    const char* type = lbind_type_name(record->typeId);
    objects->erase(refid);

    int result = detachCached(L, refid, ptr, type);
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
