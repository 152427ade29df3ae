/*
 * Draws simple shapes by building a list of 2D vertices in client memory and sending it to GL in
 * one or more immediate draws. Each shape goes through begin, which fetches the program on first
 * use and sets the GL state, and then through draw, which submits the vertices and updates the
 * renderer's figures. Curves and circles are first sampled into a temporary heap array that is
 * freed after the draw. The program, its uniform locations, the colour and the point size are
 * file-level state shared by all the calls, without any locking.
 */
#include "kite/renderer/DrawPrimitives.h"

#include "kite/foundation/Log.h"
#include "kite/foundation/RunningLoop.h"
#include "kite/renderer/GLApi.h"
#include "kite/renderer/GLProgram.h"
#include "kite/renderer/GLProgramCache.h"
#include "kite/renderer/GLStateCache.h"
#include "kite/renderer/Renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kite {
namespace DrawPrimitives {

namespace {

// Becomes true only once the program and both locations are there. After a failed lookup it stays
// false, so each later drawing call tries again and logs again.
bool s_initialized = false;
GLProgram* s_shader = nullptr;
GLint s_colorLocation = -1;
GLint s_pointSizeLocation = -1;
Color4F s_color(1.0f, 1.0f, 1.0f, 1.0f);
// Already multiplied by the content scale factor when set through setPointSize.
float s_pointSize = 1.0f;

// 2 pi in single precision.
constexpr float kTwoPi = 6.2831855f;

void lazyInit()
{
    if (s_initialized) {
        return;
    }
    s_shader = GLProgramCache::sharedProgram(GLProgram::SHADER_NAME_POSITION_U_COLOR);
    if (s_shader == nullptr) {
        cpp_log("error", "DrawPrimitives: no program \"%s\"\n", GLProgram::SHADER_NAME_POSITION_U_COLOR);
        return;
    }
    // This reference keeps the program alive while s_shader points at it; free() gives it back.
    s_shader->retain();
    // Locations belong to one linked program, so they are looked up again whenever free() has made
    // lazyInit fetch the program anew.
    s_colorLocation = s_shader->getUniformLocation("u_color");
    s_pointSizeLocation = s_shader->getUniformLocation("u_pointSize");
    s_initialized = true;
}

// Program, built-ins and colour set; only the position attribute enabled.
bool begin(const Color4F& color)
{
    lazyInit();
    // Without a program the shape is skipped before any GL state has been touched; callers must
    // not go on to draw when this returns false.
    if (!s_initialized) {
        return false;
    }
    // The program has to be in use before the uniforms are set, since GL applies uniform values to
    // the current program.
    s_shader->use();
    s_shader->setUniformsForBuiltins();
    s_shader->setUniformLocationWith4fv(s_colorLocation, &color.r, 1);
    GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POSITION);
    // The vertices come from client memory.
    gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    return true;
}

// Needs a successful begin just before it: with a buffer still bound to GL_ARRAY_BUFFER, GL would
// take the pointer as an offset into that buffer. GL reads the vertices during DrawArrays, so the
// caller may free them or let them go out of scope as soon as this returns. The stride of 0 relies
// on Vec2 being two packed floats.
void draw(GLenum mode, const void* vertices, unsigned int count)
{
    gl.VertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 2, GL_FLOAT, GL_FALSE, 0, vertices);
    gl.DrawArrays(mode, 0, static_cast<GLsizei>(count));
    // The figures are kept only when there is a current renderer; the draw itself does not depend
    // on one.
    if (Renderer* renderer = Renderer::getCurrent()) {
        renderer->addDrawnBatches(1);
        renderer->addDrawnVertices(count);
    }
}

void drawPointsWithSize(const Vec2* points, unsigned int count)
{
    if (!begin(s_color)) {
        return;
    }
    // Sent after begin, which has made the program current, and only for points, as lines and
    // triangles have no use for it.
    s_shader->setUniformLocationWith1f(s_pointSizeLocation, s_pointSize);
    draw(GL_POINTS, points, count);
}

// Gives the point at t, from 0 to 1, on the stretch between p1 and p2; p0 and p3 only shape the
// tangents. At t = 0 the weights are 0, 1, 0, 0 and the result is p1, at t = 1 they are 0, 0, 1, 0
// and it is p2, so neighbouring stretches meet. A tension of 1 makes s zero, which removes the
// outer points and leaves straight stretches.
Vec2 cardinalSplineAt(const Vec2& p0, const Vec2& p1, const Vec2& p2, const Vec2& p3, float tension, float t)
{
    const float t2 = t * t;
    const float t3 = t2 * t;
    const float s = (1 - tension) / 2;
    const float b1 = s * ((-t3 + (2 * t2)) - t);
    const float b2 = s * (-t3 + t2) + (2 * t3 - 3 * t2 + 1);
    const float b3 = s * (t3 - 2 * t2 + t) + (-2 * t3 + 3 * t2);
    const float b4 = s * (t3 - t2);
    const float x = (p0.x * b1 + p1.x * b2 + p2.x * b3 + p3.x * b4);
    const float y = (p0.y * b1 + p1.y * b2 + p2.y * b3 + p3.y * b4);
    return Vec2(x, y);
}

// segments + 1 (or + 2) vertices; null when that much memory is not there.
Vec2* allocateVertices(unsigned int segments, size_t extra)
{
    // Widening segments before the addition keeps the sum from wrapping in unsigned int where
    // size_t is larger. The caller owns the array and must release it with std::free.
    return static_cast<Vec2*>(std::calloc(static_cast<size_t>(segments) + extra, sizeof(Vec2)));
}

} // namespace

void drawPoint(const Vec2& point)
{
    drawPointsWithSize(&point, 1);
}

void drawPoints(const Vec2* points, unsigned int numberOfPoints)
{
    if (points == nullptr || numberOfPoints == 0) {
        return;
    }
    drawPointsWithSize(points, numberOfPoints);
}

void drawLine(const Vec2& origin, const Vec2& destination)
{
    if (!begin(s_color)) {
        return;
    }
    const Vec2 vertices[2] = {origin, destination};
    draw(GL_LINES, vertices, 2);
}

void drawRect(Vec2 origin, Vec2 destination)
{
    drawLine(Vec2(origin.x, origin.y), Vec2(destination.x, origin.y));
    drawLine(Vec2(destination.x, origin.y), Vec2(destination.x, destination.y));
    drawLine(Vec2(destination.x, destination.y), Vec2(origin.x, destination.y));
    drawLine(Vec2(origin.x, destination.y), Vec2(origin.x, origin.y));
}

void drawSolidRect(Vec2 origin, Vec2 destination, Color4F color)
{
    // The corners run round the outline, because the fan drawn by drawSolidPoly splits them into
    // the triangles 0-1-2 and 0-2-3; a zigzag order would not fill the rectangle.
    const Vec2 vertices[4] = {origin, Vec2(destination.x, origin.y), destination, Vec2(origin.x, destination.y)};
    drawSolidPoly(vertices, 4, color);
}

void drawPoly(const Vec2* vertices, unsigned int numOfVertices, bool closePolygon)
{
    // begin comes last in the test, so an empty list returns without changing GL state.
    if (vertices == nullptr || numOfVertices == 0 || !begin(s_color)) {
        return;
    }
    draw(closePolygon ? GL_LINE_LOOP : GL_LINE_STRIP, vertices, numOfVertices);
}

void drawSolidPoly(const Vec2* poli, unsigned int numberOfPoints, Color4F color)
{
    if (poli == nullptr || numberOfPoints == 0 || !begin(color)) {
        return;
    }
    // Every triangle of the fan shares the first point, so the outline is filled exactly when it
    // is convex; a concave one can be covered outside its edges.
    draw(GL_TRIANGLE_FAN, poli, numberOfPoints);
}

namespace {

// The circle's segments + 2 vertices (the last is the centre); null when
// there are no segments or no memory.
Vec2* circleVertices(const Vec2& center, float radius, float angle, unsigned int segments, float scaleX,
                     float scaleY)
{
    // Also keeps the step below from dividing by zero.
    if (segments == 0) {
        return nullptr;
    }
    Vec2* vertices = allocateVertices(segments, 2);
    if (vertices == nullptr) {
        return nullptr;
    }
    const float coef = kTwoPi / static_cast<float>(segments);
    // The loop runs to segments inclusive, so the last rim vertex repeats the first, up to
    // rounding, and closes the outline. With 4 segments, vertices 0 to 4 lie on the rim a quarter
    // turn apart and vertex 5 is the centre.
    for (unsigned int i = 0; i <= segments; ++i) {
        const float rads = angle + coef * static_cast<float>(i);
        vertices[i].x = center.x + scaleX * radius * cosf(rads);
        vertices[i].y = center.y + scaleY * radius * sinf(rads);
    }
    vertices[segments + 1] = center;
    return vertices;
}

} // namespace

void drawCircle(const Vec2& center, float radius, float angle, unsigned int segments, bool drawLineToCenter,
                float scaleX, float scaleY)
{
    Vec2* vertices = circleVertices(center, radius, angle, segments, scaleX, scaleY);
    if (vertices == nullptr) {
        return;
    }
    if (begin(s_color)) {
        // Counting the extra vertex adds one line from the closing rim vertex to the centre, which
        // shows the start angle.
        draw(GL_LINE_STRIP, vertices, drawLineToCenter ? segments + 2 : segments + 1);
    }
    // The std:: is needed, since plain free in this namespace is the function that releases the
    // program. It runs whether or not begin succeeded.
    std::free(vertices);
}

void drawCircle(const Vec2& center, float radius, float angle, unsigned int segments, bool drawLineToCenter)
{
    drawCircle(center, radius, angle, segments, drawLineToCenter, 1.0f, 1.0f);
}

void drawSolidCircle(const Vec2& center, float radius, float angle, unsigned int segments, float scaleX,
                     float scaleY)
{
    Vec2* vertices = circleVertices(center, radius, angle, segments, scaleX, scaleY);
    if (vertices == nullptr) {
        return;
    }
    if (begin(s_color)) {
        // Stops before the centre vertex: the fan turns about the first rim vertex, which is
        // enough to fill a convex shape.
        draw(GL_TRIANGLE_FAN, vertices, segments + 1);
    }
    std::free(vertices);
}

void drawSolidCircle(const Vec2& center, float radius, float angle, unsigned int segments)
{
    drawSolidCircle(center, radius, angle, segments, 1.0f, 1.0f);
}

void drawQuadBezier(const Vec2& origin, const Vec2& control, const Vec2& destination, unsigned int segments)
{
    if (segments == 0) {
        return;
    }
    Vec2* vertices = allocateVertices(segments, 1);
    if (vertices == nullptr) {
        return;
    }
    float t = 0.0f;
    for (unsigned int i = 0; i < segments; ++i) {
        vertices[i].x = (1 - t) * (1 - t) * origin.x + 2.0f * (1 - t) * t * control.x + t * t * destination.x;
        vertices[i].y = (1 - t) * (1 - t) * origin.y + 2.0f * (1 - t) * t * control.y + t * t * destination.y;
        // t is a running sum and gathers rounding error, so the end point is not computed from it
        // but copied after the loop.
        t += 1.0f / static_cast<float>(segments);
    }
    vertices[segments] = destination;
    if (begin(s_color)) {
        draw(GL_LINE_STRIP, vertices, segments + 1);
    }
    std::free(vertices);
}

void drawCubicBezier(const Vec2& origin, const Vec2& control1, const Vec2& control2, const Vec2& destination,
                     unsigned int segments)
{
    if (segments == 0) {
        return;
    }
    Vec2* vertices = allocateVertices(segments, 1);
    if (vertices == nullptr) {
        return;
    }
    float t = 0.0f;
    for (unsigned int i = 0; i < segments; ++i) {
        vertices[i].x = powf(1 - t, 3) * origin.x + 3.0f * (1 - t) * (1 - t) * t * control1.x +
                        3.0f * (1 - t) * t * t * control2.x + t * t * t * destination.x;
        vertices[i].y = powf(1 - t, 3) * origin.y + 3.0f * (1 - t) * (1 - t) * t * control1.y +
                        3.0f * (1 - t) * t * t * control2.y + t * t * t * destination.y;
        t += 1.0f / static_cast<float>(segments);
    }
    // Makes the curve end exactly on the destination, whatever the rounding in t.
    vertices[segments] = destination;
    if (begin(s_color)) {
        draw(GL_LINE_STRIP, vertices, segments + 1);
    }
    std::free(vertices);
}

void drawCardinalSpline(const std::vector<Vec2>& controlPoints, float tension, unsigned int segments)
{
    if (controlPoints.empty() || segments == 0) {
        return;
    }
    Vec2* vertices = allocateVertices(segments, 1);
    if (vertices == nullptr) {
        return;
    }
    const int count = static_cast<int>(controlPoints.size());
    // Clamping supplies the neighbours missing at both ends: at(-1) is the first point and
    // at(count) the last, so even a single control point works.
    auto at = [&](int index) { return controlPoints[static_cast<size_t>(std::min(std::max(index, 0), count - 1))]; };
    // Each control point owns an equal share of the 0 to 1 range. With 4 points and 8 segments, i
    // = 3 gives dt = 0.375, hence p = 1 and lt = 0.5, halfway between points 1 and 2.
    const float deltaT = 1.0f / static_cast<float>(count);
    for (unsigned int i = 0; i < segments + 1; ++i) {
        const float dt = static_cast<float>(i) / static_cast<float>(segments);
        int p;
        float lt;
        // Reached at i == segments, where the division gives exactly 1. Keeping p on the last
        // index with lt = 1 makes the curve end on the last control point.
        if (dt == 1) {
            p = count - 1;
            lt = 1;
        } else {
            p = static_cast<int>(dt / deltaT);
            lt = (dt - deltaT * static_cast<float>(p)) / deltaT;
        }
        vertices[i] = cardinalSplineAt(at(p - 1), at(p), at(p + 1), at(p + 2), tension, lt);
    }
    if (begin(s_color)) {
        draw(GL_LINE_STRIP, vertices, segments + 1);
    }
    std::free(vertices);
}

void drawCatmullRom(const std::vector<Vec2>& controlPoints, unsigned int segments)
{
    drawCardinalSpline(controlPoints, 0.5f, segments);
}

void drawColor4F(float r, float g, float b, float a)
{
    s_color = Color4F(r, g, b, a);
}

void drawColor4B(unsigned char r, unsigned char g, unsigned char b, unsigned char a)
{
    s_color = Color4F(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f);
}

void setPointSize(float pointSize)
{
    // The scale is applied once, here, so a later change of the factor does not reach a size
    // already set. A size of 4 at a factor of 2 is stored, and returned by getPointSize, as 8.
    s_pointSize = pointSize * RunningLoop::current().contentScaleFactor;
}

void free()
{
    // The pointer is null when nothing was drawn yet or free() was already called, so repeated
    // calls do no harm. Colour and point size survive.
    if (s_shader != nullptr) {
        s_shader->release();
        s_shader = nullptr;
    }
    s_initialized = false;
}

Color4F getColor()
{
    return s_color;
}

float getPointSize()
{
    return s_pointSize;
}

} // namespace DrawPrimitives
} // namespace kite
