/*
 * Moves a node along a cardinal spline through a list of control points. At start the path is cut
 * into equal shares of time, one per segment; update picks the segment, evaluates the curve from
 * the four points around it, adds whatever outside movement has built up and hands the result to
 * the virtual updatePosition. The relative variants override that last step to add the start
 * position, so the path logic exists once. Clones and reversed actions get point arrays of their
 * own, while create keeps the array it is given.
 */
#include "kite/actions/SplineActions.h"

#include "kite/foundation/Log.h"
#include "kite/scene/Node.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kite {

// ---- PointArray ------------------------------------------------------------------------------

PointArray* PointArray::create(ssize_t)
{
    return autoreleased(new PointArray());
}

void PointArray::addControlPoint(const Vec2& controlPoint)
{
    _controlPoints.push_back(controlPoint);
}

void PointArray::insertControlPoint(const Vec2& controlPoint, ssize_t index)
{
    // An index equal to count() is accepted and appends, unlike in replace and remove.
    if (index < 0 || index > count()) {
        cpp_log("error", "PointArray::insertControlPoint: index %zd out of range (count %zd)\n", index, count());
        return;
    }
    _controlPoints.insert(_controlPoints.begin() + index, controlPoint);
}

void PointArray::replaceControlPoint(const Vec2& controlPoint, ssize_t index)
{
    if (index < 0 || index >= count()) {
        cpp_log("error", "PointArray::replaceControlPoint: index %zd out of range (count %zd)\n", index, count());
        return;
    }
    _controlPoints[static_cast<size_t>(index)] = controlPoint;
}

void PointArray::removeControlPointAtIndex(ssize_t index)
{
    if (index < 0 || index >= count()) {
        cpp_log("error", "PointArray::removeControlPointAtIndex: index %zd out of range (count %zd)\n", index,
                count());
        return;
    }
    _controlPoints.erase(_controlPoints.begin() + index);
}

Vec2 PointArray::getControlPointAtIndex(ssize_t index) const
{
    if (_controlPoints.empty()) {
        cpp_log("error", "PointArray::getControlPointAtIndex: the array is empty\n");
        return Vec2::ZERO;
    }
    // The clamp lets the spline ask for neighbours beyond either end: index -1 gives the first
    // point and index count() the last.
    index = std::clamp<ssize_t>(index, 0, count() - 1);
    return _controlPoints[static_cast<size_t>(index)];
}

PointArray* PointArray::reverse() const
{
    PointArray* array = create(0);
    array->_controlPoints.assign(_controlPoints.rbegin(), _controlPoints.rend());
    return array;
}

PointArray* PointArray::clone() const
{
    PointArray* array = create(0);
    array->_controlPoints = _controlPoints;
    return array;
}

void PointArray::setControlPoints(std::vector<Vec2> controlPoints)
{
    _controlPoints = std::move(controlPoints);
}

// ---- the spline --------------------------------------------------------------------------------

Vec2 cardinalSplineAt(const Vec2& p0, const Vec2& p1, const Vec2& p2, const Vec2& p3, float tension, float t)
{
    // The four weights add up to 1 for any tension, so shifting all the points shifts the curve by
    // the same amount. With tension 0.5 and t = 0.5, s is 0.25 and the weights are -0.03125,
    // 0.53125, 0.53125 and -0.03125. At tension 1, s is 0 and only p1 and p2 count, which makes
    // the segment straight.
    const float t2 = t * t;
    const float t3 = t2 * t;
    const float s = (1.0f - tension) * 0.5f;

    const float b1 = s * ((-t3 + (2.0f * t2)) - t);
    const float b2 = s * (-t3 + t2) + (2.0f * t3 - 3.0f * t2 + 1.0f);
    const float b3 = s * (t3 - 2.0f * t2 + t) + (-2.0f * t3 + 3.0f * t2);
    const float b4 = s * (t3 - t2);

    return Vec2(p0.x * b1 + p1.x * b2 + p2.x * b3 + p3.x * b4, p0.y * b1 + p1.y * b2 + p2.y * b3 + p3.y * b4);
}

// ---- CardinalSplineTo ------------------------------------------------------------------------

CardinalSplineTo* CardinalSplineTo::create(float duration, PointArray* points, float tension)
{
    return createInitialised<CardinalSplineTo>(&CardinalSplineTo::initWithDuration, duration, points, tension);
}

CardinalSplineTo::CardinalSplineTo() = default;

CardinalSplineTo::~CardinalSplineTo()
{
    KT_SAFE_RELEASE(_points);
}

bool CardinalSplineTo::initWithDuration(float duration, PointArray* points, float tension)
{
    ActionInterval::initWithDuration(duration);
    // The array is held, not copied, so later changes the caller makes to it also change this
    // action's path.
    setRetained(_points, points);
    _tension = tension;
    return true;
}

namespace {

// The points of an action as a new array (empty when it has none).
PointArray* clonedPoints(const PointArray* points)
{
    return points != nullptr ? points->clone() : PointArray::create(0);
}

// The relative path run backwards: the steps between the points, in the
// opposite order and direction, added up again from the origin.
PointArray* reversedRelativePoints(const PointArray* points)
{
    PointArray* copy = clonedPoints(points);
    const ssize_t n = copy->count();
    if (n == 0) {
        return copy;
    }
    // Turns positions into steps: (0,0), (10,0), (10,5) becomes (0,0), (10,0), (0,5). The old
    // value is kept in p because the entry is overwritten before the next one needs it.
    std::vector<Vec2> steps = copy->getControlPoints();
    Vec2 p = steps[0];
    for (ssize_t i = 1; i < n; ++i) {
        const Vec2 current = steps[static_cast<size_t>(i)];
        steps[static_cast<size_t>(i)] = current - p;
        p = current;
    }
    copy->setControlPoints(std::move(steps));

    // After reversal the original first point is last. It is taken out and put in front with its
    // sign changed, giving (0,0), (0,5), (10,0) in the example.
    PointArray* reversed = copy->reverse();
    p = reversed->getControlPointAtIndex(n - 1);
    reversed->removeControlPointAtIndex(n - 1);
    p = -p;
    reversed->insertControlPoint(p, 0);

    // Each step is negated and added to the point before it, so the example ends as (0,0), (0,-5),
    // (-10,-5): from the old end back to the old start.
    std::vector<Vec2> result = reversed->getControlPoints();
    for (ssize_t i = 1; i < n; ++i) {
        const Vec2 current = -result[static_cast<size_t>(i)];
        result[static_cast<size_t>(i)] = current + p;
        p = result[static_cast<size_t>(i)];
    }
    reversed->setControlPoints(std::move(result));
    return reversed;
}

} // namespace

CardinalSplineTo* CardinalSplineTo::clone() const
{
    return create(_duration, clonedPoints(_points), _tension);
}

CardinalSplineTo* CardinalSplineTo::reverse() const
{
    // Absolute points only need the opposite order; the relative variants have to rebuild theirs.
    PointArray* reversed = _points != nullptr ? _points->reverse() : PointArray::create(0);
    return create(_duration, reversed, _tension);
}

void CardinalSplineTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    // One point is a path of one segment that stays on it; none is no path.
    const ssize_t n = _points != nullptr ? _points->count() : 0;
    // Five points make four segments of 0.25 each. The width is fixed here, so points added during
    // the run do not change it.
    _deltaT = n > 1 ? 1.0f / static_cast<float>(n - 1) : 1.0f;
    // Starting from the real position keeps the first update from taking the node's distance to
    // the path for outside movement.
    _previousPosition = target != nullptr ? target->getPosition() : Vec2::ZERO;
    _accumulatedDiff = Vec2::ZERO;
}

void CardinalSplineTo::update(float time)
{
    if (_target == nullptr || _points == nullptr || _points->count() == 0) {
        return;
    }
    ssize_t p = 0;
    float lt = 0.0f;
    // The end is handled apart so that rounding in the division below cannot miss it: at lt = 1
    // only pp2 has weight, and its index is clamped to the last point.
    if (time == 1.0f) {
        p = _points->count() - 1;
        lt = 1.0f;
    } else {
        // Times outside [0, 1] (only a direct call gives them) keep to the
        // segments next to the path's ends.
        const float segment = time / _deltaT;
        // Clamping comes before the cast because converting an out-of-range float to an integer is
        // undefined. With five points, time 0.6 gives segment 2.4, so p is 2 and lt is (0.6 - 0.5)
        // / 0.25 = 0.4.
        p = std::isfinite(segment)
                ? static_cast<ssize_t>(std::clamp(segment, -1.0f, static_cast<float>(_points->count())))
                : 0;
        lt = (time - _deltaT * static_cast<float>(p)) / _deltaT;
    }

    const Vec2 pp0 = _points->getControlPointAtIndex(p - 1);
    const Vec2 pp1 = _points->getControlPointAtIndex(p + 0);
    const Vec2 pp2 = _points->getControlPointAtIndex(p + 1);
    const Vec2 pp3 = _points->getControlPointAtIndex(p + 2);
    Vec2 newPos = cardinalSplineAt(pp0, pp1, pp2, pp3, _tension, lt);

    // Whatever else moved the node since the last update joins the shift
    // carried along for the rest of the path; the shift applies on every
    // update, so the node does not jump back once the other movement ends.
    const Vec2 diff = _target->getPosition() - _previousPosition;
    // If something else moves the node by (5, 0) between two updates, that difference is added
    // once and shifts every later point by (5, 0).
    if (diff.x != 0.0f || diff.y != 0.0f) {
        _accumulatedDiff = _accumulatedDiff + diff;
    }
    newPos = newPos + _accumulatedDiff;
    updatePosition(newPos);
}

void CardinalSplineTo::updatePosition(const Vec2& newPosition)
{
    if (_target == nullptr) {
        return;
    }
    _target->setPosition(newPosition);
    // Recording the action's own move keeps it out of the difference taken on the next update.
    _previousPosition = newPosition;
}

// ---- CardinalSplineBy ------------------------------------------------------------------------

CardinalSplineBy* CardinalSplineBy::create(float duration, PointArray* points, float tension)
{
    return createInitialised<CardinalSplineBy>(&CardinalSplineBy::initWithDuration, duration, points, tension);
}

// The start position is read again on each start, so a restarted action runs its path from
// wherever the node then stands.
void CardinalSplineBy::startWithTarget(Node* target)
{
    CardinalSplineTo::startWithTarget(target);
    _startPosition = target != nullptr ? target->getPosition() : Vec2::ZERO;
}

void CardinalSplineBy::updatePosition(const Vec2& newPosition)
{
    if (_target == nullptr) {
        return;
    }
    const Vec2 p = newPosition + _startPosition;
    _target->setPosition(p);
    // This must be the absolute position actually set. Storing newPosition instead would make the
    // next update count _startPosition as outside movement.
    _previousPosition = p;
}

CardinalSplineBy* CardinalSplineBy::clone() const
{
    return create(_duration, clonedPoints(_points), _tension);
}

CardinalSplineBy* CardinalSplineBy::reverse() const
{
    return create(_duration, reversedRelativePoints(_points), _tension);
}

// ---- CatmullRomTo, CatmullRomBy ----------------------------------------------------------------

CatmullRomTo* CatmullRomTo::create(float duration, PointArray* points)
{
    return createInitialised<CatmullRomTo>(&CatmullRomTo::initWithDuration, duration, points);
}

bool CatmullRomTo::initWithDuration(float duration, PointArray* points)
{
    // Only the tension is settled here; starting and updating are inherited unchanged.
    return CardinalSplineTo::initWithDuration(duration, points, 0.5f);
}

CatmullRomTo* CatmullRomTo::clone() const
{
    return create(_duration, clonedPoints(_points));
}

CatmullRomTo* CatmullRomTo::reverse() const
{
    return create(_duration, _points != nullptr ? _points->reverse() : PointArray::create(0));
}

CatmullRomBy* CatmullRomBy::create(float duration, PointArray* points)
{
    return createInitialised<CatmullRomBy>(&CatmullRomBy::initWithDuration, duration, points);
}

bool CatmullRomBy::initWithDuration(float duration, PointArray* points)
{
    return CardinalSplineTo::initWithDuration(duration, points, 0.5f);
}

CatmullRomBy* CatmullRomBy::clone() const
{
    return create(_duration, clonedPoints(_points));
}

CatmullRomBy* CatmullRomBy::reverse() const
{
    // The relative form needs the rebuilt path, since merely reversing the order would begin with
    // an offset to the old end point.
    return create(_duration, reversedRelativePoints(_points));
}

} // namespace kite
