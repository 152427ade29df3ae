#pragma once
// Little-endian reads of file and protocol fields, whatever the processor's
// order and whatever the alignment of the bytes.

#include <cstdint>

namespace kite {

inline uint16_t readLE16(const void* bytes)
{
    const auto* p = static_cast<const unsigned char*>(bytes);
    return uint16_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8));
}

inline uint32_t readLE32(const void* bytes)
{
    const auto* p = static_cast<const unsigned char*>(bytes);
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

} // namespace kite
