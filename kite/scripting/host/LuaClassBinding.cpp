// The class registration shared by every script class description.

#include "kite/scripting/host/LuaClassBinding.h"

#include "kite/foundation/Log.h"
#include "kite/scripting/host/LuaStack.h"

#include <cstring>
#include <iterator>
#include <string>
#include <unordered_set>

namespace kite {

namespace {

// Turns a list of method entries into the table scripts call on, and reports calls that fit no
// form. Registration opens a class's module table, fills it with closures, records the class in
// the type maps and then tells the observer; methods added later take the same filling step on the
// table found in the registry. The reporting half finds the running function's name by searching
// that same registry table. The observer and the set of reported calls are process-wide state.
LuaRegistrationObserver g_registrationObserver = nullptr;

// The calling lines already reported, and how many at most.
constexpr size_t kMaxReportedCalls = 4096;
std::unordered_set<std::string>& reportedCalls()
{
    // Never deleted, so no destructor runs at exit.
    static auto* reported = new std::unordered_set<std::string>();
    return *reported;
}

// The name under which the class table of `type` holds the function on top
// of the stack: `hint` when it does, else any name that does; "?" for none.
std::string methodName(lua_State* L, const char* type, const char* hint)
{
    std::string name = "?";
    lua_pushstring(L, type);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) {
        if (hint != nullptr) {
            lua_getfield(L, -1, hint);
            // The hint depends on how the script made the call, so it counts only if it leads to
            // this very function.
            if (lua_rawequal(L, -1, -3)) {
                name = hint;
            }
            lua_pop(L, 1);
        }
        lua_pushnil(L);
        while (name == "?" && lua_next(L, -2) != 0) {
            // Only string keys reach lua_tostring: it would convert a number key in place and
            // confuse lua_next.
            if (lua_type(L, -2) == LUA_TSTRING && lua_rawequal(L, -1, -4)) {
                name = lua_tostring(L, -2);
            }
            lua_pop(L, 1);
        }
        // A match leaves a key behind, or the initial nil when the hint matched; an exhausted
        // lua_next has already popped its own.
        if (name != "?") {
            lua_pop(L, 1);  // the key lua_next left
        }
    }
    lua_pop(L, 1);
    return name;
}

} // namespace

void luaReportUnmatchedCall(lua_State* L, const char* type, int argc, bool receiverRejected)
{
    if (L == nullptr || type == nullptr || !lua_checkstack(L, 6)) {
        return;
    }
    // A call with an empty stack arrives as -1, from lua_gettop(L) - 1.
    argc = argc < 0 ? 0 : argc;
    std::string site = luaScriptSite(L);
    if (site.empty()) {
        site = "?";
    }
    std::string method = "?";
    lua_Debug self{};
    if (lua_getstack(L, 0, &self) && lua_getinfo(L, "nf", &self)) {
        method = methodName(L, type, self.name);
        lua_pop(L, 1);  // the function lua_getinfo pushed
    }
    std::unordered_set<std::string>& reported = reportedCalls();
    std::string key = site + " " + type + " " + method;
    // Once the set is full, new calls go unreported too. The method is part of the key, so two
    // methods failing on one line each get a report.
    if (reported.size() >= kMaxReportedCalls || !reported.insert(std::move(key)).second) {
        return;
    }
    if (receiverRejected) {
        cpp_log("error", "%s:%s called on %s, not a live %s, with %d argument%s: nothing done (%s)\n", type,
                method.c_str(), luaL_typename(L, 1), type, argc, argc == 1 ? "" : "s", site.c_str());
    } else {
        cpp_log("error", "%s:%s takes no form of %d argument%s of these kinds: nothing done (%s)\n", type,
                method.c_str(), argc, argc == 1 ? "" : "s", site.c_str());
    }
}

void luaPushBindingClosure(lua_State* L, lua_CFunction f)
{
    // The push order fixes the upvalue numbers: "x" becomes 1 and "height" 4, as LuaFieldKey
    // expects.
    for (const char* name : kLuaFieldKeyNames) {
        lua_pushstring(L, name);
    }
    lua_pushcclosure(L, f, static_cast<int>(std::size(kLuaFieldKeyNames)));
}

void luaSetRegistrationObserver(LuaRegistrationObserver observer)
{
    g_registrationObserver = observer;
}

namespace {

// Fills the table on top of the stack with the methods' binding closures.
void setMethods(lua_State* L, std::span<const LuaMethod> methods)
{
    for (const LuaMethod& method : methods) {
        lua_pushstring(L, method.name);
        luaPushBindingClosure(L, method.function);
        // A raw set, so no __newindex metamethod of the class table intervenes.
        lua_rawset(L, -3);
    }
}

} // namespace

int luaRegisterClass(lua_State* L, const char* type, const char* base, const char* runtimeName,
                     std::span<const LuaMethod> methods)
{
    if (L == nullptr || type == nullptr) {
        return 0;
    }
    // "kt.Timer" gives "Timer"; a name without a dot is used whole.
    const char* dot = std::strrchr(type, '.');
    const char* shortName = dot != nullptr ? dot + 1 : type;
    lbind_usertype(L, type);
    lbind_cclass(L, shortName, type, base != nullptr ? base : "", nullptr);
    lbind_beginmodule(L, shortName);
    if (lua_istable(L, -1)) {
        setMethods(L, methods);
    }
    lbind_endmodule(L);
    g_luaType[runtimeName] = type;
    g_typeCast[shortName] = type;
    if (g_registrationObserver != nullptr) {
        g_registrationObserver(type, base != nullptr ? base : "", methods);
    }
    return 1;
}

void luaAddMethods(lua_State* L, const char* type, std::span<const LuaMethod> methods)
{
    if (L == nullptr || type == nullptr) {
        return;
    }
    // The registry holds class tables under the full script type name, not the short one.
    lua_pushstring(L, type);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) {
        setMethods(L, methods);
        if (g_registrationObserver != nullptr) {
            g_registrationObserver(type, nullptr, methods);
        }
    }
    lua_pop(L, 1);
}

} // namespace kite
