#pragma once
// The one conversion of a floating-point number to an integer type for values
// the engine does not control (script arguments, numbers read from files):
// cut toward zero, NaN gives 0, and a value beyond the type's range gives the
// nearest end of it. A plain cast of such a value is undefined behaviour.

#include <cmath>
#include <limits>
#include <type_traits>

namespace kite {

namespace detail {
// 2 to the power of the type's value bits, as From: one past its greatest
// value. Exact in any binary floating-point type.
template <class To, class From>
constexpr From clampedCastUpperBound()
{
    From bound = 1;
    for (int i = 0; i < std::numeric_limits<To>::digits; ++i) {
        bound *= 2;
    }
    return bound;
}
} // namespace detail

template <class To, class From>
constexpr To clampedCast(From value)
{
    static_assert(std::is_integral_v<To> && std::is_floating_point_v<From>);
    constexpr From upper = detail::clampedCastUpperBound<To, From>();
    // The lowest value of a signed type is -upper; of an unsigned one, 0.
    constexpr From lower = std::is_signed_v<To> ? -upper : From(0);
    if (!(value > lower)) {
        // NaN fails every comparison.
        return value == value ? std::numeric_limits<To>::min() : To(0);
    }
    if (value >= upper) {
        return std::numeric_limits<To>::max();
    }
    return static_cast<To>(value);
}

// The same, rounded to the nearest integer (halves away from zero) first.
template <class To, class From>
To clampedRound(From value)
{
    return clampedCast<To>(std::round(value));
}

} // namespace kite
