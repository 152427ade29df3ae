/*
 * Applies, combines and inverts 2D transforms held as six floats, and converts them to and from
 * 4x4 arrays. Rectangles go through corner by corner and come back as the upright box around the
 * result, so a rotated one usually grows. Order matters when combining: Translate and Rotate put
 * the new step before the existing transform, while Concat runs its first argument first.
 */
#include "kite/foundation/AffineTransform.h"

#include <algorithm>
#include <cmath>

namespace kite {

Vec2 PointApplyAffineTransform(const Vec2& point, const AffineTransform& t)
{
    Vec2 p;
    // A product of two floats fits a double exactly, so rounding is left to the sums and the final
    // cast.
    p.x = static_cast<float>(static_cast<double>(t.a) * point.x + static_cast<double>(t.c) * point.y + t.tx);
    p.y = static_cast<float>(static_cast<double>(t.b) * point.x + static_cast<double>(t.d) * point.y + t.ty);
    return p;
}

Vec2 PointApplyTransform(const Vec2& point, const Mat4& transform)
{
    Vec3 v(point.x, point.y, 0.0f);
    transform.transformPoint(&v);
    return Vec2(v.x, v.y);
}

namespace {

// Takes the extremes of all four points, so width and height don't turn negative when a transform
// mirrors. Scaling x by -1 sends a rectangle from 0 to 10 to x = -10 with width 10.
Rect boundingRect(const Vec2& tl, const Vec2& tr, const Vec2& bl, const Vec2& br)
{
    const float minX = std::min(std::min(tl.x, tr.x), std::min(bl.x, br.x));
    const float maxX = std::max(std::max(tl.x, tr.x), std::max(bl.x, br.x));
    const float minY = std::min(std::min(tl.y, tr.y), std::min(bl.y, br.y));
    const float maxY = std::max(std::max(tl.y, tr.y), std::max(bl.y, br.y));
    return Rect(minX, minY, maxX - minX, maxY - minY);
}

} // namespace

Rect RectApplyAffineTransform(const Rect& rect, const AffineTransform& anAffineTransform)
{
    const float top = rect.getMinY();
    const float left = rect.getMinX();
    const float right = rect.getMaxX();
    const float bottom = rect.getMaxY();

    const Vec2 topLeft = PointApplyAffineTransform(Vec2(left, top), anAffineTransform);
    const Vec2 topRight = PointApplyAffineTransform(Vec2(right, top), anAffineTransform);
    const Vec2 bottomLeft = PointApplyAffineTransform(Vec2(left, bottom), anAffineTransform);
    const Vec2 bottomRight = PointApplyAffineTransform(Vec2(right, bottom), anAffineTransform);
    return boundingRect(topLeft, topRight, bottomLeft, bottomRight);
}

Rect RectApplyTransform(const Rect& rect, const Mat4& transform)
{
    const float top = rect.getMinY();
    const float left = rect.getMinX();
    const float right = rect.getMaxX();
    const float bottom = rect.getMaxY();

    Vec3 topLeft(left, top, 0.0f);
    Vec3 topRight(right, top, 0.0f);
    Vec3 bottomLeft(left, bottom, 0.0f);
    Vec3 bottomRight(right, bottom, 0.0f);
    transform.transformPoint(&topLeft);
    transform.transformPoint(&topRight);
    transform.transformPoint(&bottomLeft);
    transform.transformPoint(&bottomRight);
    return boundingRect(Vec2(topLeft.x, topLeft.y), Vec2(topRight.x, topRight.y),
                        Vec2(bottomLeft.x, bottomLeft.y), Vec2(bottomRight.x, bottomRight.y));
}

AffineTransform AffineTransformTranslate(const AffineTransform& t, float tx, float ty)
{
    // The shift passes through t's own scale and rotation: if t doubles, a shift of 10 adds 20 to
    // tx.
    return {t.a, t.b, t.c, t.d, t.tx + t.a * tx + t.c * ty, t.ty + t.b * tx + t.d * ty};
}

AffineTransform AffineTransformRotate(const AffineTransform& t, float angle)
{
    const float s = std::sin(angle);
    const float co = std::cos(angle);
    // The turn about the origin happens before t, so tx and ty stay as they are. At a quarter turn
    // the identity becomes a = 0, b = 1, c = -1, d = 0, which sends (1, 0) to (0, 1).
    return {t.a * co + t.c * s, t.b * co + t.d * s, t.c * co - t.a * s, t.d * co - t.b * s, t.tx, t.ty};
}

AffineTransform AffineTransformConcat(const AffineTransform& t1, const AffineTransform& t2)
{
    // The offset of t1 goes through t2 as well. A shift of 10 followed by doubling gives tx = 20;
    // the other way round it stays 10.
    return {t1.a * t2.a + t1.b * t2.c, t1.a * t2.b + t1.b * t2.d,
            t1.c * t2.a + t1.d * t2.c, t1.c * t2.b + t1.d * t2.d,
            t1.tx * t2.a + t1.ty * t2.c + t2.tx, t1.tx * t2.b + t1.ty * t2.d + t2.ty};
}

AffineTransform AffineTransformInvert(const AffineTransform& t)
{
    // Holds the reciprocal of the determinant. For a doubling with tx = 10 it is 0.25, which gives
    // a = 0.5 and tx = -5, so 10 maps back to 0.
    const float determinant = 1.0f / (t.a * t.d - t.b * t.c);
    return {determinant * t.d, -determinant * t.b, -determinant * t.c, determinant * t.a,
            determinant * (t.c * t.ty - t.d * t.tx), determinant * (t.b * t.tx - t.a * t.ty)};
}

Mat4 TransformConcat(const Mat4& t1, const Mat4& t2)
{
    Mat4 result(t1);
    result.multiply(t2);
    return result;
}

void CGAffineToGL(const AffineTransform& t, float* m)
{
    // m needs room for 16 floats. Columns 0 and 1 take (a, b) and (c, d), column 3 the
    // translation; the ones at 10 and 15 leave z and w unchanged.
    m[2] = m[3] = m[6] = m[7] = m[8] = m[9] = m[11] = m[14] = 0.0f;
    m[10] = m[15] = 1.0f;
    m[0] = t.a;
    m[4] = t.c;
    m[12] = t.tx;
    m[1] = t.b;
    m[5] = t.d;
    m[13] = t.ty;
}

void GLToCGAffine(const float* m, AffineTransform* t)
{
    // Reads six entries and drops the rest, so only a matrix without depth or perspective survives
    // the round trip.
    t->a = m[0];
    t->c = m[4];
    t->tx = m[12];
    t->b = m[1];
    t->d = m[5];
    t->ty = m[13];
}

} // namespace kite
