#pragma once
// Shared constants and small helpers of the engine's math types.

#include <cfloat>

namespace kite {

// Below this length a vector is left as it is by normalisation; at or below
// this absolute determinant a matrix is treated as singular.
inline constexpr float MATH_TOLERANCE = 2e-37f;

// The smallest power of two not below x. Zero and negative inputs give 0, and
// so do inputs above 2^30, whose power of two does not fit a 32-bit int.
int ktNextPOT(int x);

} // namespace kite
