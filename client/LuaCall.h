#pragma once
// Helpers through which the client's native code calls script functions and
// publishes native functions, both by dotted global paths such as
// "EventMgr.dispatch" or "trans.base.send". Main thread only.

#include <concepts>
#include <string>
#include <vector>

#include <lua.hpp>

namespace kite {
class LuaStack;
}

namespace wd {
class CStream;
}

namespace luaseq {

// The Lua stack of the script engine that the client's functions are
// registered with: the installed Lua engine's, null when none is installed.
// The client keeps no Lua state of its own; native code that calls Lua does
// so in this stack's call scope (kite::LuaStack::callScope).
kite::LuaStack* script_stack();
// That stack's Lua state, or null.
lua_State* script_state();

// Finds the Lua function at a dotted path and calls it with arguments pushed
// from native code. Resolution leaves the intermediate tables and the function
// on the stack; a path that does not resolve (a missing table, a value that is
// not a function) leaves nothing and turns every later operation into a no-op.
// Calls are protected; the scripts' `__G__TRACKBACK__`, when it is a function,
// handles errors. Resolution, pushes and calls may allocate (and so run a
// script's finalizer, which may raise): use it inside a call scope.
class TCall {
public:
    TCall(lua_State* L, const std::string& path);
    // Pops what the constructor left when the object was never called.
    virtual ~TCall();
    TCall(const TCall&) = delete;
    TCall& operator=(const TCall&) = delete;

    bool valid() const { return L_ != nullptr; }
    const std::string& path() const { return path_; }

    void push(const std::string& s);
    void push(const char* s);
    void push(bool b);
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    void push(T v)
    {
        pushInteger(static_cast<lua_Integer>(v));
    }
    // A stream userdata (u32 count, then the bytes) of all the stream's bytes.
    void push(const wd::CStream& s);

    // Pushes each argument in order, then invoke().
    template <class... Args>
    void operator()(const Args&... args)
    {
        (push(args), ...);
        invoke();
    }

    // Calls with no result; a script error is dropped. Leaves the stack as it
    // was before the constructor.
    void invoke();
    // Calls with one result. Returns 1 on success and leaves the result on top
    // of the intermediate tables (pop them with pop_result()); on failure prints
    // "CLuaFunction.call[%s] Error:%s\n", cleans up and returns 0.
    int call();
    // After call() returned 1: pops the result and the intermediate tables.
    void pop_result();

protected:
    lua_State* L_;
    std::string path_;
    int argc_ = 0;
    std::vector<std::string> parts_;

private:
    enum class Phase { Resolved, Called, ResultPending };
    bool beginPush();
    void pushInteger(lua_Integer v);
    int protectedCall(int nresults);

    Phase phase_ = Phase::Resolved;
};

template <class R>
class TCallExt;

// Asks a script function a yes/no question: true only when it returns a
// boolean true (a number or a string is false; an error or a missing function
// is false as well).
template <>
class TCallExt<bool> : public TCall {
public:
    using TCall::TCall;
    bool operator()(const std::string& a);
    bool operator()(const std::string& a, const std::string& b);

private:
    bool answer();
};

// Stores fn (a closure without upvalues) under the dotted name, creating the
// tables on the way; a value that is not a table in their place is replaced by
// a new table. Leaves the stack as it was. Returns false (with a logged error)
// when a metamethod of the scripts refused the store.
bool set_global_function(lua_State* L, const std::string& name, lua_CFunction fn);

// A Lua state and a dotted name, recorded for a later bind.
class TRegister {
public:
    TRegister(lua_State* L, std::string name) : L_(L), name_(std::move(name)) {}

    lua_State* state() const { return L_; }
    const std::string& name() const { return name_; }
    // Publishes fn under the name (set_global_function).
    bool bind(lua_CFunction fn) const;

private:
    lua_State* L_;
    std::string name_;
};

} // namespace luaseq
