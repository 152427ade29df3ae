/*
 * Counts the owners of heap objects, defers releases through a stack of pools and can record where
 * objects were created. A new Ref starts with one reference; autorelease hands one to the top
 * pool, whose clear gives it up later, and release deletes the object at zero. Pools put
 * themselves on the single PoolManager's stack when built and leave it when destroyed. The tracker
 * keeps its records in one map under a mutex, filled by the constructor and thinned by the
 * destructor.
 */
#include "kite/foundation/Ref.h"

#include "kite/foundation/ScriptEngine.h"

#include <execinfo.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace kite {

std::atomic<uint32_t> Ref::nextObjectID{0};
std::atomic<int32_t> Ref::liveObjectCount{0};

namespace {

std::atomic<bool> g_ktobjLogEnabled{false};
std::map<Ref*, ktobjLogRecord>& ktobjLogMap()
{
    // Never destroyed: objects may die during static destruction.
    static auto* map = new std::map<Ref*, ktobjLogRecord>();
    return *map;
}
// The constructor holds this mutex while captureBacktrace may call the traceback provider, so a
// Ref made by the provider on the same thread must be able to lock it again.
std::recursive_mutex& ktobjLogMutex()
{
    static auto* mutex = new std::recursive_mutex();
    return *mutex;
}
std::atomic<size_t> g_ktobjLogCount{0};
std::atomic<ScriptTracebackProvider> g_tracebackProvider{nullptr};

} // namespace

Ref::Ref()
    : referenceCount(1), objectID(0), luaID(0)
{
    // fetch_add returns the old value, so the first object gets 1.
    objectID = nextObjectID.fetch_add(1, std::memory_order_relaxed) + 1;
    liveObjectCount.fetch_add(1, std::memory_order_relaxed);

    if (g_ktobjLogEnabled.load(std::memory_order_relaxed)) {
        std::lock_guard<std::recursive_mutex> lock(ktobjLogMutex());
        ktobjLogMap()[this] = captureBacktrace();
        g_ktobjLogCount.store(ktobjLogMap().size(), std::memory_order_relaxed);
    }
}

Ref::~Ref()
{
    // Tests the record count and not the enabled flag: objects recorded before ktobjLogStop must
    // still leave the map, or a dead address would stay as a key. A zero count spares the lock.
    if (g_ktobjLogCount.load(std::memory_order_relaxed) != 0) {
        std::lock_guard<std::recursive_mutex> lock(ktobjLogMutex());
        auto& map = ktobjLogMap();
        if (!map.empty()) {
            map.erase(this);
            g_ktobjLogCount.store(map.size(), std::memory_order_relaxed);
        }
    }

    liveObjectCount.fetch_sub(1, std::memory_order_relaxed);

    // Objects may die on any thread: read the installed engine without
    // creating the manager.
    ScriptEngineProtocol* engine = ScriptEngineManager::installedEngine();
    // Derived parts are already destroyed here, so the engine can use the pointer only as a plain
    // Ref or as a key. Without a script id, only an engine of type kScriptTypeEveryObject is told.
    if (luaID != 0) {
        if (engine) {
            engine->removeScriptObjectByObject(this);
        }
    } else if (engine && engine->getScriptType() == kScriptTypeEveryObject) {
        engine->removeScriptObjectByObject(this);
    }
}

void Ref::release()
{
    --referenceCount;
    if (referenceCount == 0) {
        delete this;
    }
}

// Leaves the count unchanged: the pool takes over one reference of the caller's. Calling it twice
// leads to two releases, so it needs two references.
Ref* Ref::autorelease()
{
    PoolManager::getInstance()->getCurrentPool()->addObject(this);
    return this;
}

// ---- AutoreleasePool ------------------------------------------------------

AutoreleasePool::AutoreleasePool(const std::string& name)
    : _name(name)
{
    _managedObjects.reserve(150);
    PoolManager::getInstance()->push(this);
}

AutoreleasePool::~AutoreleasePool()
{
    // Objects that destructors autorelease during a clear land in this pool
    // again; clear until it stays empty so none is lost with the pool.
    while (!_managedObjects.empty()) {
        clear();
    }
    // pop removes the top entry, whichever pool that is, so nested pools have to be destroyed in
    // reverse order of creation.
    PoolManager::getInstance()->pop();
}

void AutoreleasePool::addObject(Ref* object)
{
    _managedObjects.push_back(object);
}

void AutoreleasePool::clear()
{
    // Take the list out first: an object that a destructor autoreleases while
    // we walk lands in the (now empty) pool and waits for the next clear.
    std::vector<Ref*> releasing;
    releasing.swap(_managedObjects);
    for (Ref* obj : releasing) {
        obj->release();
    }
    releasing.clear();
    if (_managedObjects.empty()) {
        // Keep the capacity between frames.
        _managedObjects.swap(releasing);
    } else if (_managedObjects.capacity() < releasing.capacity()) {
        // The new arrivals stay where they are and only the room grows: 3 waiting objects and an
        // old capacity of 150 give room for at least 150.
        _managedObjects.reserve(releasing.capacity());
    }
}

bool AutoreleasePool::contains(Ref* object) const
{
    for (Ref* obj : _managedObjects) {
        if (obj == object) {
            return true;
        }
    }
    return false;
}

// ---- PoolManager ----------------------------------------------------------

PoolManager* PoolManager::s_singleInstance = nullptr;

PoolManager* PoolManager::getInstance()
{
    if (s_singleInstance == nullptr) {
        // Must be set before the first pool is made, because the pool's constructor calls
        // getInstance again and would otherwise recurse without end.
        s_singleInstance = new PoolManager();
        // The first pool pushes itself onto the stack.
        new AutoreleasePool("kite autorelease pool");
    }
    return s_singleInstance;
}

void PoolManager::destroyInstance()
{
    if (s_singleInstance == nullptr) {
        return;
    }
    PoolManager* manager = s_singleInstance;
    while (!manager->_releasePoolStack.empty()) {
        // Goes from the top down, matching pop. Pools still stacked here are deleted, so they must
        // have been made with new.
        AutoreleasePool* pool = manager->_releasePoolStack.back();
        // The pool's destructor clears it and pops itself.
        delete pool;
    }
    delete manager;
    // Cleared last, since the pool destructors above call getInstance and would otherwise create a
    // second manager.
    s_singleInstance = nullptr;
}

PoolManager::PoolManager()
{
    _releasePoolStack.clear();
}

PoolManager::~PoolManager() = default;

// Needs a non-empty stack; getInstance provides the first pool.
AutoreleasePool* PoolManager::getCurrentPool() const
{
    return _releasePoolStack.back();
}

void PoolManager::push(AutoreleasePool* pool)
{
    _releasePoolStack.push_back(pool);
}

void PoolManager::pop()
{
    if (!_releasePoolStack.empty()) {
        _releasePoolStack.pop_back();
    }
}

// ---- live-object tracker --------------------------------------------------

void ktobjLogStart()
{
    g_ktobjLogEnabled.store(true);
}

// Ends new recording only; records already held stay readable and still go away as their objects
// die.
void ktobjLogStop()
{
    g_ktobjLogEnabled.store(false);
}

bool ktobjLogIsEnabled()
{
    return g_ktobjLogEnabled.load();
}

std::vector<std::string> ktobjLogGet()
{
    // Held while all records are formatted, so tracked objects being made or destroyed on other
    // threads wait until this returns.
    std::lock_guard<std::recursive_mutex> lock(ktobjLogMutex());
    std::vector<std::string> result;
    result.reserve(ktobjLogMap().size());
    for (const auto& entry : ktobjLogMap()) {
        result.push_back(formatBacktrace(entry.second));
    }
    return result;
}

void ktobjLogClear()
{
    std::lock_guard<std::recursive_mutex> lock(ktobjLogMutex());
    ktobjLogMap().clear();
    g_ktobjLogCount.store(0);
}

size_t ktobjLogSize()
{
    std::lock_guard<std::recursive_mutex> lock(ktobjLogMutex());
    return ktobjLogMap().size();
}

void setScriptTracebackProvider(ScriptTracebackProvider provider)
{
    g_tracebackProvider.store(provider);
}

ktobjLogRecord captureBacktrace()
{
    ktobjLogRecord record;
    void* frames[32];
    int count = backtrace(frames, 32);
    if (count <= 0) {
        return record;
    }
    record.frames.assign(frames, frames + count);

    // Only the outermost captured frame decides whether the script's traceback is added. On a
    // stack deeper than 32 calls that is the 32nd frame, not the thread's entry point.
    char** symbols = backtrace_symbols(&frames[count - 1], 1);
    if (symbols != nullptr) {
        const char* last = symbols[0];
        if (last != nullptr && (std::strstr(last, "lj_BC_") != nullptr || std::strstr(last, "lbind_") != nullptr)) {
            ScriptTracebackProvider provider = g_tracebackProvider.load();
            if (provider != nullptr) {
                record.text = provider();
            }
        }
        // backtrace_symbols returns a single block that holds the strings too, so one free is
        // enough, and only after the last use of them.
        std::free(symbols);
    }
    return record;
}

std::string formatBacktrace(const ktobjLogRecord& record)
{
    std::string out;
    if (record.frames.size() > 1) {
        char** symbols = backtrace_symbols(record.frames.data(), static_cast<int>(record.frames.size()));
        if (symbols != nullptr) {
            // Skips frame 0, the capturing code itself; a record with a single frame therefore
            // yields only its text.
            for (size_t i = 1; i < record.frames.size(); ++i) {
                out += symbols[i] ? symbols[i] : "?";
                out += "\n";
            }
            std::free(symbols);
        }
    }
    out += record.text;
    return out;
}

} // namespace kite
