#include "kite/scripting/host/lbind.h"
#include "kite/scripting/host/ProbedTable.h"
#include "kite/scripting/host/StateRecord.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

const char* const kOpened = "lbind_opened";
const char* const kValueRoot = "lbind_value_root";
const char* const kUbox = "lbind_ubox";
const char* const kSuper = "lbind_super";
const char* const kGc = "lbind_gc";
const char* const kGcEvent = "lbind_gc_event";
const char* const kCommonClass = "lbind_commonclass";
const char* const kCInstance = ".c_instance";

// Registry keys of our own (addresses, so they never clash with names): the
// mirror of every userdata's peer (weak keys and values), read by the
// Lua-side __index, and that __index function.
char kPeerMirrorKey;
char kIndexEventKey;

// Longest type name kept in a "const " name.
constexpr size_t kMaxTypeName = 120;

inline bool isAbsent(lua_State* L, int lo)
{
    return lo == 0 || lua_gettop(L) < std::abs(lo);
}

inline int absIndex(lua_State* L, int lo)
{
    return (lo > 0 || lo <= LUA_REGISTRYINDEX) ? lo : lua_gettop(L) + lo + 1;
}

inline void fail(lbind_Error* err, int lo, const char* type)
{
    if (err) {
        err->index = lo;
        err->array = 0;
        err->type = type;
    }
}

std::string constName(const char* name)
{
    std::string base(name ? name : "");
    if (base.size() > kMaxTypeName) {
        base.resize(kMaxTypeName);
    }
    return "const " + base;
}

// ---- type records and held objects ----------------------------------------
//
// Beside its registry entries, every type metatable made by
// lbind_newmetatable has a native record: the type's name and the names it
// derives from (a mirror of its "lbind_super" set, kept by lbind_map_super).
// A record only ever answers yes where the registry answers yes; when it has
// no answer the checks ask the registry, which stays the rule.
//
// Two address maps lead to the records:
// - metatable address -> record, for every type metatable of ours;
// - userdata address -> record of its type, for every userdata of ours that
//   the value root holds. The root keeps such a userdata alive, so no other
//   value can have its address while the entry exists; a held object is
//   therefore known from lua_touserdata alone, without reading its
//   metatable. The value root is changed only through the functions below,
//   which keep this map in step: an entry goes when the root lets go of the
//   userdata, and follows its metatable when a push changes that.
//
// A state's records and entries are owned by a userdata in its registry. Its
// finalizer takes them out of both maps while the state closes, before the
// state frees any object, and the state's type metatables are held by its
// registry until then: every address in the maps belongs to a live object of
// ours. Only the main thread uses the maps, like the states themselves.

char kTypeRecordsKey;

// Type names as small integers, so that "derives from" is a bit test.
class NameIds {
public:
    uint32_t intern(const char* name)
    {
        auto it = ids_.find(std::string_view(name));
        if (it != ids_.end()) {
            return it->second;
        }
        auto id = static_cast<uint32_t>(names_.size());
        auto inserted = ids_.emplace(std::string(name), id).first;
        names_.push_back(&inserted->first);
        return id;
    }

    // The name of an id given out before.
    const char* name(uint32_t id) const { return id < names_.size() ? names_[id]->c_str() : nullptr; }

    // The id of a name interned before; false when there is none.
    bool find(const char* name, uint32_t* id)
    {
        // Bindings pass the same literal again and again; the pointer only
        // picks the candidate, the comparison decides.
        if (name == lastName_ && std::strcmp(names_[lastId_]->c_str(), name) == 0) {
            *id = lastId_;
            return true;
        }
        auto it = ids_.find(std::string_view(name));
        if (it == ids_.end()) {
            return false;
        }
        lastName_ = name;
        lastId_ = it->second;
        *id = it->second;
        return true;
    }

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, uint32_t, Hash, std::equal_to<>> ids_;
    std::vector<const std::string*> names_;
    const char* lastName_ = nullptr;
    uint32_t lastId_ = 0;
};

NameIds& nameIds()
{
    static NameIds* ids = new NameIds();  // never destroyed: no work at exit
    return *ids;
}

struct StateTypes;

struct TypeRecord {
    std::string name;
    uint32_t id = 0;  // the name's id
    const void* metatable = nullptr;
    StateTypes* owner = nullptr;
    std::vector<uint64_t> bases;  // one bit per name id

    void addBase(uint32_t id)
    {
        if (id / 64 >= bases.size()) {
            bases.resize(id / 64 + 1, 0);
        }
        bases[id / 64] |= uint64_t{1} << (id % 64);
    }

    void addBases(const TypeRecord& other)
    {
        if (other.bases.size() > bases.size()) {
            bases.resize(other.bases.size(), 0);
        }
        for (size_t i = 0; i < other.bases.size(); ++i) {
            bases[i] |= other.bases[i];
        }
    }

    bool isA(const char* type) const { return std::strcmp(name.c_str(), type) == 0 || derivesFrom(type); }

    // The same test for a name interned before: integer work only.
    bool isA(uint32_t type) const
    {
        return type == id || (type / 64 < bases.size() && ((bases[type / 64] >> (type % 64)) & 1) != 0);
    }

    bool derivesFrom(const char* type) const
    {
        uint32_t id = 0;
        return nameIds().find(type, &id) && id / 64 < bases.size() && ((bases[id / 64] >> (id % 64)) & 1) != 0;
    }
};

// Addresses within one 1 KiB block keep their order in neighbouring slots
// (objects made one after another share cache lines); the blocks are
// scattered over the table.
struct AddressKeys {
    using Key = const void*;
    static constexpr const void* kEmpty = nullptr;
    static constexpr size_t kFirstSize = 64;
    template <class Slot>
    static const void* key(const Slot& slot)
    {
        return slot.key;
    }
    static size_t spread(const void* key)
    {
        auto units = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key)) >> 4;
        auto block = (units >> 6) * 0x9E3779B97F4A7C15ull;
        return static_cast<size_t>(block >> 32) << 6 | static_cast<size_t>(units & 63);
    }
};

// Address -> pointer (never null). Trivially destructible, so that the global
// maps below need no work at exit (their slots stay allocated until the
// process ends); an owner that goes away earlier calls freeSlots.
template <class V>
class AddressTable {
public:
    V find(const void* key) const
    {
        const Slot* slot = table_.find(key);
        return slot == nullptr ? nullptr : slot->record;
    }

    // A null key is not stored.
    void insert(const void* key, V record)
    {
        ++changes_;
        table_.insert(Slot{key, record}, true);
    }

    template <class F>
    void forEach(F visit) const
    {
        table_.forEach([&](const Slot& slot) { visit(slot.key, slot.record); });
    }

    void freeSlots()
    {
        ++changes_;
        table_.freeSlots();
    }

    void erase(const void* key)
    {
        ++changes_;
        table_.erase(key);
    }

    // Grows with every insertion and removal.
    const uint64_t& changes() const { return changes_; }

private:
    struct Slot {
        const void* key = nullptr;
        V record = nullptr;
    };

    kite::ProbedTable<Slot, AddressKeys> table_;
    uint64_t changes_ = 0;
};

using AddressMap = AddressTable<TypeRecord*>;

constinit AddressMap g_metatableRecords;
constinit AddressMap g_heldObjects;

inline AddressMap& metatableRecords()
{
    return g_metatableRecords;
}

inline AddressMap& heldObjects()
{
    return g_heldObjects;
}

// The records of one state, and the userdata of ours that its value root
// holds (root key -> userdata address); see StateRecord.h for how they are
// owned.
struct StateTypes : kite::StateRecordLink {
    std::vector<std::unique_ptr<TypeRecord>> records;
    AddressTable<const void*> held;

    ~StateTypes()
    {
        held.forEach([](const void*, const void* object) { heldObjects().erase(object); });
        held.freeSlots();
        for (const auto& record : records) {
            metatableRecords().erase(record->metatable);
        }
    }
};

// The state's records, made on first use; null once the state is closing.
StateTypes* stateTypes(lua_State* L)
{
    return kite::stateRecord<StateTypes>(L, &kTypeRecordsKey, true);
}

// Records the type metatable on top of the stack under `name`.
void addTypeRecord(lua_State* L, const char* name)
{
    const void* metatable = lua_topointer(L, -1);
    StateTypes* types = stateTypes(L);
    if (types == nullptr || metatable == nullptr) {
        return;
    }
    auto record = std::make_unique<TypeRecord>();
    record->name = name;
    record->id = nameIds().intern(name);
    record->metatable = metatable;
    record->owner = types;
    metatableRecords().insert(metatable, record.get());
    types->records.push_back(std::move(record));
}

// The record of the metatable of the full userdata at lo, or null when that
// is not a type metatable of ours.
TypeRecord* recordOf(lua_State* L, int lo)
{
    if (!lua_getmetatable(L, lo)) {
        return nullptr;
    }
    const void* metatable = lua_topointer(L, -1);
    lua_settop(L, -2);
    return metatableRecords().find(metatable);
}

// The record of the value at lo when it is a userdata of ours, or null. A
// held object is known by its address; any other by its metatable.
inline TypeRecord* objectRecord(lua_State* L, int lo)
{
    if (lua_type(L, lo) != LUA_TUSERDATA) {
        return nullptr;
    }
    if (TypeRecord* record = heldObjects().find(lua_touserdata(L, lo))) {
        return record;
    }
    return recordOf(L, lo);
}

// The value root now holds the value at idx under `key`.
void noteHeld(lua_State* L, const void* key, int idx)
{
    TypeRecord* record = nullptr;
    const void* object = nullptr;
    if (lua_type(L, idx) == LUA_TUSERDATA && lua_objlen(L, idx) == sizeof(void*)) {
        record = recordOf(L, idx);
        object = lua_touserdata(L, idx);
    }
    StateTypes* types = record != nullptr ? record->owner : stateTypes(L);
    if (types == nullptr) {
        return;
    }
    if (const void* before = types->held.find(key)) {
        if (before != object) {
            heldObjects().erase(before);
        }
        types->held.erase(key);
    }
    // (a null key cannot be kept in the table: such an object takes the
    // slow path through its metatable)
    if (record != nullptr && key != nullptr) {
        types->held.insert(key, object);
        heldObjects().insert(object, record);
    }
}

// The value root no longer holds anything under `key`.
void noteReleased(lua_State* L, const void* key)
{
    StateTypes* types = stateTypes(L);
    if (types == nullptr) {
        return;
    }
    if (const void* object = types->held.find(key)) {
        heldObjects().erase(object);
        types->held.erase(key);
    }
}

// The userdata at idx has just been given the metatable at mtIdx.
void noteMetatableChanged(lua_State* L, int idx, int mtIdx)
{
    const void* object = lua_touserdata(L, idx);
    if (heldObjects().find(object) == nullptr) {
        return;
    }
    TypeRecord* record = metatableRecords().find(lua_topointer(L, mtIdx));
    if (record != nullptr) {
        heldObjects().insert(object, record);
    } else {
        heldObjects().erase(object);
    }
}

// A table whose ".c_instance" is a userdata stands for that userdata: the
// slot is replaced by it. Returns true when the slot now holds a userdata.
bool resolveInstance(lua_State* L, int idx)
{
    int t = lua_type(L, idx);
    if (t == LUA_TUSERDATA) {
        return true;
    }
    if (t != LUA_TTABLE) {
        return false;
    }
    lua_pushstring(L, kCInstance);
    lua_rawget(L, idx);
    if (lua_type(L, -1) == LUA_TUSERDATA) {
        lua_replace(L, idx);
        return true;
    }
    lua_pop(L, 1);
    return false;
}

// Is the metatable at mtIdx the type `type` or derived from it?
bool metatableIsA(lua_State* L, int mtIdx, const char* type)
{
    mtIdx = absIndex(L, mtIdx);
    luaL_getmetatable(L, type);
    bool same = lua_rawequal(L, -1, mtIdx);
    lua_pop(L, 1);
    if (same) {
        return true;
    }
    lua_getfield(L, LUA_REGISTRYINDEX, kSuper);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    lua_pushvalue(L, mtIdx);
    lua_rawget(L, -2);
    bool isa = false;
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, type);
        isa = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
    }
    lua_pop(L, 2);
    return isa;
}

// The native pointer held by the full userdata at idx. A block too small to
// hold one (a userdata of another kind) holds none.
inline void* boxPointer(lua_State* L, int idx)
{
    return lua_objlen(L, idx) < sizeof(void*) ? nullptr : *static_cast<void**>(lua_touserdata(L, idx));
}

void* userdataPointer(lua_State* L, int idx)
{
    return lua_type(L, idx) == LUA_TUSERDATA ? boxPointer(L, idx) : nullptr;
}

// Walks the metatable chain of the value at objIdx (starting with its own
// metatable) looking for a function stored under `field`. Leaves the function
// on the stack and returns true, or leaves nothing and returns false.
bool findInChain(lua_State* L, int objIdx, const char* field)
{
    objIdx = absIndex(L, objIdx);
    if (!lua_getmetatable(L, objIdx)) {
        return false;
    }
    // Bounded walk: a cycle in the chain cannot hang us.
    for (int depth = 0; depth < 256; ++depth) {
        lua_getfield(L, -1, field);  // metatables only hold plain fields
        if (lua_isfunction(L, -1)) {
            lua_remove(L, -2);
            return true;
        }
        lua_pop(L, 1);
        if (!lua_getmetatable(L, -1)) {
            break;
        }
        lua_remove(L, -2);
    }
    lua_pop(L, 1);
    return false;
}

// ---- class events ---------------------------------------------------------

// Makes the table on top of the stack (or the registry, for "no peer") the
// peer of the userdata at udIdx, and pops it. The environment is the peer;
// the mirror lets the Lua-side __index find it without a C call.
void setPeer(lua_State* L, int udIdx)
{
    udIdx = absIndex(L, udIdx);
    bool none = lua_rawequal(L, -1, LUA_REGISTRYINDEX) != 0;
    lua_pushlightuserdata(L, &kPeerMirrorKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) {
        lua_pushvalue(L, udIdx);
        if (none) {
            lua_pushnil(L);
        } else {
            lua_pushvalue(L, -3);
        }
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
    lua_setfenv(L, udIdx);
}

int pushPeerTable(lua_State* L, int udIdx, bool create)
{
    lua_getfenv(L, udIdx);
    if (lua_istable(L, -1) && !lua_rawequal(L, -1, LUA_REGISTRYINDEX)) {
        return 1;
    }
    lua_pop(L, 1);
    if (!create) {
        return 0;
    }
    lua_newtable(L);
    lua_pushvalue(L, -1);
    setPeer(L, udIdx);
    return 1;
}

int class_index_event(lua_State* L)
{
    int t = lua_type(L, 1);
    if (t == LUA_TUSERDATA) {
        // The object's own fields come first.
        if (pushPeerTable(L, 1, false)) {
            lua_pushvalue(L, 2);
            lua_rawget(L, -2);
            if (!lua_isnil(L, -1)) {
                return 1;
            }
            lua_pop(L, 2);
        }
        if (!lua_getmetatable(L, 1)) {
            return 0;
        }
        bool numeric = lua_type(L, 2) == LUA_TNUMBER;
        for (int depth = 0; depth < 256; ++depth) {
            int mt = lua_gettop(L);
            if (numeric) {
                lua_pushstring(L, ".geti");
                lua_rawget(L, mt);
                if (lua_isfunction(L, -1)) {
                    lua_pushvalue(L, 1);
                    lua_pushvalue(L, 2);
                    lua_call(L, 2, 1);
                    return 1;
                }
                lua_pop(L, 1);
            } else {
                lua_pushvalue(L, 2);
                lua_rawget(L, mt);
                if (!lua_isnil(L, -1)) {
                    return 1;
                }
                lua_pop(L, 1);
                lua_pushstring(L, ".get");
                lua_rawget(L, mt);
                if (lua_istable(L, -1)) {
                    lua_pushvalue(L, 2);
                    lua_rawget(L, -2);
                    if (lua_iscfunction(L, -1)) {
                        lua_pushvalue(L, 1);
                        lua_pushvalue(L, 2);
                        lua_call(L, 2, 1);
                        return 1;
                    }
                    if (lua_istable(L, -1)) {
                        // An array member: a proxy that knows the object.
                        int getter = lua_gettop(L);
                        lua_newtable(L);
                        lua_pushstring(L, ".self");
                        lua_pushlightuserdata(L, userdataPointer(L, 1));
                        lua_rawset(L, -3);
                        lua_pushvalue(L, getter);
                        lua_setmetatable(L, -2);
                        pushPeerTable(L, 1, true);
                        lua_pushvalue(L, 2);
                        lua_pushvalue(L, -3);
                        lua_rawset(L, -3);
                        lua_pop(L, 1);
                        return 1;
                    }
                    lua_pop(L, 1);
                }
                lua_pop(L, 1);
            }
            if (!lua_getmetatable(L, mt)) {
                break;
            }
        }
        return 0;
    }
    if (t == LUA_TTABLE) {
        // Static access on a class table: only the class's own ".get".
        lua_pushstring(L, ".get");
        lua_rawget(L, 1);
        if (lua_istable(L, -1)) {
            lua_pushvalue(L, 2);
            lua_rawget(L, -2);
            if (lua_iscfunction(L, -1)) {
                lua_call(L, 0, 1);
                return 1;
            }
            if (lua_istable(L, -1)) {
                return 1;
            }
        }
        return 0;
    }
    return 0;
}

int class_newindex_event(lua_State* L)
{
    int t = lua_type(L, 1);
    if (t == LUA_TUSERDATA) {
        if (lua_getmetatable(L, 1)) {
            bool numeric = lua_type(L, 2) == LUA_TNUMBER;
            for (int depth = 0; depth < 256; ++depth) {
                int mt = lua_gettop(L);
                if (numeric) {
                    lua_pushstring(L, ".seti");
                    lua_rawget(L, mt);
                    if (!lua_isfunction(L, -1)) {
                        lua_pop(L, 1);
                        break;
                    }
                    lua_pushvalue(L, 1);
                    lua_pushvalue(L, 2);
                    lua_pushvalue(L, 3);
                    lua_call(L, 3, 0);
                    return 0;
                }
                lua_pushstring(L, ".set");
                lua_rawget(L, mt);
                if (lua_istable(L, -1)) {
                    lua_pushvalue(L, 2);
                    lua_rawget(L, -2);
                    if (lua_iscfunction(L, -1)) {
                        lua_pushvalue(L, 1);
                        lua_pushvalue(L, 3);
                        lua_call(L, 2, 0);
                        return 0;
                    }
                    lua_pop(L, 1);
                }
                lua_pop(L, 1);
                if (!lua_getmetatable(L, mt)) {
                    break;
                }
            }
        }
        // No setter: the script's own field on the object.
        lua_settop(L, 3);
        pushPeerTable(L, 1, true);
        lua_pushvalue(L, 2);
        lua_pushvalue(L, 3);
        lua_rawset(L, -3);
        return 0;
    }
    if (t == LUA_TTABLE) {
        lua_pushstring(L, ".set");
        lua_rawget(L, 1);
        if (lua_istable(L, -1)) {
            lua_pushvalue(L, 2);
            lua_rawget(L, -2);
            if (lua_iscfunction(L, -1)) {
                lua_pushvalue(L, 1);
                lua_pushvalue(L, 3);
                lua_call(L, 2, 0);
                return 0;
            }
        }
        lua_settop(L, 3);
        lua_rawset(L, 1);
        return 0;
    }
    return 0;
}

int doOperator(lua_State* L, const char* field)
{
    if (lua_type(L, 1) == LUA_TUSERDATA && findInChain(L, 1, field)) {
        lua_pushvalue(L, 1);
        lua_pushvalue(L, 2);
        lua_call(L, 2, 1);
        return 1;
    }
    lua_pushstring(L, "Attempt to perform operation on an invalid operand");
    return lua_error(L);
}

int class_add_event(lua_State* L) { return doOperator(L, ".add"); }
int class_sub_event(lua_State* L) { return doOperator(L, ".sub"); }
int class_mul_event(lua_State* L) { return doOperator(L, ".mul"); }
int class_div_event(lua_State* L) { return doOperator(L, ".div"); }
int class_lt_event(lua_State* L) { return doOperator(L, ".lt"); }
int class_le_event(lua_State* L) { return doOperator(L, ".le"); }

int class_eq_event(lua_State* L)
{
    if (lua_type(L, 1) == LUA_TUSERDATA && findInChain(L, 1, ".eq")) {
        lua_pushvalue(L, 1);
        lua_pushvalue(L, 2);
        lua_call(L, 2, 1);
        return 1;
    }
    lua_pushboolean(L, 0);
    return 1;
}

int class_call_event(lua_State* L)
{
    if (lua_istable(L, 1)) {
        lua_pushstring(L, ".call");
        lua_rawget(L, 1);
        if (lua_isfunction(L, -1)) {
            lua_insert(L, 1);
            lua_call(L, lua_gettop(L) - 1, 1);
            return 1;
        }
    }
    lua_pushstring(L, "Attempt to call a non-callable object.");
    return lua_error(L);
}

// Upvalue 1: "lbind_gc", upvalue 2: "lbind_super".
int class_gc_event(lua_State* L)
{
    if (lua_type(L, 1) != LUA_TUSERDATA) {
        return 0;
    }
    void* ptr = userdataPointer(L, 1);
    if (ptr == nullptr) {
        return 0;
    }
    lua_pushlightuserdata(L, ptr);
    lua_rawget(L, lua_upvalueindex(1));
    int owned = lua_gettop(L);
    if (!lua_istable(L, owned) || !lua_getmetatable(L, 1)) {
        return 0;
    }
    int current = lua_gettop(L);
    bool match = lua_rawequal(L, owned, current) != 0;
    if (!match) {
        lua_pushvalue(L, current);
        lua_rawget(L, lua_upvalueindex(2));
        if (lua_istable(L, -1)) {
            lua_pushvalue(L, owned);
            lua_rawget(L, LUA_REGISTRYINDEX);  // the owning type's name
            if (lua_isstring(L, -1)) {
                lua_rawget(L, -2);
                match = lua_toboolean(L, -1) != 0;
            }
        }
    }
    if (!match) {
        return 0;
    }
    lua_settop(L, 1);
    // Ownership is taken only where a collector is; one that a script took
    // away meanwhile leaves nothing that knows how to free the object, so it
    // is let go.
    if (findInChain(L, 1, ".collector")) {
        lua_pushvalue(L, 1);
        lua_call(L, 1, 0);
    }
    lua_pushlightuserdata(L, ptr);
    lua_pushnil(L);
    lua_rawset(L, lua_upvalueindex(1));
    return 0;
}

void installClassEvents(lua_State* L, int mt)
{
    mt = absIndex(L, mt);
    struct Event {
        const char* name;
        lua_CFunction fn;
    };
    lua_pushstring(L, "__index");
    lua_pushlightuserdata(L, &kIndexEventKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        lua_pushcfunction(L, class_index_event);
    }
    lua_rawset(L, mt);
    static const Event events[] = {
        {"__newindex", class_newindex_event},
        {"__add", class_add_event},     {"__sub", class_sub_event},
        {"__mul", class_mul_event},     {"__div", class_div_event},
        {"__lt", class_lt_event},       {"__le", class_le_event},
        {"__eq", class_eq_event},       {"__call", class_call_event},
    };
    for (const Event& e : events) {
        lua_pushstring(L, e.name);
        lua_pushcfunction(L, e.fn);
        lua_rawset(L, mt);
    }
    lua_pushstring(L, "__gc");
    lua_getfield(L, LUA_REGISTRYINDEX, kGcEvent);
    lua_rawset(L, mt);
}

// ---- the script table `lbind` ---------------------------------------------

int script_type(lua_State* L)
{
    int top = lua_gettop(L);
    if (top == 0) {
        lua_pushstring(L, "[no object]");
        return 1;
    }
    lbind_typename(L, top);
    return 1;
}

bool fetchMetatableAndPointer(lua_State* L, void** ptr)
{
    if (lua_type(L, 1) != LUA_TUSERDATA) {
        return false;
    }
    *ptr = userdataPointer(L, 1);
    return *ptr != nullptr;
}

int script_takeownership(lua_State* L)
{
    void* ptr = nullptr;
    if (!fetchMetatableAndPointer(L, &ptr) || !lua_getmetatable(L, 1)) {
        lua_pushboolean(L, 0);
        return 1;
    }
    lua_pop(L, 1);
    // Objects kept by the value root are engine objects owned by reference
    // counting, and a type without a collector has nothing that could free
    // its objects safely: Lua takes neither.
    lua_getfield(L, LUA_REGISTRYINDEX, kValueRoot);
    lua_pushlightuserdata(L, ptr);
    lua_rawget(L, -2);
    bool rooted = !lua_isnil(L, -1);
    lua_pop(L, 2);
    if (rooted || !findInChain(L, 1, ".collector")) {
        lua_pushboolean(L, 0);
        return 1;
    }
    lua_pop(L, 1);
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_getfield(L, LUA_REGISTRYINDEX, kGc);
    lua_pushlightuserdata(L, ptr);
    lua_rawget(L, -2);
    if (!lua_isnil(L, -1)) {
        lua_pushboolean(L, 0);
        return 1;
    }
    lua_pop(L, 1);
    lua_pushlightuserdata(L, ptr);
    lua_getmetatable(L, 1);
    lua_rawset(L, -3);
    lua_pushboolean(L, 1);
    return 1;
}

int script_releaseownership(lua_State* L)
{
    void* ptr = nullptr;
    if (!fetchMetatableAndPointer(L, &ptr)) {
        lua_pushboolean(L, 0);
        return 1;
    }
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_getfield(L, LUA_REGISTRYINDEX, kGc);
    lua_pushlightuserdata(L, ptr);
    lua_rawget(L, -2);
    bool held = false;
    if (lua_getmetatable(L, 1)) {
        held = lua_rawequal(L, -1, -2) != 0;
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    if (held) {
        lua_pushlightuserdata(L, ptr);
        lua_pushnil(L);
        lua_rawset(L, -3);
    }
    lua_pushboolean(L, held ? 1 : 0);
    return 1;
}

// Pushes the object as another type, but only as a type that it is: its
// current type or one of that type's bases. A light userdata is accepted when
// its object already has a userdata of a fitting type.
int script_cast(lua_State* L)
{
    const char* type = lua_tostring(L, 2);
    if (type == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    lua_settop(L, 2);
    void* ptr = nullptr;
    if (lua_type(L, 1) == LUA_TLIGHTUSERDATA) {
        ptr = lua_touserdata(L, 1);
        if (ptr == nullptr) {
            lua_pushnil(L);
            return 1;
        }
        lbind_push_ubox(L, type);
        if (!lua_istable(L, -1)) {
            lua_pushnil(L);
            return 1;
        }
        lua_pushlightuserdata(L, ptr);
        lua_rawget(L, -2);
        lua_replace(L, 1);
        lua_settop(L, 2);
        // Scripts can write to the cache: its entry counts only when it is
        // the object's own userdata.
        if (!lbind_holds_object(L, 1, ptr)) {
            lua_pushnil(L);
            return 1;
        }
    } else {
        ptr = lbind_tousertype(L, 1, nullptr);
    }
    if (ptr == nullptr || !lbind_value_isa(L, 1, type)) {
        lua_pushnil(L);
        return 1;
    }
    lbind_pushusertype(L, ptr, type);
    return 1;
}

int script_isnull(lua_State* L)
{
    bool null = lua_type(L, 1) != LUA_TUSERDATA || userdataPointer(L, 1) == nullptr;
    lua_pushboolean(L, null ? 1 : 0);
    return 1;
}

int script_inherit(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_settop(L, 2);
    lua_pushstring(L, kCInstance);
    lua_pushvalue(L, 2);
    lua_rawset(L, 1);
    return 0;
}

int script_setpeer(lua_State* L)
{
    if (lua_type(L, 1) != LUA_TUSERDATA) {
        lua_pushstring(L, "Invalid argument #1 to setpeer: userdata expected.");
        return lua_error(L);
    }
    lua_settop(L, 2);
    if (lua_isnil(L, 2)) {
        lua_pop(L, 1);
        lua_pushvalue(L, LUA_REGISTRYINDEX);
    } else {
        luaL_checktype(L, 2, LUA_TTABLE);
    }
    setPeer(L, 1);
    return 0;
}

int script_getpeer(lua_State* L)
{
    if (lua_type(L, 1) != LUA_TUSERDATA) {
        lua_pushnil(L);
        return 1;
    }
    if (!pushPeerTable(L, 1, false)) {
        lua_pushnil(L);
    }
    return 1;
}

// The Lua-side __index: the peer, then the method chain, unrolled (a loop
// would keep the JIT from compiling calls through it); getters, indexers,
// class tables and deeper chains go to the C event.
constexpr int kIndexUnrolledLevels = 8;

std::string indexEventSource()
{
    std::string src =
        "local peers, rawget, getmetatable, type, cindex = ...\n"
        "return function(o, k)\n"
        "  if type(o) ~= 'userdata' or type(k) == 'number' then return cindex(o, k) end\n"
        "  local p = peers[o]\n"
        "  if p ~= nil then\n"
        "    local v = rawget(p, k)\n"
        "    if v ~= nil then return v end\n"
        "  end\n"
        "  local mt = getmetatable(o)\n"
        "  local v\n";
    for (int level = 0; level < kIndexUnrolledLevels; ++level) {
        src +=
            "  if mt == nil then return nil end\n"
            "  v = rawget(mt, k)\n"
            "  if v ~= nil then return v end\n"
            "  if rawget(mt, '.get') ~= nil then return cindex(o, k) end\n"
            "  mt = getmetatable(mt)\n";
    }
    src +=
        "  if mt == nil then return nil end\n"
        "  return cindex(o, k)\n"
        "end\n";
    return src;
}

// Pushes the Lua-side __index closure, or nil when the base library (rawget,
// getmetatable, type) is not there; the C event then serves alone.
void pushIndexEvent(lua_State* L)
{
    const char* names[] = {"rawget", "getmetatable", "type"};
    for (const char* name : names) {
        lua_getfield(L, LUA_GLOBALSINDEX, name);
        bool ok = lua_iscfunction(L, -1);
        lua_pop(L, 1);
        if (!ok) {
            lua_pushnil(L);
            return;
        }
    }
    std::string source = indexEventSource();
    if (luaL_loadbuffer(L, source.data(), source.size(), "=lbind_index") != 0) {
        lua_pop(L, 1);
        lua_pushnil(L);
        return;
    }
    lua_pushlightuserdata(L, &kPeerMirrorKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    for (const char* name : names) {
        lua_getfield(L, LUA_GLOBALSINDEX, name);
    }
    lua_pushcfunction(L, class_index_event);
    lua_call(L, 5, 1);
}

void newWeakTable(lua_State* L)
{
    lua_newtable(L);
    lua_newtable(L);
    lua_pushstring(L, "__mode");
    lua_pushstring(L, "v");
    lua_rawset(L, -3);
    lua_setmetatable(L, -2);
}

} // namespace

// ---- registration ---------------------------------------------------------

void lbind_clearpeer(lua_State* L, int lo)
{
    if (lua_type(L, lo) != LUA_TUSERDATA) {
        return;
    }
    lo = absIndex(L, lo);
    lua_pushvalue(L, LUA_REGISTRYINDEX);
    setPeer(L, lo);
}

void lbind_open(lua_State* L)
{
    int top = lua_gettop(L);
    lua_getfield(L, LUA_REGISTRYINDEX, kOpened);
    bool opened = lua_toboolean(L, -1) != 0;
    lua_settop(L, top);
    if (opened) {
        return;
    }
    lua_checkstack(L, 8);

    lua_pushboolean(L, 1);
    lua_setfield(L, LUA_REGISTRYINDEX, kOpened);

    lua_newtable(L);
    lua_setfield(L, LUA_REGISTRYINDEX, kValueRoot);

    newWeakTable(L);
    lua_setfield(L, LUA_REGISTRYINDEX, kUbox);

    lua_newtable(L);
    lua_setfield(L, LUA_REGISTRYINDEX, kSuper);

    lua_newtable(L);
    lua_setfield(L, LUA_REGISTRYINDEX, kGc);

    lua_getfield(L, LUA_REGISTRYINDEX, kGc);
    lua_getfield(L, LUA_REGISTRYINDEX, kSuper);
    lua_pushcclosure(L, class_gc_event, 2);
    lua_setfield(L, LUA_REGISTRYINDEX, kGcEvent);

    // The peer mirror and the __index event. Method look-ups on objects run
    // in Lua, where the JIT can compile them; getters, indexers and class
    // tables go to the C event. The mirror is weak in keys and values: a peer
    // lives as long as its userdata (it is the userdata's environment), and
    // a peer whose fields lead back to its userdata must not keep that
    // userdata alive from here.
    lua_pushlightuserdata(L, &kPeerMirrorKey);
    lua_newtable(L);
    lua_newtable(L);
    lua_pushstring(L, "__mode");
    lua_pushstring(L, "kv");
    lua_rawset(L, -3);
    lua_setmetatable(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
    pushIndexEvent(L);
    if (lua_isfunction(L, -1)) {
        lua_pushlightuserdata(L, &kIndexEventKey);
        lua_insert(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    } else {
        lua_pop(L, 1);
    }

    lbind_newmetatable(L, kCommonClass);

    static const luaL_Reg functions[] = {
        {"type", script_type},
        {"takeownership", script_takeownership},
        {"releaseownership", script_releaseownership},
        {"cast", script_cast},
        {"isnull", script_isnull},
        {"inherit", script_inherit},
        {"setpeer", script_setpeer},
        {"getpeer", script_getpeer},
        {nullptr, nullptr},
    };
    lua_newtable(L);
    for (const luaL_Reg* f = functions; f->name; ++f) {
        lua_pushstring(L, f->name);
        lua_pushcfunction(L, f->func);
        lua_rawset(L, -3);
    }
    lua_setfield(L, LUA_GLOBALSINDEX, "lbind");
    lua_settop(L, top);
}

int lbind_newmetatable(lua_State* L, const char* name)
{
    int isNew = luaL_newmetatable(L, name);
    if (isNew) {
        lua_pushvalue(L, -1);
        lua_pushstring(L, name);
        lua_rawset(L, LUA_REGISTRYINDEX);
        installClassEvents(L, -1);
        addTypeRecord(L, name);
    }
    lua_pop(L, 1);
    return isNew;
}

void lbind_usertype(lua_State* L, const char* name)
{
    std::string cname = constName(name);
    // Both metatables are made even when the "const " one exists already
    // (two long names can share it once cut).
    bool constIsNew = lbind_newmetatable(L, cname.c_str()) != 0;
    bool isNew = lbind_newmetatable(L, name) != 0;
    if (constIsNew && isNew) {
        lbind_map_super(L, name, cname.c_str());
    }
}

void lbind_map_inheritance(lua_State* L, const char* name, const char* base)
{
    int top = lua_gettop(L);
    luaL_getmetatable(L, name);
    if (!lua_istable(L, -1)) {
        lua_settop(L, top);
        return;
    }
    int mt = lua_gettop(L);
    bool hasBase = base && *base;
    if (hasBase) {
        luaL_getmetatable(L, base);
    } else {
        luaL_getmetatable(L, kCommonClass);
    }
    int baseMt = lua_gettop(L);
    if (lua_istable(L, baseMt)) {
        if (hasBase) {
            lua_pushvalue(L, baseMt);
            lua_setmetatable(L, mt);
        } else if (!lua_getmetatable(L, mt)) {
            lua_pushvalue(L, baseMt);
            lua_setmetatable(L, mt);
        } else {
            lua_pop(L, 1);
        }
    }
    // Share the root's cache so that one pointer has one userdata.
    if (hasBase && lua_istable(L, baseMt)) {
        lua_pushstring(L, kUbox);
        lua_rawget(L, baseMt);
    } else {
        lua_pushnil(L);
    }
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_pushstring(L, kUbox);
        lua_rawget(L, mt);
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            newWeakTable(L);
        }
    }
    lua_pushstring(L, kUbox);
    lua_insert(L, -2);
    lua_rawset(L, mt);
    lua_settop(L, top);
}

void lbind_map_super(lua_State* L, const char* name, const char* base)
{
    if (!base || !*base) {
        return;
    }
    int top = lua_gettop(L);
    lua_getfield(L, LUA_REGISTRYINDEX, kSuper);
    int super = lua_gettop(L);
    luaL_getmetatable(L, name);
    if (!lua_istable(L, -1)) {
        lua_settop(L, top);
        return;
    }
    lua_rawget(L, super);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        luaL_getmetatable(L, name);
        lua_pushvalue(L, -2);
        lua_rawset(L, super);
    }
    int set = lua_gettop(L);
    lua_pushstring(L, base);
    lua_pushboolean(L, 1);
    lua_rawset(L, set);
    // The native mirror takes the same entries.
    luaL_getmetatable(L, name);
    TypeRecord* record = metatableRecords().find(lua_topointer(L, -1));
    lua_pop(L, 1);
    luaL_getmetatable(L, base);
    if (record != nullptr) {
        record->addBase(nameIds().intern(base));
        const TypeRecord* baseRecord = lua_istable(L, -1) ? metatableRecords().find(lua_topointer(L, -1)) : nullptr;
        if (baseRecord != nullptr) {
            record->addBases(*baseRecord);
        }
    }
    if (lua_istable(L, -1)) {
        lua_rawget(L, super);
        if (lua_istable(L, -1)) {
            lua_pushnil(L);
            while (lua_next(L, -2) != 0) {
                lua_pushvalue(L, -2);
                lua_insert(L, -2);
                lua_rawset(L, set);
            }
        }
    }
    lua_settop(L, top);
}

void lbind_cclass(lua_State* L, const char* lname, const char* name, const char* base, lua_CFunction collector)
{
    std::string cname = constName(name);
    std::string cbase = (base && *base) ? constName(base) : std::string();
    lbind_map_inheritance(L, name, base);
    lbind_map_inheritance(L, cname.c_str(), name);
    lbind_map_super(L, cname.c_str(), cbase.c_str());
    lbind_map_super(L, name, base);

    // The current module lies just below the key and the class table.
    lua_pushstring(L, lname);
    luaL_getmetatable(L, name);
    if (lua_istable(L, -3)) {
        lua_rawset(L, -3);
    } else {
        lua_pop(L, 2);
    }

    if (collector) {
        const char* names[] = {name, cname.c_str()};
        for (const char* n : names) {
            luaL_getmetatable(L, n);
            if (lua_istable(L, -1)) {
                lua_pushstring(L, ".collector");
                lua_pushcfunction(L, collector);
                lua_rawset(L, -3);
            }
            lua_pop(L, 1);
        }
    }
}

void lbind_module(lua_State* L, const char* name, int /*hasvar*/)
{
    if (name == nullptr) {
        return;
    }
    bool ownModule = lua_istable(L, -1);
    if (!ownModule) {
        lua_pushvalue(L, LUA_GLOBALSINDEX);
    }
    lua_pushstring(L, name);
    lua_rawget(L, -2);
    bool exists = lua_istable(L, -1);
    lua_pop(L, 1);
    if (!exists) {
        lua_pushstring(L, name);
        lua_newtable(L);
        lua_rawset(L, -3);
    }
    if (!ownModule) {
        lua_pop(L, 1);
    }
}

void lbind_beginmodule(lua_State* L, const char* name)
{
    if (name == nullptr) {
        lua_pushvalue(L, LUA_GLOBALSINDEX);
        return;
    }
    if (lua_istable(L, -1)) {
        lua_pushstring(L, name);
        lua_rawget(L, -2);
    } else {
        lua_getfield(L, LUA_GLOBALSINDEX, name);
    }
}

void lbind_endmodule(lua_State* L)
{
    lua_pop(L, 1);
}

void lbind_function(lua_State* L, const char* name, lua_CFunction func)
{
    if (!lua_istable(L, -1)) {
        return;
    }
    lua_pushstring(L, name);
    lua_pushcfunction(L, func);
    lua_rawset(L, -3);
}

// ---- pushing --------------------------------------------------------------

void lbind_pushboolean(lua_State* L, int value)
{
    lua_pushboolean(L, value);
}

void lbind_pushnumber(lua_State* L, double value)
{
    lua_pushnumber(L, value);
}

void lbind_pushstring(lua_State* L, const char* value)
{
    if (value == nullptr) {
        lua_pushnil(L);
    } else {
        lua_pushstring(L, value);
    }
}

void lbind_push_ubox(lua_State* L, const char* type)
{
    luaL_getmetatable(L, type);
    if (!lua_istable(L, -1)) {
        return;  // nil stays
    }
    lua_pushstring(L, kUbox);
    lua_rawget(L, -2);
    lua_remove(L, -2);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_getfield(L, LUA_REGISTRYINDEX, kUbox);
    }
}

static void pushUsertype(lua_State* L, void* value, const char* type, bool addToRoot)
{
    if (value == nullptr || type == nullptr) {
        lua_pushnil(L);
        return;
    }
    lua_checkstack(L, 8);
    luaL_getmetatable(L, type);
    if (!lua_istable(L, -1)) {
        // Unregistered type: nil keeps the caller's stack count right.
        return;
    }
    int mt = lua_gettop(L);
    lua_pushstring(L, kUbox);
    lua_rawget(L, mt);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_getfield(L, LUA_REGISTRYINDEX, kUbox);
    }
    int ubox = lua_gettop(L);
    lua_pushlightuserdata(L, value);
    lua_rawget(L, ubox);
    if (!lbind_holds_object(L, -1, value)) {
        // The cache sits in the class table, where scripts can change or
        // replace it: what it gives is taken only when it is ours and holds
        // this object. Else the userdata the value root holds for the object
        // is the one, so that a dying object is never left in a second one.
        lua_pop(L, 1);
        lua_getfield(L, LUA_REGISTRYINDEX, kValueRoot);
        if (lua_istable(L, -1)) {
            lua_pushlightuserdata(L, value);
            lua_rawget(L, -2);
            lua_remove(L, -2);
        }
        if (lbind_holds_object(L, -1, value)) {
            lua_pushlightuserdata(L, value);
            lua_pushvalue(L, -2);
            lua_rawset(L, ubox);
        } else {
            lua_pop(L, 1);
            lua_pushnil(L);
        }
    }
    if (lua_type(L, -1) == LUA_TUSERDATA) {
        int ud = lua_gettop(L);
        if (lua_getmetatable(L, ud)) {
            bool keep = lua_rawequal(L, -1, mt) || metatableIsA(L, -1, type);
            lua_pop(L, 1);
            if (!keep) {
                lua_pushvalue(L, mt);
                lua_setmetatable(L, ud);
                noteMetatableChanged(L, ud, mt);
            }
        } else {
            lua_pushvalue(L, mt);
            lua_setmetatable(L, ud);
            noteMetatableChanged(L, ud, mt);
        }
    } else {
        lua_pop(L, 1);
        void** box = static_cast<void**>(lua_newuserdata(L, sizeof(void*)));
        *box = value;
        lua_pushlightuserdata(L, value);
        lua_pushvalue(L, -2);
        lua_rawset(L, ubox);
        lua_pushvalue(L, mt);
        lua_setmetatable(L, -2);
        lua_pushvalue(L, LUA_REGISTRYINDEX);
        lua_setfenv(L, -2);  // no peer: nothing to mirror
    }
    if (addToRoot) {
        lua_getfield(L, LUA_REGISTRYINDEX, kValueRoot);
        lua_pushlightuserdata(L, value);
        lua_pushvalue(L, -3);
        lua_rawset(L, -3);
        noteHeld(L, value, -2);
        lua_pop(L, 1);
    }
    lua_replace(L, mt);
    lua_settop(L, mt);
}

void lbind_pushusertype(lua_State* L, void* value, const char* type)
{
    pushUsertype(L, value, type, false);
}

void lbind_pushusertype_and_addtoroot(lua_State* L, void* value, const char* type)
{
    pushUsertype(L, value, type, true);
}

void lbind_add_value_to_root(lua_State* L, void* ptr)
{
    lua_getfield(L, LUA_REGISTRYINDEX, kValueRoot);
    lua_pushlightuserdata(L, ptr);
    lua_pushvalue(L, -3);
    lua_rawset(L, -3);
    noteHeld(L, ptr, -2);
    lua_pop(L, 2);
}

void lbind_detach_root_value(lua_State* L, void* ptr)
{
    lua_getfield(L, LUA_REGISTRYINDEX, kValueRoot);
    if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, ptr);
        lua_rawget(L, -2);
        if (lbind_holds_object(L, -1, ptr)) {
            lbind_clearpeer(L, -1);
            *static_cast<void**>(lua_touserdata(L, -1)) = nullptr;
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    lbind_remove_value_from_root(L, ptr);
}

void lbind_remove_value_from_root(lua_State* L, void* ptr)
{
    lua_getfield(L, LUA_REGISTRYINDEX, kValueRoot);
    if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, ptr);
        lua_pushnil(L);
        lua_rawset(L, -3);
        noteReleased(L, ptr);
    }
    lua_pop(L, 1);
}

// ---- checks ---------------------------------------------------------------

int lbind_isnoobj(lua_State* L, int lo, lbind_Error* err)
{
    if (isAbsent(L, lo)) {
        return 1;
    }
    fail(err, lo, "[no object]");
    return 0;
}

int lbind_isvaluenil(lua_State* L, int lo, lbind_Error* err)
{
    if (isAbsent(L, lo) || !lua_isnil(L, lo)) {
        return 0;
    }
    fail(err, lo, "value");
    return 1;
}

int lbind_isboolean(lua_State* L, int lo, int def, lbind_Error* err)
{
    if (def && isAbsent(L, lo)) {
        return 1;
    }
    if (!isAbsent(L, lo) && (lua_isnil(L, lo) || lua_isboolean(L, lo))) {
        return 1;
    }
    fail(err, lo, "boolean");
    return 0;
}

int lbind_isnumber(lua_State* L, int lo, int def, lbind_Error* err)
{
    // An absent argument above the top reads as nil here, so it falls through.
    if (lo > 0 && lua_isnumber(L, lo)) {
        return 1;
    }
    if (def && isAbsent(L, lo)) {
        return 1;
    }
    if (!isAbsent(L, lo) && lua_isnumber(L, lo)) {
        return 1;
    }
    fail(err, lo, "number");
    return 0;
}

int lbind_isstring(lua_State* L, int lo, int def, lbind_Error* err)
{
    if (def && isAbsent(L, lo)) {
        return 1;
    }
    if (!isAbsent(L, lo) && (lua_isnil(L, lo) || lua_isstring(L, lo))) {
        return 1;
    }
    fail(err, lo, "string");
    return 0;
}

int lbind_istable(lua_State* L, int lo, int def, lbind_Error* err)
{
    if (def && isAbsent(L, lo)) {
        return 1;
    }
    if (!isAbsent(L, lo) && lua_istable(L, lo)) {
        return 1;
    }
    fail(err, lo, "table");
    return 0;
}

int lbind_isusertable(lua_State* L, int lo, const char* type, int def, lbind_Error* err)
{
    if (def && isAbsent(L, lo)) {
        return 1;
    }
    if (!isAbsent(L, lo) && lua_istable(L, lo)) {
        lua_pushvalue(L, lo);
        lua_rawget(L, LUA_REGISTRYINDEX);
        const char* name = lua_tostring(L, -1);
        bool match = false;
        if (name != nullptr && lua_type(L, -1) == LUA_TSTRING && type != nullptr) {
            match = std::strcmp(name, type) == 0 || ("const " + std::string(name)) == type;
        }
        lua_pop(L, 1);
        if (match) {
            return 1;
        }
    }
    fail(err, lo, type);
    return 0;
}

namespace {

// The is-a test through the object's type record: true only when the value
// at lo is one of our objects and its record says it is a `type`.
inline bool recordIsA(lua_State* L, int lo, const char* type)
{
    const TypeRecord* record = objectRecord(L, lo);
    return record != nullptr && record->isA(type);
}

} // namespace

uint32_t lbind_type_id(const char* type)
{
    uint32_t id = 0;
    return nameIds().find(type, &id) ? id : nameIds().intern(type);
}

const char* lbind_type_name(uint32_t typeId)
{
    return nameIds().name(typeId);
}

int lbind_held_object(const void* box, uint32_t typeId, void** out)
{
    const TypeRecord* record = heldObjects().find(box);
    if (record == nullptr) {
        return -1;
    }
    if (!record->isA(typeId)) {
        return 0;
    }
    *out = *static_cast<void* const*>(box);  // made by us: exactly one pointer
    return 1;
}

bool lbind_fast_object(lua_State* L, int lo, uint32_t typeId, void** out)
{
    if (lua_type(L, lo) != LUA_TUSERDATA) {
        return false;
    }
    const int held = lbind_held_object(lua_touserdata(L, lo), typeId, out);
    if (held >= 0) {
        return held == 1;
    }
    return lbind_record_object(L, lo, typeId, out);
}

bool lbind_record_object(lua_State* L, int lo, uint32_t typeId, void** out)
{
    const TypeRecord* record = recordOf(L, lo);
    if (record == nullptr || !record->isA(typeId)) {
        return false;
    }
    *out = boxPointer(L, lo);
    return true;
}

const uint64_t* lbind_held_changes()
{
    return &heldObjects().changes();
}

bool lbind_value_isa(lua_State* L, int lo, const char* type)
{
    if (type == nullptr) {
        return false;
    }
    if (recordIsA(L, lo, type)) {
        return true;
    }
    if (lua_type(L, lo) != LUA_TUSERDATA) {
        lo = absIndex(L, lo);
        if (!resolveInstance(L, lo)) {
            return false;
        }
    }
    if (!lua_getmetatable(L, lo)) {
        return false;
    }
    // The common case first: the object is exactly of the asked type.
    lua_rawget(L, LUA_REGISTRYINDEX);
    const char* name = lua_tolstring(L, -1, nullptr);  // null unless a string (or number)
    bool isa = name != nullptr && std::strcmp(name, type) == 0;
    lua_pop(L, 1);
    if (!isa && lua_getmetatable(L, lo)) {
        isa = metatableIsA(L, -1, type);
        lua_pop(L, 1);
    }
    return isa;
}

int lbind_isusertype(lua_State* L, int lo, const char* type, int def, lbind_Error* err)
{
    // Above the top lua_type reads "none", so only present values pass here.
    if (lo > 0 && type != nullptr && recordIsA(L, lo, type)) {
        return 1;
    }
    if (isAbsent(L, lo)) {
        if (def) {
            return 1;
        }
    } else if (lbind_value_isa(L, lo, type) || lua_isnil(L, lo)) {
        return 1;
    }
    fail(err, lo, type);
    return 0;
}

// ---- conversions ----------------------------------------------------------

double lbind_tonumber(lua_State* L, int lo, double def)
{
    return isAbsent(L, lo) ? def : lua_tonumber(L, lo);
}

const char* lbind_tostring(lua_State* L, int lo, const char* def)
{
    return isAbsent(L, lo) ? def : lua_tostring(L, lo);
}

int lbind_toboolean(lua_State* L, int lo, int def)
{
    return isAbsent(L, lo) ? def : lua_toboolean(L, lo);
}

void* lbind_touserdata(lua_State* L, int lo, void* def)
{
    if (isAbsent(L, lo)) {
        return def;
    }
    if (lua_type(L, lo) == LUA_TLIGHTUSERDATA) {
        return lua_touserdata(L, lo);
    }
    return lbind_tousertype(L, lo, def);
}

void* lbind_tousertype(lua_State* L, int lo, void* def)
{
    // Our objects first: a userdata whose metatable has a type record.
    if (lo > 0 && lua_type(L, lo) == LUA_TUSERDATA) {
        void* box = lua_touserdata(L, lo);
        if (heldObjects().find(box) != nullptr) {
            return *static_cast<void**>(box);  // made by us: exactly one pointer
        }
        if (recordOf(L, lo) != nullptr) {
            return boxPointer(L, lo);
        }
    }
    if (isAbsent(L, lo)) {
        return def;
    }
    if (lua_type(L, lo) != LUA_TUSERDATA) {
        lo = absIndex(L, lo);
        if (!resolveInstance(L, lo)) {
            return nullptr;
        }
    }
    // Only our own userdata hold a native pointer; anything else (a file
    // handle, a byte stream) is not reinterpreted.
    if (!lua_getmetatable(L, lo)) {
        return nullptr;
    }
    lua_rawget(L, LUA_REGISTRYINDEX);
    bool ours = lua_type(L, -1) == LUA_TSTRING;
    lua_pop(L, 1);
    return ours ? userdataPointer(L, lo) : nullptr;
}

bool lbind_holds_object(lua_State* L, int lo, void* ptr)
{
    lo = absIndex(L, lo);
    return ptr != nullptr && lua_type(L, lo) == LUA_TUSERDATA && lua_objlen(L, lo) == sizeof(void*) &&
           lbind_tousertype(L, lo, nullptr) == ptr;
}

double lbind_tofieldnumber(lua_State* L, int lo, int index, double def)
{
    if (isAbsent(L, lo) || !lua_istable(L, lo)) {
        return def;
    }
    lo = absIndex(L, lo);
    lua_pushnumber(L, index);
    lua_gettable(L, lo);
    double value = lua_isnil(L, -1) ? def : lua_tonumber(L, -1);
    lua_pop(L, 1);
    return value;
}

const char* lbind_typename(lua_State* L, int lo)
{
    if (isAbsent(L, lo)) {
        lua_pushstring(L, "[no object]");
        return lua_tostring(L, -1);
    }
    lo = absIndex(L, lo);
    int t = lua_type(L, lo);
    if (t == LUA_TUSERDATA) {
        if (!lua_getmetatable(L, lo)) {
            lua_pushstring(L, lua_typename(L, t));
        } else {
            lua_rawget(L, LUA_REGISTRYINDEX);
            if (lua_type(L, -1) != LUA_TSTRING) {
                lua_pop(L, 1);
                lua_pushstring(L, "[undefined]");
            }
        }
    } else if (t == LUA_TTABLE) {
        lua_pushvalue(L, lo);
        lua_rawget(L, LUA_REGISTRYINDEX);
        if (lua_type(L, -1) == LUA_TSTRING) {
            lua_pushstring(L, "class ");
            lua_insert(L, -2);
            lua_concat(L, 2);
        } else {
            lua_pop(L, 1);
            lua_pushstring(L, "table");
        }
    } else {
        lua_pushstring(L, lua_typename(L, t));
    }
    return lua_tostring(L, -1);
}

void lbind_error(lua_State* L, const char* msg, lbind_Error* err)
{
    if (msg == nullptr || msg[0] != '#') {
        lua_pushstring(L, msg ? msg : "");
        lua_error(L);
        return;
    }
    char kind = msg[1];
    if (kind != 'f' && kind != 'v') {
        return;
    }
    const char* text = msg + 2;
    int index = err ? err->index : 0;
    const char* expected = (err && err->type) ? err->type : "";
    bool array = err && err->array;
    const char* provided = lbind_typename(L, index);
    if (kind == 'f') {
        lua_pushfstring(L,
                        array ? "%s\n     argument #%d is array of '%s'; array of '%s' expected.\n"
                              : "%s\n     argument #%d is '%s'; '%s' expected.\n",
                        text, index, provided, expected);
    } else {
        lua_pushfstring(L,
                        array ? "%s\n     value is array of '%s'; array of '%s' expected.\n"
                              : "%s\n     value is '%s'; '%s' expected.\n",
                        text, provided, expected);
    }
    lua_error(L);
}
