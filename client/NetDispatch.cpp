#include "client/NetDispatch.h"

#include "client/LuaCall.h"
#include "client/MessageCodec.h"
#include "kite/foundation/RepeatedLines.h"
#include "client/SendBuffer.h"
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
#include <deque>
#include <list>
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

// Held messages, in arrival order.
std::list<Payload>& dispatch_list()
{
    static auto* list = new std::list<Payload>();
    return *list;
}

// The payloads the running pass took from the receive queue and has not
// reached yet. Main thread only.
std::deque<Payload>& pass_queue()
{
    static auto* queue = new std::deque<Payload>();
    return *queue;
}

// What the dispatch list and the running pass hold, kept up to date by the
// main thread as payloads enter and leave them, read by receive_full.
std::atomic<size_t> g_takenCount{0};
std::atomic<size_t> g_takenBytes{0};
std::atomic<size_t> g_maxMessages{65536};
std::atomic<size_t> g_maxBytes{64u * 1024u * 1024u};

bool g_dispatching = false;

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

kite::RepeatedLines& outputLines()
{
    static auto* lines = new kite::RepeatedLines([](const std::string&, const std::string& text) { kite::writeOutput(text); });
    return *lines;
}

kite::RepeatedLines& taggedLines()
{
    static auto* lines = new kite::RepeatedLines(
        [](const std::string& category, const std::string& text) { cpp_log(category.c_str(), "%s", text.c_str()); });
    return *lines;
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
    log("error", "\nlua run-time error[%s]:\n%s\n\n", name.c_str(),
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

struct Delivery {
    wd::CStream* payload;
    const std::string* name;
    size_t stopAt;      // values the decode may make (see stream_to_object_within)
    size_t values = 0;  // values it made
};

// Pushes the decoded message; false when the decode stopped at d.stopAt.
bool decodeInto(lua_State* L, Delivery& d)
{
    lua_newtable(L);
    size_t budget = d.payload->length();
    d.payload->seek(0);
    return luaseq::stream_to_object_within(L, *d.payload, budget, *d.name, d.stopAt, d.values);
}

enum Outcome { Done = 0, Deferred = 1 };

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
        callHandler(L, 2, name);
        return Done;
    }
    lua_pop(L, 1);
    lua_getfield(L, -1, name.c_str());
    if (lua_isfunction(L, -1)) {
        if (!decodeInto(L, d)) {
            return Deferred;
        }
        callHandler(L, 1, name);
        log("msg", "[msg] call %s\n", name.c_str());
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
    outputLines().write(std::string(), text);
}

void log(const char* category, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = kite::StringUtils::vformat(format, args);
    va_end(args);
    taggedLines().write(category, text);
}

void flush_repeats()
{
    outputLines().flush();
    taggedLines().flush();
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

void clear()
{
    std::deque<Payload> dropped;
    ReceiveQueue& queue = receive_queue();
    CMutexGuard guard(queue.mutex);
    dropped.swap(queue.payloads);
    queue.bytes = 0;
}

size_t queued()
{
    ReceiveQueue& queue = receive_queue();
    CMutexGuard guard(queue.mutex);
    return queue.payloads.size();
}

size_t held()
{
    return dispatch_list().size();
}

namespace {

// trans.isLockMsg(name) for a payload that holds a root struct, asked in the
// call scope of the script engine's stack.
bool held_by_scripts(kite::LuaStack& stack, const wd::CStream& payload)
{
    std::string name;
    luaseq::find_message_name(kite::readLE32(payload.at(payload_id_offset)), name);
    lua_State* L = stack.getLuaState();
    return stack.callScope([&] { return luaseq::TCallExt<bool>(L, "trans.isLockMsg")(name) ? 1 : 0; }) != 0;
}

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
    std::list<Payload>& list = dispatch_list();
    std::deque<Payload>& arrived = pass_queue();
    {
        ReceiveQueue& queue = receive_queue();
        CMutexGuard guard(queue.mutex);
        noteTaken(queue.payloads.size(), queue.bytes);
        for (Payload& payload : queue.payloads) {
            arrived.push_back(std::move(payload));
        }
        queue.payloads.clear();
        queue.bytes = 0;
    }

    struct Flag {
        Flag() { g_dispatching = true; }
        ~Flag() { g_dispatching = false; }
    } flag;

    // The pass's budget: every message that leaves counts one, and every
    // value decoded for it one more. The first message always goes (under
    // the per-decode limit); a later one goes while budget is left and is
    // decoded within what is left; one that needs more waits, where it is,
    // for the next pass, which it starts.
    const size_t budget = dispatch_budget();
    size_t used = 0;
    bool first = true;
    bool full = false;
    auto tryOnce = [&](wd::CStream& payload) {
        if (!first && used >= budget) {
            full = true;
            return false;
        }
        size_t values = 0;
        bool done = onceWithin(payload, first ? SIZE_MAX : budget - used, values);
        first = false;
        used += 1 + values;
        full = !done;
        return done;
    };

    // Messages held in earlier passes first, in their order. Only this walk
    // changes the list (a clear keeps held messages).
    for (auto it = list.begin(); it != list.end() && !full;) {
        if (!first && used >= budget) {
            break;
        }
        if (held_by_scripts(*stack, **it)) {
            ++it;
            continue;
        }
        Payload taken = std::move(*it);
        it = list.erase(it);
        noteGone(*taken);
        if (!tryOnce(*taken)) {
            noteTaken(1, taken->length());
            list.insert(it, std::move(taken));
            break;
        }
    }
    // Then this pass's arrivals. A handler (or the question itself) that
    // disconnects empties the receive queue only: what this pass already took
    // is still delivered.
    while (!arrived.empty() && !full && (first || used < budget)) {
        Payload taken = std::move(arrived.front());
        arrived.pop_front();
        // Too short to hold the root struct (and so its id): nothing to ask about.
        if (taken->length() < min_payload_size) {
            noteGone(*taken);
            continue;
        }
        if (held_by_scripts(*stack, *taken)) {
            list.push_back(std::move(taken));
            continue;
        }
        noteGone(*taken);
        if (!tryOnce(*taken)) {
            noteTaken(1, taken->length());
            arrived.push_front(std::move(taken));
            break;
        }
    }
    // What the pass did not reach waits behind the held messages, in order.
    while (!arrived.empty()) {
        list.push_back(std::move(arrived.front()));
        arrived.pop_front();
    }
}

void once(wd::CStream& payload)
{
    size_t values = 0;
    onceWithin(payload, SIZE_MAX, values);
}

bool onceWithin(wd::CStream& payload, size_t stopAt, size_t& values)
{
    payload.seek(0);
    if (payload.length() < min_payload_size) {
        return true;
    }
    uint32_t id = kite::readLE32(payload.at(payload_id_offset));
    if (id == msg_id_resend_request) {
        if (payload.length() < resend_request_size) {
            log("error", "[msg::once] resend request of %zu bytes dropped\n", payload.length());
            return true;
        }
        resend_range(payload);
        print("[msg::once] process order!");
        return true;
    }
    std::string name;
    if (!luaseq::find_message_name(id, name)) {
        print("[msg::once] msg[%u] handle not found!\n", id);
        return true;
    }
    kite::LuaStack* stack = luaseq::script_stack();
    if (stack == nullptr) {
        return true;
    }
    lua_State* L = stack->getLuaState();
    Delivery delivery{&payload, &name, stopAt};
    bool deferred = stack->callScope([&] { return deliverInScope(L, delivery); }) == Deferred;
    values += delivery.values;
    return !deferred;
}

void resend_range(const wd::CStream& request)
{
    if (request.length() < resend_request_size) {
        return;
    }
    uint32_t first = kite::readLE32(request.at(8));
    uint32_t second = kite::readLE32(request.at(12));
    // The range compares as signed numbers; a 64-bit counter walks it, so a
    // range ending at the largest value ends.
    int64_t lo = static_cast<int32_t>(kite::readLE32(request.at(36)));
    int64_t hi = static_cast<int32_t>(kite::readLE32(request.at(40)));
    if (hi < lo) {
        return;
    }
    int64_t cap = max_resend_range();
    if (hi - lo + 1 > cap) {
        log("error", "[msg::resend_range] range %lld..%lld cut to %lld numbers\n", static_cast<long long>(lo),
            static_cast<long long>(hi), static_cast<long long>(cap));
        hi = lo + cap - 1;
    }
    const ResendCache& cache = resend_cache();
    for (int64_t s = lo; s <= hi; ++s) {
        uint32_t seq = static_cast<uint32_t>(static_cast<int32_t>(s));
        const wd::CStream* frame = cache.find(seq);
        bool queued = frame != nullptr ? net::send(frame->at(0), frame->length())
                                       : send_placeholder(first, second, seq);
        if (!queued) {
            // The send buffer is full (the server is not reading): the rest
            // of the range would be refused as well.
            log("error", "[msg::resend_range] range %lld..%lld answered up to %lld only\n",
                static_cast<long long>(lo), static_cast<long long>(hi), static_cast<long long>(s - 1));
            return;
        }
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
