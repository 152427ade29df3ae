#pragma once
// Matrix columns as four float lanes, for the matrix product and for code
// that must give the product's very bits (the node's two-dimensional
// transform path).

#include <cstring>

namespace kite {
namespace lanes {

typedef float Lanes __attribute__((vector_size(16)));

inline Lanes loadColumn(const float* p)
{
    Lanes v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

inline void storeColumn(float* p, Lanes v)
{
    std::memcpy(p, &v, sizeof(v));
}

inline Lanes splat(float s)
{
    Lanes v = {s, s, s, s};
    return v;
}

// ((c0 * x + c1 * y) + c2 * z) + c3 * w, lane by lane: one column of a
// matrix product.
inline Lanes combineColumns(Lanes c0, Lanes c1, Lanes c2, Lanes c3, float x, float y, float z, float w)
{
    Lanes r = c0 * splat(x);
    r = r + c1 * splat(y);
    r = r + c2 * splat(z);
    r = r + c3 * splat(w);
    return r;
}

inline Lanes combineColumns(const Lanes (&m)[4], Lanes by)
{
    return combineColumns(m[0], m[1], m[2], m[3], by[0], by[1], by[2], by[3]);
}

} // namespace lanes
} // namespace kite
