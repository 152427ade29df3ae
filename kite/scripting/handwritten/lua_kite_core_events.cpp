// How the core classes' events reach Lua: the script events of the nodes,
// menus, actions, schedules, touches, keys, accelerometer and controls, and
// the event listeners' kinds.

#include "kite/scripting/handwritten/lua_kite_event_handlers.h"

#include "kite/foundation/Event.h"
#include "kite/foundation/EventAcceleration.h"
#include "kite/foundation/EventCustom.h"
#include "kite/foundation/Touch.h"
#include "kite/foundation/Vec2.h"
#include "kite/scene/Node.h"
#include "kite/scripting/host/LuaEngine.h"

#include <cstring>
#include <string>

namespace kite {

namespace {

using HandlerType = ScriptHandlerMgr::HandlerType;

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

int handlerOf(void* object, HandlerType kind)
{
    return ScriptHandlerMgr::getInstance()->getObjectHandler(object, kind);
}

// A fixed-size text field of a record: at most `size` bytes, up to its NUL.
size_t fieldLength(const char* text, size_t size)
{
    const void* end = std::memchr(text, '\0', size);
    return end ? static_cast<size_t>(static_cast<const char*>(end) - text) : size;
}

// ---- script events ------------------------------------------------------------

int nodeEvent(LuaStack& stack, ScriptEvent& event)
{
    auto* data = static_cast<ScriptEventObjectData*>(event.data);
    if (data->object == nullptr || data->value == nullptr) {
        return 0;
    }
    const char* name = nodeEventName(*static_cast<int*>(data->value));
    int handler = handlerOf(data->object, HandlerType::NODE);
    if (name == nullptr || handler == 0) {
        return 0;
    }
    stack.pushString(name);
    return stack.executeFunctionByHandler(handler, 1);
}

int menuClickedEvent(LuaStack& stack, ScriptEvent& event)
{
    auto* data = static_cast<ScriptEventObjectData*>(event.data);
    if (data->object == nullptr) {
        return 0;
    }
    int handler = handlerOf(data->object, HandlerType::MENU_CLICKED);
    if (handler == 0) {
        return 0;
    }
    auto* item = static_cast<Ref*>(data->object);
    // The event names whatever object was tapped: only a node has a tag.
    auto* node = dynamic_cast<Node*>(item);
    stack.pushInt(node != nullptr ? node->getTag() : Node::INVALID_TAG);
    stack.pushObject(item, "kt.MenuItem");
    return stack.executeFunctionByHandler(handler, 2);
}

int callFuncEvent(LuaStack& stack, ScriptEvent& event)
{
    auto* data = static_cast<ScriptEventObjectData*>(event.data);
    if (data->object == nullptr) {
        return 0;
    }
    int handler = handlerOf(data->object, HandlerType::CALLFUNC);
    if (handler == 0) {
        return 0;
    }
    int numArgs = 0;
    if (data->value != nullptr) {
        stack.pushObject(static_cast<Ref*>(data->value), "kt.Node");
        numArgs = 1;
    }
    return stack.executeFunctionByHandler(handler, numArgs);
}

int scheduleEvent(LuaStack& stack, ScriptEvent& event)
{
    auto* data = static_cast<ScriptScheduleData*>(event.data);
    if (data->handler == 0) {
        return 0;
    }
    stack.pushFloat(data->elapsed);
    return stack.executeFunctionByHandler(data->handler, 1);
}

int touchEvent(LuaStack& stack, ScriptEvent& event)
{
    auto* data = static_cast<ScriptTouchData*>(event.data);
    const char* phase = touchPhaseName(data->action);
    if (data->object == nullptr || data->touch == nullptr || phase == nullptr) {
        return 0;
    }
    int handler = handlerOf(data->object, HandlerType::TOUCHES);
    if (handler == 0) {
        return 0;
    }
    Vec2 location = data->touch->getLocation();
    stack.pushString(phase);
    stack.pushFloat(location.x);
    stack.pushFloat(location.y);
    return stack.executeFunctionByHandler(handler, 3);
}

int touchesEvent(LuaStack& stack, ScriptEvent& event)
{
    auto* data = static_cast<ScriptTouchesData*>(event.data);
    const char* phase = touchPhaseName(data->action);
    if (data->object == nullptr || data->touches == nullptr || data->touches->empty() || phase == nullptr) {
        return 0;
    }
    int handler = handlerOf(data->object, HandlerType::TOUCHES);
    lua_State* L = stack.getLuaState();
    if (handler == 0 || L == nullptr || !lua_checkstack(L, 4)) {
        return 0;
    }
    stack.pushString(phase);
    lua_createtable(L, static_cast<int>(data->touches->size() * 3), 0);
    int index = 1;
    for (Touch* touch : *data->touches) {
        if (touch == nullptr) {
            continue;
        }
        Vec2 location = touch->getLocation();
        lua_pushnumber(L, static_cast<double>(location.x));
        lua_rawseti(L, -2, index++);
        lua_pushnumber(L, static_cast<double>(location.y));
        lua_rawseti(L, -2, index++);
        lua_pushinteger(L, touch->getId());
        lua_rawseti(L, -2, index++);
    }
    return stack.executeFunctionByHandler(handler, 2);
}

int keypadEvent(LuaStack& stack, ScriptEvent& event)
{
    auto* data = static_cast<ScriptKeypadData*>(event.data);
    if (data->object == nullptr) {
        return 0;
    }
    // Only the back and menu keys reach the scripts.
    const char* name = data->action == 7 ? "backClicked" : data->action == 15 ? "menuClicked" : nullptr;
    int handler = handlerOf(data->object, HandlerType::KEYPAD);
    if (name == nullptr || handler == 0) {
        return 0;
    }
    stack.pushString(name);
    return stack.executeFunctionByHandler(handler, 1);
}

int accelerometerEvent(LuaStack& stack, ScriptEvent& event)
{
    auto* data = static_cast<ScriptEventObjectData*>(event.data);
    if (data->object == nullptr || data->value == nullptr) {
        return 0;
    }
    int handler = handlerOf(data->object, HandlerType::ACCELEROMETER);
    if (handler == 0) {
        return 0;
    }
    auto* acc = static_cast<Acceleration*>(data->value);
    stack.pushFloat(static_cast<float>(acc->x));
    stack.pushFloat(static_cast<float>(acc->y));
    stack.pushFloat(static_cast<float>(acc->z));
    stack.pushFloat(static_cast<float>(acc->timestamp));
    return stack.executeFunctionByHandler(handler, 4);
}

int controlEvent(LuaStack& stack, ScriptEvent& event)
{
    auto* data = static_cast<ScriptEventObjectData*>(event.data);
    if (data->object == nullptr || data->value == nullptr) {
        return 0;
    }
    auto* control = static_cast<Ref*>(data->object);
    int mask = *static_cast<int*>(data->value);
    int ret = 0;
    // A handler may drop the control's last reference; keep it for the
    // remaining handlers.
    control->retain();
    for (int i = 0; i <= 8; ++i) {
        if ((mask & (1 << i)) == 0) {
            continue;
        }
        int handler = handlerOf(control, static_cast<HandlerType>(static_cast<int>(HandlerType::CONTROL_TOUCH_DOWN) + i));
        if (handler == 0) {
            continue;
        }
        stack.pushObject(control, "kt.Ref");
        stack.pushInt(mask);
        ret = stack.executeFunctionByHandler(handler, 2);
    }
    control->release();
    return ret;
}

int commonEvent(LuaStack& stack, ScriptEvent& event)
{
    auto* data = static_cast<ScriptCommonEventData*>(event.data);
    if (data->handler == 0) {
        return 0;
    }
    stack.pushString(data->eventName, static_cast<int>(fieldLength(data->eventName, sizeof(data->eventName))));
    int numArgs = 1;
    if (data->eventSource != nullptr) {
        size_t classLength = fieldLength(data->eventSourceClassName, sizeof(data->eventSourceClassName));
        std::string className(data->eventSourceClassName, classLength);
        stack.pushObject(data->eventSource, className.empty() ? "kt.Ref" : className.c_str());
        ++numArgs;
    }
    return stack.executeFunctionByHandler(data->handler, numArgs);
}

// ---- event listeners ------------------------------------------------------------

int accelerationListener(LuaStack& stack, HandlerType, int handler, Ref*, void* value)
{
    auto* event = static_cast<LuaEventAccelerationData*>(value);
    if (event->acc == nullptr) {
        return 0;
    }
    lua_State* L = stack.getLuaState();
    stack.pushObject(event->event, "kt.Event");
    lua_pushnumber(L, event->acc->x);
    lua_pushnumber(L, event->acc->y);
    lua_pushnumber(L, event->acc->z);
    lua_pushnumber(L, event->acc->timestamp);
    return stack.executeFunctionByHandler(handler, 5);
}

int customListener(LuaStack& stack, HandlerType, int handler, Ref*, void* value)
{
    stack.pushObject(static_cast<EventCustom*>(value), "kt.EventCustom");
    return stack.executeFunctionByHandler(handler, 1);
}

int keyboardListener(LuaStack& stack, HandlerType, int handler, Ref*, void* value)
{
    auto* event = static_cast<LuaEventKeyboardData*>(value);
    stack.pushInt(event->keyCode);
    stack.pushObject(event->event, "kt.Event");
    return stack.executeFunctionByHandler(handler, 2);
}

int touchListener(LuaStack& stack, HandlerType, int handler, Ref*, void* value)
{
    auto* event = static_cast<LuaEventTouchData*>(value);
    if (event->touch == nullptr || event->event == nullptr) {
        return 0;
    }
    stack.pushObject(event->touch, "kt.Touch");
    stack.pushObject(event->event, "kt.Event");
    return stack.executeFunctionByHandler(handler, 2);
}

int touchesListener(LuaStack& stack, HandlerType, int handler, Ref*, void* value)
{
    auto* event = static_cast<LuaEventTouchesData*>(value);
    lua_State* L = stack.getLuaState();
    if (event->event == nullptr || event->touches.empty() || L == nullptr || !lua_checkstack(L, 12)) {
        return 0;
    }
    lua_createtable(L, static_cast<int>(event->touches.size()), 0);
    int index = 1;
    for (Touch* touch : event->touches) {
        if (touch == nullptr) {
            continue;
        }
        stack.pushObject(touch, "kt.Touch");
        lua_rawseti(L, -2, index++);
    }
    stack.pushObject(event->event, "kt.Event");
    return stack.executeFunctionByHandler(handler, 2);
}

int mouseListener(LuaStack& stack, HandlerType, int handler, Ref*, void* value)
{
    auto* event = static_cast<LuaEventMouseData*>(value);
    if (event->event == nullptr) {
        return 0;
    }
    stack.pushObject(event->event, "kt.Event");
    return stack.executeFunctionByHandler(handler, 1);
}

} // namespace

void registerCoreEventHandlers()
{
    LuaEngine::setScriptEventHandler(kNodeEvent, nodeEvent);
    LuaEngine::setScriptEventHandler(kMenuClickedEvent, menuClickedEvent);
    LuaEngine::setScriptEventHandler(kCallFuncEvent, callFuncEvent);
    LuaEngine::setScriptEventHandler(kScheduleEvent, scheduleEvent);
    LuaEngine::setScriptEventHandler(kTouchEvent, touchEvent);
    LuaEngine::setScriptEventHandler(kTouchesEvent, touchesEvent);
    LuaEngine::setScriptEventHandler(kKeypadEvent, keypadEvent);
    LuaEngine::setScriptEventHandler(kAccelerometerEvent, accelerometerEvent);
    LuaEngine::setScriptEventHandler(kControlEvent, controlEvent);
    LuaEngine::setScriptEventHandler(kCommonEvent, commonEvent);

    LuaEngine::setObjectEventHandler(HandlerType::EVENT_ACC, accelerationListener);
    LuaEngine::setObjectEventHandler(HandlerType::EVENT_CUSTOM, customListener);
    for (HandlerType kind : {HandlerType::EVENT_KEYBOARD_PRESSED, HandlerType::EVENT_KEYBOARD_RELEASED}) {
        LuaEngine::setObjectEventHandler(kind, keyboardListener);
    }
    for (HandlerType kind : {HandlerType::EVENT_TOUCH_BEGAN, HandlerType::EVENT_TOUCH_MOVED,
                             HandlerType::EVENT_TOUCH_ENDED, HandlerType::EVENT_TOUCH_CANCELLED}) {
        LuaEngine::setObjectEventHandler(kind, touchListener);
    }
    for (HandlerType kind : {HandlerType::EVENT_TOUCHES_BEGAN, HandlerType::EVENT_TOUCHES_MOVED,
                             HandlerType::EVENT_TOUCHES_ENDED, HandlerType::EVENT_TOUCHES_CANCELLED}) {
        LuaEngine::setObjectEventHandler(kind, touchesListener);
    }
    for (HandlerType kind : {HandlerType::EVENT_MOUSE_DOWN, HandlerType::EVENT_MOUSE_UP, HandlerType::EVENT_MOUSE_MOVE,
                             HandlerType::EVENT_MOUSE_SCROLL}) {
        LuaEngine::setObjectEventHandler(kind, mouseListener);
    }
}

} // namespace kite
