#pragma once
// The statistics overlay's built-in character image (a PNG drawn by
// tools/stats-digits from a font Debian ships; rerun its build.sh to draw it
// again).

#include <cstddef>

namespace kite {

extern const unsigned char kStatsDigitsPng[];
extern const size_t kStatsDigitsPngSize;

} // namespace kite
