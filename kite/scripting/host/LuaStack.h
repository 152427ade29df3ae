#pragma once
// The Lua stack: owns the client's one Lua state and is the road by which
// engine code runs Lua. It creates the state, registers the script modules
// handed to it, in their order, installs the module loader that reads scripts through
// the engine's file lookup, runs script text, files and global functions,
// pushes engine values and calls Lua functions held as handler ids.
//
// Every call into Lua is protected; the scripts' global "__G__TRACKBACK__",
// when it is a function, is the error handler. A failed call never stops the
// engine. Main thread only.

#include "kite/foundation/Ref.h"
#include "kite/scripting/host/LuaValue.h"

#include <lua.hpp>

#include <functional>
#include <span>
#include <string>

namespace kite {

class __Array;

class LuaStack : public Ref {
public:
    // One step of the module registration sequence.
    struct ModuleRegistration {
        const char* name;
        int (*registerModule)(lua_State* L);
    };

    // A new stack, initialised and autoreleased; the owner retains it.
    static LuaStack* create();

    // The module registrations in the order init runs them: those handed to
    // setModuleRegistrations, none before.
    static std::span<const ModuleRegistration> moduleRegistrations();
    // The code that creates the engine hands the registrations in (a copy is
    // kept) before it creates a stack; stacks created later run them in this
    // order. Entries without a function are skipped.
    static void setModuleRegistrations(std::span<const ModuleRegistration> registrations);

    ~LuaStack() override;

    // package.path gains "<path>/?.lua" after everything already there.
    virtual void addSearchPath(const char* path);
    // Inserts the loader at position 2 of package.loaders (after the preload
    // searcher). A null loader is ignored.
    virtual void addLuaLoader(lua_CFunction loader);
    // Forgets the module in package.loaded and requires it again. A null or
    // empty name returns 1.
    virtual int reload(const char* moduleName);

    // Detaches the Lua side of a dying object.
    virtual void removeScriptObjectByObject(Ref* object);
    virtual void removeScriptHandler(int handler);
    // Stores the handler's function under a new id (the old id stays valid)
    // and returns it; -1 when the handler has no function. The function stays
    // on the stack.
    virtual int reallocateScriptHandler(int handler);

    // Compiles and runs the text; the first result as an int (0 on failure).
    virtual int executeString(const char* code);
    // Runs the file found through the search paths: 0 with the chunk's
    // results on the stack, 1 when it cannot be found, compiled or run.
    virtual int executeScriptFile(const char* filename);
    // Runs the global function of that name; 0 when there is none.
    virtual int executeGlobalFunction(const char* name);
    // Empties the Lua stack.
    virtual void clean();

    // Each push leaves exactly one value.
    virtual void pushInt(int value);
    virtual void pushFloat(float value);
    virtual void pushLong(long value);
    virtual void pushBoolean(bool value);
    // A copy of the C string; nil for null.
    virtual void pushString(const char* text);
    // Exactly `length` bytes, embedded zeros kept; nil for null text.
    virtual void pushString(const char* text, int length);
    virtual void pushNil();
    // The engine object under its most derived registered script type,
    // typeName being the fallback; nil for null.
    virtual void pushObject(Ref* object, const char* typeName);
    virtual void pushLuaValue(const LuaValue& value);
    virtual void pushLuaValueDict(const LuaValueDict& dict);
    virtual void pushLuaValueArray(const LuaValueArray& array);

    // Pushes the function stored under the handler id; false (nothing left
    // pushed) when there is none.
    virtual bool pushFunctionByHandler(int handler);
    // Calls the function below numArgs arguments; its first result as an
    // int: a number truncated, a boolean 1 or 0, anything else 0.
    virtual int executeFunction(int numArgs);
    // Calls the handler's function with the numArgs values on top; the Lua
    // stack is empty afterwards.
    virtual int executeFunctionByHandler(int handler, int numArgs);
    // Calls the handler's function for numResults results and appends them
    // to `results` as boxes, strings and engine objects, last result first.
    virtual int executeFunctionReturnArray(int handler, int numArgs, int numResults, __Array& results);
    // Calls the handler's function for numResults results and hands them to
    // `collect`, which must pop exactly numResults values and must not raise
    // Lua errors. 1 after a successful call (or when the handler has no
    // function), 0 on failure.
    virtual int executeFunctionWithResults(int handler, int numArgs, int numResults,
                                           const std::function<void(lua_State*, int)>& collect);
    // Outside script calls: false. Inside one: raises the Lua error
    // "ASSERT FAILED ON LUA EXECUTE: <message>" and does not return.
    virtual bool handleAssert(const char* message);

    bool init();
    lua_State* getLuaState() const { return _state; }

    // The one way native code calls Lua: runs `work` (its pushes and its
    // calls) inside one protected call on the state, counted as a script call
    // in progress by the stack that owns the state. An error raised anywhere
    // in it, a script finalizer's raised by an allocation included, is logged
    // as "[LUA ERROR] <text>" and gives 0; otherwise work's result. The Lua
    // stack is as before the scope. A null state gives 0.
    // Scopes nest at most kMaxCallDepth deep: a deeper one (a handler that
    // fires its own event again, and so on) does not run, is logged as a
    // "[LUA ERROR]" and gives 0, so that no chain of handlers can run the
    // native stack out.
    static int callScope(lua_State* L, const std::function<int()>& work);
    static constexpr int kMaxCallDepth = 64;
    int callScope(const std::function<int()>& work) { return callScope(_state, work); }
    // Inside a call scope: calls the function below the numArgs values on top
    // for numResults results (LUA_MULTRET for all), under the scripts'
    // "__G__TRACKBACK__" handler when it is a function. Returns the lua_pcall
    // status; on failure the function and its arguments are replaced by the
    // error value (as the handler returned it).
    static int callFunction(lua_State* L, int numArgs, int numResults);
    // The stack that owns the state, or null.
    static LuaStack* ownerOf(lua_State* L);

    // Code that calls Lua on the state directly brackets its calls with these.
    void increaseCallDepth() { ++_callDepth; }
    void decreaseCallDepth() { --_callDepth; }
    int getCallDepth() const { return _callDepth; }

    // The current Lua traceback on one line (tabs and line breaks become
    // blanks); empty when no script call is in progress.
    std::string getTraceback();

protected:
    LuaStack() = default;

private:
    // Calls the function below the numArgs values on top under the error
    // handler; returns the lua_pcall status. On success the handler lies below
    // the numResults results, at *handlerIndex; on failure the function, its
    // arguments and the handler are gone.
    int protectedCall(int numArgs, int numResults, int* handlerIndex);
    // Moves the function just pushed on top of numArgs arguments below them and
    // calls it for numResults results (none when negative). True on success,
    // the handler at *handlerIndex below the results; false when the stack
    // cannot grow or the call fails, the function and its arguments gone.
    bool callPushedFunction(int numArgs, int numResults, int* handlerIndex);
    int runScriptFile(const char* filename, bool quietWhenMissing);
    // Pushes the global function of that name (read protected) and returns
    // true; pushes nothing and returns false when it is not a function.
    bool pushGlobalFunction(const char* name);
    friend class LuaEngine;

    lua_State* _state = nullptr;
    int _callDepth = 0;
    int _scopeDepth = 0;  // call scopes in progress
};

// The scripts' print: accepts anything, returns nothing, and writes nothing
// unless the diagnostics are on; then it writes its arguments to standard
// error as Lua's own print would (each through tostring, tab-separated, a
// line break after the last).
int lua_print(lua_State* L);

// The diagnostics for the people who write the scripts (the client's --log):
// print writes to standard error, a class binding that no form takes
// (LuaClassBinding.h) logs a line saying so, and engine errors that a script
// call led to (a missing image) name the script's line. Off by default. Main
// thread only.
void setScriptDiagnostics(bool on);
bool scriptDiagnostics();
// "file:line" of the innermost Lua function running on the state (the
// script line that called whatever native code is running); empty when no
// Lua function runs.
std::string luaScriptSite(lua_State* L);
// The require loader: a module name becomes a file path ("a.b" -> "a/b.lua")
// read through the file lookup's search paths.
int lua_loader(lua_State* L);

} // namespace kite

// The current Lua traceback of the Lua engine's stack (creating the engine
// when there is none yet).
std::string get_lua_traceback();
// Writes that traceback verbatim as one "error" entry of the tagged log.
void log_lua_traceback();

// Offers lua-cjson to require under the name "cjson" (package.preload).
// False when the state has no package.preload table.
bool register_lua_cjson_preload(lua_State* L);
