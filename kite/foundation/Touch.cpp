/*
 * Records a finger's current, previous and start points in view coordinates and converts them on
 * each read through one converter shared by all touches, so replacing the converter also changes
 * what existing touches report.
 */
#include "kite/foundation/Touch.h"

namespace kite {

namespace {
Touch::ViewToGLConverter s_viewToGL = nullptr;

Vec2 toGL(const Vec2& point)
{
    return s_viewToGL ? s_viewToGL(point) : point;
}
} // namespace

void Touch::setViewToGLConverter(ViewToGLConverter converter)
{
    s_viewToGL = converter;
}

Touch::Touch()
    : _id(0), _startPointCaptured(false)
{
}

Vec2 Touch::getLocation() const
{
    return toGL(_point);
}

Vec2 Touch::getPreviousLocation() const
{
    return toGL(_prevPoint);
}

Vec2 Touch::getStartLocation() const
{
    return toGL(_startPoint);
}

Vec2 Touch::getDelta() const
{
    // Both points are converted before subtracting, so a flipped axis in the converter also flips
    // the delta.
    return getLocation() - getPreviousLocation();
}

void Touch::setTouchInfo(int id, float x, float y)
{
    _id = id;
    _prevPoint = _point;
    _point.x = x;
    _point.y = y;
    if (!_startPointCaptured) {
        _startPoint = _point;
        _startPointCaptured = true;
    }
}

} // namespace kite
