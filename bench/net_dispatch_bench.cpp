// One dispatch pass (msg::dispatch) under what a hostile server can send,
// each timed against a pass over honest traffic in the same run: the two are
// set up and timed alternately, and the counters give the time of each pass
// and their ratio (hostile / honest). A pass's work is bounded by its budget
// (65536 values), so every ratio should stay near 1 however much is queued.
//
//   Flood      65536 messages of an id nobody declared (each writes a line)
//   Resend     64 resend requests of 1024 numbers each (65536 frames to send)
//   Held       65536 messages the scripts hold, asked about again
//   Huge       16 messages of 65535 int32 elements each (a million values)
//
// The honest pass: 4096 small declared messages delivered to a Lua handler.

#include "client/NetDispatch.h"
#include "client/SendBuffer.h"
#include "client/Trans.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/Ref.h"
#include "kite/foundation/ScriptEngine.h"
#include "kite/scripting/host/LuaEngine.h"

#include "client/proto_bytes.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <chrono>
#include <functional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kNote = 0x3001;
constexpr uint32_t kHeld = 0x3002;
constexpr uint32_t kBig = 0x3003;

void quiet(const std::string&) {}

lua_State* scriptState()
{
    static lua_State* L = [] {
        kite::LuaEngine* engine = kite::LuaEngine::getInstance();
        kite::ScriptEngineManager::getInstance()->setScriptEngine(engine);
        kite::PoolManager::getInstance()->getCurrentPool()->clear();
        lua_State* state = engine->getLuaStack()->getLuaState();
        trans_base_register(state);
        kite::setOutputSink(quiet);
        luaL_dostring(state, R"(
            trans.base.reg("Head", nil, {{"id","uint32"},{"a","uint32"},{"b","uint32"},{"seq","uint32"},
                                         {"c","uint32"},{"d","uint32"},{"e","uint32"}})
            trans.base.reg("Note", "Head", {{"n","int32"}}, 0x3001)
            trans.base.reg("Held", "Head", {{"n","int32"}}, 0x3002)
            trans.base.reg("Big", "Head", {{"n","int32"},{"v","array","int32"}}, 0x3003)
            delivered = 0
            trans.call = { Note = function(m) delivered = delivered + 1 end,
                           Big = function(m) delivered = delivered + 1 end }
            trans.isLockMsg = function(name) return name == "Held" end
        )");
        return state;
    }();
    return L;
}

std::vector<uint8_t> rootOf(uint32_t id, const Bytes& body)
{
    return st(Bytes().u32(id).u32(0).u32(0).u32(0).zeros(12)).st(body).v;
}

void pushCopies(const std::vector<uint8_t>& payload, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        msg::push(payload.data(), payload.size());
    }
}

// Empties everything a pass left behind, so that each timed pass starts alike.
void reset()
{
    msg::clear();
    net::send_buffer().clear();
    cpp_log_take();
}

double timePass(const std::function<void()>& setUp)
{
    reset();
    setUp();
    auto start = Clock::now();
    msg::dispatch();
    double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    reset();
    return us;
}

void honest()
{
    pushCopies(rootOf(kNote, Bytes().u32(7)), 4096);
}

void flood()
{
    pushCopies(rootOf(0x7777, Bytes().u32(7)), 65536);
}

void resend()
{
    for (uint32_t i = 0; i < 64; ++i) {
        Bytes request = Bytes().u32(40).u32(msg::msg_id_resend_request).u32(1).u32(2).zeros(20);
        request.u32(i * 1024).u32(i * 1024 + 1023);
        msg::push(request.v.data(), request.v.size());
    }
}

void held()
{
    pushCopies(rootOf(kHeld, Bytes().u32(7)), 65536);
    // Taken and held once, so that the timed pass asks about them again.
    msg::dispatch();
}

void huge()
{
    Bytes body = Bytes().u32(1).u16(65535);
    for (int i = 0; i < 65535; ++i) {
        body.u32(static_cast<uint32_t>(i));
    }
    pushCopies(rootOf(kBig, body), 16);
}

void compare(benchmark::State& state, const std::function<void()>& hostile)
{
    scriptState();
    msg::set_receive_limits(1u << 20, 1u << 30);
    double honestUs = 0;
    double hostileUs = 0;
    for (auto _ : state) {
        honestUs += timePass(honest);
        hostileUs += timePass(hostile);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["honest_us"] = honestUs / n;
    state.counters["hostile_us"] = hostileUs / n;
    state.counters["ratio"] = honestUs > 0 ? hostileUs / honestUs : 0;
    msg::set_receive_limits(65536, 64u * 1024u * 1024u);
}

void BM_PassUnderFlood(benchmark::State& state)
{
    compare(state, flood);
}
BENCHMARK(BM_PassUnderFlood)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_PassUnderResendRequests(benchmark::State& state)
{
    compare(state, resend);
}
BENCHMARK(BM_PassUnderResendRequests)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_PassWithHeldMessages(benchmark::State& state)
{
    compare(state, held);
}
BENCHMARK(BM_PassWithHeldMessages)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_PassUnderHugeMessages(benchmark::State& state)
{
    compare(state, huge);
}
BENCHMARK(BM_PassUnderHugeMessages)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
