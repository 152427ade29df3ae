/*
 * Checks vectors, matrices, rectangles, affine transforms, line strips and clamped casts against
 * numbers worked out by hand. Matrix products are compared exactly with a plain scalar reference,
 * while results that went through trigonometry or an inversion get a small tolerance. Where a call
 * must leave its output alone, the output is first filled with a recognisable value and checked
 * afterwards. The tests share only constant matrices and stateless helpers, so they can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <string>

#include "kite/foundation/AffineTransform.h"
#include "kite/foundation/ClampedCast.h"
#include "kite/foundation/Geometry.h"
#include "kite/foundation/Mat4.h"
#include "kite/foundation/MathBase.h"
#include "kite/foundation/Vec2.h"
#include "kite/foundation/Vec3.h"
#include "kite/foundation/Vec4.h"
#include "kite/foundation/VertexLine.h"

using namespace kite;

namespace {

// Column j of the product is sum over k of (column k of a) * b[4j + k], summed
// left to right: the reference for the vectorised product.
Mat4 referenceProduct(const Mat4& a, const Mat4& b)
{
    // The start value does not matter, since the loops overwrite all sixteen elements.
    Mat4 r;
    for (int j = 0; j < 4; ++j) {
        for (int row = 0; row < 4; ++row) {
            float s = a.m[row] * b.m[4 * j];
            // Keep the additions in this order. Float addition is not associative, so another
            // grouping could change the last bits and fail the exact comparison.
            s = s + a.m[4 + row] * b.m[4 * j + 1];
            s = s + a.m[8 + row] * b.m[4 * j + 2];
            s = s + a.m[12 + row] * b.m[4 * j + 3];
            r.m[4 * j + row] = s;
        }
    }
    return r;
}

// Exact float comparison with no tolerance: it suits results that must round identically, and a
// NaN element fails even against itself. EXPECT rather than ASSERT lets one run list every
// differing element.
void expectSameMatrix(const Mat4& a, const Mat4& b)
{
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(a.m[i], b.m[i]) << "element " << i;
    }
}

// The tolerance is absolute and applies to each element separately, so it has to be chosen for the
// size of the numbers compared.
void expectNearMatrix(const Mat4& a, const Mat4& b, float tol)
{
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(a.m[i], b.m[i], tol) << "element " << i;
    }
}

// The arguments are written row by row. The last row is not 0, 0, 0, 1, so a product that took a
// shortcut for affine matrices would differ from the reference.
const Mat4 kA(1.5f, -2.0f, 0.25f, 3.0f,
              0.5f, 4.0f, -1.0f, 2.0f,
              -3.0f, 0.75f, 2.5f, -1.0f,
              0.1f, 0.2f, 0.3f, 1.0f);
const Mat4 kB(0.3f, 1.0f, -2.0f, 7.0f,
              2.0f, -0.5f, 1.25f, -3.0f,
              1.0f, 1.0f, 1.0f, 0.5f,
              -0.4f, 0.6f, 0.8f, 2.0f);

} // namespace

TEST(Vec2Test, NormalisationAndTolerance)
{
    // The length is 5, giving 3/5 and 4/5.
    const Vec2 n = Vec2(3, 4).getNormalized();
    EXPECT_FLOAT_EQ(n.x, 0.6f);
    EXPECT_FLOAT_EQ(n.y, 0.8f);
    // A zero vector stays zero instead of turning into NaN through 0/0.
    const Vec2 zero = Vec2(0, 0).getNormalized();
    EXPECT_EQ(zero.x, 0.0f);
    EXPECT_EQ(zero.y, 0.0f);
    // Below MATH_TOLERANCE nothing is divided.
    const Vec2 tiny = Vec2(1e-38f, 0).getNormalized();
    // Dividing by the length would have given about 1, or infinity if the square underflowed to 0,
    // so the unchanged value proves that the division was skipped.
    EXPECT_EQ(tiny.x, 1e-38f);

    // FLT_EPSILON is about 1.192e-7, so 1e-7 is just inside the tolerance and 1.2e-7 just outside.
    EXPECT_TRUE(Vec2(0, 0).equals(Vec2(1e-7f, 0)));
    EXPECT_FALSE(Vec2(0, 0).equals(Vec2(1.2e-7f, 0)));
    EXPECT_FALSE(Vec2(0, 0).equals(Vec2(0, FLT_EPSILON)));  // strictly less
    EXPECT_TRUE(Vec2(5, 5).equals(Vec2(5, 5)));

    // The pivot is (1, 1): the offset (1, 0) turns a quarter to (0, 1), and adding the pivot back
    // gives (1, 2).
    const Vec2 r = Vec2(2, 1).rotateByAngle(Vec2(1, 1), static_cast<float>(M_PI / 2));
    EXPECT_NEAR(r.x, 1.0f, 1e-6f);
    EXPECT_NEAR(r.y, 2.0f, 1e-6f);

    // (1, 2) + (6, 8) is (7, 10), and subtracting (-1, -1) gives (8, 11). Small whole numbers are
    // exact in float, so plain equality holds.
    const Vec2 sum = Vec2(1, 2) + Vec2(3, 4) * 2.0f - (-Vec2(1, 1));
    EXPECT_EQ(sum.x, 8.0f);
    EXPECT_EQ(sum.y, 11.0f);
}

TEST(Vec2Test, LineIntersection)
{
    // Start values that none of the lines below would yield, so a write by a refused call shows
    // up.
    float s = -7.0f, t = -7.0f;
    // Degenerate first or second line, and parallel lines: S and T untouched.
    EXPECT_FALSE(Vec2::isLineIntersect(Vec2(1, 1), Vec2(1, 1), Vec2(0, 0), Vec2(1, 0), &s, &t));
    EXPECT_FALSE(Vec2::isLineIntersect(Vec2(0, 0), Vec2(1, 0), Vec2(2, 2), Vec2(2, 2), &s, &t));
    EXPECT_FALSE(Vec2::isLineIntersect(Vec2(0, 0), Vec2(1, 1), Vec2(0, 1), Vec2(1, 2), &s, &t));
    EXPECT_EQ(s, -7.0f);
    EXPECT_EQ(t, -7.0f);

    // Crossing outside both segments still reports the line parameters.
    ASSERT_TRUE(Vec2::isLineIntersect(Vec2(0, 0), Vec2(2, 0), Vec2(3, -1), Vec2(3, 1), &s, &t));
    // The lines meet at (3, 0). That is 1.5 times the way from (0, 0) to (2, 0), past the end of
    // the first segment, and halfway from (3, -1) to (3, 1). A caller who wants segments to cross
    // must check that both values lie in 0 to 1.
    EXPECT_FLOAT_EQ(s, 1.5f);
    EXPECT_FLOAT_EQ(t, 0.5f);
    // The two outputs may be omitted when only the yes or no answer matters.
    EXPECT_TRUE(Vec2::isLineIntersect(Vec2(0, 0), Vec2(2, 0), Vec2(3, -1), Vec2(3, 1)));
}

TEST(Vec3Test, CrossNormalizeAliasing)
{
    Vec3 u(1, 0, 0);
    Vec3 v(0, 1, 0);
    // All three components must be computed before any is stored. Writing x = 0 into u first would
    // make z come out as 0*1 - 0*0 = 0 instead of 1.
    Vec3::cross(u, v, &u);  // result written over an operand
    EXPECT_EQ(u.x, 0.0f);
    EXPECT_EQ(u.y, 0.0f);
    EXPECT_EQ(u.z, 1.0f);

    Vec3 w(0, 3, 4);
    w.normalize();
    EXPECT_FLOAT_EQ(w.y, 0.6f);
    EXPECT_FLOAT_EQ(w.z, 0.8f);
    Vec3 z;
    // Normalising the zero vector in place must leave it zero, with no NaN.
    z.normalize();
    EXPECT_EQ(z.x, 0.0f);
    EXPECT_EQ(Vec3(1, 2, 3).dot(Vec3(4, 5, 6)), 32.0f);
}

TEST(Mat4Test, LayoutIsColumnMajor)
{
    const Mat4 rows(1, 2, 3, 4,
                    5, 6, 7, 8,
                    9, 10, 11, 12,
                    13, 14, 15, 16);
    // The element at row r, column c is stored at m[4c + r]: the 2, in row 0 and column 1, lands
    // at index 4.
    const float expected[16] = {1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16};
    EXPECT_EQ(0, std::memcmp(rows.m, expected, sizeof(expected)));
    // The array constructor takes values in storage order, column by column, unlike the
    // sixteen-argument one, which takes rows. Mixing them up transposes the matrix.
    expectSameMatrix(Mat4(expected), rows);
    expectSameMatrix(Mat4(), Mat4::IDENTITY);

    Mat4 t;
    Mat4::createTranslation(5, 6, 7, &t);
    // The translation is the fourth column, so it occupies indices 12 to 14.
    EXPECT_EQ(t.m[12], 5.0f);
    EXPECT_EQ(t.m[13], 6.0f);
    EXPECT_EQ(t.m[14], 7.0f);
    Vec3 p(1, 2, 3);
    // A point is transformed with w = 1 and so picks up the translation: 1 + 5 = 6.
    t.transformPoint(&p);
    EXPECT_EQ(p.x, 6.0f);
    EXPECT_EQ(p.y, 8.0f);
    EXPECT_EQ(p.z, 10.0f);
    Vec3 dir;
    t.transformVector(1, 2, 3, 0, &dir);  // w = 0 ignores the translation
    EXPECT_EQ(dir.x, 1.0f);
    EXPECT_EQ(dir.z, 3.0f);
}

TEST(Mat4Test, ProductMatchesReferenceAndAllowsAliasing)
{
    const Mat4 expected = referenceProduct(kA, kB);

    Mat4 dst;
    Mat4::multiply(kA, kB, &dst);
    // Exact equality ties the product to the reference's rounding as well as to its formula.
    expectSameMatrix(dst, expected);
    expectSameMatrix(kA * kB, expected);
    expectSameMatrix(TransformConcat(kA, kB), expected);

    Mat4 first = kA;
    // The destination may be the left operand, the right one or, as further down, both. The
    // product must therefore have read what it needs before storing over it.
    Mat4::multiply(first, kB, &first);
    expectSameMatrix(first, expected);

    Mat4 second = kB;
    Mat4::multiply(kA, second, &second);
    expectSameMatrix(second, expected);

    Mat4 inPlace = kA;
    inPlace.multiply(kB);
    expectSameMatrix(inPlace, expected);

    Mat4 square = kA;
    // The hardest aliasing case: both inputs and the output are one object, so an early store
    // would spoil both factors.
    Mat4::multiply(square, square, &square);
    expectSameMatrix(square, referenceProduct(kA, kA));

    // Order matters: translating then scaling differs from the reverse.
    Mat4 translate;
    Mat4::createTranslation(10, 0, 0, &translate);
    const Mat4 scale(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1);
    // Vectors are columns, so the right-hand factor acts first. Scaling first leaves the offset at
    // 10; translating first lets the scale double it to 20.
    EXPECT_EQ((translate * scale).m[12], 10.0f);
    EXPECT_EQ((scale * translate).m[12], 20.0f);
}

TEST(Mat4Test, TransformVec4IsTheFullProduct)
{
    Vec4 v(1, -2, 3, 0.5f);
    Vec4 out;
    // With w = 0.5 half of the last column is added. For x that is 1.5 + 4 + 0.75 + 1.5 = 7.75.
    kA.transformVector(v, &out);
    const float in[4] = {v.x, v.y, v.z, v.w};
    float ref[4];
    for (int row = 0; row < 4; ++row) {
        float s = kA.m[row] * in[0];
        s = s + kA.m[4 + row] * in[1];
        s = s + kA.m[8 + row] * in[2];
        s = s + kA.m[12 + row] * in[3];
        ref[row] = s;
    }
    EXPECT_EQ(out.x, ref[0]);
    EXPECT_EQ(out.y, ref[1]);
    EXPECT_EQ(out.z, ref[2]);
    EXPECT_EQ(out.w, ref[3]);
    // Here the output is also the input. The reference stays valid because it was computed from
    // the copy in the array, not from v.
    kA.transformVector(&v);  // in place
    EXPECT_EQ(v.x, ref[0]);
    EXPECT_EQ(v.w, ref[3]);
}

TEST(Mat4Test, InverseRoundTripAndSingular)
{
    Mat4 inv = kA;
    ASSERT_TRUE(inv.inverse());
    // Checked from both sides, with a tolerance because the inverse is rounded.
    expectNearMatrix(kA * inv, Mat4::IDENTITY, 1e-5f);
    expectNearMatrix(inv * kA, Mat4::IDENTITY, 1e-5f);
    // The copying form leaves kA alone and must agree exactly with the in-place form.
    expectSameMatrix(kA.getInversed(), inv);

    Mat4 tr;
    Mat4::createTranslation(3, -4, 5, &tr);
    Vec3 p(1, 1, 1);
    tr.transformPoint(&p);
    // The point goes from (1, 1, 1) to (4, -3, 6) and back.
    tr.getInversed().transformPoint(&p);
    EXPECT_FLOAT_EQ(p.x, 1.0f);
    EXPECT_FLOAT_EQ(p.y, 1.0f);
    EXPECT_FLOAT_EQ(p.z, 1.0f);

    // Determinant 1e-38, at or below MATH_TOLERANCE: refused, nothing changes.
    const Mat4 tiny(1e-38f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    Mat4 copy = tiny;
    EXPECT_FALSE(copy.inverse());
    expectSameMatrix(copy, tiny);
    // The copying form returns the matrix unchanged when it cannot be inverted and gives no
    // signal. Code that must know has to call inverse() and test its result.
    expectSameMatrix(tiny.getInversed(), tiny);

    Mat4 zeroRow = kA;
    // These four indices are row 1 in column-major storage. Every term of the determinant has a
    // factor from that row, so it is zero.
    zeroRow.m[1] = zeroRow.m[5] = zeroRow.m[9] = zeroRow.m[13] = 0.0f;
    EXPECT_FALSE(zeroRow.inverse());
}

TEST(Mat4Test, Projections)
{
    // A field of view of 0 or 180 degrees has no tangent: dst untouched.
    for (float fov : {0.0f, 180.0f, 360.0f}) {
        // Starting from kA, which resembles no projection, makes any write to dst visible. The
        // angle 360 is included because its half, 180 degrees, has a zero sine just as 0 does.
        Mat4 dst = kA;
        Mat4::createPerspective(fov, 1.5f, 1.0f, 100.0f, &dst);
        expectSameMatrix(dst, kA);
    }
    Mat4 persp;
    // Half of 90 degrees has tangent 1, so the y scale is 1, and the aspect 2 halves the x scale.
    // With near 1 and far 3, m[10] is -(3 + 1)/(3 - 1) = -2 and m[14] is -2*3*1/(3 - 1) = -3.
    // Depth z = -1 then maps to (2 - 3)/1 = -1 and z = -3 to (6 - 3)/3 = 1.
    Mat4::createPerspective(90.0f, 2.0f, 1.0f, 3.0f, &persp);
    EXPECT_NEAR(persp.m[5], 1.0f, 1e-6f);
    EXPECT_NEAR(persp.m[0], 0.5f, 1e-6f);
    EXPECT_EQ(persp.m[10], -2.0f);
    EXPECT_EQ(persp.m[11], -1.0f);
    EXPECT_EQ(persp.m[14], -3.0f);
    EXPECT_EQ(persp.m[15], 0.0f);

    Mat4 ortho;
    // The given box maps to -1 to 1 on each axis, so its upper right corner goes to (1, 1) and its
    // origin to (-1, -1).
    Mat4::createOrthographicOffCenter(0, 1136, 0, 640, -1024, 1024, &ortho);
    Vec3 corner(1136, 640, 0);
    ortho.transformPoint(&corner);
    EXPECT_FLOAT_EQ(corner.x, 1.0f);
    EXPECT_FLOAT_EQ(corner.y, 1.0f);
    Vec3 origin(0, 0, 0);
    ortho.transformPoint(&origin);
    EXPECT_FLOAT_EQ(origin.x, -1.0f);
    EXPECT_FLOAT_EQ(origin.y, -1.0f);

    Mat4 view;
    // The up vector has length 2 on purpose: the result must still have unit axes. An eye at z =
    // 10 looking at the origin leaves just a shift of -10 along z.
    Mat4::createLookAt(Vec3(0, 0, 10), Vec3(0, 0, 0), Vec3(0, 2, 0), &view);
    expectNearMatrix(view, Mat4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -10, 0, 0, 0, 1), 1e-6f);

    Mat4 rx, ry;
    Mat4::createRotationX(static_cast<float>(M_PI / 2), &rx);
    Vec3 y(0, 1, 0);
    rx.transformPoint(&y);  // y axis turns onto +z
    EXPECT_NEAR(y.z, 1.0f, 1e-6f);
    EXPECT_NEAR(y.y, 0.0f, 1e-6f);
    Mat4::createRotationY(static_cast<float>(M_PI / 2), &ry);
    Vec3 z(0, 0, 1);
    ry.transformPoint(&z);  // z axis turns onto +x
    EXPECT_NEAR(z.x, 1.0f, 1e-6f);
}

TEST(GeometryTest, RectEdgesAndTolerance)
{
    const Rect r(0, 0, 10, 10);
    struct PointCase { Vec2 p; bool inside; };
    const PointCase points[] = {
        {{0, 0}, true}, {{10, 10}, true}, {{10, 0}, true}, {{5, 5}, true},
        {{10.001f, 5}, false}, {{-0.001f, 5}, false}, {{5, 10.001f}, false},
    };
    // All edges belong to the rectangle, the far ones included, so a point on a border shared by
    // two rectangles is inside both.
    for (const auto& c : points) {
        EXPECT_EQ(r.containsPoint(c.p), c.inside) << c.p.x << "," << c.p.y;
    }

    struct RectCase { Rect other; bool hit; };
    const RectCase rects[] = {
        {Rect(10, 0, 5, 5), true},      // touching on the right edge
        {Rect(0, 10, 5, 5), true},      // touching on the top edge
        {Rect(-5, -5, 5, 5), true},     // touching at a corner
        {Rect(10.5f, 0, 5, 5), false},
        {Rect(0, -5.5f, 5, 5), false},
        {Rect(2, 2, 1, 1), true},       // contained
        {Rect(-1, -1, 20, 20), true},   // containing
    };
    for (const auto& c : rects) {
        EXPECT_EQ(r.intersectsRect(c.other), c.hit) << c.other.origin.x << "," << c.other.origin.y;
        // The answer must not depend on which rectangle asks.
        EXPECT_EQ(c.other.intersectsRect(r), c.hit);
    }

    // The tolerance is absolute: one step above 10 is already too far.
    EXPECT_TRUE(r.equals(Rect(1e-7f, -1e-7f, 10, 10)));
    // The next float above 10 is about 9.5e-7 away, some eight times the tolerance, so at this
    // size the widths must match exactly to pass.
    EXPECT_FALSE(r.equals(Rect(0, 0, 10, std::nextafter(10.0f, 11.0f))));
    EXPECT_FALSE(r.equals(Rect(0, 2e-7f, 10, 10)));
    EXPECT_TRUE(Rect(0, 0, 1e-7f, 0).equals(Rect::ZERO));
    EXPECT_TRUE(Size(1e-7f, 0).equals(Size::ZERO));
    EXPECT_FALSE(Size(0, 0).equals(Size(FLT_EPSILON, 0)));
    EXPECT_TRUE((Size(1, 2) + Size(3, 4) - Size(1, 1)).equals(Size(3, 5)));
    EXPECT_TRUE((Size(1, 2) * 3.0f).equals(Size(3, 6)));
    // The right edge is 1 + (-3) = -2, left of the origin: the size is not normalised.
    EXPECT_EQ(Rect(1, 2, -3, 4).getMaxX(), -2.0f);  // negative sizes are kept
}

TEST(GeometryTest, TextForms)
{
    struct PointCase { const char* text; float x, y; };
    // Text outside the braces is ignored and a number may have trailing characters, but a pair of
    // the wrong shape is refused whole: "{1,}" gives (0, 0), not (1, 0). A caller cannot tell a
    // refused text from a real "{0,0}".
    const PointCase points[] = {
        {"{3.5, -2}", 3.5f, -2.0f},
        {"x{1,2}y", 1.0f, 2.0f},
        {"{ 7 ,8garbage}", 7.0f, 8.0f},
        {"{a,b}", 0.0f, 0.0f},          // well-formed, numbers read as 0
        {"{1,2,3}", 0.0f, 0.0f},
        {"{1,}", 0.0f, 0.0f},
        {"{,1}", 0.0f, 0.0f},
        {"{}", 0.0f, 0.0f},
        {"{1 2}", 0.0f, 0.0f},
        {"}1,2{", 0.0f, 0.0f},
        {"{{1,2}}", 0.0f, 0.0f},
        {"{1,2", 0.0f, 0.0f},
        {"1,2}", 0.0f, 0.0f},
        {"", 0.0f, 0.0f},
    };
    for (const auto& c : points) {
        const Vec2 p = PointFromString(c.text);
        EXPECT_EQ(p.x, c.x) << c.text;
        EXPECT_EQ(p.y, c.y) << c.text;
        // Sizes follow the same rules as points, so one table serves both.
        const Size s = SizeFromString(c.text);
        EXPECT_EQ(s.width, c.x) << c.text;
        EXPECT_EQ(s.height, c.y) << c.text;
    }

    struct RectCase { const char* text; Rect expected; };
    // A fault in either part discards the whole rectangle: in "{{0,0},{10}}" the valid origin does
    // not survive on its own.
    const RectCase rects[] = {
        {"{{0,0},{10,20}}", Rect(0, 0, 10, 20)},
        {"{{1.5, -2}, {3, 4}} trailing", Rect(1.5f, -2, 3, 4)},
        {"{{0,0},{10,20}", Rect::ZERO},   // last brace missing
        {"{{0,0}{10,20}}", Rect::ZERO},   // no comma between the parts
        {"{{0,0},{10}}", Rect::ZERO},
        {"{{0,0,1},{10,20}}", Rect::ZERO},
        {"{0,0,10,20}", Rect::ZERO},
        {"}}}{{0,0},{1,1}}", Rect::ZERO},  // closing braces before the opening one
        {"{{0,0},{10,20},{30,40}}", Rect(0, 0, 10, 20)},  // only the first pair of each part counts
        {"", Rect::ZERO},
        {"{", Rect::ZERO},
        {"}}}", Rect::ZERO},
    };
    for (const auto& c : rects) {
        const Rect r = RectFromString(c.text);
        // Fields are compared one by one and exactly, since equals() would let small differences
        // through.
        EXPECT_EQ(r.origin.x, c.expected.origin.x) << c.text;
        EXPECT_EQ(r.origin.y, c.expected.origin.y) << c.text;
        EXPECT_EQ(r.size.width, c.expected.size.width) << c.text;
        EXPECT_EQ(r.size.height, c.expected.size.height) << c.text;
    }
}

TEST(MathBaseTest, NextPowerOfTwo)
{
    struct Case { int in; int out; };
    const Case cases[] = {
        {0, 0}, {1, 1}, {2, 2}, {3, 4}, {513, 1024}, {1024, 1024}, {1025, 2048},
        {1 << 30, 1 << 30},
        {(1 << 30) + 1, 0},   // 2^31 does not fit an int
        {INT_MAX, 0},
        {-1, 0}, {-1024, 0}, {INT_MIN, 0},
    };
    for (const auto& c : cases) {
        // An exact power is returned as it is and other positive values go up, 513 to 1024. Zero
        // means that there is no answer: for negative input, or when the next power exceeds an
        // int.
        EXPECT_EQ(ktNextPOT(c.in), c.out) << c.in;
    }
    for (int shift = 0; shift <= 30; ++shift) {
        EXPECT_EQ(ktNextPOT(1 << shift), 1 << shift);
        // One below a power rounds up to it only from 4 on: for shift 1 the value is 1, already a
        // power, and for shift 0 it is 0.
        if (shift >= 2) {
            EXPECT_EQ(ktNextPOT((1 << shift) - 1), 1 << shift);
        }
    }
}

TEST(AffineTransformTest, ConcatInvertAndApply)
{
    const AffineTransform identity{1, 0, 0, 1, 0, 0};
    const AffineTransform scale{2, 0, 0, 3, 0, 0};
    const AffineTransform move = AffineTransformTranslate(identity, 10, 20);

    // Concat(t1, t2) applies t1 first.
    const Vec2 p = PointApplyAffineTransform(Vec2(1, 1), AffineTransformConcat(scale, move));
    // Scaling gives (2, 3), and the move then gives (12, 23). In the other order (11, 21) is
    // scaled to (22, 63). This is the reverse of the Mat4 product, where the right-hand factor
    // acts first.
    EXPECT_EQ(p.x, 12.0f);
    EXPECT_EQ(p.y, 23.0f);
    const Vec2 q = PointApplyAffineTransform(Vec2(1, 1), AffineTransformConcat(move, scale));
    EXPECT_EQ(q.x, 22.0f);
    EXPECT_EQ(q.y, 63.0f);

    // Translate and rotate act in the transform's own space.
    const AffineTransform scaledMove = AffineTransformTranslate(scale, 1, 1);
    // The move by (1, 1) passes through the existing scale of 2 and 3 and so becomes (2, 3).
    EXPECT_EQ(scaledMove.tx, 2.0f);
    EXPECT_EQ(scaledMove.ty, 3.0f);
    const AffineTransform quarter = AffineTransformRotate(identity, static_cast<float>(M_PI / 2));
    const Vec2 turned = PointApplyAffineTransform(Vec2(1, 0), quarter);
    EXPECT_NEAR(turned.x, 0.0f, 1e-6f);
    EXPECT_NEAR(turned.y, 1.0f, 1e-6f);

    // Rotation combined with an uneven scale makes the four linear terms differ, so swapping two
    // of them by mistake would be noticed.
    const AffineTransform t = AffineTransformConcat(AffineTransformRotate(scale, 0.7f), move);
    const AffineTransform roundTrip = AffineTransformConcat(t, AffineTransformInvert(t));
    EXPECT_NEAR(roundTrip.a, 1.0f, 1e-6f);
    EXPECT_NEAR(roundTrip.b, 0.0f, 1e-6f);
    EXPECT_NEAR(roundTrip.c, 0.0f, 1e-6f);
    EXPECT_NEAR(roundTrip.d, 1.0f, 1e-6f);
    // The offsets get a wider tolerance because their rounding error grows with the translation of
    // 10 and 20.
    EXPECT_NEAR(roundTrip.tx, 0.0f, 1e-5f);
    EXPECT_NEAR(roundTrip.ty, 0.0f, 1e-5f);

    // Singular: no check, the division gives non-finite values.
    const AffineTransform flat = AffineTransformInvert(AffineTransform{1, 2, 2, 4, 0, 0});
    // The determinant is 1*4 - 2*2 = 0. Callers must rule out such transforms themselves.
    EXPECT_FALSE(std::isfinite(flat.a));

    // The 4x4 form transforms points the same way, and converts back.
    float m[16];
    // Fills the array with huge floats, so an element that the conversion failed to write would
    // stand out in the checks below.
    std::memset(m, 0x7f, sizeof(m));
    CGAffineToGL(t, m);
    const Mat4 mat(m);
    EXPECT_EQ(mat.m[10], 1.0f);
    EXPECT_EQ(mat.m[15], 1.0f);
    EXPECT_EQ(mat.m[3], 0.0f);
    EXPECT_EQ(mat.m[14], 0.0f);
    const Vec2 viaAffine = PointApplyAffineTransform(Vec2(3, -4), t);
    const Vec2 viaMatrix = PointApplyTransform(Vec2(3, -4), mat);
    EXPECT_NEAR(viaAffine.x, viaMatrix.x, 1e-5f);
    EXPECT_NEAR(viaAffine.y, viaMatrix.y, 1e-5f);
    AffineTransform back{};
    GLToCGAffine(m, &back);
    // The values must come back bit for bit, which holds if they are copied and not recomputed.
    EXPECT_EQ(0, std::memcmp(&back, &t, sizeof(t)));
}

TEST(AffineTransformTest, RectBoundingBoxes)
{
    const AffineTransform quarter = AffineTransformRotate(AffineTransform{1, 0, 0, 1, 5, 0},
                                                          static_cast<float>(M_PI / 2));
    // The transform maps (x, y) to (5 - y, x). With y from 0 to 20, the box spans x from -15 to 5,
    // and with x from 0 to 10 it spans y from 0 to 10.
    const Rect box = RectApplyAffineTransform(Rect(0, 0, 10, 20), quarter);
    EXPECT_NEAR(box.origin.x, -15.0f, 1e-5f);
    EXPECT_NEAR(box.origin.y, 0.0f, 1e-5f);
    EXPECT_NEAR(box.size.width, 20.0f, 1e-5f);
    EXPECT_NEAR(box.size.height, 10.0f, 1e-5f);

    Mat4 rot;
    Mat4::createRotationY(static_cast<float>(M_PI), &rot);  // mirrors x
    // The x range 1 to 4 becomes -4 to -1. The origin must be the new minimum, so that the width
    // stays positive.
    const Rect mirrored = RectApplyTransform(Rect(1, 2, 3, 4), rot);
    EXPECT_NEAR(mirrored.origin.x, -4.0f, 1e-5f);
    EXPECT_NEAR(mirrored.origin.y, 2.0f, 1e-5f);
    EXPECT_NEAR(mirrored.size.width, 3.0f, 1e-5f);
    EXPECT_NEAR(mirrored.size.height, 4.0f, 1e-5f);
}

TEST(VertexLineTest, IntersectAndPolygon)
{
    float t = -1.0f;
    EXPECT_FALSE(ktVertexLineIntersect(0, 0, 0, 0, 0, 0, 1, 1, &t));
    EXPECT_FALSE(ktVertexLineIntersect(0, 0, 4, 0, 0, 1, 4, 1, &t));  // parallel
    EXPECT_EQ(t, -1.0f);
    ASSERT_TRUE(ktVertexLineIntersect(0, 0, 4, 0, 1, -1, 1, 1, &t));
    // The lines cross at (1, 0), a quarter of the way along the first line, which is the one t
    // measures.
    EXPECT_FLOAT_EQ(t, 0.25f);

    const Vec2 sentinel(-99, -99);
    // Each input point yields two vertices, so three points need room for six.
    Vec2 out[6] = {sentinel, sentinel, sentinel, sentinel, sentinel, sentinel};
    const Vec2 straight[3] = {Vec2(0, 0), Vec2(5, 0), Vec2(10, 0)};
    ktVertexLineToPolygon(straight, 2.0f, out, 0, 1);  // one point: nothing written
    ktVertexLineToPolygon(straight, 2.0f, out, 0, 0);
    for (const Vec2& v : out) {
        EXPECT_TRUE(v.equals(sentinel));
    }

    // A straight line: every pair sits one half stroke either side, perpendicular.
    ktVertexLineToPolygon(straight, 2.0f, out, 0, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(out[2 * i].x, straight[i].x, 1e-6f);
        EXPECT_NEAR(out[2 * i + 1].x, straight[i].x, 1e-6f);
        // The half stroke is 1, so the pair sits at y = 1 and y = -1. The absolute value leaves
        // open which side comes first.
        EXPECT_NEAR(std::fabs(out[2 * i].y - out[2 * i + 1].y), 2.0f, 1e-6f);
        EXPECT_NEAR(out[2 * i].y + out[2 * i + 1].y, 0.0f, 1e-6f);
    }
    // The strip does not twist: each side keeps the same sign along the line.
    EXPECT_EQ(out[0].y > 0, out[2].y > 0);
    EXPECT_EQ(out[2].y > 0, out[4].y > 0);

    // A right-angle corner: the joint vertex lies on the bisector.
    const Vec2 corner[3] = {Vec2(0, 0), Vec2(10, 0), Vec2(10, 10)};
    Vec2 bent[6];
    ktVertexLineToPolygon(corner, 2.0f, bent, 0, 3);
    const Vec2 offset = bent[2] - corner[1];
    EXPECT_NEAR(std::fabs(offset.x), std::fabs(offset.y), 1e-5f);
    // The joint stays half a stroke from the corner. It is not stretched to the mitre length of
    // about 1.414, so the line gets narrower at the bend.
    EXPECT_NEAR(offset.length(), 1.0f, 1e-5f);

    // With an offset, only the later points are written.
    Vec2 partial[6] = {sentinel, sentinel, sentinel, sentinel, sentinel, sentinel};
    // The offset is the index of the first point to write and the last argument counts points from
    // there: point 2 fills slots 4 and 5. A count of 1 writes nothing at offset 0, yet works here
    // because earlier points exist.
    ktVertexLineToPolygon(straight, 2.0f, partial, 2, 1);
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(partial[i].equals(sentinel)) << i;
    }
    EXPECT_NEAR(partial[4].x, 10.0f, 1e-6f);
}

TEST(ClampedCastTest, NaNGivesZeroAndOutOfRangeGivesTheNearestEnd)
{
    const double inf = HUGE_VAL;
    const double nan = std::nan("");
    struct Case {
        double value;
        int asInt;
        unsigned asUnsigned;
        uint8_t asByte;
        int16_t asShort;
    };
    // In C++ a plain cast of NaN or of a value outside the target's range is undefined, so these
    // rows pin down each end. Values in range are truncated towards zero: 255.9 gives 255 and -1.5
    // gives -1. The rows around 2147483648 show int already clamped while unsigned still holds the
    // value.
    const Case cases[] = {
        {nan, 0, 0, 0, 0},
        {-nan, 0, 0, 0, 0},
        {inf, INT_MAX, UINT_MAX, 255, INT16_MAX},
        {-inf, INT_MIN, 0, 0, INT16_MIN},
        {1e30, INT_MAX, UINT_MAX, 255, INT16_MAX},
        {-1e30, INT_MIN, 0, 0, INT16_MIN},
        {2147483647.5, INT_MAX, 2147483647u, 255, INT16_MAX},
        {2147483648.0, INT_MAX, 2147483648u, 255, INT16_MAX},
        {-2147483648.0, INT_MIN, 0, 0, INT16_MIN},
        {-2147483649.0, INT_MIN, 0, 0, INT16_MIN},
        {4294967296.0, INT_MAX, UINT_MAX, 255, INT16_MAX},
        {255.9, 255, 255, 255, 255},
        {256.0, 256, 256, 255, 256},
        {-0.9, 0, 0, 0, 0},
        {-1.5, -1, 0, 0, -1},
        {12.7, 12, 12, 12, 12},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(clampedCast<int>(c.value), c.asInt) << c.value;
        EXPECT_EQ(clampedCast<unsigned>(c.value), c.asUnsigned) << c.value;
        EXPECT_EQ(clampedCast<uint8_t>(c.value), c.asByte) << c.value;
        EXPECT_EQ(clampedCast<int16_t>(c.value), c.asShort) << c.value;
        // A float argument reaches the same ends.
        EXPECT_EQ(clampedCast<uint8_t>(static_cast<float>(c.value)), c.asByte) << c.value;
    }
    // The largest int64_t is about 9.22e18, so 9.3e18 lies just beyond either end.
    EXPECT_EQ(clampedCast<int64_t>(9.3e18), INT64_MAX);
    EXPECT_EQ(clampedCast<int64_t>(-9.3e18), INT64_MIN);
    // Halves round away from zero on both sides, where clampedCast would give 2 and -2.
    EXPECT_EQ(clampedRound<int>(2.5), 3);
    EXPECT_EQ(clampedRound<int>(-2.5), -3);
    EXPECT_EQ(clampedRound<uint8_t>(254.6f), 255);
    EXPECT_EQ(clampedRound<int>(nan), 0);
    // The cast must remain usable in constant expressions, or this line stops compiling.
    static_assert(clampedCast<uint8_t>(300.0f) == 255);
}
