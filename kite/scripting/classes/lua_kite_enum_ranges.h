#pragma once
// The ranges of the engine enumerations above the script host that index
// engine tables: a script value outside the range fails the conversion.
// Included by every class description that converts one of them.

#include "kite/renderer/PixelFormat.h"
#include "kite/scripting/host/LuaClassBinding.h"

namespace kite {

template <>
struct LuaEnumRange<PixelFormat> : LuaEnumRangeOf<PixelFormat, -1, 20> {};

} // namespace kite
