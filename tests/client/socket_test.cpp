// The connection against a real server on 127.0.0.1, driven from Lua. Time
// comes from an injected clock; every wait is a bounded number of short polls.

#include "client/InfScheduler.h"
#include "client/NetDispatch.h"
#include "client/SendBuffer.h"
#include "client/Socket.h"
#include "client/Trans.h"
#include "kite/foundation/Log.h"

#include "proto_bytes.h"
#include "client_lua_fixture.h"
#include "net_test_support.h"
#include "support/FakeGameServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

using kite_test::ByteVector;
using kite_test::FakeGameServer;

namespace {

// Seconds; fractions where a test needs them.
std::atomic<double> g_now{1000};
std::chrono::microseconds fakeClock()
{
    return std::chrono::microseconds(std::llround(g_now.load() * 1e6));
}

constexpr uint32_t kEcho = 0x1001, kNote = 0x1002, kHeld = 0x1003, kBad = 0x1004;

ByteVector note(uint32_t id, int n)
{
    return FakeGameServer::frame(root(id).st(Bytes().u32(static_cast<uint32_t>(n))).v);
}

ByteVector join(std::initializer_list<ByteVector> parts)
{
    ByteVector out;
    for (const ByteVector& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

ByteVector resendRequest(uint32_t first, uint32_t last)
{
    Bytes b = Bytes().u32(40).u32(msg::msg_id_resend_request).u32(0x0A).u32(0x0B).zeros(20).u32(first).u32(last);
    return FakeGameServer::frame(b.v);
}

// A Note frame of `size` bytes in all: the message, then zeros the decoder
// leaves alone.
ByteVector paddedNote(int n, size_t size)
{
    Bytes payload = root(kNote).st(Bytes().u32(static_cast<uint32_t>(n)));
    payload.zeros(size - 12 - payload.v.size());
    return FakeGameServer::frame(payload.v);
}

} // namespace

class SocketTest : public ClientLuaTest {
protected:
    void SetUp() override
    {
        ClientLuaTest::SetUp();
        ASSERT_TRUE(server.ok());
        net::install_connection_functions();
        trans_base_register(L);
        g_now.store(1000);
        net::set_clock(fakeClock);
        net::set_poll_interval(std::chrono::milliseconds(1));
        kite::setOutputSink(capturePrint);
        net::send_buffer().clear();
        static bool declared = false;
        if (!declared) {
            declared = true;
            run(R"(
                trans.base.reg("Head", nil, {{"id","uint32"},{"a","uint32"},{"b","uint32"},{"seq","uint32"},
                                             {"c","uint32"},{"d","uint32"},{"e","uint32"}})
                trans.base.reg("Echo", "Head", {{"n","int32"},{"text","string"}}, 0x1001)
                trans.base.reg("Note", "Head", {{"n","int32"}}, 0x1002)
                trans.base.reg("Held", "Head", {{"n","int32"}}, 0x1003)
                trans.base.reg("Bad", "Head", {{"n","int32"}}, 0x1004)
                trans.base.reg("Blob", "Head", {{"s1","string"},{"s2","string"},{"s3","string"},{"s4","string"}},
                               0x1005)
                trans.base.reg("Big", "Head", {{"n","int32"},{"v","array","int32"}}, 0x1006)
                trans.base.reg("Amp", "Head", {{"v","array","int32"}}, 0x1007)
                trans.base.reg("Nobody", "Head", {{"n","int32"}}, 0x1008)
                local chain = {"v"}
                for i = 1, 100 do chain[#chain + 1] = "array" end
                chain[#chain + 1] = "int8"
                trans.base.reg("Deep", "Head", {chain}, 0x1009)
                trans.base.reg("Lost", "Head", {}, 0x572B5E32)
                trans.base.reg("Back", "Head", {}, 0x68FF367D)
            )");
        }
        run(R"(
            got, hold = {}, {}
            local function add(s) got[#got + 1] = s end
            trans.call = {
                Echo = function(m) add("Echo:" .. m.n .. ":" .. m.text) end,
                Note = function(m) add("Note:" .. m.n) end,
                Held = function(m) add("Held:" .. m.n) end,
                Bad = function(m) error("handler failed on " .. m.n) end,
                Lost = function() add("Lost") end,
                Back = function() add("Back") end,
                Big = function(m) add("Big:" .. m.n .. ":" .. #m.v) end,
                Amp = function(m) amp.count = amp.count + 1; amp.elements = amp.elements + #m.v end,
                Deep = function() end,
            }
            amp = {count = 0, elements = 0}
            trans.isLockMsg = function(name) return hold[name] == true end
            EventMgr = { dispatch = function(event, status) add(event .. ":" .. status) end }
        )");
        msg::flush_repeats();
        takePrinted();
        cpp_log_take();
    }

    void TearDown() override
    {
        net::shutdown();
        run("trans.isLockMsg = nil; trans.call = {}");
        msg::dispatch();
        msg::clear();
        inf::InfScheduler::getInstance()->update(0);
        net::send_buffer().clear();
        net::set_clock(nullptr);
        net::set_poll_interval(std::chrono::milliseconds(100));
        net::set_max_frame_length(16u * 1024u * 1024u);
        net::set_frame_progress_floor(1024, 30);
        net::set_max_send_buffer(16u * 1024u * 1024u);
        msg::set_receive_limits(65536, 64u * 1024u * 1024u);
        msg::set_dispatch_budget(65536);
        kite::setOutputSink(nullptr);
        ClientLuaTest::TearDown();
    }

    std::string got() { return eval("table.concat(got, ',')"); }

    // Runs frames (dispatch and the job queue) until the scripts have seen
    // exactly `expected`; bounded.
    bool deliveredUntil(const std::string& expected)
    {
        return FakeGameServer::waitFor([&] {
            msg::dispatch();
            inf::InfScheduler::getInstance()->update(0);
            return got() == expected;
        });
    }

    // Waits until the socket thread has run n more passes (with the clock as
    // it is now), so that anything it could do by then has been done.
    bool passes(uint64_t n)
    {
        uint64_t start = net::stats().passes;
        return FakeGameServer::waitFor([&] { return net::stats().passes >= start + n; });
    }

    bool connected()
    {
        return FakeGameServer::waitFor([] { return net::stats().connected; });
    }

    // Connected on both ends: the client holds its socket and the server has
    // taken its `accepted`-th connection (so that it can write to it). The
    // client counts itself connected (and queues the recovery message) once
    // the handshake is done, which can be before the server's thread has
    // called accept(); so the server's own count is what is waited for.
    bool serving(FakeGameServer& s, size_t accepted = 1)
    {
        return connected() && s.waitForClients(accepted) && FakeGameServer::waitFor([&] { return s.clientOpen(); });
    }

    void connectTo(FakeGameServer& s, const char* host = "127.0.0.1")
    {
        run(std::string("trans.base.connect('") + host + "', " + std::to_string(s.port()) + ")");
        ASSERT_TRUE(serving(s));
    }

    // Sets the injected clock and waits until the socket thread has begun a
    // pass after the change: it reads the clock once at the start of each
    // pass, so until then it may still act on the old time.
    bool clockAt(double t)
    {
        g_now.store(t);
        return passes(2);
    }

    // With the clock at t, the server sends the bytes and the client reads
    // them all (at t).
    bool readAt(double t, const ByteVector& bytes)
    {
        if (!clockAt(t)) {
            return false;
        }
        const uint64_t before = net::stats().received;
        return server.send(bytes) &&
               FakeGameServer::waitFor([&] { return net::stats().received == before + bytes.size(); });
    }

    // Steps the clock a second at a time after `from`, up to `to`: each
    // second the server ticks (so that the silence rule stays quiet), the
    // scripts receive the tick, then `each(second)` runs. Returns the second
    // at which the connection was found lost (its notice delivered instead
    // of the tick), or 0 when it held through `to`. `expected` follows what
    // the scripts received.
    template <class Server>
    int64_t stepUntilLost(Server& peer, int64_t from, int64_t to, std::string& expected,
                          const std::function<void(int64_t)>& each = nullptr)
    {
        for (int64_t second = from + 1; second <= to; ++second) {
            // A whole pass has run at this second: a cut it made is queued.
            if (!clockAt(static_cast<double>(second))) {
                return -1;
            }
            msg::dispatch();
            if (got().find("Lost") != std::string::npos) {
                return second;
            }
            const std::string tick = (expected.empty() ? "Note:" : ",Note:") + std::to_string(second);
            if (!peer.send(note(kNote, static_cast<int>(second))) || !deliveredUntil(expected + tick)) {
                ADD_FAILURE() << "at " << second << ": " << got();
                return -1;
            }
            expected += tick;
            if (each) {
                each(second);
            }
        }
        return 0;
    }

    // Everything printed so far, for failure messages.
    static std::string printedLines()
    {
        std::lock_guard<std::mutex> lock(net_test::g_printMutex);
        std::string out;
        for (const std::string& line : net_test::g_printed) {
            out += "\n  " + line;
        }
        return out;
    }

    FakeGameServer server;
};

TEST_F(SocketTest, SendsFramesAndDeliversTheServersMessagesThroughLua)
{
    server.setEcho(true);
    // Sent before any connection: waits in the send buffer.
    run("trans.base.send('Echo', {seq = 1, n = 7, text = 'before'})");
    connectTo(server);
    run("trans.base.send('Echo', {seq = 2, n = 8, text = 'after'})");
    ASSERT_TRUE(server.waitForFrames(2));
    auto frames = server.frames();
    ByteVector payload = FakeGameServer::payloadOf(frames[0]);
    EXPECT_EQ(FakeGameServer::u32(payload, 4), kEcho);
    EXPECT_EQ(FakeGameServer::u32(payload, 16), 1u);
    EXPECT_EQ(FakeGameServer::u32(FakeGameServer::payloadOf(frames[1]), 16), 2u);
    // The first connection of a thread brings neither a loss nor a recovery message.
    EXPECT_TRUE(deliveredUntil("Echo:7:before,Echo:8:after"));
    EXPECT_EQ(net::send_buffer().pending(), 0u);
}

// The idle wait ends as soon as there is work: with a wait far longer than
// any bounded poll of the test, the connection is still made, a queued
// frame still goes out, the server's bytes are still read at once, and the
// stop request still ends the thread (TearDown joins it).
TEST_F(SocketTest, AnIdleWaitEndsAtOnceWhenThereIsWork)
{
    net::set_poll_interval(std::chrono::hours(1));
    server.setEcho(true);
    connectTo(server);
    run("trans.base.send('Echo', {seq = 1, n = 5, text = 'woken'})");
    ASSERT_TRUE(server.waitForFrames(1));
    EXPECT_TRUE(deliveredUntil("Echo:5:woken"));
    ASSERT_TRUE(server.send(note(kNote, 6)));
    EXPECT_TRUE(deliveredUntil("Echo:5:woken,Note:6"));
}

TEST_F(SocketTest, CutsFramesOutOfTheByteStreamHoweverTheyArrive)
{
    connectTo(server);

    // Two frames in one write.
    ASSERT_TRUE(server.send(join({note(kNote, 1), note(kNote, 2)})));
    EXPECT_TRUE(deliveredUntil("Note:1,Note:2"));

    // One frame over three writes: queued once its last byte is in.
    ByteVector frame = note(kNote, 3);
    ASSERT_TRUE(server.send(ByteVector(frame.begin(), frame.begin() + 5)));
    ASSERT_TRUE(passes(3));
    ASSERT_TRUE(server.send(ByteVector(frame.begin() + 5, frame.begin() + 30)));
    ASSERT_TRUE(passes(3));
    EXPECT_EQ(msg::queued(), 0u);
    ASSERT_TRUE(server.send(ByteVector(frame.begin() + 30, frame.end())));
    EXPECT_TRUE(deliveredUntil("Note:1,Note:2,Note:3"));

    // Garbage before a frame is skipped, reported once for the read.
    takePrinted();
    ASSERT_TRUE(server.send(join({ByteVector{'j', 'u', 'n', 'k', 0xC7, 0x00, 'x'}, note(kNote, 4)})));
    EXPECT_TRUE(deliveredUntil("Note:1,Note:2,Note:3,Note:4"));
    EXPECT_EQ(takePrinted(), std::vector<std::string>{"pack_progress: flag != 0xe1c7\n"});

    // A complete 40-byte frame waits for more bytes; its short payload is
    // then dropped and the next frame delivered.
    ByteVector shortFrame = FakeGameServer::frame(ByteVector(28, 0));
    ASSERT_TRUE(server.send(shortFrame));
    ASSERT_TRUE(passes(3));
    EXPECT_EQ(msg::queued(), 0u);
    ASSERT_TRUE(server.send(note(kNote, 5)));
    EXPECT_TRUE(deliveredUntil("Note:1,Note:2,Note:3,Note:4,Note:5"));
    EXPECT_TRUE(net::stats().connected);
}

TEST_F(SocketTest, HoldsReleasesAndSurvivesAFailingHandler)
{
    connectTo(server);
    run("hold.Held = true");
    ASSERT_TRUE(server.send(join({note(kNote, 1), note(kHeld, 2), note(kBad, 3), note(kNote, 4)})));
    EXPECT_TRUE(deliveredUntil("Note:1,Note:4"));
    EXPECT_EQ(msg::held(), 1u);
    auto log = cpp_log_take();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const CppLogEntry& e) {
        return e.first == "error" && e.second.rfind("\nlua run-time error[Bad]:\n", 0) == 0 &&
               e.second.find("handler failed on 3") != std::string::npos;
    }));
    run("hold.Held = nil");
    EXPECT_TRUE(deliveredUntil("Note:1,Note:4,Held:2"));
}

TEST_F(SocketTest, ALostConnectionIsMadeAgainMoreThanEightSecondsAfterTheLastAttempt)
{
    connectTo(server); // attempt at 1000
    server.dropClient();
    EXPECT_TRUE(deliveredUntil("Lost"));
    EXPECT_EQ(countPrinted("[net::socket_progress] recv: 0"), 1u);
    EXPECT_FALSE(net::stats().connected);

    for (int64_t t : {1000, 1008}) {
        g_now.store(t);
        ASSERT_TRUE(passes(5));
        EXPECT_EQ(net::stats().attempts, 1u) << "at " << t;
        EXPECT_EQ(server.accepted(), 1u);
    }
    g_now.store(1009);
    ASSERT_TRUE(serving(server, 2));
    EXPECT_EQ(net::stats().attempts, 2u);
    EXPECT_EQ(server.accepted(), 2u);
    EXPECT_TRUE(deliveredUntil("Lost,Back"));

    // The new connection carries messages both ways.
    server.setEcho(true);
    run("trans.base.send('Echo', {seq = 3, n = 1, text = 'again'})");
    EXPECT_TRUE(deliveredUntil("Lost,Back,Echo:1:again"));
}

TEST_F(SocketTest, SilenceOfMoreThanFifteenSecondsClosesTheConnection)
{
    connectTo(server); // connected at 1000
    // The data must arrive in a pass that read 1010: a pass that read the
    // clock before the change would date it 1000.
    ASSERT_TRUE(clockAt(1010));
    ASSERT_TRUE(server.send(note(kNote, 1))); // data restarts the silence
    EXPECT_TRUE(deliveredUntil("Note:1"));

    g_now.store(1025); // 15 seconds after the data
    ASSERT_TRUE(passes(5));
    EXPECT_TRUE(net::stats().connected);
    EXPECT_EQ(countPrinted("timeout"), 0u);

    g_now.store(1026); // 16: closed; the last attempt is old enough to try again at once
    EXPECT_TRUE(deliveredUntil("Note:1,Lost,Back"));
    EXPECT_EQ(countPrinted("[net::socket_progress] timeout!"), 1u);
    ASSERT_TRUE(serving(server, 2));
    EXPECT_EQ(server.accepted(), 2u);
}

// A server that takes the connection, sends, and reads only when told to;
// its receive buffer is kept small, so the client's bytes soon stop going out
// and each read makes room that its system offers the client at once.
class DeafServer {
public:
    DeafServer()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener_ < 0) {
            return;
        }
        const int small = 4096;
        ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small); // the accepted socket inherits it
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(listener_, 4) == 0 &&
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
            port_ = ntohs(addr.sin_port);
        }
    }
    ~DeafServer()
    {
        for (int fd : peers_) {
            ::close(fd);
        }
        if (listener_ >= 0) {
            ::close(listener_);
        }
    }
    DeafServer(const DeafServer&) = delete;
    DeafServer& operator=(const DeafServer&) = delete;

    uint16_t port() const { return port_; }
    // Takes the next connection, waiting for it up to 5 s.
    bool accept()
    {
        pollfd ready{listener_, POLLIN, 0};
        if (::poll(&ready, 1, 5000) != 1) {
            return false;
        }
        int fd = ::accept(listener_, nullptr, nullptr);
        if (fd >= 0) {
            peers_.push_back(fd);
        }
        return fd >= 0;
    }
    bool send(const ByteVector& bytes)
    {
        return !peers_.empty() &&
               ::send(peers_.back(), bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // Reads what has arrived, up to `most` bytes, without waiting; returns
    // how many it read.
    size_t read(size_t most)
    {
        std::vector<unsigned char> into(64 * 1024);
        size_t total = 0;
        while (!peers_.empty() && total < most) {
            ssize_t got = ::recv(peers_.back(), into.data(), std::min(into.size(), most - total), MSG_DONTWAIT);
            if (got <= 0) {
                break;
            }
            total += static_cast<size_t>(got);
        }
        return total;
    }

private:
    int listener_ = -1;
    uint16_t port_ = 0;
    std::vector<int> peers_;
};

// A server that sends a tick a second and stops reading: the bytes waiting
// for it make no progress, the send buffer fills and refuses frames, and
// trans.base.send says so. More than 15 s after the server last took any
// bytes the connection is taken as lost, as after 15 s of silence: the
// disconnection notice, at once a new attempt, and the recovery notice.
// Nothing here depends on when the kernel's buffers are full: the refusal is
// seen when it happens, and the time without progress is counted from the
// server's last acknowledgement, whenever that came.
TEST_F(SocketTest, ASendThatMakesNoProgressForMoreThanFifteenSecondsLosesTheConnection)
{
    DeafServer deaf;
    ASSERT_NE(deaf.port(), 0);
    run("trans.base.connect('127.0.0.1', " + std::to_string(deaf.port()) + ")"); // at 1000
    ASSERT_TRUE(deaf.accept());
    ASSERT_TRUE(connected());
    ASSERT_TRUE(deaf.send(note(kNote, 0)));
    ASSERT_TRUE(deliveredUntil("Note:0"));

    // Every frame is answered true until the send buffer refuses one: false.
    constexpr size_t kLimit = 256 * 1024, kFrame = 12 + 32 + 4 + (2 + 10000) + 3 * 2;
    net::set_max_send_buffer(kLimit);
    run("blob = string.rep('x', 10000)");
    // One sequence number for all: the resend cache (shared by the whole
    // program) keeps one copy, not a hundred of these frames.
    int frames = 0;
    std::string answer;
    do {
        answer = eval("trans.base.send('Blob', {seq = 1, s1 = blob})");
    } while (answer == "true" && ++frames < 5000);
    ASSERT_EQ(answer, "false") << "frame " << frames;
    auto log = cpp_log_take();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const CppLogEntry& e) {
        return e.first == "error" && e.second.find("[net::send] ") == 0 &&
               e.second.find("a frame of 10056 bytes dropped (limit 262144)") != std::string::npos;
    }));

    // Through 15 s after the last acknowledgement the connection stays; the
    // first whole second past them it is cut, saying so, and made again at
    // once (the last attempt was at 1000).
    std::string expected = "Note:0";
    uint64_t acknowledged = 0;
    const int64_t lost = stepUntilLost(deaf, 1000, 1060, expected,
                                       [&](int64_t) { acknowledged = net::stats().acknowledged; });
    ASSERT_GE(lost, 1016) << got() << printedLines();
    EXPECT_EQ(countPrinted("timeout"), 0u);
    EXPECT_TRUE(deliveredUntil(expected + ",Lost,Back")) << got() << printedLines();
    // What waits is what the server never took: all that was queued, less
    // what it acknowledged (no acknowledgement came within the 16 s).
    const size_t waiting = frames * kFrame - acknowledged;
    const std::string line = "[net::socket_progress] send stalled: " + std::to_string(waiting) +
                             " bytes waiting made no progress in 16.0 s, connection closed\n";
    EXPECT_EQ(countPrinted(line), 1u) << printedLines();
    log = cpp_log_take();
    EXPECT_NE(std::find(log.begin(), log.end(), CppLogEntry("error", line)), log.end());
    ASSERT_TRUE(deaf.accept());
    EXPECT_TRUE(net::stats().connected);
    EXPECT_EQ(net::stats().attempts, 2u);
}

// Progress is what the server takes, however slowly: a server that reads now
// and then is never cut (its receive buffer is small, so each read makes
// room that its system offers at once), one that reads nothing is cut 16 s
// after it last took anything, whether the bytes it leaves wait in the send
// buffer or have all gone into the kernel's buffers. A server that reads a
// byte at a time frees too little for its system to offer the client more
// room: the client sees no progress and cuts it as one that reads nothing.
TEST_F(SocketTest, ProgressIsWhatTheServerTakes)
{
    constexpr size_t kAll = std::numeric_limits<size_t>::max();
    struct Case {
        const char* what;
        bool fill;      // queue frames until the kernel and the send buffer are full; else 70 KB
        int every;      // the server reads every `every` seconds (0: never)
        size_t most;    // up to this many bytes each time
        bool cut;
    };
    const Case cases[] = {
        {"reads 64 KiB every 10 s", true, 10, 64 * 1024, false},
        {"reads everything every 14 s", true, 14, kAll, false},
        {"reads nothing, its bytes all in the kernel's buffers", false, 0, 0, true},
        {"reads a byte every 10 s", true, 10, 1, true},
    };
    net::set_max_send_buffer(256 * 1024);
    run("blob = string.rep('x', 10000)");
    // Queues up to `most` frames, as long as the send buffer takes them.
    auto queue = [&](int most) {
        int frames = 0;
        while (frames < most && eval("trans.base.send('Blob', {seq = 1, s1 = blob})") == "true") {
            ++frames;
        }
        return frames;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_now.store(1000);
        run("got = {}");
        DeafServer peer;
        ASSERT_NE(peer.port(), 0);
        run("trans.base.connect('127.0.0.1', " + std::to_string(peer.port()) + ")");
        ASSERT_TRUE(peer.accept());
        ASSERT_TRUE(connected());
        // Seven frames (70 KB) are far more than the server's receive buffer
        // takes, far less than the client's kernel does. Filled, the kernel
        // has refused bytes (the socket thread says so) and the send buffer
        // has refused a frame: what the server reads later is taken from a
        // queue that does not run dry.
        takePrinted();
        if (c.fill) {
            for (int round = 0; round < 1000 && countPrinted("[net::send] failure size -1") == 0; ++round) {
                queue(100);
                ASSERT_TRUE(passes(2));
            }
            ASSERT_GT(countPrinted("[net::send] failure size -1"), 0u);
        } else {
            ASSERT_EQ(queue(7), 7);
            ASSERT_TRUE(FakeGameServer::waitFor([] { return net::send_buffer().pending() == 0; }));
        }
        takePrinted();
        std::string expected;
        const int64_t lost = stepUntilLost(peer, 1000, 1060, expected, [&](int64_t second) {
            if (c.fill) {
                queue(100); // the game goes on sending
            }
            if (c.every > 0 && (second - 1000) % c.every == 0) {
                const uint64_t before = net::stats().acknowledged;
                const size_t read = peer.read(c.most);
                EXPECT_GT(read, 0u) << "at " << second;
                // The room it made is offered at once and taken at this second
                // (a single byte makes none: a short wait shows nothing comes).
                FakeGameServer::waitFor([&] { return net::stats().acknowledged > before; }, c.cut ? 200 : 5000);
            }
        });
        if (c.cut) {
            EXPECT_GE(lost, 1016) << printedLines();
            EXPECT_EQ(countPrinted("made no progress in 16.0 s, connection closed"), 1u) << printedLines();
        } else {
            EXPECT_EQ(lost, 0) << printedLines();
            EXPECT_EQ(countPrinted("stalled"), 0u) << printedLines();
        }
        run("trans.base.disconnect()");
        ASSERT_TRUE(FakeGameServer::waitFor([] { return !net::stats().running; }));
    }
}

// A large frame on a slow link arrives however long it takes, as long as
// every window brings enough of it: each second of the injected clock brings
// `rate` bytes, and every byte has been read before the clock moves on.
TEST_F(SocketTest, ALargeFrameOnASlowLinkArrives)
{
    struct Case {
        const char* what;
        size_t size;
        size_t rate;
        int window;
    };
    const Case cases[] = {
        {"256 KiB at 16 KB/s", 256 * 1024, 16000, 30},
        {"1 MiB at 50 KB/s", 1024 * 1024, 50000, 30},
        {"256 KiB at 16 KB/s, 5 s windows", 256 * 1024, 16000, 5},
    };
    connectTo(server);
    int64_t t = 1000;
    std::string expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        net::set_frame_progress_floor(1024, c.window);
        const int n = static_cast<int>(&c - cases);
        ByteVector frame = paddedNote(n, c.size);
        for (size_t at = 0; at < frame.size(); at += c.rate) {
            const size_t end = std::min(frame.size(), at + c.rate);
            ASSERT_TRUE(readAt(++t, ByteVector(frame.begin() + static_cast<long>(at), frame.begin() + static_cast<long>(end))));
        }
        expected += (expected.empty() ? "Note:" : ",Note:") + std::to_string(n);
        EXPECT_TRUE(deliveredUntil(expected)) << got() << printedLines();
    }
    EXPECT_EQ(countPrinted("timeout"), 0u);
    EXPECT_EQ(countPrinted("too slow"), 0u);
    EXPECT_TRUE(net::stats().connected);
    EXPECT_EQ(server.accepted(), 1u);
}

// A frame that brings too little in a window is cut, however steadily its
// bytes come (so the silence rule never sees it), with a line that says
// what came in and in how long; the client connects again.
TEST_F(SocketTest, AFrameThatMakesTooLittleProgressIsCut)
{
    struct Case {
        const char* what;
        uint32_t floor;
        int window;
        size_t perSecond;
        size_t size;
        double late; // how long after its window's end the clock is next read
        const char* line;
    };
    const Case cases[] = {
        {"a byte a second, default floor", 1024, 30, 1, 60, 0,
         "[net::socket_progress] frame too slow: 30 bytes in 30.0 s, below 1024 bytes a second; "
         "30 of 60 bytes of it in, connection closed\n"},
        {"1000 bytes a second under a floor of 2000 over 3 s, judged 0.4 s late", 2000, 3, 1000, 100000, 0.4,
         "[net::socket_progress] frame too slow: 3000 bytes in 3.4 s, below 2000 bytes a second; "
         "3000 of 100000 bytes of it in, connection closed\n"},
    };
    connectTo(server); // connected at 1000
    int64_t t = 1000;
    std::string expected;
    size_t accepted = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        net::set_frame_progress_floor(c.floor, c.window);
        ByteVector frame = paddedNote(1, c.size);
        const int64_t first = t + 1;
        // One chunk a second through the last second of the window: still connected.
        for (int i = 0; i < c.window; ++i) {
            auto from = frame.begin() + static_cast<long>(i * c.perSecond);
            ASSERT_TRUE(readAt(++t, ByteVector(from, from + static_cast<long>(c.perSecond))));
        }
        ASSERT_TRUE(passes(2));
        EXPECT_TRUE(net::stats().connected);
        EXPECT_EQ(countPrinted("too slow"), 0u);
        g_now.store(static_cast<double>(first + c.window) + c.late);
        t = first + c.window;
        expected += expected.empty() ? "Lost,Back" : ",Lost,Back";
        EXPECT_TRUE(deliveredUntil(expected)) << got() << printedLines();
        EXPECT_EQ(countPrinted(c.line), 1u) << printedLines();
        EXPECT_EQ(countPrinted("timeout"), 0u);
        auto log = cpp_log_take();
        EXPECT_NE(std::find(log.begin(), log.end(), CppLogEntry("error", c.line)), log.end());
        ASSERT_TRUE(serving(server, ++accepted));
        takePrinted();
        t += 9; // the next attempt may come at once
        g_now.store(t);
    }
    // The connection made again carries frames as before.
    ASSERT_TRUE(server.send(note(kNote, 2)));
    EXPECT_TRUE(deliveredUntil(expected + ",Note:2"));
}

// A frame's window lasts its full length, however late in a second its first
// bytes came. Here they come at 1000.99 and then 520 bytes every half second,
// 1,040 bytes a second against the floor of 1,024: when the window is judged,
// 30 s after its start, 60 chunks (31,200 bytes) are in. Judged at 1030.0,
// only 29.01 s in, it would have had 59 (30,680 bytes, below 30,720) and
// cut the frame.
TEST_F(SocketTest, AFrameAboveTheFloorArrivesWhereverInASecondItBegins)
{
    constexpr size_t kChunk = 520;
    connectTo(server); // connected at 1000
    ByteVector frame = paddedNote(3, 40000);
    double t = 1000.99;
    for (size_t at = 0; at < frame.size(); at += kChunk, t += 0.5) {
        const size_t end = std::min(frame.size(), at + kChunk);
        ASSERT_TRUE(readAt(t, ByteVector(frame.begin() + static_cast<long>(at), frame.begin() + static_cast<long>(end))))
            << "at " << t << printedLines();
    }
    EXPECT_TRUE(deliveredUntil("Note:3")) << got() << printedLines();
    EXPECT_EQ(countPrinted("too slow"), 0u) << printedLines();
    EXPECT_TRUE(net::stats().connected);
    EXPECT_EQ(server.accepted(), 1u);
}

// A frame of several MiB grows the reassembly buffer; once it is delivered
// the memory goes back, down to a modest reserve.
TEST_F(SocketTest, AfterALargeFrameTheReassemblyGivesItsMemoryBack)
{
    connectTo(server);
    ByteVector frame = paddedNote(7, 4 * 1024 * 1024);
    const size_t half = frame.size() / 2;
    ASSERT_TRUE(server.send(ByteVector(frame.begin(), frame.begin() + static_cast<long>(half))));
    ASSERT_TRUE(FakeGameServer::waitFor([&] { return net::stats().received == half; }));
    EXPECT_GE(net::stats().reassemblyCapacity, half);
    ASSERT_TRUE(server.send(ByteVector(frame.begin() + static_cast<long>(half), frame.end())));
    EXPECT_TRUE(deliveredUntil("Note:7"));
    // The socket thread gives the memory back as it finishes the read that
    // completed the frame, which may be just after the message is delivered.
    EXPECT_TRUE(FakeGameServer::waitFor([] { return net::stats().reassemblyCapacity <= net::kept_capacity; }))
        << net::stats().reassemblyCapacity;
    ASSERT_TRUE(server.send(note(kNote, 8)));
    EXPECT_TRUE(deliveredUntil("Note:7,Note:8"));
}

TEST_F(SocketTest, RefusedAttemptsFollowTheCadenceQueueNothingAndResolveAgain)
{
    uint16_t port = server.port();
    server.stopListening();
    run("trans.base.connect('localhost', " + std::to_string(port) + ")");
    // Refused (111) is what a closed port answers; a reset (104) is what a
    // handshake the listener took but never accepted ends in. Both are a
    // failed attempt, and the client treats them alike.
    auto failures = [] { return countPrinted("error[111]") + countPrinted("error[104]"); };
    for (uint64_t attempt = 1; attempt <= 3; ++attempt) {
        ASSERT_TRUE(FakeGameServer::waitFor([&] { return failures() >= attempt; }))
            << "attempt " << attempt << printedLines();
        ASSERT_TRUE(passes(3));
        EXPECT_EQ(net::stats().attempts, attempt);
        // A failed connection forgets the address, so the next attempt resolves again.
        EXPECT_FALSE(async::dns_cached("localhost"));
        g_now.fetch_add(9);
    }
    for (int i = 0; i < 5; ++i) {
        msg::dispatch();
    }
    EXPECT_EQ(got(), "");
    EXPECT_EQ(msg::queued(), 0u);
    EXPECT_EQ(msg::held(), 0u);
}

TEST_F(SocketTest, AReachabilityChangeDropsTheConnectionAndTellsTheScripts)
{
    connectTo(server, "localhost"); // attempt at 1000
    EXPECT_TRUE(async::dns_cached("localhost"));
    // While the last attempt is this recent, the dropped connection is not
    // made again, so nothing refills the name cache before it is looked at.
    notify_reachability_changed("WWAN");
    EXPECT_FALSE(async::dns_cached("localhost"));
    EXPECT_EQ(countPrinted("notify_reachability_changed: WWAN\n"), 1u);
    EXPECT_TRUE(FakeGameServer::waitFor([&] {
        msg::dispatch();
        inf::InfScheduler::getInstance()->update(0);
        std::string g = got();
        return g.find("Lost") != std::string::npos && g.find("reachabilityChanged:WWAN") != std::string::npos;
    }));
    ASSERT_TRUE(passes(3));
    EXPECT_FALSE(net::stats().connected);
    EXPECT_FALSE(async::dns_cached("localhost"));
    // Once the wait between attempts has passed, the connection is made
    // again, resolving the name afresh.
    g_now.store(1009);
    ASSERT_TRUE(serving(server, 2));
    EXPECT_TRUE(FakeGameServer::waitFor([&] {
        msg::dispatch();
        return got().find("Back") != std::string::npos;
    }));
    EXPECT_EQ(server.accepted(), 2u);
    EXPECT_TRUE(async::dns_cached("localhost"));
    auto log = cpp_log_take();
    EXPECT_NE(std::find(log.begin(), log.end(), CppLogEntry("inf", "_inf_scheduler: inf::EventMgr.dispatch()\n")),
              log.end());
}

// Every connection begins with a message and the first 20 bytes of the next,
// as one write at accept. The first connection drops with those 20 bytes
// buffered; the second brings the rest. Neither the notices nor the new
// connection's bytes may join the old connection's unfinished frame, and the
// recovery notice comes before anything the new connection brings.
TEST_F(SocketTest, AReconnectionStartsAFreshStreamAndItsNoticeComesFirst)
{
    ByteVector second = note(kNote, 2);
    server.setGreeting(join({note(kNote, 1), ByteVector(second.begin(), second.begin() + 20)}));
    connectTo(server);
    EXPECT_TRUE(deliveredUntil("Note:1"));
    ASSERT_TRUE(passes(3));
    server.dropClient();
    EXPECT_TRUE(deliveredUntil("Note:1,Lost"));
    g_now.store(1009);
    ASSERT_TRUE(serving(server, 2));
    EXPECT_TRUE(deliveredUntil("Note:1,Lost,Back,Note:1")) << got();
    ASSERT_TRUE(server.send(ByteVector(second.begin() + 20, second.end())));
    EXPECT_TRUE(deliveredUntil("Note:1,Lost,Back,Note:1,Note:2")) << got();
    EXPECT_TRUE(net::stats().connected);
}

// A server that stops reading while the client sends 200 KB frames, then
// drops the connection: the kernel's buffers took part of a frame. The next
// connection starts at a frame boundary with the frames that were still
// whole; the cut one is left to the resend cache, and comes whole when the
// server asks for it.
TEST_F(SocketTest, AConnectionLostInTheMiddleOfAFrameLeavesItsRestBehind)
{
    constexpr size_t kFrame = 12 + 32 + 4 + 4 * (2 + 50000);
    auto pending = [] { return net::send_buffer().pending(); };
    server.setReading(false);
    connectTo(server);
    run("blob = string.rep('x', 50000)");
    uint32_t sent = 0;
    while (sent < 120 && !(pending() > kFrame && pending() % kFrame != 0)) {
        ++sent;
        run("trans.base.send('Blob', {seq = " + std::to_string(sent) + ", s1 = blob, s2 = blob, s3 = blob, s4 = blob})");
        ASSERT_TRUE(passes(3));
    }
    ASSERT_LT(sent, 120u) << "the kernel took every frame";
    const size_t before = pending();
    cpp_log_take();

    // The kernel may still take bytes until the connection is lost, so what
    // is left is read after the loss: the whole frames still queued, never
    // more than before, and one line for the part of a frame that went.
    server.dropClient();
    EXPECT_TRUE(deliveredUntil("Lost"));
    const size_t left = pending();
    EXPECT_EQ(left % kFrame, 0u);
    EXPECT_LE(left, before);
    const uint32_t whole = static_cast<uint32_t>(left / kFrame);
    const uint32_t cut = sent - whole;
    const std::string head = "[net::socket_progress] the last ";
    const std::string tail = " bytes of a frame cut by the lost connection dropped\n";
    int cutLines = 0;
    for (const CppLogEntry& entry : cpp_log_take()) {
        const std::string& text = entry.second;
        if (text.rfind(head, 0) == 0 && text.size() > head.size() + tail.size() &&
            text.compare(text.size() - tail.size(), tail.size(), tail) == 0) {
            const size_t dropped = std::stoul(text.substr(head.size()));
            EXPECT_GT(dropped, 0u);
            EXPECT_LT(dropped, kFrame);
            ++cutLines;
        }
    }
    EXPECT_LE(cutLines, 1);
    // Loss while the kernel held part of a frame (what the loop set up) is
    // said; only a kernel that took the rest at the last moment leaves none.
    if (left == before - before % kFrame && before % kFrame != 0) {
        EXPECT_EQ(cutLines, 1);
    }

    server.setReading(true);
    g_now.store(1009);
    ASSERT_TRUE(serving(server, 2));
    ASSERT_TRUE(server.waitForFrames(whole));
    ASSERT_TRUE(server.send(resendRequest(cut, cut)));
    ASSERT_TRUE(FakeGameServer::waitFor([&] {
        msg::dispatch();
        return server.frameCount() >= whole + 1;
    }));
    ASSERT_TRUE(passes(3));
    auto frames = server.frames();
    ASSERT_EQ(frames.size(), whole + 1);
    for (uint32_t i = 0; i <= whole; ++i) {
        uint32_t seq = i < whole ? cut + 1 + i : cut;
        EXPECT_EQ(frames[i].size(), kFrame) << i;
        EXPECT_EQ(FakeGameServer::u32(FakeGameServer::payloadOf(frames[i]), 16), seq) << i;
    }
    EXPECT_EQ(server.skipped(), 0u);
    EXPECT_TRUE(deliveredUntil("Lost,Back"));
}

// 50-byte frames, each declaring an int32 array of 65535 elements with no
// bytes behind the count: no element is made of bytes that are not there.
TEST_F(SocketTest, AMessageCannotDeclareElementsItsBytesDoNotHold)
{
    connectTo(server);
    ByteVector flood;
    for (int i = 0; i < 1000; ++i) {
        ByteVector frame = FakeGameServer::frame(root(0x1007).st(Bytes().u16(65535)).v);
        ASSERT_EQ(frame.size(), 50u);
        flood.insert(flood.end(), frame.begin(), frame.end());
    }
    ASSERT_TRUE(server.send(join({flood, note(kNote, 1)})));
    EXPECT_TRUE(deliveredUntil("Note:1"));
    EXPECT_EQ(eval("amp.count .. ' ' .. amp.elements"), "1000 0");
}

ByteVector bigMessage(int n, int elements)
{
    Bytes body = Bytes().u32(static_cast<uint32_t>(n)).u16(static_cast<unsigned>(elements));
    for (int i = 0; i < elements; ++i) {
        body.u32(static_cast<uint32_t>(i));
    }
    return FakeGameServer::frame(root(0x1006).st(body).v);
}

// What one Big message of `elements` counts in a pass: leaving, the holding
// question, the 7 values of the root struct, n, the array and its elements.
size_t bigCost(size_t elements)
{
    return 1 + msg::question_cost + 7 + 2 + elements;
}

// One dispatch pass works within one budget: each message costs one, its
// holding question question_cost, and one per value decoded (here 9 for the
// fields and 300 or 2000 for the elements). A message that runs out of
// budget is kept as far as it was decoded, and the next pass goes on with it
// before anything else.
TEST_F(SocketTest, APassDecodesWithinItsBudgetAndKeepsTheRestInOrder)
{
    msg::set_dispatch_budget(1000);
    connectTo(server);
    ASSERT_TRUE(server.send(join({bigMessage(1, 300), bigMessage(2, 300), bigMessage(3, 300), bigMessage(4, 300),
                                  bigMessage(5, 2000), bigMessage(6, 300)})));
    ASSERT_TRUE(FakeGameServer::waitFor([] { return msg::queued() == 6; }));
    cpp_log_take();
    const char* passes[] = {
        "Big:1:300,Big:2:300,Big:3:300",           // 954 used; the fourth begins with 37 values
        "Big:1:300,Big:2:300,Big:3:300,Big:4:300",  // the fifth begins with 719 of its 2009
        "Big:1:300,Big:2:300,Big:3:300,Big:4:300",  // 1000 more of them
        "Big:1:300,Big:2:300,Big:3:300,Big:4:300,Big:5:2000,Big:6:300",
    };
    size_t total = 0;
    for (const char* expected : passes) {
        msg::dispatch();
        EXPECT_EQ(got(), expected);
        EXPECT_LE(msg::last_pass_cost(), 1000u);
        total += msg::last_pass_cost();
    }
    // Each value was decoded once.
    EXPECT_EQ(total, 5 * bigCost(300) + bigCost(2000));
    EXPECT_EQ(msg::held(), 0u);
    EXPECT_FALSE(msg::unfinished_pending());
    // Nothing was cut: a stopped decode logs nothing.
    for (const CppLogEntry& e : cpp_log_take()) {
        EXPECT_EQ(e, CppLogEntry("msg", "[msg] call Big\n"));
    }
}

// A declaration made while a pass has a message half decoded, of whatever
// kind (even one that leaves every shape as it was), loses nothing: the
// message is decoded again from its start under the declarations then in
// force (here a field added to its struct, or its id given to another
// struct), and delivered before the message behind it.
TEST_F(SocketTest, AMessageDeclaredAgainWhileDecodedIsDecodedAgainWhole)
{
    static bool declared = false;
    if (!declared) {
        declared = true;
        run("trans.base.reg('BigAgain', 'Head', {{'n','int32'},{'v','array','int32'}}); "
            "trans.base.reg('Wide', 'Head', {{'n','int32'},{'v','array','int32'}}, 0x100B)");
    }
    run("trans.call.BigAgain = function(m) got[#got + 1] = 'BigAgain:' .. m.n .. ':' .. #m.v end; "
        "trans.call.Wide = function(m) got[#got + 1] = 'Wide:' .. m.n .. ':' .. #m.v .. ':' .. tostring(m.x) end");
    auto wide = [](int n, int elements) {
        Bytes body = Bytes().u32(static_cast<uint32_t>(n)).u16(static_cast<unsigned>(elements));
        for (int i = 0; i < elements; ++i) {
            body.u32(static_cast<uint32_t>(i));
        }
        return FakeGameServer::frame(root(0x100B).st(body).v);
    };
    struct Case {
        const char* what;
        const char* declaration;
        bool wide;              // a Wide message rather than a Big one
        const char* delivered;  // what its handler records, after "NAME:n:"
    };
    const Case cases[] = {
        {"its struct declared again, adding nothing", "trans.base.reg('Big', nil, {})", false, "Big:%d:2000"},
        {"another struct declared", "trans.base.reg('Nobody', nil, {})", false, "Big:%d:2000"},
        {"its struct given one more field", "trans.base.reg('Wide', nil, {{'x','int32'}})", true, "Wide:%d:2000:0"},
        {"its id given to a struct of the same shape", "trans.base.reg('BigAgain', nil, {}, 0x1006)", false,
         "BigAgain:%d:2000"},
    };
    msg::set_dispatch_budget(1000);
    connectTo(server);
    std::string expected;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++n;
        ASSERT_TRUE(server.send(join({c.wide ? wide(n, 2000) : bigMessage(n, 2000), note(kNote, n)})));
        ASSERT_TRUE(FakeGameServer::waitFor([] { return msg::queued() == 2; }));
        cpp_log_take();
        msg::dispatch();
        ASSERT_TRUE(msg::unfinished_pending());
        EXPECT_EQ(got(), expected);
        run(c.declaration);
        char message[64];
        std::snprintf(message, sizeof message, c.delivered, n);
        expected += std::string(expected.empty() ? "" : ",") + message + ",Note:" + std::to_string(n);
        EXPECT_TRUE(deliveredUntil(expected)) << got();
        EXPECT_FALSE(msg::unfinished_pending());
        for (const CppLogEntry& e : cpp_log_take()) {
            EXPECT_NE(e.first, "error") << e.second;
        }
    }

    // Declared again before every pass: decoded again once, then whole.
    ++n;
    ASSERT_TRUE(server.send(join({bigMessage(n, 2000), note(kNote, n)})));
    ASSERT_TRUE(FakeGameServer::waitFor([] { return msg::queued() == 2; }));
    expected += ",BigAgain:" + std::to_string(n) + ":2000,Note:" + std::to_string(n);
    for (int pass = 0; pass < 10 && got() != expected; ++pass) {
        run("trans.base.reg('Nobody', nil, {})");
        msg::dispatch();
    }
    EXPECT_EQ(got(), expected);
    // A message that arrives after a declaration is decoded whole under it.
    run("trans.base.reg('Big', nil, {}, 0x1006)");
    ASSERT_TRUE(server.send(bigMessage(9, 2000)));
    EXPECT_TRUE(deliveredUntil(expected + ",Big:9:2000")) << got();
}

// Small messages under a flood, with a declaration before every pass: the
// budget cuts one in the middle of most passes, and each of them is decoded
// again and delivered, in order.
TEST_F(SocketTest, DeclarationsEveryFrameUnderAFloodLoseNoMessage)
{
    constexpr int kCount = 2000;
    msg::set_dispatch_budget(100);
    connectTo(server);
    ByteVector flood;
    std::string expected;
    for (int n = 1; n <= kCount; ++n) {
        ByteVector one = note(kNote, n);
        flood.insert(flood.end(), one.begin(), one.end());
        expected += (n > 1 ? ",Note:" : "Note:") + std::to_string(n);
    }
    ASSERT_TRUE(server.send(flood));
    ASSERT_TRUE(FakeGameServer::waitFor([] { return msg::queued() + msg::held() >= kCount; }));
    cpp_log_take();
    size_t cut = 0;
    for (int pass = 0; pass < 2 * kCount && got() != expected; ++pass) {
        run("trans.base.reg('Note', nil, {})");
        msg::dispatch();
        cut += msg::unfinished_pending() ? 1 : 0;
    }
    EXPECT_EQ(got(), expected);
    EXPECT_GT(cut, static_cast<size_t>(kCount / 10));
    for (const CppLogEntry& e : cpp_log_take()) {
        EXPECT_NE(e.first, "error") << e.second;
    }
}

// A message of a million values is not decoded within one frame: it goes
// on over as many passes as its values need, each value decoded once, and
// the messages behind it follow in order.
TEST_F(SocketTest, AHugeMessageIsSpreadOverPassesAndDecodedOnce)
{
    constexpr size_t kBudget = 65536;
    constexpr int kElements = 65535;
    connectTo(server);
    ByteVector flood;
    for (int n = 1; n <= 16; ++n) {
        ByteVector big = bigMessage(n, kElements);
        flood.insert(flood.end(), big.begin(), big.end());
    }
    ASSERT_TRUE(server.send(join({flood, note(kNote, 17)})));
    ASSERT_TRUE(FakeGameServer::waitFor([] { return msg::queued() == 17; }));
    size_t passes = 0;
    size_t total = 0;
    while (got().find("Note:17") == std::string::npos && passes < 100) {
        msg::dispatch();
        ++passes;
        EXPECT_LE(msg::last_pass_cost(), kBudget + msg::question_cost + 1) << "pass " << passes;
        total += msg::last_pass_cost();
    }
    std::string expected;
    for (int n = 1; n <= 16; ++n) {
        expected += "Big:" + std::to_string(n) + ":" + std::to_string(kElements) + ",";
    }
    EXPECT_EQ(got(), expected + "Note:17");
    const size_t work = 16 * bigCost(kElements) + 1 + msg::question_cost + 8;
    EXPECT_EQ(total, work);
    EXPECT_EQ(passes, (work + kBudget - 1) / kBudget);
}

// Resend requests that ask for thousands of frames are answered within the
// passes' budget, each frame counted, over as many passes as that takes;
// the answers reach the server whole and in order, and the message behind
// the requests comes after them.
TEST_F(SocketTest, ResendAnswersAreSpreadOverPassesWithinTheBudget)
{
    constexpr size_t kBudget = 1000;
    msg::set_dispatch_budget(kBudget);
    connectTo(server);
    constexpr uint32_t kRequests = 4;
    constexpr uint32_t kFirst = 0x100000; // none of them in the resend cache
    ByteVector requests;
    for (uint32_t i = 0; i < kRequests; ++i) {
        ByteVector r = resendRequest(kFirst + i * 1024, kFirst + i * 1024 + 1023);
        requests.insert(requests.end(), r.begin(), r.end());
    }
    ASSERT_TRUE(server.send(join({requests, note(kNote, 1)})));
    ASSERT_TRUE(FakeGameServer::waitFor([] { return msg::queued() == kRequests + 1; }));
    size_t passes = 0;
    size_t total = 0;
    while (got().empty() && passes < 100) {
        msg::dispatch();
        ++passes;
        EXPECT_LE(msg::last_pass_cost(), kBudget + msg::line_cost + msg::question_cost + 1) << "pass " << passes;
        total += msg::last_pass_cost();
    }
    EXPECT_EQ(got(), "Note:1");
    const size_t perRequest =
        1 + msg::question_cost + 1024 * msg::resend_frame_cost(msg::placeholder_frame_size) + msg::line_cost;
    EXPECT_EQ(total, kRequests * perRequest + 1 + msg::question_cost + 8);
    EXPECT_GE(passes, kRequests * 1024 / kBudget);
    msg::flush_repeats();
    EXPECT_EQ(countPrintedWithRepeats("[msg::once] process order!"), kRequests);

    ASSERT_TRUE(server.waitForFrames(kRequests * 1024));
    auto frames = server.frames();
    ASSERT_EQ(frames.size(), kRequests * 1024);
    for (uint32_t i = 0; i < frames.size(); ++i) {
        ByteVector payload = FakeGameServer::payloadOf(frames[i]);
        ASSERT_EQ(FakeGameServer::u32(payload, 4), msg::msg_id_resend_placeholder) << i;
        ASSERT_EQ(FakeGameServer::u32(payload, 16), kFirst + i);
    }
}

// Held messages are asked about from the front in every pass, as many as a
// budget's worth of questions pays for (here 125); past those, the questions
// share the budget with the rest of the pass: the held messages asked about
// before take their turn in a round that goes on where the last pass
// stopped, at most a quarter of the budget a pass, and the messages never
// asked about follow in their order. So the message behind a thousand held
// ones arrives within a few passes, and once released the held ones come in
// their order; one released past the first 125 waits for the round.
TEST_F(SocketTest, HeldMessagesAreAskedAboutWithinTheBudget)
{
    constexpr size_t kBudget = 1000;
    constexpr int kCount = 1000;
    constexpr size_t kFront = kBudget / msg::question_cost;
    static bool declared = false;
    if (!declared) {
        declared = true;
        run("trans.base.reg('Late', 'Head', {{'n','int32'}}, 0x100C)");
    }
    msg::set_dispatch_budget(kBudget);
    connectTo(server);
    run("asks = 0; trans.isLockMsg = function(name) asks = asks + 1; return hold[name] == true end; "
        "hold.Held = true; hold.Late = true; trans.call.Late = function(m) got[#got + 1] = 'Late:' .. m.n end");
    ByteVector flood;
    for (int n = 1; n <= kCount; ++n) {
        ByteVector held = note(n == 900 ? 0x100C : kHeld, n);
        flood.insert(flood.end(), held.begin(), held.end());
    }
    ASSERT_TRUE(server.send(join({flood, note(kNote, 0)})));
    ASSERT_TRUE(FakeGameServer::waitFor([] { return msg::queued() == kCount + 1; }));
    int passes = 0;
    while (got().empty() && passes < 20) {
        run("asks = 0");
        msg::dispatch();
        ++passes;
        EXPECT_GE(std::stoul(eval("asks")), kFront) << "pass " << passes;
        EXPECT_LE(msg::last_pass_cost(), 2 * kBudget + msg::question_cost) << "pass " << passes;
    }
    EXPECT_EQ(got(), "Note:0");
    // Past the front: 125 more questions in the first pass, then 93 a pass
    // (what the round of the 250 asked before leaves of the budget).
    EXPECT_LE(passes, 1 + static_cast<int>((kCount - 2 * kFront) / ((kBudget - kBudget / 4) / msg::question_cost)) + 2);
    EXPECT_EQ(msg::held(), static_cast<size_t>(kCount));

    // Late, far past the front, is released: the round reaches it within
    // (1000 - 125) / (250 / 8) passes.
    run("hold.Late = nil");
    for (passes = 0; got() == "Note:0" && passes < 40; ++passes) {
        msg::dispatch();
    }
    EXPECT_EQ(got(), "Note:0,Late:900");
    EXPECT_LE(passes, static_cast<int>((kCount - kFront) * msg::question_cost / (kBudget / 4)) + 2);

    run("hold.Held = nil");
    std::string expected = "Note:0,Late:900";
    for (int n = 1; n <= kCount; ++n) {
        if (n != 900) {
            expected += ",Held:" + std::to_string(n);
        }
    }
    EXPECT_TRUE(deliveredUntil(expected));
    EXPECT_EQ(msg::held(), 0u);
}

// Thousands of held messages, and behind them one not held, then the server
// closes: at the default budget the one not held and the notice of loss
// arrive within a few frames; once released, the held ones come in their
// order.
TEST_F(SocketTest, ManyHeldMessagesDoNotStopTheMessagesBehindThem)
{
    for (int count : {9000, 60000}) {
        SCOPED_TRACE(count);
        connectTo(server);
        run("got = {}; hold.Held = true");
        ByteVector flood;
        flood.reserve(static_cast<size_t>(count + 1) * 48);
        for (int n = 1; n <= count; ++n) {
            ByteVector held = note(kHeld, n);
            flood.insert(flood.end(), held.begin(), held.end());
        }
        ASSERT_TRUE(server.send(join({flood, note(kNote, 0)})));
        ASSERT_TRUE(FakeGameServer::waitFor([&] { return msg::queued() + msg::held() == count + 1u; }));
        server.dropClient();
        ASSERT_TRUE(FakeGameServer::waitFor([&] { return msg::queued() + msg::held() == count + 2u; }));
        // 1.5 s of frames at 30 a second.
        int frames = 0;
        while (got() != "Note:0,Lost" && frames < 45) {
            msg::dispatch();
            ++frames;
        }
        EXPECT_EQ(got(), "Note:0,Lost") << "after " << frames << " frames";

        run("hold.Held = nil");
        std::string expected = "Note:0,Lost";
        for (int n = 1; n <= count; ++n) {
            expected += ",Held:" + std::to_string(n);
        }
        EXPECT_TRUE(deliveredUntil(expected));
        run("trans.base.disconnect()");
        g_now.store(g_now.load() + 10);
    }
}

// Up to a budget's worth of questions (8,192 at the default) held messages
// are all asked about first in every pass: under a flood behind them they
// keep their place, and once released they all come before every message
// not delivered yet, in their order.
TEST_F(SocketTest, UpTo8192HeldMessagesKeepTheirPlaceUnderAFlood)
{
    constexpr int kHeldCount = 8192, kNotes = 30000;
    connectTo(server);
    run("hold.Held = true; order = {}; "
        "trans.call.Held = function(m) order[#order + 1] = -m.n end; "
        "trans.call.Note = function(m) order[#order + 1] = m.n end");
    ByteVector flood;
    flood.reserve(static_cast<size_t>(kHeldCount + kNotes) * 48);
    for (int n = 1; n <= kHeldCount; ++n) {
        ByteVector held = note(kHeld, n);
        flood.insert(flood.end(), held.begin(), held.end());
    }
    for (int n = 1; n <= kNotes; ++n) {
        ByteVector one = note(kNote, n);
        flood.insert(flood.end(), one.begin(), one.end());
    }
    ASSERT_TRUE(server.send(flood));
    ASSERT_TRUE(FakeGameServer::waitFor([&] { return msg::queued() + msg::held() == kHeldCount + kNotes + 0u; }));
    msg::dispatch();
    msg::dispatch();
    // A message the last pass began is finished first.
    const int before = std::stoi(eval("#order")) + (msg::unfinished_pending() ? 1 : 0);
    EXPECT_GT(before, 0);
    EXPECT_LT(before, kNotes);
    run("hold.Held = nil");
    for (int pass = 0; pass < 100 && std::stoi(eval("#order")) < kHeldCount + kNotes; ++pass) {
        msg::dispatch();
    }
    // The notes delivered (or begun) before the release, then every held
    // one, then the rest of the notes, each in its order.
    EXPECT_EQ(eval(R"((function()
        local n = 0
        for i = 1, #order do
            local want = i <= )" + std::to_string(before) + R"( and i
                or i <= )" + std::to_string(before + kHeldCount) + R"( and -(i - )" + std::to_string(before) + R"()
                or i - )" + std::to_string(kHeldCount) + R"(
            if order[i] ~= want then return "at " .. i .. ": " .. tostring(order[i]) .. ", not " .. want end
            n = n + 1
        end
        return n
    end)())"),
              std::to_string(kHeldCount + kNotes));
}

// A handler that ends a hold: the messages it released are delivered
// before the pass goes on to the messages behind it, which were held by the
// same hold until then.
TEST_F(SocketTest, AHandlerThatEndsAHoldHasTheReleasedMessagesFirst)
{
    static bool declared = false;
    if (!declared) {
        declared = true;
        run("trans.base.reg('After', 'Head', {{'n','int32'}}, 0x100D)");
    }
    connectTo(server);
    for (int run3 = 0; run3 < 3; ++run3) {
        SCOPED_TRACE(run3);
        run("got = {}; hold.Held = true; hold.After = true; "
            "trans.call.After = function(m) got[#got + 1] = 'After:' .. m.n end; "
            "trans.call.Echo = function(m) got[#got + 1] = 'Echo'; hold.Held = nil; hold.After = nil end");
        ByteVector burst;
        std::string expected = "Echo";
        for (int n = 1; n <= 100; ++n) {
            ByteVector held = note(kHeld, n);
            burst.insert(burst.end(), held.begin(), held.end());
            expected += ",Held:" + std::to_string(n);
        }
        ByteVector echo = FakeGameServer::frame(root(kEcho).st(Bytes().u32(1).u16(0)).v);
        burst.insert(burst.end(), echo.begin(), echo.end());
        for (int n = 1; n <= 100; ++n) {
            ByteVector after = note(0x100D, n);
            burst.insert(burst.end(), after.begin(), after.end());
            expected += ",After:" + std::to_string(n);
        }
        ASSERT_TRUE(server.send(burst));
        ASSERT_TRUE(FakeGameServer::waitFor([] { return msg::queued() == 201; }));
        msg::dispatch();
        EXPECT_EQ(got(), expected);
    }
}

// What a connection received and did not deliver goes when the game
// disconnects it, wherever it waited: the receive queue, the held messages,
// the messages no pass has reached, a message half decoded. A loss and
// reconnection of the same connection keeps it all, as resumption needs.
TEST_F(SocketTest, ADisconnectedServersMessagesAreNeverDelivered)
{
    msg::set_dispatch_budget(100);
    connectTo(server);
    run("hold.Held = true");
    ASSERT_TRUE(server.send(join({note(kHeld, 1), note(kNote, 2)})));
    EXPECT_TRUE(deliveredUntil("Note:2"));
    server.dropClient();
    EXPECT_TRUE(deliveredUntil("Note:2,Lost"));
    g_now.store(1009);
    ASSERT_TRUE(serving(server, 2));
    EXPECT_TRUE(deliveredUntil("Note:2,Lost,Back"));
    run("hold.Held = nil");
    EXPECT_TRUE(deliveredUntil("Note:2,Lost,Back,Held:1"));

    // A held message, a message half decoded, messages behind it that no
    // pass reached, and one still in the receive queue.
    run("hold.Held = true");
    ASSERT_TRUE(server.send(join({note(kHeld, 3), bigMessage(4, 1000), note(kNote, 5), note(kNote, 6)})));
    ASSERT_TRUE(FakeGameServer::waitFor([] { return msg::queued() == 4; }));
    msg::dispatch();
    EXPECT_TRUE(msg::unfinished_pending());
    EXPECT_EQ(msg::held(), 3u);
    ASSERT_TRUE(server.send(note(kNote, 7)));
    ASSERT_TRUE(FakeGameServer::waitFor([] { return msg::queued() == 1; }));

    FakeGameServer other;
    ASSERT_TRUE(other.ok());
    run("trans.base.disconnect(); hold.Held = nil; trans.base.connect('127.0.0.1', " + std::to_string(other.port()) +
        ")");
    EXPECT_EQ(msg::queued(), 0u);
    EXPECT_EQ(msg::held(), 0u);
    EXPECT_FALSE(msg::unfinished_pending());
    ASSERT_TRUE(serving(other));
    ASSERT_TRUE(other.send(note(kNote, 100)));
    EXPECT_TRUE(deliveredUntil("Note:2,Lost,Back,Held:1,Note:100"));
    for (int i = 0; i < 5; ++i) {
        msg::dispatch();
    }
    EXPECT_EQ(got(), "Note:2,Lost,Back,Held:1,Note:100");
}

// A flood of the same bad message: its line is written once, then one line
// with the count of repeats, on the output and in the tagged log alike.
TEST_F(SocketTest, ARepeatedLineIsWrittenOnceWithItsCount)
{
    connectTo(server);
    ByteVector flood;
    for (int i = 0; i < 1000; ++i) {
        ByteVector unknown = note(0x7, i);
        flood.insert(flood.end(), unknown.begin(), unknown.end());
    }
    for (int i = 0; i < 1000; ++i) {
        ByteVector unhandled = note(0x1008, i);
        flood.insert(flood.end(), unhandled.begin(), unhandled.end());
    }
    takePrinted();
    cpp_log_take();
    ASSERT_TRUE(server.send(join({flood, note(kNote, 1)})));
    EXPECT_TRUE(deliveredUntil("Note:1"));
    msg::flush_repeats();
    EXPECT_EQ(takePrinted(),
              (std::vector<std::string>{"[msg::once] msg[7] handle not found!\n", "last line repeated 999 more times\n"}));
    std::vector<CppLogEntry> errors;
    for (const CppLogEntry& e : cpp_log_take()) {
        if (e.first == "error") {
            errors.push_back(e);
        }
    }
    EXPECT_EQ(errors, (std::vector<CppLogEntry>{{"error", "[trans] protocol undefinition Nobody\n"},
                                                {"error", "last line repeated 999 more times\n"}}));
}

// Bad messages that differ each time (unknown ids, a nesting cut beside the
// call of its message) make no runs of repeats: each kind of line is written
// at most lines_per_kind times a second, then once a second a line says how
// many were left out.
TEST_F(SocketTest, VaryingBadMessagesWriteAFewLinesASecondPerKind)
{
    constexpr int kSeconds = 3, kEach = 100;
    Bytes chain;
    for (int i = 0; i < 100; ++i) chain.u16(1);
    const ByteVector deep = FakeGameServer::frame(root(0x1009).st(chain.u8(7)).v);
    connectTo(server);
    takePrinted();
    cpp_log_take();
    std::vector<std::string> lines;
    std::vector<CppLogEntry> errors;
    const std::string leftOutIds = "left out 95 more lines like \"[msg::once] msg[%u] handle not found!\"\n";
    const CppLogEntry cut("error", "[trans] Deep nests deeper than 64 levels, cut\n");
    const CppLogEntry leftOutCuts("error", "left out 95 more lines like \"[trans] %s nests deeper than %d levels, cut\"\n");
    for (int second = 0; second < kSeconds; ++second) {
        g_now.store(1001 + second);
        ByteVector flood;
        for (int i = 0; i < kEach; ++i) {
            ByteVector unknown = note(0x7000 + second * kEach + i, i);
            flood.insert(flood.end(), unknown.begin(), unknown.end());
            flood.insert(flood.end(), deep.begin(), deep.end());
        }
        ASSERT_TRUE(server.send(join({flood, note(kNote, second)})));
        ASSERT_TRUE(deliveredUntil("Note:" + std::to_string(second)));
        run("got = {}");
        if (second > 0) {
            lines.push_back(leftOutIds);
            errors.push_back(leftOutCuts);
        }
        for (int i = 0; i < static_cast<int>(msg::lines_per_kind); ++i) {
            lines.push_back("[msg::once] msg[" + std::to_string(0x7000 + second * kEach + i) + "] handle not found!\n");
            errors.push_back(cut);
        }
    }
    // The pass after the last second writes its counts.
    g_now.store(1001 + kSeconds);
    msg::dispatch();
    lines.push_back(leftOutIds);
    errors.push_back(leftOutCuts);
    EXPECT_EQ(takePrinted(), lines);
    std::vector<CppLogEntry> log = cpp_log_take();
    std::vector<CppLogEntry> logged;
    std::copy_if(log.begin(), log.end(), std::back_inserter(logged),
                 [](const CppLogEntry& e) { return e.first == "error"; });
    EXPECT_EQ(logged, errors);
    // The calls of Deep, no longer parted by the cut lines, fold into runs.
    EXPECT_LT(log.size() - logged.size(), 4u * kSeconds * msg::lines_per_kind);
}

TEST_F(SocketTest, OverlongFramesBreakTheStreamAndTheClientConnectsAgain)
{
    struct Case {
        const char* what;
        uint32_t cap;
        uint32_t length;
        size_t after; // bytes behind the header
    };
    // Judged as soon as the header is in: a server that sends a header and
    // nothing more is not taken for a silent one.
    const Case cases[] = {
        {"length near 4 GiB under the default cap", 16u * 1024u * 1024u, 0xFFFFFFF0u, 40},
        {"one byte above a lowered cap", 1024, 1025, 40},
        {"a lone header one byte above the default cap", 16u * 1024u * 1024u, 16u * 1024u * 1024u + 1, 0},
    };
    connectTo(server);
    std::string expected;
    uint64_t accepted = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        net::set_max_frame_length(c.cap);
        Bytes header = Bytes().u16(0xE1C7).u16(0).u32(c.length).u32(0);
        ASSERT_TRUE(server.send(join({header.v, ByteVector(c.after, 0x11)})));
        expected += expected.empty() ? "Lost" : ",Lost";
        EXPECT_TRUE(deliveredUntil(expected));
        auto log = cpp_log_take();
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const CppLogEntry& e) {
            return e.first == "error" &&
                   e.second.find("frame length " + std::to_string(c.length)) != std::string::npos;
        }));
        g_now.fetch_add(9);
        // The client closed this time: the server may not have noticed yet,
        // so its own count of connections is what is waited for.
        ASSERT_TRUE(serving(server, ++accepted));
        EXPECT_EQ(server.accepted(), accepted);
        expected += ",Back";
        EXPECT_TRUE(deliveredUntil(expected));
    }
    // A frame exactly at the cap is taken.
    Bytes big = root(kNote).st(Bytes().u32(6));
    big.zeros(1024 - big.v.size());
    ASSERT_TRUE(server.send(FakeGameServer::frame(big.v)));
    EXPECT_TRUE(deliveredUntil(expected + ",Note:6"));
}

TEST_F(SocketTest, ResendRequestsAreAnsweredOverTheConnection)
{
    connectTo(server);
    run("trans.base.send('Echo', {seq = 5006, n = 1, text = 'kept'})");
    ASSERT_TRUE(server.waitForFrames(1));
    ByteVector sent = server.frames()[0];
    server.clearFrames();

    auto placeholder = [](uint32_t seq) {
        return FakeGameServer::frame(
            Bytes().u32(32).u32(msg::msg_id_resend_placeholder).u32(0x0A).u32(0x0B).u32(seq).zeros(16).v);
    };
    struct Case {
        const char* what;
        ByteVector request;
        std::vector<ByteVector> answer;
    };
    ByteVector shortRequest = resendRequest(5005, 5007);
    shortRequest.resize(shortRequest.size() - 4);
    shortRequest[4] -= 4; // a consistent frame whose payload lacks the last field
    const Case cases[] = {
        {"5005..5007 with 5006 cached", resendRequest(5005, 5007), {placeholder(5005), sent, placeholder(5007)}},
        {"range ending at the largest number", resendRequest(0x7FFFFFFE, 0x7FFFFFFF),
         {placeholder(0x7FFFFFFE), placeholder(0x7FFFFFFF)}},
        {"reversed range", resendRequest(9, 8), {}},
        {"request too short", shortRequest, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A message behind each request shows when the request has been handled.
        ASSERT_TRUE(server.send(join({c.request, note(kNote, 1)})));
        std::string before = got();
        EXPECT_TRUE(deliveredUntil(before.empty() ? "Note:1" : before + ",Note:1"));
        ASSERT_TRUE(server.waitForFrames(c.answer.size()));
        ASSERT_TRUE(passes(3));
        EXPECT_EQ(server.frames(), c.answer);
        server.clearFrames();
    }
    EXPECT_TRUE(net::stats().connected);
}

TEST_F(SocketTest, ConnectAndDisconnectKeepOneThreadForOneServer)
{
    // Nothing started: nothing to stop.
    run("trans.base.disconnect()");
    EXPECT_FALSE(net::stats().running);

    run("trans.base.connect('127.0.0.1')");
    run("trans.base.connect('127.0.0.1', 70000)");
    auto log = cpp_log_take();
    EXPECT_NE(std::find(log.begin(), log.end(), CppLogEntry("net", "trans_base_connect param count[1] error!\n")),
              log.end());
    EXPECT_FALSE(net::stats().running);

    FakeGameServer other;
    ASSERT_TRUE(other.ok());
    connectTo(server);
    // A second connect while a thread runs changes nothing, the host included.
    run("trans.base.connect('127.0.0.1', " + std::to_string(other.port()) + ")");
    ASSERT_TRUE(passes(5));
    EXPECT_EQ(other.accepted(), 0u);

    // Disconnect empties the send buffer and the receive queue; a connect
    // right after it starts a thread of its own that the stopped one cannot
    // stop. A message handed over just before the disconnect may already be
    // in the kernel on its way to the old server (the socket thread sends as
    // soon as it can); what is pinned down is that it never reaches the new one.
    msg::push(note(kNote, 9).data() + 12, 40);
    run("trans.base.send('Echo', {seq = 1, n = 1, text = 'dropped'})");
    run("trans.base.disconnect()");
    EXPECT_EQ(msg::queued(), 0u);
    EXPECT_EQ(net::send_buffer().pending(), 0u);
    run("trans.base.connect('127.0.0.1', " + std::to_string(other.port()) + ")");
    ASSERT_TRUE(serving(other));
    EXPECT_TRUE(FakeGameServer::waitFor([&] { return !server.clientOpen(); }));
    ASSERT_TRUE(passes(10));
    EXPECT_TRUE(net::stats().connected);
    EXPECT_EQ(other.accepted(), 1u);

    run("trans.base.send('Echo', {seq = 2, n = 2, text = 'other'})");
    ASSERT_TRUE(other.waitForFrames(1));
    ASSERT_TRUE(passes(5));
    auto frames = other.frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(FakeGameServer::u32(FakeGameServer::payloadOf(frames[0]), 16), 2u);
    EXPECT_LE(server.frameCount(), 1u);
    other.setEcho(true);
    run("trans.base.send('Echo', {seq = 3, n = 3, text = 'other'})");
    EXPECT_TRUE(deliveredUntil("Echo:3:other"));
    net::shutdown();
    EXPECT_FALSE(net::stats().running);
}

// With no connection running, a disconnect still empties what was queued: a
// frame sent before any connect never reaches the server connected to next.
TEST_F(SocketTest, ADisconnectWithNoConnectionStillEmptiesTheSendBuffer)
{
    server.setEcho(true);
    run("trans.base.send('Echo', {seq = 1, n = 1, text = 'for another server'})");
    msg::push(note(kNote, 9).data() + 12, 40);
    run("trans.base.disconnect()");
    EXPECT_FALSE(net::stats().running);
    EXPECT_EQ(net::send_buffer().pending(), 0u);
    EXPECT_EQ(msg::queued(), 0u);
    connectTo(server);
    run("trans.base.send('Echo', {seq = 2, n = 2, text = 'for this one'})");
    EXPECT_TRUE(deliveredUntil("Echo:2:for this one"));
    auto frames = server.frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(FakeGameServer::u32(FakeGameServer::payloadOf(frames[0]), 16), 2u);
}

TEST_F(SocketTest, AHandlerThatDisconnectsHearsNothingMoreOfThatServer)
{
    FakeGameServer other;
    ASSERT_TRUE(other.ok());
    run("trans.call.Note = function(m) got[#got + 1] = 'Note:' .. m.n; if m.n == 1 then "
        "trans.base.disconnect(); trans.base.connect('127.0.0.1', " + std::to_string(other.port()) + ") end end");
    connectTo(server);
    // Three messages in one pass: the first one's handler moves to the other
    // server; the two the pass had taken behind it are the old server's.
    ASSERT_TRUE(server.send(join({note(kNote, 1), note(kNote, 2), note(kNote, 3)})));
    ASSERT_TRUE(FakeGameServer::waitFor([] { return msg::queued() == 3; }));
    msg::dispatch();
    EXPECT_EQ(got(), "Note:1");
    ASSERT_TRUE(serving(other));
    ASSERT_TRUE(other.send(note(kNote, 4)));
    EXPECT_TRUE(deliveredUntil("Note:1,Note:4"));
}

// Moving from one server to another inside a handler (a login server handing
// over to a game server) and working on before returning: what the new
// server sends meanwhile, its greeting first, is delivered; only what came
// from the server that was left is dropped.
TEST_F(SocketTest, AServerSwitchInsideAHandlerKeepsWhatTheNewServerSendsMeanwhile)
{
    FakeGameServer game;
    ASSERT_TRUE(game.ok());
    game.setGreeting(join({note(kNote, 100), note(kNote, 101)}));
    // The handler's work lasts until the new server's greeting is queued.
    lua_pushcfunction(L, [](lua_State*) -> int {
        FakeGameServer::waitFor([] { return msg::queued() >= 2; });
        return 0;
    });
    lua_setglobal(L, "build_next_scene");
    run("trans.call.Note = function(m) got[#got + 1] = 'Note:' .. m.n; if m.n == 1 then "
        "trans.base.disconnect(); trans.base.connect('127.0.0.1', " + std::to_string(game.port()) + "); "
        "build_next_scene() end end");
    connectTo(server);
    ASSERT_TRUE(server.send(join({note(kNote, 1), note(kNote, 2)})));
    ASSERT_TRUE(FakeGameServer::waitFor([] { return msg::queued() == 2; }));
    msg::dispatch();
    EXPECT_EQ(got(), "Note:1");
    EXPECT_TRUE(deliveredUntil("Note:1,Note:100,Note:101"));
    ASSERT_TRUE(game.send(note(kNote, 102)));
    EXPECT_TRUE(deliveredUntil("Note:1,Note:100,Note:101,Note:102"));
}

TEST_F(SocketTest, AServerThatNeverReadsCannotGrowTheSendBufferPastItsLimit)
{
    // A server that takes the connection, never reads, and asks for the
    // largest resend ranges: each 56-byte request is answered with 1024
    // placeholder frames (48 KiB).
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    net::set_max_send_buffer(1024 * 1024);
    run("trans.base.connect('127.0.0.1', " + std::to_string(ntohs(addr.sin_port)) + ")");
    int peer = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(connected());
    ByteVector requests;
    constexpr int kRequests = 400; // 19 MiB of answers, well past what the kernel buffers take
    for (int i = 0; i < kRequests; ++i) {
        ByteVector r = resendRequest(0x80000000u, 0x7FFFFFFFu);
        requests.insert(requests.end(), r.begin(), r.end());
    }
    ASSERT_EQ(::send(peer, requests.data(), requests.size(), MSG_NOSIGNAL), static_cast<ssize_t>(requests.size()));
    EXPECT_TRUE(FakeGameServer::waitFor([&] {
        msg::dispatch();
        msg::flush_repeats();
        return countPrintedWithRepeats("[msg::once] process order!") == static_cast<size_t>(kRequests);
    }));
    EXPECT_LE(net::send_buffer().pending(), 1024u * 1024u);
    // The limit was reached: answers were refused. (How much is pending
    // afterwards depends on how far the kernel's socket buffers have grown
    // meanwhile, as does the count the refusal message gives.)
    auto log = cpp_log_take();
    size_t refusals = 0;
    for (const CppLogEntry& e : log) {
        unsigned long long waiting = 0, frame = 0, limit = 0;
        if (e.first == "error" &&
            std::sscanf(e.second.c_str(), "[net::send] %llu bytes wait to be sent, a frame of %llu bytes dropped (limit %llu)",
                        &waiting, &frame, &limit) == 3) {
            ++refusals;
            EXPECT_EQ(frame, 48u);
            EXPECT_EQ(limit, 1024u * 1024u);
        }
    }
    EXPECT_GT(refusals, 0u);
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const CppLogEntry& e) {
        return e.first == "error" && e.second.find("[msg::resend_range] range -2147483648..") == 0 &&
               e.second.find("answered up to") != std::string::npos;
    }));
    net::set_max_send_buffer(16u * 1024u * 1024u);
    ::close(peer);
    ::close(listener);
}

TEST_F(SocketTest, ReadingWaitsWhileTheUndeliveredMessagesAreAtTheirLimit)
{
    msg::set_receive_limits(3, 64u * 1024u * 1024u);
    connectTo(server);
    run("hold.Held = true");
    for (int n = 1; n <= 3; ++n) {
        ASSERT_TRUE(server.send(note(kHeld, n)));
        ASSERT_TRUE(FakeGameServer::waitFor([&] { return msg::queued() == static_cast<size_t>(n); }));
    }
    ASSERT_TRUE(server.send(note(kNote, 4)));
    ASSERT_TRUE(passes(5));
    EXPECT_EQ(msg::queued(), 3u); // the fourth waits in the network
    // Held messages count as well: the pass holds all three, and the wait goes on.
    msg::dispatch();
    EXPECT_EQ(msg::held(), 3u);
    ASSERT_TRUE(passes(5));
    EXPECT_EQ(msg::queued(), 0u);
    // Not reading is no silence of the server.
    g_now.store(1100);
    ASSERT_TRUE(passes(5));
    EXPECT_TRUE(net::stats().connected);
    EXPECT_EQ(countPrinted("timeout"), 0u);
    EXPECT_EQ(got(), "");
    // Released, the held ones are delivered and reading resumes.
    run("hold.Held = nil");
    EXPECT_TRUE(deliveredUntil("Held:1,Held:2,Held:3,Note:4"));

    // The byte limit: one 44-byte payload at a time.
    msg::set_receive_limits(65536, 40);
    ASSERT_TRUE(server.send(join({note(kNote, 5), note(kNote, 6)})));
    ASSERT_TRUE(FakeGameServer::waitFor([] { return msg::queued() >= 1; }));
    ASSERT_TRUE(server.send(note(kNote, 7)));
    ASSERT_TRUE(passes(5));
    EXPECT_EQ(msg::queued(), 2u); // one read brought both 5 and 6
    EXPECT_TRUE(deliveredUntil("Held:1,Held:2,Held:3,Note:4,Note:5,Note:6,Note:7"));
    EXPECT_TRUE(net::stats().connected);
    EXPECT_EQ(server.accepted(), 1u);
}

TEST_F(SocketTest, ShutdownEndsAThreadWhoseAttemptsNeverComplete)
{
    // A listener whose backlog is full: its port takes no more handshakes, so
    // the client's attempts stay in progress.
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ASSERT_GE(fd, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        fillers.push_back(fd);
    }
    run("trans.base.connect('127.0.0.1', " + std::to_string(ntohs(addr.sin_port)) + ")");
    for (uint64_t attempt = 1; attempt <= 3; ++attempt) {
        ASSERT_TRUE(FakeGameServer::waitFor([&] { return net::stats().attempts == attempt; }));
        ASSERT_TRUE(passes(5));
        g_now.fetch_add(9);
    }
    EXPECT_FALSE(net::stats().connected);
    EXPECT_EQ(countPrinted("connect error"), 0u); // still in progress, none failed
    net::shutdown();
    EXPECT_FALSE(net::stats().running);
    EXPECT_EQ(msg::queued(), 0u);
    for (int fd : fillers) {
        ::close(fd);
    }
    ::close(listener);
}
