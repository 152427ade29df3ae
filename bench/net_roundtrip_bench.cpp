// Round trips through loopback: a Lua script sends messages with
// trans.base.send, a fake game server echoes every frame, and the per-frame
// dispatch delivers each echo to a Lua handler. Reported per message: the
// encode cost (the script's send: encode, frame, cache, queue), the
// decode/dispatch cost (holding question, decode, handler call) and the rest
// of the round trip (socket thread, kernel, server), plus messages per second.

#include "client/NetDispatch.h"
#include "client/SendBuffer.h"
#include "client/Socket.h"
#include "client/Trans.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/Ref.h"
#include "kite/foundation/ScriptEngine.h"
#include "kite/scripting/host/LuaEngine.h"

// The fake server is a test helper; the benchmarks are not linked with the
// test support library, so its one source file is compiled in here.
#include "support/FakeGameServer.cpp"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

uint64_t g_arrived = 0;

int arrived(lua_State*)
{
    ++g_arrived;
    return 0;
}

void quiet(const std::string&) {}

// The script engine, created and installed as the launch does; the dispatch
// reaches its state through it.
lua_State* newScriptState()
{
    kite::LuaEngine* engine = kite::LuaEngine::getInstance();
    kite::ScriptEngineManager::getInstance()->setScriptEngine(engine);
    kite::PoolManager::getInstance()->getCurrentPool()->clear();
    lua_State* L = engine->getLuaStack()->getLuaState();
    net::install_connection_functions();
    trans_base_register(L);
    kite::setOutputSink(quiet);
    lua_register(L, "arrived", arrived);
    static bool declared = false;
    const char* declarations = R"(
        trans.base.reg("Head", nil, {{"id","uint32"},{"a","uint32"},{"b","uint32"},{"seq","uint32"},
                                     {"c","uint32"},{"d","uint32"},{"e","uint32"}})
        trans.base.reg("Echo", "Head", {{"n","int32"},{"name","string"},{"values","array","int32"}}, 0x1001)
    )";
    if (!declared) {
        declared = true;
        luaL_dostring(L, declarations);
    }
    luaL_dostring(L, R"(
        seq = 0
        local message = {n = 0, name = "player-one", values = {1, 2, 3, 4, 5, 6, 7, 8}}
        function send_batch(count)
            for i = 1, count do
                seq = seq + 1
                message.seq = seq
                message.n = i
                trans.base.send("Echo", message)
            end
        end
        trans.isLockMsg = function(name) return false end
        trans.call = { Echo = function(m) if m.n > 0 then arrived() end end }
    )");
    return L;
}

void closeScriptState(lua_State*)
{
    kite::setOutputSink(nullptr);
    kite::ScriptEngineManager::getInstance()->removeScriptEngine();
}

void sendBatch(lua_State* L, int count)
{
    lua_getglobal(L, "send_batch");
    lua_pushinteger(L, count);
    if (lua_pcall(L, 1, 0, 0) != 0) {
        lua_pop(L, 1);
    }
}

double perMessageNs(Clock::duration d, int64_t messages)
{
    return messages > 0 ? std::chrono::duration<double, std::nano>(d).count() / static_cast<double>(messages) : 0;
}

// The script's send alone: encode, frame, resend cache and send buffer.
void BM_Encode(benchmark::State& state)
{
    lua_State* L = newScriptState();
    const int batch = static_cast<int>(state.range(0));
    for (auto _ : state) {
        sendBatch(L, batch);
        state.PauseTiming();
        net::send_buffer().clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * batch);
    closeScriptState(L);
}
BENCHMARK(BM_Encode)->Arg(100);

// Dispatch alone: queued payloads through the holding question, decoding and
// the Lua handler.
void BM_DecodeDispatch(benchmark::State& state)
{
    lua_State* L = newScriptState();
    const int batch = static_cast<int>(state.range(0));
    sendBatch(L, 1);
    std::vector<unsigned char> payload;
    {
        auto& buffer = net::send_buffer();
        CMutexGuard guard(buffer.mutex());
        payload.assign(buffer.stream().at(12), buffer.stream().at(0) + buffer.stream().length());
        buffer.clear();
    }
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < batch; ++i) {
            msg::push(payload.data(), payload.size());
        }
        state.ResumeTiming();
        msg::dispatch();
    }
    state.SetItemsProcessed(state.iterations() * batch);
    closeScriptState(L);
}
BENCHMARK(BM_DecodeDispatch)->Arg(100);

// Full round trips: send a batch, wait until every echo reached the handler.
// Arguments: batch size, socket thread poll interval in microseconds.
void BM_RoundTrip(benchmark::State& state)
{
    const int batch = static_cast<int>(state.range(0));
    net::set_poll_interval(std::chrono::microseconds(state.range(1)));
    lua_State* L = newScriptState();
    kite_test::FakeGameServer server;
    server.setEcho(true);
    lua_getglobal(L, "trans");
    lua_getfield(L, -1, "base");
    lua_getfield(L, -1, "connect");
    lua_pushstring(L, "127.0.0.1");
    lua_pushinteger(L, server.port());
    lua_pcall(L, 2, 0, 0);
    lua_pop(L, 2);
    if (!kite_test::FakeGameServer::waitFor([] { return net::stats().connected; })) {
        state.SkipWithError("no connection");
    }

    Clock::duration encode{}, dispatch{}, total{};
    bool stalled = false;
    for (auto _ : state) {
        if (stalled) {
            break;
        }
        g_arrived = 0;
        auto start = Clock::now();
        sendBatch(L, batch);
        auto sent = Clock::now();
        encode += sent - start;
        // Bounded: a lost echo ends the benchmark with an error instead of hanging.
        for (long spins = 0; g_arrived < static_cast<uint64_t>(batch); ++spins) {
            if (spins > 50'000'000) {
                stalled = true;
                break;
            }
            if (msg::queued() == 0) {
                std::this_thread::yield();
                continue;
            }
            auto before = Clock::now();
            msg::dispatch();
            dispatch += Clock::now() - before;
        }
        total += Clock::now() - start;
    }
    if (stalled) {
        state.SkipWithError("echo did not arrive");
    }
    int64_t messages = state.iterations() * batch;
    state.SetItemsProcessed(messages);
    state.counters["encode_ns"] = perMessageNs(encode, messages);
    state.counters["dispatch_ns"] = perMessageNs(dispatch, messages);
    state.counters["socket_ns"] = perMessageNs(total - encode - dispatch, messages);
    net::shutdown();
    net::set_poll_interval(std::chrono::milliseconds(100));
    closeScriptState(L);
}
BENCHMARK(BM_RoundTrip)
    ->Args({1, 100000})
    ->Args({100, 100000})
    ->Args({1, 1000})
    ->Args({100, 1000})
    ->Args({1, 50})
    ->Args({100, 50})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

} // namespace
