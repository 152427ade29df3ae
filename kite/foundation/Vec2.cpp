/*
 * Computes lengths, unit vectors, rotations and line crossings in plain float arithmetic, leaving
 * the operands unchanged.
 */
#include "kite/foundation/Vec2.h"

#include <cmath>

namespace kite {

float Vec2::length() const
{
    return std::sqrt(x * x + y * y);
}

Vec2 Vec2::getNormalized() const
{
    Vec2 v(*this);
    float n = v.x * v.x + v.y * v.y;
    if (n == 1.0f) {
        return v;
    }
    n = std::sqrt(n);
    // Dividing by a tiny length would give a meaningless direction, so a zero vector stays zero.
    if (n < MATH_TOLERANCE) {
        return v;
    }
    n = 1.0f / n;
    v.x *= n;
    v.y *= n;
    return v;
}

Vec2 Vec2::rotateByAngle(const Vec2& pivot, float angle) const
{
    const float s = std::sin(angle);
    const float co = std::cos(angle);
    const float dx = x - pivot.x;
    const float dy = y - pivot.y;
    return Vec2(pivot.x + co * dx - s * dy, pivot.y + s * dx + co * dy);
}

bool Vec2::isLineIntersect(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D, float* S, float* T)
{
    if ((A.x == B.x && A.y == B.y) || (C.x == D.x && C.y == D.y)) {
        return false;
    }
    // Cross product of the two directions, zero when they are parallel. A(0,0), B(2,0), C(1,-1),
    // D(1,1) give 4, with S and T both 0.5.
    const float denom = (B.x - A.x) * (D.y - C.y) - (D.x - C.x) * (B.y - A.y);
    if (denom == 0.0f) {
        return false;
    }
    if (S) {
        *S = ((D.x - C.x) * (A.y - C.y) - (D.y - C.y) * (A.x - C.x)) / denom;
    }
    if (T) {
        *T = ((B.x - A.x) * (A.y - C.y) - (B.y - A.y) * (A.x - C.x)) / denom;
    }
    return true;
}

} // namespace kite
