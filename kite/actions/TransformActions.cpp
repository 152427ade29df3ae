/*
 * Animates a node's rotation, position, skew and scale over a duration. Each action records the
 * node's state in startWithTarget and derives every update from that record and the time, so
 * starting must come first and steps do not build on one another. The variants with an absolute
 * end work out their difference from the node at start, whereas the relative ones are given it and
 * can be reversed. Several absolute variants reuse the relative class and only replace its
 * difference after the base start has run. Position changes pass through stackedMove, whose result
 * is kept for the next call.
 */
#include "kite/actions/TransformActions.h"

#include "kite/actions/ActionStepping.h"
#include "kite/scene/Node.h"

#include <cmath>

namespace kite {

namespace {

// An angle reduced into (-period, period) with the sign it had.
float reduced(float angle, float period)
{
    // fmod keeps the sign of its first argument, so 725 with period 360 gives 5 and -725 gives -5.
    return angle > 0.0f ? std::fmod(angle, period) : std::fmod(angle, -period);
}

// The shorter way round from one angle to another.
float shorterTurn(float difference)
{
    // From 350 to 10 the difference is -340, which becomes a turn of 20. A difference of exactly
    // 180 either way is left alone. One full turn at most is added or taken off, which is enough
    // for differences up to 540 in size.
    if (difference > 180.0f) {
        difference -= 360.0f;
    }
    if (difference < -180.0f) {
        difference += 360.0f;
    }
    return difference;
}

} // namespace

// ---- RotateTo -----------------------------------------------------------------------

RotateTo* RotateTo::create(float duration, float dstAngle)
{
    return create(duration, dstAngle, dstAngle);
}

RotateTo* RotateTo::create(float duration, float dstAngleX, float dstAngleY)
{
    auto* action = new RotateTo();
    action->initWithDuration(duration);
    action->_dstAngleX = dstAngleX;
    action->_dstAngleY = dstAngleY;
    return ofKind(autoreleased(action), ActionKind::RotateTo);
}

RotateTo* RotateTo::clone() const
{
    return create(_duration, _dstAngleX, _dstAngleY);
}

RotateTo* RotateTo::reverse() const
{
    // The starting angles are known only once the action runs, so no opposite can be built
    // beforehand.
    return nullptr;
}

void RotateTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    if (target == nullptr) {
        return;
    }
    // A node at 725 starts from 5; with a destination of 350 the difference of 345 becomes -15.
    // The rotation then ends at -10, the same direction as 350 but a different stored number.
    _startAngleX = reduced(target->getRotationSkewX(), 360.0f);
    _diffAngleX = shorterTurn(_dstAngleX - _startAngleX);
    _startAngleY = reduced(target->getRotationSkewY(), 360.0f);
    _diffAngleY = shorterTurn(_dstAngleY - _startAngleY);
}

void RotateTo::update(float time)
{
    if (_target == nullptr) {
        return;
    }
    _target->setRotationSkewX(_startAngleX + _diffAngleX * time);
    _target->setRotationSkewY(_startAngleY + _diffAngleY * time);
}

// ---- RotateBy -----------------------------------------------------------------------

RotateBy* RotateBy::create(float duration, float deltaAngle)
{
    return create(duration, deltaAngle, deltaAngle);
}

RotateBy* RotateBy::create(float duration, float deltaAngleX, float deltaAngleY)
{
    auto* action = new RotateBy();
    action->initWithDuration(duration);
    action->_angleX = deltaAngleX;
    action->_angleY = deltaAngleY;
    return ofKind(autoreleased(action), ActionKind::RotateBy);
}

RotateBy* RotateBy::create(float duration, const Vec3& deltaAngle3D)
{
    auto* action = new RotateBy();
    action->initWithDuration(duration);
    action->_angle3D = deltaAngle3D;
    // This flag decides which set of angles the other methods use; the X and Y angles are not set
    // on this path.
    action->_is3D = true;
    return ofKind(autoreleased(action), ActionKind::RotateBy);
}

RotateBy* RotateBy::clone() const
{
    // The flag has to pick the overload, because only one of the two sets of angles was filled in.
    return _is3D ? create(_duration, _angle3D) : create(_duration, _angleX, _angleY);
}

RotateBy* RotateBy::reverse() const
{
    if (_is3D) {
        return create(_duration, Vec3(-_angle3D.x, -_angle3D.y, -_angle3D.z));
    }
    return create(_duration, -_angleX, -_angleY);
}

void RotateBy::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    if (target == nullptr) {
        return;
    }
    if (_is3D) {
        _startAngle3D = target->getRotation3D();
    } else {
        // The angles are not reduced and the delta is not shortened, so a delta of 720 makes two
        // full turns.
        _startAngleX = target->getRotationSkewX();
        _startAngleY = target->getRotationSkewY();
    }
}

void RotateBy::update(float time)
{
    // Called before the null check, so it also runs for an action without a target.
    settle();
    if (_target == nullptr) {
        return;
    }
    if (_is3D) {
        _target->setRotation3D(Vec3(_startAngle3D.x + _angle3D.x * time, _startAngle3D.y + _angle3D.y * time,
                                    _startAngle3D.z + _angle3D.z * time));
    } else {
        _target->setRotationSkewX(_startAngleX + _angleX * time);
        _target->setRotationSkewY(_startAngleY + _angleY * time);
    }
}

// ---- MoveBy, MoveTo --------------------------------------------------------------------

MoveBy* MoveBy::create(float duration, const Vec2& deltaPosition)
{
    return ofKind(createInitialised<MoveBy>(&MoveBy::initWithDuration, duration, deltaPosition), ActionKind::MoveBy);
}

bool MoveBy::initWithDuration(float duration, const Vec2& deltaPosition)
{
    ActionInterval::initWithDuration(duration);
    _positionDelta = deltaPosition;
    return true;
}

MoveBy* MoveBy::clone() const
{
    return create(_duration, _positionDelta);
}

MoveBy* MoveBy::reverse() const
{
    return create(_duration, Vec2(-_positionDelta.x, -_positionDelta.y));
}

void MoveBy::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    if (target != nullptr) {
        // Both begin at the same place, so the first stackedMove sees no movement since the start.
        _previousPosition = _startPosition = target->getPosition();
    }
}

void MoveBy::update(float time)
{
    settle();
    if (_target == nullptr) {
        return;
    }
    // The offset is counted from the start, not from the last update: a delta of (100, 0) at time
    // 0.25 passes (25, 0). The returned position must be stored, as the next call takes it as the
    // previous one.
    _previousPosition = stackedMove(_target, _startPosition, _previousPosition, _positionDelta * time);
}

MoveTo* MoveTo::create(float duration, const Vec2& position)
{
    auto* action = new MoveTo();
    // The delta is zero only until startWithTarget, which can work it out once the node's position
    // is known.
    action->initWithDuration(duration, Vec2::ZERO);
    action->_endPosition = position;
    return ofKind(autoreleased(action), ActionKind::MoveBy);
}

MoveTo* MoveTo::clone() const
{
    return create(_duration, _endPosition);
}

void MoveTo::startWithTarget(Node* target)
{
    // The base start records the position first; the delta then covers what is left to
    // _endPosition. It is computed anew on each start, so the same action can be run again from
    // elsewhere.
    MoveBy::startWithTarget(target);
    if (target != nullptr) {
        _positionDelta = _endPosition - target->getPosition();
    }
}

// ---- SkewTo, SkewBy -------------------------------------------------------------------------

SkewTo* SkewTo::create(float t, float sx, float sy)
{
    return createInitialised<SkewTo>(&SkewTo::initWithDuration, t, sx, sy);
}

bool SkewTo::initWithDuration(float t, float sx, float sy)
{
    ActionInterval::initWithDuration(t);
    _endSkewX = sx;
    _endSkewY = sy;
    return true;
}

SkewTo* SkewTo::clone() const
{
    return create(_duration, _endSkewX, _endSkewY);
}

ActionInterval* SkewTo::reverse() const
{
    return nullptr;
}

// The reduced values are also what update starts from: a skew X of 200 becomes 20 and a skew Y of
// 400 becomes 40 on an update at time 0.
void SkewTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    if (target == nullptr) {
        return;
    }
    // X is reduced by 180 and Y by 360.
    _startSkewX = reduced(target->getSkewX(), 180.0f);
    _deltaX = shorterTurn(_endSkewX - _startSkewX);
    _startSkewY = reduced(target->getSkewY(), 360.0f);
    _deltaY = shorterTurn(_endSkewY - _startSkewY);
}

void SkewTo::update(float time)
{
    if (_target == nullptr) {
        return;
    }
    _target->setSkewX(_startSkewX + _deltaX * time);
    _target->setSkewY(_startSkewY + _deltaY * time);
}

SkewBy* SkewBy::create(float t, float deltaSkewX, float deltaSkewY)
{
    auto* action = new SkewBy();
    action->SkewTo::initWithDuration(t, deltaSkewX, deltaSkewY);
    // The deltas are kept apart from the end skews, because startWithTarget overwrites the end
    // skews while clone and reverse still need the original amounts.
    action->_skewX = deltaSkewX;
    action->_skewY = deltaSkewY;
    return autoreleased(action);
}

SkewBy* SkewBy::clone() const
{
    return create(_duration, _skewX, _skewY);
}

ActionInterval* SkewBy::reverse() const
{
    return create(_duration, -_skewX, -_skewY);
}

void SkewBy::startWithTarget(Node* target)
{
    SkewTo::startWithTarget(target);
    // The base start has just shortened the differences as if the deltas were destinations, so 270
    // from a start of 0 would have become -90. Putting the given values back keeps the full amount
    // and direction.
    _deltaX = _skewX;
    _deltaY = _skewY;
    _endSkewX = _startSkewX + _deltaX;
    _endSkewY = _startSkewY + _deltaY;
}

// ---- JumpBy, JumpTo -----------------------------------------------------------------------------

JumpBy* JumpBy::create(float duration, const Vec2& position, float height, int jumps)
{
    auto* action = new JumpBy();
    action->initWithDuration(duration);
    // A negative count still returns an action with its duration set, but position, height and
    // count stay at their defaults.
    if (jumps >= 0) {
        action->_delta = position;
        action->_height = height;
        action->_jumps = jumps;
    }
    return autoreleased(action);
}

JumpBy* JumpBy::clone() const
{
    return create(_duration, _delta, _height, _jumps);
}

JumpBy* JumpBy::reverse() const
{
    // Only the travel is turned round. The height keeps its sign, so the node still hops the same
    // way up.
    return create(_duration, Vec2(-_delta.x, -_delta.y), _height, _jumps);
}

void JumpBy::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    if (target != nullptr) {
        _previousPos = _startPosition = target->getPosition();
    }
}

void JumpBy::update(float time)
{
    if (_target == nullptr) {
        return;
    }
    // The fraction is the progress within the current hop. With 2 jumps, time 0.25 gives 0.5 and a
    // hop of 0.5 * 0.5 * 4 * height, which is the full height. At time 1 the fraction is 0, so the
    // node lands exactly on the delta; with 0 jumps it moves in a straight line.
    const float frac = std::fmod(static_cast<float>(_jumps) * time, 1.0f);
    const float hop = (1.0f - frac) * (frac * (_height * 4.0f));
    const Vec2 offset(_delta.x * time, _delta.y * time + hop);
    _previousPos = stackedMove(_target, _startPosition, _previousPos, offset);
}

JumpTo* JumpTo::create(float duration, const Vec2& position, float height, int jumps)
{
    auto* action = new JumpTo();
    action->initWithDuration(duration);
    if (jumps >= 0) {
        action->_endPosition = position;
        action->_height = height;
        action->_jumps = jumps;
    }
    return autoreleased(action);
}

JumpTo* JumpTo::clone() const
{
    // Copies the absolute end rather than _delta, which belongs to the position of one particular
    // start.
    return create(_duration, _endPosition, _height, _jumps);
}

JumpTo* JumpTo::reverse() const
{
    return nullptr;
}

void JumpTo::startWithTarget(Node* target)
{
    JumpBy::startWithTarget(target);
    if (target != nullptr) {
        // Needs the _startPosition that JumpBy has just recorded; update is then the same as for a
        // relative jump.
        _delta = _endPosition - _startPosition;
    }
}

// ---- BezierBy, BezierTo ---------------------------------------------------------------------------

namespace {
// The curve's offset from its start along one coordinate; the start point is
// the origin, so its weight drops out.
float bezierOffset(float end, float control1, float control2, float t)
{
    // At t = 0.5 the end weighs 0.125 and each control point 0.375, so an end of 100 with controls
    // 0 and 100 gives 12.5 + 37.5 = 50. At t = 1 only the end remains.
    const float u = 1.0f - t;
    return end * std::pow(t, 3.0f) + (control2 * (u * ((t * t) * 3.0f)) + control1 * ((t * 3.0f) * (u * u)));
}
} // namespace

BezierBy* BezierBy::create(float t, const BezierConfig& c)
{
    return createInitialised<BezierBy>(&BezierBy::initWithDuration, t, c);
}

bool BezierBy::initWithDuration(float t, const BezierConfig& c)
{
    ActionInterval::initWithDuration(t);
    _config = c;
    return true;
}

BezierBy* BezierBy::clone() const
{
    return create(_duration, _config);
}

BezierBy* BezierBy::reverse() const
{
    BezierConfig r;
    // The reversed curve starts at the old end, so the control points swap places and are measured
    // from there. An end of (100, 0) with controls (20, 50) and (80, 50) becomes (-100, 0) with
    // (-20, 50) and (-80, 50).
    r.endPosition = -_config.endPosition;
    r.controlPoint_1 = _config.controlPoint_2 + (-_config.endPosition);
    r.controlPoint_2 = _config.controlPoint_1 + (-_config.endPosition);
    return create(_duration, r);
}

void BezierBy::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    if (target != nullptr) {
        _previousPosition = _startPosition = target->getPosition();
    }
}

void BezierBy::update(float time)
{
    if (_target == nullptr) {
        return;
    }
    const Vec2 offset(
        bezierOffset(_config.endPosition.x, _config.controlPoint_1.x, _config.controlPoint_2.x, time),
        bezierOffset(_config.endPosition.y, _config.controlPoint_1.y, _config.controlPoint_2.y, time));
    _previousPosition = stackedMove(_target, _startPosition, _previousPosition, offset);
}

BezierTo* BezierTo::create(float t, const BezierConfig& c)
{
    auto* action = new BezierTo();
    action->initWithDuration(t, c);
    // The absolute points are kept separately because startWithTarget replaces _config with
    // offsets; clone and later starts read them from here.
    action->_toConfig = c;
    return autoreleased(action);
}

BezierTo* BezierTo::clone() const
{
    return create(_duration, _toConfig);
}

BezierTo* BezierTo::reverse() const
{
    return nullptr;
}

void BezierTo::startWithTarget(Node* target)
{
    BezierBy::startWithTarget(target);
    if (target == nullptr) {
        return;
    }
    // The inherited update expects offsets from the start, so the start position is taken off all
    // three points. This has to follow the base start, which records it.
    _config.controlPoint_1 = _toConfig.controlPoint_1 - _startPosition;
    _config.controlPoint_2 = _toConfig.controlPoint_2 - _startPosition;
    _config.endPosition = _toConfig.endPosition - _startPosition;
}

// ---- ScaleTo, ScaleBy ---------------------------------------------------------------------------------

ScaleTo* ScaleTo::create(float duration, float s)
{
    return create(duration, s, s, s);
}

ScaleTo* ScaleTo::create(float duration, float sx, float sy)
{
    // Z is not left out: a node with a Z scale of 2 is brought to 1 as well.
    return create(duration, sx, sy, 1.0f);
}

ScaleTo* ScaleTo::create(float duration, float sx, float sy, float sz)
{
    return ofKind(createInitialised<ScaleTo>(&ScaleTo::initWithDuration, duration, sx, sy, sz), ActionKind::ScaleTo);
}

bool ScaleTo::initWithDuration(float duration, float sx, float sy, float sz)
{
    ActionInterval::initWithDuration(duration);
    _endScaleX = sx;
    _endScaleY = sy;
    _endScaleZ = sz;
    return true;
}

ScaleTo* ScaleTo::clone() const
{
    return create(_duration, _endScaleX, _endScaleY, _endScaleZ);
}

ScaleTo* ScaleTo::reverse() const
{
    return nullptr;
}

void ScaleTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    if (target == nullptr) {
        return;
    }
    _startScaleX = target->getScaleX();
    _startScaleY = target->getScaleY();
    _startScaleZ = target->getScaleZ();
    // The end scales are absolute here, hence the false; ScaleBy makes the same calls with true,
    // as its ends are factors.
    _deltaX = scaleDelta(_startScaleX, _endScaleX, false);
    _deltaY = scaleDelta(_startScaleY, _endScaleY, false);
    _deltaZ = scaleDelta(_startScaleZ, _endScaleZ, false);
}

void ScaleTo::update(float time)
{
    settle();
    if (_target == nullptr) {
        return;
    }
    _target->setScaleX(_startScaleX + _deltaX * time);
    _target->setScaleY(_startScaleY + _deltaY * time);
    _target->setScaleZ(_startScaleZ + _deltaZ * time);
}

ScaleBy* ScaleBy::create(float duration, float s)
{
    return create(duration, s, s, s);
}

ScaleBy* ScaleBy::create(float duration, float sx, float sy)
{
    // A Z factor of 1 is neutral, whereas the same value in ScaleTo is a scale to reach.
    return create(duration, sx, sy, 1.0f);
}

ScaleBy* ScaleBy::create(float duration, float sx, float sy, float sz)
{
    // Carries the same kind as ScaleTo, since the two differ only in how the deltas are worked out
    // at start.
    return ofKind(createInitialised<ScaleBy>(&ScaleBy::initWithDuration, duration, sx, sy, sz), ActionKind::ScaleTo);
}

ScaleBy* ScaleBy::clone() const
{
    return create(_duration, _endScaleX, _endScaleY, _endScaleZ);
}

ScaleBy* ScaleBy::reverse() const
{
    // A factor of 2 is undone by 0.5. Zero has no inverse, so it gives 1, which leaves that axis
    // as it is and avoids a division by zero.
    auto undo = [](float factor) { return factor == 0.0f ? 1.0f : 1.0f / factor; };
    return create(_duration, undo(_endScaleX), undo(_endScaleY), undo(_endScaleZ));
}

void ScaleBy::startWithTarget(Node* target)
{
    ScaleTo::startWithTarget(target);
    if (target == nullptr) {
        return;
    }
    // The base start is still needed for the start scales, but its deltas took the factors for
    // absolute scales and are replaced here. The end values stay factors, so clone and reverse
    // also work after a run.
    _deltaX = scaleDelta(_startScaleX, _endScaleX, true);
    _deltaY = scaleDelta(_startScaleY, _endScaleY, true);
    _deltaZ = scaleDelta(_startScaleZ, _endScaleZ, true);
}

} // namespace kite
