// Calls of the registered script classes from Lua (kt.Node's setPosition and
// getPosition, kt.Director:getInstance) against raw lua_CFunctions doing the same engine work without
// the binding layer's checks, timed alternately in one run for their ratio.
// Last, nodes created from Lua and added to a parent against the same loop
// creating plain Lua tables.

#include "kite/director/Application.h"
#include "kite/director/Director.h"
#include "kite/platform/FileUtilsLinux.h"
#include "kite/scene/Node.h"
#include "kite/scripting/handwritten/lua_kite_registration.h"
#include "kite/scripting/host/LuaRefMap.h"
#include "kite/scripting/host/LuaStack.h"
#include "kite/scripting/host/lbind.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <chrono>

namespace {

using kite::Node;

// The same engine work with no receiver check and no conversion rules.
int rawSetPosition(lua_State* L)
{
    // The userdata holds the address of the Ref part, since the push casts to Ref* before void*.
    // The way back must go through Ref* too, as a void* turned straight into a Node* would keep
    // the address unadjusted if the two differed.
    auto* node = static_cast<Node*>(static_cast<kite::Ref*>(lbind_tousertype(L, 1, nullptr)));
    node->setPosition(static_cast<float>(lua_tonumber(L, 2)), static_cast<float>(lua_tonumber(L, 3)));
    return 0;
}

int rawGetPosition(lua_State* L)
{
    auto* node = static_cast<Node*>(static_cast<kite::Ref*>(lbind_tousertype(L, 1, nullptr)));
    const kite::Vec2& p = node->getPosition();
    lua_pushnumber(L, p.x);
    lua_pushnumber(L, p.y);
    // Two results, x and y, which the raw chunk takes with "local x, y = f(n)".
    return 2;
}

// The director pushed as the bound getInstance pushes it, without the binding.
int rawDirectorGetInstance(lua_State* L)
{
    kite::Director* director = kite::Director::getInstance();
    lbindfix_pushusertype_ktobject(L, static_cast<int>(director->objectID), &director->luaID,
                                   static_cast<void*>(static_cast<kite::Ref*>(director)), "kt.Director");
    return 1;
}

// Each chunk gets this count as its first vararg, so the clock reads and the single lua_call of a
// run are spread over 1,000 calls.
constexpr int kCallsPerRun = 1000;

// Holds one Lua state and one node for a whole benchmark. The constructor sets the globals that
// the chunks copy into locals when they run, so it must finish before the first run().
struct BenchState {
    kite::LuaStack* stack = nullptr;
    lua_State* L = nullptr;
    Node* node = nullptr;

    BenchState()
    {
        kite::LuaStack::setModuleRegistrations(kite::luaModuleRegistrations());
        stack = kite::LuaStack::create();
        // This reference, given back in the destructor, keeps the stack in use across the
        // autorelease pool clears that BM_NodeCreateAndAdd makes in every iteration.
        stack->retain();
        L = stack->getLuaState();
        node = Node::create();
        node->retain();
        lbindfix_pushusertype_ktobject(L, static_cast<int>(node->objectID), &node->luaID,
                                       static_cast<void*>(static_cast<kite::Ref*>(node)), "kt.Node");
        lua_setglobal(L, "node");
        lua_pushcfunction(L, rawSetPosition);
        lua_setglobal(L, "rawSetPosition");
        lua_pushcfunction(L, rawGetPosition);
        lua_setglobal(L, "rawGetPosition");
        lua_pushcfunction(L, rawDirectorGetInstance);
        lua_setglobal(L, "rawDirectorGetInstance");
    }

    // The stack's reference goes first, so the node is still held here while the Lua side that
    // refers to it is let go. The pool is cleared last, so that nothing waiting in it is carried
    // into the next benchmark.
    ~BenchState()
    {
        stack->release();
        node->release();
        kite::PoolManager::getInstance()->getCurrentPool()->clear();
    }

    // Compiles the chunk without running it and parks the function in the registry. The key
    // returned lets a run fetch it again, so no compiling falls into the timed part.
    int load(const char* code)
    {
        luaL_loadstring(L, code);
        return luaL_ref(L, LUA_REGISTRYINDEX);
    }

    // Fetches the chunk, passes the count and takes one number back. The pop leaves the Lua stack
    // as it was, so any number of runs can follow.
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

// Runs both chunks once in each iteration, so a change in machine speed during the benchmark falls
// on both sums. Both chunks must make the same number of calls, because one divisor serves the
// two.
void ratio(benchmark::State& state, const char* boundCode, const char* rawCode)
{
    BenchState bench;
    int boundLoop = bench.load(boundCode);
    int rawLoop = bench.load(rawCode);
    using Clock = std::chrono::steady_clock;
    Clock::duration bound{};
    Clock::duration raw{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(bench.run(boundLoop));
        auto t1 = Clock::now();
        benchmark::DoNotOptimize(bench.run(rawLoop));
        auto t2 = Clock::now();
        bound += t1 - t0;
        raw += t2 - t1;
    }
    // For example, 500 iterations make 500,000 calls; a bound total of 50 ms is then 100 ns a
    // call, and a raw total of 25 ms is 50 ns, for a ratio of 2.
    double calls = static_cast<double>(state.iterations()) * kCallsPerRun;
    double boundNs = std::chrono::duration<double, std::nano>(bound).count() / calls;
    double rawNs = std::chrono::duration<double, std::nano>(raw).count() / calls;
    state.counters["bound_ns"] = boundNs;
    state.counters["raw_ns"] = rawNs;
    state.counters["ratio"] = rawNs > 0 ? boundNs / rawNs : 0;
}

void BM_NodeSetPosition(benchmark::State& state)
{
    // The raw chunk keeps its function in a local, while n:setPosition looks the method up on
    // every turn, so that lookup counts towards the bound side.
    ratio(state,
          "local n, c = node, ... for i = 1, c do n:setPosition(i, 2) end return n:getPositionX()",
          "local n, f, c = node, rawSetPosition, ... for i = 1, c do f(n, i, 2) end return n:getPositionX()");
}
BENCHMARK(BM_NodeSetPosition);

void BM_NodeGetPosition(benchmark::State& state)
{
    ratio(state,
          "local n, c = node, ... local s = 0 for i = 1, c do local x, y = n:getPosition() s = s + x end return s",
          "local n, f, c = node, rawGetPosition, ... local s = 0 for i = 1, c do local x, y = f(n) s = s + x end "
          "return s");
}
BENCHMARK(BM_NodeGetPosition);

// The table form: a Vec2 table converted field by field.
void BM_NodeSetPositionFromTable(benchmark::State& state)
{
    // Both chunks write p.x on each turn. The raw one reads the two fields in Lua and passes plain
    // numbers, which leaves the table's conversion to the bound side alone.
    ratio(state,
          "local n, c = node, ... local p = {x = 1, y = 2} for i = 1, c do p.x = i n:setPosition(p) end "
          "return n:getPositionX()",
          "local n, f, c = node, rawSetPosition, ... local p = {x = 1, y = 2} for i = 1, c do p.x = i "
          "f(n, p.x, p.y) end return n:getPositionX()");
}
BENCHMARK(BM_NodeSetPositionFromTable);

void BM_DirectorGetInstance(benchmark::State& state)
{
    kite::FileUtilsLinux::registerFactory();
    kite::Director::setClock([](int64_t& us) {
        us = 0;
        return true;
    });
    // Called for its effect only: the director is there before either loop is timed.
    kite::Director::getInstance();
    ratio(state,
          "local D, c = kt.Director, ... local n = 0 for i = 1, c do if D:getInstance() then n = n + 1 end end "
          "return n",
          "local f, c = rawDirectorGetInstance, ... local n = 0 for i = 1, c do if f() then n = n + 1 end end "
          "return n");
    // By now ratio() has returned and its Lua state has been let go, so the director is ended
    // after the scripts that used it.
    if (kite::Director* director = kite::Director::peekInstance()) {
        director->endToLua();
        director->mainLoop();
    }
    kite::KTDirectorCaller::destroy();
    kite::Director::setClock(nullptr);
}
BENCHMARK(BM_DirectorGetInstance);

// parent:addChild(kt.Node:create()) for N nodes (the argument) against the same
// loop putting plain tables into a table. Each round ends, untimed, by taking
// the children away and collecting both loops' garbage; the autorelease
// pool's drain (part of a node's life in every frame) is timed.
void BM_NodeCreateAndAdd(benchmark::State& state)
{
    BenchState bench;
    int nodeLoop = bench.load("local c = ... local p = parent for i = 1, c do p:addChild(kt.Node:create()) end "
                              "return p:getChildrenCount()");
    int tableLoop = bench.load("local c = ... local p = tparent for i = 1, c do p[#p + 1] = {} end return #p");
    // Both chunks read these globals when called, so setting them after loading is fine. The
    // retain keeps the parent through the pool clears below.
    luaL_dostring(bench.L, "parent = kt.Node:create() parent:retain() tparent = {}");
    using Clock = std::chrono::steady_clock;
    Clock::duration nodes{};
    Clock::duration tables{};
    const auto count = static_cast<int>(state.range(0));
    // Unlike BenchState::run, this passes the benchmark's own count and drops the result.
    auto run = [&](int loop) {
        lua_rawgeti(bench.L, LUA_REGISTRYINDEX, loop);
        lua_pushinteger(bench.L, count);
        lua_call(bench.L, 1, 1);
        lua_pop(bench.L, 1);
    };
    for (auto _ : state) {
        auto t0 = Clock::now();
        run(nodeLoop);
        // The new nodes stay alive through this, held by their parent; only the pool's references
        // go.
        kite::PoolManager::getInstance()->getCurrentPool()->clear();
        auto t1 = Clock::now();
        run(tableLoop);
        auto t2 = Clock::now();
        nodes += t1 - t0;
        tables += t2 - t1;
        state.PauseTiming();
        // Without this the second round at 1,000 would start with 1,000 children and 1,000 table
        // entries already there.
        luaL_dostring(bench.L, "parent:removeAllChildren() tparent = {} collectgarbage()");
        state.ResumeTiming();
    }
    // Gives back the retain made in the setup while the Lua state still exists.
    luaL_dostring(bench.L, "parent:release() parent = nil collectgarbage()");
    // For example, 20 rounds of 10,000 make 200,000 nodes, so 0.1 s in all is 500 ns a node.
    double made = static_cast<double>(state.iterations()) * count;
    double nodeNs = std::chrono::duration<double, std::nano>(nodes).count() / made;
    double tableNs = std::chrono::duration<double, std::nano>(tables).count() / made;
    state.counters["node_ns"] = nodeNs;
    state.counters["table_ns"] = tableNs;
    state.counters["ratio"] = tableNs > 0 ? nodeNs / tableNs : 0;
}
BENCHMARK(BM_NodeCreateAndAdd)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
