// Feeds arbitrary bytes to the message decoder for a set of declared types,
// then re-encodes and decodes again what came out. The same bytes are also
// decoded a few values at a time, each stop taken up again where it was,
// which must make exactly the values of one whole decode.

#include "client/MessageCodec.h"
#include "client/Stream.h"
#include "client/Trans.h"
#include "kite/foundation/Log.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <lua.hpp>

namespace {

lua_State* g_L = nullptr;
unsigned g_runs = 0;

const char* const kNames[] = {"FzHead", "FzAll", "FzRich", "FzLoop", "FzCycA", "FzNest", "FzWide", "FzTree",
                             "FzUndeclared"};

void declare(lua_State* L)
{
    std::string nest = "trans.base.reg('FzNest', nil, {{'v'";
    for (int i = 0; i < 80; ++i) {
        nest += ",'array'";
    }
    nest += ",'int8'},{'tail','uint16'}})";
    const std::string code = R"(
        trans.base.reg("FzHead", nil, {{"id","uint32"},{"a","uint32"},{"b","uint32"},{"seq","uint32"}})
        trans.base.reg("FzItem", nil, {{"n","string"},{"blob","bytes"},{"tags","map","int16"},{"v","float"}})
        trans.base.reg("FzAll", "FzHead", {{"i8","int8"},{"u8","uint8"},{"i16","int16"},{"u16","uint16"},
            {"i32","int32"},{"u32","uint32"},{"f","float"},{"d","double"},{"s","string"},{"b","bytes"}}, 1)
        trans.base.reg("FzRich", "FzHead", {{"items","array","FzItem"},{"ix","indices","array","int8"},
            {"m","map","FzItem"},{"aa","array","array","uint16"},{"u","FzUndeclared"}}, 2)
        trans.base.reg("FzLoop", nil, {{"self","FzLoop"},{"n","int8"}}, 3)
        trans.base.reg("FzTree", nil, {{"kids","array","FzTree"},{"n","int8"}}, 5)
        trans.base.reg("FzCycA", "FzCycB", {{"a","int8"}})
        trans.base.reg("FzCycB", "FzCycA", {{"b","string"}})
        trans.base.reg("FzWide", nil, {{"v","array","FzAll"}}, 4)
    )" + nest;
    if (luaL_dostring(L, code.c_str()) != 0) {
        std::fprintf(stderr, "declarations failed: %s\n", lua_tostring(L, -1));
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_L = luaL_newstate();
    luaL_openlibs(g_L);
    trans_base_register(g_L);
    declare(g_L);
    // Keeps each input cheap; the limit's behaviour is the same at any size.
    luaseq::set_decode_value_limit(1 << 8);
    cpp_log_take();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    lua_State* L = g_L;
    int top = lua_gettop(L);
    const std::string name = kNames[data[0] % (sizeof kNames / sizeof kNames[0])];
    const uint8_t* payload = data + 1;
    size_t n = size - 1;

    // The budget is either the payload's size or, per the second byte, more
    // than the stream holds: reads must still stop at the end.
    size_t budget = n;
    if (n > 0 && (payload[0] & 0x80) != 0) {
        budget = n + payload[0];
    }
    wd::CStream stream(payload, n);
    stream.seek(0);
    if (luaseq::push_decoded(L, stream, budget, name)) {
        wd::CStream again(64);
        if (luaseq::encode_table(L, -1, name, again)) {
            again.seek(0);
            luaseq::push_decoded(L, again, again.length(), name);
        }
    }
    lua_settop(L, top);

    // A whole decode, then one stopped every few values.
    size_t wholeValues = 0;
    {
        size_t left = budget;
        stream.seek(0);
        lua_newtable(L);
        luaseq::stream_to_object_within(L, stream, left, name, SIZE_MAX, wholeValues);
        lua_settop(L, top);
    }
    {
        // Every stop costs a walk down the nesting and back: steps of up to 32
        // values still stop the decode anywhere, at a tenth of the cost of
        // stopping after every value or two.
        const size_t step = n > 1 ? payload[1] % 32 + 1 : 1;
        luaseq::DecodeProgress progress;
        size_t left = budget;
        size_t total = 0;
        stream.seek(0);
        lua_newtable(L);
        for (bool done = false; !done;) {
            size_t values = 0;
            done = luaseq::stream_to_object_within(L, stream, left, name, step, values, &progress);
            if (values == 0 && !done) {
                std::fprintf(stderr, "a stopped decode made no progress\n");
                std::abort();
            }
            total += values;
        }
        if (total != wholeValues) {
            std::fprintf(stderr, "stepped decode made %zu values, whole %zu\n", total, wholeValues);
            std::abort();
        }
        lua_settop(L, top);
    }

    std::string messageName;
    if (luaseq::decode_message(L, payload, n, messageName)) {
        lua_settop(L, top);
    }

    cpp_log_take();
    if (++g_runs % 32 == 0) {
        lua_gc(L, LUA_GCCOLLECT, 0);
    }
    return 0;
}
