#pragma once
// wd::CStream: the client's byte buffer with one cursor shared by reads and writes.
//
// A write overwrites from the cursor and the stream then ends right after the
// written bytes (whatever followed is cut), so a stream is filled front to back;
// a value already written is patched in place through at(). A typed read with
// too few bytes left reads nothing and leaves the cursor where it was. Scalars
// are copied in the processor's order (little-endian on every supported target).

#include <cstddef>
#include <memory>
#include <string>

namespace wd {

class CStream {
public:
    // Empty stream with room for `reserve` bytes; cursor 0. Working streams reserve 1024.
    explicit CStream(size_t reserve = 0);
    // Holds a copy of the n bytes at p; the cursor is at the end.
    CStream(const void* p, size_t n);
    CStream(const CStream& other);
    CStream& operator=(const CStream& other);
    CStream(CStream&& other) noexcept;
    CStream& operator=(CStream&& other) noexcept;
    virtual ~CStream();

    size_t length() const { return size_; }
    size_t tell() const { return cursor_; }
    size_t remaining() const { return size_ - cursor_; }
    // Bytes reserved (at least length()).
    size_t capacity() const { return capacity_; }

    // Pointer to byte n; no bounds check. Valid until the length changes.
    unsigned char* at(size_t n) { return data_.get() + n; }
    const unsigned char* at(size_t n) const { return data_.get() + n; }

    // n == 0: nothing. Otherwise the length becomes tell() + n, the bytes are
    // copied at the cursor and the cursor moves to the new end.
    void write(const void* p, size_t n);
    // pos <= length(): cursor = pos; otherwise nothing changes.
    void seek(size_t pos);
    void clear();
    // Length n (new bytes are zero); cursor at the new end.
    void resize(size_t n);
    // Drops the bytes before the cursor; the rest moves to the front; cursor 0.
    void compact();
    // Makes room for at least n bytes (growing by half at least), keeping
    // the content and the cursor.
    void reserve(size_t n);
    // Gives memory back: when more than max(keep, length()) bytes are
    // reserved, the content moves to an allocation of that size. The content
    // and the cursor stay.
    void shrink(size_t keep);

    // Copies n bytes to p and advances when n bytes remain; otherwise copies
    // nothing, leaves the cursor and returns false.
    bool read(void* p, size_t n);
    // Sets s to n zero bytes, then reads as above into it.
    bool read(std::string& s, size_t n);

    // Writes all of other's bytes (from its start, whatever its cursor) at this
    // cursor; other's cursor moves to its end.
    CStream& operator<<(CStream& other);
    // The string's bytes: no length, no terminator.
    CStream& operator<<(const std::string& s);
    CStream& operator<<(char v) { return put(v); }
    CStream& operator<<(unsigned char v) { return put(v); }
    CStream& operator<<(short v) { return put(v); }
    CStream& operator<<(unsigned short v) { return put(v); }
    CStream& operator<<(int v) { return put(v); }
    CStream& operator<<(unsigned int v) { return put(v); }
    CStream& operator<<(float v) { return put(v); }
    CStream& operator<<(double v) { return put(v); }

    CStream& operator>>(char& v) { return get(v); }
    CStream& operator>>(unsigned char& v) { return get(v); }
    CStream& operator>>(short& v) { return get(v); }
    CStream& operator>>(unsigned short& v) { return get(v); }
    CStream& operator>>(int& v) { return get(v); }
    CStream& operator>>(unsigned int& v) { return get(v); }
    CStream& operator>>(float& v) { return get(v); }
    CStream& operator>>(double& v) { return get(v); }

private:
    template <class T>
    CStream& put(T v)
    {
        write(&v, sizeof v);
        return *this;
    }
    template <class T>
    CStream& get(T& v)
    {
        read(&v, sizeof v);
        return *this;
    }

    std::unique_ptr<unsigned char[]> data_;
    size_t size_ = 0;
    size_t capacity_ = 0;
    size_t cursor_ = 0;
};

} // namespace wd
