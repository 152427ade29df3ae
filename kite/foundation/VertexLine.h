#pragma once
// Thick polylines as triangle strips.

#include "kite/foundation/Vec2.h"

namespace kite {

// Writes two strip vertices per point (entries 2i and 2i + 1 for point i) for
// points offset .. offset + nuPoints - 1, stroke wide. vertices must have room
// for 2 * (offset + nuPoints) entries. Nothing is written when
// offset + nuPoints <= 1.
void ktVertexLineToPolygon(const Vec2* points, float stroke, Vec2* vertices,
                           unsigned int offset, unsigned int nuPoints);

// Where the line C-D crosses the line A-B, as a fraction of A-B's length
// (not limited to 0..1). False for a degenerate line or parallel lines; T is
// written only on success.
bool ktVertexLineIntersect(float Ax, float Ay, float Bx, float By,
                           float Cx, float Cy, float Dx, float Dy, float* T);

} // namespace kite
