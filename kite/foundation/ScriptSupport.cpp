/*
 * Holds the script engine in a lazily created manager that owns it, and gives handler ids back to
 * the engine as their entries are destroyed. The manager pointer is an ordinary variable with no
 * synchronisation, so creating and destroying the manager must not overlap with use on another
 * thread. Observers are kept separately, in the order they were added, and looked up by name.
 */
#include "kite/foundation/ScriptSupport.h"

#include <cstring>

namespace kite {

ScriptCommonEventData::ScriptCommonEventData(int h, const char* name, Ref* source, const char* className)
    : handler(h), eventSource(source)
{
    std::memset(eventName, 0, sizeof(eventName));
    std::memset(eventSourceClassName, 0, sizeof(eventSourceClassName));
    if (name) {
        // The last byte is left out of the copy and stays zero from the memset, so a name of 64 or
        // more characters is cut to 63.
        std::strncpy(eventName, name, sizeof(eventName) - 1);
    }
    if (className) {
        std::strncpy(eventSourceClassName, className, sizeof(eventSourceClassName) - 1);
    }
}

// ---- ScriptEngineManager --------------------------------------------------

namespace {
ScriptEngineManager* s_scriptEngineManager = nullptr;
}

ScriptEngineManager* ScriptEngineManager::getInstance()
{
    if (s_scriptEngineManager == nullptr) {
        s_scriptEngineManager = new ScriptEngineManager();
    }
    return s_scriptEngineManager;
}

void ScriptEngineManager::destroyInstance()
{
    // The pointer stays set while the destructor runs. Handler entries that die with the engine
    // therefore still find this manager, see its engine field already null and make no call.
    delete s_scriptEngineManager;
    s_scriptEngineManager = nullptr;
}

ScriptEngineManager::~ScriptEngineManager()
{
    removeScriptEngine();
}

void ScriptEngineManager::setScriptEngine(ScriptEngineProtocol* engine)
{
    // Without this test, passing the installed engine again would delete it and then store the
    // dangling pointer.
    if (_scriptEngine == engine) {
        return;
    }
    removeScriptEngine();
    _scriptEngine = engine;
}

void ScriptEngineManager::removeScriptEngine()
{
    // Clear the field first: objects destroyed while the engine goes away must
    // not call back into it.
    ScriptEngineProtocol* old = _scriptEngine;
    _scriptEngine = nullptr;
    delete old;
}

// ---- ScriptHandlerEntry ---------------------------------------------------

namespace {
// Incremented before use, so the first entry gets id 1; all entries draw from this one counter.
int s_nextEntryId = 0;
}

ScriptHandlerEntry* ScriptHandlerEntry::create(int handler)
{
    auto* entry = new ScriptHandlerEntry(handler);
    entry->autorelease();
    return entry;
}

ScriptHandlerEntry::ScriptHandlerEntry(int handler)
    : _handler(handler), _entryId(++s_nextEntryId)
{
}

ScriptHandlerEntry::~ScriptHandlerEntry()
{
    // The id goes back to the engine at most once, and not at all when it is 0 or no engine is
    // installed.
    if (_handler != 0) {
        if (ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine()) {
            engine->removeScriptHandler(_handler);
        }
        _handler = 0;
    }
}

// ---- __NotificationCenter -------------------------------------------------

__NotificationCenter* __NotificationCenter::getInstance()
{
    static auto* center = new __NotificationCenter();
    return center;
}

void __NotificationCenter::addObserver(const std::string& name, int handler)
{
    _observers.push_back({name, handler});
}

void __NotificationCenter::removeAllObservers()
{
    _observers.clear();
}

int __NotificationCenter::getObserverHandlerByName(const std::string& name) const
{
    if (name.empty()) {
        return 0;
    }
    // With duplicate names the search stops at the one added first.
    for (const auto& observer : _observers) {
        if (observer.name == name) {
            return observer.handler;
        }
    }
    return 0;
}

} // namespace kite
