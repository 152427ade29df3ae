#pragma once
// The Lua engine: the engine's script engine. It owns the Lua stack (and so
// the Lua state) and hands every script event that engine code sends to the
// one route the bindings install, which calls the Lua handler that the
// scripts registered for it with the arguments the scripts expect.
// Main thread only.

#include "kite/foundation/ScriptEngine.h"
#include "kite/scripting/host/LuaStack.h"

#include <lua.hpp>

#include <string>

namespace kite {

class Node;
class __NotificationCenter;

class LuaEngine : public ScriptEngineProtocol {
public:
    // The engine, created on first use: the Lua state with every script
    // module registered and the compatibility scripts run.
    static LuaEngine* getInstance();
    // The script engine installed in the ScriptEngineManager when it is a Lua
    // engine, else null; never creates one. Code above the host (the client)
    // reaches the Lua state and its stack through it, and keeps no state of
    // its own: the engine owns the stack, the stack owns the state.
    static LuaEngine* installed();

    ~LuaEngine() override;

    int getScriptType() override { return kScriptTypeLua; }
    void removeScriptObjectByObject(Ref* object) override;
    void removeScriptHandler(int handler) override;
    int reallocateScriptHandler(int handler) override;
    int executeString(const char* code) override;
    int executeScriptFile(const char* filename) override;
    int executeGlobalFunction(const char* name) override;
    int sendEvent(ScriptEvent* event) override;
    bool handleAssert(const char* message) override;
    void setCalledFromScript(bool) override {}
    bool isCalledFromScript() override { return false; }
    // Calls the scripts' "__onParseConfig"(type, text); true when it returns
    // true or a non-zero number.
    bool parseConfig(int type, const std::string& text) override;
    // Under the script diagnostics, the innermost running script line of the
    // state (luaScriptSite); a coroutine's own lines are not seen, the line
    // that resumed it stands for them.
    std::string scriptLocation() override;

    virtual void addSearchPath(const char* path);
    virtual void addLuaLoader(lua_CFunction loader);
    virtual int reload(const char* moduleName);
    // The handler of the centre's observer with that name, called with the name.
    virtual int executeNotificationEvent(__NotificationCenter* center, const char* name);
    // Calls the handler with the elapsed time; the node is not used.
    virtual int executeSchedule(int handler, float elapsed, Node* node = nullptr);
    // Calls the handler with the event name and, when set, the source under
    // its class name ("kt.Ref" when none is given).
    virtual int executeEvent(int handler, const char* eventName, Ref* source = nullptr,
                             const char* sourceClassName = nullptr);

    LuaStack* getLuaStack() const { return _stack; }

    // Where script events go: the route the bindings install (a later one
    // replaces an earlier one; null removes it). It finds the handler of the
    // event and calls it with the event's values; its result is sendEvent's.
    // Without a route an event reaches no script.
    using ScriptEventRoute = int (*)(LuaStack& stack, const ScriptEvent& event);
    static void setScriptEventRoute(ScriptEventRoute route);

protected:
    LuaEngine() = default;
    bool init();

private:
    LuaStack* _stack = nullptr;
};

} // namespace kite
