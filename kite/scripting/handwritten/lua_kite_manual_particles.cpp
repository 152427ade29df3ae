/*
 * Builds one method table per particle class from a single setter template, instantiated with the
 * class and its script type name, and hands the tables out as spans.
 */
#include "kite/scripting/handwritten/lua_kite_manual_particles.h"

#include "kite/particles/ParticleBatchNode.h"
#include "kite/particles/ParticleSystem.h"

namespace kite {

namespace {

// setBlendFunc(src, dst): the object's virtual blend-function setter.
template <class T, LuaTypeName Name>
constexpr LuaBinding setBlendFunc = LuaBind<T, Name>::template method<[](T* object, int src, int dst) {
    // The casts wrap modulo 2^32, so -1 from a script becomes 4294967295.
    object->setBlendFunc(BlendFunc{static_cast<uint32_t>(src), static_cast<uint32_t>(dst)});
}>;

const LuaMethod kParticleSystemMethods[] = {
    {"setBlendFunc", setBlendFunc<ParticleSystem, "kt.ParticleSystem">},
};

const LuaMethod kParticleBatchNodeMethods[] = {
    {"setBlendFunc", setBlendFunc<ParticleBatchNode, "kt.ParticleBatchNode">},
};

} // namespace

std::span<const LuaMethod> particleSystemManualMethods()
{
    // The span copies nothing: it views the static array, so it stays valid after the return.
    return kParticleSystemMethods;
}

std::span<const LuaMethod> particleBatchNodeManualMethods()
{
    return kParticleBatchNodeMethods;
}

} // namespace kite
