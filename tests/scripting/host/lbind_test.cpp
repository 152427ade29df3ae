// The object-binding core through a real LuaJIT state.

#include "lbind_fixture.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace lbindtest;

namespace {

int g_collected = 0;

struct Blob {
    int value;
};

int blob_collector(lua_State* L)
{
    void* p = lbind_tousertype(L, 1, nullptr);
    std::free(p);
    ++g_collected;
    return 0;
}

int node_get_x(lua_State* L)
{
    lua_pushnumber(L, static_cast<TNode*>(lbind_tousertype(L, 1, nullptr))->x);
    return 1;
}

int node_set_x(lua_State* L)
{
    static_cast<TNode*>(lbind_tousertype(L, 1, nullptr))->x = static_cast<float>(lua_tonumber(L, 2));
    return 0;
}

int call_check(lua_State* L)
{
    // (function name, lo, [type]) → result of the check on the values after them.
    std::string which = lua_tostring(L, 1);
    int def = lua_toboolean(L, 2);
    const char* type = lua_tostring(L, 3);
    lua_remove(L, 1);
    lua_remove(L, 1);
    lua_remove(L, 1);
    lbind_Error err{0, 0, nullptr};
    int ok = 0;
    if (which == "usertype") ok = lbind_isusertype(L, 1, type, def, &err);
    else if (which == "usertable") ok = lbind_isusertable(L, 1, type, def, &err);
    else if (which == "number") ok = lbind_isnumber(L, 1, def, &err);
    else if (which == "string") ok = lbind_isstring(L, 1, def, &err);
    else if (which == "boolean") ok = lbind_isboolean(L, 1, def, &err);
    else if (which == "table") ok = lbind_istable(L, 1, def, &err);
    else if (which == "valuenil") ok = lbind_isvaluenil(L, 1, &err);
    else if (which == "noobj") ok = lbind_isnoobj(L, 1, &err);
    lua_settop(L, 0);
    lua_pushboolean(L, ok);
    lua_pushstring(L, err.type ? err.type : "");
    return 2;
}

int raise_error(lua_State* L)
{
    lbind_Error err{static_cast<int>(lua_tointeger(L, 1)), 0, lua_tostring(L, 2)};
    const char* msg = lua_tostring(L, 3);
    err.array = lua_toboolean(L, 4);
    // The checked argument is argument 5.
    err.index = 5;
    lbind_error(L, msg, &err);
    lua_pushstring(L, "no error");
    return 1;
}

// A userdata that is not ours, holding the given bytes and no metatable.
void pushBytes(lua_State* L, const void* bytes, size_t n)
{
    std::memcpy(lua_newuserdata(L, n), bytes, n);
}

} // namespace

class LbindTest : public LuaFixture {
protected:
    void SetUp() override
    {
        LuaFixture::SetUp();
        lua_register(L, "check", call_check);
        lua_register(L, "raise", raise_error);
    }
};

TEST_F(LbindTest, OpenTwiceChangesNothing)
{
    lua_getfield(L, LUA_REGISTRYINDEX, "lbind_value_root");
    const void* root = lua_topointer(L, -1);
    lua_getglobal(L, "lbind");
    const void* table = lua_topointer(L, -1);
    int top = lua_gettop(L);
    lbind_open(L);
    EXPECT_EQ(lua_gettop(L), top);
    lua_getfield(L, LUA_REGISTRYINDEX, "lbind_value_root");
    lua_getglobal(L, "lbind");
    EXPECT_EQ(lua_topointer(L, -2), root);
    EXPECT_EQ(lua_topointer(L, -1), table);
    lua_settop(L, 0);
}

TEST_F(LbindTest, UsertypeMakesBothMetatablesEvenWhenTheConstFormExists)
{
    // Two long names that share their first 120 characters share one
    // "const " name; the second type still gets its own metatable.
    const std::string prefix(120, 'a');
    const std::string first = prefix + "First";
    const std::string second = prefix + "Second";
    lbind_usertype(L, first.c_str());
    lbind_usertype(L, second.c_str());
    for (const std::string& name : {first, second, "const " + prefix}) {
        luaL_getmetatable(L, name.c_str());
        EXPECT_TRUE(lua_istable(L, -1)) << name.size();
        lua_pop(L, 1);
    }
    luaL_getmetatable(L, second.c_str());
    lua_rawget(L, LUA_REGISTRYINDEX);
    EXPECT_EQ(lua_tostring(L, -1), second);
    lua_settop(L, 0);
}

TEST_F(LbindTest, InheritedMethodsAndClassTables)
{
    EXPECT_EQ(run("s = kt.Sprite.create(); s:setX(2); n = kt.Node.create()"), "");
    EXPECT_EQ(eval("s:add(1, 2)"), "5");
    EXPECT_EQ(eval("s:getFrame()"), "7");
    EXPECT_EQ(eval("n.getFrame"), "nil");
    EXPECT_EQ(eval("lbind.type(s)"), "kt.Sprite");
    EXPECT_EQ(eval("getmetatable(kt.Sprite) == kt.Node"), "true");
    EXPECT_EQ(eval("getmetatable(kt.Ref) == debug.getregistry().lbind_commonclass"), "true");
    // Static keys are not looked up in base classes.
    EXPECT_EQ(eval("kt.Sprite.add"), "nil");
    // All classes of one root share one cache.
    EXPECT_EQ(eval("rawget(kt.Sprite, 'lbind_ubox') == rawget(kt.Ref, 'lbind_ubox')"), "true");
    // A plain table standing for the object.
    EXPECT_EQ(run("t = {}; lbind.inherit(t, s)"), "");
    EXPECT_EQ(eval("kt.Node.add(t, 10, 0)"), "12");
}

TEST_F(LbindTest, OneUserdataPerObjectAndTypeUpgrade)
{
    auto* sprite = new TSprite();
    lbind_pushusertype(L, sprite, "kt.Node");
    lua_setglobal(L, "a");
    EXPECT_EQ(eval("lbind.type(a)"), "kt.Node");
    lbind_pushusertype(L, sprite, "kt.Sprite");
    lua_setglobal(L, "b");
    lbind_pushusertype(L, sprite, "kt.Node");
    lua_setglobal(L, "c");
    EXPECT_EQ(eval("rawequal(a, b) and rawequal(b, c)"), "true");
    EXPECT_EQ(eval("lbind.type(c)"), "kt.Sprite");
    EXPECT_EQ(eval("c:getFrame()"), "7");
    // A null pointer and an unregistered type both push exactly one nil.
    int top = lua_gettop(L);
    lbind_pushusertype(L, nullptr, "kt.Node");
    lbind_pushusertype(L, sprite, "kt.NoSuchType");
    EXPECT_EQ(lua_gettop(L), top + 2);
    EXPECT_TRUE(lua_isnil(L, -1) && lua_isnil(L, -2));
    lua_settop(L, top);
    run("a, b, c = nil");
    sprite->release();
}

TEST_F(LbindTest, MethodsFoundThroughDeepHierarchies)
{
    // Twelve levels: deeper than the look-up that runs in Lua.
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i) {
        names.push_back("kt.Deep" + std::to_string(i));
        lbind_usertype(L, names.back().c_str());
    }
    lbind_beginmodule(L, nullptr);
    lbind_beginmodule(L, "kt");
    for (int i = 0; i < 12; ++i) {
        lbind_cclass(L, names[i].c_str() + 3, names[i].c_str(), i == 0 ? "kt.Node" : names[i - 1].c_str(), nullptr);
    }
    lbind_endmodule(L);
    lbind_endmodule(L);
    auto* node = new TNode();
    node->x = 4;
    lbind_pushusertype(L, node, "kt.Deep11");
    lua_setglobal(L, "deep");
    EXPECT_EQ(eval("deep:add(1, 1)"), "6");
    EXPECT_EQ(eval("deep.nothing"), "nil");
    EXPECT_EQ(eval("lbind.type(lbind.cast(deep, 'kt.Deep3'))"), "kt.Deep11");
    run("deep = nil");
    node->release();
}

TEST_F(LbindTest, ChecksTable)
{
    run("n = kt.Node.create(); s = kt.Sprite.create()");
    struct Case {
        const char* call;
        const char* expected;
    } cases[] = {
        {"check('usertype', false, 'kt.Node', nil)", "true "},
        {"check('usertype', false, 'kt.Node')", "false kt.Node"},
        {"check('usertype', true, 'kt.Node')", "true "},
        {"check('usertype', false, 'kt.Node', s)", "true "},
        {"check('usertype', false, 'kt.Ref', s)", "true "},
        {"check('usertype', false, 'const kt.Node', s)", "true "},
        {"check('usertype', false, 'kt.Sprite', n)", "false kt.Sprite"},
        {"check('usertype', false, 'kt.Node', {})", "false kt.Node"},
        {"check('usertype', false, 'kt.Node', io.stdout)", "false kt.Node"},
        {"check('usertable', false, 'kt.Node', kt.Node)", "true "},
        {"check('usertable', false, 'const kt.Node', kt.Node)", "true "},
        {"check('usertable', false, 'kt.Node', kt.Sprite)", "false kt.Node"},
        {"check('number', false, nil, nil)", "false number"},
        {"check('number', false, nil, '12')", "true "},
        {"check('number', false, nil, 'x')", "false number"},
        {"check('string', false, nil, 5)", "true "},
        {"check('string', false, nil, nil)", "true "},
        {"check('string', false, nil, {})", "false string"},
        {"check('boolean', false, nil, nil)", "true "},
        {"check('boolean', false, nil, 0)", "false boolean"},
        {"check('table', false, nil, nil)", "false table"},
        {"check('table', true, nil)", "true "},
        {"check('valuenil', false, nil, nil)", "true value"},
        {"check('valuenil', false, nil, 1)", "false "},
        {"check('valuenil', false, nil)", "false "},
        {"check('noobj', false, nil)", "true "},
        {"check('noobj', false, nil, nil)", "false [no object]"},
    };
    for (const Case& c : cases) {
        std::string expr = std::string("(function() local ok, t = ") + c.call + " return tostring(ok) .. ' ' .. t end)()";
        EXPECT_EQ(eval(expr), c.expected) << c.call;
    }
}

TEST_F(LbindTest, ConversionsAndTypeNames)
{
    run("n = kt.Node.create()");
    EXPECT_EQ(eval("lbind.type(1)"), "number");
    EXPECT_EQ(eval("lbind.type()"), "[no object]");
    EXPECT_EQ(eval("lbind.type(kt.Node)"), "class kt.Node");
    EXPECT_EQ(eval("lbind.type({})"), "table");
    EXPECT_EQ(eval("lbind.type(io.stdout)"), "[undefined]");
    EXPECT_EQ(eval("lbind.type(newproxy())"), "userdata");
    EXPECT_EQ(eval("lbind.type(1, n)"), "kt.Node");

    lua_getglobal(L, "io");
    lua_getfield(L, -1, "stdout");
    // A userdata of another kind is never read as a native pointer.
    EXPECT_EQ(lbind_tousertype(L, -1, nullptr), nullptr);
    lua_settop(L, 0);
    lua_pushnumber(L, 3.5);
    lua_pushstring(L, "7");
    lua_newtable(L);
    lua_pushnumber(L, 9);
    lua_rawseti(L, -2, 2);
    EXPECT_EQ(lbind_tonumber(L, 1, 0), 3.5);
    EXPECT_EQ(lbind_tonumber(L, 9, 42), 42);
    EXPECT_STREQ(lbind_tostring(L, 1, nullptr), "3.5");
    EXPECT_EQ(lbind_tostring(L, 3, nullptr), nullptr);
    EXPECT_STREQ(lbind_tostring(L, 9, "def"), "def");
    EXPECT_EQ(lbind_toboolean(L, 3, 0), 1);
    EXPECT_EQ(lbind_tofieldnumber(L, 3, 2, -1), 9);
    EXPECT_EQ(lbind_tofieldnumber(L, 3, 1, -1), -1);
    int marker = 0;
    lua_pushlightuserdata(L, &marker);
    EXPECT_EQ(lbind_touserdata(L, 4, nullptr), &marker);
    EXPECT_EQ(lbind_tousertype(L, 4, nullptr), nullptr);
    lua_settop(L, 0);
}

TEST_F(LbindTest, ErrorTexts)
{
    run("n = kt.Node.create()");
    // Argument forms, with the provided type named as the binding core names it.
    EXPECT_EQ(eval("select(2, pcall(raise, 0, 'kt.Ref', '#ferror in function \\'registerScriptHandler\\'.', false, {}))"),
              "error in function 'registerScriptHandler'.\n     argument #5 is 'table'; 'kt.Ref' expected.\n");
    EXPECT_EQ(eval("select(2, pcall(raise, 0, 'kt.Ref', '#fbad.', false, kt.Node))"),
              "bad.\n     argument #5 is 'class kt.Node'; 'kt.Ref' expected.\n");
    EXPECT_EQ(eval("select(2, pcall(raise, 0, 'number', '#vbad value.', false, 'x'))"),
              "bad value.\n     value is 'string'; 'number' expected.\n");
    EXPECT_EQ(eval("select(2, pcall(raise, 0, 'number', '#fbad.', true, 'x'))"),
              "bad.\n     argument #5 is array of 'string'; array of 'number' expected.\n");
    EXPECT_EQ(eval("select(2, pcall(raise, 0, 'number', '#vbad.', true, 'x'))"),
              "bad.\n     value is array of 'string'; array of 'number' expected.\n");
    // Verbatim, never a format; an unknown marker raises nothing.
    EXPECT_EQ(eval("select(2, pcall(raise, 0, 'x', '100%s done %d', false, 1))"), "100%s done %d");
    EXPECT_EQ(eval("select(2, pcall(raise, 0, 'x', '#qwhatever', false, 1))"), "no error");

    // Through a bound method.
    EXPECT_EQ(eval("select(2, pcall(n.add, n, 'x', 2))"),
              "error in function 'add'.\n     argument #2 is 'string'; 'number' expected.\n");
    EXPECT_EQ(eval("select(2, pcall(n.add, n, 1, 2, 3))"),
              "error in function 'add'.\n     argument #4 is 'number'; '[no object]' expected.\n");
    EXPECT_EQ(eval("select(2, pcall(kt.Node.add, io.stdout, 1, 2))"),
              "error in function 'add'.\n     argument #1 is '[undefined]'; 'kt.Node' expected.\n");
    EXPECT_EQ(eval("select(2, pcall(kt.Sprite.getFrame, n))"),
              "error in function 'getFrame'.\n     argument #1 is 'kt.Node'; 'kt.Sprite' expected.\n");
}

TEST_F(LbindTest, PeersHoldScriptFields)
{
    auto* node = new TNode();
    setGlobal("n", node, "kt.Node");
    EXPECT_EQ(run("n.score = 5"), "");
    setGlobal("again", node, "kt.Node");
    EXPECT_EQ(eval("again.score"), "5");
    EXPECT_EQ(eval("lbind.getpeer(n).score"), "5");
    EXPECT_EQ(run("lbind.setpeer(n, nil)"), "");
    EXPECT_EQ(eval("n.score"), "nil");
    EXPECT_EQ(eval("lbind.getpeer(n)"), "nil");
    EXPECT_EQ(run("lbind.setpeer(n, {tag = 'x'})"), "");
    EXPECT_EQ(eval("n.tag"), "x");
    // Script fields do not hide the class's methods unless they are set; a
    // field of the method's name does.
    EXPECT_EQ(eval("n:getX()"), "0");
    EXPECT_EQ(run("n.getX = function() return 99 end"), "");
    EXPECT_EQ(eval("n:getX()"), "99");
    EXPECT_EQ(eval("again:getX()"), "99");
    EXPECT_EQ(eval("select(2, pcall(lbind.setpeer, {}, {}))"), "Invalid argument #1 to setpeer: userdata expected.");
    node->release();
}

TEST_F(LbindTest, AccessorsAndOperators)
{
    // Accessors in ".get"/".set", an indexer, and an addition.
    luaL_getmetatable(L, "kt.Node");
    lua_newtable(L);
    lua_pushcfunction(L, node_get_x);
    lua_setfield(L, -2, "x");
    lua_setfield(L, -2, ".get");
    lua_newtable(L);
    lua_pushcfunction(L, node_set_x);
    lua_setfield(L, -2, "x");
    lua_setfield(L, -2, ".set");
    lua_pop(L, 1);
    EXPECT_EQ(run("rawset(kt.Node, '.geti', function(o, k) return k * 10 end)"
                  "rawset(kt.Node, '.add', function(a, b) return a.x + b.x end)"
                  "s = kt.Sprite.create(); t = kt.Sprite.create(); s.x = 4; t.x = 3"),
              "");
    EXPECT_EQ(eval("s:getX()"), "4");  // the setter wrote the native field
    EXPECT_EQ(eval("lbind.getpeer(s)"), "nil");
    EXPECT_EQ(eval("s[3]"), "30");
    EXPECT_EQ(eval("s + t"), "7");
    EXPECT_EQ(eval("select(2, pcall(function() return s - t end))"),
              "Attempt to perform operation on an invalid operand");
    EXPECT_EQ(eval("s == t"), "false");
    EXPECT_EQ(eval("s == s"), "true");
    EXPECT_EQ(eval("select(2, pcall(kt.Node))"), "Attempt to call a non-callable object.");
    EXPECT_EQ(run("rawset(kt.Node, '.call', function(cls, a) return a * 2 end)"), "");
    EXPECT_EQ(eval("kt.Node(21)"), "42");
    // New keys on class tables are stored directly, at any depth of base classes.
    EXPECT_EQ(run("kt.Sprite.extra = 1; kt.Node.more = 2"), "");
    EXPECT_EQ(eval("rawget(kt.Sprite, 'extra') + rawget(kt.Node, 'more')"), "3");
}

TEST_F(LbindTest, CastOnlyToWhatTheObjectIs)
{
    run("n = kt.Node.create(); s = kt.Sprite.create(); lab = kt.Sprite.create()");
    EXPECT_EQ(eval("lbind.cast(nil, 'kt.Node')"), "nil");
    EXPECT_EQ(eval("lbind.cast(s)"), "nil");
    // Up: the same userdata, keeping its more derived type.
    EXPECT_EQ(eval("rawequal(lbind.cast(s, 'kt.Node'), s)"), "true");
    EXPECT_EQ(eval("lbind.type(lbind.cast(s, 'kt.Ref'))"), "kt.Sprite");
    // Down or across to a type the object is not: refused.
    EXPECT_EQ(eval("lbind.cast(n, 'kt.Sprite')"), "nil");
    EXPECT_EQ(eval("lbind.cast(s, 'kt.Label')"), "nil");
    EXPECT_EQ(eval("lbind.cast(s, 'kt.NoSuchType')"), "nil");
    EXPECT_EQ(eval("lbind.type(n)"), "kt.Node");

    // A light userdata: only when its object is known under a fitting type.
    auto* sprite = new TSprite();
    setGlobal("known", sprite, "kt.Sprite");
    lua_pushlightuserdata(L, sprite);
    lua_setglobal(L, "light");
    int stranger = 0;
    lua_pushlightuserdata(L, &stranger);
    lua_setglobal(L, "unknown");
    EXPECT_EQ(eval("rawequal(lbind.cast(light, 'kt.Node'), known)"), "true");
    EXPECT_EQ(eval("lbind.cast(light, 'kt.Label')"), "nil");
    EXPECT_EQ(eval("lbind.cast(unknown, 'kt.Node')"), "nil");

    // The cache lies in the class tables: with a script's entry under the
    // address, the object there is not taken for what that entry is.
    auto* node = new TNode();
    setGlobal("plain", node, "kt.Node");
    lua_pushlightuserdata(L, node);
    lua_setglobal(L, "lightPlain");
    EXPECT_EQ(run("kt.Node.lbind_ubox[lightPlain] = known"), "");
    EXPECT_EQ(eval("lbind.cast(lightPlain, 'kt.Sprite')"), "nil");
    EXPECT_EQ(eval("lbind.type(plain)"), "kt.Node");
    EXPECT_EQ(eval("lbind.cast(lightPlain, 'kt.Node')"), "nil");
    sprite->release();
    node->release();
}

TEST_F(LbindTest, OwnershipAndCollector)
{
    lbind_usertype(L, "kt.Blob");
    lbind_module(L, nullptr, 0);
    lbind_beginmodule(L, nullptr);
    lbind_beginmodule(L, "kt");
    lbind_cclass(L, "Blob", "kt.Blob", "", blob_collector);
    lbind_endmodule(L);
    lbind_endmodule(L);
    lbind_usertype(L, "kt.Plain");
    lbind_beginmodule(L, nullptr);
    lbind_beginmodule(L, "kt");
    lbind_cclass(L, "Plain", "kt.Plain", "", nullptr);
    lbind_endmodule(L);
    lbind_endmodule(L);

    g_collected = 0;
    auto* blob = static_cast<Blob*>(std::malloc(sizeof(Blob)));
    lbind_pushusertype(L, blob, "kt.Blob");
    lua_setglobal(L, "b");
    static Blob plain{1};
    lbind_pushusertype(L, &plain, "kt.Plain");
    lua_setglobal(L, "p");
    run("n = kt.Node.create()");

    EXPECT_EQ(eval("lbind.takeownership(b)"), "true");
    EXPECT_EQ(eval("lbind.takeownership(b)"), "false");
    EXPECT_EQ(eval("lbind.releaseownership(b)"), "true");
    EXPECT_EQ(eval("lbind.releaseownership(b)"), "false");
    // Engine objects and types without a collector are never owned by Lua.
    EXPECT_EQ(eval("lbind.takeownership(n)"), "false");
    EXPECT_EQ(eval("lbind.takeownership(p)"), "false");
    EXPECT_EQ(eval("lbind.takeownership(1)"), "false");

    EXPECT_EQ(eval("lbind.takeownership(b)"), "true");
    run("b = nil; collectgarbage(); collectgarbage()");
    EXPECT_EQ(g_collected, 1);

    // An owned object whose script fields lead back to it is collected all
    // the same.
    auto* cyclic = static_cast<Blob*>(std::malloc(sizeof(Blob)));
    lbind_pushusertype(L, cyclic, "kt.Blob");
    lua_setglobal(L, "c");
    EXPECT_EQ(eval("lbind.takeownership(c)"), "true");
    EXPECT_EQ(run("c.me = c; c.get = function() return c end"), "");
    EXPECT_EQ(eval("rawequal(c:get(), c.me)"), "true");
    run("c = nil; collectgarbage(); collectgarbage()");
    EXPECT_EQ(g_collected, 2);
    // The fields of a live object outlast collections.
    EXPECT_EQ(run("p.tag = {'x'}; collectgarbage(); collectgarbage()"), "");
    EXPECT_EQ(eval("p.tag[1]"), "x");

    // A collector a script gave the class, then took away again: the owned
    // object is let go at collection, never freed by guesswork.
    static Blob loose{2};
    lbind_pushusertype(L, &loose, "kt.Plain");
    lua_setglobal(L, "l");
    EXPECT_EQ(run("kt.Plain['.collector'] = function() end"), "");
    EXPECT_EQ(eval("lbind.takeownership(l)"), "true");
    EXPECT_EQ(run("kt.Plain['.collector'] = nil; l = nil; collectgarbage(); collectgarbage()"), "");
    EXPECT_EQ(loose.value, 2);
}

TEST_F(LbindTest, ForeignUserdataIsNeverReadAsAnObject)
{
    auto* node = new TNode();
    node->x = 1;
    setGlobal("n", node, "kt.Node");
    // Userdata of other kinds whose bytes are the live object's pointer: a
    // byte stream (a 32-bit count, then the bytes), a block the size of ours,
    // and the same under a foreign metatable.
    TNode* pointer = node;
    unsigned char stream[4 + sizeof pointer];
    uint32_t count = sizeof pointer;
    std::memcpy(stream, &count, 4);
    std::memcpy(stream + 4, &pointer, sizeof pointer);
    pushBytes(L, stream, sizeof stream);
    lua_setglobal(L, "stream");
    pushBytes(L, &pointer, sizeof pointer);
    lua_setglobal(L, "bare");
    pushBytes(L, &pointer, sizeof pointer);
    lua_newtable(L);
    lua_setmetatable(L, -2);
    lua_setglobal(L, "foreign");
    // A block too small for a pointer under a class table as its metatable
    // (native code or the debug library can do that): it passes the class
    // check but holds no pointer to read.
    const unsigned char ones[4] = {0xff, 0xff, 0xff, 0xff};
    pushBytes(L, ones, sizeof ones);
    luaL_getmetatable(L, "kt.Node");
    lua_setmetatable(L, -2);
    lua_setglobal(L, "short");

    struct Case {
        const char* call;
        const char* expected;
    } cases[] = {
        {"n:add(1, 2)", "4"},
        {"select(2, pcall(kt.Node.add, stream, 1, 2))",
         "error in function 'add'.\n     argument #1 is 'userdata'; 'kt.Node' expected.\n"},
        {"select(2, pcall(kt.Node.add, bare, 1, 2))",
         "error in function 'add'.\n     argument #1 is 'userdata'; 'kt.Node' expected.\n"},
        {"select(2, pcall(kt.Node.add, foreign, 1, 2))",
         "error in function 'add'.\n     argument #1 is '[undefined]'; 'kt.Node' expected.\n"},
        {"select(2, pcall(kt.Node.add, short, 1, 2))", "invalid 'self' in function 'add'"},
        {"lbind.isnull(short)", "true"},
        {"lbind.isnull(n)", "false"},
        {"lbind.cast(bare, 'kt.Node')", "nil"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(eval(c.call), c.expected) << c.call;
    }
    for (const char* name : {"stream", "bare", "foreign", "short"}) {
        lua_getglobal(L, name);
        EXPECT_EQ(lbind_tousertype(L, 1, nullptr), nullptr) << name;
        lua_settop(L, 0);
    }
    node->release();
}

TEST_F(LbindTest, ObjectsHeldByTheRootKeepTheirCurrentType)
{
    auto* sprite = new TSprite();
    lbind_pushusertype_and_addtoroot(L, sprite, "kt.Node");
    const void* box = lua_touserdata(L, -1);
    lua_setglobal(L, "a");
    // Pushes through the root refresh what it knows of the object, the
    // others change its metatable behind it.
    struct Step {
        const char* pushAs;
        bool toRoot;
        const char* type;
        const char* expected;
    } steps[] = {
        {nullptr, false, "kt.Node", "true "},
        {nullptr, false, "kt.Sprite", "false kt.Sprite"},
        {"kt.Sprite", false, "kt.Sprite", "true "},  // upgraded in place
        {"kt.Sprite", true, "kt.Ref", "true "},
        {"kt.Label", false, "kt.Label", "true "},  // across: the metatable is replaced
        {nullptr, false, "kt.Sprite", "false kt.Sprite"},
        {nullptr, false, "kt.Node", "true "},
    };
    for (const Step& step : steps) {
        if (step.pushAs != nullptr && step.toRoot) {
            lbind_pushusertype_and_addtoroot(L, sprite, step.pushAs);
            lua_pop(L, 1);
        } else if (step.pushAs != nullptr) {
            lbind_pushusertype(L, sprite, step.pushAs);
            lua_pop(L, 1);
        }
        std::string call = std::string("check('usertype', false, '") + step.type + "', a)";
        EXPECT_EQ(eval("(function() local ok, t = " + call + " return tostring(ok) .. ' ' .. t end)()"),
                  step.expected)
            << (step.pushAs ? step.pushAs : "-") << " " << step.type;
    }
    EXPECT_EQ(eval("rawequal(a, lbind.cast(a, 'kt.Node'))"), "true");

    // Let go by the root and collected: a block of another kind that takes
    // its address is not taken for the object.
    lbind_remove_value_from_root(L, sprite);
    run("a = nil");
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    ASSERT_TRUE(lua_checkstack(L, 600));
    bool reused = false;
    for (int i = 0; i < 512 && !reused; ++i) {
        TSprite* pointer = sprite;
        pushBytes(L, &pointer, sizeof pointer);
        reused = lua_touserdata(L, -1) == box;
    }
    ASSERT_TRUE(reused) << "no userdata took the collected object's address";
    lbind_Error err{0, 0, nullptr};
    int top = lua_gettop(L);
    EXPECT_EQ(lbind_tousertype(L, top, nullptr), nullptr);
    EXPECT_EQ(lbind_isusertype(L, top, "kt.Node", 0, &err), 0);
    EXPECT_FALSE(lbind_value_isa(L, top, "kt.Node"));
    lua_settop(L, 0);
    sprite->release();
}
