#pragma once
// Size, axis-aligned rectangle and the text forms {x,y}, {w,h}, {{x,y},{w,h}}.

#include <string>

#include "kite/foundation/Vec2.h"

namespace kite {

class Size {
public:
    float width;
    float height;

    constexpr Size() : width(0.0f), height(0.0f) {}
    constexpr Size(float w, float h) : width(w), height(h) {}

    void setSize(float w, float h) { width = w; height = h; }

    constexpr Size operator+(const Size& s) const { return Size(width + s.width, height + s.height); }
    constexpr Size operator-(const Size& s) const { return Size(width - s.width, height - s.height); }
    constexpr Size operator*(float a) const { return Size(width * a, height * a); }

    // Both dimensions within FLT_EPSILON (strictly).
    bool equals(const Size& s) const;

    static const Size ZERO;
};

inline constexpr Size Size::ZERO{};

// An origin and a size; the size may be negative and is never normalised.
class Rect {
public:
    Vec2 origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(float x, float y, float w, float h) : origin(x, y), size(w, h) {}

    void setRect(float x, float y, float w, float h)
    {
        origin.x = x;
        origin.y = y;
        size.width = w;
        size.height = h;
    }

    float getMinX() const { return origin.x; }
    float getMaxX() const { return origin.x + size.width; }
    float getMinY() const { return origin.y; }
    float getMaxY() const { return origin.y + size.height; }

    // Origin and size components within FLT_EPSILON (strictly).
    bool equals(const Rect& r) const;
    // The edges belong to the rectangle.
    bool containsPoint(const Vec2& p) const;
    // Rectangles that only touch intersect.
    bool intersectsRect(const Rect& r) const;

    static const Rect ZERO;
};

inline constexpr Rect Rect::ZERO{};

// Malformed text gives the zero value. Numbers are read like atof: leading
// white space skipped, trailing garbage ignored, no number reads as 0.
Vec2 PointFromString(const std::string& str);
Size SizeFromString(const std::string& str);
Rect RectFromString(const std::string& str);

} // namespace kite
