/*
 * Turns poses into matrices and back, and adds or subtracts poses field by field. In the matrices
 * m[0], m[1] hold the scaled x axis, m[4], m[5] the scaled y axis and m[12], m[13] the position. A
 * pose that goes through both conversions can come back with different numbers for the same
 * placement.
 */
#include "kite/editor-content/TransformUtils.h"

#include "kite/editor-content/ArmatureDataModel.h"
#include "kite/foundation/AffineTransform.h"

#include <cmath>

namespace kitestudio {

void TransformUtils::nodeToMatrix(const BaseData& node, kite::Mat4& matrix)
{
    matrix = kite::Mat4::IDENTITY;
    const double sx = node.scaleX;
    const double sy = node.scaleY;
    // Both branches agree mathematically; this one needs a single sine and cosine. Skews 0.5 and
    // -0.5 at scale 1 give m[0] 0.878, m[1] -0.479 and m[4] 0.479.
    if (node.skewX == -node.skewY) {
        const double sine = std::sin(static_cast<double>(node.skewX));
        const double cosine = std::cos(static_cast<double>(node.skewX));
        matrix.m[0] = static_cast<float>(sx * cosine);
        matrix.m[1] = static_cast<float>(-(sx * sine));
        matrix.m[4] = static_cast<float>(sy * sine);
        matrix.m[5] = static_cast<float>(sy * cosine);
    } else {
        matrix.m[0] = static_cast<float>(sx * std::cos(static_cast<double>(node.skewY)));
        matrix.m[1] = static_cast<float>(sx * std::sin(static_cast<double>(node.skewY)));
        matrix.m[4] = static_cast<float>(sy * std::sin(static_cast<double>(node.skewX)));
        matrix.m[5] = static_cast<float>(sy * std::cos(static_cast<double>(node.skewX)));
    }
    matrix.m[12] = node.x;
    matrix.m[13] = node.y;
}

void TransformUtils::matrixToNode(const kite::Mat4& matrix, BaseData& node)
{
    // Taking the origin off leaves pure directions, so the position cannot distort the angles.
    const kite::Vec2 origin(matrix.m[12], matrix.m[13]);
    const kite::Vec2 p1 = kite::PointApplyTransform(kite::Vec2(0.0f, 1.0f), matrix) - origin;
    const kite::Vec2 p2 = kite::PointApplyTransform(kite::Vec2(1.0f, 0.0f), matrix) - origin;

    // The y axis stands at a quarter turn minus skewX: for skewX 0.5 the angle is 1.0708, and
    // -(1.0708 - 1.5708) gives 0.5 back.
    node.skewX = -(std::atan2(p1.y, p1.x) - 1.5707964f);
    node.skewY = std::atan2(p2.y, p2.x);
    // Lengths carry no sign: a scaleX of -1 comes back as 1, with skewY half a turn away.
    node.scaleX = std::sqrt(matrix.m[0] * matrix.m[0] + matrix.m[1] * matrix.m[1]);
    node.scaleY = std::sqrt(matrix.m[4] * matrix.m[4] + matrix.m[5] * matrix.m[5]);
    node.x = matrix.m[12];
    node.y = matrix.m[13];
}

void TransformUtils::nodeConcat(BaseData& target, const BaseData& source)
{
    target.x += source.x;
    target.y += source.y;
    target.skewX += source.skewX;
    target.skewY += source.skewY;
    // Scales add as well, so a source that changes nothing has scale 0, not 1.
    target.scaleX += source.scaleX;
    target.scaleY += source.scaleY;
}

void TransformUtils::nodeSub(BaseData& target, const BaseData& source)
{
    target.x -= source.x;
    target.y -= source.y;
    target.skewX -= source.skewX;
    target.skewY -= source.skewY;
    target.scaleX -= source.scaleX;
    target.scaleY -= source.scaleY;
}

} // namespace kitestudio
