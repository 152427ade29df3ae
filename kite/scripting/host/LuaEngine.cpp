/*
 * Puts a single engine object in front of a retained LuaStack and forwards script work to it.
 * Strings, files, global functions, timers, notifications and handler events go through
 * runProtected, so their argument pushes and the call itself share one call scope. Handler
 * bookkeeping, search paths, loaders, reload and assert handling go straight to the stack. Script
 * events take another path, through a function pointer that has to be installed before sendEvent
 * delivers anything.
 */
#include "kite/scripting/host/LuaEngine.h"

#include "kite/foundation/Log.h"
#include "kite/scripting/host/LuaRefMap.h"

namespace kite {

namespace {

LuaEngine* s_engine = nullptr;

const char* const kCompatibilityScripts[] = {
    "DeprecatedEnum.lua",
    "DeprecatedClass.lua",
    "Deprecated.lua",
};

// The live-object tracker's source of Lua tracebacks while the engine lives.
std::string engineTraceback()
{
    if (s_engine == nullptr || s_engine->getLuaStack() == nullptr) {
        return std::string();
    }
    return s_engine->getLuaStack()->getTraceback();
}

// The route of script events, installed by the bindings.
LuaEngine::ScriptEventRoute s_route = nullptr;

// Runs the work (its pushes, its calls) in the stack's call scope. Any allocation may run a script's finalizer, and
// LuaJIT raises a finalizer's error where the allocation happened: outside
// a protected call it would leave the engine. 0 when the work failed, logged.
int runProtected(LuaStack* stack, const std::function<int()>& work)
{
    return stack != nullptr ? stack->callScope(work) : 0;
}

} // namespace

// ---- creation -----------------------------------------------------------------------

LuaEngine* LuaEngine::getInstance()
{
    if (s_engine == nullptr) {
        // The pointer is published before init runs, so a compatibility script that reaches
        // getInstance finds this engine instead of creating a second one.
        s_engine = new LuaEngine();
        s_engine->init();
    }
    return s_engine;
}

LuaEngine* LuaEngine::installed()
{
    // A null pointer and an engine of another type both come out of the cast as null, so callers
    // must check the result.
    return dynamic_cast<LuaEngine*>(ScriptEngineManager::installedEngine());
}

bool LuaEngine::init()
{
    _stack = LuaStack::create();
    if (_stack == nullptr) {
        return false;
    }
    // Takes the reference that the destructor gives back.
    _stack->retain();
    setScriptTracebackProvider(&engineTraceback);
    // Missing compatibility scripts are skipped quietly; one that fails to
    // compile or run is logged like any script.
    for (const char* script : kCompatibilityScripts) {
        _stack->runScriptFile(script, true);
        _stack->clean();
    }
    return true;
}

LuaEngine::~LuaEngine()
{
    // Only the engine held in s_engine detaches the shared state. The traceback provider goes
    // first, so a traceback requested while the stack is being released does not reach it.
    if (s_engine == this) {
        setScriptTracebackProvider(nullptr);
        s_engine = nullptr;
    }
    KT_SAFE_RELEASE_NULL(_stack);
}

// The route is shared by the whole file rather than stored per engine, and it stays set when an
// engine is destroyed. Passing null makes sendEvent return 0.
void LuaEngine::setScriptEventRoute(ScriptEventRoute route)
{
    s_route = route;
}

// ---- the protocol -----------------------------------------------------------------

void LuaEngine::removeScriptObjectByObject(Ref* object)
{
    luaRemoveScriptObjectByObject(_stack ? _stack->getLuaState() : nullptr, object);
}

void LuaEngine::removeScriptHandler(int handler)
{
    _stack->removeScriptHandler(handler);
}

int LuaEngine::reallocateScriptHandler(int handler)
{
    int ret = _stack->reallocateScriptHandler(handler);
    _stack->clean();
    return ret;
}

int LuaEngine::executeString(const char* code)
{
    return runProtected(_stack, [&] { return _stack->executeString(code); });
}

int LuaEngine::executeScriptFile(const char* filename)
{
    return runProtected(_stack, [&] { return _stack->executeScriptFile(filename); });
}

int LuaEngine::executeGlobalFunction(const char* name)
{
    return runProtected(_stack, [&] { return _stack->executeGlobalFunction(name); });
}

bool LuaEngine::handleAssert(const char* message)
{
    bool ret = _stack->handleAssert(message);
    _stack->clean();
    return ret;
}

bool LuaEngine::parseConfig(int type, const std::string& text)
{
    // Without the global function the work returns 0 before pushing anything, and the result is
    // false. Otherwise the two pushes must match the count given to executeFunction; a script
    // result of 5 becomes 1, hence true.
    return runProtected(_stack, [&] {
        if (!_stack->pushGlobalFunction("__onParseConfig")) {
            return 0;
        }
        _stack->pushInt(type);
        _stack->pushString(text.data(), static_cast<int>(text.size()));
        return _stack->executeFunction(2) != 0 ? 1 : 0;
    }) != 0;
}

std::string LuaEngine::scriptLocation()
{
    if (!scriptDiagnostics() || _stack == nullptr) {
        return std::string();
    }
    return luaScriptSite(_stack->getLuaState());
}

void LuaEngine::addSearchPath(const char* path)
{
    _stack->addSearchPath(path);
}

void LuaEngine::addLuaLoader(lua_CFunction loader)
{
    _stack->addLuaLoader(loader);
}

int LuaEngine::reload(const char* moduleName)
{
    return _stack->reload(moduleName);
}

int LuaEngine::executeNotificationEvent(__NotificationCenter* center, const char* name)
{
    if (center == nullptr || name == nullptr) {
        return 0;
    }
    // Handler 0 means nobody observes this name, so no call scope is opened.
    int handler = center->getObserverHandlerByName(name);
    if (handler == 0) {
        return 0;
    }
    return runProtected(_stack, [&] {
        _stack->pushString(name);
        return _stack->executeFunctionByHandler(handler, 1);
    });
}

int LuaEngine::executeSchedule(int handler, float elapsed, Node* /*node*/)
{
    if (handler == 0) {
        return 0;
    }
    return runProtected(_stack, [&] {
        _stack->pushFloat(elapsed);
        return _stack->executeFunctionByHandler(handler, 1);
    });
}

int LuaEngine::executeEvent(int handler, const char* eventName, Ref* source, const char* sourceClassName)
{
    return runProtected(_stack, [&] {
        _stack->pushString(eventName);
        // The count follows the pushes: 1 with the name alone, 2 when a source object is added
        // after it.
        int numArgs = 1;
        if (source != nullptr) {
            _stack->pushObject(source, sourceClassName ? sourceClassName : "kt.Ref");
            ++numArgs;
        }
        return _stack->executeFunctionByHandler(handler, numArgs);
    });
}

// ---- script events ----------------------------------------------------------------

int LuaEngine::sendEvent(ScriptEvent* event)
{
    // The route takes references, so the stack and event must be non-null before they are
    // dereferenced. An event without data is dropped with 0 as well.
    if (event == nullptr || event->data == nullptr || _stack == nullptr || s_route == nullptr) {
        return 0;
    }
    return s_route(*_stack, *event);
}

} // namespace kite
