// Conversions between Lua values and engine values, through a real LuaJIT state.

#include "lbind_fixture.h"

#include "kite/scripting/host/LuaBasicConversions.h"
#include "kite/scripting/host/LuaValue.h"

#include <GLES2/gl2.h>

#include <cmath>
#include <climits>

using namespace lbindtest;
using kite::Value;

namespace {

// Declared without Ref, but a Ref at run time.
class Console {
public:
    // The virtual destructor makes Console polymorphic, so the run-time class behind a Console
    // pointer can be looked up; without a virtual member that would not be possible.
    virtual ~Console() = default;
};
// Console and Ref are separate bases here, so reaching the Ref from a Console pointer takes a
// run-time cast, not a plain upcast.
class RefConsole : public Console, public kite::Ref {};
// Polymorphic like Console but with no Ref behind it, for the case where a pushed object has no id
// to be tied to.
class PlainService {
public:
    virtual ~PlainService() = default;
};

} // namespace

// Each test leaves its pushed values on the fixture's state L until it calls lua_settop(L, 0), and
// several checks depend on the exact slot numbers that result.
class ConversionsTest : public LuaFixture {
protected:
    // Pushes the value of a Lua expression; returns its stack index.
    int push(const std::string& expr)
    {
        std::string code = "return " + expr;
        EXPECT_EQ(luaL_loadstring(L, code.c_str()), 0) << expr;
        // Asking for one result makes a successful call leave exactly one slot, whatever the
        // expression returns.
        EXPECT_EQ(lua_pcall(L, 0, 1, 0), 0) << expr;
        // An absolute index stays valid while a converter pushes fields of its own. Calls without
        // a reset in between give 1, 2, 3 and so on.
        return lua_gettop(L);
    }

    // Sets the global `v` to the value on top of the stack (popping it).
    void setV() { lua_setglobal(L, "v"); }
};

TEST_F(ConversionsTest, Scalars)
{
    // Expected results: fractions are cut toward zero, out-of-range numbers clamp to the int
    // limits, NaN gives 0 and numeric strings count as numbers. The value -7 marks input that must
    // be refused.
    struct IntCase {
        const char* expr;
        bool ok;
        int value;
    } ints[] = {
        {"3.9", true, 3},         {"-3.9", true, -3},         {"'12'", true, 12},
        {"1e12", true, INT_MAX},  {"-1e12", true, INT_MIN},   {"0/0", true, 0},
        {"{}", false, -7},        {"nil", false, -7},         {"'x'", false, -7},
    };
    for (const IntCase& c : ints) {
        int out = -7;
        int idx = push(c.expr);
        EXPECT_EQ(luaval_to_int32(L, idx, &out), c.ok) << c.expr;
        // On refusal this also proves that the output was not written, since it must still hold
        // the -7 set above.
        EXPECT_EQ(out, c.value) << c.expr;
        lua_settop(L, 0);
    }
    int untouched = -7;
    EXPECT_FALSE(luaval_to_int32(L, 3, &untouched));  // absent
    EXPECT_FALSE(luaval_to_int32(nullptr, 1, &untouched));
    EXPECT_EQ(untouched, -7);

    // These five pushes fill slots 1 to 5, and the unsigned, long and ssize checks below address
    // them by number.
    push("-5");
    push("5e9");
    push("7.8");
    push("70000");
    push("-1");
    unsigned int u = 1;
    EXPECT_TRUE(luaval_to_uint32(L, 1, &u));
    // The 32-bit conversion clamps at both ends: -5 becomes 0 and 5e9 becomes UINT_MAX.
    EXPECT_EQ(u, 0u);
    EXPECT_TRUE(luaval_to_uint32(L, 2, &u));
    EXPECT_EQ(u, UINT_MAX);
    EXPECT_TRUE(luaval_to_uint32(L, 3, &u));
    EXPECT_EQ(u, 7u);
    uint16_t s = 0;
    EXPECT_TRUE(luaval_to_uint16(L, 4, &s));
    // The 16-bit conversion keeps the low bits where the 32-bit one clamps: 70000 - 65536 = 4464,
    // and -1 becomes 65535.
    EXPECT_EQ(s, 70000 & 0xFFFF);
    EXPECT_TRUE(luaval_to_uint16(L, 5, &s));
    EXPECT_EQ(s, 0xFFFF);
    long l = 0;
    ssize_t z = 0;
    EXPECT_TRUE(luaval_to_long(L, 3, &l));
    EXPECT_EQ(l, 7);
    EXPECT_TRUE(luaval_to_ssize(L, 2, &z));
    // The ssize conversion has the int range, so 5e9 clamps to INT_MAX even where ssize_t is 64
    // bits wide.
    EXPECT_EQ(z, INT_MAX);
    lua_settop(L, 0);

    bool b = true;
    push("nil");
    push("true");
    push("0");
    // nil is accepted as false, which is why b starts as true: the call has to overwrite it.
    EXPECT_TRUE(luaval_to_boolean(L, 1, &b));
    EXPECT_FALSE(b);
    EXPECT_TRUE(luaval_to_boolean(L, 2, &b));
    EXPECT_TRUE(b);
    // Only the number reading accepts the 0 in slot 3; the boolean one refuses it, although Lua
    // itself would treat 0 as true.
    EXPECT_FALSE(luaval_to_boolean(L, 3, &b));
    double d = 0;
    EXPECT_TRUE(luaval_to_number(L, 3, &d));
    EXPECT_FALSE(luaval_to_number(L, 1, &d));
    lua_settop(L, 0);

    std::string text = "old";
    push("nil");
    push("12");
    push("'a\\0b'");
    push("{}");
    EXPECT_TRUE(luaval_to_std_string(L, 1, &text));
    // nil succeeds as an empty string and replaces the old text, so a caller cannot tell nil from
    // '' by the result.
    EXPECT_EQ(text, "");
    EXPECT_TRUE(luaval_to_std_string(L, 2, &text));
    EXPECT_EQ(text, "12");
    EXPECT_EQ(lua_type(L, 2), LUA_TSTRING);  // converted in its slot too
    EXPECT_TRUE(luaval_to_std_string(L, 3, &text));
    // The explicit length 3 keeps the embedded zero byte on the C++ side; built from the literal
    // alone, the string would end after "a".
    EXPECT_EQ(text, std::string("a\0b", 3));
    EXPECT_FALSE(luaval_to_std_string(L, 4, &text));
    lua_settop(L, 0);
}

TEST_F(ConversionsTest, NamedFieldTables)
{
    kite::Vec2 p(9, 9);
    // Starting from (9, 9) shows that the missing x is written as 0 and does not keep its former
    // value.
    EXPECT_TRUE(luaval_to_vec2(L, push("{y = 2}"), &p));
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 2);
    EXPECT_FALSE(luaval_to_vec2(L, push("'1,2'"), &p));
    // Fields are read with metamethods honoured, so an empty table whose __index returns 5 is a
    // valid vector.
    EXPECT_TRUE(luaval_to_vec2(L, push("setmetatable({}, {__index = function() return 5 end})"), &p));
    EXPECT_EQ(p.x, 5);
    // A field that is no number does not fail the conversion: 'abc' reads as 0, while '3' is
    // converted to 3.
    EXPECT_TRUE(luaval_to_vec2(L, push("{x = 'abc', y = '3'}"), &p));
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 3);
    EXPECT_TRUE(luaval_to_vec2(L, push("{x = 1e300}"), &p));
    // 1e300 is far above the largest float, about 3.4e38, so narrowing from Lua's double gives
    // infinity and the call still succeeds.
    EXPECT_TRUE(std::isinf(p.x));

    // A field of its own is read as it stands; only a missing one asks __index.
    EXPECT_TRUE(luaval_to_vec2(L, push("setmetatable({x = 1}, {__index = function() return 7 end})"), &p));
    EXPECT_EQ(p.x, 1);
    EXPECT_EQ(p.y, 7);

    kite::Color4B c4;
    EXPECT_TRUE(luaval_to_color4b(L, push("{r = 300, g = -1}"), &c4));
    // Colour bytes wrap instead of clamping: 300 - 256 = 44 and -1 becomes 255. The missing b and
    // a are 0, so a colour given without alpha is fully transparent.
    EXPECT_EQ(c4.r, 44);
    EXPECT_EQ(c4.g, 255);
    EXPECT_EQ(c4.b, 0);
    EXPECT_EQ(c4.a, 0);
    kite::Color3B c3;
    EXPECT_TRUE(luaval_to_color3b(L, push("{r = 256, g = 12.9, b = 255}"), &c3));
    // 256 wraps to 0, and 12.9 loses its fraction.
    EXPECT_EQ(c3.r, 0);
    EXPECT_EQ(c3.g, 12);
    EXPECT_EQ(c3.b, 255);
    kite::Color4F c4f;
    EXPECT_TRUE(luaval_to_color4f(L, push("{r = 0.5, a = 1}"), &c4f));
    EXPECT_EQ(c4f.r, 0.5f);
    EXPECT_EQ(c4f.a, 1.0f);

    kite::Vec3 v3;
    kite::Vec4 v4;
    kite::Size sz;
    kite::Rect rc;
    EXPECT_TRUE(luaval_to_vec3(L, push("{x = 1, y = 2, z = 3}"), &v3));
    EXPECT_EQ(v3.z, 3);
    EXPECT_TRUE(luaval_to_vec4(L, push("{w = 4}"), &v4));
    EXPECT_EQ(v4.w, 4);
    EXPECT_EQ(v4.x, 0);
    EXPECT_TRUE(luaval_to_size(L, push("{width = 5, height = 6}"), &sz));
    EXPECT_EQ(sz.width, 5);
    EXPECT_EQ(sz.height, 6);
    EXPECT_TRUE(luaval_to_rect(L, push("{x = 1, y = 2, width = 3, height = 4}"), &rc));
    // The Lua table is flat, while the engine type splits it: x and y go to origin, width and
    // height to size.
    EXPECT_EQ(rc.origin.y, 2);
    EXPECT_EQ(rc.size.width, 3);
    EXPECT_FALSE(luaval_to_rect(L, push("nil"), &rc));
    lua_settop(L, 0);

    // Pushed and read back: every member under its own key.
    kite::AffineTransform t{1, 2, 3, 4, 5, 6};
    affinetransform_to_luaval(L, t);
    kite::AffineTransform back{};
    // The index is relative to the top here, so the reader must still find the table after pushing
    // fields above it.
    EXPECT_TRUE(luaval_to_affinetransform(L, -1, &back));
    EXPECT_EQ(back.a, 1);
    EXPECT_EQ(back.b, 2);
    EXPECT_EQ(back.c, 3);
    EXPECT_EQ(back.d, 4);
    EXPECT_EQ(back.tx, 5);
    EXPECT_EQ(back.ty, 6);
    // Pops the table that was pushed and read back, which also makes its keys reachable from Lua
    // for the check by name.
    setV();
    EXPECT_EQ(run("assert(v.a == 1 and v.b == 2 and v.c == 3 and v.d == 4 and v.tx == 5 and v.ty == 6)"), "");

    vec2_to_luaval(L, kite::Vec2(1.5f, -2));
    setV();
    EXPECT_EQ(eval("v.x .. ',' .. v.y"), "1.5,-2");
    vec3_to_luaval(L, kite::Vec3(1, 2, 3));
    setV();
    EXPECT_EQ(eval("v.x + v.y + v.z"), "6");
    vec4_to_luaval(L, kite::Vec4(1, 2, 3, 4));
    setV();
    EXPECT_EQ(eval("v.w"), "4");
    size_to_luaval(L, kite::Size(7, 8));
    setV();
    EXPECT_EQ(eval("v.width .. ',' .. v.height"), "7,8");
    rect_to_luaval(L, kite::Rect(1, 2, 3, 4));
    setV();
    EXPECT_EQ(eval("v.x .. v.y .. v.width .. v.height"), "1234");
    color3b_to_luaval(L, kite::Color3B(255, 0, 128));
    setV();
    EXPECT_EQ(eval("v.r .. ',' .. v.g .. ',' .. v.b"), "255,0,128");
    color4b_to_luaval(L, kite::Color4B(1, 2, 3, 250));
    setV();
    EXPECT_EQ(eval("v.a"), "250");
    color4f_to_luaval(L, kite::Color4F(0.25f, 0, 0, 1));
    setV();
    EXPECT_EQ(eval("v.r .. ',' .. v.a"), "0.25,1");
    blendfunc_to_luaval(L, kite::BlendFunc{GL_ONE, GL_ONE_MINUS_SRC_ALPHA});
    setV();
    // GL_ONE is 1 and GL_ONE_MINUS_SRC_ALPHA is 0x0303, which is 771.
    EXPECT_EQ(eval("v.src .. ',' .. v.dst"), "1,771");
    vec2_to_luaval(nullptr, kite::Vec2());  // nothing to push into
}

TEST_F(ConversionsTest, Arrays)
{
    kite::Mat4 m;
    // The four elements past 16 are ignored and do not make the table invalid. Lua element i + 1
    // lands in m[i].
    EXPECT_TRUE(luaval_to_mat4(L, push("{1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20}"), &m));
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(m.m[i], i + 1);
    }
    kite::Mat4 partial;  // identity
    EXPECT_TRUE(luaval_to_mat4(L, push("{7, 'x', 9}"), &partial));
    EXPECT_EQ(partial.m[0], 7);
    EXPECT_EQ(partial.m[1], 0);
    EXPECT_EQ(partial.m[2], 9);
    // The table has no sixth element, so m[5] keeps the 1 of the identity matrix. Callers must
    // therefore pass an initialized matrix.
    EXPECT_EQ(partial.m[5], 1);
    EXPECT_FALSE(luaval_to_mat4(L, push("5"), &partial));
    mat4_to_luaval(L, m);
    setV();
    EXPECT_EQ(eval("#v .. ',' .. v[1] .. ',' .. v[16]"), "16,1,16");

    kite::Vec2* points = nullptr;
    int count = -1;
    // An empty table succeeds without an allocation and leaves both outputs alone, so the caller
    // has to set them before the call.
    EXPECT_TRUE(luaval_to_array_of_vec2(L, push("{}"), &points, &count));
    EXPECT_EQ(points, nullptr);
    EXPECT_EQ(count, -1);
    // One element that is no table fails the whole array, and no buffer is handed out that would
    // need freeing.
    EXPECT_FALSE(luaval_to_array_of_vec2(L, push("{{x = 1}, 5}"), &points, &count));
    EXPECT_EQ(points, nullptr);
    // A table whose length claims far more than it holds.
    EXPECT_FALSE(luaval_to_array_of_vec2(
        L, push("(function() local t = {} for i = 0, 30 do t[2^i] = {x = 1} end return t end)()"), &points,
        &count));
    EXPECT_TRUE(luaval_to_array_of_vec2(L, push("{{x = 1, y = 2}, {y = 4}}"), &points, &count));
    // Stops the test here on null, since the checks below read through the pointer.
    ASSERT_NE(points, nullptr);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(points[0].y, 2);
    EXPECT_EQ(points[1].x, 0);
    EXPECT_EQ(points[1].y, 4);
    // On success the caller owns the buffer and must free it with delete[].
    delete[] points;
    lua_settop(L, 0);

    std::vector<std::string> strings;
    EXPECT_TRUE(luaval_to_std_vector_string(L, push("{'a', 2, {}, 'c'}"), &strings));
    // Unlike the Vec2 array, a string list skips what it cannot convert: {} is dropped, the number
    // 2 becomes "2", and 'c' moves up to the third place.
    EXPECT_EQ(strings, (std::vector<std::string>{"a", "2", "c"}));
    EXPECT_FALSE(luaval_to_std_vector_string(L, 9, &strings));
    std::vector<int> ints;
    EXPECT_TRUE(luaval_to_std_vector_int(L, push("{1.9, 'x', -2.5, '4'}"), &ints));
    // 'x' is skipped, 1.9 and -2.5 are cut toward zero to 1 and -2, and '4' is read as a number.
    EXPECT_EQ(ints, (std::vector<int>{1, -2, 4}));
    EXPECT_FALSE(luaval_to_std_vector_int(L, push("'1'"), &ints));
    // Lengths beyond the cap are refused (and logged) without walking them.
    cpp_log_take();
    // Drops the three values read above, so that the emptiness check after the refusal means
    // something.
    ints.clear();
    EXPECT_FALSE(luaval_to_std_vector_int(
        L, push("(function() local t = {} for i = 1, " + std::to_string(kLuaConversionMaxArrayLength + 1) +
                " do t[i] = 1 end return t end)()"),
        &ints));
    EXPECT_TRUE(ints.empty());
    auto logged = cpp_log_take();
    // The log was drained before the call, so the single entry belongs to the refusal.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].first, "error");
    lua_settop(L, 0);
    std_vector_string_to_luaval(L, {"x", "", "z"});
    setV();
    // The empty string still takes its place: the length is 3 and "z" stays at index 3.
    EXPECT_EQ(eval("#v .. v[1] .. v[3]"), "3xz");
}

TEST_F(ConversionsTest, ValueTrees)
{
    kite::ValueMap map;
    EXPECT_TRUE(luaval_to_valuemap(
        L, push("{a = 1, b = {1, 2}, c = {x = true}, [5] = 'z', f = print, [true] = 1}"), &map));
    // Of six pairs four remain: the function value and the pair with the boolean key are left out,
    // without failing the conversion.
    ASSERT_EQ(map.size(), 4u);
    // Numbers arrive as strings, so 1 becomes "1"; booleans keep their own type.
    EXPECT_EQ(map["a"].getType(), Value::Type::STRING);
    EXPECT_EQ(map["a"].asString(), "1");
    // The shape of a table picks its type: {1, 2} becomes a vector and {x = true} a map.
    ASSERT_EQ(map["b"].getType(), Value::Type::VECTOR);
    ASSERT_EQ(map["b"].asValueVector().size(), 2u);
    EXPECT_EQ(map["b"].asValueVector()[1].getType(), Value::Type::STRING);
    EXPECT_EQ(map["b"].asValueVector()[1].asString(), "2");
    ASSERT_EQ(map["c"].getType(), Value::Type::MAP);
    EXPECT_EQ(map["c"].asValueMap().at("x").getType(), Value::Type::BOOLEAN);
    EXPECT_TRUE(map["c"].asValueMap().at("x").asBool());
    // The numeric key 5 is stored under the string "5".
    EXPECT_EQ(map["5"].asString(), "z");
    // Only the source table is left, so the walk has popped the keys and values it pushed.
    EXPECT_EQ(lua_gettop(L), 1);
    EXPECT_FALSE(luaval_to_valuemap(L, push("'x'"), &map));

    // A table that contains itself: the part past the depth limit is left out.
    kite::ValueMap cyclic;
    EXPECT_TRUE(luaval_to_valuemap(L, push("(function() local t = {k = 'v'} t.self = t return t end)()"), &cyclic));
    EXPECT_EQ(cyclic["k"].asString(), "v");
    int depth = 0;
    const kite::ValueMap* level = &cyclic;
    // Each step goes one nested copy deeper, and the loop ends at the copy in which "self" was
    // left out.
    while (level->count("self")) {
        level = &level->at("self").asValueMap();
        ++depth;
    }
    EXPECT_LE(depth, kLuaConversionMaxDepth + 1);
    lua_settop(L, 0);

    kite::ValueVector vector;
    EXPECT_TRUE(luaval_to_valuevector(L, push("{1, 'x', print, true, {y = 2}}"), &vector));
    ASSERT_EQ(vector.size(), 4u);
    EXPECT_EQ(vector[0].asString(), "1");
    // The function is skipped and the vector closes up, so true is at index 2 rather than 3.
    EXPECT_EQ(vector[2].getType(), Value::Type::BOOLEAN);
    EXPECT_EQ(vector[3].asValueMap().at("y").asString(), "2");
    lua_settop(L, 0);

    kite::ValueVector args;
    push("nil");  // self
    push("3");
    push("nil");
    push("'s'");
    EXPECT_FALSE(luaval_variadic_to_valuevector(L, 0, &args));
    // The count covers the arguments after self, here slots 2 to 4. The nil among them is dropped,
    // which leaves "3" and "s"; a count of 0 is reported as failure.
    EXPECT_TRUE(luaval_variadic_to_valuevector(L, 3, &args));
    ASSERT_EQ(args.size(), 2u);
    EXPECT_EQ(args[1].asString(), "s");
    lua_settop(L, 0);

    kite::ValueVector out{Value(1), Value(), Value("x"), Value(2.5), Value(false)};
    valuevector_to_luaval(L, out);
    setV();
    // The empty Value is skipped when pushing, so five elements give a Lua array of four without a
    // hole.
    EXPECT_EQ(eval("#v .. ',' .. v[1] .. ',' .. v[2] .. ',' .. v[3] .. ',' .. tostring(v[4])"), "4,1,x,2.5,false");
    kite::ValueMap outMap{{"n", Value(kite::ValueVector{Value(1)})}, {"none", Value()}, {"s", Value("t")}};
    valuemap_to_luaval(L, outMap);
    setV();
    // An empty Value in a map leaves its key unset, which Lua sees as nil.
    EXPECT_EQ(eval("v.n[1] .. v.s .. tostring(v.none)"), "1tnil");
    kite::ValueMapIntKey intKeys{{3, Value("a")}, {-4, Value(true)}};
    valuemapintkey_to_luaval(L, intKeys);
    setV();
    // Integer keys are pushed as strings: v['3'] finds the entry, while v[3] is nil.
    EXPECT_EQ(eval("v['3'] .. tostring(v['-4']) .. tostring(v[3])"), "atruenil");
}

TEST_F(ConversionsTest, TablesReachedManyTimesAreReadWithinABound)
{
    // A table met twice is read twice: a small shared part arrives in full.
    kite::ValueMap shared;
    EXPECT_TRUE(luaval_to_valuemap(L, push("(function() local s = {x = 1} return {a = s, b = s} end)()"), &shared));
    EXPECT_EQ(shared["a"].asValueMap().at("x").asString(), "1");
    EXPECT_EQ(shared["b"].asValueMap().at("x").asString(), "1");
    lua_settop(L, 0);

    // Tables holding themselves (or the level below) twice would be read
    // 2^depth times: the conversion stops at the value bound and fails. A
    // small bound keeps the walk short (the default one behaves the same,
    // only later).
    struct BoundGuard {
        // The setter returns the bound it replaces, and the destructor puts that back however the
        // test ends, so the small bound does not leak into later tests.
        int previous = setLuaConversionMaxValues(4096);
        ~BoundGuard() { setLuaConversionMaxValues(previous); }
    } bound;
    EXPECT_EQ(luaConversionMaxValues(), 4096);
    // Level n of this tree would hold 2^n tables: 2 + 4 + ... + 2048 = 4094 after eleven levels,
    // so the twelfth goes past 4096.
    const char* const selfTwice = "(function() local t = {} t.a = t t.b = t return t end)()";
    kite::ValueMap map;
    EXPECT_FALSE(luaval_to_valuemap(L, push(selfTwice), &map));
    // Giving up in the middle of the walk must still unwind the stack down to the source table.
    EXPECT_EQ(lua_gettop(L), 1);
    lua_settop(L, 0);

    kite::ValueVector vector;
    // No cycle is needed to blow up: 40 levels that each hold the one below twice would be read as
    // 2^40 innermost tables.
    EXPECT_FALSE(luaval_to_valuevector(
        L, push("(function() local t = {} for i = 1, 40 do t = {t, t} end return t end)()"), &vector));
    EXPECT_EQ(lua_gettop(L), 1);
    lua_settop(L, 0);

    kite::ValueVector args;
    push("nil");  // self
    push(selfTwice);
    EXPECT_FALSE(luaval_variadic_to_valuevector(L, 1, &args));
    // Self and the one argument are still in place after the failure.
    EXPECT_EQ(lua_gettop(L), 2);
    lua_settop(L, 0);
}

TEST_F(ConversionsTest, EngineObjects)
{
    auto* sprite = new TSprite();
    object_to_luaval<TNode>(L, "kt.Node", sprite);
    setV();
    // The object was pushed as a TNode, yet its Lua type is that of the run-time class TSprite.
    EXPECT_EQ(eval("lbind.type(v)"), "kt.Sprite");
    EXPECT_EQ(sprite->luaID, static_cast<int>(sprite->objectID));
    object_to_luaval<TNode>(L, "kt.Node", nullptr);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);

    // Read back with the class check.
    TNode* node = nullptr;
    EXPECT_TRUE(luaval_to_object<TNode>(L, push("v"), "kt.Node", &node));
    EXPECT_EQ(node, sprite);
    EXPECT_FALSE(luaval_to_object<TNode>(L, push("5"), "kt.Node", &node));
    // The class check works downward too: a plain node is refused where a sprite is asked for.
    EXPECT_FALSE(luaval_to_object<TSprite>(L, push("kt.Node.create()"), "kt.Sprite", reinterpret_cast<TSprite**>(&node)));
    // nil is a valid null object and overwrites the pointer, whereas an absent index is refused
    // below.
    EXPECT_TRUE(luaval_to_object<TNode>(L, push("nil"), "kt.Node", &node));
    EXPECT_EQ(node, nullptr);
    EXPECT_FALSE(luaval_to_object<TNode>(L, 99, "kt.Node", &node));
    lua_settop(L, 0);

    // A class declared without Ref that is a Ref at run time is tied to its id.
    auto* console = new RefConsole();
    object_to_luaval<Console>(L, "kt.Node", console);
    lua_setglobal(L, "console");
    EXPECT_NE(console->luaID, 0);
    // Gives up the reference from new, which destroys the object. The Lua global survives and must
    // now report itself as null.
    console->release();
    EXPECT_EQ(eval("lbind.isnull(console)"), "true");
    PlainService service;
    object_to_luaval<PlainService>(L, "kt.Node", &service);
    EXPECT_EQ(lua_type(L, -1), LUA_TUSERDATA);
    lua_pop(L, 1);

    // Vectors: unregistered classes and nulls are skipped, the array stays dense.
    auto* plain = new TNode();
    // Placed between two registered objects, so that a gap in the pushed array would show.
    auto* unbound = new TUnbound();
    kite::Vector<TNode*> nodes;
    nodes.pushBack(plain);
    nodes.pushBack(unbound);
    nodes.pushBack(sprite);
    ktvector_to_luaval(L, nodes);
    setV();
    EXPECT_EQ(eval("#v .. lbind.type(v[1]) .. lbind.type(v[2])"), "2kt.Nodekt.Sprite");

    kite::Vector<TSprite*> sprites;
    // Only v[2] is a sprite. The plain node, the number, the table and io.stdout, a userdata that
    // is no engine object, are skipped.
    EXPECT_TRUE(luaval_to_ktvector(L, push("{v[1], v[2], 5, {}, io.stdout}"), &sprites));
    ASSERT_EQ(sprites.size(), 1);
    EXPECT_EQ(sprites.at(0), sprite);
    kite::Vector<TNode*> back;
    EXPECT_TRUE(luaval_to_ktvector(L, push("v"), &back));
    EXPECT_EQ(back.size(), 2);
    EXPECT_FALSE(luaval_to_ktvector(L, push("'v'"), &back));
    lua_settop(L, 0);

    unbound->release();
    plain->release();
    sprite->release();
}

TEST(LuaValue, CopiesOwnTheirPayload)
{
    using kite::LuaValue;
    auto* node = new TNode();
    {
        LuaValue object = LuaValue::ktobjectValue(node, "kt.Node");
        EXPECT_EQ(node->getReferenceCount(), 2u);
        kite::LuaValueDict dict{{"o", object}, {"s", LuaValue::stringValue("text")}};
        kite::LuaValueArray array{LuaValue::intValue(3), LuaValue::dictValue(dict)};
        LuaValue tree = LuaValue::arrayValue(array);
        // One reference comes from new and one from each holder, because every container copies
        // the value it is given: 1 + 4 = 5.
        EXPECT_EQ(node->getReferenceCount(), 5u);  // object, dict, array, tree

        LuaValue copy = tree;
        EXPECT_EQ(node->getReferenceCount(), 6u);
        const auto& inner = copy.arrayValue().back().dictValue();
        EXPECT_EQ(inner.at("s").stringValue(), "text");
        EXPECT_EQ(inner.at("o").getObjectTypename(), "kt.Node");
        // Different addresses show that the copy has its own nested strings instead of sharing
        // those of tree.
        EXPECT_NE(&inner.at("s").stringValue(), &tree.arrayValue().back().dictValue().at("s").stringValue());

        // The source lives inside the payload being replaced, so the assignment must secure the
        // new value before it frees the old one.
        copy = copy.arrayValue().front();  // assigned from its own content
        EXPECT_EQ(copy.getType(), kite::LuaValueType::INT);
        EXPECT_EQ(copy.intValue(), 3);
        // The replaced tree gave back its reference to the node, so the count drops from 6 to 5.
        EXPECT_EQ(node->getReferenceCount(), 5u);
        // A null C string is accepted and stored as an empty one.
        EXPECT_EQ(LuaValue::stringValue(nullptr).stringValue(), "");
        EXPECT_EQ(LuaValue::floatValue(0.5f).floatValue(), 0.5f);
        EXPECT_TRUE(LuaValue::booleanValue(true).booleanValue());
    }
    // With the holders gone at the end of the scope, only the reference from new remains.
    EXPECT_EQ(node->getReferenceCount(), 1u);
    node->release();
}
