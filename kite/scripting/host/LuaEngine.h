#pragma once
// The Lua engine: the engine's script engine. It owns the Lua stack (and so
// the Lua state) and hands every engine event to the handler that the binding
// area owning its kind installed, which calls the Lua handler that the scripts
// registered for it with the arguments the scripts expect.
// Main thread only.

#include "kite/foundation/EventAcceleration.h"
#include "kite/foundation/ScriptSupport.h"
#include "kite/scripting/host/LuaScriptHandlerMgr.h"
#include "kite/scripting/host/LuaStack.h"

#include <lua.hpp>

#include <functional>
#include <string>
#include <vector>

namespace kite {

class Event;
class Node;
class Touch;
class __NotificationCenter;

// ---- records handed to handleEvent ------------------------------------------
//
// They live on the sender's stack for the duration of the call. Objects given
// as void* are engine objects (Ref-derived, with Ref as their first base).

// The object that owns the handler, and the kind-specific value.
struct BasicScriptData {
    void* nativeObject;
    void* value;
    BasicScriptData(void* object, void* v = nullptr) : nativeObject(object), value(v) {}
};

// Kinds 21 to 29: the scroll or table view's value. Kinds 23 to 26: the cell;
// kinds 27 to 29: a pointer to the cell index (long).
struct LuaTableViewEventData {
    void* value;
    explicit LuaTableViewEventData(void* v = nullptr) : value(v) {}
};

// Kind 34: a widget event.
struct LuaStudioEventListenerData {
    Ref* sender;
    int eventType;
    LuaStudioEventListenerData(Ref* s, int type) : sender(s), eventType(type) {}
};

// Kind 35: an armature event; eventData points to the record of its type.
struct LuaArmatureWrapperEventData {
    enum EventType : int {
        MOVEMENT_EVENT = 0,  // LuaArmatureMovementEventData
        FRAME_EVENT = 1,     // LuaArmatureFrameEventData
        FILE_ASYNC = 2,      // float, the loading progress
    };
    int eventType;
    void* eventData;
    LuaArmatureWrapperEventData(int type, void* data) : eventType(type), eventData(data) {}
};

struct LuaArmatureMovementEventData {
    Ref* armature;
    int movementType;
    std::string movementID;
};

struct LuaArmatureFrameEventData {
    Ref* bone;
    std::string frameEventName;
    int originFrameIndex;
    int currentFrameIndex;
};

// Kind 36.
struct LuaEventAccelerationData {
    Acceleration* acc;
    Event* event;
};

// Kinds 38 and 39.
struct LuaEventKeyboardData {
    int keyCode;
    Event* event;
};

// Kinds 40 to 43.
struct LuaEventTouchData {
    Touch* touch;
    Event* event;
};

// Kinds 44 to 47.
struct LuaEventTouchesData {
    std::vector<Touch*> touches;
    Event* event;
};

// Kinds 48 to 51.
struct LuaEventMouseData {
    Event* event;
};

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
    // Calls the object's handler of the kind with the arguments of the record
    // (see the records above); data is a BasicScriptData.
    virtual int handleEvent(ScriptHandlerMgr::HandlerType kind, void* data);
    // The table view's data-source queries (kinds 27 to 29), whose results
    // `collect` pops; the Lua stack is not emptied.
    virtual int handleEvent(ScriptHandlerMgr::HandlerType kind, void* data, int numResults,
                            const std::function<void(lua_State*, int)>& collect);

    LuaStack* getLuaStack() const { return _stack; }

    // How events reach Lua. The binding area that owns a kind installs its
    // handler (a later one replaces an earlier one; null removes it); a kind
    // without one reaches no script. Each runs inside the protected call of
    // sendEvent or handleEvent, pushes the arguments through the stack and
    // calls the Lua handler; its result is the call's, and the engine empties
    // the Lua stack afterwards (queries excepted, see handleEvent).
    //
    // A script event of that kind (ScriptEventKind); event.data is not null.
    using ScriptEventHandler = int (*)(LuaStack& stack, ScriptEvent& event);
    static void setScriptEventHandler(int kind, ScriptEventHandler handler);
    // An object's handler of that kind: handler is its id (not 0), value the
    // record of the kind (not null).
    using ObjectEventHandler = int (*)(LuaStack& stack, ScriptHandlerMgr::HandlerType kind, int handler,
                                       Ref* object, void* value);
    static void setObjectEventHandler(ScriptHandlerMgr::HandlerType kind, ObjectEventHandler handler);
    // The same for a query whose numResults (> 0) results `collect` pops.
    using ObjectQueryHandler = int (*)(LuaStack& stack, ScriptHandlerMgr::HandlerType kind, int handler,
                                       Ref* object, void* value, int numResults,
                                       const std::function<void(lua_State*, int)>& collect);
    static void setObjectQueryHandler(ScriptHandlerMgr::HandlerType kind, ObjectQueryHandler handler);

protected:
    LuaEngine() = default;
    bool init();

private:
    // The bodies of the calls above of the same names, run by them inside a
    // protected call.
    int sendEventNow(ScriptEvent* event);
    int handleEventNow(ScriptHandlerMgr::HandlerType kind, void* data);
    int handleEventNow(ScriptHandlerMgr::HandlerType kind, void* data, int numResults,
                       const std::function<void(lua_State*, int)>& collect);

    LuaStack* _stack = nullptr;
};

} // namespace kite
