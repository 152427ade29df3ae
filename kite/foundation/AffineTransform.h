#pragma once
// 2D affine transform and the functions that apply and combine transforms.

#include "kite/foundation/Geometry.h"
#include "kite/foundation/Mat4.h"
#include "kite/foundation/Vec2.h"

namespace kite {

// Maps (x, y) to (a*x + c*y + tx, b*x + d*y + ty).
struct AffineTransform {
    float a, b, c, d;
    float tx, ty;
};

// Computed in double precision and rounded to float at the end.
Vec2 PointApplyAffineTransform(const Vec2& point, const AffineTransform& t);
// (x, y, 0) transformed as a point (w = 1); the result's x and y.
Vec2 PointApplyTransform(const Vec2& point, const Mat4& transform);
// The bounding rectangle of the four transformed corners.
Rect RectApplyAffineTransform(const Rect& rect, const AffineTransform& anAffineTransform);
Rect RectApplyTransform(const Rect& rect, const Mat4& transform);

AffineTransform AffineTransformTranslate(const AffineTransform& t, float tx, float ty);
// angle in radians.
AffineTransform AffineTransformRotate(const AffineTransform& t, float angle);
// t1 applied first, then t2.
AffineTransform AffineTransformConcat(const AffineTransform& t1, const AffineTransform& t2);
// A singular transform yields infinities or NaN.
AffineTransform AffineTransformInvert(const AffineTransform& t);

// t1 x t2.
Mat4 TransformConcat(const Mat4& t1, const Mat4& t2);

// Conversions between the affine form and a column-major 4x4 array.
void CGAffineToGL(const AffineTransform& t, float* m);
void GLToCGAffine(const float* m, AffineTransform* t);

} // namespace kite
