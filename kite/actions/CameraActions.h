#pragma once
// Camera actions turn their target in 3-D: the node gets an additional
// transform made from a look-at camera (eye, centre, up) that turns it about
// its anchor point. ActionCamera holds the camera and changes nothing over
// time; OrbitCamera moves the eye over a sphere around the centre, changing
// the radius and the two angles linearly (card flips, page turns).

#include "kite/actions/Action.h"
#include "kite/foundation/Vec3.h"

namespace kite {

class ActionCamera : public ActionInterval {
public:
    // Duration 0, centre (0, 0, 0), eye (0, 0, FLT_EPSILON), up (0, 1, 0).
    ActionCamera();

    // Each setter stores its vector and, while the action has a target,
    // turns the target at once.
    void setEye(const Vec3& eye);
    void setEye(float x, float y, float z);
    void setCenter(const Vec3& center);
    void setUp(const Vec3& up);
    const Vec3& getEye() const { return _eye; }
    const Vec3& getCenter() const { return _center; }
    const Vec3& getUp() const { return _up; }

    // Runs a clone backwards in time.
    ActionInterval* reverse() const override;
    // A camera with the constructor's values.
    ActionCamera* clone() const override;

protected:
    // Gives the target the look-at transform about its anchor point.
    void updateTransform();

    Vec3 _center;
    Vec3 _eye;
    Vec3 _up;
};

class OrbitCamera : public ActionCamera {
public:
    // Angles in degrees; radii in units of FLT_EPSILON. A radius or start
    // angle given as NaN is read from the camera when the action starts.
    static OrbitCamera* create(float t, float radius, float deltaRadius, float angleZ, float deltaAngleZ,
                               float angleX, float deltaAngleX);

    bool initWithDuration(float t, float radius, float deltaRadius, float angleZ, float deltaAngleZ, float angleX,
                          float deltaAngleX);

    // The camera's eye seen from its centre: the distance (in units of
    // FLT_EPSILON), the zenith and the azimuth (radians).
    void sphericalRadius(float* newRadius, float* zenith, float* azimuth);

    OrbitCamera* clone() const override;
    void startWithTarget(Node* target) override;
    void update(float t) override;

protected:
    OrbitCamera() = default;

    float _radius = 0.0f;
    float _deltaRadius = 0.0f;
    float _angleZ = 0.0f;
    float _deltaAngleZ = 0.0f;
    float _angleX = 0.0f;
    float _deltaAngleX = 0.0f;
    float _radZ = 0.0f;
    float _radDeltaZ = 0.0f;
    float _radX = 0.0f;
    float _radDeltaX = 0.0f;
};

} // namespace kite
