#pragma once
// The hand-written methods of the layer, sprite and sprite-batch classes: the
// layer's touch, keypad and accelerometer handlers with the settings they keep
// in the layer, blend functions, a batch's descendants and the multiplex
// creator. registerCoreManualMethods adds them at their places in its order.

#include "kite/scripting/host/LuaClassBinding.h"

#include <span>

namespace kite {

std::span<const LuaMethod> layerManualMethods();
std::span<const LuaMethod> spriteManualMethods();
std::span<const LuaMethod> layerColorManualMethods();
std::span<const LuaMethod> layerMultiplexManualMethods();
std::span<const LuaMethod> spriteBatchNodeManualMethods();

} // namespace kite
