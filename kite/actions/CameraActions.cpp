/*
 * Tilts and turns a node by giving it a look-at matrix as its additional transform. The base
 * action holds the eye, centre and up vectors, and each setter rebuilds the matrix from them. The
 * orbit moves the eye over a sphere around the centre: its start settles the radius and angles in
 * radians, then update interpolates them, places the eye and rebuilds the matrix the same way.
 */
#include "kite/actions/CameraActions.h"

#include "kite/actions/CompositeActions.h"
#include "kite/foundation/Mat4.h"
#include "kite/scene/Node.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace kite {

namespace {

constexpr float kDegToRad = 0.017453292f;
constexpr float kRadToDeg = 57.29578f;
constexpr float kPi = 3.1415927f;

} // namespace

// ---- ActionCamera ----------------------------------------------------------------------------

ActionCamera::ActionCamera() : _center(0.0f, 0.0f, 0.0f), _eye(0.0f, 0.0f, FLT_EPSILON), _up(0.0f, 1.0f, 0.0f)
{
}

void ActionCamera::setEye(const Vec3& eye)
{
    _eye = eye;
    updateTransform();
}

void ActionCamera::setEye(float x, float y, float z)
{
    setEye(Vec3(x, y, z));
}

void ActionCamera::setCenter(const Vec3& center)
{
    _center = center;
    updateTransform();
}

void ActionCamera::setUp(const Vec3& up)
{
    _up = up;
    updateTransform();
}

ActionInterval* ActionCamera::reverse() const
{
    // The camera has no end values to exchange, so the same action is wrapped to run backwards in
    // time. The cast is needed because the wrapper takes a non-const action.
    return ReverseTime::create(const_cast<ActionCamera*>(this));
}

ActionCamera* ActionCamera::clone() const
{
    return autoreleased(new ActionCamera());
}

void ActionCamera::updateTransform()
{
    // The setters may be called before the action has a target; the values are then only stored.
    if (_target == nullptr) {
        return;
    }
    Mat4 lookupMatrix;
    Mat4::createLookAt(_eye.x, _eye.y, _eye.z, _center.x, _center.y, _center.z, _up.x, _up.y, _up.z, &lookupMatrix);

    const Vec2 anchor = _target->getAnchorPointInPoints();
    const bool needsTranslation = !anchor.equals(Vec2::ZERO);

    Mat4 mv = Mat4::IDENTITY;
    // The look-at goes between a move by the anchor and its inverse, so the node turns about its
    // anchor point. With a zero anchor both moves would change nothing and are left out.
    if (needsTranslation) {
        Mat4 t;
        Mat4::createTranslation(anchor.x, anchor.y, 0.0f, &t);
        mv = mv * t;
    }
    mv = mv * lookupMatrix;
    if (needsTranslation) {
        Mat4 t;
        Mat4::createTranslation(-anchor.x, -anchor.y, 0.0f, &t);
        mv = mv * t;
    }
    _target->setAdditionalTransform(&mv);
}

// ---- OrbitCamera -----------------------------------------------------------------------------

OrbitCamera* OrbitCamera::create(float t, float radius, float deltaRadius, float angleZ, float deltaAngleZ,
                                 float angleX, float deltaAngleX)
{
    return autoreleasedIfInitialised(new OrbitCamera(), &OrbitCamera::initWithDuration, t, radius, deltaRadius, angleZ,
                                     deltaAngleZ, angleX, deltaAngleX);
}

bool OrbitCamera::initWithDuration(float t, float radius, float deltaRadius, float angleZ, float deltaAngleZ,
                                   float angleX, float deltaAngleX)
{
    ActionInterval::initWithDuration(t);
    _radius = radius;
    _deltaRadius = deltaRadius;
    _angleZ = angleZ;
    _deltaAngleZ = deltaAngleZ;
    _angleX = angleX;
    _deltaAngleX = deltaAngleX;
    // Only the changes are converted here. The start angles may still be NaN and are converted in
    // startWithTarget, once they are filled in.
    _radDeltaZ = deltaAngleZ * kDegToRad;
    _radDeltaX = deltaAngleX * kDegToRad;
    return true;
}

OrbitCamera* OrbitCamera::clone() const
{
    return create(_duration, _radius, _deltaRadius, _angleZ, _deltaAngleZ, _angleX, _deltaAngleX);
}

// Expresses the eye's offset from the centre as a radius in units of FLT_EPSILON, an angle from
// the z axis and an angle around it, both in radians. The constructor's eye, FLT_EPSILON up the z
// axis, gives radius 1 and both angles 0.
void OrbitCamera::sphericalRadius(float* newRadius, float* zenith, float* azimuth)
{
    const float x = _eye.x - _center.x;
    const float y = _eye.y - _center.y;
    const float z = _eye.z - _center.z;

    float r = std::sqrt(x * x + y * y + z * z);
    float s = std::sqrt(x * x + y * y);
    // An eye straight along the z axis has no sideways distance; the tiny value avoids 0 / 0 and
    // makes the azimuth 0.
    if (s == 0.0f) {
        s = FLT_EPSILON;
    }
    if (r == 0.0f) {
        r = FLT_EPSILON;
    }
    // The quotients are at most 1 in size; rounding can take them just past
    // it, where the inverse sine and cosine have no value.
    const float cosZenith = std::clamp(z / r, -1.0f, 1.0f);
    // The inverse sine covers only the half where x is not negative, so for negative x the angle
    // is taken from pi: an offset of (-1, 0, 0) gives pi, not 0.
    const float sinAzimuth = std::clamp(y / s, -1.0f, 1.0f);
    *zenith = std::acos(cosZenith);
    *azimuth = x < 0.0f ? kPi - std::asin(sinAzimuth) : std::asin(sinAzimuth);
    *newRadius = r / FLT_EPSILON;
}

void OrbitCamera::startWithTarget(Node* target)
{
    ActionCamera::startWithTarget(target);

    float r = 0.0f;
    float zenith = 0.0f;
    float azimuth = 0.0f;
    sphericalRadius(&r, &zenith, &azimuth);
    // NaN asks for the eye's present value. Once filled in, the number stays, so a later start of
    // this action reuses it.
    if (std::isnan(_radius)) {
        _radius = r;
    }
    if (std::isnan(_angleZ)) {
        _angleZ = zenith * kRadToDeg;
    }
    if (std::isnan(_angleX)) {
        _angleX = azimuth * kRadToDeg;
    }
    _radZ = _angleZ * kDegToRad;
    _radX = _angleX * kDegToRad;
}

void OrbitCamera::update(float t)
{
    // The radius is scaled back by the factor sphericalRadius divided by, so a value read there
    // puts the eye at the same distance.
    const float r = (_radius + _deltaRadius * t) * FLT_EPSILON;
    const float za = _radZ + _radDeltaZ * t;
    const float xa = _radX + _radDeltaX * t;

    // With za = 0 the eye is on the z axis whatever xa is; with za at 90 degrees and xa = 0 it is
    // on the x side of the centre.
    _eye = Vec3(_center.x + r * std::sin(za) * std::cos(xa), _center.y + r * std::sin(za) * std::sin(xa),
                _center.z + r * std::cos(za));
    updateTransform();
}

} // namespace kite
