#pragma once
// Shared set-up for the Lua stack and Lua engine tests: the file lookup over
// the fixture folders (writable directory before the bundle), capture of the
// tagged log and the engine log, and small Lua helpers.

#include "kite/foundation/FileUtils.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/Ref.h"
#include "kite/platform/FileUtilsLinux.h"
#include "kite/scripting/host/LuaRefMap.h"
#include "kite/scripting/host/lbind.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <mutex>
#include <string>
#include <vector>

namespace luahosttest {

inline std::string luaDataDir()
{
    return std::string(KITE_TEST_DATA_DIR) + "/lua/";
}

// The engine log sink is a plain function; it collects into this list.
struct EngineLogCapture {
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& lines()
    {
        static std::vector<std::string> l;
        return l;
    }
    static void sink(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(mutex());
        lines().push_back(text);
    }
    static std::vector<std::string> take()
    {
        std::lock_guard<std::mutex> lock(mutex());
        std::vector<std::string> out;
        out.swap(lines());
        return out;
    }
};

// Points the file lookup at a writable directory and a bundle, searched in
// that order, as the client does at start.
inline void useFileLookup(const std::string& writable, const std::string& bundle)
{
    kite::FileUtils::destroyInstance();
    kite::FileUtilsLinux::registerFactory();
    kite::FileUtilsLinux::setBundleRoot(bundle);
    kite::FileUtilsLinux::setWritableDirectory(writable);
    kite::FileUtils* files = kite::FileUtils::getInstance();
    files->setSearchPaths({files->getWritablePath(), ""});
}

inline void resetFileLookup()
{
    kite::FileUtils::destroyInstance();
    kite::FileUtilsLinux::setBundleRoot("");
    kite::FileUtilsLinux::setWritableDirectory("");
}

// Entries of the tagged log under "error" since the last call.
inline std::vector<std::string> takeErrors()
{
    std::vector<std::string> out;
    for (const CppLogEntry& entry : cpp_log_take()) {
        if (entry.first == "error") {
            out.push_back(entry.second);
        }
    }
    return out;
}

inline bool anyContains(const std::vector<std::string>& lines, const std::string& part)
{
    for (const std::string& line : lines) {
        if (line.find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Runs a chunk directly (protected); "" or the error text.
inline std::string run(lua_State* L, const std::string& code)
{
    int top = lua_gettop(L);
    std::string error;
    if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
        error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(non-string error)";
    }
    lua_settop(L, top);
    return error;
}

// tostring() of an expression; "error: ..." when it fails.
inline std::string eval(lua_State* L, const std::string& expr)
{
    int top = lua_gettop(L);
    std::string code = "return tostring(" + expr + ")";
    std::string value;
    if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
        value = std::string("error: ") + (lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
    } else {
        value = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
    }
    lua_settop(L, top);
    return value;
}

// The engine object held by the global of that name, when it is a T; null
// for anything else.
template <class T>
T* global(lua_State* L, const char* name)
{
    lua_getglobal(L, name);
    void* p = lua_type(L, -1) == LUA_TUSERDATA ? lbind_tousertype(L, lua_gettop(L), nullptr) : nullptr;
    lua_pop(L, 1);
    return p == nullptr ? nullptr : dynamic_cast<T*>(static_cast<kite::Ref*>(p));
}

// Stores the Lua function that the chunk returns under a new handler id;
// 0 when the chunk fails or returns no function.
inline int refFunction(lua_State* L, const std::string& code)
{
    int top = lua_gettop(L);
    int handler = 0;
    if (luaL_loadstring(L, code.c_str()) == 0 && lua_pcall(L, 0, 1, 0) == 0) {
        handler = lbindfix_ref_function(L, -1, 0);
    }
    lua_settop(L, top);
    return handler;
}

} // namespace luahosttest
