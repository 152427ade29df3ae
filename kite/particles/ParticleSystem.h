#pragma once
// The particle emitter: a fixed-capacity array of particle records, emission
// at a steady rate, one motion step a frame in gravity or radius mode, and
// colour, size and spin interpolated over each particle's life. It draws
// nothing itself: every live particle goes to updateQuadWithParticle, which
// the drawing subclass (ParticleSystemQuad) turns into a quad in its own
// buffer or in a ParticleBatchNode's atlas. The configuration comes from
// code, from a preset or from a property-list dictionary (initWithDictionary).
//
// The live particles are packed at the front of the array; a dying particle
// is replaced by the last live one. Random variances draw from a random
// source that is the C library's rand() unless a test installs its own.

#include "kite/foundation/Types.h"
#include "kite/foundation/Value.h"
#include "kite/foundation/Vec2.h"
#include "kite/scene/Node.h"
#include "kite/scene/Protocols.h"

#include <string>

namespace kite {

class ParticleBatchNode;
class Texture2D;

// One particle. Both mode blocks are present in every record.
struct tParticle {
    Vec2 pos;
    Vec2 startPos;
    Color4F color;
    Color4F deltaColor;
    float size;
    float deltaSize;
    float rotation;
    float deltaRotation;
    float timeToLive;
    unsigned int atlasIndex;
    // gravity mode
    struct {
        Vec2 dir;
        float radialAccel;
        float tangentialAccel;
    } modeA;
    // radius mode
    struct {
        float angle;
        float degreesPerSecond;  // radians per second, despite the name
        float radius;
        float deltaRadius;
    } modeB;
};

class ParticleSystem : public Node, public TextureProtocol {
public:
    enum class Mode : int {
        GRAVITY = 0,
        RADIUS = 1,
    };
    enum class PositionType : int {
        FREE = 0,
        RELATIVE = 1,
        GROUPED = 2,
    };
    // `duration` of a system that emits for ever.
    static constexpr float DURATION_INFINITY = -1.0f;
    // `endSize` that keeps the size constant.
    static constexpr float START_SIZE_EQUAL_TO_END_SIZE = -1.0f;
    // `endRadius` that keeps the radius constant.
    static constexpr float START_RADIUS_EQUAL_TO_END_RADIUS = -1.0f;
    // The most particles one system holds; larger counts are refused
    // (logged), as a property list or a script may ask for any number.
    static constexpr int kMaxTotalParticles = 1 << 17;
    // The biggest embedded texture (inflated) that initWithDictionary accepts.
    static constexpr ssize_t kMaxEmbeddedTextureBytes = 16 * 1024 * 1024;

    static ParticleSystem* create(const std::string& plistFile);
    static ParticleSystem* createWithTotalParticles(int numberOfParticles);

    ~ParticleSystem() override;

    // The source of the random variances: a function with the range of the C
    // library's rand() (0 to 2^31 - 1). Null puts rand() back. Tests install
    // a seeded one; the game keeps rand().
    using RandomSource = int (*)();
    static void setRandomSource(RandomSource source);
    // 2 * (source() * 2^-31) - 1, in single precision.
    static float randomMinus1To1();

    // ---- virtual operations ----
    virtual void updateQuadWithParticle(tParticle* particle, const Vec2& newPosition);
    virtual void postStep();
    virtual void updateWithNoTime();
    virtual bool isAutoRemoveOnFinish() const { return _isAutoRemoveOnFinish; }
    virtual void setAutoRemoveOnFinish(bool value) { _isAutoRemoveOnFinish = value; }
    virtual const Vec2& getGravity() const { return modeA.gravity; }
    virtual void setGravity(const Vec2& g) { modeA.gravity = g; }
    virtual float getSpeed() const { return modeA.speed; }
    virtual void setSpeed(float speed) { modeA.speed = speed; }
    virtual float getSpeedVar() const { return modeA.speedVar; }
    virtual void setSpeedVar(float speed) { modeA.speedVar = speed; }
    virtual float getTangentialAccel() const { return modeA.tangentialAccel; }
    virtual void setTangentialAccel(float t) { modeA.tangentialAccel = t; }
    virtual float getTangentialAccelVar() const { return modeA.tangentialAccelVar; }
    virtual void setTangentialAccelVar(float t) { modeA.tangentialAccelVar = t; }
    virtual float getRadialAccel() const { return modeA.radialAccel; }
    virtual void setRadialAccel(float t) { modeA.radialAccel = t; }
    virtual float getRadialAccelVar() const { return modeA.radialAccelVar; }
    virtual void setRadialAccelVar(float t) { modeA.radialAccelVar = t; }
    virtual bool getRotationIsDir() const { return modeA.rotationIsDir; }
    virtual void setRotationIsDir(bool t) { modeA.rotationIsDir = t; }
    virtual float getStartRadius() const { return modeB.startRadius; }
    virtual void setStartRadius(float r) { modeB.startRadius = r; }
    virtual float getStartRadiusVar() const { return modeB.startRadiusVar; }
    virtual void setStartRadiusVar(float r) { modeB.startRadiusVar = r; }
    virtual float getEndRadius() const { return modeB.endRadius; }
    virtual void setEndRadius(float r) { modeB.endRadius = r; }
    virtual float getEndRadiusVar() const { return modeB.endRadiusVar; }
    virtual void setEndRadiusVar(float r) { modeB.endRadiusVar = r; }
    virtual float getRotatePerSecond() const { return modeB.rotatePerSecond; }
    virtual void setRotatePerSecond(float d) { modeB.rotatePerSecond = d; }
    virtual float getRotatePerSecondVar() const { return modeB.rotatePerSecondVar; }
    virtual void setRotatePerSecondVar(float d) { modeB.rotatePerSecondVar = d; }
    virtual bool isActive() const { return _isActive; }
    virtual bool isBlendAdditive() const;
    virtual void setBlendAdditive(bool value);
    virtual ParticleBatchNode* getBatchNode() const { return _batchNode; }
    virtual void setBatchNode(ParticleBatchNode* batchNode);
    virtual int getTotalParticles() const { return _totalParticles; }
    // Grows the particle array when needed; refused (logged) while batched,
    // since the batch keeps a range of exactly the current count.
    virtual void setTotalParticles(int totalParticles);
    Texture2D* getTexture() const override { return _texture; }
    void setTexture(Texture2D* texture) override;
    void setBlendFunc(const BlendFunc& blendFunc) override;
    const BlendFunc& getBlendFunc() const override { return _blendFunc; }
    virtual bool initWithTotalParticles(int numberOfParticles);
    virtual void updateBlendFunc();

    // ---- Node ----
    void onEnter() override;
    void onExit() override;
    void update(float dt) override;
    void setOpacityModifyRGB(bool opacityModifyRGB) override { _opacityModifyRGB = opacityModifyRGB; }
    bool isOpacityModifyRGB() const override { return _opacityModifyRGB; }
    bool init() override;

    // ---- property lists ----
    // Reads the property list (through the search paths) and initialises
    // from it; texture names are taken relative to the file's directory.
    bool initWithFile(const std::string& plistFile);
    bool initWithDictionary(const ValueMap& dictionary);
    bool initWithDictionary(const ValueMap& dictionary, const std::string& dirname);

    // ---- emission ----
    bool addParticle();
    void initParticle(tParticle* particle);
    bool isFull() const { return _particleCount == _totalParticles; }
    void stopSystem();
    void resetSystem();

    // ---- plain fields ----
    float getDuration() const { return _duration; }
    void setDuration(float duration) { _duration = duration; }
    const Vec2& getSourcePosition() const { return _sourcePosition; }
    void setSourcePosition(const Vec2& pos) { _sourcePosition = pos; }
    const Vec2& getPosVar() const { return _posVar; }
    void setPosVar(const Vec2& pos) { _posVar = pos; }
    float getLife() const { return _life; }
    void setLife(float life) { _life = life; }
    float getLifeVar() const { return _lifeVar; }
    void setLifeVar(float lifeVar) { _lifeVar = lifeVar; }
    float getAngle() const { return _angle; }
    void setAngle(float angle) { _angle = angle; }
    float getAngleVar() const { return _angleVar; }
    void setAngleVar(float angleVar) { _angleVar = angleVar; }
    Mode getEmitterMode() const { return _emitterMode; }
    void setEmitterMode(Mode mode) { _emitterMode = mode; }
    float getStartSize() const { return _startSize; }
    void setStartSize(float startSize) { _startSize = startSize; }
    float getStartSizeVar() const { return _startSizeVar; }
    void setStartSizeVar(float sizeVar) { _startSizeVar = sizeVar; }
    float getEndSize() const { return _endSize; }
    void setEndSize(float endSize) { _endSize = endSize; }
    float getEndSizeVar() const { return _endSizeVar; }
    void setEndSizeVar(float sizeVar) { _endSizeVar = sizeVar; }
    const Color4F& getStartColor() const { return _startColor; }
    void setStartColor(const Color4F& color) { _startColor = color; }
    const Color4F& getStartColorVar() const { return _startColorVar; }
    void setStartColorVar(const Color4F& color) { _startColorVar = color; }
    const Color4F& getEndColor() const { return _endColor; }
    void setEndColor(const Color4F& color) { _endColor = color; }
    const Color4F& getEndColorVar() const { return _endColorVar; }
    void setEndColorVar(const Color4F& color) { _endColorVar = color; }
    float getStartSpin() const { return _startSpin; }
    void setStartSpin(float spin) { _startSpin = spin; }
    float getStartSpinVar() const { return _startSpinVar; }
    void setStartSpinVar(float pinVar) { _startSpinVar = pinVar; }
    float getEndSpin() const { return _endSpin; }
    void setEndSpin(float endSpin) { _endSpin = endSpin; }
    float getEndSpinVar() const { return _endSpinVar; }
    void setEndSpinVar(float endSpinVar) { _endSpinVar = endSpinVar; }
    float getEmissionRate() const { return _emissionRate; }
    void setEmissionRate(float rate) { _emissionRate = rate; }
    PositionType getPositionType() const { return _positionType; }
    void setPositionType(PositionType type) { _positionType = type; }
    int getAtlasIndex() const { return _atlasIndex; }
    void setAtlasIndex(int index) { _atlasIndex = index; }
    int getParticleCount() const { return _particleCount; }
    const std::string& getPlistFile() const { return _plistFile; }
    const std::string& getConfigName() const { return _configName; }
    int getYCoordFlipped() const { return _yCoordFlipped; }
    void setYCoordFlipped(int flipped) { _yCoordFlipped = flipped; }
    float getElapsed() const { return _elapsed; }
    float getEmitCounter() const { return _emitCounter; }
    int getAllocatedParticles() const { return _allocatedParticles; }
    // The records (live ones first); tests read them.
    const tParticle* getParticles() const { return _particles; }
    // The number of particles the last update handed to updateQuadWithParticle.
    int getParticleIdx() const { return _particleIdx; }

protected:
    ParticleSystem();

    // (Re)allocates n zero-filled records; false (nothing changed) when the
    // memory cannot be had or n is negative.
    bool allocateParticles(int n);

    bool _isAutoRemoveOnFinish;
    std::string _plistFile;
    float _elapsed;

    struct {
        Vec2 gravity;
        float speed;
        float speedVar;
        float tangentialAccel;
        float tangentialAccelVar;
        float radialAccel;
        float radialAccelVar;
        bool rotationIsDir;
    } modeA;

    struct {
        float startRadius;
        float startRadiusVar;
        float endRadius;
        float endRadiusVar;
        float rotatePerSecond;
        float rotatePerSecondVar;
    } modeB;

    tParticle* _particles;  // owned (malloc'd), _allocatedParticles records
    std::string _configName;
    float _emitCounter;
    int _particleIdx;
    ParticleBatchNode* _batchNode;  // not retained
    int _atlasIndex;
    int _allocatedParticles;
    bool _isActive;
    int _particleCount;
    float _duration;
    Vec2 _sourcePosition;
    Vec2 _posVar;
    float _life;
    float _lifeVar;
    float _angle;
    float _angleVar;
    Mode _emitterMode;
    float _startSize;
    float _startSizeVar;
    float _endSize;
    float _endSizeVar;
    Color4F _startColor;
    Color4F _startColorVar;
    Color4F _endColor;
    Color4F _endColorVar;
    float _startSpin;
    float _startSpinVar;
    float _endSpin;
    float _endSpinVar;
    float _emissionRate;
    int _totalParticles;
    Texture2D* _texture;  // retained
    BlendFunc _blendFunc;
    bool _opacityModifyRGB;
    int _yCoordFlipped;
    PositionType _positionType;
};

} // namespace kite
