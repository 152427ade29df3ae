#pragma once
// Conversions between a bone's pose (a BaseData: position, skews in radians,
// scales) and the 4x4 matrices the renderer draws with, and the per-field sums
// and differences of poses. Main thread only.

#include "kite/foundation/Mat4.h"

namespace kitestudio {

class BaseData;

class TransformUtils {
public:
    // The pose as a matrix: a plain rotation when skewX == -skewY, a true skew
    // otherwise; translation (x, y).
    static void nodeToMatrix(const BaseData& node, kite::Mat4& matrix);
    // The pose the matrix describes: position, skews and scales; the other
    // fields of the node stay as they were.
    static void matrixToNode(const kite::Mat4& matrix, BaseData& node);
    // target += source for x, y, skewX, skewY, scaleX and scaleY.
    static void nodeConcat(BaseData& target, const BaseData& source);
    // target -= source for the same fields.
    static void nodeSub(BaseData& target, const BaseData& source);
};

} // namespace kitestudio
