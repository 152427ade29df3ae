/*
 * Keeps three independent stacks of matrices in vectors, where the last element is the current
 * matrix. Loads and multiplications overwrite that element in place, so a caller pushes first and
 * pops afterwards to get the old value back.
 */
#include "kite/foundation/MatrixStack.h"

#include "kite/foundation/Log.h"

namespace kite {

MatrixStack::MatrixStack()
{
    for (auto& s : _stacks) {
        s.reserve(32);
    }
    reset();
}

std::vector<Mat4>& MatrixStack::stack(MatrixStackType type)
{
    return _stacks[static_cast<int>(type)];
}

const std::vector<Mat4>& MatrixStack::stack(MatrixStackType type) const
{
    return _stacks[static_cast<int>(type)];
}

void MatrixStack::pushMatrix(MatrixStackType type)
{
    auto& s = stack(type);
    const Mat4 top = s.back();  // push_back may move the storage
    s.push_back(top);
}

void MatrixStack::refusePop()
{
    cpp_log("error", "MatrixStack::popMatrix: the stack holds only its base matrix\n");
}

void MatrixStack::loadIdentityMatrix(MatrixStackType type)
{
    stack(type).back() = Mat4::IDENTITY;
}

void MatrixStack::loadMatrix(MatrixStackType type, const Mat4& matrix)
{
    stack(type).back() = matrix;
}

void MatrixStack::multiplyMatrix(MatrixStackType type, const Mat4& matrix)
{
    stack(type).back().multiply(matrix);
}

// The reference points into the vector, so a later push on the same stack may leave it dangling.
const Mat4& MatrixStack::getMatrix(MatrixStackType type) const
{
    return stack(type).back();
}

size_t MatrixStack::getDepth(MatrixStackType type) const
{
    return stack(type).size();
}

void MatrixStack::reset()
{
    for (auto& s : _stacks) {
        s.clear();
        // The other methods call back() unchecked and rely on this one matrix being there.
        s.push_back(Mat4::IDENTITY);
    }
}

} // namespace kite
