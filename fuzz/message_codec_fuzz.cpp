// Feeds arbitrary bytes to the message decoder for a set of declared types,
// then re-encodes and decodes again what came out. For one input in eight
// (picked by a hash of its bytes, so that a mutation rarely keeps the pick)
// the same bytes are also decoded a few values at a time, each stop taken up
// again where it was, which must make exactly the values of one whole decode:
// as many, and equal ones in the same places. Each stop costs a walk down
// the nesting and back, many times what the rest of an input costs, so
// stepping every input would hold the target far below its budget's pace.

#include "client/MessageCodec.h"
#include "client/Stream.h"
#include "client/StreamUserdata.h"
#include "client/Trans.h"
#include "kite/foundation/Log.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// Whether the input is one of those also decoded stepwise.
bool stepped(const uint8_t* data, size_t size)
{
    uint32_t hash = 2166136261u; // FNV-1a
    for (size_t i = 0; i < size; ++i) {
        hash = (hash ^ data[i]) * 16777619u;
    }
    return (hash >> 29) == 0;
}

bool sameValue(lua_State* L, int a, int b, int depth);

// Same keys, and equal values under each.
bool sameTable(lua_State* L, int a, int b, int depth)
{
    if (depth > 256 || !lua_checkstack(L, 8)) {
        return false;
    }
    size_t keys = 0;
    lua_pushnil(L);
    while (lua_next(L, a) != 0) {
        ++keys;
        lua_pushvalue(L, -2);
        lua_rawget(L, b);
        const int top = lua_gettop(L);
        const bool same = sameValue(L, top - 1, top, depth + 1);
        lua_pop(L, 2);
        if (!same) {
            lua_pop(L, 1);
            return false;
        }
    }
    lua_pushnil(L);
    while (lua_next(L, b) != 0) {
        --keys;
        lua_pop(L, 1);
    }
    return keys == 0;
}

// a and b are absolute indices. Numbers compare by their bits (a NaN
// decoded from the same bytes is the same NaN), byte fields by content.
bool sameValue(lua_State* L, int a, int b, int depth)
{
    const int type = lua_type(L, a);
    if (type != lua_type(L, b)) {
        return false;
    }
    switch (type) {
    case LUA_TNUMBER: {
        const lua_Number x = lua_tonumber(L, a);
        const lua_Number y = lua_tonumber(L, b);
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case LUA_TUSERDATA: {
        const unsigned char* x = nullptr;
        const unsigned char* y = nullptr;
        size_t nx = 0;
        size_t ny = 0;
        return luaseq::get_stream(L, a, &x, &nx) && luaseq::get_stream(L, b, &y, &ny) && nx == ny &&
               (nx == 0 || std::memcmp(x, y, nx) == 0);
    }
    case LUA_TTABLE:
        return sameTable(L, a, b, depth);
    default:
        return lua_rawequal(L, a, b) != 0;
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

    // A whole decode, then one stopped every few values that must build the
    // same table.
    if (stepped(data, size)) {
        size_t wholeValues = 0;
        size_t left = budget;
        stream.seek(0);
        lua_newtable(L);
        const int whole = lua_gettop(L);
        luaseq::stream_to_object_within(L, stream, left, name, SIZE_MAX, wholeValues);

        // Steps of up to 32 values still stop the decode anywhere, at a
        // tenth of the cost of stopping after every value or two.
        const size_t step = n > 1 ? payload[1] % 32 + 1 : 1;
        luaseq::DecodeProgress progress;
        left = budget;
        size_t total = 0;
        stream.seek(0);
        lua_newtable(L);
        const int steps = lua_gettop(L);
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
        if (!sameValue(L, whole, steps, 0)) {
            std::fprintf(stderr, "stepped decode built another table than the whole decode (%zu values)\n", total);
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
