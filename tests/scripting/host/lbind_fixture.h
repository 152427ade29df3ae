/*
 * Gives binding tests a fresh Lua state in which kite::Ref and three small subclasses are bound by
 * hand under the global table kt. LuaFixture opens the binding core, registers the classes and
 * installs a TestEngine; objects are then pushed either by the create functions in scripts or by
 * the fixture's own helpers. When an object dies, the engine clears its Lua side through the same
 * state, so the pool, the engine and the state must be taken down in that order.
 */
#pragma once
// A real LuaJIT state with the binding core, a few small bound classes of our
// own, and a test script engine that detaches the Lua side of dying objects.

#include "kite/foundation/Ref.h"
#include "kite/foundation/ScriptEngine.h"
#include "kite/scripting/host/LuaRefMap.h"
#include "kite/scripting/host/LuaScriptHandlerMgr.h"
#include "kite/scripting/host/lbind.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>
#include <typeinfo>

namespace lbindtest {

// add includes x, so its result shows that the call reached the right object: with x = 2, add(1,
// 2) gives 5.
class TNode : public kite::Ref {
public:
    TNode() = default;
    float x = 0;
    float add(float a, float b) const { return x + a + b; }
};
class TSprite : public TNode {
public:
    int frame = 7;
};
class TLabel : public TNode {};
class TUnbound : public TNode {};  // never registered: arrives as its base

// The script engine the tests install: what LuaEngine will do for dying
// objects and released handlers.
class TestEngine : public kite::ScriptEngineProtocol {
public:
    explicit TestEngine(lua_State* state) : L(state) {}
    lua_State* L;
    int removedHandlers = 0;
    int getScriptType() override { return kite::kScriptTypeLua; }
    void removeScriptObjectByObject(kite::Ref* obj) override { kite::luaRemoveScriptObjectByObject(L, obj); }
    // Counts the release so that a test can check it, then has the binding core drop the function
    // held under that id.
    void removeScriptHandler(int handler) override
    {
        ++removedHandlers;
        lbindfix_remove_function_by_refid(L, handler);
    }
    int reallocateScriptHandler(int) override { return 0; }
    int executeString(const char*) override { return 0; }
    int executeScriptFile(const char*) override { return 0; }
    int executeGlobalFunction(const char*) override { return 0; }
    int sendEvent(kite::ScriptEvent*) override { return 0; }
    bool handleAssert(const char*) override { return false; }
    bool parseConfig(int, const std::string&) override { return false; }
};

// Returns argument 1 as a node or raises a Lua error, so callers may use the result without a null
// check. fn is the whole message, starting with the "#f" marker that makes lbind_error add the
// argument details, and not just a function name.
inline TNode* checkNode(lua_State* L, const char* fn)
{
    lbind_Error err;
    if (!lbind_isusertype(L, 1, "kt.Node", 0, &err)) {
        lbind_error(L, fn, &err);
    }
    auto* self = static_cast<TNode*>(lbind_tousertype(L, 1, nullptr));
    // The type check looks at the class only. A userdata can pass it and still yield no pointer,
    // for example a block too small to hold one under the kt.Node metatable.
    if (self == nullptr) {
        lua_pushstring(L, "invalid 'self'");
        lua_error(L);
    }
    return self;
}

inline int node_add(lua_State* L)
{
    lbind_Error err;
    // The checks stop at the first failure, so err describes that argument. Position 4 must be
    // empty: n.add(n, 1, 2, 3) fails with argument #4 is 'number'; '[no object]' expected.
    if (!lbind_isusertype(L, 1, "kt.Node", 0, &err) || !lbind_isnumber(L, 2, 0, &err) ||
        !lbind_isnumber(L, 3, 0, &err) || !lbind_isnoobj(L, 4, &err)) {
        lbind_error(L, "#ferror in function 'add'.", &err);
        return 0;
    }
    auto* self = static_cast<TNode*>(lbind_tousertype(L, 1, nullptr));
    if (self == nullptr) {
        lbind_error(L, "invalid 'self' in function 'add'", nullptr);
        return 0;
    }
    lua_pushnumber(L, self->add(static_cast<float>(lua_tonumber(L, 2)), static_cast<float>(lua_tonumber(L, 3))));
    return 1;
}

inline int node_getX(lua_State* L)
{
    lua_pushnumber(L, checkNode(L, "#ferror in function 'getX'.")->x);
    return 1;
}

inline int node_setX(lua_State* L)
{
    checkNode(L, "#ferror in function 'setX'.")->x = static_cast<float>(lua_tonumber(L, 2));
    return 0;
}

inline int sprite_getFrame(lua_State* L)
{
    lbind_Error err;
    if (!lbind_isusertype(L, 1, "kt.Sprite", 0, &err)) {
        lbind_error(L, "#ferror in function 'getFrame'.", &err);
    }
    auto* self = static_cast<TSprite*>(lbind_tousertype(L, 1, nullptr));
    lua_pushnumber(L, self ? self->frame : -1);
    return 1;
}

template <class T>
int push_new(lua_State* L, const char* type)
{
    T* object = new T();
    // Hands the creating reference to the current pool. The object then lives until the pool is
    // cleared, unless something retains it, whatever scripts do with the userdata.
    object->autorelease();
    lbindfix_pushusertype_ktobject(L, static_cast<int>(object->objectID), &object->luaID, object, type);
    return 1;
}

inline int node_create(lua_State* L) { return push_new<TNode>(L, "kt.Node"); }
inline int sprite_create(lua_State* L) { return push_new<TSprite>(L, "kt.Sprite"); }

inline void registerTestClasses(lua_State* L)
{
    lbind_open(L);
    // The type names are registered before any class is declared, and below each base is declared
    // before the classes that derive from it.
    const char* types[] = {"kt.Ref", "kt.Node", "kt.Sprite", "kt.Label"};
    for (const char* t : types) {
        lbind_usertype(L, t);
    }
    lbind_module(L, nullptr, 0);
    // A null name opens the global table, and kt is then opened inside it. Each beginmodule needs
    // its endmodule, or later functions would land in the wrong table.
    lbind_beginmodule(L, nullptr);
    lbind_module(L, "kt", 0);
    lbind_beginmodule(L, "kt");

    lbind_cclass(L, "Ref", "kt.Ref", "", nullptr);
    lbind_cclass(L, "Node", "kt.Node", "kt.Ref", nullptr);
    lbind_beginmodule(L, "Node");
    lbind_function(L, "add", node_add);
    lbind_function(L, "getX", node_getX);
    lbind_function(L, "setX", node_setX);
    lbind_function(L, "create", node_create);
    lbind_endmodule(L);
    lbind_cclass(L, "Sprite", "kt.Sprite", "kt.Node", nullptr);
    lbind_beginmodule(L, "Sprite");
    lbind_function(L, "getFrame", sprite_getFrame);
    lbind_function(L, "create", sprite_create);
    lbind_endmodule(L);
    // Label gets no functions of its own, so what scripts can call on it is inherited from
    // kt.Node.
    lbind_cclass(L, "Label", "kt.Label", "kt.Node", nullptr);

    lbind_endmodule(L);
    lbind_endmodule(L);

    // Maps C++ type names to Lua type names. The map is not part of the Lua state, so each SetUp
    // writes the same entries again. TUnbound has none on purpose.
    g_luaType[typeid(kite::Ref).name()] = "kt.Ref";
    g_luaType[typeid(TNode).name()] = "kt.Node";
    g_luaType[typeid(TSprite).name()] = "kt.Sprite";
    g_luaType[typeid(TLabel).name()] = "kt.Label";
}

class LuaFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        L = luaL_newstate();
        luaL_openlibs(L);
        lbindfix_open(L);
        registerTestClasses(L);
        engine = new TestEngine(L);
        kite::ScriptEngineManager::getInstance()->setScriptEngine(engine);
    }

    void TearDown() override
    {
        // Objects made by scripts die here, while the engine can still
        // detach them.
        kite::PoolManager::getInstance()->getCurrentPool()->clear();
        // The state is closed last because the engine works on it whenever it detaches an object.
        kite::ScriptEngineManager::getInstance()->removeScriptEngine();
        lua_close(L);
    }

    // Runs a chunk in protected mode; returns "" or the error message.
    std::string run(const std::string& code)
    {
        // The old stack height is restored on both paths, so results and error messages do not
        // pile up and values a test has already pushed stay in place.
        int top = lua_gettop(L);
        if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
            std::string message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(non-string error)";
            lua_settop(L, top);
            return message;
        }
        lua_settop(L, top);
        return "";
    }

    // Evaluates an expression and returns it through tostring().
    std::string eval(const std::string& expr)
    {
        int top = lua_gettop(L);
        // tostring keeps only the first value, so "select(2, pcall(f))" yields just the error
        // message of f. Nil and booleans come back as words, and a statement instead of an
        // expression fails to compile and returns text starting with "error: ".
        std::string code = "return tostring(" + expr + ")";
        if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
            std::string message = std::string("error: ") + (lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
            lua_settop(L, top);
            return message;
        }
        std::string value = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_settop(L, top);
        return value;
    }

    // Leaves the userdata on the stack for the caller to pop. The type name is the caller's choice
    // and may name a base class of the object.
    template <class T>
    void pushObject(T* object, const char* type)
    {
        lbindfix_pushusertype_ktobject(L, static_cast<int>(object->objectID), &object->luaID, object, type);
    }

    template <class T>
    void setGlobal(const char* name, T* object, const char* type)
    {
        pushObject(object, type);
        lua_setglobal(L, name);
    }

    lua_State* L = nullptr;
    TestEngine* engine = nullptr;
};

} // namespace lbindtest
