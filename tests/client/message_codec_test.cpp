/*
 * Checks the conversion between Lua tables and a binary message format whose struct layouts are
 * declared from Lua through `trans.base.reg`. A struct travels as a 4-byte little-endian length
 * followed by its fields in declared order, with base structs written ahead of derived ones. Most
 * tests declare types, encode a Lua expression, compare the bytes with a hand-built expectation,
 * then decode into the global `d` and inspect it with `eval`. Decoding is bounded by a byte
 * budget, a nesting depth and a count of values, and those limits get tests of their own.
 * Declarations must come before use, and declaring a name twice adds fields, so type names are
 * kept distinct across the tests.
 */
#include "client/MessageCodec.h"
#include "client/NetDispatch.h"
#include "client/Stream.h"
#include "client/StreamUserdata.h"
#include "client/Trans.h"

#include "proto_bytes.h"
#include "client_lua_fixture.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Byte vectors are compared as text such as "9C 40", so a failed check prints both sequences in a
// readable form.
std::string hex(const std::vector<uint8_t>& v)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        if (i) out += ' ';
        out += digits[v[i] >> 4];
        out += digits[v[i] & 15];
    }
    return out;
}

} // namespace

// Gives the tests a Lua state with the `trans.base` functions installed and an empty log, plus
// `encode` and `decode` helpers that leave the Lua stack at the height they found it.
class CodecTest : public ClientLuaTest {
protected:
    void SetUp() override
    {
        ClientLuaTest::SetUp();
        trans_base_register(L);
        // The cut lines of decodes are bounded per kind over the whole program.
        msg::flush_repeats();
        // Discards whatever was logged up to this point, so a test that counts log entries sees
        // just its own.
        cpp_log_take();
    }
    void TearDown() override
    {
        ClientLuaTest::TearDown();
    }

    // Encodes the value of a Lua expression as struct `name`.
    std::vector<uint8_t> encode(const std::string& name, const std::string& expr)
    {
        int top = lua_gettop(L);
        std::string code = "return " + expr;
        // A mistake in the Lua expression is a mistake in the test, so it is reported as a failure
        // with Lua's message and yields no bytes.
        if (luaL_dostring(L, code.c_str()) != 0) {
            ADD_FAILURE() << lua_tostring(L, -1);
            lua_settop(L, top);
            return {};
        }
        wd::CStream s(64);
        EXPECT_TRUE(luaseq::encode_table(L, -1, name, s));
        lua_settop(L, top);
        // The copy is made only when there is data, so `at(0)` is not asked for a byte of an empty
        // stream.
        return s.length() ? std::vector<uint8_t>(s.at(0), s.at(0) + s.length()) : std::vector<uint8_t>{};
    }

    // Decodes bytes as struct `name` into the global `d`; returns the budget left.
    size_t decode(const std::string& name, const std::vector<uint8_t>& bytes, size_t budget = SIZE_MAX)
    {
        int top = lua_gettop(L);
        wd::CStream s(bytes.data(), bytes.size());
        // Decoding reads from the current position, so the stream is rewound first.
        s.seek(0);
        // SIZE_MAX stands for "as much as there are bytes". A test that wants a huge budget must
        // therefore pass SIZE_MAX - 1.
        size_t b = budget == SIZE_MAX ? bytes.size() : budget;
        lua_newtable(L);
        // Fills the table on top of the stack in place and lowers `b` by what it consumed; the
        // table stays there for `lua_setglobal` to pop.
        luaseq::stream_to_object(L, s, b, name);
        lua_setglobal(L, "d");
        EXPECT_EQ(lua_gettop(L), top);
        return b;
    }
};

// Being a macro, it reports a failure at the caller's line and lets a message be streamed after
// it.
#define EXPECT_BYTES(actual, expected) EXPECT_EQ(hex(actual), hex((expected).v))

TEST_F(CodecTest, EveryScalarTypeEncodesAndDecodes)
{
    run(R"(trans.base.reg("Scalars", nil, {
        {"a","int8"},{"b","uint8"},{"c","int16"},{"d","uint16"},{"e","int32"},
        {"f","uint32"},{"g","float"},{"h","double"},{"s","string"}}))");
    auto bytes = encode("Scalars", "{a=-1,b=255,c=-2,d=65535,e=-3,f=4294967295,g=1.5,h=-0.25,s='h\\195\\169'}");
    EXPECT_BYTES(bytes, st(Bytes().u8(0xFF).u8(0xFF).u16(0xFFFE).u16(0xFFFF).u32(0xFFFFFFFD).u32(0xFFFFFFFF)
                               .f32(1.5f).f64(-0.25).str("h\xC3\xA9")));
    EXPECT_EQ(decode("Scalars", bytes), 0u);
    // The uint32 value 4294967295 comes back as -1 because decoding hands 32-bit values to Lua as
    // signed, whereas a uint16 of 65535 keeps its value.
    EXPECT_EQ(eval("table.concat({d.a,d.b,d.c,d.d,d.e,d.f,d.g,d.h}, ' ')"), "-1 255 -2 65535 -3 -1 1.5 -0.25");
    EXPECT_EQ(eval("d.s == 'h\\195\\169'"), "true");
}

TEST_F(CodecTest, ScalarConversionsAtTheirEdges)
{
    // `type` picks the one-field struct to use, `value` is Lua source for that field, and
    // `decoded` is the text Lua gives for the value read back.
    struct Case {
        const char* type;
        const char* value;
        Bytes wire;
        const char* decoded;
    };
    // Integers are truncated towards zero and then keep their low bits: 200 as int8 is 0xC8, read
    // back as -56, and 256 becomes 0. Numeric strings count as numbers, hexadecimal and
    // surrounding blanks included; anything else that is not a number gives 0. A float too large
    // becomes infinity, and a string ends at its first zero byte.
    const Case cases[] = {
        {"int8", "200", Bytes().u8(0xC8), "-56"},
        {"int8", "256", Bytes().u8(0), "0"},
        {"int8", "'12'", Bytes().u8(12), "12"},
        {"int8", "'abc'", Bytes().u8(0), "0"},
        {"int8", "{}", Bytes().u8(0), "0"},
        {"uint8", "-1", Bytes().u8(0xFF), "255"},
        {"int16", "40000", Bytes().u16(0x9C40), "-25536"},
        {"int16", "-32768", Bytes().u16(0x8000), "-32768"},
        {"uint16", "-1", Bytes().u16(0xFFFF), "65535"},
        {"uint16", "65536", Bytes().u16(0), "0"},
        {"int32", "2147483648", Bytes().u32(0x80000000u), "-2147483648"},
        {"int32", "3.9", Bytes().u32(3), "3"},
        {"int32", "-3.9", Bytes().u32(0xFFFFFFFDu), "-3"},
        {"int32", "' 0x10 '", Bytes().u32(16), "16"},
        {"uint32", "4294967295", Bytes().u32(0xFFFFFFFFu), "-1"},
        {"uint32", "-1", Bytes().u32(0xFFFFFFFFu), "-1"},
        {"uint32", "true", Bytes().u32(0), "0"},
        {"float", "0.1", Bytes().f32(0.1f), "0.10000000149012"},
        {"float", "1e300", Bytes().u32(0x7F800000u), "inf"},
        {"float", "'2.5'", Bytes().f32(2.5f), "2.5"},
        {"double", "1/3", Bytes().f64(1.0 / 3.0), "0.33333333333333"},
        {"double", "'x'", Bytes().f64(0.0), "0"},
        {"string", "12", Bytes().str("12"), "12"},
        {"string", "'a\\0b'", Bytes().str("a"), "a"},
        {"string", "true", Bytes().str(""), ""},
        {"string", "{}", Bytes().str(""), ""},
    };
    // Declares one struct for each type ahead of the loop over the cases; declaring inside that
    // loop would append another `v` to a struct already in use.
    for (const char* type : {"int8", "uint8", "int16", "uint16", "int32", "uint32", "float", "double", "string"}) {
        run(std::string("trans.base.reg('One_") + type + "', nil, {{'v', '" + type + "'}})");
    }
    for (const Case& c : cases) {
        std::string name = std::string("One_") + c.type;
        auto bytes = encode(name, std::string("{v=") + c.value + "}");
        EXPECT_EQ(hex(bytes), hex(st(c.wire).v)) << c.type << " " << c.value;
        decode(name, bytes);
        EXPECT_EQ(eval("d.v"), c.decoded) << c.type << " " << c.value;
    }
}

TEST_F(CodecTest, BaseChainsShareOneFlatTable)
{
    run(R"(
        trans.base.reg("Root", nil, {{"id","int32"}})
        trans.base.reg("Leaf", "Root", {{"v","uint8"}})
        trans.base.reg("Mid", "Root", {{"m","int16"}})
        trans.base.reg("Deep", "Mid", {{"s","string"}})
    )");
    auto leaf = encode("Leaf", "{id=7, v=9, extra='ignored'}");
    // Each level of the chain has its own length: 4 bytes for Root's `id`, then 1 byte for Leaf's
    // `v`. `extra` is not declared and leaves no trace. The total is 4 + 4 + 4 + 1 = 13.
    EXPECT_BYTES(leaf, Bytes().u32(4).u32(7).u32(1).u8(9));
    EXPECT_EQ(leaf.size(), 13u);

    auto deep = encode("Deep", "{id=1, m=-2, s='x'}");
    EXPECT_BYTES(deep, st(Bytes().u32(1)).st(Bytes().u16(0xFFFE)).st(Bytes().str("x")));
    decode("Deep", deep);
    // The wire has three structs in a row, but the decoded fields sit side by side in a single
    // table.
    EXPECT_EQ(eval("d.id .. ' ' .. d.m .. ' ' .. d.s"), "1 -2 x");
}

TEST_F(CodecTest, EmptyUndeclaredAndMissing)
{
    run(R"(
        trans.base.reg("Empty", nil, {})
        trans.base.reg("Inner", nil, {{"a","int16"},{"s","string"}})
        trans.base.reg("AllKinds", nil, {
            {"i8","int8"},{"f","float"},{"s","string"},{"b","bytes"},{"arr","array","int32"},
            {"idx","indices","int8"},{"map","map","string"},{"in","Inner"},{"u","Undeclared"}})
        trans.base.reg("Outer", nil, {{"x","NotDeclared"},{"y","uint8"}})
    )");
    EXPECT_BYTES(encode("Empty", "{a=1}"), Bytes().u32(0));
    EXPECT_BYTES(encode("NeverDeclared", "{a=1}"), Bytes().u32(0));
    // Missing fields are still written, since a decoder finds a field by its place. Strings and
    // containers become a 2-byte count of 0, bytes a 4-byte one, `in` a whole Inner of defaults,
    // and the undeclared struct a length of 0.
    EXPECT_BYTES(encode("AllKinds", "{}"),
                 st(Bytes().u8(0).f32(0).u16(0).u32(0).u16(0).u16(0).u16(0).st(Bytes().u16(0).u16(0)).u32(0)));
    // Not a table: every field missing.
    EXPECT_BYTES(encode("Inner", "42"), st(Bytes().u16(0).u16(0)));
    // A value of the wrong type, here 5 where a struct belongs, counts as missing.
    EXPECT_EQ(hex(encode("AllKinds", "{['in']=5}")), hex(encode("AllKinds", "{}")));

    // An undeclared struct is skipped by its length; the next field follows it.
    decode("Outer", st(Bytes().u32(3).raw("\xAA\xBB\xCC").u8(5)).v);
    EXPECT_EQ(eval("d.y"), "5");
    EXPECT_EQ(eval("next(d.x)"), "nil");

    // A struct of length 0 is valid: its fields are absent from the data and are filled with
    // defaults instead of being left nil.
    decode("AllKinds", Bytes().u32(0).v);  // everything defaults
    EXPECT_EQ(eval("table.concat({d.i8, d.f, '[' .. d.s .. ']', type(d.b), type(d.arr), d['in'].a}, ' ')"),
              "0 0 [] userdata table 0");
}

TEST_F(CodecTest, RedeclaringAppendsFields)
{
    run(R"(
        trans.base.reg("Twice", nil, {{"a","int8"}})
        trans.base.reg("Twice", nil, {{"b","int8"}})
    )");
    EXPECT_BYTES(encode("Twice", "{a=1, b=2}"), st(Bytes().u8(1).u8(2)));
    // The second declaration extends the first and does not replace it, so both fields are present
    // in the order they were declared.
    EXPECT_EQ(luaseq::find_struct("Twice")->fields.size(), 2u);
}

TEST_F(CodecTest, Arrays)
{
    run(R"(
        trans.base.reg("AI", nil, {{"v","array","int32"}})
        trans.base.reg("Pt", nil, {{"x","int8"}})
        trans.base.reg("APt", nil, {{"v","array","Pt"}})
        trans.base.reg("AA", nil, {{"v",{"array","array"},"int8"}})
    )");
    // The count is the highest positive integer key, and gaps are filled with defaults: keys 1 and
    // 3 give three elements, 5, 0 and 7.
    EXPECT_BYTES(encode("AI", "{v={[1]=5,[3]=7}}"), st(Bytes().u16(3).u32(5).u32(0).u32(7)));
    // Lua indices start at 1, so keys 0 and below have no place on the wire and do not raise the
    // count.
    EXPECT_BYTES(encode("AI", "{v={[0]=1}}"), st(Bytes().u16(0)));
    EXPECT_BYTES(encode("AI", "{v={[-2]=1,[2]=4}}"), st(Bytes().u16(2).u32(0).u32(4)));
    // The string key '2' counts as index 2, which makes element 1 a gap; the key `x` has no
    // numeric reading and is dropped.
    EXPECT_BYTES(encode("AI", "{v={['2']=8, x=1}}"), st(Bytes().u16(2).u32(0).u32(8)));
    EXPECT_BYTES(encode("AI", "{v='not a table'}"), st(Bytes().u16(0)));

    auto pts = encode("APt", "{v={{x=1}, nil, {x=3}}}");
    // The nil in the middle is written as a complete Pt with `x` 0, so the third element keeps its
    // position.
    EXPECT_BYTES(pts, st(Bytes().u16(3).add(st(Bytes().u8(1))).add(st(Bytes().u8(0))).add(st(Bytes().u8(3)))));
    decode("APt", pts);
    EXPECT_EQ(eval("#d.v .. ' ' .. d.v[1].x .. d.v[2].x .. d.v[3].x"), "3 103");

    auto nested = encode("AA", "{v={{1,2},{},{3}}}");
    // Inner arrays carry their own 2-byte count but no length, unlike structs.
    EXPECT_BYTES(nested, st(Bytes().u16(3).u16(2).u8(1).u8(2).u16(0).u16(1).u8(3)));
    decode("AA", nested);
    // Reads as 3 outer elements with sizes 2, 0 and 1, followed by the value 3.
    EXPECT_EQ(eval("#d.v .. #d.v[1] .. #d.v[2] .. #d.v[3] .. d.v[3][1]"), "32013");
}

TEST_F(CodecTest, ArrayCountIsCappedBeforeEncoding)
{
    run("trans.base.reg('A8', nil, {{'v','array','int8'}})");
    // A huge key is dropped, not walked up to.
    EXPECT_BYTES(encode("A8", "{v={[1]=2, [70000]=1, [2^40]=1, [2^53]=1}}"), st(Bytes().u16(1).u8(2)));

    auto full = encode("A8", "(function() local t = {} for i = 1, 70000 do t[i] = i end return {v=t} end)()");
    // The size is the 4-byte length, the 2-byte count and 65535 elements of one byte, as that is
    // the largest count two bytes can hold.
    ASSERT_EQ(full.size(), 4u + 2u + 65535u);
    EXPECT_EQ(full[4] | full[5] << 8, 65535);
    EXPECT_EQ(full[6], 1);
    EXPECT_EQ(full.back(), 65535 & 0xFF);

    // Key 65535 is the last one accepted, so a table with one entry still expands to 65534 default
    // elements and the 9.
    auto sparse = encode("A8", "{v={[65535]=9}}");
    ASSERT_EQ(sparse.size(), 4u + 2u + 65535u);
    EXPECT_EQ(sparse.back(), 9);
    decode("A8", sparse);
    EXPECT_EQ(eval("#d.v .. ' ' .. d.v[65535] .. d.v[1]"), "65535 90");
}

TEST_F(CodecTest, IndicesAndMapsStopAtTheCountLimit)
{
    run(R"(
        trans.base.reg("CapI", nil, {{"v","indices","int8"}})
        trans.base.reg("CapM", nil, {{"v","map","int8"}})
    )");
    // Has 65536 entries, exactly one more than a 2-byte count can express.
    const std::string table = "(function() local t = {} for i = 1, 65536 do t[i] = 1 end return {v=t} end)()";
    cpp_log_take();

    auto indices = encode("CapI", table);
    // An indices entry takes 5 bytes here, a 4-byte key and a 1-byte value.
    ASSERT_EQ(indices.size(), 4u + 2u + 65535u * 5u);
    EXPECT_EQ(indices[4] | indices[5] << 8, 65535);
    EXPECT_EQ(cpp_log_take(),
              std::vector<CppLogEntry>{CppLogEntry("error", "[trans] CapI: more than 65535 entries, the rest dropped\n")});

    auto map = encode("CapM", table);
    // Just a lower bound: map keys are written as text of varying length, and which entry gets
    // dropped depends on Lua's traversal order.
    ASSERT_GE(map.size(), 6u);
    EXPECT_EQ(map[4] | map[5] << 8, 65535);
    EXPECT_EQ(cpp_log_take(),
              std::vector<CppLogEntry>{CppLogEntry("error", "[trans] CapM: more than 65535 entries, the rest dropped\n")});
    decode("CapM", map);
    // Getting 65535 distinct keys back shows that the written count agrees with the pairs that
    // follow it.
    EXPECT_EQ(eval("(function() local n = 0 for _ in pairs(d.v) do n = n + 1 end return n end)()"), "65535");
}

TEST_F(CodecTest, StringsAtTheirLimit)
{
    run("trans.base.reg('S', nil, {{'s','string'},{'t','uint8'}})");
    auto exact = encode("S", "{s=string.rep('x', 65535), t=1}");
    ASSERT_EQ(exact.size(), 4u + 2u + 65535u + 1u);
    EXPECT_EQ(exact[4] | exact[5] << 8, 65535);
    // One byte over the limit. A length of 65536 would wrap to 0 in two bytes, and the text would
    // then be read as the fields after it.
    auto cut = encode("S", "{s=string.rep('x', 65536), t=1}");
    EXPECT_EQ(hex(cut), hex(exact));  // never a count that disagrees with the data
    decode("S", exact);
    EXPECT_EQ(eval("#d.s .. ' ' .. d.t"), "65535 1");
}

TEST_F(CodecTest, IndicesAndMaps)
{
    run(R"(
        trans.base.reg("I8", nil, {{"v","indices","int8"}})
        trans.base.reg("M8", nil, {{"v","map","int8"}})
        trans.base.reg("MA", nil, {{"v","map","array","int8"}})
    )");
    EXPECT_BYTES(encode("I8", "{v={[5]=9}}"), st(Bytes().u16(1).u32(5).u8(9)));
    // Indices keys are signed 32-bit numbers, so unlike in arrays -1 is kept, as 0xFFFFFFFF, and
    // is read back as -1.
    EXPECT_BYTES(encode("I8", "{v={[-1]=1}}"), st(Bytes().u16(1).u32(0xFFFFFFFFu).u8(1)));
    // The text key '7' is accepted as the number 7, while `x` cannot be converted and its pair is
    // left out of the count.
    EXPECT_BYTES(encode("I8", "{v={['7']=3, x=1}}"), st(Bytes().u16(1).u32(7).u8(3)));
    decode("I8", st(Bytes().u16(2).u32(0xFFFFFFFFu).u8(4).u32(3).u8(5)).v);
    EXPECT_EQ(eval("d.v[-1] .. d.v[3]"), "45");

    EXPECT_BYTES(encode("M8", "{v={abc=1}}"), st(Bytes().u16(1).str("abc").u8(1)));
    // Map keys are strings on the wire, so the number 7 turns into "7". A boolean key has no such
    // form and its pair is dropped, which the next check shows.
    EXPECT_BYTES(encode("M8", "{v={[7]=2}}"), st(Bytes().u16(1).str("7").u8(2)));
    EXPECT_BYTES(encode("M8", "{v={[true]=2}}"), st(Bytes().u16(0)));
    EXPECT_BYTES(encode("MA", "{v={k={1,2}}}"), st(Bytes().u16(1).str("k").u16(2).u8(1).u8(2)));
    // A key with a zero byte inside ends there in Lua, but its full 3 bytes are consumed, or the
    // value 5 behind it would be misread.
    decode("M8", st(Bytes().u16(1).str(std::string("a\0b", 3)).u8(5)).v);
    EXPECT_EQ(eval("d.v.a"), "5");

    // Many pairs: every one written, the count patched afterwards.
    auto many = encode("M8", "(function() local t = {} for i = 1, 300 do t['k'..i] = i end return {v=t} end)()");
    // Decoding the 300 pairs would go astray if the count written did not match the pairs behind
    // it.
    decode("M8", many);
    EXPECT_EQ(eval("d.v.k1 + d.v.k300"), "45");  // 1 + (300 & 0xFF) as int8
}

TEST_F(CodecTest, BytesFieldsTakeOnlyTheStreamForm)
{
    run("trans.base.reg('B', nil, {{'b','bytes'},{'t','uint8'}})");
    luaseq::push_stream(L, "\x01\x00\x02", 3);
    lua_setglobal(L, "good");
    auto* fake = static_cast<unsigned char*>(lua_newuserdata(L, 8));  // claims 100 bytes, holds 4
    const uint32_t claim = 100;
    std::memcpy(fake, &claim, 4);
    lua_setglobal(L, "liar");
    luaseq::push_stream(L, "ab", 2);
    // Even an empty metatable disqualifies the userdata, although its contents are a correct
    // stream.
    lua_newtable(L);
    lua_setmetatable(L, -2);
    lua_setglobal(L, "withMeta");
    // The bytes form a correct stream of two, but a light userdata is a bare pointer whose size
    // cannot be checked.
    static unsigned char light[12] = {2, 0, 0, 0, 'z', 'z'};
    lua_pushlightuserdata(L, light);
    lua_setglobal(L, "light");

    auto good = encode("B", "{b=good, t=1}");
    EXPECT_BYTES(good, st(Bytes().u32(3).raw(std::string("\x01\x00\x02", 3)).u8(1)));
    // The entries are Lua expressions: three globals set above, a string with the stream layout,
    // and a number. They are written as an empty bytes field, which keeps `t` in its place.
    for (const char* other : {"liar", "withMeta", "light", "'\\2\\0\\0\\0xy'", "3"}) {
        EXPECT_BYTES(encode("B", std::string("{b=") + other + ", t=1}"), st(Bytes().u32(0).u8(1))) << other;
    }
    decode("B", good);
    lua_getglobal(L, "d");
    lua_getfield(L, -1, "b");
    const unsigned char* bytes = nullptr;
    size_t n = 0;
    ASSERT_TRUE(luaseq::get_stream(L, -1, &bytes, &n));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), n), std::string("\x01\x00\x02", 3));
    lua_pop(L, 2);
}

TEST_F(CodecTest, SelfContainingTypesAreCutWithAnError)
{
    // Loop contains itself as a field, CycA and CycB are each other's base, and Tree refers to
    // itself through an array, which an empty array can end.
    run(R"(
        trans.base.reg("Loop", nil, {{"self","Loop"},{"n","int8"}})
        trans.base.reg("CycA", "CycB", {{"a","int8"}})
        trans.base.reg("CycB", "CycA", {{"b","int8"}})
        trans.base.reg("Tree", nil, {{"kids","array","Tree"},{"n","int8"}})
    )");
    cpp_log_take();
    auto loop = encode("Loop", "{n=1, self={n=2}}");
    auto log = cpp_log_take();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].first, "error");
    EXPECT_EQ(log[0].second, "[trans] Loop nests deeper than 64 levels, cut\n");
    // 64 nested levels, each a length and a byte; the cut level is an empty struct.
    ASSERT_EQ(loop.size(), 64u * 5u + 4u);
    // A length does not count its own 4 bytes: 324 in total, minus 4, leaves 320.
    EXPECT_EQ(loop[0] | loop[1] << 8, 64 * 5 + 4 - 4);
    // `self` is declared ahead of `n`, so the nested struct is finished first and the `n` bytes
    // come out from the innermost level to the root.
    EXPECT_EQ(loop[loop.size() - 2], 2);  // the inner n, then the outer one
    EXPECT_EQ(loop.back(), 1);
    decode("Loop", loop);
    EXPECT_EQ(eval("d.n .. d.self.n"), "12");
    // The decoder applies the depth limit on its own account and reports it once, even to bytes
    // the encoder had already cut.
    EXPECT_EQ(cpp_log_take().size(), 1u);

    auto cyc = encode("CycA", "{a=1, b=2}");
    EXPECT_EQ(cpp_log_take().size(), 1u);
    decode("CycA", cyc);
    EXPECT_EQ(cpp_log_take().size(), 1u);

    // A hostile payload for a recursive type stays bounded.
    decode("Loop", std::vector<uint8_t>(4096, 0xFF));
    // Read as lengths, four bytes of 0x01 claim over 16 million bytes, so what ends this is the
    // budget or the depth limit, not the data's own lengths.
    decode("CycB", std::vector<uint8_t>(4096, 0x01));
    EXPECT_EQ(cpp_log_take().size(), 2u);

    // Recursion through a container ends where the data ends: no error.
    auto tree = encode("Tree", "{n=1, kids={{n=2}, {n=3, kids={{n=4}}}}}");
    EXPECT_TRUE(cpp_log_take().empty());
    decode("Tree", tree);
    EXPECT_EQ(eval("d.n .. d.kids[1].n .. d.kids[2].n .. d.kids[2].kids[1].n"), "1234");
}

TEST_F(CodecTest, BranchingSelfContainingTypesEncodeInBoundedWork)
{
    // Two fields of the type itself: every missing child is itself a struct
    // with two missing children, so an encoder that only counts depth would
    // walk 2^64 paths. A table that holds itself does the same.
    run("trans.base.reg('Bin', nil, {{'l','Bin'},{'r','Bin'},{'n','int8'}})");
    cpp_log_take();
    // `what` labels a failing case, and `table` is the Lua source of the value to encode.
    struct Case {
        const char* what;
        const char* table;
    };
    const Case cases[] = {
        {"missing children", "{n=1}"},
        {"a table holding itself", "(function() local t = {n=1} t.l = t t.r = t return t end)()"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto bytes = encode("Bin", c.table);
        auto log = cpp_log_take();
        // One message for the whole encode, however many branches reach the depth limit.
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].second, "[trans] Bin nests deeper than 64 levels, cut\n");
        // A well-formed struct whose length covers the rest, the root's n last.
        ASSERT_GE(bytes.size(), 4u + 4u + 4u + 1u);
        // The size stands in for the work done: with two children per level, unlimited output
        // would double at each of the 64 levels.
        EXPECT_LE(bytes.size(), 64u * 1024u);
        // Reassembles the little-endian length, which must cover everything after its own 4 bytes
        // even when branches were cut.
        EXPECT_EQ(static_cast<size_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24), bytes.size() - 4);
        EXPECT_EQ(bytes.back(), 1);
    }
}

TEST_F(CodecTest, DeepContainerChainsAreCut)
{
    std::string types;
    // Builds a type of one hundred arrays inside each other around a single int8, so containers
    // alone must run into the depth limit.
    for (int i = 0; i < 100; ++i) types += "'array',";
    run("trans.base.reg('Nest', nil, {{'v'," + types + "'int8'}})");
    Bytes body;
    // Each of the hundred arrays holds one element, the next array, and the byte 7 lies at the
    // centre.
    for (int i = 0; i < 100; ++i) body.u16(1);
    body.u8(7);
    cpp_log_take();
    decode("Nest", st(body).v);
    EXPECT_EQ(cpp_log_take().size(), 1u);
    std::string nested = "7";
    // Wraps the value in one more table per round, which gives Lua source with the same hundred
    // levels for the encoder.
    for (int i = 0; i < 100; ++i) nested = "{" + nested + "}";
    encode("Nest", "{v=" + nested + "}");
    EXPECT_EQ(cpp_log_take().size(), 1u);
}

TEST_F(CodecTest, DecodingFollowsTheBudget)
{
    run(R"(
        trans.base.reg("Three", nil, {{"a","int32"},{"b","int32"},{"c","int32"}})
        trans.base.reg("In1", nil, {{"x","int8"}})
        trans.base.reg("Wrap", nil, {{"in","In1"},{"y","int8"}})
        trans.base.reg("Str", nil, {{"s","string"},{"t","uint8"}})
        trans.base.reg("By", nil, {{"b","bytes"},{"t","uint8"}})
        trans.base.reg("Arr", nil, {{"v","array","int16"}})
        trans.base.reg("Idx", nil, {{"v","indices","int8"}})
        trans.base.reg("Mp", nil, {{"v","map","int8"}})
    )");
    // The length says 10, only 6 bytes of budget remain.
    auto three = Bytes().u32(10).u32(1).u16(2).v;
    EXPECT_EQ(decode("Three", three), 0u);
    // `a` is read whole, `b` finds 2 of its 4 bytes and becomes 0, and `c` finds none. The stray 2
    // bytes still count as consumed, so no budget is left.
    EXPECT_EQ(eval("d.a .. d.b .. d.c"), "100");

    // A longer struct than its fields need: the extra bytes are skipped.
    decode("Wrap", st(Bytes().u32(3).u8(5).u8(0xEE).u8(0xEE).u8(9)).v);
    // Inner data may be longer than the known fields; the reader moves on by the struct's length,
    // so `y` is the 9 and not an 0xEE.
    EXPECT_EQ(eval("d['in'].x .. ' ' .. d.y"), "5 9");

    // The string claims 9 bytes and 3 are there. It becomes empty instead of partial, and the
    // remaining bytes are not taken for `t`.
    decode("Str", st(Bytes().u16(9).raw("ABC")).v);  // count beyond the budget
    EXPECT_EQ(eval("'[' .. d.s .. ']' .. d.t"), "[]0");

    decode("By", st(Bytes().u32(5).raw("AB")).v);
    EXPECT_EQ(eval("type(d.b) .. d.t"), "userdata0");

    decode("Arr", st(Bytes().u16(3).u16(7)).v);  // as many elements as the bytes hold
    EXPECT_EQ(eval("#d.v .. ' ' .. d.v[1] .. tostring(d.v[2])"), "1 7nil");

    // One whole pair, 4 and 1, fits; the 2 bytes left are too few for another key, so the map ends
    // there despite its count of 5.
    decode("Idx", st(Bytes().u16(5).u32(4).u8(1).u16(0)).v);
    EXPECT_EQ(eval("d.v[4] .. tostring(next(d.v, 4))"), "1nil");

    // The second key claims 9 characters with nothing behind it, so that pair is dropped and the
    // first one is kept.
    decode("Mp", st(Bytes().u16(5).str("k").u8(3).u16(9)).v);
    EXPECT_EQ(eval("d.v.k .. tostring(next(d.v, 'k'))"), "3nil");

    // The budget gives more than the stream holds: nothing is read past it.
    auto shortBytes = Bytes().u32(12).u32(5).v;
    // The struct claims 4 + 12 = 16 bytes and the budget is charged for all of them, though the
    // stream ends after 8.
    EXPECT_EQ(decode("Three", shortBytes, 1000), 1000u - 16u);
    EXPECT_EQ(eval("d.a .. d.b .. d.c"), "500");
}

TEST_F(CodecTest, EveryPrefixOfAMessageDecodesSafely)
{
    run(R"(
        trans.base.reg("Head", nil, {{"id","uint32"},{"seq","uint32"}})
        trans.base.reg("Item", nil, {{"name","string"},{"blob","bytes"},{"tags","map","int16"}})
        trans.base.reg("Rich", "Head", {{"items","array","Item"},{"ix","indices","double"},{"f","float"}})
    )");
    luaseq::push_stream(L, "blob!", 5);
    lua_setglobal(L, "blob");
    auto full = encode("Rich", "{id=1, seq=2, items={{name='a', blob=blob, tags={x=1, y=2}}, {name='bb'}},"
                               " ix={[3]=0.5, [9]=1.5}, f=2}");
    int top = lua_gettop(L);
    // Cuts the message at each possible length, from nothing to the whole, so the end of data
    // falls inside lengths, counts, keys and values in turn.
    for (size_t n = 0; n <= full.size(); ++n) {
        std::vector<uint8_t> prefix(full.begin(), full.begin() + static_cast<long>(n));
        decode("Rich", prefix);
        // The budget now promises the full message while the stream holds a part of it, so reads
        // must be checked against the stream as well.
        decode("Rich", prefix, full.size());
        // A budget close to the top of size_t would expose arithmetic that adds to it and wraps
        // around.
        decode("Rich", prefix, SIZE_MAX - 1);
    }
    EXPECT_EQ(lua_gettop(L), top);
    decode("Rich", full);
    // Reads as name a, 2 items, name bb, 1.5 at index 9, then `f` 2 and `seq` 2.
    EXPECT_EQ(eval("d.items[1].name .. #d.items .. d.items[2].name .. d.ix[9] .. d.f .. d.seq"), "a2bb1.522");
}

TEST_F(CodecTest, Declarations)
{
    testing::internal::CaptureStdout();
    // A call with too few arguments is reported on standard output, unlike faults in the field
    // list, which go to the log.
    run("trans.base.reg('X', nil)");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "declare_base_reg param count[2] error!\n");

    cpp_log_take();
    // A field's type may be spread over strings and nested tables; the number 7 and the empty
    // table in `b` are passed over, leaving an array of int16. Reading stops once a type is
    // complete, so what follows "uint8" in `c` has no effect.
    run(R"(
        trans.base.reg("Forms", nil, {
            {"a", {"array", "int8"}},
            {"b", 7, "array", {}, {"int16"}},
            {"dangling", "array"},
            {"none"},
            {42, "int8"},
            "not a description",
            {"c", "uint8", "ignored", "after"}}, 0x1234)
        trans.base.reg("NilId", nil, {}, nil)
    )");
    auto log = cpp_log_take();
    ASSERT_EQ(log.size(), 3u);
    // The name error comes first although the entries without a usable name stand after `dangling`
    // and `none`, so names are checked before types.
    EXPECT_EQ(log[0].second, "declare_base_reg Forms field name error!\n");
    EXPECT_EQ(log[1].second, "declare_base_reg Forms field[dangling] type error!\n");
    EXPECT_EQ(log[2].second, "declare_base_reg Forms field[none] type error!\n");
    // Faulty fields are left out while the correct ones around them stay, so the struct consists
    // of `a`, `b` and `c`.
    EXPECT_BYTES(encode("Forms", "{a={1}, b={2}, c=3}"), st(Bytes().u16(1).u8(1).u16(1).u16(2).u8(3)));

    uint32_t id = 0;
    ASSERT_TRUE(luaseq::find_message_id("Forms", id));
    EXPECT_EQ(id, 0x1234u);
    std::string name;
    ASSERT_TRUE(luaseq::find_message_name(0x1234, name));
    EXPECT_EQ(name, "Forms");
    // An explicit nil as the id still registers the name, with id 0, whereas an undeclared name is
    // not found.
    ASSERT_TRUE(luaseq::find_message_id("NilId", id));
    EXPECT_EQ(id, 0u);
    EXPECT_FALSE(luaseq::find_message_id("Scalars-never", id));
}

TEST_F(CodecTest, DecodeMessageFindsTheStructById)
{
    run(R"(
        trans.base.reg("PHead", nil, {{"id","uint32"},{"x","uint32"}})
        trans.base.reg("Hello", "PHead", {{"who","string"}}, 0x0A0B0C0D)
    )");
    auto payload = encode("Hello", "{id=0x0A0B0C0D, x=3, who='me'}");
    int top = lua_gettop(L);
    std::string name;
    // On success the decoded table is left on the stack for the caller to pop; the failing calls
    // further down leave nothing.
    ASSERT_TRUE(luaseq::decode_message(L, payload.data(), payload.size(), name));
    EXPECT_EQ(name, "Hello");
    lua_setglobal(L, "d");
    EXPECT_EQ(eval("d.who .. d.x"), "me3");
    // Bytes 0 to 3 are the length of PHead, so byte 4 is the lowest byte of `id`, which turns from
    // 0x0A0B0C0D into 0x0A0B0CEE.
    payload[4] = 0xEE;  // an id without a name
    EXPECT_FALSE(luaseq::decode_message(L, payload.data(), payload.size(), name));
    // Seven bytes cannot hold the 4-byte length and a complete 4-byte id.
    EXPECT_FALSE(luaseq::decode_message(L, payload.data(), 7, name));
    EXPECT_EQ(lua_gettop(L), top);
}

TEST_F(CodecTest, RandMatchesTheReentrantCGenerator)
{
    // Equal bounds leave one possible result, yet the seed in the table must still advance, or
    // later draws would drift from those of `rand_r`.
    run("seeds = {7} r = trans.base.rand(5, 5, seeds)");
    unsigned state = 7;
    rand_r(&state);
    EXPECT_EQ(eval("r"), "5");
    EXPECT_EQ(eval("seeds[1]"), std::to_string(static_cast<int32_t>(state)));

    const struct {
        int lo, hi;
        unsigned seed;
    } cases[] = {{0, 100, 1}, {-50, 50, 123456789u}, {10, 11, 0xFFFFFFFFu}, {0, 2147483647, 42}, {100, 0, 99}};
    for (const auto& c : cases) {
        run("seeds = {" + std::to_string(static_cast<int32_t>(c.seed)) + "} r = trans.base.rand(" +
            std::to_string(c.lo) + ", " + std::to_string(c.hi) + ", seeds)");
        unsigned s = c.seed;
        int r = rand_r(&s);
        // Scales the draw by 2^31 and cuts off the fraction. As the draw stays below 2^31, the
        // bounds 10 and 11 give 10 for any seed. The bounds 100 and 0 show that a reversed range
        // works too, with a negative span.
        auto expected = static_cast<long long>(c.lo + static_cast<double>(c.hi - c.lo) * r / 2147483648.0);
        EXPECT_EQ(eval("r"), std::to_string(expected)) << c.seed;
        // The new state goes back into the same table as a signed 32-bit number, so the next call
        // continues the sequence.
        EXPECT_EQ(eval("seeds[1]"), std::to_string(static_cast<int32_t>(s))) << c.seed;
    }

    testing::internal::CaptureStdout();
    run("r = trans.base.rand(1, 2)");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "declare_base_rand param count[2] error!\n");
    cpp_log_take();
    // A table without a seed is a different fault from a missing argument: the result is nil and
    // the message goes to the log.
    run("r = trans.base.rand(1, 2, {})");
    EXPECT_EQ(eval("r"), "nil");
    EXPECT_EQ(cpp_log_take().size(), 1u);
}

TEST_F(CodecTest, AFewBytesCannotMakeUnboundedValues)
{
    run(R"(
        trans.base.reg("Wide", nil, {{"a","int8"},{"b","int8"},{"c","string"}})
        trans.base.reg("Amp", nil, {{"v","array","Wide"},{"after","int8"}})
    )");
    // Six bytes declare 65535 elements: none of them is there.
    decode("Amp", st(Bytes().u16(65535)).v);
    // No bytes follow the count, so it is cut to 0 and `after` takes its default.
    EXPECT_EQ(eval("#d.v .. '|' .. d.after"), "0|0");

    // A declared count is cut to what the bytes left (here all of them) hold
    // at the element's smallest encoding; zero bytes encode every element at
    // exactly that size.
    const struct {
        // `type` is the Lua source that follows 'array' in the declaration, `bytes` the number of
        // zero bytes supplied, and `elements` how many should come out. For 'Wide' the smallest
        // encoding is a bare 4-byte length, so 9 bytes give 2 elements.
        const char* type;
        size_t bytes;
        size_t elements;
    } cases[] = {
        {"'int8'", 5, 5},   {"'uint16'", 5, 2},          {"'int32'", 11, 2},          {"'float'", 3, 0},
        {"'double'", 17, 2}, {"'string'", 7, 3},         {"'bytes'", 8, 2},           {"'array','int8'", 6, 3},
        {"'map','int8'", 5, 2}, {"'indices','double'", 4, 2}, {"'Wide'", 9, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // Numbers the struct names, because reusing one would append fields to the struct declared
        // in the previous round.
        static int serial = 0;
        std::string name = "Cut" + std::to_string(++serial);
        run("trans.base.reg('" + name + "', nil, {{'v','array'," + c.type + "},{'after','int8'}})");
        decode(name, st(Bytes().u16(65535).zeros(c.bytes)).v);
        EXPECT_EQ(eval("#d.v"), std::to_string(c.elements));
    }
    // A count the bytes bear out is kept whole.
    decode("Amp", st(Bytes().u16(2).st(Bytes().u8(1).u8(2).str("")).st(Bytes().u8(3).u8(4).str("xy")).u8(5)).v);
    EXPECT_EQ(eval("#d.v .. ' ' .. d.v[1].a .. d.v[2].b .. d.v[2].c .. ' ' .. d.after"), "2 14xy 5");
    EXPECT_TRUE(cpp_log_take().empty());

    // Past the per-decode limit every further value is nil.
    Bytes many = Bytes().u16(300);
    for (int i = 0; i < 300; ++i) {
        // The length 4 covers `a`, `b` and the 2-byte count of an empty string.
        many.u32(4).u8(1).u8(2).str("");
    }
    size_t saved = luaseq::decode_value_limit();
    luaseq::set_decode_value_limit(1000);
    // An element costs 4 values, its table and three fields. With one for the array, 1 + 249 * 4 +
    // 3 = 1000 is reached after `b` of element 250.
    decode("Amp", st(many).v);
    // The limit is not tied to this Lua state, so it is put back before the checks, where a
    // failing ASSERT would leave the test early.
    luaseq::set_decode_value_limit(saved);
    // The array, 249 whole elements of 4 values each, 3 values of the 250th; then nothing.
    EXPECT_EQ(eval("#d.v .. ' ' .. d.v[250].b .. ' ' .. tostring(d.v[250].c) .. ' ' .. tostring(d.v[251]) .. ' ' .. "
                   "tostring(d.after)"),
              "250 2 nil nil nil");
    auto log = cpp_log_take();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].second, "[trans] Amp decodes to more than 1000 values, cut\n");
}

// A decode stopped after any number of values and taken up again, as often
// as it takes, fills the same table one whole decode makes, each value made
// once: wherever the stop falls (a base's field, an element of an array of
// structs, a map's or an indices' element, a key read just before it).
TEST_F(CodecTest, ADecodeStoppedAnywhereGoesOnToTheSameTable)
{
    // The types place a field in each level of a base chain and nest structs and arrays within the
    // containers, so stops can fall at many kinds of place. `same` walks both tables, since one
    // direction alone would miss extra keys, and compares userdata by type only.
    run(R"(
        trans.base.reg("RHead", nil, {{"id","uint32"},{"s","string"}})
        trans.base.reg("RMid", "RHead", {{"d","double"}})
        trans.base.reg("RLeaf", nil, {{"n","int16"},{"v","array","int8"}})
        trans.base.reg("RMsg", "RMid", {{"leaves","array","RLeaf"},{"ix","indices","array","uint16"},
            {"m","map","RLeaf"},{"aa","array","array","int32"},{"b","bytes"},{"tail","int8"}})
        same = function(a, b)
            if type(a) ~= type(b) then return false end
            if type(a) ~= "table" then return type(a) == "userdata" or a == b end
            for k, v in pairs(a) do if not same(v, b[k]) then return false end end
            for k in pairs(b) do if a[k] == nil then return false end end
            return true
        end
        value = {id = 7, s = "head", d = 2.5, tail = -3, leaves = {}, ix = {[-4] = {1, 2}, [9] = {}, [12] = {3}},
                 m = {one = {n = 1, v = {1}}, two = {n = 2, v = {}}, three = {n = 3, v = {4, 5, 6}}},
                 aa = {{1, 2, 3}, {}, {4}}}
        for i = 1, 6 do value.leaves[i] = {n = i * 100, v = {i, -i, i * 2}} end
    )");
    lua_getglobal(L, "value");
    wd::CStream bytes(64);
    ASSERT_TRUE(luaseq::encode_table(L, -1, "RMsg", bytes));
    lua_pop(L, 1);

    size_t wholeValues = 0;
    {
        size_t budget = bytes.length();
        bytes.seek(0);
        lua_newtable(L);
        // Decodes in one go, with no limit on values and no progress object, and gives the count
        // and the table that the stepped runs are measured against.
        luaseq::stream_to_object_within(L, bytes, budget, "RMsg", SIZE_MAX, wholeValues);
        lua_setglobal(L, "whole");
    }
    // The largest step below is 40, so more than 60 values make sure that even this one has to
    // stop and resume.
    ASSERT_GT(wholeValues, 60u);
    // The value itself, but for its bytes field (not given, decoded empty).
    ASSERT_EQ(eval("(function() local b = whole.b; whole.b = nil; local ok = same(whole, value); whole.b = b; "
                   "return tostring(ok and type(b) == 'userdata') end)()"),
              "true");

    for (size_t step : {1, 2, 3, 5, 8, 13, 40}) {
        SCOPED_TRACE(step);
        luaseq::DecodeProgress progress;
        // Budget and stream position carry over between calls just as `progress` does, so they are
        // set once per step size, outside the loop.
        size_t budget = bytes.length();
        bytes.seek(0);
        // The table being filled has to stay on top of the stack from the first call to the last.
        lua_newtable(L);
        size_t total = 0;
        size_t calls = 0;
        bool done = false;
        // The bound on calls turns a decode that makes no headway into a failure instead of an
        // endless loop.
        while (!done && calls < 1000) {
            size_t values = 0;
            done = luaseq::stream_to_object_within(L, bytes, budget, "RMsg", step, values, &progress);
            EXPECT_LE(values, step);
            EXPECT_EQ(progress.pending(), !done);
            total += values;
            ++calls;
            // A full collection between calls destroys anything the paused decode refers to
            // without keeping it reachable from Lua.
            lua_gc(L, LUA_GCCOLLECT, 0);
        }
        lua_setglobal(L, "stepped");
        EXPECT_TRUE(done);
        // Equal totals mean that resuming neither repeats a value nor skips one.
        EXPECT_EQ(total, wholeValues);
        // Rounded up, because calls before the last use their whole step: 61 values in steps of 40
        // would take 2 calls. An exact multiple needs no extra call to notice the end.
        EXPECT_EQ(calls, (wholeValues + step - 1) / step);
        EXPECT_EQ(eval("tostring(same(stepped, whole))"), "true");
    }
    // Stopping at the step limit is normal operation and must not log the "cut" message.
    EXPECT_TRUE(cpp_log_take().empty());
}
