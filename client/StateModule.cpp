// The state module: bit-flag arithmetic on 32-bit values.

#include "client/NativeModules.h"

#include <cmath>
#include <cstdint>

namespace {

// Wraps modulo 2^32 after cutting the fraction toward zero: -1 becomes 4294967295 and 4294967297
// becomes 1. NaN and infinity give 0.
uint32_t to_u32(double x)
{
    if (!std::isfinite(x)) {
        return 0;
    }
    double m = std::fmod(std::trunc(x), 4294967296.0);
    if (m < 0) {
        m += 4294967296.0;
    }
    return static_cast<uint32_t>(m);
}

int as_signed(uint32_t v)
{
    return static_cast<int>(static_cast<int32_t>(v));
}

} // namespace

int state_add(double a, double b)
{
    return as_signed(to_u32(a) | to_u32(b));
}

int state_del(double a, double b)
{
    return as_signed(to_u32(a) & ~to_u32(b));
}

// True when each bit of b is set in a, so b == 0 gives true.
bool state_has(double a, double b)
{
    uint32_t flags = to_u32(b);
    return (to_u32(a) & flags) == flags;
}
