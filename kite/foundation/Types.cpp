#include "kite/foundation/Types.h"

namespace kite {

const std::string STD_STRING_EMPTY;

} // namespace kite
