/*
 * Keeps, for each object address, a list of pairs of an event kind and a Lua handler id, and
 * offers it to scripts as the class ScriptHandlerMgr. A script's registration turns its function
 * into an id with lbindfix_ref_function and stores that id under the object and kind, where
 * getObjectHandler finds it. Ids that are replaced or removed go back through the installed script
 * engine. Objects registered as Ref also get a script id, so that their death leads to
 * removeObjectAllHandlers and no list outlives its object.
 */
#include "kite/scripting/host/LuaScriptHandlerMgr.h"

#include "kite/foundation/ScriptEngine.h"
#include "kite/scripting/host/LuaRefMap.h"
#include "kite/scripting/host/lbind.h"

#include <climits>
#include <cmath>

namespace kite {

namespace {

ScriptHandlerMgr* s_scriptHandlerMgr = nullptr;

// Gives an id back through the script engine, so this class needs no Lua state of its own. Id 0
// means no handler, and with no engine installed nothing is released.
void releaseHandler(int handler)
{
    if (handler == 0) {
        return;
    }
    if (ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine()) {
        engine->removeScriptHandler(handler);
    }
}

} // namespace

// Created by the first call without any lock, so it relies on the main-thread rule of the script
// engine.
ScriptHandlerMgr* ScriptHandlerMgr::getInstance()
{
    if (s_scriptHandlerMgr == nullptr) {
        s_scriptHandlerMgr = new ScriptHandlerMgr();
    }
    return s_scriptHandlerMgr;
}

void ScriptHandlerMgr::watchDeath(Ref* object)
{
    // A script id makes the Ref destructor report the object to the script
    // engine, which drops its handlers.
    if (object != nullptr && object->luaID == 0) {
        // Must be the objectID: a later push to Lua keeps a luaID that is already set, and
        // luaRemoveScriptObjectByObject looks up the push record by it.
        object->luaID = static_cast<int>(object->objectID);
    }
}

// Keeps one handler per kind: an earlier one is released first, since getObjectHandler returns the
// first match and would go on finding the old id. This overload does not watch for the object's
// death, so the caller must remove the handlers before the address is reused.
void ScriptHandlerMgr::addObjectHandler(void* object, int handler, HandlerType kind)
{
    if (object == nullptr) {
        return;
    }
    removeObjectHandler(object, kind);
    _objectHandlers[object].emplace_back(kind, handler);
}

void ScriptHandlerMgr::addObjectHandler(Ref* object, int handler, HandlerType kind)
{
    if (object == nullptr) {
        return;
    }
    watchDeath(object);
    // The key is the address of the Ref part. A lookup through void* must start from a Ref pointer
    // too, as a class with several bases may hold its Ref at another address.
    addObjectHandler(static_cast<void*>(object), handler, kind);
}

void ScriptHandlerMgr::removeObjectHandler(void* object, HandlerType kind)
{
    if (object == nullptr) {
        return;
    }
    auto it = _objectHandlers.find(object);
    if (it == _objectHandlers.end()) {
        return;
    }
    VecHandlerPairs& pairs = it->second;
    for (auto pair = pairs.begin(); pair != pairs.end(); ++pair) {
        if (pair->first == kind) {
            // The id is copied and the pair erased before the release, which runs engine code. The
            // erase also invalidates the iterator, so the loop must end here.
            int handler = pair->second;
            pairs.erase(pair);
            releaseHandler(handler);
            return;
        }
    }
}

// Returns 0 both for an unknown object and for a kind without a handler.
int ScriptHandlerMgr::getObjectHandler(void* object, HandlerType kind)
{
    if (object == nullptr || _objectHandlers.empty()) {
        return 0;
    }
    auto it = _objectHandlers.find(object);
    if (it == _objectHandlers.end()) {
        return 0;
    }
    for (const HandlerPair& pair : it->second) {
        if (pair.first == kind) {
            return pair.second;
        }
    }
    return 0;
}

void ScriptHandlerMgr::removeObjectAllHandlers(void* object)
{
    if (object == nullptr) {
        return;
    }
    auto it = _objectHandlers.find(object);
    if (it == _objectHandlers.end()) {
        return;
    }
    // Take the list out first: releasing a handler runs engine code.
    VecHandlerPairs pairs = std::move(it->second);
    // With the entry gone, a nested call for the same object finds nothing to release twice, and a
    // handler added meanwhile starts a new list that this loop does not touch.
    _objectHandlers.erase(it);
    for (const HandlerPair& pair : pairs) {
        releaseHandler(pair.second);
    }
}

// Adds a handler without replacing one and returns the kind picked for it, which the caller needs
// to find or remove it. The kind is one above the highest in the list: an empty list gives
// EVENT_CUSTOM_BEGAN, the next call that value plus 1. Gaps lower down are left, but a removed
// highest kind is given out again. A null object also returns EVENT_CUSTOM_BEGAN, with nothing
// stored.
ScriptHandlerMgr::HandlerType ScriptHandlerMgr::addCustomHandler(void* object, int handler)
{
    const int first = static_cast<int>(HandlerType::EVENT_CUSTOM_BEGAN);
    if (object == nullptr) {
        return HandlerType::EVENT_CUSTOM_BEGAN;
    }
    VecHandlerPairs& pairs = _objectHandlers[object];
    // Starting one below the custom range keeps ordinary kinds in the list from pulling the result
    // under EVENT_CUSTOM_BEGAN.
    int highest = first - 1;
    for (const HandlerPair& pair : pairs) {
        highest = std::max(highest, static_cast<int>(pair.first));
    }
    int kind = highest + 1;
    if (highest == INT_MAX) {
        // The top of the range is taken: the lowest free custom kind.
        for (kind = first;; ++kind) {
            bool used = false;
            for (const HandlerPair& pair : pairs) {
                used = used || static_cast<int>(pair.first) == kind;
            }
            if (!used) {
                break;
            }
        }
    }
    pairs.emplace_back(static_cast<HandlerType>(kind), handler);
    return static_cast<HandlerType>(kind);
}

ScriptHandlerMgr::HandlerType ScriptHandlerMgr::addCustomHandler(Ref* object, int handler)
{
    if (object == nullptr) {
        return HandlerType::EVENT_CUSTOM_BEGAN;
    }
    watchDeath(object);
    return addCustomHandler(static_cast<void*>(object), handler);
}

} // namespace kite

// ---- the script class --------------------------------------------------------

namespace {

using kite::Ref;
using kite::ScriptHandlerMgr;

ScriptHandlerMgr::HandlerType toHandlerType(lua_Number n)
{
    if (!(n == n)) {
        return ScriptHandlerMgr::HandlerType::NODE;
    }
    n = std::trunc(n);
    if (n >= static_cast<lua_Number>(INT_MAX)) {
        return static_cast<ScriptHandlerMgr::HandlerType>(INT_MAX);
    }
    if (n <= static_cast<lua_Number>(INT_MIN)) {
        return static_cast<ScriptHandlerMgr::HandlerType>(INT_MIN);
    }
    return static_cast<ScriptHandlerMgr::HandlerType>(static_cast<int>(n));
}

// Called on the class itself, so argument 1 is the class table, not an instance, and nothing may
// follow it.
int lbind_Kite_ScriptHandlerMgr_getInstance00(lua_State* L)
{
    lbind_Error err;
    if (!lbind_isusertable(L, 1, "ScriptHandlerMgr", 0, &err) || !lbind_isnoobj(L, 2, &err)) {
        lbind_error(L, "#ferror in function 'getInstance'.", &err);
        return 0;
    }
    lbind_pushusertype(L, ScriptHandlerMgr::getInstance(), "ScriptHandlerMgr");
    return 1;
}

int lbind_Kite_ScriptHandlerMgr_registerScriptHandler00(lua_State* L)
{
    lbind_Error err;
    if (!lbind_isusertype(L, 1, "ScriptHandlerMgr", 0, &err) || !lbind_isusertype(L, 2, "kt.Ref", 0, &err) ||
        !lbindfix_isfunction(L, 3, "LUA_FUNCTION", 0, &err) || !lbind_isnumber(L, 4, 0, &err) ||
        !lbind_isnoobj(L, 5, &err)) {
        lbind_error(L, "#ferror in function 'registerScriptHandler'.", &err);
        return 0;
    }
    auto* self = static_cast<ScriptHandlerMgr*>(lbind_tousertype(L, 1, nullptr));
    if (self == nullptr) {
        lbind_error(L, "invalid 'scriptHanlderMgr' in function 'lbind_Kite_ScriptHandlerMgr_registerScriptHandler00'\n",
                    nullptr);
        return 0;
    }
    auto* object = static_cast<Ref*>(lbind_tousertype(L, 2, nullptr));
    if (object == nullptr) {
        return 0;  // nil or a dead object: nothing to attach the handler to
    }
    // The id is taken only after the object is known to be non-null; earlier, the return above
    // would leave the function in the registry with no owner. Registering the same function twice
    // makes two ids, and addObjectHandler releases the first when the kind is the same.
    int handler = lbindfix_ref_function(L, 3, 0);
    self->addObjectHandler(object, handler, toHandlerType(lua_tonumber(L, 4)));
    return 0;
}

int lbind_Kite_ScriptHandlerMgr_unregisterScriptHandler00(lua_State* L)
{
    lbind_Error err;
    if (!lbind_isusertype(L, 1, "ScriptHandlerMgr", 0, &err) || !lbind_isusertype(L, 2, "kt.Ref", 0, &err) ||
        !lbind_isnumber(L, 3, 0, &err) || !lbind_isnoobj(L, 4, &err)) {
        lbind_error(L, "#ferror in function 'unregisterScriptHandler'.", &err);
        return 0;
    }
    auto* self = static_cast<ScriptHandlerMgr*>(lbind_tousertype(L, 1, nullptr));
    if (self == nullptr) {
        lbind_error(L,
                    "invalid 'scriptHanlderMgr' in function 'lbind_Kite_ScriptHandlerMgr_unregisterScriptHandler00'\n",
                    nullptr);
        return 0;
    }
    auto* object = static_cast<Ref*>(lbind_tousertype(L, 2, nullptr));
    // Nil or a dead object arrives as null, which removeObjectHandler ignores, so no test is
    // needed here.
    self->removeObjectHandler(object, toHandlerType(lua_tonumber(L, 3)));
    return 0;
}

int lbind_Kite_ScriptHandlerMgr_removeObjectAllHandlers00(lua_State* L)
{
    lbind_Error err;
    if (!lbind_isusertype(L, 1, "ScriptHandlerMgr", 0, &err) || !lbind_isusertype(L, 2, "kt.Ref", 0, &err) ||
        !lbind_isnoobj(L, 3, &err)) {
        lbind_error(L, "#ferror in function 'removeObjectAllHandlers'.", &err);
        return 0;
    }
    auto* self = static_cast<ScriptHandlerMgr*>(lbind_tousertype(L, 1, nullptr));
    if (self == nullptr) {
        lbind_error(L,
                    "invalid 'scriptHanlderMgr' in function 'lbind_Kite_ScriptHandlerMgr_removeObjectAllHandlers00'\n",
                    nullptr);
        return 0;
    }
    auto* object = static_cast<Ref*>(lbind_tousertype(L, 2, nullptr));
    self->removeObjectAllHandlers(object);
    return 0;
}

} // namespace

// The type name registered here must match the one the functions above check their first argument
// against. Each lbind_beginmodule needs its lbind_endmodule; the inner pair puts the four
// functions into the class.
int register_script_handler_mgr(lua_State* L)
{
    lbind_open(L);
    lbind_usertype(L, "ScheduleHandlerDelegate");
    lbind_usertype(L, "ScriptHandlerMgr");
    lbind_module(L, nullptr, 0);
    lbind_beginmodule(L, nullptr);
    lbind_cclass(L, "ScriptHandlerMgr", "ScriptHandlerMgr", "", nullptr);
    lbind_beginmodule(L, "ScriptHandlerMgr");
    lbind_function(L, "getInstance", lbind_Kite_ScriptHandlerMgr_getInstance00);
    lbind_function(L, "registerScriptHandler", lbind_Kite_ScriptHandlerMgr_registerScriptHandler00);
    lbind_function(L, "unregisterScriptHandler", lbind_Kite_ScriptHandlerMgr_unregisterScriptHandler00);
    lbind_function(L, "removeObjectAllHandlers", lbind_Kite_ScriptHandlerMgr_removeObjectAllHandlers00);
    lbind_endmodule(L);
    lbind_endmodule(L);
    return 0;
}
