#pragma once
// Engine objects and Lua functions known by integer ids in the Lua registry.
//
// An engine object pushed to Lua is known by its objectID (its "reference
// id"): the first push records its pointer and script type in a native
// record kept per state and sets its luaID; when the object dies its Lua side
// is detached (the userdata then holds null) so that scripts never reach
// freed memory.
//
// Lua functions handed to the engine are kept under handler ids in the
// registry table "lbindfix_refid_function_mapping"; 0 means "no handler".

#include "kite/foundation/Ref.h"
#include "kite/scripting/host/lbind.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>

// Run-time type name of a native class -> script type name ("kt.Sprite"):
// a map whose every change goes through these members and counts, so that
// lbindfix_lua_type_for can remember its answers between changes. Assign to
// what operator[] returns at once.
class LuaTypeMap {
public:
    using Map = std::unordered_map<std::string, std::string>;

    std::string& operator[](const std::string& runtimeName)
    {
        ++_changes;
        return _map[runtimeName];
    }
    size_t erase(const std::string& runtimeName)
    {
        ++_changes;
        return _map.erase(runtimeName);
    }
    void clear()
    {
        ++_changes;
        _map.clear();
    }
    size_t count(const std::string& runtimeName) const { return _map.count(runtimeName); }
    Map::const_iterator find(const std::string& runtimeName) const { return _map.find(runtimeName); }
    Map::const_iterator end() const { return _map.end(); }
    // Grows with every change.
    uint64_t changes() const { return _changes; }

private:
    Map _map;
    uint64_t _changes = 0;
};
extern LuaTypeMap g_luaType;
// Class name within its module -> script type name.
extern std::unordered_map<std::string, std::string> g_typeCast;

// The script type registered for the run-time type name (a type_info's
// name: its text stays at its address), or def.
const char* lbindfix_lua_type_for(const char* runtimeTypeName, const char* def);

// Most derived registered script type of the object; def when its class has
// no entry; null for a null object.
template <class T>
const char* getLuaTypeName(T* object, const char* def)
{
    if (object == nullptr) {
        return nullptr;
    }
    if constexpr (std::is_polymorphic_v<T>) {
        return lbindfix_lua_type_for(typeid(*object).name(), def);
    } else {
        return lbindfix_lua_type_for(typeid(T).name(), def);
    }
}

// ---- references to engine objects ------------------------------------------

void lbindfix_open(lua_State* L);

// Pushes an engine object under `typeName` (already the script type to use)
// and keeps its userdata in the value root. A null object or null luaID field
// pushes nil and returns -1.
int lbindfix_pushusertype_ktobject(lua_State* L, int refid, int* luaID, void* object, const char* typeName);

// The same for a typed object: it arrives under its most derived registered
// script type, typeName being the fallback.
template <class T, std::enable_if_t<std::is_class_v<T>, int> = 0>
int lbindfix_pushusertype_ktobject(lua_State* L, int refid, int* luaID, T* object, const char* typeName)
{
    const char* type = getLuaTypeName(object, typeName);
    return lbindfix_pushusertype_ktobject(L, refid, luaID, static_cast<void*>(object), type);
}

// The script type recorded at the object's first push, and its pointer; null
// for an id that has no record (never pushed, or detached).
const char* lbindfix_recorded_type(lua_State* L, int refid, void** ptr);

// Detaches the Lua side of a dying object. 0 on success; -1 for refid 0 or a
// cached value that is not a userdata, -2 when the id is unknown, -3 when no
// userdata exists.
int lbindfix_remove_ktobject_by_refid(lua_State* L, int refid);

// ---- references to Lua functions ------------------------------------------

int lbindfix_ref_function(lua_State* L, int lo, int def);
void lbindfix_get_function_by_refid(lua_State* L, int handler);
void lbindfix_remove_function_by_refid(lua_State* L, int handler);
int lbindfix_isfunction(lua_State* L, int lo, const char* typeName, int def, lbind_Error* err);

namespace kite {

// What the script engine does when an engine object dies: detach its Lua side
// and drop every handler it had (ScriptHandlerMgr::removeObjectAllHandlers).
void luaRemoveScriptObjectByObject(lua_State* L, Ref* object);

} // namespace kite
