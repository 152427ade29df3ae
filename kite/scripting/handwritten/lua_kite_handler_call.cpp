#include "kite/scripting/handwritten/lua_kite_handler_call.h"

#include "kite/scripting/host/LuaEngine.h"

namespace kite {

LuaStack* installedScriptStack()
{
    LuaEngine* engine = LuaEngine::installed();
    return engine != nullptr ? engine->getLuaStack() : nullptr;
}

int scriptHandlerOf(Ref* object, ScriptHandlerMgr::HandlerType kind)
{
    return object != nullptr ? ScriptHandlerMgr::getInstance()->getObjectHandler(object, kind) : 0;
}

int runScriptHandlerCall(LuaStack* stack, int handler, const std::function<int(LuaStack&)>& call)
{
    if (stack == nullptr || handler == 0) {
        return 0;
    }
    // Any allocation may run a script's finalizer, and LuaJIT raises its error
    // where the allocation happened: the pushes run in the scope too.
    return stack->callScope([&] {
        int result = 0;
        if (lua_checkstack(stack->getLuaState(), kScriptHandlerStackRoom)) {
            result = call(*stack);
        }
        stack->clean();
        return result;
    });
}

} // namespace kite
