/*
 * Creates a Lua state for each LuaStack, sets it up with libraries and registered modules, and
 * runs script code in it for the engine. Callers push arguments first, then run a function by its
 * handler id; the function is slipped in beneath them and called protected, so a script error
 * comes back as a status or a log line. _callDepth counts the protected calls in progress, and
 * handleAssert and getTraceback act only while it is above zero. Module registrations must be
 * handed in before init, because openState reads that list once per state.
 */
#include "kite/scripting/host/LuaStack.h"

#include "kite/foundation/ClampedCast.h"
#include "kite/foundation/Data.h"
#include "kite/foundation/FileUtils.h"
#include "kite/foundation/KTArray.h"
#include "kite/foundation/KTScalars.h"
#include "kite/foundation/KTString.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/LogQuote.h"
#include "kite/foundation/RegularFile.h"
#include "kite/scripting/host/LuaEngine.h"
#include "kite/scripting/host/LuaRefMap.h"
#include "kite/scripting/host/LuaScriptHandlerMgr.h"
#include "kite/scripting/host/lbind.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

// lua-cjson, built against the Lua 5.1 interface that LuaJIT provides.
extern "C" int luaopen_cjson(lua_State* L);

namespace kite {

namespace {

// Global under which the scripts may install their own error handler. It is looked up again for
// each call, so a script can set or replace it at any time.
const char kTrackbackName[] = "__G__TRACKBACK__";

// Nesting depth up to which LuaValue dictionaries and arrays are pushed;
// deeper containers arrive as nil.
constexpr int kMaxValueDepth = 64;

// The live stacks by their states. Main thread only.
std::vector<std::pair<lua_State*, LuaStack*>>& ownedStates()
{
    // Never freed, so the list outlives static destruction and a LuaStack destroyed at program
    // exit can still take itself out of it.
    static auto* owners = new std::vector<std::pair<lua_State*, LuaStack*>>();
    return *owners;
}

// Carries the work in and its result out through the single pointer that lua_cpcall can pass. It
// lives in callScope's frame and only borrows the function.
struct ScopeWork {
    const std::function<int()>* work;
    int result;
};

// Runs under lua_cpcall, which passes the ScopeWork as a light userdata at index 1. The result is
// stored only when the work returns, so it stays 0 if the work raises a Lua error.
int runScopeWork(lua_State* L)
{
    auto* w = static_cast<ScopeWork*>(lua_touserdata(L, 1));
    // Removes the pointer so that the work starts on an empty stack.
    lua_settop(L, 0);
    w->result = (*w->work)();
    return 0;
}

// The registrations handed in by the code that creates the engine.
std::vector<LuaStack::ModuleRegistration>& moduleRegistrationList()
{
    static auto* list = new std::vector<LuaStack::ModuleRegistration>();
    return *list;
}

// The text of an error value, whatever its type; never null.
std::string errorText(lua_State* L, int idx)
{
    int type = lua_type(L, idx);
    if (type == LUA_TSTRING || type == LUA_TNUMBER) {
        size_t length = 0;
        // For a number this call also rewrites the stack slot itself as a string. The length is
        // used so that a message with zero bytes inside is not cut short.
        const char* text = lua_tolstring(L, idx, &length);
        return text ? std::string(text, length) : std::string();
    }
    if (type == LUA_TNONE) {
        return "(no error object)";
    }
    return std::string("(error object is a ") + lua_typename(L, type) + " value)";
}

void logLuaError(const std::string& text)
{
    cpp_log("error", "[LUA ERROR] %s", text.c_str());
}

// Error handler used when the scripts define none: the message followed by
// the Lua traceback, for the log.
int tracebackHandler(lua_State* L)
{
    std::string text = errorText(L, 1);
    // Level 1 leaves this handler's own frame out of the traceback.
    luaL_traceback(L, L, text.c_str(), 1);
    return 1;
}

// Pushes the error handler for a call: the scripts' "__G__TRACKBACK__" when
// it is a function (true), else our own (false). The global is read raw, so
// a metatable on the globals cannot raise here.
bool pushErrorHandler(lua_State* L)
{
    lua_pushstring(L, kTrackbackName);
    lua_rawget(L, LUA_GLOBALSINDEX);
    if (lua_isfunction(L, -1)) {
        return true;
    }
    // The unusable global is dropped first, so exactly one value is pushed in both cases and
    // protectedCall can count on it.
    lua_pop(L, 1);
    lua_pushcfunction(L, tracebackHandler);
    return false;
}

// Body of pushGlobal's protected call. lua_getfield honours an __index metamethod on the globals,
// which may raise, so it must not run unprotected.
int getGlobalField(lua_State* L)
{
    lua_getfield(L, LUA_GLOBALSINDEX, lua_tostring(L, 1));
    return 1;
}

// Pushes the global of that name, read in a protected call (a metatable on
// the globals may run script code); nil when reading it fails.
void pushGlobal(lua_State* L, const char* name)
{
    lua_pushcfunction(L, getGlobalField);
    lua_pushstring(L, name);
    // Success leaves the value on the stack and failure leaves an error, which is replaced with
    // nil below. Either way pushGlobal adds exactly one slot.
    if (lua_pcall(L, 1, 1, 0) != 0) {
        logLuaError(errorText(L, -1));
        lua_pop(L, 1);
        lua_pushnil(L);
    }
}

// Runs fn with the value at the top as its one argument (popped), protected;
// a failure is logged. True on success.
bool protectedWith(lua_State* L, lua_CFunction fn)
{
    lua_pushcfunction(L, fn);
    // lua_pcall wants the function beneath its argument, and the argument was pushed first.
    lua_insert(L, -2);
    if (lua_pcall(L, 1, 0, 0) != 0) {
        logLuaError(errorText(L, -1));
        lua_pop(L, 1);
        return false;
    }
    return true;
}

// The first result of a call as an int: numbers (and numeric strings)
// truncated toward zero and saturated, booleans 1 or 0, anything else 0.
int resultToInt(lua_State* L, int idx)
{
    if (lua_type(L, idx) == LUA_TBOOLEAN) {
        return lua_toboolean(L, idx) ? 1 : 0;
    }
    // A numeric string passes this test, so "12" gives 12, while nil, a table or "abc" gives 0.
    if (!lua_isnumber(L, idx)) {
        return 0;
    }
    return clampedCast<int>(lua_tonumber(L, idx));
}

// Extends package.path at its end, so entries already there are searched first. With the path
// "./?.lua" and the directory "res" the result is "./?.lua;res/?.lua". Adding the same directory
// twice lists it twice.
int appendPackagePath(lua_State* L)
{
    const char* dir = lua_tostring(L, 1);
    lua_getfield(L, LUA_GLOBALSINDEX, "package");
    lua_getfield(L, -1, "path");
    const char* old = lua_tostring(L, -1);
    lua_pushfstring(L, "%s;%s/?.lua", old ? old : "", dir ? dir : "");
    lua_setfield(L, -3, "path");
    return 0;
}

// Puts the function at index 1 into slot 2 of package.loaders, right after the preload searcher
// and ahead of Lua's own file search. {preload, file, C} becomes {preload, new, file, C}.
int insertLoader(lua_State* L)
{
    lua_getfield(L, LUA_GLOBALSINDEX, "package");
    lua_getfield(L, -1, "loaders");
    if (!lua_istable(L, -1)) {
        return luaL_error(L, "package.loaders is not a table");
    }
    int loaders = lua_gettop(L);
    int count = static_cast<int>(lua_objlen(L, loaders));
    // Goes from the end down so that each entry is copied before its slot is overwritten: with
    // four loaders, 4 moves to 5, then 3 to 4, then 2 to 3.
    for (int i = count; i >= 2; --i) {
        lua_rawgeti(L, loaders, i);
        lua_rawseti(L, loaders, i + 1);
    }
    lua_pushvalue(L, 1);
    lua_rawseti(L, loaders, 2);
    return 0;
}

// Clears package.loaded for the name at index 1, so that the next require runs the module again
// instead of returning the stored value. References to the old module that scripts already hold
// are not touched.
int forgetModule(lua_State* L)
{
    lua_getfield(L, LUA_GLOBALSINDEX, "package");
    lua_getfield(L, -1, "loaded");
    int loaded = lua_gettop(L);
    lua_pushvalue(L, 1);
    lua_gettable(L, loaded);
    if (!lua_isnil(L, -1)) {
        lua_pushvalue(L, 1);
        lua_pushnil(L);
        lua_settable(L, loaded);
    }
    return 0;
}

// Reads debug.traceback through the globals, so a replacement set by a script is the one called.
// The lookups and the call can raise, which is why getTraceback runs this under lua_pcall.
int callDebugTraceback(lua_State* L)
{
    lua_getfield(L, LUA_GLOBALSINDEX, "debug");
    lua_getfield(L, -1, "traceback");
    lua_call(L, 0, 1);
    return 1;
}

// Only stores the opener under package.preload; the library itself is opened by the first require
// of "cjson". Needs the package library to be open already.
int setCjsonPreload(lua_State* L)
{
    lua_getfield(L, LUA_GLOBALSINDEX, "package");
    lua_getfield(L, -1, "preload");
    if (!lua_istable(L, -1)) {
        return luaL_error(L, "package.preload is not a table");
    }
    lua_pushcfunction(L, luaopen_cjson);
    lua_setfield(L, -2, "cjson");
    return 0;
}

// Builds the state's script environment; run through lua_cpcall by init.
int openState(lua_State* L)
{
    // lua_cpcall passes its pointer argument at index 1; it is dropped so that the set-up starts
    // with an empty stack.
    lua_settop(L, 0);
    luaL_openlibs(L);
    lbindfix_open(L);

    static const luaL_Reg globals[] = {
        {"print", lua_print},
        {nullptr, nullptr},
    };
    // Has to come after luaL_openlibs, which would otherwise put the stock print back. Registering
    // under "_G" adds to the existing globals table, since Lua keeps that table in package.loaded
    // under this name.
    luaL_register(L, "_G", globals);
    lua_settop(L, 0);

    // The class registrations below fill the type map afresh.
    g_luaType.clear();
    // Runs the registrations in list order and empties the stack after each, so that values left
    // by one cannot shift the indices the next one sees. An error in one ends openState, and init
    // logs it.
    for (const LuaStack::ModuleRegistration& r : moduleRegistrationList()) {
        if (r.registerModule == nullptr) {
            continue;
        }
        r.registerModule(L);
        lua_settop(L, 0);
    }

    // insertLoader takes the loader from index 1, so the stack must be empty before this push. It
    // can be called directly because openState already runs protected.
    lua_pushcfunction(L, lua_loader);
    insertLoader(L);
    lua_settop(L, 0);
    return 0;
}

// ---- pushing variant values -------------------------------------------------

void pushValue(lua_State* L, const LuaValue& value, int depth);

// Depth counts from 0 for the outermost container, so 65 nested levels arrive as tables and the
// one at depth 65 becomes nil. Storing that nil under a key leaves the key absent from the parent
// table.
void pushDict(lua_State* L, const LuaValueDict& dict, int depth)
{
    if (depth > kMaxValueDepth) {
        lua_pushnil(L);
        return;
    }
    lua_newtable(L);
    for (const auto& [key, entry] : dict) {
        lua_pushlstring(L, key.data(), key.size());
        int keyTop = lua_gettop(L);
        pushValue(L, entry, depth + 1);
        // pushValue adds nothing for a type it has no case for. Without this check lua_rawset
        // would take its key and value from the wrong slots.
        if (lua_gettop(L) == keyTop) {
            lua_pop(L, 1);  // the value pushed nothing
            continue;
        }
        lua_rawset(L, -3);
    }
}

void pushArray(lua_State* L, const LuaValueArray& array, int depth)
{
    if (depth > kMaxValueDepth) {
        lua_pushnil(L);
        return;
    }
    lua_newtable(L);
    int index = 1;
    for (const LuaValue& entry : array) {
        int top = lua_gettop(L);
        pushValue(L, entry, depth + 1);
        if (lua_gettop(L) == top) {
            continue;
        }
        // The index moves on only when something was pushed, so values without a Lua form leave no
        // gap. A nil, from a null object or too deep a container, does use up its index and leaves
        // a hole.
        lua_rawseti(L, -2, index++);
    }
}

// Pushes exactly one value, nil when the object or the type name is null. The binding gets the
// address of luaID, the field whose value removeScriptObjectByObject later hands back to it.
void pushRef(lua_State* L, Ref* object, const char* typeName)
{
    if (object == nullptr || typeName == nullptr) {
        lua_pushnil(L);
        return;
    }
    lbindfix_pushusertype_ktobject(L, static_cast<int>(object->objectID), &object->luaID, object, typeName);
}

// Pushes one value, or nothing for a type without a case, which is why pushDict and pushArray
// compare the stack top around each call. The depth is passed on unchanged here; the containers
// add one for their entries.
void pushValue(lua_State* L, const LuaValue& value, int depth)
{
    switch (value.getType()) {
    case LuaValueType::INT:
        lua_pushinteger(L, value.intValue());
        break;
    case LuaValueType::FLOAT:
        lua_pushnumber(L, static_cast<double>(value.floatValue()));
        break;
    case LuaValueType::BOOLEAN:
        lua_pushboolean(L, value.booleanValue() ? 1 : 0);
        break;
    case LuaValueType::STRING: {
        const std::string& text = value.stringValue();
        lua_pushlstring(L, text.data(), text.size());
        break;
    }
    case LuaValueType::DICT:
        pushDict(L, value.dictValue(), depth);
        break;
    case LuaValueType::ARRAY:
        pushArray(L, value.arrayValue(), depth);
        break;
    case LuaValueType::OBJECT:
        // The type name stays valid until pushRef returns, even if getObjectTypename gives a
        // temporary.
        pushRef(L, value.ktobjectValue(), value.getObjectTypename().c_str());
        break;
    default:
        break;
    }
}

// Room for a push of nested values: each level holds a table, a key and a value.
bool reserveForValues(lua_State* L)
{
    // Comes to 3 * 66 = 198 slots, reserved once before the recursion because pushDict and
    // pushArray make no check of their own.
    return lua_checkstack(L, 3 * (kMaxValueDepth + 2)) != 0;
}

// One call result as an engine object for an __Array; null for values that
// give none. New boxes are autoreleased.
Ref* resultObject(lua_State* L, int idx)
{
    // Switches on the exact type rather than on what converts, so the string "12" becomes an
    // __String and not an __Double. Nil, tables and functions give null.
    switch (lua_type(L, idx)) {
    case LUA_TBOOLEAN:
        return __Bool::create(lua_toboolean(L, idx) != 0);
    case LUA_TNUMBER:
        return __Double::create(lua_tonumber(L, idx));
    case LUA_TSTRING: {
        size_t length = 0;
        const char* text = lua_tolstring(L, idx, &length);
        return __String::create(std::string(text, length));
    }
    case LUA_TUSERDATA:
        // Only engine objects may enter the array: it retains what it holds.
        if (lbind_value_isa(L, idx, "kt.Ref")) {
            return static_cast<Ref*>(lbind_tousertype(L, idx, nullptr));
        }
        return nullptr;
    default:
        return nullptr;
    }
}

} // namespace

// ---- creation ---------------------------------------------------------------

LuaStack* LuaStack::create()
{
    return autoreleasedIfInitialised(new LuaStack());
}

// Returns a view of the live list, not a copy. setModuleRegistrations may reallocate the list, so
// the span must not be kept across that call.
std::span<const LuaStack::ModuleRegistration> LuaStack::moduleRegistrations()
{
    return moduleRegistrationList();
}

// Replaces the whole list instead of adding to it. States that are already open are not changed;
// the new list counts for later init calls.
void LuaStack::setModuleRegistrations(std::span<const ModuleRegistration> registrations)
{
    moduleRegistrationList().assign(registrations.begin(), registrations.end());
}

// Matches only the state that init created. A coroutine has its own lua_State pointer, so passing
// one gives null.
LuaStack* LuaStack::ownerOf(lua_State* L)
{
    for (const auto& [state, stack] : ownedStates()) {
        if (state == L) {
            return stack;
        }
    }
    return nullptr;
}

// Runs C++ work with Lua errors caught, so that an error raised inside it ends here with a log
// line and the result 0. The depth limit and the counters apply only when L is the main state of a
// live LuaStack; otherwise the work runs without them.
int LuaStack::callScope(lua_State* L, const std::function<int()>& work)
{
    if (L == nullptr || !work) {
        return 0;
    }
    LuaStack* owner = ownerOf(L);
    if (owner != nullptr && owner->_scopeDepth >= kMaxCallDepth) {
        logLuaError("calls into the scripts nested " + std::to_string(owner->_scopeDepth) +
                    " deep: the next is not made");
        return 0;
    }
    if (owner != nullptr) {
        // Keeps the stack object alive if the work drops the last other reference. Its destructor
        // would close L, which is still used below.
        owner->retain();
        ++owner->_callDepth;
        // _scopeDepth counts nested callScope calls alone and is what the limit is checked
        // against, while _callDepth also rises in protectedCall and runScriptFile.
        ++owner->_scopeDepth;
    }
    ScopeWork w{&work, 0};
    int top = lua_gettop(L);
    int status = lua_cpcall(L, runScopeWork, &w);
    if (status != 0) {
        logLuaError(errorText(L, -1));
        w.result = 0;
    }
    // Success leaves nothing extra and failure leaves the error value; this restores the caller's
    // stack in both cases.
    lua_settop(L, top);
    if (owner != nullptr) {
        --owner->_scopeDepth;
        --owner->_callDepth;
        owner->release();
    }
    return w.result;
}

// Works on any state, coroutines included, and neither logs nor counts the call. The caller gets
// the lua_pcall status and, on failure, finds the error value on the stack in place of the
// results.
int LuaStack::callFunction(lua_State* L, int numArgs, int numResults)
{
    int funcIndex = lua_gettop(L) - numArgs;
    int handler = 0;
    lua_checkstack(L, 2);
    lua_pushstring(L, kTrackbackName);
    lua_rawget(L, LUA_GLOBALSINDEX);
    if (lua_isfunction(L, -1)) {
        // The handler takes the function's slot and moves the function and its arguments up by
        // one. With two arguments and a top of 3, funcIndex is 1 and the function ends up at 2.
        lua_insert(L, funcIndex);
        handler = funcIndex;
    } else {
        lua_pop(L, 1);
    }
    int status = lua_pcall(L, numArgs, numResults, handler);
    if (handler != 0) {
        // Taking the handler out from underneath moves the results, or the error value, down to
        // where the function was.
        lua_remove(L, handler);
    }
    return status;
}

// Leaves the owner list before closing the state: lua_close runs finalizers, and an ownerOf call
// made from one then gets null instead of an object being destroyed.
LuaStack::~LuaStack()
{
    auto& owners = ownedStates();
    for (auto it = owners.begin(); it != owners.end(); ++it) {
        if (it->second == this) {
            owners.erase(it);
            break;
        }
    }
    if (_state != nullptr) {
        lua_close(_state);
        _state = nullptr;
    }
}

bool LuaStack::init()
{
    _state = luaL_newstate();
    if (_state == nullptr) {
        cpp_log("error", "[LUA ERROR] cannot create the Lua state");
        return false;
    }
    // Listed before openState runs, so that module registrations can already find this stack
    // through ownerOf.
    ownedStates().emplace_back(_state, this);
    if (lua_cpcall(_state, openState, this) != 0) {
        logLuaError(errorText(_state, -1));
        lua_settop(_state, 0);
    }
    return true;
}

// ---- search paths and loaders -------------------------------------------------

void LuaStack::addSearchPath(const char* path)
{
    if (_state == nullptr || path == nullptr) {
        return;
    }
    lua_pushstring(_state, path);
    protectedWith(_state, appendPackagePath);
}

void LuaStack::addLuaLoader(lua_CFunction loader)
{
    if (_state == nullptr || loader == nullptr) {
        return;
    }
    // Each loader goes into slot 2, so one added later is tried before those added earlier.
    lua_pushcfunction(_state, loader);
    protectedWith(_state, insertLoader);
}

int LuaStack::reload(const char* moduleName)
{
    if (_state == nullptr || moduleName == nullptr || moduleName[0] == '\0') {
        return 1;
    }
    lua_State* L = _state;
    if (!lua_checkstack(L, 4)) {
        return 0;
    }
    lua_pushstring(L, moduleName);
    protectedWith(L, forgetModule);

    // The name goes to require as an argument, never into the code text; the
    // chunk is named like the statement it stands for.
    static const char code[] = "require(...)";
    std::string chunkName = std::string("require '") + moduleName + "'";
    // The size leaves out the literal's closing zero, which is not part of the chunk.
    if (luaL_loadbuffer(L, code, sizeof(code) - 1, chunkName.c_str()) != 0) {
        logLuaError(errorText(L, -1));
        lua_pop(L, 1);
        return 0;
    }
    lua_pushstring(L, moduleName);
    // The result of require becomes an int: a module that returns nothing makes require give true,
    // hence 1, and one that returns a table gives 0. A failed load gives 0 as well.
    return executeFunction(1);
}

// ---- handlers and objects -------------------------------------------------------

void LuaStack::removeScriptObjectByObject(Ref* object)
{
    if (_state == nullptr || object == nullptr) {
        return;
    }
    lbindfix_remove_ktobject_by_refid(_state, object->luaID);
}

void LuaStack::removeScriptHandler(int handler)
{
    if (_state == nullptr) {
        return;
    }
    lbindfix_remove_function_by_refid(_state, handler);
}

// Looks the function up by its present id and registers it again, so that two holders can each
// have an id of their own. -1 means the id names no function.
int LuaStack::reallocateScriptHandler(int handler)
{
    if (!pushFunctionByHandler(handler)) {
        return -1;
    }
    return lbindfix_ref_function(_state, -1, 0);
}

// On true exactly one value, the function, has been added; on false the stack is as it was. An id
// that no longer leads to a function is caught by the type check.
bool LuaStack::pushFunctionByHandler(int handler)
{
    if (_state == nullptr || !lua_checkstack(_state, 4)) {
        return false;
    }
    lbindfix_get_function_by_refid(_state, handler);
    if (!lua_isfunction(_state, -1)) {
        lua_pop(_state, 1);
        return false;
    }
    return true;
}

// ---- running code ---------------------------------------------------------------

int LuaStack::protectedCall(int numArgs, int numResults, int* handlerIndex)
{
    lua_State* L = _state;
    // Expects the function beneath its arguments. With the function at 5 and arguments at 6 and 7,
    // funcIndex is 5; the handler is inserted there and the function moves to 6. After success the
    // handler still lies under the results, and the caller uses *handlerIndex to cut both off.
    int funcIndex = lua_gettop(L) - numArgs;
    bool scriptHandler = pushErrorHandler(L);
    lua_insert(L, funcIndex);
    *handlerIndex = funcIndex;

    // lua_pcall returns after a Lua error too, so the count always comes back down. While it is
    // raised, native code called by the script can use handleAssert and getTraceback.
    ++_callDepth;
    int status = lua_pcall(L, numArgs, numResults, funcIndex);
    --_callDepth;

    if (status != 0) {
        // The scripts' handler reports the errors it receives; what it did not
        // see (no handler, a failing handler, no memory) is logged here.
        if (!scriptHandler || status != LUA_ERRRUN) {
            logLuaError(errorText(L, -1));
        }
        // Removes the error value and the handler together, so a failed call leaves only what lay
        // below the function.
        lua_settop(L, funcIndex - 1);
    }
    return status;
}

int LuaStack::executeString(const char* code)
{
    if (_state == nullptr || code == nullptr || !lua_checkstack(_state, 3)) {
        return 0;
    }
    if (luaL_loadstring(_state, code) != 0) {
        logLuaError(errorText(_state, -1));
        lua_pop(_state, 1);
        return 0;
    }
    // The loaded chunk is itself a function on top of the stack. The code "return 5" gives 5; a
    // chunk that fails or returns nothing gives 0.
    return executeFunction(0);
}

int LuaStack::executeScriptFile(const char* filename)
{
    return runScriptFile(filename, false);
}

// Returns a status, not the script's value: 0 when the file ran to its end, 1 when it was not
// found, not readable, not loadable or raised an error.
int LuaStack::runScriptFile(const char* filename, bool quietWhenMissing)
{
    if (_state == nullptr || filename == nullptr) {
        return 1;
    }
    FileUtils* files = FileUtils::getInstance();
    // A quiet run asks first, so that the lookup writes no missing-file line.
    if (quietWhenMissing && (files == nullptr || !files->isFileExist(filename))) {
        return 1;
    }
    std::string fullPath = files ? files->fullPathForFilename(filename) : std::string();
    if (fullPath.empty()) {
        if (!quietWhenMissing) {
            cpp_log("error", "[LUA ERROR] can not find script file %s", logQuote(filename).c_str());
        }
        return 1;
    }
    lua_State* L = _state;
    if (!lua_checkstack(L, 3)) {
        return 1;
    }
    int base = lua_gettop(L);
    ++_callDepth;
    // Read as every other file is (a regular file only, never waiting on a
    // FIFO, within the size limit), then loaded as the file's own chunk.
    std::string source;
    std::string why;
    int status = 0;
    if (!readRegularFile(fullPath, FileUtils::kMaxFileBytes, source, why)) {
        // Leaves the message where luaL_loadbuffer would leave its own, so the shared error branch
        // at the end logs both kinds.
        lua_pushfstring(L, "cannot read %s: %s", logQuote(fullPath).c_str(), why.c_str());
        status = LUA_ERRFILE;
    } else {
        // A first line starting with '#' (an interpreter line) is skipped, its
        // line ending kept so that line numbers stay right.
        size_t start = 0;
        if (!source.empty() && source[0] == '#') {
            start = source.find('\n');
            start = start == std::string::npos ? source.size() : start;
        }
        // The leading "@" tells Lua that the chunk name is a file name, so messages show it as
        // path and line.
        const std::string chunkName = "@" + fullPath;
        status = luaL_loadbuffer(L, source.data() + start, source.size() - start, chunkName.c_str());
    }
    if (status == 0) {
        lua_pushcfunction(L, tracebackHandler);
        lua_insert(L, base + 1);
        // Keeps every value the file returns. Once the handler is removed they start at base + 1
        // and stay on the stack after this method returns.
        status = lua_pcall(L, 0, LUA_MULTRET, base + 1);
        if (status == 0) {
            lua_remove(L, base + 1);
        }
    }
    --_callDepth;
    if (status != 0) {
        logLuaError(errorText(L, -1));
        lua_settop(L, base);
        return 1;
    }
    return 0;
}

// Adds the function on true and nothing on false. A global of another type counts as missing.
bool LuaStack::pushGlobalFunction(const char* name)
{
    if (_state == nullptr || name == nullptr || !lua_checkstack(_state, 3)) {
        return false;
    }
    pushGlobal(_state, name);
    if (!lua_isfunction(_state, -1)) {
        lua_pop(_state, 1);
        return false;
    }
    return true;
}

int LuaStack::executeGlobalFunction(const char* name)
{
    if (!pushGlobalFunction(name)) {
        return 0;
    }
    return executeFunction(0);
}

void LuaStack::clean()
{
    if (_state != nullptr) {
        lua_settop(_state, 0);
    }
}

// Takes the function and the numArgs arguments above it off the stack, whether or not the call
// succeeds, and returns the first result as an int. 0 also stands for a call that could not be
// made or failed.
int LuaStack::executeFunction(int numArgs)
{
    if (_state == nullptr) {
        return 0;
    }
    lua_State* L = _state;
    if (numArgs < 0) {
        numArgs = 0;
    }
    int top = lua_gettop(L);
    if (top < numArgs + 1) {
        // Fewer values than a function plus its arguments means the layout is not what the caller
        // claimed, so the whole stack is dropped.
        lua_settop(L, 0);
        return 0;
    }
    int funcIndex = top - numArgs;
    if (!lua_isfunction(L, funcIndex) || !lua_checkstack(L, 2)) {
        lua_settop(L, funcIndex - 1);
        return 0;
    }
    int handler = 0;
    if (protectedCall(numArgs, 1, &handler) != 0) {
        return 0;
    }
    int ret = resultToInt(L, -1);
    // One below the handler is the top from before the function was pushed, so this removes result
    // and handler in one step.
    lua_settop(L, handler - 1);
    return ret;
}

int LuaStack::executeFunctionByHandler(int handler, int numArgs)
{
    if (_state == nullptr) {
        return 0;
    }
    if (numArgs < 0) {
        numArgs = 0;
    }
    int ret = 0;
    if (lua_gettop(_state) >= numArgs && pushFunctionByHandler(handler)) {
        if (numArgs > 0) {
            // The arguments were pushed before the function. With two of them the stack a, b, f
            // becomes f, a, b by inserting at -3.
            lua_insert(_state, -(numArgs + 1));
        }
        ret = executeFunction(numArgs);
    }
    // Empties the entire stack whatever happened, so arguments for an id without a function do not
    // pile up. Values below the arguments go too.
    lua_settop(_state, 0);
    return ret;
}

// Expects the function on top, above its arguments, as pushFunctionByHandler leaves it. On success
// the results lie on top with the error handler at *handlerIndex beneath them; on failure function
// and arguments are gone.
bool LuaStack::callPushedFunction(int numArgs, int numResults, int* handlerIndex)
{
    lua_State* L = _state;
    if (numArgs > 0) {
        lua_insert(L, -(numArgs + 1));
    }
    int funcIndex = lua_gettop(L) - numArgs;
    // Negative counts become 0, so LUA_MULTRET, which is -1, cannot be asked for here.
    int wanted = numResults > 0 ? numResults : 0;
    if (!lua_checkstack(L, wanted + 2)) {
        lua_settop(L, funcIndex - 1);
        return false;
    }
    return protectedCall(numArgs, wanted, handlerIndex) == 0;
}

int LuaStack::executeFunctionReturnArray(int handler, int numArgs, int numResults, __Array& results)
{
    if (_state == nullptr) {
        return 0;
    }
    lua_State* L = _state;
    if (numArgs < 0) {
        numArgs = 0;
    }
    if (lua_gettop(L) < numArgs) {
        lua_settop(L, 0);
        return 0;
    }
    if (!pushFunctionByHandler(handler)) {
        lua_settop(L, 0);
        return 1;
    }
    int handlerIndex = 0;
    if (!callPushedFunction(numArgs, numResults, &handlerIndex)) {
        return 0;
    }
    if (numResults <= 0) {
        lua_settop(L, handlerIndex - 1);
        return 0;
    }
    // Takes results from the top, so the last comes first: "return 1, 2, 3" with numResults 3
    // fills the array with 3, 2, 1. A result without an object form is left out, so positions in
    // the array need not match result positions.
    for (int i = 0; i < numResults; ++i) {
        if (Ref* object = resultObject(L, -1)) {
            results.addObject(object);
        }
        lua_pop(L, 1);
    }
    lua_settop(L, 0);
    return 1;
}

int LuaStack::executeFunctionWithResults(int handler, int numArgs, int numResults,
                                         const std::function<void(lua_State*, int)>& collect)
{
    if (_state == nullptr) {
        return 0;
    }
    lua_State* L = _state;
    if (numArgs < 0) {
        numArgs = 0;
    }
    if (lua_gettop(L) < numArgs) {
        return 0;
    }
    if (!pushFunctionByHandler(handler)) {
        return 1;
    }
    int handlerIndex = 0;
    if (!callPushedFunction(numArgs, numResults, &handlerIndex)) {
        return 0;
    }
    // The collector finds the first result at -numResults and the last at -1. Lua fills up missing
    // results with nil, so that many slots are there.
    if (numResults > 0 && collect) {
        collect(L, numResults);
    }
    // Drop the error handler and whatever a collector left above it.
    if (lua_gettop(L) >= handlerIndex) {
        lua_settop(L, handlerIndex - 1);
    }
    return 1;
}

// While a protected call is running, turns the assertion into a Lua error that unwinds to the
// nearest protected call, which may be a pcall in the script itself. lua_error does not come back,
// so a caller that gets a return value gets false and must handle the assertion itself.
bool LuaStack::handleAssert(const char* message)
{
    if (_callDepth == 0 || _state == nullptr) {
        return false;
    }
    lua_pushfstring(_state, "ASSERT FAILED ON LUA EXECUTE: %s", message ? message : "unknown");
    lua_error(_state);
    return true;
}

// Gives the traceback as one line for the log, or an empty string when no script call is in
// progress or the traceback cannot be made.
std::string LuaStack::getTraceback()
{
    if (_callDepth == 0 || _state == nullptr || !lua_checkstack(_state, 4)) {
        return std::string();
    }
    lua_State* L = _state;
    int top = lua_gettop(L);
    lua_pushcfunction(L, callDebugTraceback);
    if (lua_pcall(L, 0, 1, 0) != 0) {
        lua_settop(L, top);
        return std::string();
    }
    std::string text;
    size_t length = 0;
    if (const char* s = lua_tolstring(L, -1, &length)) {
        text.assign(s, length);
    }
    lua_settop(L, top);
    // Each tab or line break becomes one blank, so a newline followed by a tab shows as two
    // blanks.
    for (char& c : text) {
        if (c == '\t' || c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return text;
}

// ---- pushing ----------------------------------------------------------------------

void LuaStack::pushInt(int value)
{
    // As in the other push methods, nothing is pushed when there is no state or no room, so
    // callers cannot take for granted that the stack grew.
    if (_state && lua_checkstack(_state, 1)) {
        lua_pushinteger(_state, value);
    }
}

void LuaStack::pushFloat(float value)
{
    if (_state && lua_checkstack(_state, 1)) {
        lua_pushnumber(_state, static_cast<double>(value));
    }
}

void LuaStack::pushLong(long value)
{
    if (_state && lua_checkstack(_state, 1)) {
        // Goes in as a double, which holds whole numbers exactly up to 2^53. Beyond that a 64-bit
        // long is rounded: 9007199254740993 arrives as 9007199254740992.
        lua_pushnumber(_state, static_cast<double>(value));
    }
}

void LuaStack::pushBoolean(bool value)
{
    if (_state && lua_checkstack(_state, 1)) {
        lua_pushboolean(_state, value ? 1 : 0);
    }
}

void LuaStack::pushString(const char* text)
{
    if (_state && lua_checkstack(_state, 1)) {
        if (text == nullptr) {
            lua_pushnil(_state);
        } else {
            // Stops at the first zero byte; text that contains zeros needs the overload with a
            // length.
            lua_pushstring(_state, text);
        }
    }
}

void LuaStack::pushString(const char* text, int length)
{
    if (_state && lua_checkstack(_state, 1)) {
        if (text == nullptr) {
            lua_pushnil(_state);
        } else {
            // A zero or negative length gives an empty string, not nil.
            lua_pushlstring(_state, text, length > 0 ? static_cast<size_t>(length) : 0);
        }
    }
}

void LuaStack::pushNil()
{
    if (_state && lua_checkstack(_state, 1)) {
        lua_pushnil(_state);
    }
}

void LuaStack::pushObject(Ref* object, const char* typeName)
{
    if (_state && lua_checkstack(_state, 8)) {
        pushRef(_state, object, typeName);
    }
}

void LuaStack::pushLuaValue(const LuaValue& value)
{
    if (_state && reserveForValues(_state)) {
        pushValue(_state, value, 0);
    }
}

void LuaStack::pushLuaValueDict(const LuaValueDict& dict)
{
    if (_state && reserveForValues(_state)) {
        pushDict(_state, dict, 0);
    }
}

void LuaStack::pushLuaValueArray(const LuaValueArray& array)
{
    if (_state && reserveForValues(_state)) {
        pushArray(_state, array, 0);
    }
}

// ---- script functions -------------------------------------------------------------

namespace {
// Off at start, so lua_print writes nothing until setScriptDiagnostics turns it on.
bool g_scriptDiagnostics = false;
} // namespace

void setScriptDiagnostics(bool on)
{
    g_scriptDiagnostics = on;
}

bool scriptDiagnostics()
{
    return g_scriptDiagnostics;
}

std::string luaScriptSite(lua_State* L)
{
    if (L == nullptr) {
        return std::string();
    }
    // Native frames (the binding, pcall, ...) have no line; the first frame
    // with one is the script's. The walk is bounded: Lua frames are never
    // far from the top.
    constexpr int kMaxLevels = 32;
    lua_Debug frame{};
    for (int level = 0; level < kMaxLevels && lua_getstack(L, level, &frame) != 0; ++level) {
        if (lua_getinfo(L, "Sl", &frame) != 0 && frame.currentline > 0) {
            // Gives text such as "main.lua:12". short_src is Lua's shortened display form of the
            // chunk name, so a long path may be cut.
            return std::string(frame.short_src) + ":" + std::to_string(frame.currentline);
        }
    }
    return std::string();
}

int lua_print(lua_State* L)
{
    // Returns before any conversion, so the arguments' __tostring metamethods do not run while
    // diagnostics are off.
    if (!g_scriptDiagnostics) {
        return 0;
    }
    const int n = lua_gettop(L);
    std::string line;
    // Looked up once per call, so a tostring replaced by a script is used. It stays on top of the
    // arguments, and each round pops its own result so that -1 is the function again.
    lua_getglobal(L, "tostring");
    for (int i = 1; i <= n; ++i) {
        lua_pushvalue(L, -1);
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        if (text == nullptr) {
            return luaL_error(L, "'tostring' must return a string to 'print'");
        }
        if (i > 1) {
            line += '\t';
        }
        line.append(text, length);
        lua_pop(L, 1);
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return 0;
}

// Searcher that require calls with the module name; returns the loaded chunk for require to run,
// or the name when there is no file. "game.ui.menu" and "game.ui.menu.lua" both lead to
// "game/ui/menu.lua".
int lua_loader(lua_State* L)
{
    size_t nameLength = 0;
    const char* name = luaL_checklstring(L, 1, &nameLength);
    std::string filename(name, nameLength);

    // The ending must go before the dots are replaced, or "menu.lua" would turn into
    // "menu/lua.lua".
    size_t suffix = filename.rfind(".lua");
    if (suffix != std::string::npos) {
        filename.erase(suffix);
    }
    for (char& c : filename) {
        if (c == '.') {
            c = '/';
        }
    }
    filename += ".lua";

    FileUtils* files = FileUtils::getInstance();
    Data data = files ? files->getDataFromFile(filename) : Data();
    if (data.isNull()) {
        kite::log("can not get file data of %s", logQuote(filename).c_str());
        lua_settop(L, 1);
        return 1;  // the module name: require adds it to its message
    }
    if (luaL_loadbuffer(L, reinterpret_cast<const char*>(data.getBytes()), static_cast<size_t>(data.getSize()),
                        filename.c_str()) != 0) {
        std::string message = errorText(L, -1);
        // Raises instead of returning, so a file that exists but does not compile stops require
        // there and no later loader is tried.
        return luaL_error(L, "error loading module %s from file %s :\n\t%s", lua_tostring(L, 1), filename.c_str(),
                          message.c_str());
    }
    return 1;
}

} // namespace kite

// ---- program-wide functions -------------------------------------------------------

std::string get_lua_traceback()
{
    // The text is empty unless the engine's stack has a script call in progress.
    kite::LuaStack* stack = kite::LuaEngine::getInstance()->getLuaStack();
    return stack ? stack->getTraceback() : std::string();
}

void log_lua_traceback()
{
    std::string text = get_lua_traceback();
    cpp_log("error", "%s", text.c_str());
}

bool register_lua_cjson_preload(lua_State* L)
{
    if (L == nullptr) {
        return false;
    }
    // Protected because reading package and its preload table can raise. On failure the error is
    // logged and popped, so L's stack is unchanged either way.
    if (lua_cpcall(L, kite::setCjsonPreload, nullptr) != 0) {
        kite::logLuaError(kite::errorText(L, -1));
        lua_pop(L, 1);
        return false;
    }
    return true;
}
