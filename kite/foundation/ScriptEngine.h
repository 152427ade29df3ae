#pragma once
// How engine code reaches the one installed script engine: the engine
// protocol and the manager that holds the installed engine, the event records
// sent to it, and the entries that give handler ids back to it.

#include "kite/foundation/Ref.h"

#include <atomic>
#include <string>
#include <vector>

namespace kite {

class Touch;
class Event;

// Script types reported by getScriptType.
enum {
    kScriptTypeNone = 0,
    kScriptTypeLua = 1,
    kScriptTypeEveryObject = 2,  // wants to hear of every destroyed object
};

// The engine's own kinds; binding areas add theirs by number (any int), so
// the type holds every int.
enum ScriptEventKind : int {
    kNodeEvent = 0,
    kMenuClickedEvent = 1,
    kCallFuncEvent = 2,
    kScheduleEvent = 3,
    kTouchEvent = 4,
    kTouchesEvent = 5,
    kKeypadEvent = 6,
    kAccelerometerEvent = 7,
    kControlEvent = 8,
    kCommonEvent = 9,
    kComponentEvent = 10,
};

// Values carried by node events (and component events, 0..2).
enum {
    kNodeOnEnter = 0,
    kNodeOnExit = 1,
    kNodeOnEnterTransitionDidFinish = 2,
    kNodeOnExitTransitionDidStart = 3,
    kNodeOnCleanup = 4,
};
enum {
    kComponentOnEnter = 0,
    kComponentOnExit = 1,
    kComponentOnUpdate = 2,
};

// An event for the script engine: the kind tags the record `data` points to.
// Both live on the sender's stack for the duration of sendEvent.
struct ScriptEvent {
    int kind;
    void* data;
    ScriptEvent(ScriptEventKind k, void* d) : kind(k), data(d) {}
};

// The engine object that sends the event, and the kind's value: a pointer to
// the int action (node and component events) or to the int mask (control
// events), the call-func target (a Ref), the Acceleration record, or null.
struct ScriptEventObjectData {
    Ref* object;
    void* value;
    ScriptEventObjectData(Ref* o, void* v = nullptr) : object(o), value(v) {}
};

struct ScriptScheduleData {
    int handler;
    float elapsed;
    Ref* node;
    ScriptScheduleData(int h, float e, Ref* n = nullptr) : handler(h), elapsed(e), node(n) {}
};

struct ScriptTouchData {
    int action;  // the phase: 0 began, 1 moved, 2 ended, 3 cancelled (EventTouch::EventCode)
    Ref* object;
    Touch* touch;
    Event* event;
    ScriptTouchData(int a, Ref* o, Touch* t, Event* e) : action(a), object(o), touch(t), event(e) {}
};

struct ScriptTouchesData {
    int action;  // the phase, as above
    Ref* object;
    const std::vector<Touch*>* touches;
    Event* event;
    ScriptTouchesData(int a, Ref* o, const std::vector<Touch*>* t, Event* e)
        : action(a), object(o), touches(t), event(e) {}
};

struct ScriptKeypadData {
    int action;  // key code
    Ref* object;
    ScriptKeypadData(int a, Ref* o) : action(a), object(o) {}
};

struct ScriptCommonEventData {
    int handler;
    char eventName[64];
    Ref* eventSource;
    char eventSourceClassName[64];
    ScriptCommonEventData(int h, const char* name, Ref* source = nullptr, const char* className = nullptr);
};

class ScriptEngineProtocol {
public:
    virtual ~ScriptEngineProtocol() = default;
    virtual int getScriptType() { return kScriptTypeNone; }
    virtual void removeScriptObjectByObject(Ref* obj) = 0;
    virtual void removeScriptHandler(int handler) = 0;
    virtual int reallocateScriptHandler(int handler) = 0;
    virtual int executeString(const char* codes) = 0;
    virtual int executeScriptFile(const char* filename) = 0;
    virtual int executeGlobalFunction(const char* functionName) = 0;
    virtual int sendEvent(ScriptEvent* evt) = 0;
    virtual bool handleAssert(const char* msg) = 0;
    virtual void setCalledFromScript(bool) {}
    virtual bool isCalledFromScript() { return false; }
    virtual bool parseConfig(int type, const std::string& str) = 0;
    // For error lines of engine code that a script may have called: where
    // the script stands ("file:line"), or empty when no script runs, the
    // engine does not say, or its diagnostics are off. Main thread only.
    virtual std::string scriptLocation() { return std::string(); }
};

class ScriptEngineManager {
public:
    static ScriptEngineManager* getInstance();
    // Deletes the installed engine; for tests and orderly shutdown.
    static void destroyInstance();

    ScriptEngineProtocol* getScriptEngine() const { return _scriptEngine.load(std::memory_order_acquire); }
    // The installed engine, or null when there is no manager or no engine;
    // never creates the manager, so it is safe from any thread.
    static ScriptEngineProtocol* installedEngine();
    void setScriptEngine(ScriptEngineProtocol* engine);
    void removeScriptEngine();

private:
    ScriptEngineManager() = default;
    ~ScriptEngineManager();
    std::atomic<ScriptEngineProtocol*> _scriptEngine{nullptr};
};

// The installed engine's scriptLocation(); empty when none is installed.
// Main thread only.
std::string scriptLocation();
// " (<scriptLocation()>)", to end an error line with the script line that
// asked for the work; empty when scriptLocation() is. Main thread only.
std::string scriptLocationSuffix();

// Wraps one handler id and gives it back to the script engine when it dies.
class ScriptHandlerEntry : public Ref {
public:
    static ScriptHandlerEntry* create(int handler);
    ~ScriptHandlerEntry() override;

    int getHandler() const { return _handler; }
    int getEntryId() const { return _entryId; }

protected:
    explicit ScriptHandlerEntry(int handler);
    int _handler;
    int _entryId;
};

// Only the lookup of the old notification centre exists.
class __NotificationCenter {
public:
    struct Observer {
        std::string name;
        int handler = 0;
    };
    static __NotificationCenter* getInstance();
    void addObserver(const std::string& name, int handler);
    void removeAllObservers();
    int getObserverHandlerByName(const std::string& name) const;

private:
    std::vector<Observer> _observers;
};

} // namespace kite
