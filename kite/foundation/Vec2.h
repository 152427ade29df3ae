#pragma once
// Two-component float vector, also used as a point.

#include "kite/foundation/MathBase.h"

#include <cfloat>
#include <cmath>

namespace kite {

class Vec2 {
public:
    float x;
    float y;

    constexpr Vec2() : x(0.0f), y(0.0f) {}
    constexpr Vec2(float xx, float yy) : x(xx), y(yy) {}

    void add(const Vec2& v) { x += v.x; y += v.y; }
    void subtract(const Vec2& v) { x -= v.x; y -= v.y; }
    void scale(float s) { x *= s; y *= s; }
    void negate() { x = -x; y = -y; }

    float dot(const Vec2& v) const { return x * v.x + y * v.y; }
    float length() const;

    // A unit-length copy; unchanged when the squared length is exactly 1 or
    // the length is below MATH_TOLERANCE.
    Vec2 getNormalized() const;

    // Both components within FLT_EPSILON (strictly).
    bool equals(const Vec2& v) const { return std::fabs(x - v.x) < FLT_EPSILON && std::fabs(y - v.y) < FLT_EPSILON; }

    // This point rotated counter-clockwise about pivot by angle radians.
    Vec2 rotateByAngle(const Vec2& pivot, float angle) const;

    // Intersection of the lines through A-B and C-D. S (along A-B) and T
    // (along C-D) are written only when given and the lines meet; they are not
    // limited to 0..1. False for a degenerate line or parallel lines.
    static bool isLineIntersect(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D,
                                float* S = nullptr, float* T = nullptr);

    constexpr Vec2 operator+(const Vec2& v) const { return Vec2(x + v.x, y + v.y); }
    constexpr Vec2 operator-(const Vec2& v) const { return Vec2(x - v.x, y - v.y); }
    constexpr Vec2 operator-() const { return Vec2(-x, -y); }
    constexpr Vec2 operator*(float s) const { return Vec2(x * s, y * s); }
    Vec2& operator+=(const Vec2& v) { add(v); return *this; }
    Vec2& operator-=(const Vec2& v) { subtract(v); return *this; }
    Vec2& operator*=(float s) { scale(s); return *this; }

    static const Vec2 ZERO;
};

inline constexpr Vec2 Vec2::ZERO{};

constexpr Vec2 operator*(float s, const Vec2& v) { return v * s; }

} // namespace kite
