#pragma once
// Three-component float vector.

#include "kite/foundation/MathBase.h"

namespace kite {

class Vec3 {
public:
    float x;
    float y;
    float z;

    constexpr Vec3() : x(0.0f), y(0.0f), z(0.0f) {}
    constexpr Vec3(float xx, float yy, float zz) : x(xx), y(yy), z(zz) {}

    float dot(const Vec3& v) const { return (x * v.x + y * v.y) + z * v.z; }

    // Scales to unit length in place; unchanged when the squared length is
    // exactly 1 or the length is below MATH_TOLERANCE.
    void normalize();

    // dst = u x v; dst may be u or v.
    static void cross(const Vec3& u, const Vec3& v, Vec3* dst);
    // dst = u - v; dst may be u or v.
    static void subtract(const Vec3& u, const Vec3& v, Vec3* dst);
};

} // namespace kite
