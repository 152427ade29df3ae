#pragma once
// The hand-written methods of the menu classes: the item's tap handler, the
// creators of the menu and its items, and the menu's grid layouts.
// registerCoreManualMethods adds them at their places in its order.

#include "kite/scripting/host/LuaClassBinding.h"

#include <span>

namespace kite {

std::span<const LuaMethod> menuItemManualMethods();
std::span<const LuaMethod> menuItemImageManualMethods();
std::span<const LuaMethod> menuItemLabelManualMethods();
std::span<const LuaMethod> menuItemFontManualMethods();
std::span<const LuaMethod> menuItemSpriteManualMethods();
std::span<const LuaMethod> menuItemToggleManualMethods();
std::span<const LuaMethod> menuManualMethods();

} // namespace kite
