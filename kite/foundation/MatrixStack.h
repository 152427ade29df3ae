#pragma once
// The model-view, projection and texture matrix stacks that the frame loop
// keeps while it walks the scene graph. Each stack always holds at least one
// matrix (identity when made or reset).

#include "kite/foundation/Mat4.h"

#include <cstddef>
#include <vector>

namespace kite {

enum class MatrixStackType : int {
    MODELVIEW = 0,
    PROJECTION = 1,
    TEXTURE = 2,
};

class MatrixStack {
public:
    MatrixStack();

    // Duplicates the top of the stack.
    void pushMatrix(MatrixStackType type);
    // Pushes `matrix` as the new top (a push and a load in one copy).
    void pushMatrix(MatrixStackType type, const Mat4& matrix) { _stacks[static_cast<int>(type)].push_back(matrix); }
    // Removes the top; the last matrix of a stack is never removed (logged).
    void popMatrix(MatrixStackType type)
    {
        std::vector<Mat4>& s = _stacks[static_cast<int>(type)];
        if (s.size() > 1) {
            s.pop_back();
        } else {
            refusePop();
        }
    }
    void loadIdentityMatrix(MatrixStackType type);
    void loadMatrix(MatrixStackType type, const Mat4& matrix);
    // top := top x matrix
    void multiplyMatrix(MatrixStackType type, const Mat4& matrix);
    const Mat4& getMatrix(MatrixStackType type) const;
    size_t getDepth(MatrixStackType type) const;
    // Every stack back to one identity matrix.
    void reset();

private:
    static void refusePop();
    std::vector<Mat4>& stack(MatrixStackType type);
    const std::vector<Mat4>& stack(MatrixStackType type) const;

    std::vector<Mat4> _stacks[3];
};

} // namespace kite
