/*
 * Keeps one script engine behind an atomically published manager that is created on first use, and
 * returns handler ids to that engine when the entries wrapping them die. setScriptEngine hands
 * ownership to the manager, which deletes the engine on replacement, on removal and in its own
 * destructor. The location helpers go through installedEngine and so never create a manager,
 * whereas a dying entry goes through getInstance, which may. Notification observers sit apart in a
 * plain list searched by name.
 */
#include "kite/foundation/ScriptEngine.h"

#include <cstring>

namespace kite {

ScriptCommonEventData::ScriptCommonEventData(int h, const char* name, Ref* source, const char* className)
    : handler(h), eventSource(source)
{
    // Zeroing the array and then copying at most 63 bytes keeps the text terminated: a longer name
    // is cut, and a null one stays an empty string.
    std::memset(eventName, 0, sizeof(eventName));
    std::memset(eventSourceClassName, 0, sizeof(eventSourceClassName));
    if (name) {
        std::strncpy(eventName, name, sizeof(eventName) - 1);
    }
    if (className) {
        std::strncpy(eventSourceClassName, className, sizeof(eventSourceClassName) - 1);
    }
}

// ---- ScriptEngineManager --------------------------------------------------

namespace {
std::atomic<ScriptEngineManager*> s_scriptEngineManager{nullptr};
}

ScriptEngineManager* ScriptEngineManager::getInstance()
{
    ScriptEngineManager* manager = s_scriptEngineManager.load(std::memory_order_acquire);
    if (manager == nullptr) {
        auto* fresh = new ScriptEngineManager();
        if (s_scriptEngineManager.compare_exchange_strong(manager, fresh, std::memory_order_acq_rel)) {
            manager = fresh;
        } else {
            delete fresh;  // another thread made it first; `manager` holds theirs
        }
    }
    return manager;
}

ScriptEngineProtocol* ScriptEngineManager::installedEngine()
{
    ScriptEngineManager* manager = s_scriptEngineManager.load(std::memory_order_acquire);
    return manager ? manager->getScriptEngine() : nullptr;
}

std::string scriptLocation()
{
    ScriptEngineProtocol* engine = ScriptEngineManager::installedEngine();
    return engine != nullptr ? engine->scriptLocation() : std::string();
}

std::string scriptLocationSuffix()
{
    const std::string site = scriptLocation();
    // A location of "main.lua:12" gives " (main.lua:12)"; the leading space lets callers append
    // the result directly to an error line.
    return site.empty() ? std::string() : " (" + site + ")";
}

void ScriptEngineManager::destroyInstance()
{
    // The pointer is already null when the destructor runs, so installedEngine gives null during
    // the engine's teardown rather than a manager that is being destroyed.
    delete s_scriptEngineManager.exchange(nullptr, std::memory_order_acq_rel);
}

ScriptEngineManager::~ScriptEngineManager()
{
    removeScriptEngine();
}

void ScriptEngineManager::setScriptEngine(ScriptEngineProtocol* engine)
{
    // Installing the same engine again must stop here, because removeScriptEngine would delete the
    // very object about to be stored.
    if (_scriptEngine.load(std::memory_order_acquire) == engine) {
        return;
    }
    removeScriptEngine();
    _scriptEngine.store(engine, std::memory_order_release);
}

void ScriptEngineManager::removeScriptEngine()
{
    // Clear the field first: objects destroyed while the engine goes away must
    // not call back into it.
    delete _scriptEngine.exchange(nullptr, std::memory_order_acq_rel);
}

// ---- ScriptHandlerEntry ---------------------------------------------------

namespace {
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
    // Handler 0 means there is nothing to give back. Otherwise the id is returned only while an
    // engine is installed, so an entry may outlive the engine.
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
    // Names are not kept unique, so the earliest added observer wins; 0 stands for no match.
    for (const auto& observer : _observers) {
        if (observer.name == name) {
            return observer.handler;
        }
    }
    return 0;
}

} // namespace kite
