#pragma once
// Received messages: the queue the socket thread fills, and the per-frame
// dispatch that hands each message to the scripts.
//
// Once per frame (NetScheduler::update) the main thread takes every queued
// payload and walks the held messages, then the new ones: for each message the
// scripts are asked `trans.isLockMsg(name)`; a held message stays (ahead of
// later arrivals) and is asked about again in the next pass; every other
// message is decoded with its declared struct and delivered to
// `trans.call.OnListenMsg(name, message)` when that function exists, otherwise
// to `trans.call.<name>(message)`. The server's resend requests are answered
// here from the resend cache without involving the scripts.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "client/Stream.h"
#include "kite/foundation/Ref.h"

namespace msg {

// Message ids the client itself knows; all others come from the scripts.
constexpr uint32_t msg_id_resend_request = 0x6B5DD31B;
constexpr uint32_t msg_id_resend_placeholder = 0x07624F5C;
// Queued by the socket thread when the connection is lost, and when one is up
// again after a loss.
constexpr uint32_t msg_id_disconnected = 0x572B5E32;
constexpr uint32_t msg_id_reconnected = 0x68FF367D;

// A resend request carries two u32 values at payload offsets 8 and 12 (copied
// into every placeholder) and the inclusive range of sequence numbers at
// offsets 36 and 40; a shorter request cannot be answered and is dropped.
constexpr size_t resend_request_size = 44;
constexpr size_t placeholder_frame_size = 48;

// Socket thread: appends a copy of the n payload bytes to the receive queue.
// When `cancelled` is given and set (checked under the queue's lock), nothing
// is queued: a stopped connection never adds to the queue after the main
// thread emptied it.
void push(const void* bytes, size_t n, const std::atomic<bool>* cancelled = nullptr);
// Main thread: drops every message received and not delivered: the payloads
// waiting in the receive queue, the dispatch list (held messages included)
// and a message a pass left unfinished. This is what disconnecting does: a
// server's messages are never delivered after it. During a pass (from a
// handler or the holding question) the pass stops at once and nothing more
// that it took is delivered; what is queued after the clear (by the socket
// thread of a server connected meanwhile) stays for the next pass.
void clear();

// One dispatch pass. Does nothing inside another pass or while the client's
// Lua state is not set.
//
// A pass works within a budget (dispatch_budget), counted in decoded values:
// each message that leaves the list counts one, each holding question
// question_cost (only while the scripts define `trans.isLockMsg`: without it
// there is nothing to ask), each Lua value decoded one and a string or bytes
// value one more per bytes_per_value bytes it copies, each line written for a
// message line_cost, and each frame a resend request makes the client send
// resend_frame_cost of its bytes. The pass goes on while it has used less
// than its budget, so whatever starts a pass always gets going; a decode
// stops before a value that would take the pass past its budget (unless the
// decode has made nothing yet in this pass), so that no pass copies more than
// its share into Lua, but for one value larger than a whole budget, which the
// pass that goes on with its message copies first. What a pass uses beyond
// its budget the next passes have that much less of (a pass owing a whole
// budget does nothing), so that passes never run ahead of their budgets by
// more than one value, whatever arrives:
//
// 1. A message an earlier pass left unfinished goes first, from where it
//    stopped.
// 2. Then the dispatch list from its front, in arrival order: each message is
//    asked about (`trans.isLockMsg`), a held one stays where it is, every
//    other one is delivered. The questions answered "held" here have a share
//    of their own beside the budget (as much as the budget: 8,192 questions
//    at the default), so up to that many held messages are asked about first
//    in every pass, and one whose hold has ended is delivered in the first
//    pass after, ahead of everything that arrived after it. After each
//    handler the held messages before it are asked about again, once per
//    id, and those released are delivered (in their order) before the pass
//    goes on. This pass's arrivals join the list behind what is in it.
// 3. Once that share is used, the rest of the list shares the budget: a
//    round of the held messages asked about before (at most a quarter of the
//    budget, going on where the last pass's round stopped), then the
//    messages never asked about, in their order. A message held there and
//    released waits for its turn in the round, and messages that came after
//    it may be delivered first.
//
// A message whose decode or resend answer runs out of budget stops there,
// with what it made kept (the partly decoded table, the numbers answered):
// the next pass goes on with it, so that it is decoded once and a huge one
// is spread over as many passes as its values need. When a struct or message
// id is declared before it is finished, its decode begins again from its
// start, under the declarations then in force; the second time that happens
// to one message it is decoded whole.
//
// The frames a pass hands to the send buffer wake the socket thread once,
// as it ends.
void dispatch();
// The budget of one dispatch pass, in values (default 65536; at least 1).
void set_dispatch_budget(size_t values);
size_t dispatch_budget();
// What a pass counts, besides the values it decodes, for a holding question,
// for a line written for a message (an unknown id, a dropped request, ...),
// for the bytes a decode copies into Lua (one value per bytes_per_value) and
// for each frame answered to a resend request: resend_answer_cost, and one
// more per bytes_per_value bytes it adds to the send buffer. Each is about
// what the work takes next to decoding one value (see net_dispatch_bench).
constexpr size_t question_cost = 8;
constexpr size_t line_cost = 8;
constexpr size_t bytes_per_value = 16;
constexpr size_t resend_answer_cost = 8;
constexpr size_t resend_frame_cost(size_t bytes)
{
    return resend_answer_cost + bytes / bytes_per_value;
}
// What the last pass counted (its held questions included; 0 for a pass
// that made up for earlier ones); whether it left a message unfinished.
size_t last_pass_cost();
bool unfinished_pending();

// Dispatches one payload whole, outside any pass and its budget.
void once(wd::CStream& payload);
// Answers a resend request payload: the cached frame for every sequence
// number of the range that has one, a placeholder frame for the others. The
// answer stops, with one more logged error, at the first frame the send
// buffer refuses (see net::max_send_buffer).
void resend_range(const wd::CStream& request);
// Hands a placeholder frame for `seq` to the send buffer; false when refused.
bool send_placeholder(uint32_t first, uint32_t second, uint32_t seq);

// At most this many sequence numbers of one resend request are answered
// (default 1024, ten times the resend cache); the rest of a longer range is
// cut with a logged error.
void set_max_resend_range(uint32_t count);
uint32_t max_resend_range();

// Payloads waiting in the receive queue; messages in the dispatch list (held
// ones, and those the passes have not reached yet).
size_t queued();
size_t held();

// Received messages not yet delivered (queued, listed and unfinished) may number
// at most `messages` (default 65536) and hold at most `bytes` of payload
// (default 64 MiB). Past either limit the socket thread stops reading from
// the server (whose sends then wait in the network) until dispatch passes
// have made room; the connection is not counted as silent meanwhile.
void set_receive_limits(size_t messages, size_t bytes);
// Socket thread (any thread): whether the limits above are reached.
bool receive_full();

// Lines of the connection and dispatch code ("[msg::once] process order!",
// "[net::socket_progress] timeout!", ...): each text goes to the output sink
// (kite::writeOutput), a newline added when it has none. Called from the
// main thread and from the socket thread.
//
// A line identical to the one before it is not written again: the run's
// repeats are counted and written as one line when the run ends (see
// kite/foundation/RepeatedLines.h; every dispatch pass ticks it). Lines that
// vary (an id in the text, two lines taking turns) are bounded by their
// format: at most lines_per_kind lines of one format per second of
// net::now_seconds, then one line a second says how many were left out. So a
// server cannot make more than a few lines a second of any kind, whatever it
// sends.
constexpr unsigned lines_per_kind = 5;
void print(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The tagged-log entries of the connection and dispatch code (cpp_log), with
// repeated entries collapsed and each format bounded the same way. The
// entries about the scripts' handling of a message ("[msg] call NAME", a
// handler's error) are only collapsed.
void log(const char* category, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Writes the counts of open runs of repeated lines and of left-out lines, and
// ends them: the next line of a format begins a new count.
void flush_repeats();

} // namespace msg

// The engine's scheduler runs the dispatch through this object every frame.
class NetScheduler : public kite::Ref {
public:
    // Created on first use, never released.
    static NetScheduler* getInstance();
    // Runs msg::dispatch().
    void update(float seconds);

private:
    NetScheduler() = default;
};
