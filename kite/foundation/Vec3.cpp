/*
 * Normalises, crosses and subtracts 3D vectors, writing to the vector itself or to dst, which must
 * not be null.
 */
#include "kite/foundation/Vec3.h"

#include <cmath>

namespace kite {

void Vec3::normalize()
{
    float n = z * z + (x * x + y * y);
    if (n == 1.0f) {
        return;
    }
    n = std::sqrt(n);
    if (n < MATH_TOLERANCE) {
        return;
    }
    n = 1.0f / n;
    x *= n;
    y *= n;
    z *= n;
}

void Vec3::cross(const Vec3& u, const Vec3& v, Vec3* dst)
{
    // Locals hold the whole result, because writing dst early would corrupt u or v when they are
    // the same object.
    const float cx = u.y * v.z - v.y * u.z;
    const float cy = v.x * u.z - v.z * u.x;
    const float cz = u.x * v.y - v.x * u.y;
    dst->x = cx;
    dst->y = cy;
    dst->z = cz;
}

void Vec3::subtract(const Vec3& u, const Vec3& v, Vec3* dst)
{
    dst->x = u.x - v.x;
    dst->y = u.y - v.y;
    dst->z = u.z - v.z;
}

} // namespace kite
