/*
 * Runs a stored function as the body of an action and copies such actions with a script handler of
 * their own. execute hands the action and its target to the function, or leaves the work to
 * CallFuncN when no function was stored. clone shares that function but takes a newly allocated
 * handler id for the copy.
 */
#include "kite/scripting/handwritten/LuaCallFunc.h"

#include "kite/scripting/host/LuaEngine.h"
#include "kite/scripting/host/LuaScriptHandlerMgr.h"

namespace kite {

LuaCallFunc* LuaCallFunc::create(const std::function<void(LuaCallFunc*, Node*)>& function)
{
    return autoreleasedIfInitialised(new LuaCallFunc(), &LuaCallFunc::initWithLuaFunction, function);
}

bool LuaCallFunc::initWithLuaFunction(const std::function<void(LuaCallFunc*, Node*)>& function)
{
    _functionLua = function;
    return true;
}

void LuaCallFunc::execute()
{
    if (_functionLua) {
        // The function may release the last other reference to this action.
        retain();
        _functionLua(this, _target);
        release();
    } else {
        CallFuncN::execute();
    }
}

LuaCallFunc* LuaCallFunc::clone() const
{
    auto* self = const_cast<LuaCallFunc*>(this);
    ScriptHandlerMgr* handlers = ScriptHandlerMgr::getInstance();
    const int handler = handlers->getObjectHandler(self, ScriptHandlerMgr::HandlerType::CALLFUNC);
    LuaEngine* engine = LuaEngine::installed();
    // Checked before create, so that no copy is made without a handler: id 0 counts as none, and a
    // new id needs an installed engine.
    if (handler == 0 || engine == nullptr) {
        return nullptr;
    }
    LuaCallFunc* copy = create(_functionLua);
    handlers->addObjectHandler(static_cast<Ref*>(copy), engine->reallocateScriptHandler(handler),
                               ScriptHandlerMgr::HandlerType::CALLFUNC);
    return copy;
}

} // namespace kite
