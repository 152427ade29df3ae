#pragma once
// The send buffer: frames the main thread queues for the server, drained by the
// socket thread. Both sides go through its recursive mutex.
//
// It holds at most max_send_buffer() bytes: a server that stops reading while
// it keeps asking for resends (each request of a few dozen bytes is answered
// with up to a thousand frames) must not grow it without end. A frame that
// does not fit is refused whole: no frame is ever cut.
//
// Each append is one whole frame, and the buffer remembers where its frames
// end, so that a connection that is lost in the middle of a frame can leave
// the rest of that frame behind (dropUnfinishedFrame): the next connection
// then starts at a frame boundary.
//
// Taking bytes off the front costs what is taken, not what remains: the sent
// bytes are only counted off. The bytes still waiting move to the front only
// when an append finds no room behind them, and the storage then grows unless
// a quarter of it is left free, so the moves cost a bounded amount per byte
// appended. Once little is waiting again, storage above kept_capacity is
// given back.

#include <cstddef>
#include <deque>

#include "client/Stream.h"
#include "client/Thread.h"

namespace net {

// Bytes the send buffer may hold (default 16 MiB).
void set_max_send_buffer(size_t bytes);
size_t max_send_buffer();

// What the send buffer and the socket thread's reassembly buffer keep
// reserved once they hold little again after a large frame.
constexpr size_t kept_capacity = 64 * 1024;

class SendBuffer {
public:
    SendBuffer();
    SendBuffer(const SendBuffer&) = delete;
    SendBuffer& operator=(const SendBuffer&) = delete;

    // Appends the n bytes after those already waiting. Appends nothing and
    // returns false when they would take the buffer past max_send_buffer().
    // Nothing to append (null or n == 0) is true.
    bool append(const void* bytes, size_t n);
    // Number of bytes waiting.
    size_t pending();
    // Bytes of memory reserved for them.
    size_t capacity();
    // Drops everything waiting.
    void clear();
    // Drops what is left of the first frame when part of it has been sent,
    // and returns the number of bytes dropped (0 when the buffer starts at a
    // frame boundary).
    size_t dropUnfinishedFrame();

    // Under the lock, offers the waiting bytes to sender(bytes, n), which
    // returns how many it took (below 1: none); those are removed from the
    // front. Returns sender's result, or 0 when nothing was waiting (sender is
    // then not called).
    template <class Sender>
    long drain(Sender&& sender)
    {
        CMutexGuard guard(mutex_);
        if (waiting() == 0) {
            return 0;
        }
        long sent = sender(static_cast<const void*>(stream_.at(head_)), waiting());
        if (sent > 0) {
            consume(static_cast<size_t>(sent));
        }
        return sent;
    }

    // For a caller that must hold the lock across more work (lock order: this
    // mutex before any other of the connection code).
    CMutex& mutex() { return mutex_; }
    // The bytes waiting, from offset 0 of the stream (they are moved to the
    // front first, which costs what is waiting: for tests and diagnostics,
    // not for a loop). Read it only while holding the mutex; it changes only
    // through this class.
    const wd::CStream& stream();
    // Removes the first n bytes (all of them when n is larger); caller holds the lock.
    void consume(size_t n);

    // The eventfd that every append signals once its bytes are in, so that a
    // socket thread waiting on it wakes at once; -1 (the default) for none.
    // Set and signalled under the lock: once this returns, the previous
    // descriptor is no longer written to and may be closed.
    void setWakeup(int fd);
    // While held (holds nest), appends do not signal the eventfd: the release
    // that ends the last hold signals it once if anything was appended, so
    // that many frames queued together wake the socket thread once.
    void holdWakeup();
    void releaseWakeup();

    // Holds the wake-up for a scope.
    class WakeupHold {
    public:
        explicit WakeupHold(SendBuffer& buffer) : buffer_(buffer) { buffer_.holdWakeup(); }
        ~WakeupHold() { buffer_.releaseWakeup(); }
        WakeupHold(const WakeupHold&) = delete;
        WakeupHold& operator=(const WakeupHold&) = delete;

    private:
        SendBuffer& buffer_;
    };

private:
    size_t waiting() const { return stream_.length() - head_; }
    // Moves the waiting bytes to the front of the stream.
    void compact();
    // Writes the eventfd, when there is one; caller holds the lock.
    void signalWakeup();

    CMutex mutex_;
    // The bytes before head_ have been sent; the waiting ones follow.
    wd::CStream stream_;
    size_t head_ = 0;
    // The length of every frame waiting, oldest first, and how much of the
    // first one has been sent.
    std::deque<size_t> frames_;
    size_t frontSent_ = 0;
    int wakeFd_ = -1;
    int wakeHolds_ = 0;
    bool wakeOwed_ = false;
};

// The process-wide send buffer, created on first use.
SendBuffer& send_buffer();

// Appends one frame of n bytes to the process-wide send buffer. A frame that
// does not fit is dropped with a logged error (category "error") and false.
bool send(const void* bytes, size_t n);

} // namespace net
