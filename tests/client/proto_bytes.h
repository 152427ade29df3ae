/*
 * Appending calls return the same object, so fields chain in wire order. Integers and floats are
 * split by shifts down to single bytes, so the low byte comes first whatever the host's byte
 * order.
 */
#pragma once
// Builds expected little-endian byte strings for the protocol tests.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct Bytes {
    std::vector<uint8_t> v;

    Bytes& u8(unsigned x)
    {
        v.push_back(static_cast<uint8_t>(x));
        return *this;
    }
    Bytes& u16(unsigned x) { return u8(x & 0xFF).u8((x >> 8) & 0xFF); }
    Bytes& u32(uint32_t x) { return u16(x & 0xFFFF).u16(x >> 16); }
    Bytes& f32(float f)
    {
        // Copies the bit pattern, where a cast would convert the value: 1.0f appends 00 00 80 3F.
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return u32(u);
    }
    Bytes& f64(double d)
    {
        uint64_t u;
        std::memcpy(&u, &d, 8);
        return u32(static_cast<uint32_t>(u)).u32(static_cast<uint32_t>(u >> 32));
    }
    Bytes& raw(const std::string& s)
    {
        v.insert(v.end(), s.begin(), s.end());
        return *this;
    }
    // The prefix counts bytes, with no terminator: "ann" gives 03 00 61 6E 6E.
    Bytes& str(const std::string& s) { return u16(static_cast<unsigned>(s.size())).raw(s); }
    Bytes& add(const Bytes& o)
    {
        v.insert(v.end(), o.v.begin(), o.v.end());
        return *this;
    }
    // A struct's own part: u32 length, then the body.
    Bytes& st(const Bytes& body) { return u32(static_cast<uint32_t>(body.v.size())).add(body); }
    Bytes& zeros(size_t n)
    {
        v.insert(v.end(), n, 0);
        return *this;
    }
};

// The length leaves out its own four bytes: a 28-byte body gives 32, starting 1C 00 00 00.
inline Bytes st(const Bytes& body)
{
    return Bytes().st(body);
}
