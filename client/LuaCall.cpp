/*
 * A dotted path is split into parts and walked inside a protected Lua call, because a script's
 * metamethods may raise on the way. TCall leaves the values it fetched on the Lua stack, the
 * tables below and the function on top, then pushes arguments above them and counts them in argc_.
 * Its phase_ records who must still remove those values: the destructor, invoke() and call(), or
 * pop_result(). Publishing a native function uses the same split, with a walk that creates tables.
 */
#include "client/LuaCall.h"

#include "client/Stream.h"
#include "client/StreamUserdata.h"
#include "kite/foundation/Log.h"
#include "kite/scripting/host/LuaEngine.h"
#include "kite/scripting/host/LuaStack.h"

#include <cstdio>

namespace luaseq {

kite::LuaStack* script_stack()
{
    // Looked up on each call and not cached, so the answer follows the engine that is installed
    // now.
    kite::LuaEngine* engine = kite::LuaEngine::installed();
    return engine != nullptr ? engine->getLuaStack() : nullptr;
}

lua_State* script_state()
{
    kite::LuaStack* stack = script_stack();
    return stack != nullptr ? stack->getLuaState() : nullptr;
}

namespace {

std::vector<std::string> splitPath(const std::string& path)
{
    // The result has at least one part: "" gives one empty part and "a..b" gives "a", "", "b". The
    // parts_.size() - 1 and parts.back() below depend on this.
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t dot = path.find('.', start);
        if (dot == std::string::npos) {
            parts.push_back(path.substr(start));
            break;
        }
        parts.push_back(path.substr(start, dot - start));
        start = dot + 1;
    }
    return parts;
}

// Protected part of the resolution: fetches each part in turn (metamethods of
// the scripts may run and raise) and returns the values fetched so far; the
// caller checks their types.
int resolvePath(lua_State* L)
{
    const auto* parts = static_cast<const std::vector<std::string>*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    int n = static_cast<int>(parts->size());
    if (!lua_checkstack(L, n + 1)) {
        return 0;
    }
    for (int i = 0; i < n; ++i) {
        const std::string& name = (*parts)[static_cast<size_t>(i)];
        if (i == 0) {
            lua_getfield(L, LUA_GLOBALSINDEX, name.c_str());
        } else {
            if (!lua_istable(L, -1)) {
                // Returning early is enough to report failure, since lua_pcall pads the results
                // with nil up to n. For "a.b.c" where a.b is a number, two values come back and
                // the third slot is nil, which the constructor rejects as a function.
                return i;
            }
            lua_getfield(L, -1, name.c_str());
        }
    }
    return n;
}

struct SetGlobalArgs {
    const std::vector<std::string>* parts;
    lua_CFunction fn;
};

int setGlobal(lua_State* L)
{
    const auto* args = static_cast<const SetGlobalArgs*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    const auto& parts = *args->parts;
    if (!lua_checkstack(L, static_cast<int>(parts.size()) + 2)) {
        return luaL_error(L, "stack overflow");
    }
    int owner = LUA_GLOBALSINDEX;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        const char* name = parts[i].c_str();
        lua_getfield(L, owner, name);
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_setfield(L, owner, name);
            // Read back because the store may have run a script's __newindex, which can put the
            // value elsewhere or drop it.
            lua_getfield(L, owner, name);
            if (!lua_istable(L, -1)) {
                return luaL_error(L, "'%s' cannot hold a table", name);
            }
        }
        // An absolute index, so it stays right while later steps push more values.
        owner = lua_gettop(L);
    }
    lua_pushcfunction(L, args->fn);
    lua_setfield(L, owner, parts.back().c_str());
    return 0;
}

} // namespace

TCall::TCall(lua_State* L, const std::string& path) : L_(L), path_(path), parts_(splitPath(path))
{
    if (L_ == nullptr) {
        return;
    }
    int n = static_cast<int>(parts_.size());
    int top = lua_gettop(L_);
    if (!lua_checkstack(L_, n + 3)) {
        L_ = nullptr;
        return;
    }
    lua_pushcfunction(L_, resolvePath);
    lua_pushlightuserdata(L_, &parts_);
    if (lua_pcall(L_, 1, n, 0) != 0) {
        lua_settop(L_, top);
        L_ = nullptr;
        return;
    }
    // The values now fill top + 1 to top + n. For "EventMgr.dispatch" n is 2, with the table at
    // top + 1 and the function at top + 2.
    bool ok = lua_isfunction(L_, top + n);
    for (int i = 1; ok && i < n; ++i) {
        ok = lua_istable(L_, top + i);
    }
    if (!ok) {
        lua_settop(L_, top);
        L_ = nullptr;
    }
}

TCall::~TCall()
{
    if (L_ != nullptr && phase_ == Phase::Resolved) {
        // In the Resolved phase the stack holds one value per part plus the pushed arguments, so
        // "a.b" with one argument pops three.
        lua_pop(L_, static_cast<int>(parts_.size()) + argc_);
    }
}

bool TCall::beginPush()
{
    return L_ != nullptr && phase_ == Phase::Resolved && lua_checkstack(L_, 1);
}

void TCall::push(const std::string& s)
{
    if (beginPush()) {
        lua_pushlstring(L_, s.data(), s.size());
        ++argc_;
    }
}

void TCall::push(const char* s)
{
    if (beginPush()) {
        lua_pushstring(L_, s);
        ++argc_;
    }
}

void TCall::push(bool b)
{
    if (beginPush()) {
        lua_pushboolean(L_, b ? 1 : 0);
        ++argc_;
    }
}

void TCall::pushInteger(lua_Integer v)
{
    if (beginPush()) {
        lua_pushinteger(L_, v);
        ++argc_;
    }
}

void TCall::push(const wd::CStream& s)
{
    if (beginPush()) {
        push_stream(L_, s);
        ++argc_;
    }
}

int TCall::protectedCall(int nresults)
{
    return kite::LuaStack::callFunction(L_, argc_, nresults);
}

void TCall::invoke()
{
    if (L_ == nullptr || phase_ != Phase::Resolved) {
        return;
    }
    // Set before the call, which consumes the function and its arguments; from here the destructor
    // must not pop them again. What remains is the n - 1 tables.
    phase_ = Phase::Called;
    int tables = static_cast<int>(parts_.size()) - 1;
    if (protectedCall(0) != 0) {
        lua_pop(L_, 1);
    }
    lua_pop(L_, tables);
}

int TCall::call()
{
    if (L_ == nullptr || phase_ != Phase::Resolved) {
        return 0;
    }
    phase_ = Phase::Called;
    int tables = static_cast<int>(parts_.size()) - 1;
    if (protectedCall(1) != 0) {
        const char* message = lua_tostring(L_, -1);
        kite::writeOutputf("CLuaFunction.call[%s] Error:%s\n", path_.c_str(),
                           message ? message : "(error object is not a string)");
        lua_pop(L_, 1 + tables);
        return 0;
    }
    phase_ = Phase::ResultPending;
    return 1;
}

void TCall::pop_result()
{
    if (L_ != nullptr && phase_ == Phase::ResultPending) {
        // The result took the function's slot, so the tables and the result together number
        // exactly parts_.size().
        lua_pop(L_, static_cast<int>(parts_.size()));
        phase_ = Phase::Called;
    }
}

bool TCallExt<bool>::answer()
{
    if (call() != 1) {
        return false;
    }
    // The type is tested first because lua_toboolean alone also accepts 0 and the empty string.
    // The answer is read before pop_result() removes it.
    bool yes = lua_type(L_, -1) == LUA_TBOOLEAN && lua_toboolean(L_, -1) != 0;
    pop_result();
    return yes;
}

bool TCallExt<bool>::operator()(const std::string& a)
{
    push(a);
    return answer();
}

bool TCallExt<bool>::operator()(const std::string& a, const std::string& b)
{
    push(a);
    push(b);
    return answer();
}

bool set_global_function(lua_State* L, const std::string& name, lua_CFunction fn)
{
    if (L == nullptr || fn == nullptr) {
        return false;
    }
    std::vector<std::string> parts = splitPath(name);
    SetGlobalArgs args{&parts, fn};
    // The walk may raise, so it runs protected, while parts and args stay in this frame and are
    // destroyed normally even when it fails.
    if (lua_cpcall(L, setGlobal, &args) != 0) {
        const char* message = lua_tostring(L, -1);
        cpp_log("error", "set_global_function[%s] error: %s\n", name.c_str(), message ? message : "?");
        lua_pop(L, 1);
        return false;
    }
    return true;
}

bool TRegister::bind(lua_CFunction fn) const
{
    return set_global_function(L_, name_, fn);
}

} // namespace luaseq
