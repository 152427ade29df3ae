#pragma once
// An owned byte buffer: what file reads and decoders hand back.

#include <sys/types.h>

namespace kite {

class Data {
public:
    // A shared empty buffer.
    static const Data Null;

    Data();
    Data(const Data& other);      // deep copy
    Data(Data&& other) noexcept;  // takes the bytes; the other becomes empty
    ~Data();

    Data& operator=(Data&& other) noexcept;
    Data& operator=(const Data& other) = delete;  // copy explicitly with copy()

    // Frees the held bytes, then copies `size` bytes in (nothing for size <= 0).
    void copy(const unsigned char* bytes, ssize_t size);
    // Adopts a malloc'd buffer without copying; the Data frees it with free().
    void fastSet(unsigned char* bytes, ssize_t size);
    // Frees the bytes; bytes null, size 0.
    void clear();

    bool isNull() const { return _bytes == nullptr || _size == 0; }
    unsigned char* getBytes() const { return _bytes; }
    ssize_t getSize() const { return _size; }

private:
    unsigned char* _bytes;
    ssize_t _size;
};

} // namespace kite
