#include "client/SendBuffer.h"

namespace net {

SendBuffer::SendBuffer() : stream_(1024) {}

void SendBuffer::append(const void* bytes, size_t n)
{
    if (bytes == nullptr || n == 0) {
        return;
    }
    CMutexGuard guard(mutex_);
    stream_.seek(stream_.length());
    stream_.write(bytes, n);
}

size_t SendBuffer::pending()
{
    CMutexGuard guard(mutex_);
    return stream_.length();
}

void SendBuffer::clear()
{
    CMutexGuard guard(mutex_);
    stream_.clear();
}

void SendBuffer::consume(size_t n)
{
    CMutexGuard guard(mutex_);
    stream_.seek(n < stream_.length() ? n : stream_.length());
    stream_.compact();
}

SendBuffer& send_buffer()
{
    // Never destroyed: the socket thread may still hold it during exit.
    static auto* buffer = new SendBuffer();
    return *buffer;
}

void send(const void* bytes, size_t n)
{
    send_buffer().append(bytes, n);
}

} // namespace net
