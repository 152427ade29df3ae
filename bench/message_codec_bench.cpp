// Encoding and decoding of a realistic message (a header struct, 30 fields of
// mixed types, an array of 100 nested structs), against a plain memcpy of the
// same bytes.

#include "client/MessageCodec.h"
#include "client/Stream.h"
#include "client/Trans.h"
#include "kite/foundation/Log.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Times encoding, decoding and copying of one message that this Lua script declares and fills. The
// Fixture, built on first use and shared by the benchmarks, runs the script and encodes the global
// msg once. Those bytes are the input of the decode and copy runs and the expected size for the
// encode run, so the throughputs are over the same byte count.
const char* const kSetup = R"(
    trans.base.reg("BHead", nil, {{"id","uint32"},{"a","uint32"},{"b","uint32"},{"seq","uint32"},{"time","double"}})
    trans.base.reg("BUnit", nil, {{"uid","int32"},{"name","string"},{"hp","int16"},{"x","float"},
        {"y","float"},{"flags","uint8"},{"exp","double"}})
    local fields = {}
    local kinds = {"int8","uint8","int16","uint16","int32","uint32","float","double","string","string"}
    for i = 1, 30 do fields[#fields + 1] = {"f" .. i, kinds[(i - 1) % #kinds + 1]} end
    fields[#fields + 1] = {"units", "array", "BUnit"}
    trans.base.reg("BMsg", "BHead", fields, 0x1001)

    msg = {id = 0x1001, a = 1, b = 2, seq = 3, time = 1234567.5}
    for i = 1, 30 do
        local k = kinds[(i - 1) % #kinds + 1]
        msg["f" .. i] = (k == "string") and ("value of field " .. i) or (i * 3 - 40)
    end
    msg.units = {}
    for i = 1, 100 do
        msg.units[i] = {uid = 100000 + i, name = "unit-" .. i, hp = 500 + i, x = i * 1.5, y = -i * 0.25,
                        flags = i % 7, exp = i * 1000.125}
    end
)";

struct Fixture {
    lua_State* L;
    std::vector<unsigned char> encoded;

    Fixture()
    {
        L = luaL_newstate();
        luaL_openlibs(L);
        trans_base_register(L);
        // A nonzero result leaves the error text on top of the stack. Without msg there is nothing
        // to measure, so the process stops.
        if (luaL_dostring(L, kSetup) != 0) {
            std::fprintf(stderr, "setup failed: %s\n", lua_tostring(L, -1));
            std::abort();
        }
        lua_getglobal(L, "msg");
        wd::CStream out(1024);
        luaseq::encode_table(L, -1, "BMsg", out);
        lua_pop(L, 1);
        // Copied out because the stream ends with the constructor.
        encoded.assign(out.at(0), out.at(0) + out.length());
    }
};

Fixture& fixture()
{
    // Built at the first call and never deleted, so its Lua state lasts until the process exits.
    static Fixture* f = new Fixture();
    return *f;
}

void report(benchmark::State& state, size_t bytes)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.counters["msg_bytes"] = static_cast<double>(bytes);
}

void BM_Encode(benchmark::State& state)
{
    Fixture& f = fixture();
    lua_State* L = f.L;
    lua_getglobal(L, "msg");
    // An absolute index stays right whatever the encoder pushes on the stack, where -1 would
    // shift.
    int msg = lua_gettop(L);
    wd::CStream out(f.encoded.size() + 64);
    for (auto _ : state) {
        // Each round starts empty, so the length checked after the loop is that of one message,
        // not a sum.
        out.clear();
        luaseq::encode_table(L, msg, "BMsg", out);
        benchmark::DoNotOptimize(out.at(0));
    }
    lua_settop(L, 0);
    if (out.length() != f.encoded.size()) {
        state.SkipWithError("encoded size changed");
    }
    report(state, f.encoded.size());
}
BENCHMARK(BM_Encode);

void BM_Decode(benchmark::State& state)
{
    Fixture& f = fixture();
    lua_State* L = f.L;
    wd::CStream in(f.encoded.data(), f.encoded.size());
    for (auto _ : state) {
        // The previous round left the read position past the message, so it is set back first.
        in.seek(0);
        luaseq::push_decoded(L, in, in.length(), "BMsg");
        // Drops the decoded value; otherwise the stack would grow with each iteration.
        lua_settop(L, 0);
    }
    report(state, f.encoded.size());
}
BENCHMARK(BM_Decode);

void BM_Memcpy(benchmark::State& state)
{
    Fixture& f = fixture();
    std::vector<unsigned char> copy(f.encoded.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), f.encoded.data(), f.encoded.size());
        benchmark::DoNotOptimize(copy.data());
        // Makes the compiler treat the copied bytes as read, so it cannot drop the copy.
        benchmark::ClobberMemory();
    }
    report(state, f.encoded.size());
}
BENCHMARK(BM_Memcpy);

} // namespace
