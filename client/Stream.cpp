/*
 * Implements a growable byte buffer whose reads and writes move one cursor. Writing makes room
 * through reserve(), copies at the cursor and ends the stream there; reading checks the bytes left
 * before it copies. The methods keep cursor_ <= size_ <= capacity_, and remaining() depends on it,
 * because its unsigned subtraction would wrap otherwise.
 */
#include "client/Stream.h"

#include <cstring>
#include <utility>

namespace wd {

CStream::CStream(size_t reserve)
{
    this->reserve(reserve);
}

CStream::CStream(const void* p, size_t n)
{
    write(p, n);
}

CStream::CStream(const CStream& other)
{
    // Only the used bytes are reserved, so a copy's capacity is the source's length and not its
    // capacity.
    reserve(other.size_);
    if (other.size_ > 0) {
        std::memcpy(data_.get(), other.data_.get(), other.size_);
    }
    size_ = other.size_;
    cursor_ = other.cursor_;
}

CStream& CStream::operator=(const CStream& other)
{
    if (this != &other) {
        // The copy is complete before this stream changes, so a failed allocation leaves the old
        // content in place.
        CStream copy(other);
        *this = std::move(copy);
    }
    return *this;
}

CStream::CStream(CStream&& other) noexcept
    : data_(std::move(other.data_)), size_(other.size_), capacity_(other.capacity_), cursor_(other.cursor_)
{
    // The source has lost its buffer, so its counts must drop to zero with it; it is then an
    // ordinary empty stream.
    other.size_ = other.capacity_ = other.cursor_ = 0;
}

CStream& CStream::operator=(CStream&& other) noexcept
{
    if (this != &other) {
        data_ = std::move(other.data_);
        size_ = other.size_;
        capacity_ = other.capacity_;
        cursor_ = other.cursor_;
        other.size_ = other.capacity_ = other.cursor_ = 0;
    }
    return *this;
}

CStream::~CStream() = default;

void CStream::reserve(size_t n)
{
    if (n <= capacity_) {
        return;
    }
    // With capacity 100, a request for 101 allocates 150 and a request for 400 allocates 400.
    // Growing by half keeps many small writes from reallocating each time.
    size_t grown = capacity_ + capacity_ / 2;
    size_t capacity = n > grown ? n : grown;
    std::unique_ptr<unsigned char[]> data(new unsigned char[capacity]);
    if (size_ > 0) {
        std::memcpy(data.get(), data_.get(), size_);
    }
    data_ = std::move(data);
    capacity_ = capacity;
}

void CStream::write(const void* p, size_t n)
{
    if (n == 0) {
        return;
    }
    const auto* src = static_cast<const unsigned char*>(p);
    size_t end = cursor_ + n;
    if (end > capacity_) {
        // The source may live inside this stream: keep it alive across the move.
        if (src >= data_.get() && src < data_.get() + size_) {
            std::unique_ptr<unsigned char[]> copy(new unsigned char[n]);
            std::memcpy(copy.get(), src, n);
            reserve(end);
            std::memcpy(data_.get() + cursor_, copy.get(), n);
        } else {
            reserve(end);
            std::memcpy(data_.get() + cursor_, src, n);
        }
    } else {
        // memmove, because the source may overlap the target inside this same buffer.
        std::memmove(data_.get() + cursor_, src, n);
    }
    // The end can move back: with length 10 and cursor 2, writing 3 bytes leaves length 5.
    size_ = end;
    cursor_ = end;
}

void CStream::seek(size_t pos)
{
    if (pos <= size_) {
        cursor_ = pos;
    }
}

void CStream::clear()
{
    // The allocation and capacity_ stay, so refilling to the same size needs no new memory.
    size_ = 0;
    cursor_ = 0;
}

void CStream::resize(size_t n)
{
    reserve(n);
    if (n > size_) {
        std::memset(data_.get() + size_, 0, n - size_);
    }
    size_ = n;
    cursor_ = n;
}

void CStream::compact()
{
    if (cursor_ > 0) {
        // With length 10 and cursor 4, bytes 4 to 9 move to 0 to 5 and the length becomes 6. The
        // ranges may overlap, hence memmove.
        std::memmove(data_.get(), data_.get() + cursor_, size_ - cursor_);
        size_ -= cursor_;
    }
    cursor_ = 0;
}

void CStream::shrink(size_t keep)
{
    size_t capacity = keep > size_ ? keep : size_;
    if (capacity >= capacity_) {
        return;
    }
    // An empty stream with keep 0 ends up with no buffer at all.
    std::unique_ptr<unsigned char[]> data(capacity > 0 ? new unsigned char[capacity] : nullptr);
    if (size_ > 0) {
        std::memcpy(data.get(), data_.get(), size_);
    }
    data_ = std::move(data);
    capacity_ = capacity;
}

bool CStream::read(void* p, size_t n)
{
    if (n > remaining()) {
        return false;
    }
    if (n > 0) {
        std::memcpy(p, data_.get() + cursor_, n);
        cursor_ += n;
    }
    return true;
}

bool CStream::read(std::string& s, size_t n)
{
    s.assign(n, '\0');
    if (n > remaining()) {
        return false;
    }
    if (n > 0) {
        std::memcpy(s.data(), data_.get() + cursor_, n);
        cursor_ += n;
    }
    return true;
}

CStream& CStream::operator<<(CStream& other)
{
    write(other.data_.get(), other.size_);
    other.cursor_ = other.size_;
    return *this;
}

CStream& CStream::operator<<(const std::string& s)
{
    write(s.data(), s.size());
    return *this;
}

} // namespace wd
