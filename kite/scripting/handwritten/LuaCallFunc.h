#pragma once
// The call-function action whose body is a Lua function: kt.CallFunc:create
// registers the function as the action's call-function handler, and the
// action calls it with its target when it runs.

#include "kite/actions/InstantActions.h"

#include <functional>

namespace kite {

class LuaCallFunc : public CallFuncN {
public:
    // A new autoreleased action whose function runs the Lua side.
    static LuaCallFunc* create(const std::function<void(LuaCallFunc*, Node*)>& function);

    // Stores the function that runs the Lua side.
    bool initWithLuaFunction(const std::function<void(LuaCallFunc*, Node*)>& function);

    // The stored function with this action and its target; without one, the
    // native call-function behaviour.
    void execute() override;
    // Null when the action has no call-function handler; otherwise a copy
    // sharing the function, with a handler id of its own for the same Lua
    // function.
    LuaCallFunc* clone() const override;

private:
    LuaCallFunc() = default;

    std::function<void(LuaCallFunc*, Node*)> _functionLua;
};

} // namespace kite
