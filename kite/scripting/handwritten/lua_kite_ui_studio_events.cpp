// How the widgets' and the armatures' events reach Lua.

#include "kite/scripting/handwritten/lua_kite_event_handlers.h"

#include "kite/scripting/host/LuaEngine.h"

namespace kite {

namespace {

using HandlerType = ScriptHandlerMgr::HandlerType;

int widgetEvent(LuaStack& stack, HandlerType, int handler, Ref*, void* value)
{
    auto* event = static_cast<LuaStudioEventListenerData*>(value);
    if (event->sender != nullptr) {
        stack.pushObject(event->sender, "kt.Ref");
        stack.pushInt(event->eventType);
        stack.executeFunctionByHandler(handler, 2);
    }
    return 0;
}

int armatureEvent(LuaStack& stack, HandlerType, int handler, Ref*, void* value)
{
    auto* wrapper = static_cast<LuaArmatureWrapperEventData*>(value);
    if (wrapper->eventData == nullptr) {
        return 0;
    }
    switch (wrapper->eventType) {
    case LuaArmatureWrapperEventData::MOVEMENT_EVENT: {
        auto* movement = static_cast<LuaArmatureMovementEventData*>(wrapper->eventData);
        stack.pushObject(movement->armature, "kts.Armature");
        stack.pushInt(movement->movementType);
        stack.pushString(movement->movementID.data(), static_cast<int>(movement->movementID.size()));
        stack.executeFunctionByHandler(handler, 3);
        break;
    }
    case LuaArmatureWrapperEventData::FRAME_EVENT: {
        auto* frame = static_cast<LuaArmatureFrameEventData*>(wrapper->eventData);
        stack.pushObject(frame->bone, "kts.Bone");
        stack.pushString(frame->frameEventName.data(), static_cast<int>(frame->frameEventName.size()));
        stack.pushInt(frame->originFrameIndex);
        stack.pushInt(frame->currentFrameIndex);
        stack.executeFunctionByHandler(handler, 4);
        break;
    }
    case LuaArmatureWrapperEventData::FILE_ASYNC:
        stack.pushFloat(*static_cast<float*>(wrapper->eventData));
        stack.executeFunctionByHandler(handler, 1);
        break;
    default:
        break;
    }
    return 0;
}

} // namespace

void registerUiEventHandlers()
{
    LuaEngine::setObjectEventHandler(HandlerType::STUDIO_EVENT_LISTENER, widgetEvent);
}

void registerStudioEventHandlers()
{
    LuaEngine::setObjectEventHandler(HandlerType::ARMATURE_EVENT, armatureEvent);
}

} // namespace kite
