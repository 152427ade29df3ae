#pragma once
// How engine events reach their Lua handlers. Script events that engine code
// sends through the script engine take one route; the classes of the binding
// areas still to come (scroll and table views, widgets, armatures) call the
// typed functions below. Each finds the object's handler of its kind and calls
// it through callScriptHandler; an object without one calls nothing and gives 0.

#include "kite/foundation/ScriptEngine.h"
#include "kite/scripting/host/LuaScriptHandlerMgr.h"

#include <lua.hpp>

#include <functional>
#include <string>

namespace kite {

class LuaStack;

// The route of every script event (ScriptEventKind): the Lua engine's
// sendEvent hands them here once the manual registration has installed it.
int routeScriptEvent(LuaStack& stack, const ScriptEvent& event);

// ---- scroll and table views ---------------------------------------------------

// Kinds 21 and 22 (scroll, zoom): (view). Kinds 23 to 26: (view, cell), nothing
// without a cell. Other kinds call nothing.
int sendTableViewEvent(Ref* view, ScriptHandlerMgr::HandlerType kind, Ref* cell = nullptr);
// The data-source queries, whose results `collect` pops: kind 29 (number of
// cells): (view) for 1 result; kind 27 (cell size): (view, index) for 2
// results, width on top; kind 28 (cell at index): (view, index) for 1 result.
// 1 after a successful call (or a handler without a function), else 0.
int queryTableView(Ref* view, ScriptHandlerMgr::HandlerType kind, long index,
                   const std::function<void(lua_State*, int)>& collect);
// Kinds 31 and 33: (value). Kind 32: no argument.
int sendIntValueEvent(Ref* object, ScriptHandlerMgr::HandlerType kind, int value);
int sendPlainEvent(Ref* object, ScriptHandlerMgr::HandlerType kind);

// ---- widgets and armatures (their results are not used: 0) ---------------------

// The widget listener's handler (kind 34): (sender, eventType).
int sendWidgetEvent(Ref* listener, Ref* sender, int eventType);
// The armature wrapper's handler (kind 35): a movement (armature, movementType,
// movementID), a frame event (bone, frameEventName, originFrameIndex,
// currentFrameIndex), or the loading progress of an asynchronous file.
int sendArmatureMovementEvent(Ref* wrapper, Ref* armature, int movementType, const std::string& movementID);
int sendArmatureFrameEvent(Ref* wrapper, Ref* bone, const std::string& frameEventName, int originFrameIndex,
                           int currentFrameIndex);
int sendArmatureLoadingEvent(Ref* wrapper, float progress);

} // namespace kite
