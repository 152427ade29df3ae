#pragma once
// The hand-written methods of the particle classes: the blend-function
// setters of kt.ParticleSystem and kt.ParticleBatchNode.
// registerCoreManualMethods adds them at their places in its order.

#include "kite/scripting/host/LuaClassBinding.h"

#include <span>

namespace kite {

std::span<const LuaMethod> particleSystemManualMethods();
std::span<const LuaMethod> particleBatchNodeManualMethods();

} // namespace kite
