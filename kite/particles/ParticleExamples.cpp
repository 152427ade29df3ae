#include "kite/particles/ParticleExamples.h"

#include "kite/foundation/RunningLoop.h"
#include "kite/renderer/Image.h"
#include "kite/renderer/Texture2D.h"
#include "kite/renderer/TextureCache.h"

namespace kite {

namespace {

// The built-in texture: a 32 x 32 RGBA PNG, white, with a round alpha spot
// of about 239 at the centre falling smoothly to 0 at a radius of about 14.
const unsigned char kSpotPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x20, 0x08, 0x06, 0x00, 0x00, 0x00, 0x73, 0x7a, 0x7a,
    0xf4, 0x00, 0x00, 0x02, 0x10, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0xdd, 0x97, 0xad, 0x6b, 0x02,
    0x71, 0x18, 0xc7, 0x3d, 0x9d, 0x4c, 0xce, 0x31, 0x10, 0x51, 0x50, 0xb4, 0xec, 0xc2, 0x98, 0x18,
    0x2f, 0x0c, 0x0c, 0x87, 0x45, 0xb0, 0x0d, 0x04, 0xc1, 0x72, 0xf5, 0xc0, 0x20, 0x0c, 0xd6, 0x16,
    0xd6, 0x0c, 0x07, 0x8b, 0xc6, 0x0b, 0xd6, 0x05, 0x8b, 0xc5, 0x60, 0xb6, 0xac, 0xaf, 0x2c, 0x2d,
    0x2d, 0xed, 0x6f, 0x70, 0xdf, 0x83, 0xcf, 0xc1, 0x38, 0x94, 0xb9, 0x8d, 0x71, 0xb7, 0x85, 0x4f,
    0x79, 0x7c, 0x9e, 0xef, 0xf3, 0xf2, 0x7b, 0xf1, 0x77, 0x99, 0xed, 0x76, 0x9b, 0x49, 0x92, 0xcc,
    0x5f, 0x2c, 0xc0, 0x10, 0x59, 0x91, 0x8b, 0x91, 0xe5, 0xb7, 0x5f, 0x29, 0x20, 0x4a, 0x9a, 0x17,
    0xc7, 0xc2, 0x14, 0x45, 0x71, 0x02, 0x45, 0x6c, 0xc7, 0xf8, 0x1c, 0x5c, 0xcc, 0x21, 0xc9, 0xa3,
    0xc4, 0x61, 0x82, 0x53, 0x51, 0x16, 0x55, 0x51, 0x13, 0x75, 0xa8, 0x61, 0x2b, 0xe3, 0x63, 0x7e,
    0x28, 0xe4, 0x47, 0x05, 0x84, 0xa3, 0x2d, 0x20, 0x5a, 0x11, 0x0d, 0x71, 0x26, 0xce, 0x45, 0x4b,
    0xb4, 0xa1, 0x85, 0xed, 0x0c, 0x9f, 0x0a, 0x31, 0x05, 0x34, 0xbe, 0x55, 0xc0, 0x11, 0x9d, 0x94,
    0xe8, 0xd2, 0x22, 0x99, 0x2d, 0x3a, 0xc2, 0x11, 0x5d, 0x70, 0xb0, 0xd9, 0xf8, 0x58, 0xc4, 0x94,
    0xd0, 0x38, 0xfa, 0x6a, 0x01, 0x39, 0x02, 0xc3, 0x91, 0x36, 0xc5, 0x05, 0xe2, 0x61, 0xa2, 0xbe,
    0xb8, 0x12, 0x43, 0x31, 0x82, 0x21, 0xb6, 0x3e, 0x3e, 0x36, 0x31, 0x4d, 0x34, 0xcc, 0x7d, 0x93,
    0xd8, 0xb7, 0xe6, 0x05, 0xaa, 0x6f, 0x32, 0xde, 0x4b, 0xd1, 0x13, 0x03, 0xe1, 0x0a, 0x4f, 0x4c,
    0xc4, 0x35, 0x4c, 0xb0, 0xb9, 0xf8, 0xf4, 0x88, 0x69, 0xa1, 0x51, 0x42, 0x33, 0xfb, 0x59, 0x01,
    0x06, 0x9b, 0xe7, 0x94, 0x11, 0x5e, 0x20, 0xd4, 0xa7, 0xd3, 0x30, 0xc9, 0x8d, 0xb8, 0x13, 0x53,
    0xe1, 0xc3, 0x14, 0xdb, 0x0d, 0x3e, 0x23, 0x62, 0x2e, 0xd1, 0xa8, 0xa3, 0x99, 0x8f, 0x9f, 0x8e,
    0x5d, 0xdd, 0x9b, 0x6c, 0x22, 0x8b, 0x51, 0xf6, 0x10, 0x1c, 0x8b, 0x5b, 0x12, 0xce, 0x44, 0x20,
    0xe6, 0x10, 0x60, 0xf3, 0xf1, 0x19, 0x13, 0xd3, 0x43, 0xc3, 0x42, 0xd3, 0x8c, 0x4f, 0x21, 0x5e,
    0x40, 0xd4, 0x7d, 0x83, 0xcd, 0xe4, 0x30, 0x52, 0x0f, 0xe1, 0x7b, 0x92, 0x3d, 0x88, 0xa5, 0x58,
    0xc1, 0x12, 0x5b, 0x80, 0xcf, 0x2d, 0x31, 0x03, 0x34, 0xda, 0x68, 0x46, 0x53, 0xd8, 0x59, 0x80,
    0xc1, 0x45, 0x52, 0xe6, 0x38, 0xd9, 0x8c, 0xd1, 0x65, 0xb4, 0x3e, 0x09, 0x16, 0x62, 0x2d, 0x36,
    0xe2, 0x11, 0x36, 0xd8, 0x16, 0xf8, 0xf8, 0xc4, 0xb8, 0x68, 0xd8, 0x68, 0x96, 0xc9, 0x61, 0xec,
    0x2a, 0x20, 0x1a, 0x7f, 0x95, 0x33, 0xdd, 0x61, 0x67, 0x7b, 0xac, 0xef, 0x8c, 0x2e, 0xd7, 0x24,
    0x7d, 0x12, 0xcf, 0xf0, 0x84, 0x6d, 0x8d, 0xcf, 0x8c, 0x18, 0x0f, 0x8d, 0x0e, 0x9a, 0xd5, 0xf8,
    0x32, 0xc4, 0x8f, 0x5e, 0x91, 0x5b, 0xad, 0xc5, 0xe8, 0x86, 0xec, 0xf0, 0x29, 0x9d, 0x2d, 0xe9,
    0x36, 0x4c, 0xf8, 0x22, 0x5e, 0xe1, 0x05, 0xdb, 0x06, 0x9f, 0x80, 0x98, 0x09, 0x1a, 0x0e, 0x9a,
    0x35, 0x72, 0xe4, 0xf6, 0x15, 0x70, 0xc2, 0x8e, 0x6d, 0x73, 0xc1, 0x8c, 0x38, 0x66, 0x3e, 0x9b,
    0x6d, 0x45, 0xa7, 0xcf, 0x24, 0x7e, 0x83, 0x57, 0x6c, 0x8f, 0xf8, 0xcc, 0x89, 0xb9, 0x46, 0xa3,
    0x8b, 0x66, 0x9d, 0x1c, 0xe9, 0x2d, 0x20, 0xd1, 0x25, 0x48, 0x7c, 0x13, 0x26, 0x7e, 0x0c, 0x13,
    0xbf, 0x88, 0x52, 0x71, 0x15, 0x27, 0xfe, 0x67, 0x94, 0xf8, 0xdf, 0x71, 0x2a, 0x1e, 0x24, 0xa9,
    0x78, 0x92, 0xa5, 0xe2, 0x51, 0x9a, 0x8a, 0x67, 0x79, 0x2a, 0x3e, 0x4c, 0x52, 0xf1, 0x69, 0xf6,
    0x7f, 0xbf, 0x8e, 0xdf, 0x01, 0xc0, 0x54, 0xad, 0x95, 0x7b, 0xd5, 0x63, 0x8f, 0x00, 0x00, 0x00,
    0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82,
};

// A point or spread as fractions of the window plus an offset in points.
struct ScreenVec {
    float fx, ox, fy, oy;
    Vec2 at(const Size& win) const { return Vec2(win.width * fx + ox, win.height * fy + oy); }
};

struct Preset {
    float duration;
    Vec2 gravity;
    float speed, speedVar;
    float radialAccel, radialAccelVar;
    bool tangentialSet;
    float tangentialAccel, tangentialAccelVar;
    float angle, angleVar;
    ScreenVec position;
    bool posVarSet;
    ScreenVec posVar;
    float life, lifeVar;
    float startSize, startSizeVar;
    float rateDivisor;  // emission rate = n / rateDivisor; 0: the fixed rate below
    float fixedRate;
    Color4F startColor, startColorVar, endColor, endColorVar;
    bool additive;
};

constexpr ScreenVec kCentre{0.5f, 0, 0.5f, 0};
constexpr ScreenVec kZero{0, 0, 0, 0};

// clang-format off
constexpr Preset kFire{-1, {0, 0}, 60, 20, 0, 0, false, 0, 0, 90, 10, {0.5f, 0, 0, 60}, true, {0, 40, 0, 20},
    3, 0.25f, 54, 10, 3, 0, {0.76f, 0.25f, 0.12f, 1}, {0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}, true};
constexpr Preset kFireworks{-1, {0, -90}, 180, 50, 0, 0, false, 0, 0, 90, 20, kCentre, false, kZero,
    3.5f, 1, 8, 2, 3.5f, 0, {0.5f, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.5f, 0.1f}, {0.1f, 0.1f, 0.1f, 0.2f}, {0.1f, 0.1f, 0.1f, 0.2f}, false};
constexpr Preset kSun{-1, {0, 0}, 20, 5, 0, 0, false, 0, 0, 90, 360, kCentre, true, kZero,
    1, 0.5f, 30, 10, 1, 0, {0.76f, 0.25f, 0.12f, 1}, {0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}, true};
constexpr Preset kGalaxy{-1, {0, 0}, 60, 10, -80, 0, true, 80, 0, 90, 360, kCentre, true, kZero,
    4, 1, 37, 10, 4, 0, {0.12f, 0.25f, 0.76f, 1}, {0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}, true};
constexpr Preset kFlower{-1, {0, 0}, 80, 10, -60, 0, true, 15, 0, 90, 360, kCentre, true, kZero,
    4, 1, 30, 10, 4, 0, {0.5f, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.5f, 0.5f}, {0, 0, 0, 1}, {0, 0, 0, 0}, true};
constexpr Preset kMeteor{-1, {-200, 200}, 15, 5, 0, 0, true, 0, 0, 90, 360, kCentre, true, kZero,
    2, 1, 60, 10, 2, 0, {0.2f, 0.4f, 0.7f, 1}, {0, 0, 0.2f, 0.1f}, {0, 0, 0, 1}, {0, 0, 0, 0}, true};
constexpr Preset kSpiral{-1, {0, 0}, 150, 0, -380, 0, true, 45, 0, 90, 0, kCentre, true, kZero,
    12, 0, 20, 0, 12, 0, {0.5f, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.5f, 0}, {0.5f, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.5f, 0}, false};
constexpr Preset kExplosion{0.1f, {0, 0}, 70, 40, 0, 0, true, 0, 0, 90, 360, kCentre, true, kZero,
    5, 2, 15, 10, 0.1f, 0, {0.7f, 0.1f, 0.2f, 1}, {0.5f, 0.5f, 0.5f, 0}, {0.5f, 0.5f, 0.5f, 0}, {0.5f, 0.5f, 0.5f, 0}, false};
constexpr Preset kSmoke{-1, {0, 0}, 25, 10, 0, 0, false, 0, 0, 90, 5, {0.5f, 0, 0, 0}, true, {0, 20, 0, 0},
    4, 1, 60, 10, 4, 0, {0.8f, 0.8f, 0.8f, 1}, {0.02f, 0.02f, 0.02f, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}, false};
constexpr Preset kSnow{-1, {0, -1}, 5, 1, 0, 1, true, 0, 1, -90, 5, {0.5f, 0, 1, 10}, true, {0.5f, 0, 0, 0},
    45, 15, 10, 5, 0, 10, {1, 1, 1, 1}, {0, 0, 0, 0}, {1, 1, 1, 0}, {0, 0, 0, 0}, false};
constexpr Preset kRain{-1, {10, -10}, 130, 30, 0, 1, true, 0, 1, -90, 5, {0.5f, 0, 1, 0}, true, {0.5f, 0, 0, 0},
    4.5f, 0, 4, 2, 0, 20, {0.7f, 0.8f, 1, 1}, {0, 0, 0, 0}, {0.7f, 0.8f, 1, 0.5f}, {0, 0, 0, 0}, false};
// clang-format on

// Steps 1 to 5 of every preset after the quad system's own initialisation.
void applyPreset(ParticleSystemQuad* system, const Preset& p, int n, bool additiveFirst)
{
    if (additiveFirst) {
        system->setBlendAdditive(true);
    }
    system->setDuration(p.duration);
    system->setEmitterMode(ParticleSystem::Mode::GRAVITY);

    const Size win = RunningLoop::current().winSize;
    system->setGravity(p.gravity);
    system->setSpeed(p.speed);
    system->setSpeedVar(p.speedVar);
    system->setRadialAccel(p.radialAccel);
    system->setRadialAccelVar(p.radialAccelVar);
    if (p.tangentialSet) {
        system->setTangentialAccel(p.tangentialAccel);
        system->setTangentialAccelVar(p.tangentialAccelVar);
    }
    system->setAngle(p.angle);
    system->setAngleVar(p.angleVar);
    system->setPosition(p.position.at(win));
    if (p.posVarSet) {
        system->setPosVar(p.posVar.at(win));
    }

    system->setLife(p.life);
    system->setLifeVar(p.lifeVar);
    system->setStartSize(p.startSize);
    system->setStartSizeVar(p.startSizeVar);
    system->setEndSize(ParticleSystem::START_SIZE_EQUAL_TO_END_SIZE);
    system->setEmissionRate(p.rateDivisor != 0.0f ? static_cast<float>(n) / p.rateDivisor : p.fixedRate);
    system->setStartColor(p.startColor);
    system->setStartColorVar(p.startColorVar);
    system->setEndColor(p.endColor);
    system->setEndColorVar(p.endColorVar);

    if (Texture2D* texture = particleBuiltinTexture()) {
        system->setTexture(texture);
    }
    if (!additiveFirst) {
        system->setBlendAdditive(p.additive);
    }
}

} // namespace

Texture2D* particleBuiltinTexture()
{
    TextureCache* cache = TextureCache::getInstance();
    if (cache == nullptr) {
        return nullptr;
    }
    if (Texture2D* texture = cache->getTextureForKey(kParticleBuiltinTextureKey)) {
        return texture;
    }
    Image* image = Image::poolNew();
    if (image == nullptr) {
        return nullptr;
    }
    Texture2D* texture = nullptr;
    if (image->initWithImageData(kSpotPng, sizeof(kSpotPng))) {
        texture = cache->addImage(image, kParticleBuiltinTextureKey);
        if (texture == TextureCache::placeholderTexture()) {
            texture = nullptr;
        }
    }
    image->release();
    return texture;
}

#define KITE_PARTICLE_PRESET_IMPL(NAME, VALUES, SUN)                   \
    NAME* NAME::create()                                               \
    {                                                                  \
        auto* system = new NAME();                                     \
        if (!system->init()) {                                         \
            system->release();                                         \
            return nullptr;                                            \
        }                                                              \
        system->autorelease();                                         \
        return system;                                                 \
    }                                                                  \
    NAME* NAME::createWithTotalParticles(int numberOfParticles)        \
    {                                                                  \
        auto* system = new NAME();                                     \
        if (!system->initWithTotalParticles(numberOfParticles)) {      \
            system->release();                                         \
            return nullptr;                                            \
        }                                                              \
        system->autorelease();                                         \
        return system;                                                 \
    }                                                                  \
    bool NAME::initWithTotalParticles(int numberOfParticles)           \
    {                                                                  \
        if (!ParticleSystemQuad::initWithTotalParticles(numberOfParticles)) { \
            return false;                                              \
        }                                                              \
        applyPreset(this, VALUES, numberOfParticles, SUN);             \
        return true;                                                   \
    }

KITE_PARTICLE_PRESET_IMPL(ParticleFire, kFire, false)
KITE_PARTICLE_PRESET_IMPL(ParticleFireworks, kFireworks, false)
KITE_PARTICLE_PRESET_IMPL(ParticleSun, kSun, true)
KITE_PARTICLE_PRESET_IMPL(ParticleGalaxy, kGalaxy, false)
KITE_PARTICLE_PRESET_IMPL(ParticleFlower, kFlower, false)
KITE_PARTICLE_PRESET_IMPL(ParticleMeteor, kMeteor, false)
KITE_PARTICLE_PRESET_IMPL(ParticleSpiral, kSpiral, false)
KITE_PARTICLE_PRESET_IMPL(ParticleExplosion, kExplosion, false)
KITE_PARTICLE_PRESET_IMPL(ParticleSmoke, kSmoke, false)
KITE_PARTICLE_PRESET_IMPL(ParticleSnow, kSnow, false)
KITE_PARTICLE_PRESET_IMPL(ParticleRain, kRain, false)

#undef KITE_PARTICLE_PRESET_IMPL

} // namespace kite
