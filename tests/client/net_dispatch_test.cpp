#include "client/NetDispatch.h"
#include "client/SendBuffer.h"
#include "client/Socket.h"
#include "client/Trans.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/Ref.h"
#include "kite/foundation/Scheduler.h"
#include "kite/foundation/ScriptEngine.h"
#include "kite/scripting/host/LuaEngine.h"
#include "kite/scripting/host/LuaStack.h"

#include "proto_bytes.h"
#include "client_lua_fixture.h"
#include "net_test_support.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kA = 0x2001, kB = 0x2002, kC = 0x2003, kD = 0x2004, kBad = 0x2005, kNobody = 0x2006;
constexpr uint32_t kBlob = 0x2007;

// A message declared as the root struct plus one int32 n.
std::vector<uint8_t> message(uint32_t id, int n)
{
    return root(id).st(Bytes().u32(static_cast<uint32_t>(n))).v;
}

std::vector<uint8_t> cut(std::vector<uint8_t> v, size_t n)
{
    v.resize(v.size() - n);
    return v;
}

void push(const std::vector<uint8_t>& payload)
{
    msg::push(payload.data(), payload.size());
}

// A resend request: the two values copied into placeholders at offsets 8 and
// 12, the range at offsets 36 and 40.
std::vector<uint8_t> resendRequest(uint32_t first, uint32_t last, size_t cut = 0)
{
    Bytes b = Bytes().u32(40).u32(msg::msg_id_resend_request).u32(0xAAAA0001).u32(0xBBBB0002).zeros(20);
    b.u32(first).u32(last);
    b.v.resize(b.v.size() - cut);
    return b.v;
}

// The frames waiting in the send buffer, taken out of it.
std::vector<std::vector<uint8_t>> takeSentFrames()
{
    auto& buffer = net::send_buffer();
    CMutexGuard guard(buffer.mutex());
    const wd::CStream& s = buffer.stream();
    std::vector<std::vector<uint8_t>> frames;
    size_t at = 0;
    while (at + 12 <= s.length()) {
        uint32_t length;
        std::memcpy(&length, s.at(at + 4), 4);
        if (at + 12 + length > s.length()) {
            break;
        }
        frames.emplace_back(s.at(at), s.at(at) + 12 + length);
        at += 12 + length;
    }
    EXPECT_EQ(at, s.length()) << "partial frame in the send buffer";
    buffer.clear();
    return frames;
}

bool logged(const std::vector<CppLogEntry>& log, const std::string& category, const std::string& text)
{
    return std::find(log.begin(), log.end(), CppLogEntry(category, text)) != log.end();
}

} // namespace

class NetDispatchTest : public ClientLuaTest {
protected:
    void SetUp() override
    {
        ClientLuaTest::SetUp();
        trans_base_register(L);
        kite::setOutputSink(capturePrint);
        net::send_buffer().clear();
        static bool declared = false;
        if (!declared) {
            declared = true;
            run(R"(
                trans.base.reg("Head", nil, {{"id","uint32"},{"a","uint32"},{"b","uint32"},{"seq","uint32"},
                                             {"c","uint32"},{"d","uint32"},{"e","uint32"}})
                for name, id in pairs({A=0x2001, B=0x2002, C=0x2003, D=0x2004, Bad=0x2005, Nobody=0x2006}) do
                    trans.base.reg(name, "Head", {{"n","int32"}}, id)
                end
                trans.base.reg("Lost", "Head", {}, 0x572B5E32)
                trans.base.reg("Blob", "Head", {{"n","int32"},{"data","bytes"}}, 0x2007)
            )");
        }
        prepareScripts();
        msg::flush_repeats();
        takePrinted();
        cpp_log_take();
    }
    // The handlers of the tests in the engine's state.
    void prepareScripts()
    {
        run(R"(
            got, asked, hold = {}, {}, {}
            local function keep(name) return function(m) got[#got + 1] = name .. (m.n or "") end end
            trans.call = { A = keep("A"), B = keep("B"), C = keep("C"), D = keep("D"), Lost = keep("Lost"),
                           Bad = function() error("bad handler") end }
            trans.isLockMsg = function(name) asked[#asked + 1] = name; return hold[name] == true end
        )");
    }
    void TearDown() override
    {
        // Release whatever a test held, so that the next one starts empty.
        run("trans.isLockMsg = nil; trans.call = {}");
        msg::dispatch();
        msg::clear();
        net::send_buffer().clear();
        kite::setOutputSink(nullptr);
        ClientLuaTest::TearDown();
    }

    std::string got() { return eval("table.concat(got, ',')"); }
    std::string asked() { return eval("table.concat(asked, ',')"); }
};

TEST_F(NetDispatchTest, HeldMessagesStayAheadOfLaterOnesUntilReleased)
{
    run("hold.B = true");
    push(message(kA, 1));
    push(message(kB, 2));
    push(message(kC, 3));
    msg::dispatch();
    EXPECT_EQ(got(), "A1,C3");
    EXPECT_EQ(msg::held(), 1u);

    push(message(kD, 4));
    run("asked = {}");
    msg::dispatch();
    // The held message is asked about first, and again after D's handler,
    // which could have ended its hold.
    EXPECT_EQ(asked(), "B,D,B");
    EXPECT_EQ(got(), "A1,C3,D4");

    run("hold.B = nil");
    msg::dispatch();
    EXPECT_EQ(got(), "A1,C3,D4,B2");
    EXPECT_EQ(msg::held(), 0u);
    EXPECT_EQ(msg::queued(), 0u);
}

// A held message is asked about first in every pass, so that the pass after
// its hold ends delivers it ahead of everything that arrived after it, even
// while more arrives every pass than a pass can deliver.
TEST_F(NetDispatchTest, AReleasedMessageGoesFirstInTheNextPassUnderSteadyTraffic)
{
    msg::set_dispatch_budget(100); // five or six messages a pass
    run("order = {}; local function keep(m) order[#order + 1] = m.n end; trans.call.A = keep; trans.call.B = keep; "
        "hold.B = true");
    int n = 0;
    int second = 0;
    push(message(kB, ++n));
    for (int pass = 0; pass < 40; ++pass) {
        if (pass == 20) {
            second = ++n;
            push(message(kB, second)); // a second one, behind undelivered traffic
        }
        for (int i = 0; i < 10; ++i) {
            push(message(kA, ++n));
        }
        msg::dispatch();
    }
    EXPECT_EQ(eval("(function() for _, v in ipairs(order) do if v == 1 or v == " + std::to_string(second) + " then return 'delivered' end end "
                   "return 'held' end)()"),
              "held");
    // A message the last pass began (asked about, then out of budget) is
    // finished first.
    const std::string first = std::to_string(std::stoul(eval("#order")) + 1 + (msg::unfinished_pending() ? 1 : 0));

    run("hold.B = nil");
    for (int i = 0; i < 10; ++i) {
        push(message(kA, ++n));
    }
    msg::dispatch();
    // The first one released comes first in that pass; from then on
    // everything arrives in its order.
    EXPECT_EQ(eval("order[" + first + "]"), "1");
    for (int pass = 0; pass < 200 && (msg::held() > 0 || msg::unfinished_pending()); ++pass) {
        msg::dispatch();
    }
    EXPECT_EQ(msg::held(), 0u);
    EXPECT_EQ(eval("(function() for i = " + first + " + 1, #order do if order[i] < order[i - 1] then "
                   "return 'out of order at ' .. i end end return 'in order' end)()"),
              "in order");
    EXPECT_EQ(eval("#order"), std::to_string(n));
    msg::set_dispatch_budget(65536);
}

// Without trans.isLockMsg there is nothing to ask: a message costs a pass
// what leaving the list and decoding it take (here 1 and 8 values). A
// handler that defines the question has the messages after it asked.
TEST_F(NetDispatchTest, TheHoldingQuestionIsCountedOnlyWhenThereIsOne)
{
    run("trans.isLockMsg = nil");
    for (int i = 0; i < 10; ++i) {
        push(message(kA, i));
    }
    msg::dispatch();
    EXPECT_EQ(msg::last_pass_cost(), 10u * 9u);
    EXPECT_EQ(asked(), "");

    run("got = {}; trans.isLockMsg = 12; trans.call.A = function(m) got[#got + 1] = 'A' .. m.n; "
        "trans.isLockMsg = function(name) asked[#asked + 1] = name; return hold[name] == true end end; "
        "hold.B = true");
    push(message(kC, 1)); // not a function: nothing to ask
    push(message(kA, 2));
    push(message(kB, 3));
    push(message(kC, 4));
    msg::dispatch();
    EXPECT_EQ(got(), "C1,A2,C4");
    // B once more after C's handler.
    EXPECT_EQ(asked(), "B,C,B");
    EXPECT_EQ(msg::held(), 1u);
    EXPECT_EQ(msg::last_pass_cost(),
              9u + 9u + (msg::question_cost + 0u) + (msg::question_cost + 9u) + msg::question_cost);
}

// Answering a resend request hands the send buffer many frames: the socket
// thread is woken once for all of them, not once per frame.
TEST_F(NetDispatchTest, ResendAnswersWakeTheSocketThreadOnce)
{
    const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    net::send_buffer().setWakeup(fd);
    auto wakeups = [fd] {
        uint64_t count = 0;
        return read(fd, &count, sizeof count) == sizeof count ? count : 0;
    };
    push(resendRequest(1, 500));
    push(resendRequest(501, 1000));
    msg::dispatch();
    EXPECT_EQ(takeSentFrames().size(), 1000u);
    EXPECT_EQ(wakeups(), 1u);

    wd::CStream request(resendRequest(1, 300).data(), msg::resend_request_size);
    msg::resend_range(request);
    EXPECT_EQ(takeSentFrames().size(), 300u);
    EXPECT_EQ(wakeups(), 1u);

    // A frame sent outside a pass still wakes it at once.
    ASSERT_TRUE(msg::send_placeholder(1, 2, 3));
    EXPECT_EQ(wakeups(), 1u);
    net::send_buffer().setWakeup(-1);
    close(fd);
    net::send_buffer().clear();
}

// A bytes field counts its bytes in the budget, as resend answers do: a pass
// copies no more than its share into Lua. A decode stops before a value that
// would take the pass past its budget and goes on with it in the next pass,
// where one larger than a whole budget goes alone; what that pass spent past
// its budget is made up by the passes after it, which do that much less (a
// pass owing a whole budget does nothing), so that passes never run ahead of
// their budgets by more than one value, however many such messages follow.
TEST_F(NetDispatchTest, BytesCountInTheBudgetSoNoPassCopiesMoreThanItsShare)
{
    struct Case {
        const char* what;
        size_t blobBytes;
        size_t budget;
        std::vector<std::string> passes; // what each pass delivers (empty: not checked pass by pass)
    };
    const Case cases[] = {
        // 4,097 values each: two fit in 10,000, the third waits for the next pass.
        {"blobs of 4,096 values, budget 10,000", 4096 * msg::bytes_per_value, 10000, {"1,2", "3,4,A5"}},
        // 16,385 values each, more than four budgets.
        {"blobs of 16,384 values, budget 4,000", 16384 * msg::bytes_per_value, 4000, {}},
        {"blobs of 65,536 values, budget 1,000", 65536 * msg::bytes_per_value, 1000, {}},
    };
    run("got = {}; trans.call.Blob = function(m) got[#got + 1] = tostring(m.n) end");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        run("got = {}");
        msg::set_dispatch_budget(c.budget);
        for (int n = 1; n <= 4; ++n) {
            Bytes body = Bytes().u32(static_cast<uint32_t>(n)).u32(static_cast<uint32_t>(c.blobBytes));
            body.zeros(c.blobBytes);
            push(root(kBlob).st(body).v);
        }
        push(message(kA, 5));
        const size_t weight = 1 + c.blobBytes / msg::bytes_per_value;
        std::string delivered;
        size_t passes = 0;
        size_t total = 0;
        size_t idle = 0;
        while (got().find("A5") == std::string::npos && passes < 1000) {
            msg::dispatch();
            ++passes;
            const std::string now = got();
            if (passes <= c.passes.size()) {
                EXPECT_EQ(now.substr(delivered.size() == 0 ? 0 : std::min(now.size(), delivered.size() + 1)),
                          c.passes[passes - 1])
                    << "after " << delivered;
            }
            delivered = now;
            // Over the budget only by a value larger than a whole one.
            EXPECT_LE(msg::last_pass_cost(), weight > c.budget ? weight + 1 : c.budget + msg::question_cost);
            total += msg::last_pass_cost();
            idle += msg::last_pass_cost() == 0 ? 1 : 0;
            EXPECT_LE(total, passes * c.budget + weight) << "pass " << passes;
        }
        EXPECT_EQ(got(), "1,2,3,4,A5");
        if (weight > c.budget) {
            // The passes after each copy did nothing until it was made up.
            EXPECT_GE(idle, 4 * (weight / c.budget - 1));
        }
        EXPECT_EQ(msg::held(), 0u);
        EXPECT_FALSE(msg::unfinished_pending());
    }
    msg::set_dispatch_budget(65536);
}

TEST_F(NetDispatchTest, OnListenMsgTakesEveryMessageInsteadOfTheNamedHandlers)
{
    run("trans.call.OnListenMsg = function(name, m) got[#got + 1] = 'listen:' .. name .. ':' .. (m.n or '-') end");
    push(message(kA, 5));
    push(root(msg::msg_id_disconnected).v); // as the socket thread queues it
    msg::dispatch();
    EXPECT_EQ(got(), "listen:A:5,listen:Lost:-");
    auto log = cpp_log_take();
    EXPECT_FALSE(logged(log, "msg", "[msg] call A\n"));
}

TEST_F(NetDispatchTest, AFinalizerErrorDuringADeliveryIsLoggedAndTheNextMessageArrives)
{
    // Any allocation may run a script's finalizer, and LuaJIT raises the
    // finalizer's error where the allocation happened: here while a message
    // is decoded into its table, before the handler's own protected call.
    // The test's own calls into Lua are protected calls of functions made
    // before any failing finalizer exists: loading a chunk is not protected,
    // so a finalizer failing there would leave the test as an exception.
    run("trans.isLockMsg = function() return false end; count = 0; trans.call.A = function(m) count = count + 1 end;"
        "armed = true;"
        "plant = function() for i = 1, 5 do local p = newproxy(true) "
        "  getmetatable(p).__gc = function() if armed then error('finalizer') end end end end;"
        "disarm = function() armed = false end");
    lua_getglobal(L, "plant");
    const int plant = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_getglobal(L, "disarm");
    const int disarm = luaL_ref(L, LUA_REGISTRYINDEX);
    auto protectedCall = [this](int ref) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        const int status = lua_pcall(L, 0, 0, 0);
        if (status != 0) {
            lua_pop(L, 1);
        }
        return status == 0;
    };
    constexpr int kMessages = 4000;
    for (int i = 0; i < kMessages; ++i) {
        if (i % 200 == 0) {
            protectedCall(plant); // an earlier proxy's finalizer may fail in here as well
        }
        push(message(kA, i));
        msg::dispatch();
    }
    while (!protectedCall(disarm)) { // a pending finalizer may fail first
    }
    std::vector<CppLogEntry> log = cpp_log_take();
    size_t finalizerErrors = std::count_if(log.begin(), log.end(), [](const CppLogEntry& e) {
        return e.first == "error" && e.second.find("finalizer") != std::string::npos;
    });
    EXPECT_GT(finalizerErrors, 0u);
    // Only the deliveries that met a finalizer's error are lost.
    int delivered = std::stoi(eval("count"));
    EXPECT_GE(delivered, kMessages - static_cast<int>(finalizerErrors));
    EXPECT_EQ(lua_gettop(L), 0);

    run("collectgarbage() count = 0");
    push(message(kA, 1));
    msg::dispatch();
    EXPECT_EQ(eval("count"), "1");
}

TEST_F(NetDispatchTest, AFailingHandlerIsLoggedAndTheNextMessageStillArrives)
{
    int top = lua_gettop(L);
    push(message(kA, 1));
    push(message(kBad, 2));
    push(message(kC, 3));
    msg::dispatch();
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_EQ(got(), "A1,C3");
    auto log = cpp_log_take();
    auto error = std::find_if(log.begin(), log.end(), [](const CppLogEntry& e) {
        return e.first == "error" && e.second.rfind("\nlua run-time error[Bad]:\n", 0) == 0;
    });
    ASSERT_NE(error, log.end());
    EXPECT_NE(error->second.find("bad handler"), std::string::npos);
    EXPECT_TRUE(logged(log, "msg", "[msg] call Bad\n")); // logged whether the call failed or not
    EXPECT_TRUE(logged(log, "msg", "[msg] call C\n"));
}

TEST_F(NetDispatchTest, UndeliverableMessagesAreDroppedAndLaterOnesDelivered)
{
    struct Case {
        const char* what;
        const char* script;
        std::vector<uint8_t> payload;
        std::vector<std::string> printed;
        std::vector<CppLogEntry> errors;
        const char* asked;
    };
    const Case cases[] = {
        {"payload one byte short of a root struct", "", cut(root(kA).v, 1), {}, {}, ""},
        {"payload too short for an id", "", std::vector<uint8_t>{1, 0, 0, 0, 1, 0x20}, {}, {}, ""},
        {"id without a name", "", message(0x7777, 1), {"[msg::once] msg[30583] handle not found!\n"}, {}, ""},
        {"no handler", "", message(kNobody, 1), {}, {{"error", "[trans] protocol undefinition Nobody\n"}}, "Nobody"},
        {"trans.call missing", "saved = trans.call; trans.call = nil", message(kA, 1), {}, {}, "A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        run(std::string("got, asked = {}, {}; ") + c.script);
        int top = lua_gettop(L);
        push(c.payload);
        msg::dispatch();
        run("if saved then trans.call, saved = saved, nil end");
        EXPECT_EQ(lua_gettop(L), top);
        EXPECT_EQ(got(), "");
        EXPECT_EQ(takePrinted(), c.printed);
        std::vector<CppLogEntry> errors;
        for (auto& entry : cpp_log_take()) {
            if (entry.first == "error") {
                errors.push_back(entry);
            }
        }
        EXPECT_EQ(errors, c.errors);
        // Only payloads that hold a root struct are asked about.
        EXPECT_EQ(asked(), c.asked);
        push(message(kA, 9));
        msg::dispatch();
        EXPECT_EQ(got(), "A9");
        EXPECT_EQ(msg::held(), 0u);
    }
}

TEST_F(NetDispatchTest, AnswerIsDeliverWhenTheHoldingQuestionFailsOrScriptsRaiseOnLookups)
{
    run("trans.isLockMsg = function() error('no answer') end");
    push(message(kA, 1));
    msg::dispatch();
    EXPECT_EQ(got(), "A1");

    // Scripts that raise on any unknown global: the lookup of trans fails,
    // the message is dropped with a logged error, the pass goes on.
    run("trans.isLockMsg = nil; saved_trans = trans; trans = nil;"
        "setmetatable(_G, {__index = function(_, k) error('undefined global ' .. k) end})");
    int top = lua_gettop(L);
    push(message(kA, 2));
    msg::dispatch();
    EXPECT_EQ(lua_gettop(L), top);
    auto log = cpp_log_take();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const CppLogEntry& e) {
        return e.first == "error" && e.second.find("undefined global trans") != std::string::npos;
    }));
    run("setmetatable(_G, nil); trans = saved_trans");
    push(message(kA, 3));
    msg::dispatch();
    EXPECT_EQ(got(), "A1,A3");
}

// A holding question that raises, or yields (which it cannot do across the
// dispatch), answers no: the message is delivered, and the error is logged
// as a handler's is, at most lines_per_kind lines a second, then one line
// saying how many were left out.
TEST_F(NetDispatchTest, AHoldingQuestionThatFailsIsLoggedWithinTheBoundOfItsKind)
{
    net::set_clock([] { return std::chrono::microseconds(5'000'000'000); });
    struct Case {
        const char* what;
        const char* question;
        const char* error;
    };
    const Case cases[] = {
        {"raises", "function(name) error('no answer for ' .. name) end", "no answer for A"},
        {"yields", "function(name) coroutine.yield(name) end", "yield"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        run(std::string("got = {}; trans.isLockMsg = ") + c.question);
        msg::flush_repeats();
        cpp_log_take();
        for (int i = 0; i < 100; ++i) {
            push(message(kA, i));
        }
        msg::dispatch();
        EXPECT_EQ(eval("#got"), "100");
        msg::flush_repeats();
        size_t errors = 0;
        size_t leftOut = 0;
        for (const CppLogEntry& e : cpp_log_take()) {
            if (e.first != "error") {
                continue;
            }
            if (e.second.rfind("\nlua run-time error[trans.isLockMsg(A)]:\n", 0) == 0) {
                EXPECT_NE(e.second.find(c.error), std::string::npos) << e.second;
                ++errors;
            } else if (e.second.rfind("left out 95 more lines like", 0) == 0) {
                ++leftOut;
            } else {
                ADD_FAILURE() << e.second;
            }
        }
        EXPECT_EQ(errors, msg::lines_per_kind);
        EXPECT_EQ(leftOut, 1u);
    }
    net::set_clock(nullptr);
}

TEST_F(NetDispatchTest, APassNeverStartsInsideAnotherAndQueuedPayloadsWaitWithoutALuaState)
{
    lua_pushcfunction(L, [](lua_State*) -> int {
        msg::dispatch();
        return 0;
    });
    lua_setglobal(L, "pump");
    lua_pushcfunction(L, [](lua_State*) -> int {
        push(message(kD, 4));
        return 0;
    });
    lua_setglobal(L, "arrive");
    run("trans.call.A = function(m) got[#got + 1] = 'A-in'; pump(); arrive(); got[#got + 1] = 'A-out' end");
    push(message(kA, 1));
    push(message(kB, 2));
    msg::dispatch();
    EXPECT_EQ(got(), "A-in,A-out,B2");
    EXPECT_EQ(msg::queued(), 1u); // arrived during the pass: next pass

    // No script engine installed: the payload waits for the next one.
    stopEngine();
    msg::dispatch();
    EXPECT_EQ(msg::queued(), 1u);
    startEngine();
    trans_base_register(L);
    prepareScripts();
    msg::dispatch();
    EXPECT_EQ(got(), "D4"); // the new engine's scripts
    EXPECT_EQ(msg::queued(), 0u);
}

// msg::clear is what trans.base.disconnect does to the messages: nothing
// received before it is delivered after it, held or not, queued or taken.
TEST_F(NetDispatchTest, ClearDropsEveryUndeliveredMessage)
{
    run("hold.B = true");
    push(message(kB, 1));
    msg::dispatch();
    push(message(kA, 2));
    msg::clear();
    EXPECT_EQ(msg::queued(), 0u);
    EXPECT_EQ(msg::held(), 0u);
    run("hold.B = nil");
    push(message(kC, 3)); // after the clear: a new connection's
    msg::dispatch();
    EXPECT_EQ(got(), "C3");
    EXPECT_FALSE(msg::receive_full());
}

TEST_F(NetDispatchTest, AClearDuringAPassEndsItAndNothingItTookIsDelivered)
{
    // A message that arrives while the pass runs is queued before the clear,
    // so that the clear has something in the receive queue to drop too.
    lua_pushcfunction(L, [](lua_State*) -> int {
        push(message(kC, 99));
        msg::clear();
        return 0;
    });
    lua_setglobal(L, "clear_messages");
    run("hold.D = true");
    push(message(kD, 1));
    msg::dispatch(); // D1 held from an earlier pass

    // From a handler: the rest of the pass is dropped, held messages too.
    run("trans.call.A = function(m) got[#got + 1] = 'A' .. m.n; clear_messages() end");
    push(message(kA, 2));
    push(message(kB, 3));
    push(message(kD, 4));
    msg::dispatch();
    EXPECT_EQ(got(), "A2");
    EXPECT_EQ(msg::held(), 0u);
    EXPECT_EQ(msg::queued(), 0u);

    // From the question itself: the message asked about goes as well.
    run("got = {}; trans.isLockMsg = function(name) if name == 'B' then clear_messages() end "
        "return hold[name] == true end");
    run("trans.call.A = function(m) got[#got + 1] = 'A' .. m.n end");
    push(message(kA, 5));
    push(message(kB, 6));
    push(message(kC, 7));
    msg::dispatch();
    EXPECT_EQ(got(), "A5");

    // Later arrivals are delivered as usual.
    run("hold.D = nil");
    push(message(kC, 8));
    push(message(kD, 9));
    msg::dispatch();
    EXPECT_EQ(got(), "A5,C8,D9");
    EXPECT_EQ(msg::held(), 0u);
    EXPECT_EQ(msg::queued(), 0u);
    EXPECT_FALSE(msg::receive_full());
}

// What a pass spent past its budget is owed by the passes of the connection
// it served: a handler that clears (a disconnect, a connect elsewhere) in
// such a pass leaves the next connection's passes their whole budgets.
TEST_F(NetDispatchTest, AClearForgivesWhatThePassSpentPastItsBudget)
{
    lua_pushcfunction(L, [](lua_State*) -> int {
        msg::clear();
        return 0;
    });
    lua_setglobal(L, "clear_messages");
    run("trans.call.Blob = function(m) got[#got + 1] = 'Blob' .. m.n; clear_messages() end");
    msg::set_dispatch_budget(1000);
    const size_t blobBytes = 65536 * msg::bytes_per_value;
    Bytes body = Bytes().u32(1).u32(static_cast<uint32_t>(blobBytes));
    body.zeros(blobBytes);
    push(root(kBlob).st(body).v);
    for (int pass = 0; pass < 4 && got().empty(); ++pass) {
        msg::dispatch();
    }
    ASSERT_EQ(got(), "Blob1");
    push(message(kA, 2)); // the next connection's
    msg::dispatch();
    EXPECT_EQ(got(), "Blob1,A2");
    msg::set_dispatch_budget(65536);
}

TEST_F(NetDispatchTest, AResendAnswerStopsAtTheFirstFrameTheSendBufferRefuses)
{
    // Room for three placeholder frames.
    net::set_max_send_buffer(3 * msg::placeholder_frame_size + 10);
    push(resendRequest(100, 199));
    msg::dispatch();
    auto frames = takeSentFrames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[2][12 + 16], 102u);
    auto log = cpp_log_take();
    std::vector<CppLogEntry> errors;
    std::copy_if(log.begin(), log.end(), std::back_inserter(errors),
                 [](const CppLogEntry& e) { return e.first == "error"; });
    EXPECT_EQ(errors, (std::vector<CppLogEntry>{
                          {"error", "[net::send] 144 bytes wait to be sent, a frame of 48 bytes dropped (limit 154)\n"},
                          {"error", "[msg::resend_range] range 100..199 answered up to 102 only\n"}}));
    net::set_max_send_buffer(16u * 1024u * 1024u);
    push(resendRequest(100, 199));
    msg::dispatch();
    EXPECT_EQ(takeSentFrames().size(), 100u);
}

TEST_F(NetDispatchTest, ResendRequestsAreAnsweredFromTheCacheWithPlaceholdersForTheRest)
{
    // A cached frame under sequence number 6 (and under the top of the range below).
    std::vector<uint8_t> cachedFrame(44, 0x5C);
    pack_header(cachedFrame.data(), cachedFrame.data() + 12, 32);
    msg::resend_cache().store(6, cachedFrame.data(), cachedFrame.size());
    msg::resend_cache().store(0x7FFFFFFE, cachedFrame.data(), cachedFrame.size());

    struct Case {
        const char* what;
        uint32_t first, last;
        size_t cut;
        std::vector<uint32_t> placeholders; // the sequence numbers answered, in order; 0 marks the cached frame
        bool processed;
    };
    std::vector<uint32_t> capped;
    for (uint32_t i = 0; i < 16; ++i) {
        capped.push_back(0x80000000u + i);
    }
    const Case cases[] = {
        {"5..7 with 6 cached", 5, 7, 0, {5, 0, 7}, true},
        {"last below first", 7, 5, 0, {}, true},
        {"range ending at the largest number", 0x7FFFFFFD, 0x7FFFFFFF, 0, {0x7FFFFFFD, 0, 0x7FFFFFFF}, true},
        {"negative as signed numbers", 0xFFFFFFFE, 0xFFFFFFFF, 0, {0xFFFFFFFE, 0xFFFFFFFF}, true},
        {"0 to 0xFFFFFFFF is empty as signed numbers", 0, 0xFFFFFFFF, 0, {}, true},
        {"the whole number range is capped", 0x80000000, 0x7FFFFFFF, 0, capped, true},
        {"request too short for its range", 5, 7, 4, {}, false},
    };
    msg::set_max_resend_range(16);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        push(resendRequest(c.first, c.last, c.cut));
        msg::dispatch();
        auto frames = takeSentFrames();
        ASSERT_EQ(frames.size(), c.placeholders.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            if (c.placeholders[i] == 0) {
                EXPECT_EQ(frames[i], cachedFrame);
                continue;
            }
            std::vector<uint8_t> payload(frames[i].begin() + 12, frames[i].end());
            Bytes expected = Bytes().u32(32).u32(msg::msg_id_resend_placeholder).u32(0xAAAA0001).u32(0xBBBB0002);
            expected.u32(c.placeholders[i]).zeros(16);
            EXPECT_EQ(payload, expected.v);
            uint32_t sum = 0;
            for (uint8_t b : payload) {
                sum += b;
            }
            EXPECT_EQ(std::vector<uint8_t>(frames[i].begin(), frames[i].begin() + 12),
                      Bytes().u16(0xE1C7).u16(0).u32(36).u32(sum).v);
        }
        msg::flush_repeats();
        auto printed = takePrinted();
        EXPECT_EQ(printed, c.processed ? std::vector<std::string>{"[msg::once] process order!\n"}
                                       : std::vector<std::string>{});
        auto log = cpp_log_take();
        bool cutLogged = std::any_of(log.begin(), log.end(), [](const CppLogEntry& e) {
            return e.first == "error" && e.second.find("[msg::resend_range]") != std::string::npos;
        });
        EXPECT_EQ(cutLogged, c.placeholders.size() == 16);
        if (!c.processed) {
            EXPECT_TRUE(logged(log, "error", "[msg::once] resend request of 40 bytes dropped\n"));
        }
        EXPECT_EQ(got(), ""); // never reaches the scripts
    }
    msg::set_max_resend_range(1024);
}

TEST_F(NetDispatchTest, TheEngineSchedulerRunsTheDispatchEveryFrame)
{
    kite::Scheduler scheduler;
    NetScheduler* net = NetScheduler::getInstance();
    EXPECT_EQ(net, NetScheduler::getInstance());
    scheduler.schedule(KT_SCHEDULE_SELECTOR(NetScheduler::update), net, 0, false);
    scheduler.update(1.0f / 30); // starts the timer
    push(message(kA, 1));
    scheduler.update(1.0f / 30);
    EXPECT_EQ(got(), "A1");
    push(message(kC, 2));
    scheduler.update(1.0f / 30);
    EXPECT_EQ(got(), "A1,C2");
    scheduler.unscheduleAllForTarget(net);
}

TEST_F(NetDispatchTest, HandlersRunAsScriptCallsOfTheInstalledLuaEngine)
{
    EXPECT_EQ(kite::LuaEngine::installed(), engine);
    lua_State* E = L; // the fixture's state is the installed engine's
    lua_pushcfunction(E, [](lua_State* S) -> int {
        auto* current = dynamic_cast<kite::LuaEngine*>(kite::ScriptEngineManager::getInstance()->getScriptEngine());
        lua_pushinteger(S, current->getLuaStack()->getCallDepth());
        return 1;
    });
    lua_setglobal(E, "call_depth");
    ASSERT_EQ(luaL_dostring(E, "trans.call = {A = function(m) seen = call_depth() end, "
                               "Bad = function() error('x') end}"), 0);
    int before = stack->getCallDepth();
    push(message(kA, 1));
    push(message(kBad, 2));
    msg::dispatch();
    lua_getglobal(E, "seen");
    EXPECT_EQ(lua_tointeger(E, -1), before + 1);
    lua_pop(E, 1);
    EXPECT_EQ(stack->getCallDepth(), before); // also after a failing handler
}

// The count of a run of repeated entries follows the entry it counts, in
// what the game collects: entries logged between the repeats (a handler's
// own sends) end the run, and a run the game took part of is counted behind
// a copy of its entry.
TEST_F(NetDispatchTest, ACountOfRepeatedEntriesFollowsTheEntryItCounts)
{
    auto msgEntries = [] {
        std::vector<std::string> texts;
        for (const CppLogEntry& e : cpp_log_take()) {
            if (e.first == "msg") {
                texts.push_back(e.second);
            }
        }
        return texts;
    };
    run("trans.call.A = function(m) trans.base.send('B', {n = m.n}) end");
    for (int i = 0; i < 3; ++i) {
        push(message(kA, i));
    }
    msg::dispatch();
    // A handler's call is logged once it returned.
    const std::string callA = "[msg] call A\n", sendB = "[msg] send B\n";
    EXPECT_EQ(msgEntries(), (std::vector<std::string>{sendB, callA, sendB, callA, sendB, callA}));
    msg::flush_repeats();
    EXPECT_EQ(msgEntries(), std::vector<std::string>{});

    for (int i = 0; i < 3; ++i) {
        push(message(kC, i));
    }
    msg::dispatch();
    EXPECT_EQ(msgEntries(), std::vector<std::string>{"[msg] call C\n"});
    push(message(kC, 3));
    msg::dispatch();
    msg::flush_repeats();
    EXPECT_EQ(msgEntries(), (std::vector<std::string>{"[msg] call C\n", "last line repeated 2 more times\n"}));
    EXPECT_EQ(got(), "C0,C1,C2,C3");
}
