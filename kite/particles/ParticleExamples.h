#pragma once
// Eleven ready-made particle effects. Each is a ParticleSystemQuad whose
// initWithTotalParticles writes its own emitter values and gives it the
// built-in texture (a 32 x 32 white spot with a soft round alpha), shared
// through the texture cache under "/__firePngData". Positions and spreads
// that depend on the screen read the running loop's window size when the
// effect is made.

#include "kite/particles/ParticleSystemQuad.h"

namespace kite {

class Texture2D;

// The texture cache key of the built-in texture.
inline constexpr const char* kParticleBuiltinTextureKey = "/__firePngData";

// The cached built-in texture, made on first use; null without a texture
// cache or when the image cannot be made.
Texture2D* particleBuiltinTexture();

#define KITE_PARTICLE_PRESET(NAME, COUNT)                                                  \
    class NAME : public ParticleSystemQuad {                                               \
    public:                                                                                \
        static constexpr int DEFAULT_PARTICLES = COUNT;                                    \
        static NAME* create();                                                             \
        static NAME* createWithTotalParticles(int numberOfParticles);                      \
        bool init() override { return initWithTotalParticles(DEFAULT_PARTICLES); }         \
        bool initWithTotalParticles(int numberOfParticles) override;                       \
                                                                                           \
    protected:                                                                             \
        NAME() = default;                                                                  \
    };

KITE_PARTICLE_PRESET(ParticleFire, 250)
KITE_PARTICLE_PRESET(ParticleFireworks, 1500)
KITE_PARTICLE_PRESET(ParticleSun, 350)
KITE_PARTICLE_PRESET(ParticleGalaxy, 200)
KITE_PARTICLE_PRESET(ParticleFlower, 250)
KITE_PARTICLE_PRESET(ParticleMeteor, 150)
KITE_PARTICLE_PRESET(ParticleSpiral, 500)
KITE_PARTICLE_PRESET(ParticleExplosion, 700)
KITE_PARTICLE_PRESET(ParticleSmoke, 200)
KITE_PARTICLE_PRESET(ParticleSnow, 700)
KITE_PARTICLE_PRESET(ParticleRain, 1000)

#undef KITE_PARTICLE_PRESET

} // namespace kite
