#pragma once
// Interval actions that interpolate one geometric property of their target:
// rotation, position (straight, hopping or along a cubic Bezier curve), skew
// and scale. A By action adds a change to the value found at start; a To
// action goes from the value found at start to a fixed end value. Each reads
// its start value in startWithTarget and does nothing while it has no target.
//
// The position actions stack: each update first takes in whatever moved the
// node since its previous update (another action, other code), so several of
// them can run on one node at once and their movements add up.

#include "kite/actions/Action.h"
#include "kite/foundation/Vec2.h"
#include "kite/foundation/Vec3.h"

namespace kite {

class RotateTo : public ActionInterval {
public:
    static RotateTo* create(float duration, float dstAngle);
    static RotateTo* create(float duration, float dstAngleX, float dstAngleY);
    RotateTo* clone() const override;
    RotateTo* reverse() const override;  // none
    void startWithTarget(Node* target) override;
    void update(float time) override;

protected:
    float _dstAngleX = 0.0f;
    float _startAngleX = 0.0f;
    float _diffAngleX = 0.0f;
    float _dstAngleY = 0.0f;
    float _startAngleY = 0.0f;
    float _diffAngleY = 0.0f;
};

class RotateBy : public ActionInterval {
public:
    static RotateBy* create(float duration, float deltaAngle);
    static RotateBy* create(float duration, float deltaAngleX, float deltaAngleY);
    static RotateBy* create(float duration, const Vec3& deltaAngle3D);
    RotateBy* clone() const override;
    RotateBy* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

protected:
    friend class ActionChain;
    float _angleX = 0.0f;
    float _startAngleX = 0.0f;
    float _angleY = 0.0f;
    float _startAngleY = 0.0f;
    bool _is3D = false;
    Vec3 _angle3D;
    Vec3 _startAngle3D;
};

class MoveBy : public ActionInterval {
public:
    static MoveBy* create(float duration, const Vec2& deltaPosition);
    MoveBy* clone() const override;
    MoveBy* reverse() const override;  // the negated change of the last start
    void startWithTarget(Node* target) override;
    void update(float time) override;

protected:
    friend class ActionChain;
    bool initWithDuration(float duration, const Vec2& deltaPosition);

    Vec2 _positionDelta;
    Vec2 _startPosition;
    Vec2 _previousPosition;
};

class MoveTo : public MoveBy {
public:
    static MoveTo* create(float duration, const Vec2& position);
    MoveTo* clone() const override;
    void startWithTarget(Node* target) override;

protected:
    Vec2 _endPosition;
};

class SkewTo : public ActionInterval {
public:
    static SkewTo* create(float t, float sx, float sy);
    SkewTo* clone() const override;
    ActionInterval* reverse() const override;  // none
    void startWithTarget(Node* target) override;
    void update(float time) override;

protected:
    bool initWithDuration(float t, float sx, float sy);

    float _skewX = 0.0f;
    float _skewY = 0.0f;
    float _startSkewX = 0.0f;
    float _startSkewY = 0.0f;
    float _endSkewX = 0.0f;
    float _endSkewY = 0.0f;
    float _deltaX = 0.0f;
    float _deltaY = 0.0f;
};

class SkewBy : public SkewTo {
public:
    static SkewBy* create(float t, float deltaSkewX, float deltaSkewY);
    SkewBy* clone() const override;
    ActionInterval* reverse() const override;
    void startWithTarget(Node* target) override;
};

// Hops of a given height on top of a straight move. A negative number of
// jumps is taken as a pause in place: no change, no height, no jumps.
class JumpBy : public ActionInterval {
public:
    static JumpBy* create(float duration, const Vec2& position, float height, int jumps);
    JumpBy* clone() const override;
    JumpBy* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

protected:
    Vec2 _startPosition;
    Vec2 _delta;
    float _height = 0.0f;
    int _jumps = 0;
    Vec2 _previousPos;
};

class JumpTo : public JumpBy {
public:
    static JumpTo* create(float duration, const Vec2& position, float height, int jumps);
    JumpTo* clone() const override;
    JumpTo* reverse() const override;  // none
    void startWithTarget(Node* target) override;

protected:
    Vec2 _endPosition;
};

// A cubic Bezier curve: the end point and the two control points.
struct BezierConfig {
    Vec2 endPosition;
    Vec2 controlPoint_1;
    Vec2 controlPoint_2;
};

class BezierBy : public ActionInterval {
public:
    // Points relative to the start position.
    static BezierBy* create(float t, const BezierConfig& c);
    BezierBy* clone() const override;
    BezierBy* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

protected:
    bool initWithDuration(float t, const BezierConfig& c);

    BezierConfig _config;
    Vec2 _startPosition;
    Vec2 _previousPosition;
};

class BezierTo : public BezierBy {
public:
    // Points in the parent's space.
    static BezierTo* create(float t, const BezierConfig& c);
    BezierTo* clone() const override;
    BezierTo* reverse() const override;  // none
    void startWithTarget(Node* target) override;

protected:
    BezierConfig _toConfig;
};

// The change a scale action makes from `start`: to `end`, or, scaling by
// `end`, to start x end. The actions and the chain records both take it
// from here, so they give the same bits.
inline float scaleDelta(float start, float end, bool by)
{
    return by ? start * end - start : end - start;
}

class ScaleTo : public ActionInterval {
public:
    static ScaleTo* create(float duration, float s);
    static ScaleTo* create(float duration, float sx, float sy);  // Z towards 1
    static ScaleTo* create(float duration, float sx, float sy, float sz);
    ScaleTo* clone() const override;
    ScaleTo* reverse() const override;  // none
    void startWithTarget(Node* target) override;
    void update(float time) override;

protected:
    friend class ActionChain;
    bool initWithDuration(float duration, float sx, float sy, float sz);

    float _startScaleX = 0.0f;
    float _startScaleY = 0.0f;
    float _startScaleZ = 0.0f;
    float _endScaleX = 0.0f;
    float _endScaleY = 0.0f;
    float _endScaleZ = 0.0f;
    float _deltaX = 0.0f;
    float _deltaY = 0.0f;
    float _deltaZ = 0.0f;
};

class ScaleBy : public ScaleTo {
public:
    static ScaleBy* create(float duration, float s);
    static ScaleBy* create(float duration, float sx, float sy);
    static ScaleBy* create(float duration, float sx, float sy, float sz);
    ScaleBy* clone() const override;
    // The reciprocal factors; a factor of 0, which no factor undoes, reverses
    // to 1 (that axis is left as it is).
    ScaleBy* reverse() const override;
    void startWithTarget(Node* target) override;
};

} // namespace kite
