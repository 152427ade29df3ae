/*
 * Carries engine events into Lua: each entry point finds the script handler for an event, pushes
 * its arguments onto the Lua stack and has LuaStack call it. Handler id 0 means that no script
 * listens, and such events end without a call. Public event functions wrap their work in
 * runProtected, and the functions ending in Now do the real dispatch inside it. Event records
 * travel as untyped pointers, so the event kind alone decides how a record is read. One engine,
 * made on first use, owns the LuaStack that all of this goes through.
 */
#include "kite/scripting/lua-bindings/manual/LuaEngine.h"

#include "kite/foundation/Event.h"
#include "kite/foundation/EventCustom.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/Touch.h"
#include "kite/foundation/Vec2.h"
#include "kite/scripting/lua-bindings/manual/LuaRefMap.h"

#include <cstring>

namespace kite {

namespace {

// Set by getInstance and cleared by the destructor. engineTraceback reads it too, so it must not
// point to an engine that is being torn down.
LuaEngine* s_engine = nullptr;
// May stay null; menu clicks then report the tag -1.
LuaEngine::NodeTagReader s_tagReader = nullptr;

using HandlerType = ScriptHandlerMgr::HandlerType;

// Run in this order on the fresh Lua state, so a later script can use the globals that an earlier
// one defined.
const char* const kCompatibilityScripts[] = {
    "DeprecatedEnum.lua",
    "DeprecatedClass.lua",
    "Deprecated.lua",
};

// The live-object tracker's source of Lua tracebacks while the engine lives.
std::string engineTraceback()
{
    // Both checks are needed because a traceback can be asked for at any moment in an object's
    // life, also when no engine or no stack exists. The answer is then an empty string.
    if (s_engine == nullptr || s_engine->getLuaStack() == nullptr) {
        return std::string();
    }
    return s_engine->getLuaStack()->getTraceback();
}

// Turns a touch action into the word that scripts receive: 2 gives "ended". A number outside 0 to
// 3 gives null, and both touch cases then drop the event.
const char* touchPhaseName(int action)
{
    switch (action) {
    case 0:
        return "began";
    case 1:
        return "moved";
    case 2:
        return "ended";
    case 3:
        return "cancelled";
    default:
        return nullptr;
    }
}

// An action without a script name gives null, on which the node event ends before anything is
// pushed.
const char* nodeEventName(int action)
{
    switch (action) {
    case kNodeOnEnter:
        return "enter";
    case kNodeOnExit:
        return "exit";
    case kNodeOnEnterTransitionDidFinish:
        return "enterTransitionFinish";
    case kNodeOnExitTransitionDidStart:
        return "exitTransitionStart";
    case kNodeOnCleanup:
        return "cleanup";
    default:
        return nullptr;
    }
}

// The object is passed on as a bare address together with the kind. Callers read a result of 0 as
// "no handler" and stop before they push arguments.
int handlerOf(void* object, HandlerType kind)
{
    return ScriptHandlerMgr::getInstance()->getObjectHandler(object, kind);
}

// For kinds that are computed, such as the control events, where a bit number is added to the
// first control kind.
int handlerOf(void* object, int kind)
{
    return handlerOf(object, static_cast<HandlerType>(kind));
}

// A fixed-size text field of a record: at most `size` bytes, up to its NUL.
size_t fieldLength(const char* text, size_t size)
{
    // The search stops at `size`, so a field filled to its last byte is not read past its end. In
    // a field of 8 bytes, "tap" followed by a NUL gives 3, and eight letters without a NUL give 8.
    const void* end = std::memchr(text, '\0', size);
    return end ? static_cast<size_t>(static_cast<const char*>(end) - text) : size;
}

// lua_cpcall hands its function a single pointer and discards what the function returns, so the
// work and its result travel together in this record. It lives in runProtected's frame, which
// outlasts the call.
struct ProtectedWork {
    const std::function<int()>* work;
    int result;
};

int runProtectedWork(lua_State* L)
{
    auto* w = static_cast<ProtectedWork*>(lua_touserdata(L, 1));
    // Removes the record's pointer so that the work starts with an empty stack frame. LuaStack
    // pushes to this same Lua state, and its values would otherwise sit above a stray argument.
    lua_settop(L, 0);
    w->result = (*w->work)();
    return 0;
}

// Runs the work of an event (pushing its arguments, calling the handler)
// inside a protected call. Any allocation may run a script's finalizer, and
// LuaJIT raises a finalizer's error where the allocation happened: outside
// a protected call it would leave the engine. 0 when the work failed, logged.
int runProtected(LuaStack* stack, const std::function<int()>& work)
{
    // Without a stack or a Lua state there is nothing to run on, and the caller gets the same 0 as
    // for an event without a handler.
    lua_State* L = stack != nullptr ? stack->getLuaState() : nullptr;
    if (L == nullptr) {
        return 0;
    }
    ProtectedWork w{&work, 0};
    // On failure lua_cpcall leaves exactly one value, the error object, which is popped below to
    // keep the stack level.
    if (lua_cpcall(L, runProtectedWork, &w) != 0) {
        // An error object can be of any Lua type. lua_tostring returns null for a table, which
        // must not reach %s, so only real strings are printed and the rest get a fixed text.
        const char* text = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "(error object is not a string)";
        cpp_log("error", "[LUA ERROR] %s", text);
        lua_pop(L, 1);
        return 0;
    }
    // A result of 0 does not tell failure from success, because the work itself may also return 0.
    return w.result;
}

} // namespace

// ---- creation -----------------------------------------------------------------------

LuaEngine* LuaEngine::getInstance()
{
    // The pointer is stored before init runs. Code that asks for the engine while the start-up
    // scripts run therefore gets this one, instead of starting a second creation.
    if (s_engine == nullptr) {
        s_engine = new LuaEngine();
        s_engine->init();
    }
    return s_engine;
}

bool LuaEngine::init()
{
    // The engine takes its own reference here, and the destructor gives it back.
    _stack = LuaStack::create();
    _stack->retain();
    // Installed once the stack exists and before the first script, so tracebacks are available
    // while the compatibility scripts run.
    setScriptTracebackProvider(&engineTraceback);
    // Missing compatibility scripts are skipped quietly; one that fails to
    // compile or run is logged like any script.
    for (const char* script : kCompatibilityScripts) {
        // The result is ignored and the stack is cleared after each script, so one that fails
        // neither stops the loop nor leaves values behind for the next. init returns true either
        // way.
        _stack->runScriptFile(script, true);
        _stack->clean();
    }
    return true;
}

LuaEngine::~LuaEngine()
{
    // Only the shared engine withdraws the provider. This comes before the stack is released, so
    // that a traceback requested during the release finds no engine and returns empty text.
    if (s_engine == this) {
        setScriptTracebackProvider(nullptr);
        s_engine = nullptr;
    }
    KT_SAFE_RELEASE_NULL(_stack);
}

void LuaEngine::setNodeTagReader(NodeTagReader reader)
{
    // The reader is shared by the whole process and replaces the previous one. It can be set
    // before the engine exists, and null brings back the tag -1.
    s_tagReader = reader;
}

// ---- the protocol -----------------------------------------------------------------

void LuaEngine::removeScriptObjectByObject(Ref* object)
{
    // The state is null when the engine has no stack; the object is still passed on.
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
    // Capturing by reference is fine here because runProtected runs the work before it returns.
    // The same holds for the other lambdas in this file. A script error is logged and gives 0.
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

// Hands a configuration text to the global Lua function __onParseConfig as (type, text) and
// reports whether that function returned something other than 0.
bool LuaEngine::parseConfig(int type, const std::string& text)
{
    return runProtected(_stack, [&] {
        // The function must be pushed before its arguments, since a Lua call expects them above
        // it. If the function is not there, the answer is false and no argument is pushed.
        if (!_stack->pushGlobalFunction("__onParseConfig")) {
            return 0;
        }
        _stack->pushInt(type);
        // The length is passed along, so text that contains NUL bytes arrives whole.
        _stack->pushString(text.data(), static_cast<int>(text.size()));
        // Reduces the result to 0 or 1. A logged error also ends as 0, so false covers both a
        // refusal and a failure.
        return _stack->executeFunction(2) != 0 ? 1 : 0;
    }) != 0;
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
    // The handler is looked up by the notification's name before Lua is involved, so a name
    // without an observer costs no protected call.
    int handler = center->getObserverHandlerByName(name);
    if (handler == 0) {
        return 0;
    }
    return runProtected(_stack, [&] {
        _stack->pushString(name);
        return _stack->executeFunctionByHandler(handler, 1);
    });
}

// The handler id is enough to make the call, so the node is ignored. The handler receives the
// elapsed time as its only argument.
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

// Calls a handler with the event name and, if there is one, the source object. With a source the
// handler gets two arguments, without one it gets just the name. A null class name falls back to
// kt.Ref.
int LuaEngine::executeEvent(int handler, const char* eventName, Ref* source, const char* sourceClassName)
{
    return runProtected(_stack, [&] {
        _stack->pushString(eventName);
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
    // The cases below read event->data without another null check, so it has to be ruled out here.
    if (event == nullptr || event->data == nullptr) {
        return 0;
    }
    return runProtected(_stack, [&] { return sendEventNow(event); });
}

// The kind selects the record type to which the data is cast, so a sender must pair the two
// correctly; nothing in the data itself can reveal a mismatch. A case that finds nothing to do
// breaks with ret still 0.
int LuaEngine::sendEventNow(ScriptEvent* event)
{
    int ret = 0;
    switch (event->kind) {
    case kNodeEvent: {
        auto* data = static_cast<ScriptEventObjectData*>(event->data);
        if (data->object == nullptr || data->value == nullptr) {
            break;
        }
        // value points to an int holding the node action. Both the name and the handler are
        // settled before the first push, so a dropped event leaves no arguments on the stack.
        const char* name = nodeEventName(*static_cast<int*>(data->value));
        int handler = handlerOf(data->object, HandlerType::NODE);
        if (name == nullptr || handler == 0) {
            break;
        }
        _stack->pushString(name);
        ret = _stack->executeFunctionByHandler(handler, 1);
        break;
    }
    case kMenuClickedEvent: {
        auto* data = static_cast<ScriptEventObjectData*>(event->data);
        if (data->object == nullptr) {
            break;
        }
        int handler = handlerOf(data->object, HandlerType::MENU_CLICKED);
        if (handler == 0) {
            break;
        }
        // A void pointer gives back a correct Ref only if a Ref pointer was stored in it. The
        // sender must therefore convert to Ref* before filling the record.
        auto* item = static_cast<Ref*>(data->object);
        // The handler receives (tag, item), so it can tell menu items apart without looking at the
        // object.
        _stack->pushInt(s_tagReader ? s_tagReader(item) : -1);
        _stack->pushObject(item, "kt.MenuItem");
        ret = _stack->executeFunctionByHandler(handler, 2);
        break;
    }
    case kCallFuncEvent: {
        auto* data = static_cast<ScriptEventObjectData*>(event->data);
        if (data->object == nullptr) {
            break;
        }
        int handler = handlerOf(data->object, HandlerType::CALLFUNC);
        if (handler == 0) {
            break;
        }
        // The value is optional for this event: the handler gets the node if there is one, and no
        // arguments if not.
        int numArgs = 0;
        if (data->value != nullptr) {
            _stack->pushObject(static_cast<Ref*>(data->value), "kt.Node");
            numArgs = 1;
        }
        ret = _stack->executeFunctionByHandler(handler, numArgs);
        break;
    }
    case kScheduleEvent: {
        auto* data = static_cast<ScriptScheduleData*>(event->data);
        // This record carries the handler id itself, so no lookup by object takes place.
        if (data->handler == 0) {
            break;
        }
        _stack->pushFloat(data->elapsed);
        ret = _stack->executeFunctionByHandler(data->handler, 1);
        break;
    }
    case kTouchEvent: {
        auto* data = static_cast<ScriptTouchData*>(event->data);
        const char* phase = touchPhaseName(data->action);
        if (data->object == nullptr || data->touch == nullptr || phase == nullptr) {
            break;
        }
        int handler = handlerOf(data->object, HandlerType::TOUCHES);
        if (handler == 0) {
            break;
        }
        // A single touch is passed as three plain values, phase, x and y, and the handler does not
        // see the touch object.
        Vec2 location = data->touch->getLocation();
        _stack->pushString(phase);
        _stack->pushFloat(location.x);
        _stack->pushFloat(location.y);
        ret = _stack->executeFunctionByHandler(handler, 3);
        break;
    }
    case kTouchesEvent: {
        auto* data = static_cast<ScriptTouchesData*>(event->data);
        const char* phase = touchPhaseName(data->action);
        if (data->object == nullptr || data->touches == nullptr || data->touches->empty() || phase == nullptr) {
            break;
        }
        int handler = handlerOf(data->object, HandlerType::TOUCHES);
        lua_State* L = _stack->getLuaState();
        // The raw Lua calls below do not grow the stack by themselves, so room for the phase, the
        // table and a value being stored is reserved first. If it cannot be had, the event is
        // dropped.
        if (handler == 0 || L == nullptr || !lua_checkstack(L, 4)) {
            break;
        }
        _stack->pushString(phase);
        // The table is flat, with three entries per touch: two touches give x1, y1, id1, x2, y2,
        // id2 at indexes 1 to 6. The size given here is only a preallocation.
        lua_createtable(L, static_cast<int>(data->touches->size() * 3), 0);
        int index = 1;
        for (Touch* touch : *data->touches) {
            // A null touch is skipped without advancing the index, so the table has no holes and a
            // script can step through it in threes.
            if (touch == nullptr) {
                continue;
            }
            Vec2 location = touch->getLocation();
            lua_pushnumber(L, static_cast<double>(location.x));
            // With the value on top, the table lies at -2. lua_rawseti pops the value, so the
            // table is on top again for the next step.
            lua_rawseti(L, -2, index++);
            lua_pushnumber(L, static_cast<double>(location.y));
            lua_rawseti(L, -2, index++);
            lua_pushinteger(L, touch->getId());
            lua_rawseti(L, -2, index++);
        }
        ret = _stack->executeFunctionByHandler(handler, 2);
        break;
    }
    case kKeypadEvent: {
        auto* data = static_cast<ScriptKeypadData*>(event->data);
        if (data->object == nullptr) {
            break;
        }
        // Only the back and menu keys reach the scripts.
        const char* name = data->action == 7 ? "backClicked" : data->action == 15 ? "menuClicked" : nullptr;
        int handler = handlerOf(data->object, HandlerType::KEYPAD);
        if (name == nullptr || handler == 0) {
            break;
        }
        _stack->pushString(name);
        ret = _stack->executeFunctionByHandler(handler, 1);
        break;
    }
    case kAccelerometerEvent: {
        auto* data = static_cast<ScriptEventObjectData*>(event->data);
        if (data->object == nullptr || data->value == nullptr) {
            break;
        }
        int handler = handlerOf(data->object, HandlerType::ACCELEROMETER);
        if (handler == 0) {
            break;
        }
        // The fields are narrowed to float here, whereas the EVENT_ACC case in handleEventNow
        // gives them to lua_pushnumber without that cast. The handler receives x, y, z and the
        // timestamp.
        auto* acc = static_cast<Acceleration*>(data->value);
        _stack->pushFloat(static_cast<float>(acc->x));
        _stack->pushFloat(static_cast<float>(acc->y));
        _stack->pushFloat(static_cast<float>(acc->z));
        _stack->pushFloat(static_cast<float>(acc->timestamp));
        ret = _stack->executeFunctionByHandler(handler, 4);
        break;
    }
    case kControlEvent: {
        auto* data = static_cast<ScriptEventObjectData*>(event->data);
        if (data->object == nullptr || data->value == nullptr) {
            break;
        }
        auto* control = static_cast<Ref*>(data->object);
        // The mask is copied before any handler runs, so the loop does not depend on the sender's
        // record while scripts execute.
        int mask = *static_cast<int*>(data->value);
        // A handler may drop the control's last reference; keep it for the
        // remaining handlers.
        control->retain();
        // Bit i belongs to the kind CONTROL_TOUCH_DOWN + i, so the nine control kinds must stay
        // consecutive and in the order of the bits. A mask of 5 has bits 0 and 2 set and leads to
        // two lookups, for offsets 0 and 2. Each handler found receives the whole mask, 5, and ret
        // keeps the result of the last one called.
        for (int i = 0; i <= 8; ++i) {
            if ((mask & (1 << i)) == 0) {
                continue;
            }
            // Looked up on each pass and not collected beforehand, so the lookup takes place after
            // the earlier handlers have run.
            int handler = handlerOf(control, static_cast<int>(HandlerType::CONTROL_TOUCH_DOWN) + i);
            if (handler == 0) {
                continue;
            }
            _stack->pushObject(control, "kt.Ref");
            _stack->pushInt(mask);
            ret = _stack->executeFunctionByHandler(handler, 2);
        }
        // Matches the retain above and may destroy the control, so nothing may use it after this
        // point.
        control->release();
        break;
    }
    case kCommonEvent: {
        auto* data = static_cast<ScriptCommonEventData*>(event->data);
        if (data->handler == 0) {
            break;
        }
        // sizeof gives the capacity because eventName is an array inside the record. If it became
        // a pointer, this would silently measure the pointer instead.
        _stack->pushString(data->eventName,
                           static_cast<int>(fieldLength(data->eventName, sizeof(data->eventName))));
        int numArgs = 1;
        if (data->eventSource != nullptr) {
            size_t classLength = fieldLength(data->eventSourceClassName, sizeof(data->eventSourceClassName));
            // Copied into a string because pushObject takes text that ends in a NUL, which a
            // completely filled field lacks. An empty class name is replaced by kt.Ref.
            std::string className(data->eventSourceClassName, classLength);
            _stack->pushObject(data->eventSource, className.empty() ? "kt.Ref" : className.c_str());
            ++numArgs;
        }
        ret = _stack->executeFunctionByHandler(data->handler, numArgs);
        break;
    }
    default:
        break;
    }
    // Reached from all cases, including those that broke off early, so no event leaves values on
    // the stack for the next one.
    _stack->clean();
    return ret;
}

int LuaEngine::handleEvent(HandlerType kind, void* data)
{
    if (data == nullptr) {
        return 0;
    }
    return runProtected(_stack, [&] { return handleEventNow(kind, data); });
}

int LuaEngine::handleEventNow(HandlerType kind, void* data)
{
    // Each record passed here starts from the same basic form: the object the handler belongs to
    // and a pointer to the details. Both must be set, even for a kind such as 32 that does not use
    // the details.
    auto* basic = static_cast<BasicScriptData*>(data);
    if (basic->nativeObject == nullptr || basic->value == nullptr) {
        return 0;
    }
    int handler = handlerOf(basic->nativeObject, kind);
    lua_State* L = _stack->getLuaState();
    // Eight slots cover the largest fixed argument list below, which has five values, with some to
    // spare. The returns up to here happen before any push, so they need no clean.
    if (handler == 0 || L == nullptr || !lua_checkstack(L, 8)) {
        return 0;
    }
    auto* object = static_cast<Ref*>(basic->nativeObject);
    void* value = basic->value;
    // The switch works on the plain number because some cases are written as numbers and others as
    // enum names.
    int k = static_cast<int>(kind);
    int ret = 0;

    switch (k) {
    case 21:
    case 22:
    case 23:
    case 24:
    case 25:
    case 26:
        ret = handleTableViewEvent(kind, handler, object, value);
        break;
    case 31:
    case 33:
        // For 31 and 33 the details are a single int, passed as the only argument; 32 calls its
        // handler with none.
        _stack->pushInt(*static_cast<int*>(value));
        ret = _stack->executeFunctionByHandler(handler, 1);
        break;
    case 32:
        ret = _stack->executeFunctionByHandler(handler, 0);
        break;
    case static_cast<int>(HandlerType::STUDIO_EVENT_LISTENER): {
        auto* event = static_cast<LuaStudioEventListenerData*>(value);
        // The handler's own result is discarded for this kind: callers get 0 whether or not a
        // sender was present.
        if (event->sender != nullptr) {
            _stack->pushObject(event->sender, "kt.Ref");
            _stack->pushInt(event->eventType);
            _stack->executeFunctionByHandler(handler, 2);
        }
        ret = 0;
        break;
    }
    case static_cast<int>(HandlerType::ARMATURE_EVENT):
        // As for the studio listener, the result is dropped and 0 is reported.
        handleArmatureEvent(handler, value);
        ret = 0;
        break;
    case static_cast<int>(HandlerType::EVENT_ACC): {
        auto* event = static_cast<LuaEventAccelerationData*>(value);
        if (event->acc == nullptr) {
            break;
        }
        // The event object comes first, followed by the three axes and the timestamp, which makes
        // the five arguments counted in the call.
        _stack->pushObject(event->event, "kt.Event");
        lua_pushnumber(L, event->acc->x);
        lua_pushnumber(L, event->acc->y);
        lua_pushnumber(L, event->acc->z);
        lua_pushnumber(L, event->acc->timestamp);
        ret = _stack->executeFunctionByHandler(handler, 5);
        break;
    }
    case static_cast<int>(HandlerType::EVENT_CUSTOM):
        // value is the event itself and not a record around it. It must have been stored as an
        // EventCustom pointer for this cast to be right.
        _stack->pushObject(static_cast<EventCustom*>(value), "kt.EventCustom");
        ret = _stack->executeFunctionByHandler(handler, 1);
        break;
    case static_cast<int>(HandlerType::EVENT_KEYBOARD_PRESSED):
    case static_cast<int>(HandlerType::EVENT_KEYBOARD_RELEASED): {
        auto* event = static_cast<LuaEventKeyboardData*>(value);
        // The key code comes before the event object; pressed and released share this form and
        // differ only in the handler that was looked up.
        _stack->pushInt(event->keyCode);
        _stack->pushObject(event->event, "kt.Event");
        ret = _stack->executeFunctionByHandler(handler, 2);
        break;
    }
    case static_cast<int>(HandlerType::EVENT_TOUCH_BEGAN):
    case static_cast<int>(HandlerType::EVENT_TOUCH_MOVED):
    case static_cast<int>(HandlerType::EVENT_TOUCH_ENDED):
    case static_cast<int>(HandlerType::EVENT_TOUCH_CANCELLED): {
        auto* event = static_cast<LuaEventTouchData*>(value);
        // The touch and the event are both required, so a handler can rely on receiving two
        // objects.
        if (event->touch == nullptr || event->event == nullptr) {
            break;
        }
        _stack->pushObject(event->touch, "kt.Touch");
        _stack->pushObject(event->event, "kt.Event");
        ret = _stack->executeFunctionByHandler(handler, 2);
        break;
    }
    case static_cast<int>(HandlerType::EVENT_TOUCHES_BEGAN):
    case static_cast<int>(HandlerType::EVENT_TOUCHES_MOVED):
    case static_cast<int>(HandlerType::EVENT_TOUCHES_ENDED):
    case static_cast<int>(HandlerType::EVENT_TOUCHES_CANCELLED): {
        auto* event = static_cast<LuaEventTouchesData*>(value);
        // Asks for more room than the general check, because objects are pushed inside the loop
        // while the table is already on the stack. An empty list of touches makes no call.
        if (event->event == nullptr || event->touches.empty() || L == nullptr || !lua_checkstack(L, 12)) {
            break;
        }
        lua_createtable(L, static_cast<int>(event->touches.size()), 0);
        int index = 1;
        for (Touch* touch : event->touches) {
            if (touch == nullptr) {
                continue;
            }
            // Here the table holds touch objects, one per index, and not the flat numbers of
            // kTouchesEvent. A null touch does not use up an index, so the sequence stays
            // unbroken.
            _stack->pushObject(touch, "kt.Touch");
            lua_rawseti(L, -2, index++);
        }
        _stack->pushObject(event->event, "kt.Event");
        ret = _stack->executeFunctionByHandler(handler, 2);
        break;
    }
    case static_cast<int>(HandlerType::EVENT_MOUSE_DOWN):
    case static_cast<int>(HandlerType::EVENT_MOUSE_UP):
    case static_cast<int>(HandlerType::EVENT_MOUSE_MOVE):
    case static_cast<int>(HandlerType::EVENT_MOUSE_SCROLL): {
        auto* event = static_cast<LuaEventMouseData*>(value);
        if (event->event == nullptr) {
            break;
        }
        _stack->pushObject(event->event, "kt.Event");
        ret = _stack->executeFunctionByHandler(handler, 1);
        break;
    }
    default:
        break;
    }
    // Also clears up after cases that broke off. ret was taken from the call earlier, so emptying
    // the stack does not affect it.
    _stack->clean();
    return ret;
}

// Serves table view events whose result is a single int. The details are cast only after the
// scroll and zoom kinds have been dealt with, since those need nothing but the view.
int LuaEngine::handleTableViewEvent(HandlerType kind, int handler, Ref* view, void* value)
{
    int k = static_cast<int>(kind);
    if (k == static_cast<int>(HandlerType::SCROLLVIEW_SCROLL) || k == static_cast<int>(HandlerType::SCROLLVIEW_ZOOM)) {
        _stack->pushObject(view, "kt.TableView");
        return _stack->executeFunctionByHandler(handler, 1);
    }
    auto* event = static_cast<LuaTableViewEventData*>(value);
    // The remaining kinds concern one cell. Without it there is no call, and as nothing has been
    // pushed yet the return leaves the stack unchanged.
    if (event->value == nullptr) {
        return 0;
    }
    _stack->pushObject(view, "kt.TableView");
    _stack->pushObject(static_cast<Ref*>(event->value), "kt.TableViewCell");
    return _stack->executeFunctionByHandler(handler, 2);
}

// Unpacks a two-level record: eventType tells which type eventData points to. Each kind has its
// own argument list, and the return value is ignored by the caller.
int LuaEngine::handleArmatureEvent(int handler, void* value)
{
    auto* wrapper = static_cast<LuaArmatureWrapperEventData*>(value);
    if (wrapper->eventData == nullptr) {
        return 0;
    }
    switch (wrapper->eventType) {
    case LuaArmatureWrapperEventData::MOVEMENT_EVENT: {
        auto* movement = static_cast<LuaArmatureMovementEventData*>(wrapper->eventData);
        _stack->pushObject(movement->armature, "kts.Armature");
        _stack->pushInt(movement->movementType);
        // Passed with its length, so the name is not cut at an embedded NUL. The frame event name
        // below is treated the same way.
        _stack->pushString(movement->movementID.data(), static_cast<int>(movement->movementID.size()));
        return _stack->executeFunctionByHandler(handler, 3);
    }
    case LuaArmatureWrapperEventData::FRAME_EVENT: {
        auto* frame = static_cast<LuaArmatureFrameEventData*>(wrapper->eventData);
        _stack->pushObject(frame->bone, "kts.Bone");
        _stack->pushString(frame->frameEventName.data(), static_cast<int>(frame->frameEventName.size()));
        _stack->pushInt(frame->originFrameIndex);
        _stack->pushInt(frame->currentFrameIndex);
        return _stack->executeFunctionByHandler(handler, 4);
    }
    case LuaArmatureWrapperEventData::FILE_ASYNC:
        // For this kind eventData points directly to a float and not to a record.
        _stack->pushFloat(*static_cast<float*>(wrapper->eventData));
        return _stack->executeFunctionByHandler(handler, 1);
    default:
        return 0;
    }
}

// The form for handlers that answer with values. After the call `collect` receives the Lua state
// and a number, so the caller can read the results itself; it must stay usable until this function
// returns.
int LuaEngine::handleEvent(HandlerType kind, void* data, int numResults,
                           const std::function<void(lua_State*, int)>& collect)
{
    return runProtected(_stack, [&] { return handleEventNow(kind, data, numResults, collect); });
}

int LuaEngine::handleEventNow(HandlerType kind, void* data, int numResults,
                              const std::function<void(lua_State*, int)>& collect)
{
    int k = static_cast<int>(kind);
    // The comparison admits the kinds from TABLECELL_SIZE_FOR_INDEX to TABLEVIEW_NUMS_OF_CELLS,
    // which holds only while those enumerators stay together and in this order. Any kind outside
    // the range returns 0.
    if (k < static_cast<int>(HandlerType::TABLECELL_SIZE_FOR_INDEX) ||
        k > static_cast<int>(HandlerType::TABLEVIEW_NUMS_OF_CELLS)) {
        return 0;
    }
    // numResults is tested only for being positive. How many values are really requested depends
    // on the kind: a caller that passes 5 for the cell size still gets 2.
    if (data == nullptr || numResults <= 0) {
        return 0;
    }
    auto* basic = static_cast<BasicScriptData*>(data);
    if (basic->nativeObject == nullptr || basic->value == nullptr) {
        return 0;
    }
    int handler = handlerOf(basic->nativeObject, kind);
    if (handler == 0) {
        return 0;
    }
    auto* view = static_cast<Ref*>(basic->nativeObject);
    auto* event = static_cast<LuaTableViewEventData*>(basic->value);
    // Counting the cells needs only the view, so this comes before the check on event->value. The
    // details pointer itself must still be set, because of the check above.
    if (kind == HandlerType::TABLEVIEW_NUMS_OF_CELLS) {
        _stack->pushObject(view, "kt.TableView");
        return _stack->executeFunctionWithResults(handler, 1, 1, collect);
    }
    if (event->value == nullptr) {
        return 0;
    }
    _stack->pushObject(view, "kt.TableView");
    // The details point to a long holding the cell index, which is passed on as it is, with no
    // shift to Lua's counting from 1.
    _stack->pushLong(*static_cast<long*>(event->value));
    // A size consists of two values, so that kind asks for two results; the other kind that gets
    // here asks for one.
    int wanted = kind == HandlerType::TABLECELL_SIZE_FOR_INDEX ? 2 : 1;
    return _stack->executeFunctionWithResults(handler, 2, wanted, collect);
}

} // namespace kite
