/*
 * Builds view, projection, rotation and translation matrices and multiplies, inverts and applies
 * them, all on sixteen column-major floats. Vectors are columns on the right, so in a product the
 * right-hand matrix acts first. The static builders write through dst. Products and four-component
 * transforms go through the lane helpers, while inversion and the Vec3 transforms are plain scalar
 * code. Results are computed before they are stored wherever source and destination may be the
 * same object.
 */
#include "kite/foundation/Mat4.h"
#include "kite/foundation/MatrixLanes.h"

#include <cmath>
#include <cstring>

namespace kite {

using namespace lanes;

Mat4::Mat4(const float* mat)
{
    // Copies all sixteen floats, so mat must point to at least that many.
    std::memcpy(m, mat, sizeof(m));
}

void Mat4::createLookAt(const Vec3& eye, const Vec3& target, const Vec3& up, Mat4* dst)
{
    createLookAt(eye.x, eye.y, eye.z, target.x, target.y, target.z, up.x, up.y, up.z, dst);
}

void Mat4::createLookAt(float eyePositionX, float eyePositionY, float eyePositionZ,
                        float targetPositionX, float targetPositionY, float targetPositionZ,
                        float upX, float upY, float upZ, Mat4* dst)
{
    const Vec3 eye(eyePositionX, eyePositionY, eyePositionZ);
    const Vec3 target(targetPositionX, targetPositionY, targetPositionZ);
    Vec3 up(upX, upY, upZ);
    up.normalize();

    Vec3 zaxis;
    // The z axis points from the target back to the eye, so the view looks down negative z. With
    // the eye at (0, 0, 5), the target at the origin and up (0, 1, 0), the axes come out as x, y
    // and z themselves and m[14] is -5, which puts the target at z = -5.
    Vec3::subtract(eye, target, &zaxis);
    zaxis.normalize();

    Vec3 xaxis;
    Vec3::cross(up, zaxis, &xaxis);
    // Needed even though both inputs have unit length: their cross product is shorter than one
    // unless they are perpendicular.
    xaxis.normalize();

    Vec3 yaxis;
    Vec3::cross(zaxis, xaxis, &yaxis);
    yaxis.normalize();

    // The axes fill the rows of the upper 3x3, not its columns. That is the transpose, and so the
    // inverse, of the camera's own rotation.
    dst->m[0] = xaxis.x;
    dst->m[1] = yaxis.x;
    dst->m[2] = zaxis.x;
    dst->m[3] = 0.0f;

    dst->m[4] = xaxis.y;
    dst->m[5] = yaxis.y;
    dst->m[6] = zaxis.y;
    dst->m[7] = 0.0f;

    dst->m[8] = xaxis.z;
    dst->m[9] = yaxis.z;
    dst->m[10] = zaxis.z;
    dst->m[11] = 0.0f;

    // The eye is projected on each axis and negated, so that the eye itself lands on the origin.
    dst->m[12] = -xaxis.dot(eye);
    dst->m[13] = -yaxis.dot(eye);
    dst->m[14] = -zaxis.dot(eye);
    dst->m[15] = 1.0f;
}

void Mat4::createPerspective(float fieldOfView, float aspectRatio, float zNearPlane, float zFarPlane, Mat4* dst)
{
    const float halfPi = 1.57079632679489661923f;
    // Half the angle, in radians: 90 degrees gives a theta of about 0.785, a tangent of 1 and a
    // factor of 1.
    const float theta = fieldOfView * 0.0174532924f * 0.5f;
    // A multiple of 180 degrees has no finite tangent to divide by.
    if (std::fabs(std::fmod(static_cast<double>(theta), static_cast<double>(halfPi))) < static_cast<double>(1e-6f)) {
        return;
    }
    const float f_n = 1.0f / (zFarPlane - zNearPlane);
    const float factor = 1.0f / std::tan(theta);

    std::memset(dst->m, 0, sizeof(dst->m));
    dst->m[0] = (1.0f / aspectRatio) * factor;
    dst->m[5] = factor;
    // Together with m[14] this maps the near plane to -1 and the far plane to 1 after division by
    // w, which m[12 - 1] sets to -z. For planes 1 and 3, m[10] is -2 and m[14] is -3: z = -1 gives
    // -1 / 1, and z = -3 gives 3 / 3.
    dst->m[10] = (-(zNearPlane + zFarPlane)) * f_n;
    dst->m[11] = -1.0f;
    dst->m[14] = -2.0f * zFarPlane * zNearPlane * f_n;
}

void Mat4::createOrthographicOffCenter(float left, float right, float bottom, float top,
                                       float zNearPlane, float zFarPlane, Mat4* dst)
{
    std::memset(dst->m, 0, sizeof(dst->m));
    // Each pair of bounds must differ, since their difference is a divisor. Every range maps to
    // -1..1: with left 0 and right 800, m[0] is 1/400 and m[12] is -1, so x = 0 gives -1 and x =
    // 800 gives 1.
    dst->m[0] = 2.0f / (right - left);
    dst->m[5] = 2.0f / (top - bottom);
    dst->m[10] = 2.0f / (zNearPlane - zFarPlane);
    dst->m[12] = (left + right) / (left - right);
    dst->m[13] = (top + bottom) / (bottom - top);
    dst->m[14] = (zNearPlane + zFarPlane) / (zNearPlane - zFarPlane);
    dst->m[15] = 1.0f;
}

void Mat4::createRotationX(float angle, Mat4* dst)
{
    *dst = IDENTITY;
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    // A positive angle turns +y towards +z.
    dst->m[5] = c;
    dst->m[6] = s;
    dst->m[9] = -s;
    dst->m[10] = c;
}

void Mat4::createRotationY(float angle, Mat4* dst)
{
    *dst = IDENTITY;
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    // A positive angle turns +z towards +x, hence the minus sign on m[2] where the X rotation has
    // it on m[9].
    dst->m[0] = c;
    dst->m[2] = -s;
    dst->m[8] = s;
    dst->m[10] = c;
}

void Mat4::createTranslation(const Vec3& translation, Mat4* dst)
{
    createTranslation(translation.x, translation.y, translation.z, dst);
}

void Mat4::createTranslation(float xTranslation, float yTranslation, float zTranslation, Mat4* dst)
{
    *dst = IDENTITY;
    dst->m[12] = xTranslation;
    dst->m[13] = yTranslation;
    dst->m[14] = zTranslation;
}

bool Mat4::inverse()
{
    // 2x2 minors of the first two and the last two columns.
    const float a0 = m[0] * m[5] - m[1] * m[4];
    const float a1 = m[0] * m[6] - m[2] * m[4];
    const float a2 = m[0] * m[7] - m[3] * m[4];
    const float a3 = m[1] * m[6] - m[2] * m[5];
    const float a4 = m[1] * m[7] - m[3] * m[5];
    const float a5 = m[2] * m[7] - m[3] * m[6];
    const float b0 = m[8] * m[13] - m[9] * m[12];
    const float b1 = m[8] * m[14] - m[10] * m[12];
    const float b2 = m[8] * m[15] - m[11] * m[12];
    const float b3 = m[9] * m[14] - m[10] * m[13];
    const float b4 = m[9] * m[15] - m[11] * m[13];
    const float b5 = m[10] * m[15] - m[11] * m[14];

    // Laplace expansion: each minor of the first two columns times the complementary minor of the
    // last two.
    const float det = a0 * b5 - a1 * b4 + a2 * b3 + a3 * b2 - a4 * b1 + a5 * b0;
    // The tolerance is absolute, so scale matters as well as shape: a uniform scale of 0.01 has a
    // determinant of only 1e-6.
    if (std::fabs(det) <= MATH_TOLERANCE) {
        return false;
    }

    // The adjugate goes into a temporary, since m is still being read.
    Mat4 adj;
    adj.m[0] = m[5] * b5 - m[6] * b4 + m[7] * b3;
    adj.m[1] = -m[1] * b5 + m[2] * b4 - m[3] * b3;
    adj.m[2] = m[13] * a5 - m[14] * a4 + m[15] * a3;
    adj.m[3] = -m[9] * a5 + m[10] * a4 - m[11] * a3;

    adj.m[4] = -m[4] * b5 + m[6] * b2 - m[7] * b1;
    adj.m[5] = m[0] * b5 - m[2] * b2 + m[3] * b1;
    adj.m[6] = -m[12] * a5 + m[14] * a2 - m[15] * a1;
    adj.m[7] = m[8] * a5 - m[10] * a2 + m[11] * a1;

    adj.m[8] = m[4] * b4 - m[5] * b2 + m[7] * b0;
    adj.m[9] = -m[0] * b4 + m[1] * b2 - m[3] * b0;
    adj.m[10] = m[12] * a4 - m[13] * a2 + m[15] * a0;
    adj.m[11] = -m[8] * a4 + m[9] * a2 - m[11] * a0;

    adj.m[12] = -m[4] * b3 + m[5] * b1 - m[6] * b0;
    adj.m[13] = m[0] * b3 - m[1] * b1 + m[2] * b0;
    adj.m[14] = -m[12] * a3 + m[13] * a1 - m[14] * a0;
    adj.m[15] = m[8] * a3 - m[9] * a1 + m[10] * a0;

    multiply(adj, 1.0f / det, this);
    return true;
}

Mat4 Mat4::getInversed() const
{
    Mat4 mat(*this);
    // The result is dropped, so a caller that must tell a singular matrix from an inverted one has
    // to call inverse() itself.
    mat.inverse();
    return mat;
}

void Mat4::multiply(const Mat4& mat)
{
    multiply(*this, mat, this);
}

void Mat4::multiply(const Mat4& m1, const Mat4& m2, Mat4* dst)
{
    // Every operand is read before anything is stored, so dst may alias m1 or m2.
    const Lanes c0 = loadColumn(m1.m + 0);
    const Lanes c1 = loadColumn(m1.m + 4);
    const Lanes c2 = loadColumn(m1.m + 8);
    const Lanes c3 = loadColumn(m1.m + 12);
    float b[16];
    std::memcpy(b, m2.m, sizeof(b));

    // Each column of the product is the columns of m1 weighted by the four values of the matching
    // column of m2.
    const Lanes r0 = combineColumns(c0, c1, c2, c3, b[0], b[1], b[2], b[3]);
    const Lanes r1 = combineColumns(c0, c1, c2, c3, b[4], b[5], b[6], b[7]);
    const Lanes r2 = combineColumns(c0, c1, c2, c3, b[8], b[9], b[10], b[11]);
    const Lanes r3 = combineColumns(c0, c1, c2, c3, b[12], b[13], b[14], b[15]);

    storeColumn(dst->m + 0, r0);
    storeColumn(dst->m + 4, r1);
    storeColumn(dst->m + 8, r2);
    storeColumn(dst->m + 12, r3);
}

void Mat4::multiply(const Mat4& mat, float scalar, Mat4* dst)
{
    for (int i = 0; i < 16; ++i) {
        dst->m[i] = mat.m[i] * scalar;
    }
}

void Mat4::transformPoint(Vec3* point) const
{
    transformPoint(*point, point);
}

void Mat4::transformPoint(const Vec3& point, Vec3* dst) const
{
    // The w of 1 brings in the translation. There is no division by the resulting w, so a
    // perspective matrix gives undivided coordinates here.
    transformVector(point.x, point.y, point.z, 1.0f, dst);
}

void Mat4::transformVector(float x, float y, float z, float w, Vec3* dst) const
{
    // The coordinates arrive by value, so dst may be the vector they were read from.
    const float rx = m[0] * x + m[4] * y + m[8] * z + m[12] * w;
    const float ry = m[1] * x + m[5] * y + m[9] * z + m[13] * w;
    const float rz = m[2] * x + m[6] * y + m[10] * z + m[14] * w;
    dst->x = rx;
    dst->y = ry;
    dst->z = rz;
}

void Mat4::transformVector(Vec4* vector) const
{
    transformVector(*vector, vector);
}

void Mat4::transformVector(const Vec4& vector, Vec4* dst) const
{
    const Lanes r = combineColumns(loadColumn(m + 0), loadColumn(m + 4), loadColumn(m + 8), loadColumn(m + 12),
                                   vector.x, vector.y, vector.z, vector.w);
    float out[4];
    // The product is complete in out before dst is written, which lets the one-argument overload
    // pass the same vector twice.
    storeColumn(out, r);
    dst->x = out[0];
    dst->y = out[1];
    dst->z = out[2];
    dst->w = out[3];
}

Mat4 Mat4::operator*(const Mat4& mat) const
{
    Mat4 result;
    multiply(*this, mat, &result);
    return result;
}

} // namespace kite
