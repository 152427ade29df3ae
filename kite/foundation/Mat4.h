#pragma once
// 4x4 float matrix, column-major as OpenGL ES takes it: the element in row r,
// column c is m[4 * c + r]; the translation sits in m[12], m[13], m[14].

#include "kite/foundation/MathBase.h"
#include "kite/foundation/Vec3.h"
#include "kite/foundation/Vec4.h"

namespace kite {

class Mat4 {
public:
    float m[16];

    // The identity.
    constexpr Mat4() : m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1} {}
    // Sixteen values given row by row (mRC: row R, column C), stored column-major.
    constexpr Mat4(float m11, float m12, float m13, float m14,
                   float m21, float m22, float m23, float m24,
                   float m31, float m32, float m33, float m34,
                   float m41, float m42, float m43, float m44)
        : m{m11, m21, m31, m41, m12, m22, m32, m42, m13, m23, m33, m43, m14, m24, m34, m44}
    {
    }
    // Sixteen values already in column-major order.
    explicit Mat4(const float* mat);

    static void createLookAt(const Vec3& eye, const Vec3& target, const Vec3& up, Mat4* dst);
    static void createLookAt(float eyePositionX, float eyePositionY, float eyePositionZ,
                             float targetPositionX, float targetPositionY, float targetPositionZ,
                             float upX, float upY, float upZ, Mat4* dst);
    // fieldOfView in degrees. A field of view that is a multiple of 180 degrees
    // leaves dst untouched.
    static void createPerspective(float fieldOfView, float aspectRatio, float zNearPlane,
                                  float zFarPlane, Mat4* dst);
    static void createOrthographicOffCenter(float left, float right, float bottom, float top,
                                            float zNearPlane, float zFarPlane, Mat4* dst);
    // Angles in radians.
    static void createRotationX(float angle, Mat4* dst);
    static void createRotationY(float angle, Mat4* dst);
    static void createTranslation(const Vec3& translation, Mat4* dst);
    static void createTranslation(float xTranslation, float yTranslation, float zTranslation, Mat4* dst);

    // Inverts in place; false (and unchanged) when the matrix is singular.
    bool inverse();
    // An inverted copy; the unchanged copy when singular.
    Mat4 getInversed() const;

    // this = this x mat.
    void multiply(const Mat4& mat);
    // dst = m1 x m2; dst may be m1 or m2.
    static void multiply(const Mat4& m1, const Mat4& m2, Mat4* dst);
    // Every element times scalar; dst may be m.
    static void multiply(const Mat4& mat, float scalar, Mat4* dst);

    // (x, y, z) as a point (w = 1).
    void transformPoint(Vec3* point) const;
    void transformPoint(const Vec3& point, Vec3* dst) const;
    // (x, y, z, w): the first three components of the product.
    void transformVector(float x, float y, float z, float w, Vec3* dst) const;
    // The full four-component product.
    void transformVector(Vec4* vector) const;
    void transformVector(const Vec4& vector, Vec4* dst) const;

    Mat4 operator*(const Mat4& mat) const;
    Mat4& operator*=(const Mat4& mat)
    {
        multiply(mat);
        return *this;
    }

    static const Mat4 IDENTITY;
};

inline constexpr Mat4 Mat4::IDENTITY{};

} // namespace kite
