#pragma once
// Moving a node along a smooth path through control points. PointArray holds
// the points; cardinalSplineAt evaluates one point of a cardinal spline;
// CardinalSplineTo runs through absolute points, CardinalSplineBy through
// points relative to where the target stood at start, and CatmullRomTo and
// CatmullRomBy are the two with the tension fixed at 0.5.
//
// Movement of the node by anything else while the action runs is summed and
// carried along: the node follows the path shifted by everything else that
// moved it.

#include "kite/actions/Action.h"
#include "kite/foundation/Ref.h"
#include "kite/foundation/Vec2.h"

#include <sys/types.h>
#include <vector>

namespace kite {

class PointArray : public Ref, public Clonable {
public:
    // An empty, autoreleased array; the capacity is only a hint.
    static PointArray* create(ssize_t capacity);

    void addControlPoint(const Vec2& controlPoint);
    // Before position index, 0 <= index <= count; other indices are refused (logged).
    void insertControlPoint(const Vec2& controlPoint, ssize_t index);
    // 0 <= index < count; other indices are refused (logged).
    void replaceControlPoint(const Vec2& controlPoint, ssize_t index);
    void removeControlPointAtIndex(ssize_t index);
    // The point at index clamped to [0, count - 1]; (0, 0) (logged) when
    // the array is empty.
    Vec2 getControlPointAtIndex(ssize_t index) const;
    ssize_t count() const { return static_cast<ssize_t>(_controlPoints.size()); }

    // New autoreleased arrays: the points in the opposite order, the same order.
    PointArray* reverse() const;
    PointArray* clone() const override;

    const std::vector<Vec2>& getControlPoints() const { return _controlPoints; }
    void setControlPoints(std::vector<Vec2> controlPoints);

protected:
    PointArray() = default;

    std::vector<Vec2> _controlPoints;
};

// The point between p1 and p2 at t in [0, 1] of the cardinal spline through
// p0..p3: p1 at t = 0, p2 at t = 1.
Vec2 cardinalSplineAt(const Vec2& p0, const Vec2& p1, const Vec2& p2, const Vec2& p3, float tension, float t);

class CardinalSplineTo : public ActionInterval {
public:
    static CardinalSplineTo* create(float duration, PointArray* points, float tension);

    // A new action without points (moves nothing until initialised).
    CardinalSplineTo();
    ~CardinalSplineTo() override;

    bool initWithDuration(float duration, PointArray* points, float tension);

    PointArray* getPoints() const { return _points; }

    CardinalSplineTo* clone() const override;
    CardinalSplineTo* reverse() const override;
    void startWithTarget(Node* target) override;
    // Without control points the target is not moved; with one it stays on it.
    void update(float time) override;
    // Places the target at a point of the path.
    virtual void updatePosition(const Vec2& newPosition);

protected:
    PointArray* _points = nullptr;  // retained
    float _deltaT = 0.0f;
    float _tension = 0.0f;
    Vec2 _previousPosition;
    Vec2 _accumulatedDiff;
};

class CardinalSplineBy : public CardinalSplineTo {
public:
    static CardinalSplineBy* create(float duration, PointArray* points, float tension);

    CardinalSplineBy() = default;

    void startWithTarget(Node* target) override;
    void updatePosition(const Vec2& newPosition) override;
    CardinalSplineBy* clone() const override;
    CardinalSplineBy* reverse() const override;

protected:
    Vec2 _startPosition;
};

class CatmullRomTo : public CardinalSplineTo {
public:
    static CatmullRomTo* create(float duration, PointArray* points);
    bool initWithDuration(float duration, PointArray* points);

    CatmullRomTo* clone() const override;
    CatmullRomTo* reverse() const override;
};

class CatmullRomBy : public CardinalSplineBy {
public:
    static CatmullRomBy* create(float duration, PointArray* points);
    bool initWithDuration(float duration, PointArray* points);

    CatmullRomBy* clone() const override;
    CatmullRomBy* reverse() const override;
};

} // namespace kite
