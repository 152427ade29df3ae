#pragma once
// One finger on the screen, as the GL view reports it.

#include "kite/foundation/Ref.h"
#include "kite/foundation/Vec2.h"

namespace kite {

class Touch : public Ref {
public:
    Touch();

    int getId() const { return _id; }

    // Points as the view reported them.
    Vec2 getLocationInView() const { return _point; }
    Vec2 getPreviousLocationInView() const { return _prevPoint; }
    Vec2 getStartLocationInView() const { return _startPoint; }

    // The same points in GL coordinates, converted at the time of the call.
    Vec2 getLocation() const;
    Vec2 getPreviousLocation() const;
    Vec2 getStartLocation() const;
    // getLocation() minus getPreviousLocation().
    Vec2 getDelta() const;

    // The previous point takes the current one, which becomes (x, y); the
    // first call also fixes the start point.
    void setTouchInfo(int id, float x, float y);

    // How view coordinates become GL coordinates. The director installs its
    // conversion at start-up; until then points are passed through unchanged.
    using ViewToGLConverter = Vec2 (*)(const Vec2& viewPoint);
    static void setViewToGLConverter(ViewToGLConverter converter);

private:
    int _id;
    bool _startPointCaptured;
    Vec2 _startPoint;
    Vec2 _point;
    Vec2 _prevPoint;
};

} // namespace kite
