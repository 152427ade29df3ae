#pragma once
// A native record kept per Lua state: owned by a userdata in the state's
// registry, made on first use and freed by that userdata's finalizer when
// the state closes. While it lives it is linked in a program-wide list: leak
// checkers do not scan the state's own memory, so the records of a state that
// is never closed (the process ends through os.exit or a signal) would
// otherwise show as leaks.

#include <lua.hpp>

#include <mutex>

namespace kite {

// The base of a per-state record: links it in the program-wide list for its
// lifetime.
class StateRecordLink {
public:
    StateRecordLink(const StateRecordLink&) = delete;
    StateRecordLink& operator=(const StateRecordLink&) = delete;

protected:
    StateRecordLink()
    {
        std::lock_guard<std::mutex> lock(mutex());
        _next = head();
        if (_next != nullptr) {
            _next->_prev = this;
        }
        head() = this;
    }

    ~StateRecordLink()
    {
        std::lock_guard<std::mutex> lock(mutex());
        (_prev != nullptr ? _prev->_next : head()) = _next;
        if (_next != nullptr) {
            _next->_prev = _prev;
        }
    }

private:
    static std::mutex& mutex()
    {
        static std::mutex* made = new std::mutex();  // never destroyed
        return *made;
    }
    static StateRecordLink*& head()
    {
        static constinit StateRecordLink* first = nullptr;
        return first;
    }

    StateRecordLink* _prev = nullptr;
    StateRecordLink* _next = nullptr;
};

template <typename Record>
int stateRecordGc(lua_State* L)
{
    auto** holder = static_cast<Record**>(lua_touserdata(L, 1));
    if (holder != nullptr && lua_objlen(L, 1) == sizeof(Record*)) {
        delete *holder;
        *holder = nullptr;
    }
    return 0;
}

// L's record kept under `key` (the address of a variable of the caller's),
// made on first use when `make`; null when there is none or the state is
// closing.
template <typename Record>
Record* stateRecord(lua_State* L, const void* key, bool make)
{
    lua_pushlightuserdata(L, const_cast<void*>(key));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_type(L, -1) == LUA_TUSERDATA) {
        Record* record = *static_cast<Record**>(lua_touserdata(L, -1));
        lua_pop(L, 1);
        return record;
    }
    lua_pop(L, 1);
    if (!make) {
        return nullptr;
    }
    auto** holder = static_cast<Record**>(lua_newuserdata(L, sizeof(Record*)));
    *holder = nullptr;
    lua_newtable(L);
    lua_pushcfunction(L, stateRecordGc<Record>);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    *holder = new Record();
    lua_pushlightuserdata(L, const_cast<void*>(key));
    lua_insert(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
    return *holder;
}

} // namespace kite
