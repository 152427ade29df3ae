#pragma once
// The object-binding core: class tables and metatables in the Lua registry,
// native objects as userdata (one userdata per object), argument checks and
// conversions, peers and the value root.
//
// Everything lives in the registry of the state. Beside it the core keeps
// native indexes for its checks: a record per type metatable (found by the
// metatable's address) and the userdata that the value root holds (found by
// their address). A state's entries are dropped when it closes. The value
// root is changed only through the functions below, which keep the second
// index in step with it. Main thread only.

#include <lua.hpp>

#include <cstdint>

// Filled by a failed check; lbind_error reads it.
struct lbind_Error {
    int index;         // stack index of the argument
    int array;         // non-zero for array checks (always 0 here)
    const char* type;  // expected type name
};

// ---- registration ---------------------------------------------------------

void lbind_open(lua_State* L);
int lbind_newmetatable(lua_State* L, const char* name);
void lbind_usertype(lua_State* L, const char* name);
void lbind_cclass(lua_State* L, const char* lname, const char* name, const char* base, lua_CFunction collector);
void lbind_map_inheritance(lua_State* L, const char* name, const char* base);
void lbind_map_super(lua_State* L, const char* name, const char* base);
void lbind_module(lua_State* L, const char* name, int hasvar);
void lbind_beginmodule(lua_State* L, const char* name);
void lbind_endmodule(lua_State* L);
void lbind_function(lua_State* L, const char* name, lua_CFunction func);

// ---- pushing (one value each) --------------------------------------------

void lbind_pushboolean(lua_State* L, int value);
void lbind_pushnumber(lua_State* L, double value);
void lbind_pushstring(lua_State* L, const char* value);
// Pushes the native object under the script type. A null pointer or an
// unregistered type pushes nil.
void lbind_pushusertype(lua_State* L, void* value, const char* type);
void lbind_pushusertype_and_addtoroot(lua_State* L, void* value, const char* type);
void lbind_add_value_to_root(lua_State* L, void* ptr);
void lbind_remove_value_from_root(lua_State* L, void* ptr);
// The object at ptr has died: the userdata of ours that the value root holds
// for it now holds null and has no peer, and the root lets it go.
void lbind_detach_root_value(lua_State* L, void* ptr);

// ---- checks (1 passes, 0 fails and fills err) ------------------------------

int lbind_isnoobj(lua_State* L, int lo, lbind_Error* err);
int lbind_isvaluenil(lua_State* L, int lo, lbind_Error* err);
int lbind_isboolean(lua_State* L, int lo, int def, lbind_Error* err);
int lbind_isnumber(lua_State* L, int lo, int def, lbind_Error* err);
int lbind_isstring(lua_State* L, int lo, int def, lbind_Error* err);
int lbind_istable(lua_State* L, int lo, int def, lbind_Error* err);
int lbind_isusertable(lua_State* L, int lo, const char* type, int def, lbind_Error* err);
int lbind_isusertype(lua_State* L, int lo, const char* type, int def, lbind_Error* err);

// ---- conversions ----------------------------------------------------------

double lbind_tonumber(lua_State* L, int lo, double def);
const char* lbind_tostring(lua_State* L, int lo, const char* def);
int lbind_toboolean(lua_State* L, int lo, int def);
void* lbind_touserdata(lua_State* L, int lo, void* def);
void* lbind_tousertype(lua_State* L, int lo, void* def);
// True when the value at lo is a userdata of ours holding the pointer ptr.
bool lbind_holds_object(lua_State* L, int lo, void* ptr);
double lbind_tofieldnumber(lua_State* L, int lo, int index, double def);

// Pushes a name for the value at lo and returns it.
const char* lbind_typename(lua_State* L, int lo);

// Raises a Lua error; see the message forms in lbind.cpp. Does not return
// except for an unknown "#" form, which raises nothing.
void lbind_error(lua_State* L, const char* msg, lbind_Error* err);

// ---- helpers for the other parts of the script host -----------------------

// True when the value at lo is a registered usertype whose type is `type` or
// derives from it (the is-a test of lbind_isusertype, without nil or tables).
bool lbind_value_isa(lua_State* L, int lo, const char* type);
// A small integer naming the script type `type` for lbind_fast_object; the
// same name always gives the same id (process-wide, main thread only).
uint32_t lbind_type_id(const char* type);
// The name that lbind_type_id gave typeId for; null for an id never given.
const char* lbind_type_name(uint32_t typeId);
// The receiver test of bound calls without string work: true when the value
// at lo is, itself, a userdata of ours whose type is the type of typeId or
// derives from it; *out then holds its native pointer (null for a destroyed
// object). False leaves the answer to lbind_value_isa and lbind_tousertype
// (tables standing for objects, types only the registry knows).
bool lbind_fast_object(lua_State* L, int lo, uint32_t typeId, void** out);
// The first step of lbind_fast_object, for a full userdata's address `box`
// (lua_touserdata of a value of type LUA_TUSERDATA): 1 when a value root holds
// it and its type is the type of typeId or derives from it (*out then holds
// its native pointer), 0 when one holds it with another type, -1 when none
// holds it (lbind_fast_object then looks at its metatable).
int lbind_held_object(const void* box, uint32_t typeId, void** out);
// The last step of lbind_fast_object, for a full userdata at lo that no value
// root holds: its type read from its metatable.
bool lbind_record_object(lua_State* L, int lo, uint32_t typeId, void** out);
// A count that grows whenever a userdata starts or stops being held by a
// value root, or changes type while held: while it stays the same, an answer
// of 1 from lbind_held_object stays true for that userdata as long as the
// native pointer in it stays the same.
const uint64_t* lbind_held_changes();
// Gives the userdata at lo "no peer" again, dropping the script's fields.
void lbind_clearpeer(lua_State* L, int lo);
// Pushes the cache table used for userdata of the type (the type's
// "lbind_ubox", or the registry's when it has none). Pushes nil for an
// unregistered type.
void lbind_push_ubox(lua_State* L, const char* type);
