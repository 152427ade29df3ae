// One dispatch pass (msg::dispatch) under what a hostile server can send,
// each timed against a pass over honest traffic in the same run: the two are
// set up and timed alternately, and the counters give the time of each pass
// and their ratio (hostile / honest). A pass's work is bounded by its budget
// (65536 values), so every ratio should stay near 1 however much is queued.
//
//   Flood      65536 messages of an id nobody declared (each writes a line)
//   Resend     64 resend requests of 1024 numbers each (65536 frames to send),
//              while a stand-in for the socket thread drains the send buffer
//              into a socket whenever it is woken, as a server that reads
//              everything has it
//   Held       65536 messages the scripts hold, asked about again
//   Huge       16 messages of 65535 int32 elements each (a million values)
//   Copies     64 messages of a 256 KiB bytes field (what a pass copies into
//              Lua against its budget)
//   Blobs      8 messages of 16 MiB, each a bytes field: the pass that
//              copies one, timed with the collection of what the handler
//              dropped (the ratio is that of the slowest pass of the run);
//              with the frames a game paced at 30 a second would show
//              (each frame the longer of 1/30 s and its pass): their rate
//              and the 99th percentile pass
//   HeldTraffic 65536 held messages and 4096 small ones behind them: a pass
//              still delivers the small ones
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

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kNote = 0x3001;
constexpr uint32_t kHeld = 0x3002;
constexpr uint32_t kBig = 0x3003;
constexpr uint32_t kBlob = 0x3004;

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
            trans.base.reg("Blob", "Head", {{"n","int32"},{"data","bytes"}}, 0x3004)
            delivered = 0
            trans.call = { Note = function(m) delivered = delivered + 1 end,
                           Big = function(m) delivered = delivered + 1 end,
                           Blob = function(m) delivered = delivered + 1 end }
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

// Messages of one bytes field as large as a frame may be (16 MiB in all).
std::vector<uint8_t> blobMessage()
{
    constexpr size_t kFrame = 16u * 1024u * 1024u;
    constexpr size_t kData = kFrame - 12 - 32 - 12;
    Bytes body = Bytes().u32(1).u32(static_cast<uint32_t>(kData));
    body.zeros(kData);
    return rootOf(kBlob, body);
}

// The socket thread's wake-up descriptor, as a connection has it: every
// wake-up the pass asks for is a write to it.
struct Wakeup {
    int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    Wakeup() { net::send_buffer().setWakeup(fd); }
    ~Wakeup()
    {
        net::send_buffer().setWakeup(-1);
        close(fd);
    }
};

// Stands in for the socket thread of a connection to a server that reads
// everything: woken by the send buffer (or after 1 ms), it sends what waits
// into one end of a socket pair, holding the buffer's lock across the send
// as the socket thread does; a reader empties the other end.
class Drain {
public:
    Drain()
    {
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_) != 0) {
            fds_[0] = fds_[1] = -1;
            return;
        }
        sender_ = std::thread([this] {
            while (!stop_.load()) {
                pollfd p{wakeup_.fd, POLLIN, 0};
                if (poll(&p, 1, 1) > 0) {
                    uint64_t count = 0;
                    [[maybe_unused]] ssize_t got = read(wakeup_.fd, &count, sizeof count);
                }
                net::send_buffer().drain([this](const void* bytes, size_t n) {
                    return static_cast<long>(::send(fds_[0], bytes, n, MSG_NOSIGNAL | MSG_DONTWAIT));
                });
            }
        });
        reader_ = std::thread([this] {
            std::vector<char> sink(1 << 16);
            while (!stop_.load()) {
                pollfd p{fds_[1], POLLIN, 0};
                if (poll(&p, 1, 1) > 0) {
                    [[maybe_unused]] ssize_t got = recv(fds_[1], sink.data(), sink.size(), MSG_DONTWAIT);
                }
            }
        });
    }
    ~Drain()
    {
        stop_.store(true);
        if (sender_.joinable()) {
            sender_.join();
            reader_.join();
        }
        if (fds_[0] >= 0) {
            close(fds_[0]);
            close(fds_[1]);
        }
    }

private:
    Wakeup wakeup_;
    int fds_[2];
    std::atomic<bool> stop_{false};
    std::thread sender_;
    std::thread reader_;
};

// With `drained`, a stand-in socket thread empties the send buffer: only
// passes that answer resend requests send anything.
void compare(benchmark::State& state, const std::function<void()>& hostile, bool drained = false)
{
    scriptState();
    std::optional<Drain> drain;
    if (drained) {
        drain.emplace();
    }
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
    compare(state, resend, true);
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

void copies()
{
    constexpr uint32_t kData = 256 * 1024;
    Bytes body = Bytes().u32(1).u32(kData);
    body.zeros(kData);
    pushCopies(rootOf(kBlob, body), 64);
}

void BM_PassUnderLargeCopies(benchmark::State& state)
{
    compare(state, copies);
}
BENCHMARK(BM_PassUnderLargeCopies)->Unit(benchmark::kMillisecond)->Iterations(20);

void heldTraffic()
{
    pushCopies(rootOf(kHeld, Bytes().u32(7)), 65536);
    // Every held message asked about once, as in a game that held them for
    // a while; then the small ones arrive.
    for (int i = 0; i < 16; ++i) {
        msg::dispatch();
    }
    honest();
}

void BM_PassWithHeldMessagesAndTraffic(benchmark::State& state)
{
    lua_State* L = scriptState();
    double delivered = 0;
    compare(state, [&] {
        heldTraffic();
        luaL_dostring(L, "delivered = 0");
    });
    lua_getglobal(L, "delivered");
    delivered = lua_tonumber(L, -1);
    lua_pop(L, 1);
    // Of the last timed pass: all 4096 when nothing waits behind the held ones.
    state.counters["delivered"] = delivered;
}
BENCHMARK(BM_PassWithHeldMessagesAndTraffic)->Unit(benchmark::kMillisecond)->Iterations(10);

// Frames a game paced at 30 a second shows for these pass times: each frame
// takes the longer of 1/30 s and its pass. Their rate, and the 99th
// percentile pass (microseconds).
struct Paced {
    double fps;
    double p99us;
};

Paced paced(std::vector<double> us)
{
    if (us.empty()) {
        return {0, 0};
    }
    double total = 0;
    for (double t : us) {
        total += std::max(t, 1e6 / 30);
    }
    std::sort(us.begin(), us.end());
    const size_t at = std::min(us.size() - 1, static_cast<size_t>(static_cast<double>(us.size()) * 0.99));
    return {static_cast<double>(us.size()) * 1e6 / total, us[at]};
}

// Back-to-back messages of 16 MiB: every pass of the run is timed (with a
// full collection after it, as the handler drops each message), and the
// slowest is set against the slowest of as many honest passes; the frames
// of both, paced at 30 a second, give their rates and 99th percentiles.
void BM_PassUnder16MiBMessages(benchmark::State& state)
{
    lua_State* L = scriptState();
    Wakeup wakeup;
    msg::set_receive_limits(1u << 20, 1u << 30);
    const std::vector<uint8_t> blob = blobMessage();
    auto timed = [L] {
        auto start = Clock::now();
        msg::dispatch();
        lua_gc(L, LUA_GCSTEP, 0);
        return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    };
    double honestWorst = 0;
    double hostileWorst = 0;
    double hostileSum = 0;
    size_t hostilePasses = 0;
    std::vector<double> hostileTimes;
    std::vector<double> honestTimes;
    for (auto _ : state) {
        reset();
        lua_gc(L, LUA_GCCOLLECT, 0);
        pushCopies(blob, 8);
        size_t passes = 0;
        while ((msg::queued() + msg::held() > 0 || msg::unfinished_pending()) && passes < 1000) {
            const double us = timed();
            hostileTimes.push_back(us);
            hostileWorst = std::max(hostileWorst, us);
            hostileSum += us;
            ++passes;
        }
        hostilePasses += passes;
        reset();
        lua_gc(L, LUA_GCCOLLECT, 0);
        for (size_t i = 0; i < passes; ++i) {
            honest();
            const double us = timed();
            honestTimes.push_back(us);
            honestWorst = std::max(honestWorst, us);
        }
    }
    state.counters["passes"] = static_cast<double>(hostilePasses) / static_cast<double>(state.iterations());
    state.counters["honest_worst_us"] = honestWorst;
    state.counters["hostile_worst_us"] = hostileWorst;
    state.counters["hostile_mean_us"] = hostilePasses > 0 ? hostileSum / static_cast<double>(hostilePasses) : 0;
    state.counters["ratio"] = honestWorst > 0 ? hostileWorst / honestWorst : 0;
    const Paced hostilePaced = paced(hostileTimes);
    const Paced honestPaced = paced(honestTimes);
    state.counters["hostile_fps"] = hostilePaced.fps;
    state.counters["honest_fps"] = honestPaced.fps;
    state.counters["hostile_p99_us"] = hostilePaced.p99us;
    state.counters["honest_p99_us"] = honestPaced.p99us;
    state.counters["fps_ratio"] = honestPaced.fps > 0 ? hostilePaced.fps / honestPaced.fps : 0;
    reset();
    msg::set_receive_limits(65536, 64u * 1024u * 1024u);
}
BENCHMARK(BM_PassUnder16MiBMessages)->Unit(benchmark::kMillisecond)->Iterations(4);

} // namespace
