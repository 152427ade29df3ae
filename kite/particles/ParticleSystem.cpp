#include "kite/particles/ParticleSystem.h"

#include "kite/foundation/Log.h"
#include "kite/renderer/Texture2D.h"
#include "kite/particles/ParticleBatchNode.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace kite {

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kRadiansToDegreesNegated = -57.29578f;

ParticleSystem::RandomSource g_randomSource = nullptr;

float clampColor(float c)
{
    if (c < 0.0f) {
        return 0.0f;
    }
    if (c >= 1.0f) {
        return 1.0f;
    }
    return c;
}

bool sameBlend(const BlendFunc& a, const BlendFunc& b)
{
    return a.src == b.src && a.dst == b.dst;
}

} // namespace

void ParticleSystem::setRandomSource(RandomSource source)
{
    g_randomSource = source;
}

float ParticleSystem::randomMinus1To1()
{
    const int value = g_randomSource != nullptr ? g_randomSource() : std::rand();
    const float r = static_cast<float>(value) * 0x1p-31f;
    return 2.0f * r - 1.0f;
}

ParticleSystem::ParticleSystem()
    : _isAutoRemoveOnFinish(false),
      _elapsed(0.0f),
      modeA{},
      modeB{},
      _particles(nullptr),
      _emitCounter(0.0f),
      _particleIdx(0),
      _batchNode(nullptr),
      _atlasIndex(0),
      _allocatedParticles(0),
      _isActive(true),
      _particleCount(0),
      _duration(0.0f),
      _life(0.0f),
      _lifeVar(0.0f),
      _angle(0.0f),
      _angleVar(0.0f),
      _emitterMode(Mode::GRAVITY),
      _startSize(0.0f),
      _startSizeVar(0.0f),
      _endSize(0.0f),
      _endSizeVar(0.0f),
      _startSpin(0.0f),
      _startSpinVar(0.0f),
      _endSpin(0.0f),
      _endSpinVar(0.0f),
      _emissionRate(0.0f),
      _totalParticles(0),
      _texture(nullptr),
      _blendFunc(BlendFunc::ALPHA_PREMULTIPLIED),
      _opacityModifyRGB(false),
      _yCoordFlipped(1),
      _positionType(PositionType::FREE)
{
}

ParticleSystem::~ParticleSystem()
{
    std::free(_particles);
    _particles = nullptr;
    KT_SAFE_RELEASE(_texture);
}

ParticleSystem* ParticleSystem::create(const std::string& plistFile)
{
    return autoreleasedIfInitialised(new ParticleSystem(), &ParticleSystem::initWithFile, plistFile);
}

ParticleSystem* ParticleSystem::createWithTotalParticles(int numberOfParticles)
{
    return autoreleasedIfInitialised(new ParticleSystem(), &ParticleSystem::initWithTotalParticles, numberOfParticles);
}

bool ParticleSystem::init()
{
    return initWithTotalParticles(150);
}

bool ParticleSystem::allocateParticles(int n)
{
    if (n < 0 || n > kMaxTotalParticles) {
        cpp_log("error", "Particle system: %d particles asked for, at most %d are allowed\n", n, kMaxTotalParticles);
        return false;
    }
    // calloc of zero records may give null: keep one record so that the
    // array exists, the count stays n.
    auto* records = static_cast<tParticle*>(std::calloc(static_cast<size_t>(std::max(n, 1)), sizeof(tParticle)));
    if (records == nullptr) {
        return false;
    }
    std::free(_particles);
    _particles = records;
    _allocatedParticles = n;
    return true;
}

bool ParticleSystem::initWithTotalParticles(int numberOfParticles)
{
    if (!allocateParticles(numberOfParticles)) {
        return false;
    }
    _totalParticles = numberOfParticles;
    _particleCount = 0;
    if (_batchNode != nullptr) {
        for (int i = 0; i < _totalParticles; ++i) {
            _particles[i].atlasIndex = static_cast<unsigned int>(i);
        }
    }
    _isActive = true;
    _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    _positionType = PositionType::FREE;
    _emitterMode = Mode::GRAVITY;
    _isAutoRemoveOnFinish = false;
    return true;
}

void ParticleSystem::setTotalParticles(int totalParticles)
{
    if (totalParticles == _totalParticles) {
        return;
    }
    if (_batchNode != nullptr) {
        cpp_log("error", "ParticleSystem::setTotalParticles: a batched system keeps its count (%d)\n", _totalParticles);
        return;
    }
    if (totalParticles < 0 || totalParticles > kMaxTotalParticles) {
        cpp_log("error", "ParticleSystem::setTotalParticles: %d is not a count of particles\n", totalParticles);
        return;
    }
    if (totalParticles > _allocatedParticles) {
        auto* records = static_cast<tParticle*>(std::realloc(_particles, sizeof(tParticle) * totalParticles));
        if (records == nullptr) {
            cpp_log("error", "Particle system: no memory for %d particles\n", totalParticles);
            return;
        }
        _particles = records;
        std::memset(static_cast<void*>(_particles + _allocatedParticles), 0,
                    sizeof(tParticle) * static_cast<size_t>(totalParticles - _allocatedParticles));
        _allocatedParticles = totalParticles;
    }
    _totalParticles = totalParticles;
    _particleCount = std::min(_particleCount, _totalParticles);
}

// ---- life cycle --------------------------------------------------------------------

void ParticleSystem::onEnter()
{
    Node::onEnter();
    scheduleUpdateWithPriority(1);
}

void ParticleSystem::onExit()
{
    unscheduleUpdate();
    Node::onExit();
}

// ---- emission ----------------------------------------------------------------------

bool ParticleSystem::addParticle()
{
    if (isFull() || _particleCount >= _allocatedParticles) {
        return false;
    }
    initParticle(&_particles[_particleCount]);
    ++_particleCount;
    return true;
}

void ParticleSystem::initParticle(tParticle* particle)
{
    particle->timeToLive = _life + _lifeVar * randomMinus1To1();
    particle->timeToLive = std::max(0.0f, particle->timeToLive);

    particle->pos.x = _sourcePosition.x + _posVar.x * randomMinus1To1();
    particle->pos.y = _sourcePosition.y + _posVar.y * randomMinus1To1();

    Color4F start;
    start.r = clampColor(_startColor.r + _startColorVar.r * randomMinus1To1());
    start.g = clampColor(_startColor.g + _startColorVar.g * randomMinus1To1());
    start.b = clampColor(_startColor.b + _startColorVar.b * randomMinus1To1());
    start.a = clampColor(_startColor.a + _startColorVar.a * randomMinus1To1());

    Color4F end;
    end.r = clampColor(_endColor.r + _endColorVar.r * randomMinus1To1());
    end.g = clampColor(_endColor.g + _endColorVar.g * randomMinus1To1());
    end.b = clampColor(_endColor.b + _endColorVar.b * randomMinus1To1());
    end.a = clampColor(_endColor.a + _endColorVar.a * randomMinus1To1());

    const float ttl = particle->timeToLive;
    particle->color = start;
    particle->deltaColor.r = (end.r - start.r) / ttl;
    particle->deltaColor.g = (end.g - start.g) / ttl;
    particle->deltaColor.b = (end.b - start.b) / ttl;
    particle->deltaColor.a = (end.a - start.a) / ttl;

    float startS = _startSize + _startSizeVar * randomMinus1To1();
    startS = std::max(0.0f, startS);
    particle->size = startS;
    if (_endSize == START_SIZE_EQUAL_TO_END_SIZE) {
        particle->deltaSize = 0.0f;
    } else {
        float endS = _endSize + _endSizeVar * randomMinus1To1();
        endS = std::max(0.0f, endS);
        particle->deltaSize = (endS - startS) / ttl;
    }

    const float startA = _startSpin + _startSpinVar * randomMinus1To1();
    const float endA = _endSpin + _endSpinVar * randomMinus1To1();
    particle->rotation = startA;
    particle->deltaRotation = (endA - startA) / ttl;

    if (_positionType == PositionType::FREE) {
        particle->startPos = convertToWorldSpace(Vec2::ZERO);
    } else if (_positionType == PositionType::RELATIVE) {
        particle->startPos = _position;
    }

    const float a = (_angle + _angleVar * randomMinus1To1()) * kDegreesToRadians;

    if (_emitterMode == Mode::GRAVITY) {
        const Vec2 v(std::cos(a), std::sin(a));
        const float s = modeA.speed + modeA.speedVar * randomMinus1To1();
        particle->modeA.dir = v * s;
        particle->modeA.radialAccel = modeA.radialAccel + modeA.radialAccelVar * randomMinus1To1();
        particle->modeA.tangentialAccel = modeA.tangentialAccel + modeA.tangentialAccelVar * randomMinus1To1();
        if (modeA.rotationIsDir) {
            particle->rotation = std::atan2(particle->modeA.dir.y, particle->modeA.dir.x) * kRadiansToDegreesNegated;
        }
    } else {
        const float startRadius = modeB.startRadius + modeB.startRadiusVar * randomMinus1To1();
        const float endRadius = modeB.endRadius + modeB.endRadiusVar * randomMinus1To1();
        particle->modeB.radius = startRadius;
        if (modeB.endRadius == START_RADIUS_EQUAL_TO_END_RADIUS) {
            particle->modeB.deltaRadius = 0.0f;
        } else {
            particle->modeB.deltaRadius = (endRadius - startRadius) / ttl;
        }
        particle->modeB.angle = a;
        particle->modeB.degreesPerSecond =
            (modeB.rotatePerSecond + modeB.rotatePerSecondVar * randomMinus1To1()) * kDegreesToRadians;
    }
}

void ParticleSystem::stopSystem()
{
    _isActive = false;
    _elapsed = _duration;
    _emitCounter = 0.0f;
}

void ParticleSystem::resetSystem()
{
    _isActive = true;
    _elapsed = 0.0f;
    for (_particleIdx = 0; _particleIdx < _particleCount; ++_particleIdx) {
        _particles[_particleIdx].timeToLive = 0.0f;
    }
}

void ParticleSystem::updateQuadWithParticle(tParticle*, const Vec2&) {}

void ParticleSystem::postStep() {}

void ParticleSystem::updateWithNoTime()
{
    update(0.0f);
}

void ParticleSystem::update(float dt)
{
    if (_isActive && _emissionRate != 0.0f) {
        const float rate = 1.0f / _emissionRate;
        if (_particleCount < _totalParticles) {
            _emitCounter += dt;
        }
        while (_particleCount < _totalParticles && _emitCounter > rate) {
            addParticle();
            _emitCounter -= rate;
        }
        _elapsed += dt;
        if (_duration != DURATION_INFINITY && _duration < _elapsed) {
            stopSystem();
        }
    }

    _particleIdx = 0;
    Vec2 currentPosition = Vec2::ZERO;
    if (_positionType == PositionType::FREE) {
        currentPosition = convertToWorldSpace(Vec2::ZERO);
    } else if (_positionType == PositionType::RELATIVE) {
        currentPosition = _position;
    }

    // Never more records than the array holds.
    _particleCount = std::min(_particleCount, _allocatedParticles);

    while (_particleIdx < _particleCount) {
        tParticle* p = &_particles[_particleIdx];
        p->timeToLive -= dt;

        if (p->timeToLive > 0.0f) {
            if (_emitterMode == Mode::RADIUS) {
                p->modeB.angle += p->modeB.degreesPerSecond * dt;
                p->modeB.radius += p->modeB.deltaRadius * dt;
                p->pos.x = -std::cos(p->modeB.angle) * p->modeB.radius;
                p->pos.y = -std::sin(p->modeB.angle) * p->modeB.radius * static_cast<float>(_yCoordFlipped);
            } else {
                Vec2 radial = Vec2::ZERO;
                if (p->pos.x != 0.0f || p->pos.y != 0.0f) {
                    radial = p->pos.getNormalized();
                }
                Vec2 tangential = radial;
                radial = radial * p->modeA.radialAccel;

                const float newy = tangential.x;
                tangential.x = -tangential.y;
                tangential.y = newy;
                tangential = tangential * p->modeA.tangentialAccel;

                Vec2 tmp = radial + tangential + modeA.gravity;
                tmp = tmp * dt;
                p->modeA.dir = p->modeA.dir + tmp;
                tmp = p->modeA.dir * dt * static_cast<float>(_yCoordFlipped);
                p->pos = p->pos + tmp;
            }

            p->color.r += p->deltaColor.r * dt;
            p->color.g += p->deltaColor.g * dt;
            p->color.b += p->deltaColor.b * dt;
            p->color.a += p->deltaColor.a * dt;
            p->size += p->deltaSize * dt;
            p->size = std::max(0.0f, p->size);
            p->rotation += p->deltaRotation * dt;

            Vec2 newPos;
            if (_positionType == PositionType::FREE || _positionType == PositionType::RELATIVE) {
                const Vec2 diff = currentPosition - p->startPos;
                newPos = p->pos - diff;
            } else {
                newPos = p->pos;
            }
            if (_batchNode != nullptr) {
                newPos.x += _position.x;
                newPos.y += _position.y;
            }
            updateQuadWithParticle(p, newPos);
            ++_particleIdx;
        } else {
            const unsigned int currentIndex = p->atlasIndex;
            if (_particleIdx != _particleCount - 1) {
                _particles[_particleIdx] = _particles[_particleCount - 1];
            }
            if (_batchNode != nullptr) {
                _batchNode->disableParticle(_atlasIndex + static_cast<int>(currentIndex));
                _particles[_particleCount - 1].atlasIndex = currentIndex;
            }
            --_particleCount;
            // The one rule for removal: the last particle died after emission
            // stopped. A system still emitting stays, even when it is empty
            // for a moment between two emissions.
            if (_particleCount == 0 && _isAutoRemoveOnFinish && !_isActive) {
                unscheduleUpdate();
                // Removal may release the last reference: keep this node alive
                // until the frame's pool is drained.
                retain();
                autorelease();
                removeFromParentAndCleanup(true);
                return;
            }
        }
    }

    if (_visible && _batchNode == nullptr) {
        postStep();
    }
}

// ---- blending ----------------------------------------------------------------------

void ParticleSystem::setTexture(Texture2D* texture)
{
    if (_texture == texture) {
        return;
    }
    KT_SAFE_RETAIN(texture);
    KT_SAFE_RELEASE(_texture);
    _texture = texture;
    updateBlendFunc();
}

void ParticleSystem::updateBlendFunc()
{
    if (_texture == nullptr) {
        return;
    }
    const bool premultiplied = _texture->hasPremultipliedAlpha();
    _opacityModifyRGB = false;
    if (sameBlend(_blendFunc, BlendFunc::ALPHA_PREMULTIPLIED)) {
        if (premultiplied) {
            _opacityModifyRGB = true;
        } else {
            _blendFunc = BlendFunc::ALPHA_NON_PREMULTIPLIED;
        }
    }
}

void ParticleSystem::setBlendFunc(const BlendFunc& blendFunc)
{
    if (sameBlend(_blendFunc, blendFunc)) {
        return;
    }
    _blendFunc = blendFunc;
    updateBlendFunc();
}

bool ParticleSystem::isBlendAdditive() const
{
    return sameBlend(_blendFunc, BlendFunc::ADDITIVE);
}

void ParticleSystem::setBlendAdditive(bool additive)
{
    if (additive) {
        _blendFunc = BlendFunc::ADDITIVE;
    } else if (_texture != nullptr && !_texture->hasPremultipliedAlpha()) {
        _blendFunc = BlendFunc::ALPHA_NON_PREMULTIPLIED;
    } else {
        _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    }
}

void ParticleSystem::setBatchNode(ParticleBatchNode* batchNode)
{
    if (_batchNode == batchNode) {
        return;
    }
    _batchNode = batchNode;
    if (batchNode != nullptr) {
        const int n = std::min(_totalParticles, _allocatedParticles);
        for (int i = 0; i < n; ++i) {
            _particles[i].atlasIndex = static_cast<unsigned int>(i);
        }
    }
}

} // namespace kite
