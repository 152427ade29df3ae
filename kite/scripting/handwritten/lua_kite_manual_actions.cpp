#include "kite/scripting/handwritten/lua_kite_manual_actions.h"

#include "kite/actions/CameraActions.h"
#include "kite/actions/CompositeActions.h"
#include "kite/actions/SplineActions.h"
#include "kite/actions/TransformActions.h"
#include "kite/scene/Node.h"
#include "kite/scripting/handwritten/LuaCallFunc.h"
#include "kite/scripting/handwritten/lua_kite_handler_call.h"
#include "kite/scripting/host/LuaBasicConversions.h"
#include "kite/scripting/host/LuaRefMap.h"
#include "kite/scripting/host/LuaScriptHandlerMgr.h"
#include "kite/scripting/host/LuaStack.h"

#include <memory>
#include <typeinfo>

namespace kite {

namespace {

// The action at the stack index, or null when the value is not a live
// action that can run in a timeline.
FiniteTimeAction* actionAt(lua_State* L, int index)
{
    return luaCheckedObject<FiniteTimeAction>(L, index, "kt.FiniteTimeAction");
}

// The actions of a list creator: the elements of a single table argument,
// or every argument. Values that hold no action are skipped.
Vector<FiniteTimeAction*> actionList(lua_State* L, int argc)
{
    Vector<FiniteTimeAction*> actions;
    if (argc == 1 && lua_istable(L, 2)) {
        const int length = static_cast<int>(lua_objlen(L, 2));
        for (int i = 1; i <= length; ++i) {
            lua_rawgeti(L, 2, i);
            if (FiniteTimeAction* action = actionAt(L, -1)) {
                actions.pushBack(action);
            }
            lua_pop(L, 1);
        }
        return actions;
    }
    for (int i = 2; i <= argc + 1; ++i) {
        if (FiniteTimeAction* action = actionAt(L, i)) {
            actions.pushBack(action);
        }
    }
    return actions;
}

template <class T>
int listCreator(lua_State* L)
{
    const int argc = lua_gettop(L) - 1;
    if (argc < 1 || !lua_checkstack(L, 4)) {
        return 0;
    }
    const Vector<FiniteTimeAction*> actions = actionList(L, argc);
    luaPushObject<T>(L, T::create(actions));
    return 1;
}

// (duration, points): the first three points of the array are the first
// control point, the second control point and the end position.
template <class T>
int bezierCreator(lua_State* L)
{
    if (lua_gettop(L) - 1 != 2 || !lua_istable(L, 3) || !lua_checkstack(L, 4)) {
        return 0;
    }
    double duration = 0;
    if (!luaval_to_number(L, 2, &duration) || lua_objlen(L, 3) < 3) {
        return 0;
    }
    Vec2 points[3];
    for (int i = 0; i < 3; ++i) {
        lua_rawgeti(L, 3, i + 1);
        const bool ok = lua_istable(L, -1) && luaval_to_vec2(L, lua_gettop(L), &points[i]);
        lua_pop(L, 1);
        if (!ok) {
            return 0;
        }
    }
    BezierConfig config;
    config.controlPoint_1 = points[0];
    config.controlPoint_2 = points[1];
    config.endPosition = points[2];
    luaPushObject<T>(L, T::create(static_cast<float>(duration), config));
    return 1;
}

// The array of Vec2 tables at the stack index as a new point array; null
// when it is empty or an element is not a point.
PointArray* pointArrayAt(lua_State* L, int index)
{
    if (!lua_istable(L, index) || !lua_checkstack(L, 4)) {
        return nullptr;
    }
    const int length = static_cast<int>(lua_objlen(L, index));
    if (length <= 0) {
        return nullptr;
    }
    PointArray* points = PointArray::create(length);
    for (int i = 1; i <= length; ++i) {
        lua_rawgeti(L, index, i);
        Vec2 point;
        const bool ok = lua_istable(L, -1) && luaval_to_vec2(L, lua_gettop(L), &point);
        lua_pop(L, 1);
        if (!ok) {
            return nullptr;
        }
        points->addControlPoint(point);
    }
    return points;
}

// kt.CardinalSplineBy:create(duration, points, tension)
int cardinalSplineByCreate(lua_State* L)
{
    if (lua_gettop(L) - 1 != 3) {
        return 0;
    }
    double duration = 0;
    double tension = 0;
    if (!luaval_to_number(L, 2, &duration) || !luaval_to_number(L, 4, &tension)) {
        return 0;
    }
    PointArray* points = pointArrayAt(L, 3);
    if (points == nullptr) {
        return 0;
    }
    luaPushObject<CardinalSplineBy>(
        L, CardinalSplineBy::create(static_cast<float>(duration), points, static_cast<float>(tension)));
    return 1;
}

// kt.CatmullRomBy:create(duration, points) and kt.CatmullRomTo:create(duration, points)
template <class T>
int catmullRomCreate(lua_State* L)
{
    if (lua_gettop(L) - 1 != 2) {
        return 0;
    }
    double duration = 0;
    if (!luaval_to_number(L, 2, &duration)) {
        return 0;
    }
    PointArray* points = pointArrayAt(L, 3);
    if (points == nullptr) {
        return 0;
    }
    luaPushObject<T>(L, T::create(static_cast<float>(duration), points));
    return 1;
}

// kt.ActionCamera:reverse(): the time-reversing wrapper has no script class
// of its own and is pushed as a camera action.
int actionCameraReverse(lua_State* L)
{
    auto* camera = luaCheckedObject<ActionCamera>(L, 1, "kt.ActionCamera");
    if (camera == nullptr || lua_gettop(L) != 1) {
        return 0;
    }
    object_to_luaval<Ref>(L, "kt.ActionCamera", camera->reverse());
    return 1;
}

// The extra value of a call function: passed with the first call only, then
// its registry reference is given back (once, whichever copy makes the call).
struct ExtraValue {
    lua_State* L = nullptr;
    int ref = LUA_NOREF;
};

// kt.CallFunc:create(handler [, extra])
int callFuncCreate(lua_State* L)
{
    const int argc = lua_gettop(L) - 1;
    if (argc != 1 && argc != 2) {
        return 0;
    }
    const int handler = lbindfix_ref_function(L, 2, 0);
    auto extra = std::make_shared<ExtraValue>();
    const bool hasExtra = argc == 2;
    if (hasExtra && !lua_isnil(L, 3)) {
        lua_pushvalue(L, 3);
        extra->L = L;
        extra->ref = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    LuaCallFunc* action = LuaCallFunc::create([extra](LuaCallFunc* self, Node* target) {
        // The handler of the action that runs: a copy has its own id for the
        // same function.
        const int id = scriptHandlerOf(self, ScriptHandlerMgr::HandlerType::CALLFUNC);
        callScriptHandler(id, [&](LuaStack& stack) {
            lua_State* state = stack.getLuaState();
            stack.pushObject(target, "kt.Node");
            int args = 1;
            if (extra->ref != LUA_NOREF && extra->L == state) {
                lua_rawgeti(state, LUA_REGISTRYINDEX, extra->ref);
                if (lua_istable(state, -1)) {
                    args = 2;
                } else {
                    lua_pop(state, 1);
                }
                luaL_unref(state, LUA_REGISTRYINDEX, extra->ref);
                extra->ref = LUA_NOREF;
            }
            return args;
        });
    });
    ScriptHandlerMgr::getInstance()->addObjectHandler(static_cast<Ref*>(action), handler,
                                                      ScriptHandlerMgr::HandlerType::CALLFUNC);
    luaPushObject<CallFunc>(L, action);
    return 1;
}

const LuaMethod kSequenceMethods[] = {
    {"create", listCreator<Sequence>,
     {"(actions: kt.FiniteTimeAction[]) -> kt.Sequence\n(action: kt.FiniteTimeAction, ...) -> kt.Sequence", true}}};
const LuaMethod kCallFuncMethods[] = {
    {"create", callFuncCreate, {"(handler: function) -> kt.CallFunc\n(handler: function, extra: any) -> kt.CallFunc", true}}};
const LuaMethod kSpawnMethods[] = {
    {"create", listCreator<Spawn>,
     {"(actions: kt.FiniteTimeAction[]) -> kt.Spawn\n(action: kt.FiniteTimeAction, ...) -> kt.Spawn", true}}};
const LuaMethod kBezierByMethods[] = {{"create", bezierCreator<BezierBy>, {"(duration: number, points: Vec2[]) -> kt.BezierBy", true}}};
const LuaMethod kBezierToMethods[] = {{"create", bezierCreator<BezierTo>, {"(duration: number, points: Vec2[]) -> kt.BezierTo", true}}};
const LuaMethod kCardinalSplineByMethods[] = {
    {"create", cardinalSplineByCreate, {"(duration: number, points: Vec2[], tension: number) -> kt.CardinalSplineBy", true}}};
const LuaMethod kCatmullRomByMethods[] = {
    {"create", catmullRomCreate<CatmullRomBy>, {"(duration: number, points: Vec2[]) -> kt.CatmullRomBy", true}}};
const LuaMethod kCatmullRomToMethods[] = {
    {"create", catmullRomCreate<CatmullRomTo>, {"(duration: number, points: Vec2[]) -> kt.CatmullRomTo", true}}};
const LuaMethod kActionCameraMethods[] = {{"reverse", actionCameraReverse, {"() -> kt.ActionCamera"}}};

} // namespace

void registerLuaCallFuncType()
{
    g_luaType[typeid(LuaCallFunc).name()] = "kt.CallFunc";
}

std::span<const LuaMethod> sequenceManualMethods()
{
    return kSequenceMethods;
}

std::span<const LuaMethod> callFuncManualMethods()
{
    return kCallFuncMethods;
}

std::span<const LuaMethod> spawnManualMethods()
{
    return kSpawnMethods;
}

std::span<const LuaMethod> bezierByManualMethods()
{
    return kBezierByMethods;
}

std::span<const LuaMethod> bezierToManualMethods()
{
    return kBezierToMethods;
}

std::span<const LuaMethod> cardinalSplineByManualMethods()
{
    return kCardinalSplineByMethods;
}

std::span<const LuaMethod> catmullRomByManualMethods()
{
    return kCatmullRomByMethods;
}

std::span<const LuaMethod> catmullRomToManualMethods()
{
    return kCatmullRomToMethods;
}

std::span<const LuaMethod> actionCameraManualMethods()
{
    return kActionCameraMethods;
}

} // namespace kite
