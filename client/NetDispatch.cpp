#include "client/NetDispatch.h"

#include "client/LuaCall.h"
#include "client/MessageCodec.h"
#include "kite/foundation/RepeatedLines.h"
#include "client/SendBuffer.h"
#include "client/Socket.h"
#include "client/Thread.h"
#include "client/Trans.h"
#include "kite/foundation/Endian.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/StringUtils.h"
#include "kite/scripting/host/LuaStack.h"

#include <lua.hpp>

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <deque>
#include <memory>

namespace msg {

namespace {

using Payload = std::unique_ptr<wd::CStream>;

struct ReceiveQueue {
    CMutex mutex;
    std::deque<Payload> payloads;
    size_t bytes = 0; // of the payloads
};

// Both live for the whole process: the socket thread may push until it is
// joined, and nothing here may run during static destruction.
ReceiveQueue& receive_queue()
{
    static auto* queue = new ReceiveQueue();
    return *queue;
}

// The dispatch list: messages taken from the receive queue and not
// delivered, in arrival order, the held ones among them (see dispatch for
// the order in which a pass asks about them). Main thread only.
struct Listed {
    Payload payload; // null once a pass took it (the pass's end removes the gap)
    uint64_t serial;  // its place in the arrival order
};

struct DispatchList {
    std::deque<Listed> messages;
    uint64_t nextSerial = 0;
    // Every message below this serial was asked about at least once: the
    // messages never asked about are a tail of the list.
    uint64_t askedBelow = 0;
    // Where the round of questions past the first held messages goes on.
    uint64_t cursor = 0;
};

DispatchList& dispatch_list()
{
    static auto* list = new DispatchList();
    return *list;
}

// The message a pass began and could not finish within its budget: a
// resend request partly answered, or a message partly decoded. The next pass
// goes on with it before anything else. Main thread only.
struct Unfinished {
    Payload payload;
    bool resend = false;
    // A resend request: the next sequence number to answer, and the last.
    int64_t next = 0;
    int64_t last = 0;
    // A message: where its decode stopped. The table it fills is kept in the
    // registry of the scripts' state under the address of this object; a
    // state without it there (another engine) starts the decode again.
    luaseq::DecodeProgress progress;
    // How often its decode began again because something was declared
    // meanwhile: the second time it is decoded whole (see deliverUnfinished).
    unsigned restarts = 0;
};

Unfinished& unfinished()
{
    static auto* u = new Unfinished();
    return *u;
}

// What the dispatch list and the running pass hold, kept up to date by the
// main thread as payloads enter and leave them, read by receive_full.
std::atomic<size_t> g_takenCount{0};
std::atomic<size_t> g_takenBytes{0};
std::atomic<size_t> g_maxMessages{65536};
std::atomic<size_t> g_maxBytes{64u * 1024u * 1024u};

bool g_dispatching = false;
// Set by a clear during a pass: the pass drops what it holds at its next step.
bool g_clearedInPass = false;
size_t g_lastPassCost = 0;
// What passes spent past their budget and the next passes have not yet
// made up for (see dispatch).
size_t g_debt = 0;

void noteTaken(size_t count, size_t bytes)
{
    g_takenCount.fetch_add(count);
    g_takenBytes.fetch_add(bytes);
}

void noteGone(const wd::CStream& payload)
{
    g_takenCount.fetch_sub(1);
    g_takenBytes.fetch_sub(payload.length());
}

// Both bound each kind of line (its format) per second of the connection's
// clock: see print.
kite::RepeatedLines& outputLines()
{
    static auto* lines = [] {
        auto* made = new kite::RepeatedLines([](const std::string&, const std::string& text) { kite::writeOutput(text); });
        made->limitKinds(lines_per_kind, net::now_seconds);
        return made;
    }();
    return *lines;
}

kite::RepeatedLines& taggedLines()
{
    static auto* lines = [] {
        // The tagged log folds the runs itself, so that a count stays behind
        // its entry whatever else is logged or taken meanwhile.
        auto* made = new kite::RepeatedLines(
            [](const std::string& category, const std::string& text) { cpp_log_folded(category, text); });
        made->passRepeats(true);
        made->limitKinds(lines_per_kind, net::now_seconds);
        return made;
    }();
    return *lines;
}

// A tagged-log entry about the scripts' own handling of a message (its call,
// its error): folded when repeated, never bounded by kind, as each costs a
// call of the scripts.
void logHandling(const char* category, const char* format, ...) __attribute__((format(printf, 2, 3)));
void logHandling(const char* category, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    taggedLines().write(category, kite::StringUtils::vformat(format, args));
    va_end(args);
}

std::atomic<uint32_t> g_maxResendRange{1024};
size_t g_passBudget = 65536;

void putU32(unsigned char* at, uint32_t v)
{
    std::memcpy(at, &v, sizeof v);
}

void logCallError(lua_State* L, const std::string& name)
{
    const char* message = lua_tostring(L, -1);
    logHandling("error", "\nlua run-time error[%s]:\n%s\n\n", name.c_str(),
        message != nullptr ? message : "(error object is not a string)");
}

// Calls the function below its `nargs` arguments on top of the stack, with no
// results, under the scripts' traceback handler; runs inside the stack's call
// scope (see once). Logs a failure, drops its error value and returns false.
bool callHandler(lua_State* L, int nargs, const std::string& name)
{
    if (kite::LuaStack::callFunction(L, nargs, 0) != 0) {
        logCallError(L, name);
        lua_pop(L, 1);
        return false;
    }
    return true;
}

// Whether the scripts define the holding question (trans.isLockMsg), as far
// as the pass knows: looked up again after any script may have changed it.
enum class Holding { Unknown, Defined, Undefined };

struct Delivery {
    wd::CStream* payload;
    const std::string* name;
    size_t stopAt;      // values the decode may make (see stream_to_object_within)
    size_t values = 0;  // values it made
    // Where an earlier pass stopped decoding this message, to go on from
    // there and to record a new stop; null: decode whole.
    luaseq::DecodeProgress* progress = nullptr;
    // After a handler ran: whether the holding question is defined.
    Holding holding = Holding::Unknown;
    // Whether a handler was called.
    bool handled = false;
};

// lua_cpcall body: stores in the Holding at its light userdata whether
// trans.isLockMsg is a function, looked up as the question resolves it.
int probeHolding(lua_State* L)
{
    auto* holding = static_cast<Holding*>(lua_touserdata(L, 1));
    lua_getfield(L, LUA_GLOBALSINDEX, "trans");
    bool defined = false;
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "isLockMsg");
        defined = lua_isfunction(L, -1);
    }
    *holding = defined ? Holding::Defined : Holding::Undefined;
    return 0;
}

// Inside a call scope. A lookup that raises leaves it Unknown: the question
// is then asked, and its failure answers "deliver".
Holding lookUpHolding(lua_State* L)
{
    Holding holding = Holding::Unknown;
    if (lua_cpcall(L, probeHolding, &holding) != 0) {
        lua_pop(L, 1);
        return Holding::Unknown;
    }
    return holding;
}

// The registry key of the table a stopped decode keeps filling.
void* unfinishedTableKey()
{
    return &unfinished();
}

// Pushes the decoded message; false when the decode stopped at d.stopAt. A
// stopped decode's table stays in the registry for the pass that goes on
// with it, and leaves it once complete.
bool decodeInto(lua_State* L, Delivery& d)
{
    luaseq::DecodeProgress* progress = d.progress;
    if (progress != nullptr && progress->pending()) {
        lua_pushlightuserdata(L, unfinishedTableKey());
        lua_rawget(L, LUA_REGISTRYINDEX);
        if (!lua_istable(L, -1)) { // another engine's state: start again
            lua_pop(L, 1);
            progress->reset();
        }
    }
    if (progress == nullptr || !progress->pending()) {
        lua_newtable(L);
        d.payload->seek(0);
    }
    size_t budget = d.payload->length();
    bool done = luaseq::stream_to_object_within(L, *d.payload, budget, *d.name, d.stopAt, d.values, progress);
    if (progress != nullptr) {
        lua_pushlightuserdata(L, unfinishedTableKey());
        if (done) {
            lua_pushnil(L);
        } else {
            lua_pushvalue(L, -2);
        }
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
    return done;
}

// What became of a message handed to the scripts. Raised (an error in the
// call scope, logged there) is 0, as the scope gives it.
enum Outcome { Raised = 0, Done = 1, Deferred = 2 };

// Runs in the call scope: looking up `trans` and `trans.call` may run the
// scripts' metamethods, and any allocation a script's finalizer, which may
// raise. A decode that stops at its limit calls nothing (the scope drops
// what it pushed) and answers Deferred.
int deliverInScope(lua_State* L, Delivery& d)
{
    const std::string& name = *d.name;
    lua_getfield(L, LUA_GLOBALSINDEX, "trans");
    if (!lua_istable(L, -1)) {
        return Done;
    }
    lua_getfield(L, -1, "call");
    if (!lua_istable(L, -1)) {
        return Done;
    }
    lua_getfield(L, -1, "OnListenMsg");
    if (lua_isfunction(L, -1)) {
        lua_pushlstring(L, name.data(), name.size());
        if (!decodeInto(L, d)) {
            return Deferred;
        }
        d.handled = true;
        callHandler(L, 2, name);
        d.holding = lookUpHolding(L);
        return Done;
    }
    lua_pop(L, 1);
    lua_getfield(L, -1, name.c_str());
    if (lua_isfunction(L, -1)) {
        if (!decodeInto(L, d)) {
            return Deferred;
        }
        d.handled = true;
        callHandler(L, 1, name);
        d.holding = lookUpHolding(L);
        logHandling("msg", "[msg] call %s\n", name.c_str());
        return Done;
    }
    log("error", "[trans] protocol undefinition %s\n", name.c_str());
    return Done;
}

} // namespace

void print(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = kite::StringUtils::vformat(format, args);
    va_end(args);
    if (text.empty() || text.back() != '\n') {
        text += '\n';
    }
    outputLines().write(std::string(), text, format);
}

void log(const char* category, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    taggedLines().write(category, kite::StringUtils::vformat(format, args), format);
    va_end(args);
}

void flush_repeats()
{
    outputLines().flush();
    taggedLines().flush();
    cpp_log_end_fold();
}

void set_dispatch_budget(size_t values)
{
    g_passBudget = values;
}

size_t dispatch_budget()
{
    return g_passBudget;
}

void set_max_resend_range(uint32_t count)
{
    g_maxResendRange.store(count);
}

uint32_t max_resend_range()
{
    return g_maxResendRange.load();
}

void push(const void* bytes, size_t n, const std::atomic<bool>* cancelled)
{
    if (bytes == nullptr && n != 0) {
        return;
    }
    auto payload = std::make_unique<wd::CStream>(bytes, n);
    ReceiveQueue& queue = receive_queue();
    CMutexGuard guard(queue.mutex);
    if (cancelled != nullptr && cancelled->load()) {
        return;
    }
    queue.payloads.push_back(std::move(payload));
    queue.bytes += n;
}

void set_receive_limits(size_t messages, size_t bytes)
{
    g_maxMessages.store(messages);
    g_maxBytes.store(bytes);
}

bool receive_full()
{
    ReceiveQueue& queue = receive_queue();
    CMutexGuard guard(queue.mutex);
    return queue.payloads.size() + g_takenCount.load() >= g_maxMessages.load() ||
           queue.bytes + g_takenBytes.load() >= g_maxBytes.load();
}

namespace {

// Drops the messages taken from the receive queue and not delivered: the
// dispatch list and the unfinished message. Not during a pass.
void dropTaken()
{
    DispatchList& list = dispatch_list();
    std::deque<Listed> messages;
    messages.swap(list.messages);
    list.askedBelow = list.nextSerial;
    list.cursor = list.nextSerial;
    Unfinished& u = unfinished();
    Payload payload = std::move(u.payload);
    const bool decoding = u.progress.pending();
    u.progress.reset();
    u.resend = false;
    u.restarts = 0;
    // The table a stopped decode was filling goes too.
    kite::LuaStack* stack = luaseq::script_stack();
    if (decoding && stack != nullptr) {
        lua_State* L = stack->getLuaState();
        stack->callScope([L] {
            lua_pushlightuserdata(L, unfinishedTableKey());
            lua_pushnil(L);
            lua_rawset(L, LUA_REGISTRYINDEX);
            return 1;
        });
    }
    {
        ReceiveQueue& queue = receive_queue();
        CMutexGuard guard(queue.mutex);
        g_takenCount.store(0);
        g_takenBytes.store(0);
    }
}

// Drops the payloads waiting in the receive queue.
void dropQueued()
{
    std::deque<Payload> dropped;
    ReceiveQueue& queue = receive_queue();
    CMutexGuard guard(queue.mutex);
    dropped.swap(queue.payloads);
    queue.bytes = 0;
}

} // namespace

void clear()
{
    // The receive queue goes now. Whatever is queued after this comes from a
    // connection made since (the stopped one never queues again), so the
    // end of a pass that this clear ends leaves the queue alone.
    dropQueued();
    g_debt = 0;
    if (g_dispatching) {
        // The pass drops what it took at its next step.
        g_clearedInPass = true;
        return;
    }
    dropTaken();
}

size_t queued()
{
    ReceiveQueue& queue = receive_queue();
    CMutexGuard guard(queue.mutex);
    return queue.payloads.size();
}

size_t held()
{
    return dispatch_list().messages.size();
}

bool unfinished_pending()
{
    return unfinished().payload != nullptr;
}

size_t last_pass_cost()
{
    return g_lastPassCost;
}

namespace {

// One holding question: trans.isLockMsg(name), looked up as a global path.
struct Question {
    explicit Question(const std::string* asked) : name(asked) {}
    const std::string* name;
    bool held = false;
    bool failed = false;
    std::string error;
};

// lua_cpcall body: asks the question at its light userdata. A lookup that
// raises (a metamethod of the scripts) raises out of it; an error of the
// question itself, or a yield (which cannot cross this call), is recorded.
int askBody(lua_State* L)
{
    auto* q = static_cast<Question*>(lua_touserdata(L, 1));
    lua_getfield(L, LUA_GLOBALSINDEX, "trans");
    if (!lua_istable(L, -1)) {
        return 0;
    }
    lua_getfield(L, -1, "isLockMsg");
    if (!lua_isfunction(L, -1)) {
        return 0;
    }
    lua_pushlstring(L, q->name->data(), q->name->size());
    if (kite::LuaStack::callFunction(L, 1, 1) != 0) {
        q->failed = true;
        const char* message = lua_tostring(L, -1);
        q->error = message != nullptr ? message : "(error object is not a string)";
        return 0;
    }
    q->held = lua_type(L, -1) == LUA_TBOOLEAN && lua_toboolean(L, -1) != 0;
    return 0;
}

// trans.isLockMsg(name) for the message id, asked in the call scope of the
// script engine's stack: true only for a boolean true. A question that
// raises or yields answers no and is logged as a handler's error is, within
// the bound of its kind of line.
bool askHolding(kite::LuaStack& stack, uint32_t id)
{
    std::string name;
    luaseq::find_message_name(id, name);
    Question q(&name);
    lua_State* L = stack.getLuaState();
    stack.callScope([&] {
        if (lua_cpcall(L, askBody, &q) != 0) {
            q.failed = true;
            const char* message = lua_tostring(L, -1);
            q.error = message != nullptr ? message : "(error object is not a string)";
        }
        return 1;
    });
    if (q.failed) {
        log("error", "\nlua run-time error[trans.isLockMsg(%s)]:\n%s\n\n", name.c_str(), q.error.c_str());
        return false;
    }
    return q.held;
}

uint32_t idOf(const wd::CStream& payload)
{
    return kite::readLE32(payload.at(payload_id_offset));
}

// What one pass may still do: it goes on while it has used less than its
// budget, so whatever starts a pass always gets going.
struct Pass {
    size_t budget;
    // What the questions about the first held messages may use (see dispatch).
    size_t share;
    size_t used = 0;
    // What those questions used, apart from the budget.
    size_t heldQuestions = 0;
    // Whether there is a holding question to ask (and to count).
    Holding holding = Holding::Unknown;
    // Whether the last message worked on was handed to a handler.
    bool handled = false;
    bool spent() const { return used >= budget; }
    size_t left() const { return used < budget ? budget - used : 0; }
};

int64_t signedAt(const wd::CStream& request, size_t offset)
{
    return static_cast<int32_t>(kite::readLE32(request.at(offset)));
}

// Takes up a resend request: its range, cut to max_resend_range numbers.
// False for a request too short to hold one (dropped with a logged error).
bool beginResend(const wd::CStream& request, Unfinished& u, Pass& p)
{
    if (request.length() < resend_request_size) {
        log("error", "[msg::once] resend request of %zu bytes dropped\n", request.length());
        p.used += line_cost;
        return false;
    }
    // The range compares as signed numbers; a 64-bit counter walks it, so a
    // range ending at the largest value ends.
    u.resend = true;
    u.next = signedAt(request, 36);
    u.last = signedAt(request, 40);
    const int64_t cap = max_resend_range();
    if (u.last >= u.next && u.last - u.next + 1 > cap) {
        log("error", "[msg::resend_range] range %lld..%lld cut to %lld numbers\n", static_cast<long long>(u.next),
            static_cast<long long>(u.last), static_cast<long long>(cap));
        p.used += line_cost;
        u.last = u.next + cap - 1;
    }
    return true;
}

// Answers the resend request of `u` from its next number on, one frame at a
// time while the pass has budget left (each counts what it puts in the send
// buffer, see resend_frame_cost). True once the range is answered, or cut
// short at the first frame the send buffer refuses.
bool answerResend(const wd::CStream& request, Unfinished& u, Pass& p)
{
    const uint32_t first = kite::readLE32(request.at(8));
    const uint32_t second = kite::readLE32(request.at(12));
    const ResendCache& cache = resend_cache();
    for (; u.next <= u.last; ++u.next) {
        if (p.spent()) {
            return false;
        }
        const uint32_t seq = static_cast<uint32_t>(static_cast<int32_t>(u.next));
        const wd::CStream* frame = cache.find(seq);
        const size_t bytes = frame != nullptr ? frame->length() : placeholder_frame_size;
        p.used += resend_frame_cost(bytes);
        bool queued = frame != nullptr ? net::send(frame->at(0), frame->length())
                                       : send_placeholder(first, second, seq);
        if (!queued) {
            // The send buffer is full (the server is not reading): the rest
            // of the range would be refused as well.
            const int64_t lo = signedAt(request, 36);
            log("error", "[msg::resend_range] range %lld..%lld answered up to %lld only\n",
                static_cast<long long>(lo), static_cast<long long>(u.last), static_cast<long long>(u.next - 1));
            p.used += line_cost;
            break;
        }
    }
    return true;
}

// Hands the message of `u` to the scripts, decoding it within what the pass
// has left; the message was taken up by an earlier pass when its progress is
// pending. True when it is done with (delivered, dropped or lost to an error).
bool deliverUnfinished(Unfinished& u, Pass& p, kite::LuaStack& stack, const std::string& name)
{
    lua_State* L = stack.getLuaState();
    // Something declared since the decode stopped: it begins again from the
    // message's start under the declarations now in force, into a new table.
    // The second time that happens to one message it is decoded whole at
    // once (what it takes past the budget is made up by the next passes), so
    // that declarations made every frame cannot keep a message that takes
    // several passes from ever arriving.
    if (u.progress.pending() && luaseq::declared_since(u.progress)) {
        u.progress.reset();
        ++u.restarts;
    }
    Delivery delivery{u.payload.get(), &name, u.restarts >= 2 ? SIZE_MAX : p.left()};
    delivery.progress = &u.progress;
    const int outcome = stack.callScope([&] { return deliverInScope(L, delivery); });
    p.used += delivery.values;
    p.holding = delivery.holding;
    p.handled = delivery.handled;
    if (outcome == Deferred) {
        return false;
    }
    if (u.progress.pending()) {
        // An error in the scope ended the decode where it was; the table it
        // was filling goes (storing into the registry may allocate, and so
        // raise: in the call scope).
        u.progress.reset();
        stack.callScope([L] {
            lua_pushlightuserdata(L, unfinishedTableKey());
            lua_pushnil(L);
            lua_rawset(L, LUA_REGISTRYINDEX);
            return 1;
        });
    }
    return true;
}

// Takes up the message of `u`, or goes on with it: true when it is done
// with, false when the pass's budget ran out first (it then stays in `u`).
bool work(Unfinished& u, Pass& p, kite::LuaStack& stack)
{
    wd::CStream& payload = *u.payload;
    const bool begun = u.resend || u.progress.pending();
    if (!begun) {
        p.used += 1;
    }
    if (payload.length() < min_payload_size) {
        return true;
    }
    const uint32_t id = kite::readLE32(payload.at(payload_id_offset));
    if (id == msg_id_resend_request) {
        if (!u.resend && !beginResend(payload, u, p)) {
            return true;
        }
        if (!answerResend(payload, u, p)) {
            return false;
        }
        u.resend = false;
        print("[msg::once] process order!");
        p.used += line_cost;
        return true;
    }
    std::string name;
    if (!luaseq::find_message_name(id, name)) {
        print("[msg::once] msg[%u] handle not found!\n", id);
        p.used += line_cost;
        return true;
    }
    return deliverUnfinished(u, p, stack, name);
}

// Takes `payload` up as the message a pass works on.
void takeUp(Unfinished& u, Payload payload)
{
    u.payload = std::move(payload);
    u.restarts = 0;
}

// The rest of a pass, past the unfinished message: the dispatch list, asked
// about and delivered as dispatch describes.
class Walk {
public:
    Walk(DispatchList& list, Unfinished& u, Pass& p, kite::LuaStack& stack) : list_(list), u_(u), p_(p), stack_(stack)
    {
    }
    // Removes what the pass took out of the list.
    ~Walk()
    {
        if (gaps_ > 0) {
            std::erase_if(list_.messages, [](const Listed& m) { return m.payload == nullptr; });
        }
    }

    void run()
    {
        // The front: every message from the first, as long as the questions
        // about held ones stay within their share.
        size_t i = 0;
        for (; i < list_.messages.size(); ++i) {
            if (p_.spent() || g_clearedInPass) {
                return;
            }
            const Step step = visit(i, Region::Front);
            if (step == Step::Stop) {
                return;
            }
            if (step == Step::ShareSpent) {
                break;
            }
        }
        if (i >= list_.messages.size()) {
            return;
        }
        window_ = i;
        // Past the share: the held messages asked about before (the middle),
        // a round of them from where the last pass stopped; then the
        // messages never asked about (the tail), in their order.
        auto bySerial = [this](size_t from, uint64_t serial) {
            return static_cast<size_t>(std::lower_bound(list_.messages.begin() + static_cast<ptrdiff_t>(from),
                                                        list_.messages.end(), serial,
                                                        [](const Listed& m, uint64_t s) { return m.serial < s; }) -
                                       list_.messages.begin());
        };
        const size_t tail = bySerial(window_, list_.askedBelow);
        if (tail > window_ && !middle(tail, bySerial(window_, list_.cursor))) {
            return;
        }
        for (size_t j = tail; j < list_.messages.size(); ++j) {
            if (p_.spent() || g_clearedInPass || visit(j, Region::Tail) == Step::Stop) {
                return;
            }
        }
    }

private:
    enum class Region { Front, Middle, Tail };
    enum class Step { Held, Gone, ShareSpent, Stop };

    void knowHolding()
    {
        if (p_.holding == Holding::Unknown) {
            lua_State* L = stack_.getLuaState();
            stack_.callScope([&] {
                p_.holding = lookUpHolding(L);
                return 1;
            });
        }
    }

    // Asks about the message at i and delivers it unless held.
    Step visit(size_t i, Region region)
    {
        Listed& m = list_.messages[i];
        if (m.payload != nullptr && m.payload->length() >= min_payload_size) {
            knowHolding();
            if (p_.holding != Holding::Undefined && region == Region::Front && p_.heldQuestions >= p_.share) {
                return Step::ShareSpent;
            }
        }
        if (m.serial >= list_.askedBelow) {
            list_.askedBelow = m.serial + 1;
        }
        if (m.payload == nullptr) {
            return Step::Gone;
        }
        // Too short to hold the root struct (and so its id): nothing to ask about.
        if (m.payload->length() < min_payload_size) {
            noteGone(*m.payload);
            m.payload.reset();
            ++gaps_;
            p_.used += 1;
            return Step::Gone;
        }
        // Without the function there is nothing to ask, and nothing to count.
        if (p_.holding != Holding::Undefined) {
            const uint32_t id = idOf(*m.payload);
            const bool held = askHolding(stack_, id);
            if (g_clearedInPass) {
                return Step::Stop;
            }
            if (held) {
                if (region == Region::Front) {
                    p_.heldQuestions += question_cost;
                    if (std::find(heldIds_.begin(), heldIds_.end(), id) == heldIds_.end()) {
                        heldIds_.push_back(id);
                    }
                } else {
                    p_.used += question_cost;
                }
                return Step::Held;
            }
            p_.used += question_cost;
        }
        if (!deliver(i)) {
            return Step::Stop;
        }
        return catchUp(region == Region::Front ? i : window_) ? Step::Gone : Step::Stop;
    }

    // Takes the message at i out of the list and works on it: false when
    // the pass ends there (out of budget in its middle, or cleared).
    bool deliver(size_t i)
    {
        takeUp(u_, std::move(list_.messages[i].payload));
        ++gaps_;
        p_.handled = false;
        if (!work(u_, p_, stack_)) {
            return false;
        }
        noteGone(*u_.payload);
        u_.payload.reset();
        return !g_clearedInPass;
    }

    // After a handler: the held messages before `limit` (asked about in this
    // pass) may have been released by it. The question is asked once for
    // each of their ids; the messages of an id no longer held are asked
    // about in their order and delivered before the pass goes on, each
    // handler of theirs followed by the same questions. False when the pass
    // ends meanwhile.
    bool catchUp(size_t limit)
    {
        std::vector<uint32_t> released;
        size_t k = 0;
        while (true) {
            if (p_.handled && !heldIds_.empty()) {
                p_.handled = false;
                knowHolding();
                bool more = false;
                for (size_t n = 0; n < heldIds_.size();) {
                    bool held = false;
                    if (p_.holding != Holding::Undefined) {
                        if (p_.spent()) {
                            return false;
                        }
                        p_.used += question_cost;
                        held = askHolding(stack_, heldIds_[n]);
                        if (g_clearedInPass) {
                            return false;
                        }
                    }
                    if (held) {
                        ++n;
                        continue;
                    }
                    released.push_back(heldIds_[n]);
                    heldIds_.erase(heldIds_.begin() + static_cast<ptrdiff_t>(n));
                    more = true;
                }
                if (more) {
                    k = 0;
                }
            }
            if (released.empty()) {
                return true;
            }
            auto isReleased = [&](const Listed& m) {
                return m.payload != nullptr && m.payload->length() >= min_payload_size &&
                       std::find(released.begin(), released.end(), idOf(*m.payload)) != released.end();
            };
            while (k < limit && !isReleased(list_.messages[k])) {
                ++k;
            }
            if (k >= limit) {
                return true;
            }
            if (p_.spent()) {
                return false;
            }
            const uint32_t id = idOf(*list_.messages[k].payload);
            bool held = false;
            knowHolding();
            if (p_.holding != Holding::Undefined) {
                p_.used += question_cost;
                held = askHolding(stack_, id);
                if (g_clearedInPass) {
                    return false;
                }
            }
            if (held) {
                // Held again after all: the id goes back among the held ones.
                released.erase(std::find(released.begin(), released.end(), id));
                heldIds_.push_back(id);
                ++k;
                continue;
            }
            if (!deliver(k)) {
                return false;
            }
            ++k;
        }
    }

    // A round of questions about the held messages in [window_, tail),
    // from `from` on and around, at most a quarter of the budget's worth
    // of questions. False when the pass ends meanwhile.
    bool middle(size_t tail, size_t from)
    {
        const size_t count = tail - window_;
        size_t start = from < tail ? from : window_;
        const size_t cap = p_.used + std::max<size_t>(p_.budget / 4, question_cost);
        for (size_t visited = 0; visited < count; ++visited) {
            const size_t at = window_ + (start - window_ + visited) % count;
            if (p_.spent() || p_.used >= cap || g_clearedInPass) {
                list_.cursor = list_.messages[at].serial;
                return !g_clearedInPass && !p_.spent();
            }
            list_.cursor = list_.messages[at].serial + 1;
            if (visit(at, Region::Middle) == Step::Stop) {
                return false;
            }
        }
        return true;
    }

    DispatchList& list_;
    Unfinished& u_;
    Pass& p_;
    kite::LuaStack& stack_;
    // Entries taken out of the list during the pass.
    size_t gaps_ = 0;
    // The end of the front (the first held messages, asked about first).
    size_t window_ = 0;
    // The ids of the messages held in the front.
    std::vector<uint32_t> heldIds_;
};

} // namespace

void dispatch()
{
    if (g_dispatching) {
        return;
    }
    outputLines().tick();
    taggedLines().tick();
    kite::LuaStack* stack = luaseq::script_stack();
    if (stack == nullptr) {
        return;
    }
    // The stack outlives the pass even if its engine goes during it.
    struct Keep {
        kite::LuaStack* stack;
        explicit Keep(kite::LuaStack* s) : stack(s) { stack->retain(); }
        ~Keep() { stack->release(); }
    } keep(stack);
    DispatchList& list = dispatch_list();
    {
        ReceiveQueue& queue = receive_queue();
        CMutexGuard guard(queue.mutex);
        noteTaken(queue.payloads.size(), queue.bytes);
        for (Payload& payload : queue.payloads) {
            list.messages.push_back({std::move(payload), list.nextSerial++});
        }
        queue.payloads.clear();
        queue.bytes = 0;
    }

    // What earlier passes spent past their budgets is made up here: a pass
    // owing a whole budget does nothing.
    const size_t budget = std::max<size_t>(dispatch_budget(), 1);
    if (g_debt >= budget) {
        g_debt -= budget;
        g_lastPassCost = 0;
        return;
    }

    // The frames the pass answers (and the handlers send) wake the socket
    // thread once, as it ends.
    net::SendBuffer::WakeupHold wakeup(net::send_buffer());

    struct Flag {
        Flag()
        {
            g_dispatching = true;
            g_clearedInPass = false;
        }
        ~Flag()
        {
            g_dispatching = false;
            if (g_clearedInPass) {
                g_clearedInPass = false;
                dropTaken();
            }
        }
    } flag;

    Pass p{budget - g_debt, budget};
    g_debt = 0;
    struct Cost {
        Pass& p;
        ~Cost()
        {
            g_lastPassCost = p.used + p.heldQuestions;
            // A clear in the pass forgave the debt of the connection it ended.
            if (!g_clearedInPass) {
                g_debt += p.used > p.budget ? p.used - p.budget : 0;
            }
        }
    } cost{p};
    Unfinished& u = unfinished();
    if (u.payload != nullptr) {
        if (!work(u, p, *stack)) {
            return;
        }
        noteGone(*u.payload);
        u.payload.reset();
    }
    // Each step that ran scripts looks whether they cleared the messages
    // (a disconnect): then nothing more of them is delivered.
    Walk walk(list, u, p, *stack);
    walk.run();
}

void once(wd::CStream& payload)
{
    payload.seek(0);
    if (payload.length() < min_payload_size) {
        return;
    }
    uint32_t id = kite::readLE32(payload.at(payload_id_offset));
    if (id == msg_id_resend_request) {
        if (payload.length() < resend_request_size) {
            log("error", "[msg::once] resend request of %zu bytes dropped\n", payload.length());
            return;
        }
        resend_range(payload);
        print("[msg::once] process order!");
        return;
    }
    std::string name;
    if (!luaseq::find_message_name(id, name)) {
        print("[msg::once] msg[%u] handle not found!\n", id);
        return;
    }
    kite::LuaStack* stack = luaseq::script_stack();
    if (stack == nullptr) {
        return;
    }
    lua_State* L = stack->getLuaState();
    Delivery delivery{&payload, &name, SIZE_MAX};
    stack->callScope([&] { return deliverInScope(L, delivery); });
}

void resend_range(const wd::CStream& request)
{
    if (request.length() < resend_request_size) {
        return;
    }
    Unfinished whole;
    Pass p{SIZE_MAX, SIZE_MAX};
    net::SendBuffer::WakeupHold wakeup(net::send_buffer());
    if (beginResend(request, whole, p)) {
        answerResend(request, whole, p);
    }
}

bool send_placeholder(uint32_t first, uint32_t second, uint32_t seq)
{
    unsigned char frame[placeholder_frame_size] = {};
    unsigned char* payload = frame + frame_header_size;
    putU32(payload + 0, 32);
    putU32(payload + 4, msg_id_resend_placeholder);
    putU32(payload + 8, first);
    putU32(payload + 12, second);
    putU32(payload + 16, seq);
    pack_header(frame, payload, static_cast<uint32_t>(placeholder_frame_size - frame_header_size));
    return net::send(frame, sizeof frame);
}

} // namespace msg

NetScheduler* NetScheduler::getInstance()
{
    static NetScheduler* instance = new NetScheduler();
    return instance;
}

void NetScheduler::update(float)
{
    msg::dispatch();
}
