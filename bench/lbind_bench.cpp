// A bound object method called from Lua (two numbers in, one out) against a
// raw lua_CFunction doing the same work.

#include "kite/foundation/Ref.h"
#include "kite/scripting/host/LuaRefMap.h"
#include "kite/scripting/host/lbind.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <chrono>

namespace {

// Times one small add method called from Lua by several routes, so that the cost of the binding
// layer shows as a difference. Each benchmark builds its own BenchState: a Lua state with a base
// object and a derived one as globals, and four compiled loop chunks kept in the registry. A
// benchmark hands one chunk to run, or two in turn for the ratio, and divides the time by the
// calls made.
class BenchNode : public kite::Ref {
public:
    double add(double a, double b) const { return base + a + b; }
    double base = 1;
};

// Adds nothing of its own, so the loop over it does the same arithmetic and differs from the base
// one only in how the call is resolved and checked.
class BenchSprite : public BenchNode {};

int bound_add(lua_State* L)
{
    lbind_Error err;
    // For obj:add(i, 2) slot 1 is obj, slots 2 and 3 the numbers, and slot 4 must be empty. The
    // chain stops at the first failed check, so no later check can write over err.
    if (!lbind_isusertype(L, 1, "kt.BenchNode", 0, &err) || !lbind_isnumber(L, 2, 0, &err) ||
        !lbind_isnumber(L, 3, 0, &err) || !lbind_isnoobj(L, 4, &err)) {
        lbind_error(L, "#ferror in function 'add'.", &err);
        return 0;
    }
    auto* self = static_cast<BenchNode*>(lbind_tousertype(L, 1, nullptr));
    if (self == nullptr) {
        lbind_error(L, "invalid 'self' in function 'add'", nullptr);
        return 0;
    }
    lua_pushnumber(L, self->add(lua_tonumber(L, 2), lua_tonumber(L, 3)));
    return 1;
}

// The same work without the binding layer: no lookup, no checks.
int raw_add(lua_State* L)
{
    // The userdata block holds a pointer to the object, not the object itself, hence the second
    // dereference. Slot 1 must be one of the objects pushed by BenchState.
    auto* self = *static_cast<BenchNode**>(lua_touserdata(L, 1));
    lua_pushnumber(L, self->add(lua_tonumber(L, 2), lua_tonumber(L, 3)));
    return 1;
}

// Many calls per entry into Lua, so that the single lua_call in run weighs little in the time per
// call.
constexpr int kCallsPerRun = 1000;

struct BenchState {
    lua_State* L = nullptr;
    BenchNode* node = nullptr;
    BenchSprite* sprite = nullptr;
    int boundLoop = 0;
    int derivedLoop = 0;
    int rawLoop = 0;
    int rawMethodLoop = 0;

    BenchState()
    {
        L = luaL_newstate();
        luaL_openlibs(L);
        lbindfix_open(L);
        lbind_open(L);
        lbind_usertype(L, "kt.BenchNode");
        lbind_usertype(L, "kt.BenchSprite");
        lbind_module(L, nullptr, 0);
        // Each lbind_beginmodule below is paired with an lbind_endmodule: BenchNode's closes
        // first, then kt's, then the outermost. BenchSprite registers no functions, so it opens
        // none.
        lbind_beginmodule(L, nullptr);
        lbind_module(L, "kt", 0);
        lbind_beginmodule(L, "kt");
        lbind_cclass(L, "BenchNode", "kt.BenchNode", "", nullptr);
        lbind_beginmodule(L, "BenchNode");
        lbind_function(L, "add", bound_add);
        lbind_function(L, "rawAdd", raw_add);
        lbind_endmodule(L);
        lbind_cclass(L, "BenchSprite", "kt.BenchSprite", "kt.BenchNode", nullptr);
        lbind_endmodule(L);
        lbind_endmodule(L);

        node = new BenchNode();
        lbindfix_pushusertype_ktobject(L, static_cast<int>(node->objectID), &node->luaID, node, "kt.BenchNode");
        lua_setglobal(L, "obj");
        sprite = new BenchSprite();
        lbindfix_pushusertype_ktobject(L, static_cast<int>(sprite->objectID), &sprite->luaID, sprite,
                                       "kt.BenchSprite");
        lua_setglobal(L, "sprite");
        lua_pushcfunction(L, raw_add);
        lua_setglobal(L, "raw_add");

        // The global is copied to a local once, so the loop does not time global look-ups. The
        // call count arrives through the dots; only the last sum is returned.
        luaL_loadstring(L, "local obj, n = obj, ... local s = 0 "
                           "for i = 1, n do s = obj:add(i, 2) end return s");
        boundLoop = luaL_ref(L, LUA_REGISTRYINDEX);
        // Holding the function in a local and passing obj by hand leaves out the method look-up as
        // well.
        luaL_loadstring(L, "local obj, raw, n = obj, raw_add, ... local s = 0 "
                           "for i = 1, n do s = raw(obj, i, 2) end return s");
        rawLoop = luaL_ref(L, LUA_REGISTRYINDEX);
        luaL_loadstring(L, "local obj, n = obj, ... local s = 0 "
                           "for i = 1, n do s = obj:rawAdd(i, 2) end return s");
        rawMethodLoop = luaL_ref(L, LUA_REGISTRYINDEX);
        luaL_loadstring(L, "local obj, n = sprite, ... local s = 0 "
                           "for i = 1, n do s = obj:add(i, 2) end return s");
        derivedLoop = luaL_ref(L, LUA_REGISTRYINDEX);
    }

    ~BenchState()
    {
        // The state goes first: its userdata still point at both objects, and closing it runs
        // finalizers, so the objects must not be released before.
        lua_close(L);
        for (BenchNode* n : {static_cast<BenchNode*>(node), static_cast<BenchNode*>(sprite)}) {
            n->luaID = 0;  // the state is gone; nothing to detach
            n->release();
        }
    }

    // Leaves the stack as it found it: the call takes the chunk and the count and leaves one
    // result, which is popped. With 1,000 calls the last sum is 1 + 1000 + 2 = 1003. The call is
    // unprotected, so a Lua error here ends the process.
    double run(int loop)
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, loop);
        lua_pushinteger(L, kCallsPerRun);
        lua_call(L, 1, 1);
        double s = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return s;
    }
};

void BM_BoundMethodCall(benchmark::State& state)
{
    BenchState bench;
    for (auto _ : state) {
        benchmark::DoNotOptimize(bench.run(bench.boundLoop));
    }
    // The rate flag divides the calls by the elapsed time and the invert flag turns that into
    // seconds per call: 1,000,000 calls in 0.05 s give 5e-8, which is 50 ns.
    state.counters["ns_per_call"] = benchmark::Counter(static_cast<double>(state.iterations()) * kCallsPerRun,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BoundMethodCall);

void BM_RawCFunctionCall(benchmark::State& state)
{
    BenchState bench;
    for (auto _ : state) {
        benchmark::DoNotOptimize(bench.run(bench.rawLoop));
    }
    state.counters["ns_per_call"] = benchmark::Counter(static_cast<double>(state.iterations()) * kCallsPerRun,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RawCFunctionCall);

// The raw function reached as an object method: the same look-up as the
// bound call, without its argument checks.
void BM_RawFunctionAsMethodCall(benchmark::State& state)
{
    BenchState bench;
    for (auto _ : state) {
        benchmark::DoNotOptimize(bench.run(bench.rawMethodLoop));
    }
    state.counters["ns_per_call"] = benchmark::Counter(static_cast<double>(state.iterations()) * kCallsPerRun,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RawFunctionAsMethodCall);

// The bound call on an object of a derived class: the class check passes
// through the base.
void BM_BoundMethodCallOnDerived(benchmark::State& state)
{
    BenchState bench;
    for (auto _ : state) {
        benchmark::DoNotOptimize(bench.run(bench.derivedLoop));
    }
    state.counters["ns_per_call"] = benchmark::Counter(static_cast<double>(state.iterations()) * kCallsPerRun,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BoundMethodCallOnDerived);

// Both loops timed alternately in one run, for their ratio.
void BM_BoundOverRawRatio(benchmark::State& state)
{
    BenchState bench;
    using Clock = std::chrono::steady_clock;
    Clock::duration bound{};
    Clock::duration raw{};
    // Taking turns within each iteration spreads slow drift in machine speed over both sums; t1
    // both ends the bound span and starts the raw one.
    for (auto _ : state) {
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(bench.run(bench.boundLoop));
        auto t1 = Clock::now();
        benchmark::DoNotOptimize(bench.run(bench.rawLoop));
        auto t2 = Clock::now();
        bound += t1 - t0;
        raw += t2 - t1;
    }
    double calls = static_cast<double>(state.iterations()) * kCallsPerRun;
    double boundNs = std::chrono::duration<double, std::nano>(bound).count() / calls;
    double rawNs = std::chrono::duration<double, std::nano>(raw).count() / calls;
    state.counters["bound_ns"] = boundNs;
    state.counters["raw_ns"] = rawNs;
    state.counters["ratio"] = rawNs > 0 ? boundNs / rawNs : 0;
}
BENCHMARK(BM_BoundOverRawRatio);

} // namespace
