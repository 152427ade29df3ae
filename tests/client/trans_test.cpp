/*
 * Checks the way of an outgoing message: a Lua table given to trans.base.send is packed by its
 * declared structs, gets a twelve-byte header, and goes both into the resend cache under its
 * sequence number and into the send buffer. The declarations, the cache, the buffer and its size
 * limit belong to the process, so the tests share them. The fixture therefore empties the buffer
 * around each test, and tests that send use sequence numbers of their own. The remaining tests
 * work mostly on local buffers and caches, one of them with two threads.
 */
#include "client/MessageCodec.h"
#include "client/SendBuffer.h"
#include "client/LuaCall.h"
#include "client/Trans.h"

#include "net_test_support.h"
#include "proto_bytes.h"
#include "client_lua_fixture.h"

#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<uint8_t> bytesOf(const wd::CStream& s)
{
    // An empty stream gives an empty vector without asking for the address of its first byte.
    return s.length() ? std::vector<uint8_t>(s.at(0), s.at(0) + s.length()) : std::vector<uint8_t>{};
}

} // namespace

class TransTest : public ClientLuaTest {
protected:
    void SetUp() override
    {
        ClientLuaTest::SetUp();
        net::send_buffer().clear();
        trans_base_register(L);
        // Every message shares a root struct: id at payload offset 4, sequence number at 16.
        // Declarations are process-wide (a second one would append fields): once.
        static bool declared = false;
        // Only the declarations are skipped; the steps above must run for every test, as they
        // prepare its own Lua state and an empty buffer.
        if (declared) {
            return;
        }
        declared = true;
        // A struct is packed as a 32-bit length followed by its fields, with the parent first.
        // Ping is thus 4 + 16 + 4 + 8 = 32 bytes of payload, or 44 with the header.
        run(R"(
            trans.base.reg("Head", nil, {{"id","uint32"},{"a","uint32"},{"b","uint32"},{"seq","uint32"}})
            trans.base.reg("Ping", "Head", {{"x","uint32"},{"y","uint32"}}, 0x11223344)
            trans.base.reg("Short", "Head", {{"x","uint32"},{"y","uint16"},{"z","uint8"}}, 9)
            trans.base.reg("NoId", "Head", {{"x","double"}})
        )");
    }
    void TearDown() override
    {
        net::send_buffer().clear();
        ClientLuaTest::TearDown();
    }
};

TEST(FrameHeader, PackHeaderFillsMagicLengthAndSum)
{
    const unsigned char payload[3] = {0x01, 0x02, 0xFF};
    unsigned char header[12];
    // Filled with a value other than zero so that a header byte left unwritten would be noticed.
    std::memset(header, 0xAA, sizeof header);
    pack_header(header, payload, 3);
    // The sum is 0x01 + 0x02 + 0xFF = 0x102. Bytes read as signed would give 2 instead, which is
    // why the payload includes 0xFF.
    EXPECT_EQ(std::vector<uint8_t>(header, header + 12), Bytes().u16(0xE1C7).u8(0).u8(0).u32(3).u32(0x102).v);
}

TEST_F(TransTest, SendFramesCachesAndQueuesAWholeMessage)
{
    run("trans.base.send('Ping', {id=5, a=1, b=2, seq=77, x=0xA0, y=0xB0})");
    // The script's id is replaced by the registered one.
    Bytes payload = Bytes().u32(16).u32(0x11223344).u32(1).u32(2).u32(77).u32(8).u32(0xA0).u32(0xB0);
    // The last header field adds up the payload bytes: 16 + 170 (the four id bytes) + 1 + 2 + 77 +
    // 8 + 160 + 176 = 610, which is 0x262.
    Bytes frame = Bytes().u16(0xE1C7).u16(0).u32(32).u32(0x262).add(payload);
    EXPECT_EQ(takeSent(), frame.v);
    // The cache keeps the frame with its header, exactly as it was queued.
    const wd::CStream* cached = msg::resend_cache().find(77);
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(bytesOf(*cached), frame.v);
    auto log = cpp_log_take();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], CppLogEntry("msg", "[msg] send Ping\n"));

    // A name declared without an id goes out with id 0.
    run("trans.base.send('NoId', {id=3, seq=79, x=1})");
    auto sent = takeSent();
    ASSERT_EQ(sent.size(), 12u + 32u);
    // The id lies at 12 + 4 = 16. The four bytes joined by OR are zero only if each is, so the
    // script's 3 is gone.
    EXPECT_EQ(sent[16] | sent[17] | sent[18] | sent[19], 0);
}

TEST_F(TransTest, ShortUndeclaredAndBadCallsAreRefused)
{
    run("trans.base.send('Short', {seq=78})");
    run("trans.base.send('Nope', {seq=78})");
    run("trans.base.send('Ping')");
    EXPECT_TRUE(takeSent().empty());
    // A refused message leaves nothing behind, neither in the buffer nor in the cache.
    EXPECT_EQ(msg::resend_cache().find(78), nullptr);
    auto log = cpp_log_take();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], CppLogEntry("error", "[trans] protocol send error Short\n"));
    EXPECT_EQ(log[1], CppLogEntry("error", "[trans] protocol send error Nope\n"));
    EXPECT_EQ(log[2], CppLogEntry("error", "trans_base_send param count[1] error!\n"));
}

// trans.base.send answers whether the frame was queued: false for a frame
// the send buffer has no room for, as for one it cannot make.
TEST_F(TransTest, SendAnswersWhetherTheFrameWasQueued)
{
    net::set_max_send_buffer(2 * 44); // two Ping frames
    struct Case {
        const char* call;
        const char* answer;
    };
    const Case cases[] = {
        {"trans.base.send('Ping', {seq=101})", "true"},
        {"trans.base.send('Ping', {seq=102})", "true"},
        {"trans.base.send('Ping', {seq=103})", "false"}, // no room left
        {"trans.base.send('Short', {seq=104})", "false"},
        {"trans.base.send('Ping')", "false"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(eval(c.call), c.answer) << c.call;
    }
    EXPECT_EQ(takeSent().size(), 2u * 44u);
    // The limit is process-wide, so it's raised again for the send below and for later tests.
    net::set_max_send_buffer(16u * 1024u * 1024u);
    EXPECT_EQ(eval("trans.base.send('Ping', {seq=105})"), "true");
    EXPECT_EQ(takeSent().size(), 44u);
}

TEST_F(TransTest, TheSameSequenceNumberKeepsTheLaterFrame)
{
    // The cache may already hold frames from other tests, so only the growth is checked.
    size_t before = msg::resend_cache().size();
    run("trans.base.send('Ping', {seq=90, x=1}) trans.base.send('Ping', {seq=90, x=2})");
    EXPECT_EQ(msg::resend_cache().size(), before + 1);
    const wd::CStream* cached = msg::resend_cache().find(90);
    ASSERT_NE(cached, nullptr);
    // x follows the 12 header bytes, the 4 + 16 of Head and the 4-byte length of Ping's own
    // fields. Its low byte comes first, so that byte is 2.
    EXPECT_EQ(*cached->at(12 + 24), 2);
    EXPECT_EQ(takeSent().size(), 2u * 44u);  // both were sent
}

TEST(ResendCache, KeepsTheLast101FramesBySequenceNumber)
{
    msg::ResendCache cache;
    unsigned char frame[44] = {};
    // One more than the cache holds, so storing 102 pushes out 1. The first byte of each frame
    // repeats its number, to tell the frames apart.
    for (uint32_t seq = 1; seq <= 102; ++seq) {
        frame[0] = static_cast<unsigned char>(seq);
        cache.store(seq, frame, sizeof frame);
    }
    EXPECT_EQ(cache.size(), 101u);
    EXPECT_EQ(cache.frames().begin()->first, 2u);
    EXPECT_EQ(cache.frames().rbegin()->first, 102u);
    EXPECT_EQ(cache.find(1), nullptr);
    ASSERT_NE(cache.find(50), nullptr);
    EXPECT_EQ(*cache.find(50)->at(0), 50);

    // Replacing while full still drops the lowest first.
    frame[0] = 0xEE;
    cache.store(50, frame, sizeof frame);
    // Room is made before the existing key is considered: 2 is dropped, then 50 is overwritten in
    // place, which leaves 100 frames instead of 101.
    EXPECT_EQ(cache.size(), 100u);
    EXPECT_EQ(cache.find(2), nullptr);
    EXPECT_EQ(*cache.find(50)->at(0), 0xEE);
}

namespace {
int fakeConnect(lua_State*) { return 0; }
int fakeDisconnect(lua_State*) { return 0; }
} // namespace

TEST_F(TransTest, RegisterInstallsIntoTransBase)
{
    // Registration has to replace a value that is not a table, and leave the Lua stack at the
    // height it had.
    run("trans = 5");
    int top = lua_gettop(L);
    trans_base_register(L);
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_EQ(luaseq::script_state(), L); // the state the client reaches is the one registered into
    EXPECT_EQ(eval("type(trans.base.reg) .. type(trans.base.rand) .. type(trans.base.send)"),
              "functionfunctionfunction");
    EXPECT_EQ(eval("trans.base.connect"), "nil");

    // A trans table that exists is kept with its other entries; only base, here a string, is
    // replaced by a table.
    run("trans = { call = { keep = true }, base = 'x' }");
    trans_base_set_connection_functions(fakeConnect, fakeDisconnect);
    trans_base_register(L);
    // Registration has already put the functions into this Lua state. Clearing the pointers keeps
    // them out of later registrations.
    trans_base_set_connection_functions(nullptr, nullptr);
    EXPECT_EQ(eval("trans.call.keep"), "true");
    EXPECT_EQ(eval("type(trans.base.connect) .. type(trans.base.disconnect) .. type(trans.base.send)"),
              "functionfunctionfunction");
    EXPECT_EQ(lua_gettop(L), top);
}

TEST(SendBuffer, DrainsFromTheFrontAndKeepsWhatWasNotSent)
{
    net::SendBuffer buffer;
    buffer.append("hello ", 6);
    buffer.append("world", 5);
    // A null pointer adds nothing even with a length of 3, so 6 + 5 = 11 bytes are pending.
    buffer.append(nullptr, 3);
    EXPECT_EQ(buffer.pending(), 11u);

    std::string seen;
    // The callback gets all pending bytes in one piece and returns how many it took. Taking 4
    // removes "hell" and leaves "o world" for the next drain.
    EXPECT_EQ(buffer.drain([&](const void* p, size_t n) {
        seen.assign(static_cast<const char*>(p), n);
        return 4L;  // a partial send
    }), 4);
    EXPECT_EQ(seen, "hello world");
    EXPECT_EQ(buffer.drain([](const void*, size_t) { return -1L; }), -1);  // a failure keeps everything
    buffer.append("!", 1);
    buffer.drain([&](const void* p, size_t n) {
        seen.assign(static_cast<const char*>(p), n);
        return static_cast<long>(n);
    });
    EXPECT_EQ(seen, "o world!");
    EXPECT_EQ(buffer.pending(), 0u);
    bool called = false;
    EXPECT_EQ(buffer.drain([&](const void*, size_t) { called = true; return 1L; }), 0);
    // With nothing pending, drain returns 0 without calling the callback.
    EXPECT_FALSE(called);
}

TEST(SendBuffer, AProducerAndADrainingThreadLoseNothing)
{
    net::SendBuffer buffer;
    constexpr int kFrames = 5000;
    std::string received;
    std::thread drainer([&] {
        // Only this thread touches received until join(); the main thread reads it afterwards, so
        // it needs no lock.
        while (received.size() < kFrames * 4u) {
            buffer.drain([&](const void* p, size_t n) {
                // Seven is no multiple of the four-byte frame, so sends often end in the middle of
                // a frame.
                size_t take = n > 7 ? 7 : n;  // odd-sized partial sends
                received.append(static_cast<const char*>(p), take);
                return static_cast<long>(take);
            });
        }
    });
    for (int i = 0; i < kFrames; ++i) {
        // The two letters come from the frame's index, so lost or reordered frames show up: 27
        // gives "<bb>", 28 gives "<cb>".
        char frame[4] = {'<', static_cast<char>('a' + i % 26), static_cast<char>('a' + (i / 26) % 26), '>'};
        buffer.append(frame, 4);
    }
    drainer.join();
    ASSERT_EQ(received.size(), kFrames * 4u);
    for (int i = 0; i < kFrames; ++i) {
        ASSERT_EQ(received[i * 4 + 1], static_cast<char>('a' + i % 26)) << i;
        ASSERT_EQ(received[i * 4 + 2], static_cast<char>('a' + (i / 26) % 26)) << i;
    }
}

TEST(SendBuffer, RefusesAFrameThatWouldTakeItPastItsLimit)
{
    net::SendBuffer buffer;
    // The limit applies to local buffers too, even one made before it was set.
    net::set_max_send_buffer(10);
    EXPECT_TRUE(buffer.append("12345", 5));
    EXPECT_FALSE(buffer.append("123456", 6)); // refused whole, nothing of it kept
    EXPECT_EQ(buffer.pending(), 5u);
    EXPECT_TRUE(buffer.append("12345", 5)); // exactly at the limit
    EXPECT_FALSE(buffer.append("x", 1));
    // Adding nothing succeeds even when the buffer is full.
    EXPECT_TRUE(buffer.append(nullptr, 0));
    // Taking 4 of the 10 bytes leaves "512345", so exactly 4 more fit.
    buffer.drain([](const void*, size_t) { return 4L; });
    EXPECT_TRUE(buffer.append("abcd", 4)); // room again once sent
    EXPECT_EQ(buffer.pending(), 10u);
    std::string seen;
    buffer.drain([&](const void* p, size_t n) {
        seen.assign(static_cast<const char*>(p), n);
        return static_cast<long>(n);
    });
    EXPECT_EQ(seen, "512345abcd");

    // The process-wide buffer: a refused frame is logged.
    net::send_buffer().clear();
    cpp_log_take();
    EXPECT_TRUE(net::send("0123456789", 10));
    EXPECT_FALSE(net::send("!", 1));
    auto log = cpp_log_take();
    EXPECT_EQ(log, (std::vector<CppLogEntry>{
                       {"error", "[net::send] 10 bytes wait to be sent, a frame of 1 bytes dropped (limit 10)\n"}}));
    // The ten bytes are still waiting in the shared buffer; they and the small limit would
    // otherwise carry over into later tests.
    net::send_buffer().clear();
    net::set_max_send_buffer(16u * 1024u * 1024u);
    EXPECT_EQ(net::max_send_buffer(), 16u * 1024u * 1024u);
}
