// kts.ArmatureAnimation:setMovementEventCallFunc and setFrameEventCallFunc:
// the Lua function becomes an armature-event handler of a small wrapper
// object that the installed engine callback holds; replacing the callback
// frees the wrapper and with it the handler.

#include "kite/scripting/handwritten/lua_kite_manual_studio.h"

#include "kite/editor-content/Armature.h"
#include "kite/editor-content/ArmatureAnimation.h"
#include "kite/editor-content/Bone.h"
#include "kite/foundation/Ref.h"
#include "kite/foundation/RefVector.h"
#include "kite/scripting/handwritten/lua_kite_script_events.h"
#include "kite/scripting/host/LuaClassBinding.h"
#include "kite/scripting/host/LuaRefMap.h"
#include "kite/scripting/host/LuaScriptHandlerMgr.h"

#include <string>

namespace kite {

using kitestudio::Armature;
using kitestudio::ArmatureAnimation;
using kitestudio::Bone;
using kitestudio::MovementEventType;

namespace {

using HandlerType = ScriptHandlerMgr::HandlerType;
using AnimationS = LuaBind<ArmatureAnimation, "kts.ArmatureAnimation">;

// The object the Lua function is registered under (kind 35).
class LuaArmatureWrapper : public Ref {
public:
    // The loading progress of an asynchronous file, to the same handler.
    virtual void addArmatureFileInfoAsyncCallback(float percent)
    {
        if (ScriptHandlerMgr::getInstance()->getObjectHandler(this, HandlerType::ARMATURE_EVENT) != 0) {
            sendArmatureLoadingEvent(this, percent);
        }
    }
};

// The Lua function at index 2 under a new wrapper, which the returned vector
// holds; the handler number (0 for a value that is not a function).
int wrapHandler(lua_State* L, Vector<LuaArmatureWrapper*>& holder)
{
    const int handler = lbindfix_ref_function(L, 2, 0);
    auto* wrapper = new LuaArmatureWrapper();
    wrapper->autorelease();
    holder.pushBack(wrapper);
    if (handler != 0) {
        ScriptHandlerMgr::getInstance()->addObjectHandler(wrapper, handler, HandlerType::ARMATURE_EVENT);
    }
    return handler;
}

int lua_kite_ArmatureAnimation_setMovementEventCallFunc(lua_State* L)
{
    ArmatureAnimation* animation = AnimationS::self(L);
    if (animation == nullptr || lua_gettop(L) - 1 != 1) {
        return 0;
    }
    Vector<LuaArmatureWrapper*> holder;
    const int handler = wrapHandler(L, holder);
    animation->setMovementEventCallFunc(
        [holder, handler](Armature* armature, MovementEventType type, const std::string& movementID) {
            if (handler == 0 || holder.empty()) {
                return;
            }
            // The handler may drop the last reference to the armature or
            // replace this very callback.
            const std::string id = movementID;
            const Vector<LuaArmatureWrapper*> keepWrapper = holder;
            if (armature != nullptr) {
                RetainScope keepArmature(armature);
                sendArmatureMovementEvent(keepWrapper.front(), armature, static_cast<int>(type), id);
            } else {
                sendArmatureMovementEvent(keepWrapper.front(), nullptr, static_cast<int>(type), id);
            }
        });
    return 0;
}

int lua_kite_ArmatureAnimation_setFrameEventCallFunc(lua_State* L)
{
    ArmatureAnimation* animation = AnimationS::self(L);
    if (animation == nullptr || lua_gettop(L) - 1 != 1) {
        return 0;
    }
    Vector<LuaArmatureWrapper*> holder;
    const int handler = wrapHandler(L, holder);
    animation->setFrameEventCallFunc(
        [holder, handler](Bone* bone, const std::string& eventName, int originFrameIndex, int currentFrameIndex) {
            if (handler == 0 || holder.empty()) {
                return;
            }
            const std::string name = eventName;
            const Vector<LuaArmatureWrapper*> keepWrapper = holder;
            Armature* armature = bone != nullptr ? bone->getArmature() : nullptr;
            if (armature != nullptr) {
                RetainScope keepArmature(armature);
                sendArmatureFrameEvent(keepWrapper.front(), bone, name, originFrameIndex, currentFrameIndex);
            } else {
                sendArmatureFrameEvent(keepWrapper.front(), bone, name, originFrameIndex, currentFrameIndex);
            }
        });
    return 0;
}

const LuaMethod kAnimationMethods[] = {
    {"setMovementEventCallFunc", lua_kite_ArmatureAnimation_setMovementEventCallFunc, {"(handler: function)"}},
    {"setFrameEventCallFunc", lua_kite_ArmatureAnimation_setFrameEventCallFunc, {"(handler: function)"}},
};

} // namespace

void registerStudioManualMethods(lua_State* L)
{
    luaAddMethods(L, "kts.ArmatureAnimation", kAnimationMethods);
    // Bones have no script class, so no Bone methods are added.
}

} // namespace kite
