/*
 * Turns a polyline into a triangle strip in two passes. The first pushes each point half a stroke
 * to either side, along a direction taken from its neighbours. The second uses
 * ktVertexLineIntersect to find pairs whose sides are swapped relative to the pair before, and
 * swaps them back.
 */
#include "kite/foundation/VertexLine.h"

#include <cmath>

namespace kite {

namespace {

// Quarter turn counter-clockwise: (1,0) becomes (0,1).
Vec2 perpendicular(const Vec2& v)
{
    return Vec2(-v.y, v.x);
}

} // namespace

void ktVertexLineToPolygon(const Vec2* points, float stroke, Vec2* vertices,
                           unsigned int offset, unsigned int nuPoints)
{
    const unsigned int total = offset + nuPoints;
    if (total <= 1) {
        return;
    }
    const float half = stroke * 0.5f;

    // Starting past zero still reads points[offset - 1], so the earlier points must stay in the
    // array.
    for (unsigned int i = offset; i < total; ++i) {
        const unsigned int idx = i * 2;
        const Vec2 p1 = points[i];
        Vec2 perp;
        if (i == 0) {
            perp = perpendicular((p1 - points[i + 1]).getNormalized());
        } else if (i == total - 1) {
            perp = perpendicular((points[i - 1] - p1).getNormalized());
        } else {
            const Vec2 p2 = points[i + 1];
            const Vec2 p0 = points[i - 1];
            const Vec2 p2p1 = (p2 - p1).getNormalized();
            const Vec2 p0p1 = (p0 - p1).getNormalized();
            // Sharp corners (below 70 degrees) and nearly straight joints
            // (170 degrees and more) would make a needle or a twist.
            const float angle = std::acos(p2p1.dot(p0p1));
            if (angle < 1.2217305f) {
                perp = perpendicular(((p2p1 + p0p1) * 0.5f).getNormalized());
            } else if (angle < 2.9670596f) {
                // The averaged directions give the corner's bisector. For (0,0), (10,0), (10,10)
                // the angle is 90 degrees and perp is about (-0.707, 0.707).
                perp = ((p2p1 + p0p1) * 0.5f).getNormalized();
            } else {
                perp = perpendicular((p2 - p0).getNormalized());
            }
        }
        perp = perp * half;
        vertices[idx] = p1 + perp;
        vertices[idx + 1] = p1 - perp;
    }

    // Keep the strip from crossing over itself between consecutive points.
    for (unsigned int i = (offset == 0 ? 0 : offset - 1); i + 1 < total; ++i) {
        const unsigned int idx = i * 2;
        const Vec2 p1 = vertices[idx];
        const Vec2 p2 = vertices[idx + 1];
        const Vec2 p3 = vertices[idx + 2];
        const Vec2 p4 = vertices[idx + 3];

        float s = 0.0f;
        // The diagonals p1-p4 and p2-p3 cross inside a well-ordered quad. Swapping before the next
        // step carries the corrected order along the strip.
        const bool fixVertex = !ktVertexLineIntersect(p1.x, p1.y, p4.x, p4.y, p2.x, p2.y, p3.x, p3.y, &s) ||
                               s < 0.0f || s > 1.0f;
        if (fixVertex) {
            vertices[idx + 2] = p4;
            vertices[idx + 3] = p3;
        }
    }
}

bool ktVertexLineIntersect(float Ax, float Ay, float Bx, float By,
                           float Cx, float Cy, float Dx, float Dy, float* T)
{
    if ((Ax == Bx && Ay == By) || (Cx == Dx && Cy == Dy)) {
        return false;
    }

    // Move A to the origin.
    Bx -= Ax;
    By -= Ay;
    Cx -= Ax;
    Cy -= Ay;
    Dx -= Ax;
    Dy -= Ay;

    const float distAB = std::sqrt(Bx * Bx + By * By);

    // Rotate so that B lies on the positive x axis.
    const float theCos = Bx / distAB;
    const float theSin = By / distAB;
    float newX = Cx * theCos + Cy * theSin;
    Cy = Cy * theCos - Cx * theSin;
    Cx = newX;
    newX = Dx * theCos + Dy * theSin;
    Dy = Dy * theCos - Dx * theSin;
    Dx = newX;

    // Equal heights mean parallel lines, and would make the divisor below zero.
    if (Cy == Dy) {
        return false;
    }

    if (T) {
        *T = (Dx + (Cx - Dx) * Dy / (Dy - Cy)) / distAB;
    }
    return true;
}

} // namespace kite
