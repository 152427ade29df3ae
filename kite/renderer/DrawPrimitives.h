#pragma once
// Immediate drawing of points, lines, polygons, circles and curves in one
// flat colour with the built-in "ShaderPosition_uColor" program. The calls
// reach GL at once, so they belong in a custom command's callback while the
// renderer executes, not in the scene walk. Each drawing call counts one draw
// and its vertices in the current renderer's figures. The current colour
// and point size are kept between calls. Main (GL) thread only.

#include "kite/foundation/Types.h"
#include "kite/foundation/Vec2.h"

#include <vector>

namespace kite {

namespace DrawPrimitives {

void drawPoint(const Vec2& point);
void drawPoints(const Vec2* points, unsigned int numberOfPoints);
void drawLine(const Vec2& origin, const Vec2& destination);
// Four lines along the rectangle's edges: four draws, eight vertices.
void drawRect(Vec2 origin, Vec2 destination);
void drawSolidRect(Vec2 origin, Vec2 destination, Color4F color);
void drawPoly(const Vec2* vertices, unsigned int numOfVertices, bool closePolygon);
// In `color`; the current colour is left as it is.
void drawSolidPoly(const Vec2* poli, unsigned int numberOfPoints, Color4F color);
// Angles in radians. Zero segments draw nothing.
void drawCircle(const Vec2& center, float radius, float angle, unsigned int segments, bool drawLineToCenter,
                float scaleX, float scaleY);
void drawCircle(const Vec2& center, float radius, float angle, unsigned int segments, bool drawLineToCenter);
void drawSolidCircle(const Vec2& center, float radius, float angle, unsigned int segments, float scaleX,
                     float scaleY);
void drawSolidCircle(const Vec2& center, float radius, float angle, unsigned int segments);
void drawQuadBezier(const Vec2& origin, const Vec2& control, const Vec2& destination, unsigned int segments);
void drawCubicBezier(const Vec2& origin, const Vec2& control1, const Vec2& control2, const Vec2& destination,
                     unsigned int segments);
// The cardinal spline through the control points (indices clamped to the
// list). An empty list draws nothing.
void drawCardinalSpline(const std::vector<Vec2>& controlPoints, float tension, unsigned int segments);
void drawCatmullRom(const std::vector<Vec2>& controlPoints, unsigned int segments);

// The same for any list of control points read through count() and
// getControlPointAtIndex(i), such as the actions' point arrays.
template <class PointList>
void drawCardinalSpline(PointList* points, float tension, unsigned int segments)
{
    std::vector<Vec2> controlPoints;
    const int count = points != nullptr ? static_cast<int>(points->count()) : 0;
    controlPoints.reserve(count > 0 ? static_cast<size_t>(count) : 0);
    for (int i = 0; i < count; ++i) {
        controlPoints.push_back(points->getControlPointAtIndex(i));
    }
    drawCardinalSpline(controlPoints, tension, segments);
}
template <class PointList>
void drawCatmullRom(PointList* points, unsigned int segments)
{
    drawCardinalSpline(points, 0.5f, segments);
}

void drawColor4F(float r, float g, float b, float a);
// Each byte / 255.
void drawColor4B(unsigned char r, unsigned char g, unsigned char b, unsigned char a);
// The point size becomes pointSize x the running loop's content scale factor.
void setPointSize(float pointSize);

// Releases the program; the next drawing call fetches it again.
void free();

// The state as drawing will use it.
Color4F getColor();
float getPointSize();

} // namespace DrawPrimitives
} // namespace kite
