// The route of the script events that engine code sends through the script
// engine: node life cycle, menu taps, call-funcs, schedules, layer touches,
// keys and acceleration, controls and the common (edit box) events.

#include "kite/scripting/handwritten/lua_kite_script_events.h"

#include "kite/foundation/EventAcceleration.h"
#include "kite/foundation/Touch.h"
#include "kite/foundation/Vec2.h"
#include "kite/scene/Node.h"
#include "kite/scripting/handwritten/lua_kite_handler_call.h"

#include <cstring>
#include <string>

namespace kite {

namespace {

using HandlerType = ScriptHandlerMgr::HandlerType;

// The names scripts receive for the touch phases (EventTouch::EventCode).
const char* touchPhaseName(int phase)
{
    // Indexed by the phase, so the order must follow the event codes: 0 is "began", 3 is
    // "cancelled". A phase outside 0 to 3 gives null, on which the touch routes drop the event.
    static const char* const kNames[] = {"began", "moved", "ended", "cancelled"};
    return phase >= 0 && phase < 4 ? kNames[phase] : nullptr;
}

// Null for an action without a script name; nodeEvent then sends nothing.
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

// A fixed-size text field of a record: at most `size` bytes, up to its NUL.
size_t fieldLength(const char* text, size_t size)
{
    // A completely filled field has no NUL, so strlen could run past its end. An 8-byte field
    // holding "tap" gives 3, one holding eight letters gives 8.
    const void* end = std::memchr(text, '\0', size);
    return end ? static_cast<size_t>(static_cast<const char*>(end) - text) : size;
}

int nodeEvent(LuaStack& stack, const ScriptEventObjectData& data)
{
    if (data.value == nullptr) {
        return 0;
    }
    const char* name = nodeEventName(*static_cast<const int*>(data.value));
    if (name == nullptr) {
        return 0;
    }
    return callScriptHandler(&stack, scriptHandlerOf(data.object, HandlerType::NODE), [&](LuaStack& s) {
        s.pushString(name);
        return 1;
    });
}

int menuClickedEvent(LuaStack& stack, const ScriptEventObjectData& data)
{
    return callScriptHandler(&stack, scriptHandlerOf(data.object, HandlerType::MENU_CLICKED), [&](LuaStack& s) {
        // The event names whatever object was tapped: only a node has a tag.
        auto* node = dynamic_cast<Node*>(data.object);
        // Something is pushed even for an object that is not a node, so that the object stays the
        // second argument.
        s.pushInt(node != nullptr ? node->getTag() : Node::INVALID_TAG);
        s.pushObject(data.object, "kt.MenuItem");
        return 2;
    });
}

// Without a target the function is called with no arguments. data.value must have been stored as a
// Ref pointer, because a cast from void* cannot adjust a pointer to another base class.
int callFuncEvent(LuaStack& stack, const ScriptEventObjectData& data)
{
    return callScriptHandler(&stack, scriptHandlerOf(data.object, HandlerType::CALLFUNC), [&](LuaStack& s) {
        if (data.value == nullptr) {
            return 0;
        }
        s.pushObject(static_cast<Ref*>(data.value), "kt.Node");
        return 1;
    });
}

// The handler id comes in the record itself; no object is looked up.
int scheduleEvent(LuaStack& stack, const ScriptScheduleData& data)
{
    return callScriptHandler(&stack, data.handler, [&](LuaStack& s) {
        s.pushFloat(data.elapsed);
        return 1;
    });
}

// Shares the TOUCHES handler kind with touchesEvent but passes (phase, x, y), so a script function
// must know which of the two forms it was registered for.
int touchEvent(LuaStack& stack, const ScriptTouchData& data)
{
    const char* phase = touchPhaseName(data.action);
    if (data.touch == nullptr || phase == nullptr) {
        return 0;
    }
    return callScriptHandler(&stack, scriptHandlerOf(data.object, HandlerType::TOUCHES), [&](LuaStack& s) {
        Vec2 location = data.touch->getLocation();
        s.pushString(phase);
        s.pushFloat(location.x);
        s.pushFloat(location.y);
        return 3;
    });
}

// (phase, {x1, y1, id1, x2, y2, id2, ...}).
int touchesEvent(LuaStack& stack, const ScriptTouchesData& data)
{
    const char* phase = touchPhaseName(data.action);
    if (data.touches == nullptr || data.touches->empty() || phase == nullptr) {
        return 0;
    }
    return callScriptHandler(&stack, scriptHandlerOf(data.object, HandlerType::TOUCHES), [&](LuaStack& s) {
        lua_State* L = s.getLuaState();
        s.pushString(phase);
        // Sized for three entries per touch. index moves on only when something is written, so a
        // null touch leaves no hole: for A, null, B the table has six entries, with B at 4 to 6.
        lua_createtable(L, static_cast<int>(data.touches->size() * 3), 0);
        int index = 1;
        for (Touch* touch : *data.touches) {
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
        return 2;
    });
}

int keypadEvent(LuaStack& stack, const ScriptKeypadData& data)
{
    // Only the back and menu keys reach the scripts.
    const char* name = data.action == 7 ? "backClicked" : data.action == 15 ? "menuClicked" : nullptr;
    if (name == nullptr) {
        return 0;
    }
    return callScriptHandler(&stack, scriptHandlerOf(data.object, HandlerType::KEYPAD), [&](LuaStack& s) {
        s.pushString(name);
        return 1;
    });
}

// Each value is rounded to a float on the way.
int accelerometerEvent(LuaStack& stack, const ScriptEventObjectData& data)
{
    if (data.value == nullptr) {
        return 0;
    }
    // data.value must point to an Acceleration; the script receives x, y, z and the timestamp in
    // that order.
    const auto& acc = *static_cast<const Acceleration*>(data.value);
    return callScriptHandler(&stack, scriptHandlerOf(data.object, HandlerType::ACCELEROMETER), [&](LuaStack& s) {
        s.pushFloat(static_cast<float>(acc.x));
        s.pushFloat(static_cast<float>(acc.y));
        s.pushFloat(static_cast<float>(acc.z));
        s.pushFloat(static_cast<float>(acc.timestamp));
        return 4;
    });
}

// One call for each bit of the mask (0 to 8) whose control kind has a
// handler, each with (control, mask); the last call's result.
int controlEvent(LuaStack& stack, const ScriptEventObjectData& data)
{
    if (data.object == nullptr || data.value == nullptr) {
        return 0;
    }
    Ref* control = data.object;
    // Copied before the first handler runs, so each handler receives the same mask.
    const int mask = *static_cast<const int*>(data.value);
    int ret = 0;
    // A handler may drop the control's last reference; keep it for the
    // remaining handlers.
    control->retain();
    for (int i = 0; i <= 8; ++i) {
        if ((mask & (1 << i)) == 0) {
            continue;
        }
        // Bit i stands for the kind i places after CONTROL_TOUCH_DOWN, so these nine kinds must
        // stay consecutive and in bit order. Mask 5 has bits 0 and 2 set: the handlers of
        // CONTROL_TOUCH_DOWN and of the kind two places later are called, both with 5.
        const auto kind = static_cast<HandlerType>(static_cast<int>(HandlerType::CONTROL_TOUCH_DOWN) + i);
        const int handler = scriptHandlerOf(control, kind);
        // Skipped here so that a bit without a handler does not overwrite the result of an earlier
        // one.
        if (handler == 0) {
            continue;
        }
        ret = callScriptHandler(&stack, handler, [&](LuaStack& s) {
            s.pushObject(control, "kt.Ref");
            s.pushInt(mask);
            return 2;
        });
    }
    // This may destroy the control, so it comes after the last use.
    control->release();
    return ret;
}

// (eventName [, source under its class name, "kt.Ref" when none is given]).
int commonEvent(LuaStack& stack, const ScriptCommonEventData& data)
{
    return callScriptHandler(&stack, data.handler, [&](LuaStack& s) {
        // The length is given explicitly because a full eventName field has no terminating NUL.
        s.pushString(data.eventName, static_cast<int>(fieldLength(data.eventName, sizeof(data.eventName))));
        if (data.eventSource == nullptr) {
            return 1;
        }
        const size_t classLength = fieldLength(data.eventSourceClassName, sizeof(data.eventSourceClassName));
        // The copy supplies the terminating NUL that pushObject's C string needs and the field may
        // lack.
        const std::string className(data.eventSourceClassName, classLength);
        s.pushObject(data.eventSource, className.empty() ? "kt.Ref" : className.c_str());
        return 2;
    });
}

// Nothing verifies this cast: each case below must name the record type that the sender fills in
// for that kind.
template <class Record>
const Record& recordOf(const ScriptEvent& event)
{
    return *static_cast<const Record*>(event.data);
}

} // namespace

// event.kind alone decides how the untyped data is read. A null record or an unknown kind gives 0;
// otherwise the result is that of the chosen route.
int routeScriptEvent(LuaStack& stack, const ScriptEvent& event)
{
    if (event.data == nullptr) {
        return 0;
    }
    switch (event.kind) {
    case kNodeEvent:
        return nodeEvent(stack, recordOf<ScriptEventObjectData>(event));
    case kMenuClickedEvent:
        return menuClickedEvent(stack, recordOf<ScriptEventObjectData>(event));
    case kCallFuncEvent:
        return callFuncEvent(stack, recordOf<ScriptEventObjectData>(event));
    case kScheduleEvent:
        return scheduleEvent(stack, recordOf<ScriptScheduleData>(event));
    case kTouchEvent:
        return touchEvent(stack, recordOf<ScriptTouchData>(event));
    case kTouchesEvent:
        return touchesEvent(stack, recordOf<ScriptTouchesData>(event));
    case kKeypadEvent:
        return keypadEvent(stack, recordOf<ScriptKeypadData>(event));
    case kAccelerometerEvent:
        return accelerometerEvent(stack, recordOf<ScriptEventObjectData>(event));
    case kControlEvent:
        return controlEvent(stack, recordOf<ScriptEventObjectData>(event));
    case kCommonEvent:
        return commonEvent(stack, recordOf<ScriptCommonEventData>(event));
    default:
        return 0;
    }
}

} // namespace kite
