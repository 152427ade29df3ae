#include "client/SendBuffer.h"

#include "client/NetDispatch.h"

#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace net {

namespace {

std::atomic<size_t> g_maxSendBuffer{16u * 1024u * 1024u};

} // namespace

void set_max_send_buffer(size_t bytes)
{
    g_maxSendBuffer.store(bytes);
}

size_t max_send_buffer()
{
    return g_maxSendBuffer.load();
}

SendBuffer::SendBuffer() : stream_(1024) {}

bool SendBuffer::append(const void* bytes, size_t n)
{
    if (bytes == nullptr || n == 0) {
        return true;
    }
    CMutexGuard guard(mutex_);
    size_t limit = max_send_buffer();
    if (n > limit || waiting() > limit - n) {
        return false;
    }
    if (stream_.length() + n > stream_.capacity()) {
        // Out of room: the sent bytes make room first (moving the waiting
        // ones costs less than the copy growing would make), and the storage
        // grows unless that leaves a quarter of it free, so that the next
        // move is as many appended bytes away.
        compact();
        size_t needed = stream_.length() + n;
        if (needed > stream_.capacity() - stream_.capacity() / 4) {
            stream_.reserve(needed + needed / 2);
        }
    }
    stream_.seek(stream_.length());
    stream_.write(bytes, n);
    frames_.push_back(n);
    if (wakeHolds_ > 0) {
        wakeOwed_ = true;
    } else {
        signalWakeup();
    }
    return true;
}

void SendBuffer::signalWakeup()
{
    if (wakeFd_ >= 0) {
        // A non-blocking eventfd: the counter only adds up, the write never waits.
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t written = ::write(wakeFd_, &one, sizeof one);
    }
}

void SendBuffer::setWakeup(int fd)
{
    CMutexGuard guard(mutex_);
    wakeFd_ = fd;
}

void SendBuffer::holdWakeup()
{
    CMutexGuard guard(mutex_);
    ++wakeHolds_;
}

void SendBuffer::releaseWakeup()
{
    CMutexGuard guard(mutex_);
    if (wakeHolds_ > 0 && --wakeHolds_ == 0 && wakeOwed_) {
        wakeOwed_ = false;
        signalWakeup();
    }
}

size_t SendBuffer::pending()
{
    CMutexGuard guard(mutex_);
    return waiting();
}

size_t SendBuffer::capacity()
{
    CMutexGuard guard(mutex_);
    return stream_.capacity();
}

const wd::CStream& SendBuffer::stream()
{
    CMutexGuard guard(mutex_);
    compact();
    return stream_;
}

void SendBuffer::compact()
{
    if (head_ > 0) {
        stream_.seek(head_);
        stream_.compact();
        head_ = 0;
    }
    stream_.seek(stream_.length());
}

void SendBuffer::clear()
{
    CMutexGuard guard(mutex_);
    stream_.clear();
    stream_.shrink(kept_capacity);
    head_ = 0;
    frames_.clear();
    frontSent_ = 0;
}

void SendBuffer::consume(size_t n)
{
    CMutexGuard guard(mutex_);
    n = n < waiting() ? n : waiting();
    // Counted off only: the waiting bytes stay where they are.
    head_ += n;
    if (head_ == stream_.length()) {
        stream_.clear();
        head_ = 0;
    }
    if (waiting() <= kept_capacity / 2 && stream_.capacity() > kept_capacity) {
        compact();
        stream_.shrink(kept_capacity);
    }
    while (n > 0 && !frames_.empty()) {
        size_t rest = frames_.front() - frontSent_;
        if (n < rest) {
            frontSent_ += n;
            break;
        }
        n -= rest;
        frames_.pop_front();
        frontSent_ = 0;
    }
}

size_t SendBuffer::dropUnfinishedFrame()
{
    CMutexGuard guard(mutex_);
    if (frontSent_ == 0 || frames_.empty()) {
        return 0;
    }
    size_t rest = frames_.front() - frontSent_;
    // consume sees the front frame sent in full and lets it go.
    consume(rest);
    return rest;
}

SendBuffer& send_buffer()
{
    // Never destroyed: the socket thread may still hold it during exit.
    static auto* buffer = new SendBuffer();
    return *buffer;
}

bool send(const void* bytes, size_t n)
{
    SendBuffer& buffer = send_buffer();
    if (buffer.append(bytes, n)) {
        return true;
    }
    msg::log("error", "[net::send] %zu bytes wait to be sent, a frame of %zu bytes dropped (limit %zu)\n",
            buffer.pending(), n, max_send_buffer());
    return false;
}

} // namespace net
