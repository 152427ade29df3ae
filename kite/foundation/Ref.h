#pragma once
// Reference-counted base object, autorelease pools and the live-object tracker.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace kite {

class Ref;

// Copy interface that several Ref classes add as a second base.
class Clonable {
public:
    virtual Clonable* clone() const = 0;
    virtual ~Clonable() = default;
};

class Ref {
public:
    void retain() { ++referenceCount; }
    virtual void release();
    virtual ~Ref();

    Ref* autorelease();
    unsigned int getReferenceCount() const { return referenceCount; }

    // Program-wide counters; atomic because objects are also built off the main thread.
    static std::atomic<uint32_t> nextObjectID;
    static std::atomic<int32_t> liveObjectCount;

protected:
    Ref();
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;

protected:
    unsigned int referenceCount;   // owners; plain arithmetic, main thread only

public:
    unsigned int objectID;         // program-wide number, never reused
    int luaID;                     // script id, 0 while no script object exists
};

class AutoreleasePool {
public:
    explicit AutoreleasePool(const std::string& name);
    ~AutoreleasePool();

    void addObject(Ref* object);
    void clear();
    bool contains(Ref* object) const;
    const std::string& getName() const { return _name; }
    size_t size() const { return _managedObjects.size(); }
    size_t capacity() const { return _managedObjects.capacity(); }

private:
    std::vector<Ref*> _managedObjects;
    std::string _name;
};

class PoolManager {
public:
    static PoolManager* getInstance();
    static void destroyInstance();

    AutoreleasePool* getCurrentPool() const;

private:
    friend class AutoreleasePool;
    PoolManager();
    ~PoolManager();
    void push(AutoreleasePool* pool);
    void pop();

    static PoolManager* s_singleInstance;
    std::deque<AutoreleasePool*> _releasePoolStack;
};

// ---- live-object tracker --------------------------------------------------

struct ktobjLogRecord {
    std::vector<void*> frames;  // up to 32 return addresses, innermost first
    std::string text;           // Lua traceback when created from a script
};

void ktobjLogStart();
void ktobjLogStop();
bool ktobjLogIsEnabled();
std::vector<std::string> ktobjLogGet();
void ktobjLogClear();
size_t ktobjLogSize();

ktobjLogRecord captureBacktrace();
std::string formatBacktrace(const ktobjLogRecord& record);

// The script host supplies the current Lua traceback for objects created from
// scripts. The foundation cannot call upward, so it asks through this hook.
using ScriptTracebackProvider = std::string (*)();
void setScriptTracebackProvider(ScriptTracebackProvider provider);

// Hands `object` to the current autorelease pool and returns it with its own
// type, for creators: `return autoreleased(new Thing());`.
template <typename T>
T* autoreleased(T* object)
{
    object->autorelease();
    return object;
}

// Runs an initialiser on an object just allocated by its class and hands the
// object out autoreleased; on failure releases it (the creation reference is
// the only one, so it is destroyed) and returns null. The initialiser is
// either init(args...):
//     return autoreleasedIfInitialised(new Layer());
// or a member function and its arguments:
//     return autoreleasedIfInitialised(new Layer(), &Layer::initWithColor, color);
// For classes whose constructor only the class itself may call; the others
// use createInitialised.
template <typename T, typename... Args>
    requires requires(T* object, Args&&... args) { object->init(std::forward<Args>(args)...); }
T* autoreleasedIfInitialised(T* object, Args&&... args)
{
    if (!object->init(std::forward<Args>(args)...)) {
        object->release();
        return nullptr;
    }
    return autoreleased(object);
}

template <typename T, typename Init, typename... Args>
    requires std::is_member_function_pointer_v<Init>
T* autoreleasedIfInitialised(T* object, Init init, Args&&... args)
{
    if (!std::invoke(init, object, std::forward<Args>(args)...)) {
        object->release();
        return nullptr;
    }
    return autoreleased(object);
}

// A new T from its default constructor, initialised as by
// autoreleasedIfInitialised: by init(args...), or by a member function and its
// arguments:
//     return createInitialised<MenuItemLabel>(&MenuItemLabel::initWithLabel, label, callback);
// Null when the initialiser fails. For `create()` functions whose objects are
// unusable until they are initialised.
template <typename T, typename... Args>
T* createInitialised(Args&&... args)
{
    return autoreleasedIfInitialised(new T(), std::forward<Args>(args)...);
}

// Points `slot` at `value`, holding a reference to the new object and then
// giving up the one held on the old. The slot already names the new object
// when the old one is released, so a destructor that the release runs never
// sees a dangling pointer; setting the object the slot holds changes nothing.
template <typename T>
void setRetained(T*& slot, std::type_identity_t<T>* value)
{
    if (value == slot) {
        return;
    }
    if (value != nullptr) {
        value->retain();
    }
    T* old = slot;
    slot = value;
    if (old != nullptr) {
        old->release();
    }
}

// Holds a reference for the length of a scope: keeps an object alive while it
// calls out to code (handlers, scripts) that may release it.
class RetainScope {
public:
    explicit RetainScope(Ref* object) : _object(object) { _object->retain(); }
    ~RetainScope() { _object->release(); }
    RetainScope(const RetainScope&) = delete;
    RetainScope& operator=(const RetainScope&) = delete;

private:
    Ref* _object;
};

} // namespace kite

#define KT_SAFE_RELEASE(p) do { if (p) { (p)->release(); } } while (0)
#define KT_SAFE_RELEASE_NULL(p) do { if (p) { (p)->release(); (p) = nullptr; } } while (0)
#define KT_SAFE_RETAIN(p) do { if (p) { (p)->retain(); } } while (0)
#define KT_SAFE_DELETE(p) do { delete (p); (p) = nullptr; } while (0)
