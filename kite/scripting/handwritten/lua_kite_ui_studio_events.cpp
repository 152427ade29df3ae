// How the widgets' and the armatures' events reach Lua. The handlers'
// results are not used.

#include "kite/scripting/handwritten/lua_kite_script_events.h"

#include "kite/scripting/handwritten/lua_kite_handler_call.h"

namespace kite {

using HandlerType = ScriptHandlerMgr::HandlerType;

int sendWidgetEvent(Ref* listener, Ref* sender, int eventType)
{
    // An event without a sender calls nothing, because the handler's first argument is the sender
    // object itself.
    if (sender != nullptr) {
        callScriptHandler(scriptHandlerOf(listener, HandlerType::STUDIO_EVENT_LISTENER), [&](LuaStack& stack) {
            stack.pushObject(sender, "kt.Ref");
            stack.pushInt(eventType);
            // The returned count has to match the pushes above it; here and in the functions
            // below, adding an argument means raising this number too.
            return 2;
        });
    }
    return 0;
}

int sendArmatureMovementEvent(Ref* wrapper, Ref* armature, int movementType, const std::string& movementID)
{
    callScriptHandler(scriptHandlerOf(wrapper, HandlerType::ARMATURE_EVENT), [&](LuaStack& stack) {
        stack.pushObject(armature, "kts.Armature");
        stack.pushInt(movementType);
        // The length goes along with the pointer, so the text is not cut at an embedded zero byte.
        stack.pushString(movementID.data(), static_cast<int>(movementID.size()));
        return 3;
    });
    return 0;
}

int sendArmatureFrameEvent(Ref* wrapper, Ref* bone, const std::string& frameEventName, int originFrameIndex,
                           int currentFrameIndex)
{
    // Movement, frame and loading events share the wrapper's one ARMATURE_EVENT handler, so the
    // Lua function can tell them apart only by its arguments: three for a movement, four for a
    // frame event, one number for loading progress.
    callScriptHandler(scriptHandlerOf(wrapper, HandlerType::ARMATURE_EVENT), [&](LuaStack& stack) {
        stack.pushObject(bone, "kts.Bone");
        stack.pushString(frameEventName.data(), static_cast<int>(frameEventName.size()));
        stack.pushInt(originFrameIndex);
        stack.pushInt(currentFrameIndex);
        return 4;
    });
    return 0;
}

int sendArmatureLoadingEvent(Ref* wrapper, float progress)
{
    callScriptHandler(scriptHandlerOf(wrapper, HandlerType::ARMATURE_EVENT), [&](LuaStack& stack) {
        stack.pushFloat(progress);
        return 1;
    });
    return 0;
}

} // namespace kite
