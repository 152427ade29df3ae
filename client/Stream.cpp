#include "client/Stream.h"

#include <cstring>
#include <utility>

namespace wd {

CStream::CStream(size_t reserve)
{
    bytes_.reserve(reserve);
}

CStream::CStream(const void* p, size_t n)
{
    if (n > 0) {
        bytes_.assign(static_cast<const unsigned char*>(p), static_cast<const unsigned char*>(p) + n);
    }
    cursor_ = bytes_.size();
}

CStream::CStream(const CStream& other) = default;
CStream& CStream::operator=(const CStream& other) = default;

CStream::CStream(CStream&& other) noexcept
    : bytes_(std::move(other.bytes_)), cursor_(other.cursor_)
{
    other.bytes_.clear();
    other.cursor_ = 0;
}

CStream& CStream::operator=(CStream&& other) noexcept
{
    if (this != &other) {
        bytes_ = std::move(other.bytes_);
        cursor_ = other.cursor_;
        other.bytes_.clear();
        other.cursor_ = 0;
    }
    return *this;
}

CStream::~CStream() = default;

void CStream::write(const void* p, size_t n)
{
    if (n == 0) {
        return;
    }
    const auto* src = static_cast<const unsigned char*>(p);
    // The source may live inside this stream: keep it safe across the resize.
    if (src >= bytes_.data() && src < bytes_.data() + bytes_.size()) {
        std::vector<unsigned char> copy(src, src + n);
        write(copy.data(), n);
        return;
    }
    // Cut at the cursor, then append: no zero fill of bytes about to be overwritten.
    bytes_.resize(cursor_);
    bytes_.insert(bytes_.end(), src, src + n);
    cursor_ += n;
}

void CStream::seek(size_t pos)
{
    if (pos <= bytes_.size()) {
        cursor_ = pos;
    }
}

void CStream::clear()
{
    bytes_.clear();
    cursor_ = 0;
}

void CStream::resize(size_t n)
{
    bytes_.resize(n);
    cursor_ = n;
}

void CStream::compact()
{
    if (cursor_ > 0) {
        bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(cursor_));
    }
    cursor_ = 0;
}

bool CStream::read(void* p, size_t n)
{
    if (n > remaining()) {
        return false;
    }
    if (n > 0) {
        std::memcpy(p, bytes_.data() + cursor_, n);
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
        std::memcpy(s.data(), bytes_.data() + cursor_, n);
        cursor_ += n;
    }
    return true;
}

CStream& CStream::operator<<(CStream& other)
{
    write(other.bytes_.data(), other.bytes_.size());
    other.cursor_ = other.bytes_.size();
    return *this;
}

CStream& CStream::operator<<(const std::string& s)
{
    write(s.data(), s.size());
    return *this;
}

} // namespace wd
