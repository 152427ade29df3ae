#pragma once
// The connection to the game server: one socket thread that resolves the
// server's name, connects without blocking, sends what the main thread queued
// in the send buffer, receives bytes and cuts them into frames for the
// dispatcher, notices silence and closed connections and reconnects on its own.
//
// Losses and recoveries reach the scripts as synthetic messages (ids
// msg::msg_id_disconnected and msg::msg_id_reconnected), queued whole beside
// the server's messages and never through the byte stream: the disconnection
// message once per loss, the reconnection message when the next connection is
// taken up, ahead of everything that connection brings. The first connection
// of a thread queues neither. Every connection starts with an empty
// reassembly buffer: bytes of a frame a lost connection left unfinished are
// dropped with it.
//
// Timing: a connection without data for more than 15 whole seconds is closed.
// So is one whose bytes waiting for the server have made no progress for
// more than 15 seconds (a server that stops reading), with a line that says
// how many wait: the buffer would otherwise refuse one frame after another
// while the connection looks alive. The bytes waiting are those of the send
// buffer and those the kernel holds that the server's end has not
// acknowledged; progress is an acknowledgement of more of them (the kernel's
// count of unacknowledged bytes, SIOCOUTQ, against what it was handed), not
// bytes moving from the send buffer into the kernel, so a slow reader whose
// reads reopen its receive window is never cut and one that reads nothing is
// cut whether its bytes wait here or in the kernel. Both are losses like any
// other: the disconnection message, a new attempt, then the server's resend
// requests.
// A frame that arrives too slowly is cut as well: while a frame is
// unfinished, each window of 30 seconds must finish it or bring at least
// 1,024 bytes a second of it (set_frame_progress_floor); a frame that is
// merely large on a slow link arrives, a trickle is closed with a line that
// says how much came in and in how long. A new attempt starts only when more
// than 8 whole seconds have passed since the previous one (the first is
// immediate). All of these read the injectable clock below: the send's and
// the frame's progress to the microsecond, silence and attempts in whole
// seconds. In passes with nothing to receive or send, and while it is not
// connected, the thread waits at most one poll interval (100 ms): bytes to
// read, a connection attempt that completes, a frame queued in the send
// buffer or a stop request end the wait at once.
//
// While the received messages not yet delivered are at their limits
// (msg::receive_full) the thread reads nothing; that wait counts neither as
// silence nor against an unfinished frame's progress, nor against the
// progress of the bytes waiting to be sent (a server blocked writing to the
// client may read nothing until the client reads).

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include <lua.hpp>

#include "client/SendBuffer.h"
#include "client/Stream.h"

namespace net {

constexpr int timeout_seconds = 15;
constexpr int reconnect_seconds = 8;
constexpr size_t receive_chunk = 8192;

// ---- settings ---------------------------------------------------------------

// Microseconds on a steady clock. Null restores the default (CLOCK_MONOTONIC).
// The socket thread reads it once per pass and on every connection.
using Clock = std::chrono::microseconds (*)();
void set_clock(Clock clock);
std::chrono::microseconds now();
// The clock in whole seconds (rounded down).
int64_t now_seconds();

// The longest wait of an idle pass (default 100 ms).
void set_poll_interval(std::chrono::microseconds interval);
std::chrono::microseconds poll_interval();

// A frame announcing a longer payload (default 16 MiB) marks the stream as
// broken: the connection is closed and made again.
void set_max_frame_length(uint32_t bytes);
uint32_t max_frame_length();

// The least progress of an unfinished frame: in every window of `seconds`
// seconds (counted from its first bytes, or from its last window) it
// must complete or bring at least bytes_per_second * seconds bytes, or the
// connection is closed and made again. Defaults: 1,024 bytes a second over
// 30 seconds. A window below 1 second is taken as 1.
void set_frame_progress_floor(uint32_t bytes_per_second, int seconds);
uint32_t frame_progress_rate();
int frame_progress_window();

// ---- reassembly -------------------------------------------------------------

// Cuts a byte stream into frame payloads: a frame is taken once its 12-byte
// header (magic 0xE1C7, two bytes, u32 payload length, u32 byte sum) and its
// whole payload are buffered and at least 44 bytes remain from its start. Only
// the magic and the length are checked; bytes that do not start a frame are
// skipped one at a time (reported once per feed).
class FrameReassembler {
public:
    using Sink = std::function<void(const unsigned char* payload, size_t n)>;
    explicit FrameReassembler(Sink sink);

    // Appends the bytes and hands every complete payload to the sink, in order.
    // Returns false, with the buffer cleared, when a frame announces a payload
    // above max_frame_length(): judged as soon as its 12-byte header is in.
    bool feed(const void* bytes, size_t n);
    void clear();
    size_t buffered() const { return buffer_.length(); }
    // Bytes reserved for them. Above kept_capacity only while a frame that
    // needs more is unfinished: once it is taken, the rest is given back.
    size_t capacity() const { return buffer_.capacity(); }
    // The whole size (header and payload) of the unfinished frame at the
    // front, once its header is in; 0 otherwise.
    size_t announced() const;
    // Payloads handed to the sink so far.
    uint64_t taken() const { return taken_; }

private:
    wd::CStream buffer_;
    Sink sink_;
    uint64_t taken_ = 0;
};

// The 32-byte payload the socket thread queues on a loss or a recovery: a root
// struct of length 28 whose message id is `id`, every other byte zero.
wd::CStream synthetic_message(uint32_t id);

// ---- the connection ---------------------------------------------------------

// Incremented by every reachability change; an open socket of an older
// generation is dropped and late completions of older attempts are refused.
extern std::atomic<int> reachability_generation;

// Main thread. Starts the socket thread for host:port unless one is running
// (then nothing changes, the host included).
void connect(const std::string& host, uint16_t port);
// Main thread. Asks the running socket thread to stop (it closes its socket
// as it ends, within one pass), empties the send buffer and the receive queue
// (also when no thread runs).
// A stopped thread never sends or queues anything afterwards; the next
// connect starts a thread of its own and joins the stopped ones that ended.
void disconnect();
// Disconnects and joins every socket thread. Call before the process exits
// (and before the objects the threads use go away).
void shutdown();

// A snapshot of the running socket thread, for diagnostics and tests.
struct SocketStats {
    bool running = false;    // a thread has been started and not disconnected
    bool connected = false;  // it holds an open socket
    uint64_t passes = 0;     // passes of its loop so far
    uint64_t attempts = 0;   // connection attempts started
    uint64_t received = 0;   // bytes received so far, on all its connections
    size_t reassemblyCapacity = 0; // memory its reassembly buffer holds
    uint64_t acknowledged = 0; // bytes the server's end has acknowledged, on its open connection
};
SocketStats stats();

// trans.base.connect(host, port) and trans.base.disconnect().
int trans_base_connect(lua_State* L);
int trans_base_disconnect(lua_State* L);
// Hands the two functions above to trans_base_register (call it first).
void install_connection_functions();

} // namespace net

namespace async {
// The name cache of the connection attempts. An entry is dropped when a
// connection to its address fails; a reachability change empties it.
bool dns_cached(const std::string& host);
void dns_clear();
} // namespace async

// Main thread (from the reachability monitor; status "Wifi", "WWAN" or "None"):
// drops the connection's network generation and name cache, prints
// "notify_reachability_changed: <status>" and posts a job that calls
// EventMgr.dispatch("reachabilityChanged", status) on a later frame.
void notify_reachability_changed(const std::string& status);
