/*
 * Owns one malloc'd byte buffer and its size. Copying duplicates the bytes, moving and fastSet
 * take over a pointer, and clear is the one place that frees.
 */
#include "kite/foundation/Data.h"

#include "kite/foundation/Log.h"

#include <cstdlib>
#include <cstring>

namespace kite {

// The early priority constructs Null before static objects of ordinary priority, so their
// constructors can use it.
__attribute__((init_priority(101))) const Data Data::Null;

Data::Data()
    : _bytes(nullptr), _size(0)
{
}

Data::Data(const Data& other)
    : _bytes(nullptr), _size(0)
{
    copy(other._bytes, other._size);
}

Data::Data(Data&& other) noexcept
    : _bytes(other._bytes), _size(other._size)
{
    other._bytes = nullptr;
    other._size = 0;
}

Data::~Data()
{
    clear();
}

Data& Data::operator=(Data&& other) noexcept
{
    if (this != &other) {
        clear();
        _bytes = other._bytes;
        _size = other._size;
        other._bytes = nullptr;
        other._size = 0;
    }
    return *this;
}

void Data::copy(const unsigned char* bytes, ssize_t size)
{
    // Allocate and copy before freeing: the source may lie inside our own buffer.
    unsigned char* fresh = nullptr;
    if (size > 0 && bytes != nullptr) {
        fresh = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(size)));
        if (fresh == nullptr) {
            cpp_log("error", "Data::copy: cannot allocate %zd bytes\n", size);
        } else {
            std::memcpy(fresh, bytes, static_cast<size_t>(size));
        }
    }
    // The old bytes go even when the allocation failed, which leaves the object empty.
    clear();
    if (fresh != nullptr) {
        _bytes = fresh;
        _size = size;
    }
}

void Data::fastSet(unsigned char* bytes, ssize_t size)
{
    // Passing the buffer already held changes only the size; clearing would free the very bytes
    // being set.
    if (bytes != _bytes) {
        clear();
    }
    _bytes = bytes;
    _size = bytes != nullptr && size > 0 ? size : 0;
}

void Data::clear()
{
    std::free(_bytes);
    _bytes = nullptr;
    _size = 0;
}

} // namespace kite
