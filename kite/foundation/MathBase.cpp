/*
 * Rounds up to a power of two by copying the top bit of x - 1 into all lower bits: 5 gives 4, then
 * 7, then 8.
 */
#include "kite/foundation/MathBase.h"

namespace kite {

int ktNextPOT(int x)
{
    if (x <= 0 || x > (1 << 30)) {
        return 0;
    }
    x = x - 1;
    x = x | (x >> 1);
    x = x | (x >> 2);
    x = x | (x >> 4);
    x = x | (x >> 8);
    x = x | (x >> 16);
    return x + 1;
}

} // namespace kite
