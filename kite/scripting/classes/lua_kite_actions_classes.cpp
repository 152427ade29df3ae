// The action protocol's base classes and the action manager; components.

#include "kite/scripting/classes/lua_kite_classes.h"

#include "kite/actions/Action.h"
#include "kite/actions/ActionManager.h"
#include "kite/scene/Component.h"
#include "kite/scene/Node.h"
#include "kite/scripting/host/LuaClassBinding.h"

namespace kite {

// Describes kt.Action to Lua in two steps: a table pairs script names with bound callables, then
// registerClass receives it with the name of the base. kt.Ref must already be registered by then,
// and kt.Action in turn before FiniteTimeAction, which names it as base.
int lua_register_kite_Action(lua_State* L)
{
    using S = LuaBind<Action, "kt.Action">;
    // The entries bind plain member pointers. That compiles only while each name has a single
    // overload: a second C++ overload of Action::update, say, would leave the pointer ambiguous,
    // and the entry would need a lambda that spells out its parameters.
    static const LuaMethod methods[] = {
        {"startWithTarget", S::method<&Action::startWithTarget>},
        {"setOriginalTarget", S::method<&Action::setOriginalTarget>},
        {"clone", S::method<&Action::clone>},
        {"getOriginalTarget", S::method<&Action::getOriginalTarget>},
        {"stop", S::method<&Action::stop>},
        {"update", S::method<&Action::update>},
        {"getTarget", S::method<&Action::getTarget>},
        {"step", S::method<&Action::step>},
        {"setTag", S::method<&Action::setTag>},
        {"getTag", S::method<&Action::getTag>},
        {"setTarget", S::method<&Action::setTarget>},
        {"isDone", S::method<&Action::isDone>},
        {"reverse", S::method<&Action::reverse>},
    };
    return S::registerClass(L, "kt.Ref", methods);
}

int lua_register_kite_FiniteTimeAction(lua_State* L)
{
    using S = LuaBind<FiniteTimeAction, "kt.FiniteTimeAction">;
    // Only the duration accessors are added here; step, isDone, setTag and the like come from the
    // base kt.Action.
    static const LuaMethod methods[] = {
        {"setDuration", S::method<&FiniteTimeAction::setDuration>},
        {"getDuration", S::method<&FiniteTimeAction::getDuration>},
    };
    return S::registerClass(L, "kt.Action", methods);
}

int lua_register_kite_ActionInstant(lua_State* L)
{
    // No method table is passed: the class gets its own name under kt.FiniteTimeAction but adds no
    // methods.
    return LuaBind<ActionInstant, "kt.ActionInstant">::registerClass(L, "kt.FiniteTimeAction");
}

int lua_register_kite_ActionInterval(lua_State* L)
{
    using S = LuaBind<ActionInterval, "kt.ActionInterval">;
    // The setter is bound through a lambda that states its parameters. A lambda used as a template
    // argument cannot capture, so all it works on must arrive as parameters.
    static const LuaMethod methods[] = {
        {"getAmplitudeRate", S::method<&ActionInterval::getAmplitudeRate>},
        {"setAmplitudeRate", S::method<[](ActionInterval* a, float rate) { a->setAmplitudeRate(rate); }>},
        {"getElapsed", S::method<&ActionInterval::getElapsed>},
    };
    return S::registerClass(L, "kt.FiniteTimeAction", methods);
}

int lua_register_kite_ActionManager(lua_State* L)
{
    using S = LuaBind<ActionManager, "kt.ActionManager">;
    using M = ActionManager;
    // The two lookups that use lambdas fix the script-side type of the target as Node*. "new" is
    // bound with S::function because there is no manager to call it on yet.
    static const LuaMethod methods[] = {
        {"getActionByTag", S::method<[](M* m, int tag, Node* target) { return m->getActionByTag(tag, target); }>},
        {"removeActionByTag", S::method<&M::removeActionByTag>},
        {"removeAllActions", S::method<&M::removeAllActions>},
        {"addAction", S::method<&M::addAction>},
        {"resumeTarget", S::method<&M::resumeTarget>},
        {"update", S::method<&M::update>},
        {"getNumberOfRunningActionsInTarget",
         S::method<[](M* m, Node* target) { return m->getNumberOfRunningActionsInTarget(target); }>},
        {"removeAllActionsFromTarget", S::method<&M::removeAllActionsFromTarget>},
        {"resumeTargets", S::method<&M::resumeTargets>},
        {"removeAction", S::method<&M::removeAction>},
        {"pauseTarget", S::method<&M::pauseTarget>},
        {"pauseAllRunningActions", S::method<&M::pauseAllRunningActions>},
        {"new", S::function<[] { return luaNew<ActionManager>(); }>},
    };
    return S::registerClass(L, "kt.Ref", methods);
}

int lua_register_kite_Component(lua_State* L)
{
    using S = LuaBind<Component, "kt.Component">;
    using C = Component;
    // "create" is bound with S::function, as a call made without a component, while "init" and the
    // rest act on a component that exists.
    static const LuaMethod methods[] = {
        {"setEnabled", S::method<&C::setEnabled>},
        {"setName", S::method<&C::setName>},
        {"isEnabled", S::method<&C::isEnabled>},
        {"update", S::method<&C::update>},
        {"getOwner", S::method<&C::getOwner>},
        {"init", S::method<&C::init>},
        {"setOwner", S::method<&C::setOwner>},
        {"getName", S::method<&C::getName>},
        {"create", S::function<&C::create>},
    };
    return S::registerClass(L, "kt.Ref", methods);
}

} // namespace kite
