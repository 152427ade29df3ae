// kt.ParticleSystem, kt.ParticleSystemQuad, the eleven preset emitters and
// kt.ParticleBatchNode.

#include "kite/scripting/classes/lua_kite_classes.h"

#include "kite/foundation/Log.h"
#include "kite/renderer/Texture2D.h"
#include "kite/renderer/TextureAtlas.h"
#include "kite/particles/ParticleBatchNode.h"
#include "kite/particles/ParticleExamples.h"
#include "kite/particles/ParticleSystem.h"
#include "kite/particles/ParticleSystemQuad.h"
#include "kite/scene/SpriteFrame.h"
#include "kite/scripting/host/LuaClassBinding.h"

namespace kite {

namespace {

// The batch node a system may be told to use: the one it is a child of, or
// none when it is not in a batch. Any other would keep the system writing
// into an atlas range nobody reserved for it, and pointing at a batch node
// that does not know it.
bool acceptableBatch(ParticleSystem* system, ParticleBatchNode* batch)
{
    Node* parent = system->getParent();
    // With no parent, or a parent that is an ordinary node, the cast gives null, so both cases
    // count as "not in a batch" without a branch of their own.
    auto* parentBatch = dynamic_cast<ParticleBatchNode*>(parent);
    // One pointer comparison covers every case. For a system inside batch A only A passes: another
    // batch, or null, is refused. For a system outside any batch parentBatch is null, so only null
    // passes.
    if (batch == parentBatch) {
        return true;
    }
    // The same text is logged when null is refused for a system that still sits in a batch, so it
    // does not always mean that a wrong batch node was passed.
    cpp_log("error", "ParticleSystem::setBatchNode: the system is not a child of that ParticleBatchNode\n");
    return false;
}

// Builds and registers the method table of one preset emitter. Name is a template argument, so the
// script name is fixed at compile time and each pair of T and Name gets its own instantiation with
// its own static table. Both entries call the factories of T itself: with T as ParticleSnow,
// create runs ParticleSnow::create.
template <class T, LuaTypeName Name>
int registerPreset(lua_State* L)
{
    using S = LuaBind<T, Name>;
    // S depends on T here, so function has to be marked with the template keyword; without it the
    // angle bracket that follows would be read as a less-than sign. The concrete aliases in the
    // other functions do not need this. The lambdas capture nothing, which is what lets them serve
    // as template arguments.
    static const LuaMethod methods[] = {
        {"create", S::template function<[] { return T::create(); }>},
        {"createWithTotalParticles", S::template function<[](int count) { return T::createWithTotalParticles(count); }>},
    };
    // The base named here is the quad class, so T has to be a kind of ParticleSystemQuad for
    // entries such as setDisplayFrame to fit it.
    return S::registerClass(L, "kt.ParticleSystemQuad", methods);
}

} // namespace

// Registers kt.ParticleSystem on top of kt.Node. Entries made with S::method take the system as
// their first parameter, while create and createWithTotalParticles are S::function entries that
// need no object. The setters hand their value straight on, except setBatchNode, which first asks
// acceptableBatch.
int lua_register_kite_ParticleSystem(lua_State* L)
{
    using S = LuaBind<ParticleSystem, "kt.ParticleSystem">;
    using P = ParticleSystem;
    // Position type and emitter mode reach Lua as plain integers and are cast back on the way in.
    // The numeric values of P::PositionType and P::Mode are therefore part of what scripts depend
    // on, and renumbering an enumerator changes the meaning of a number kept in a script. Such
    // casts, and the check in setBatchNode, are possible because an entry may be a lambda as well
    // as a member pointer.
    static const LuaMethod methods[] = {
        {"getStartSizeVar", S::method<&P::getStartSizeVar>},
        {"getTexture", S::method<[](P* p) { return p->getTexture(); }>},
        {"isFull", S::method<&P::isFull>},
        {"getBatchNode", S::method<[](P* p) { return p->getBatchNode(); }>},
        {"getStartColor", S::method<&P::getStartColor>},
        {"getPositionType", S::method<[](P* p) { return static_cast<int>(p->getPositionType()); }>},
        {"setPosVar", S::method<&P::setPosVar>},
        {"getEndSpin", S::method<&P::getEndSpin>},
        {"setRotatePerSecondVar", S::method<[](P* p, float rotatePerSecondVar) { p->setRotatePerSecondVar(rotatePerSecondVar); }>},
        {"getStartSpinVar", S::method<&P::getStartSpinVar>},
        {"getRadialAccelVar", S::method<[](P* p) { return p->getRadialAccelVar(); }>},
        {"getEndSizeVar", S::method<&P::getEndSizeVar>},
        {"setRotation", S::method<[](P* p, float rotation) { p->setRotation(rotation); }>},
        {"setTangentialAccel", S::method<[](P* p, float tangentialAccel) { p->setTangentialAccel(tangentialAccel); }>},
        {"setScaleY", S::method<[](P* p, float scaleY) { p->setScaleY(scaleY); }>},
        {"setScaleX", S::method<[](P* p, float scaleX) { p->setScaleX(scaleX); }>},
        {"getRadialAccel", S::method<[](P* p) { return p->getRadialAccel(); }>},
        {"setStartRadius", S::method<[](P* p, float startRadius) { p->setStartRadius(startRadius); }>},
        {"setRotatePerSecond", S::method<[](P* p, float rotatePerSecond) { p->setRotatePerSecond(rotatePerSecond); }>},
        {"setEndSize", S::method<&P::setEndSize>},
        {"getGravity", S::method<[](P* p) { return p->getGravity(); }>},
        {"getTangentialAccel", S::method<[](P* p) { return p->getTangentialAccel(); }>},
        {"setEndRadius", S::method<[](P* p, float endRadius) { p->setEndRadius(endRadius); }>},
        {"getSpeed", S::method<[](P* p) { return p->getSpeed(); }>},
        {"getAngle", S::method<&P::getAngle>},
        {"setEndColor", S::method<&P::setEndColor>},
        {"setStartSpin", S::method<&P::setStartSpin>},
        {"setDuration", S::method<&P::setDuration>},
        {"setTexture", S::method<[](P* p, Texture2D* texture) { p->setTexture(texture); }>},
        {"getPosVar", S::method<&P::getPosVar>},
        {"updateWithNoTime", S::method<[](P* p) { p->updateWithNoTime(); }>},
        {"isBlendAdditive", S::method<[](P* p) { return p->isBlendAdditive(); }>},
        {"getSpeedVar", S::method<[](P* p) { return p->getSpeedVar(); }>},
        {"setPositionType", S::method<[](P* p, int positionType) { p->setPositionType(static_cast<P::PositionType>(positionType)); }>},
        {"stopSystem", S::method<&P::stopSystem>},
        {"getSourcePosition", S::method<&P::getSourcePosition>},
        {"setLifeVar", S::method<&P::setLifeVar>},
        {"setTotalParticles", S::method<[](P* p, int count) { p->setTotalParticles(count); }>},
        {"setEndColorVar", S::method<&P::setEndColorVar>},
        {"getAtlasIndex", S::method<&P::getAtlasIndex>},
        {"getStartSize", S::method<&P::getStartSize>},
        {"setStartSpinVar", S::method<&P::setStartSpinVar>},
        {"resetSystem", S::method<&P::resetSystem>},
        {"setAtlasIndex", S::method<&P::setAtlasIndex>},
        {"setTangentialAccelVar", S::method<[](P* p, float tangentialAccelVar) { p->setTangentialAccelVar(tangentialAccelVar); }>},
        {"setEndRadiusVar", S::method<[](P* p, float endRadiusVar) { p->setEndRadiusVar(endRadiusVar); }>},
        {"getEndRadius", S::method<[](P* p) { return p->getEndRadius(); }>},
        {"isOpacityModifyRGB", S::method<[](P* p) { return p->isOpacityModifyRGB(); }>},
        {"isActive", S::method<[](P* p) { return p->isActive(); }>},
        {"setRadialAccelVar", S::method<[](P* p, float radialAccelVar) { p->setRadialAccelVar(radialAccelVar); }>},
        {"setStartSize", S::method<&P::setStartSize>},
        {"setSpeed", S::method<[](P* p, float speed) { p->setSpeed(speed); }>},
        {"getStartSpin", S::method<&P::getStartSpin>},
        {"getRotatePerSecond", S::method<[](P* p) { return p->getRotatePerSecond(); }>},
        {"setEmitterMode", S::method<[](P* p, int emitterMode) { p->setEmitterMode(static_cast<P::Mode>(emitterMode)); }>},
        {"getDuration", S::method<&P::getDuration>},
        {"setSourcePosition", S::method<&P::setSourcePosition>},
        {"getEndSpinVar", S::method<&P::getEndSpinVar>},
        {"setBlendAdditive", S::method<[](P* p, bool blendAdditive) { p->setBlendAdditive(blendAdditive); }>},
        {"setLife", S::method<&P::setLife>},
        {"setAngleVar", S::method<&P::setAngleVar>},
        {"setRotationIsDir", S::method<[](P* p, bool rotationIsDir) { p->setRotationIsDir(rotationIsDir); }>},
        {"setEndSizeVar", S::method<&P::setEndSizeVar>},
        {"setAngle", S::method<&P::setAngle>},
        {"setBatchNode", S::method<[](P* p, ParticleBatchNode* batchNode) {
             // The check only reads and logs, so a refused call leaves the system with the batch
             // it had. A script has to make the system a child of the batch node before it names
             // that node here.
             if (acceptableBatch(p, batchNode)) {
                 p->setBatchNode(batchNode);
             }
         }>},
        {"getTangentialAccelVar", S::method<[](P* p) { return p->getTangentialAccelVar(); }>},
        {"getEmitterMode", S::method<[](P* p) { return static_cast<int>(p->getEmitterMode()); }>},
        {"setEndSpinVar", S::method<&P::setEndSpinVar>},
        {"getAngleVar", S::method<&P::getAngleVar>},
        {"setStartColor", S::method<&P::setStartColor>},
        {"getRotatePerSecondVar", S::method<[](P* p) { return p->getRotatePerSecondVar(); }>},
        {"getEndSize", S::method<&P::getEndSize>},
        {"getLife", S::method<&P::getLife>},
        {"setSpeedVar", S::method<[](P* p, float speedVar) { p->setSpeedVar(speedVar); }>},
        {"setAutoRemoveOnFinish", S::method<[](P* p, bool autoRemoveOnFinish) { p->setAutoRemoveOnFinish(autoRemoveOnFinish); }>},
        {"setGravity", S::method<[](P* p, const Vec2& gravity) { p->setGravity(gravity); }>},
        {"postStep", S::method<[](P* p) { p->postStep(); }>},
        {"setEmissionRate", S::method<&P::setEmissionRate>},
        {"getEndColorVar", S::method<&P::getEndColorVar>},
        {"getRotationIsDir", S::method<[](P* p) { return p->getRotationIsDir(); }>},
        {"setScale", S::method<[](P* p, float scale) { p->setScale(scale); }>},
        {"getEmissionRate", S::method<&P::getEmissionRate>},
        {"getEndColor", S::method<&P::getEndColor>},
        {"getLifeVar", S::method<&P::getLifeVar>},
        {"setStartSizeVar", S::method<&P::setStartSizeVar>},
        {"setOpacityModifyRGB", S::method<[](P* p, bool opacityModifyRGB) { p->setOpacityModifyRGB(opacityModifyRGB); }>},
        {"addParticle", S::method<&P::addParticle>},
        {"getStartRadius", S::method<[](P* p) { return p->getStartRadius(); }>},
        {"getParticleCount", S::method<&P::getParticleCount>},
        {"getStartRadiusVar", S::method<[](P* p) { return p->getStartRadiusVar(); }>},
        {"setStartColorVar", S::method<&P::setStartColorVar>},
        {"setEndSpin", S::method<&P::setEndSpin>},
        {"setRadialAccel", S::method<[](P* p, float radialAccel) { p->setRadialAccel(radialAccel); }>},
        {"isAutoRemoveOnFinish", S::method<[](P* p) { return p->isAutoRemoveOnFinish(); }>},
        {"getTotalParticles", S::method<[](P* p) { return p->getTotalParticles(); }>},
        {"setStartRadiusVar", S::method<[](P* p, float startRadiusVar) { p->setStartRadiusVar(startRadiusVar); }>},
        {"getEndRadiusVar", S::method<[](P* p) { return p->getEndRadiusVar(); }>},
        {"getStartColorVar", S::method<&P::getStartColorVar>},
        {"create", S::function<[](const std::string& file) { return P::create(file); }>},
        {"createWithTotalParticles", S::function<[](int count) { return P::createWithTotalParticles(count); }>},
    };
    return S::registerClass(L, "kt.Node", methods);
}

// Adds what the quad emitter offers beyond kt.ParticleSystem; the shared getters and setters stay
// in the table of that base. The presets build on this class in turn, which gives the chain
// kt.ParticleFire, kt.ParticleSystemQuad, kt.ParticleSystem, kt.Node.
int lua_register_kite_ParticleSystemQuad(lua_State* L)
{
    using S = LuaBind<ParticleSystemQuad, "kt.ParticleSystemQuad">;
    using Q = ParticleSystemQuad;
    // create has three forms under one script name: no argument, a file name, or a dictionary. The
    // last two both take a single argument, so only its type can tell them apart, and a further
    // one-argument form would have to differ in type from both.
    static const LuaMethod methods[] = {
        {"setDisplayFrame", S::method<[](Q* q, SpriteFrame* frame) { q->setDisplayFrame(frame); }>},
        {"setTextureWithRect", S::method<[](Q* q, Texture2D* texture, const Rect& rect) { q->setTextureWithRect(texture, rect); }>},
        {"create", S::function<[] { return Q::create(); },
                               [](const std::string& file) { return Q::create(file); },
                               [](const ValueMap& dictionary) { return Q::create(dictionary); }>},
        {"createWithTotalParticles", S::function<[](int count) { return Q::createWithTotalParticles(count); }>},
    };
    return S::registerClass(L, "kt.ParticleSystem", methods);
}

// registerPreset lives in an unnamed namespace, so other source files cannot call it. This plain
// function and the ten preset functions after it give each emitter an entry point that they can
// link to.
int lua_register_kite_ParticleSpiral(lua_State* L)
{
    // The C++ class and the script name are given separately and nothing here checks that they
    // match, so both have to change when this line is copied for a new preset.
    return registerPreset<ParticleSpiral, "kt.ParticleSpiral">(L);
}

int lua_register_kite_ParticleFireworks(lua_State* L)
{
    return registerPreset<ParticleFireworks, "kt.ParticleFireworks">(L);
}

int lua_register_kite_ParticleFire(lua_State* L)
{
    return registerPreset<ParticleFire, "kt.ParticleFire">(L);
}

int lua_register_kite_ParticleSnow(lua_State* L)
{
    return registerPreset<ParticleSnow, "kt.ParticleSnow">(L);
}

int lua_register_kite_ParticleSun(lua_State* L)
{
    return registerPreset<ParticleSun, "kt.ParticleSun">(L);
}

int lua_register_kite_ParticleFlower(lua_State* L)
{
    return registerPreset<ParticleFlower, "kt.ParticleFlower">(L);
}

int lua_register_kite_ParticleSmoke(lua_State* L)
{
    return registerPreset<ParticleSmoke, "kt.ParticleSmoke">(L);
}

int lua_register_kite_ParticleExplosion(lua_State* L)
{
    // The int is the one from S::registerClass, passed through registerPreset unchanged.
    return registerPreset<ParticleExplosion, "kt.ParticleExplosion">(L);
}

int lua_register_kite_ParticleGalaxy(lua_State* L)
{
    return registerPreset<ParticleGalaxy, "kt.ParticleGalaxy">(L);
}

int lua_register_kite_ParticleMeteor(lua_State* L)
{
    return registerPreset<ParticleMeteor, "kt.ParticleMeteor">(L);
}

int lua_register_kite_ParticleRain(lua_State* L)
{
    return registerPreset<ParticleRain, "kt.ParticleRain">(L);
}

// Registers kt.ParticleBatchNode. Two bindings guard the same link from both ends: insertChild
// takes only a system that has no batch node yet, and setBatchNode on kt.ParticleSystem refuses to
// clear the link while the parent is a batch node. If either were relaxed, a script could have a
// second range opened for a system that already holds one.
int lua_register_kite_ParticleBatchNode(lua_State* L)
{
    using S = LuaBind<ParticleBatchNode, "kt.ParticleBatchNode">;
    using B = ParticleBatchNode;
    // The capacity is optional for scripts, so create and createWithTexture each have a short and
    // a long form: create(file, 200) hands on 200, while create(file) hands on
    // B::DEFAULT_CAPACITY.
    static const LuaMethod methods[] = {
        {"setTexture", S::method<[](B* b, Texture2D* texture) { b->setTexture(texture); }>},
        {"disableParticle", S::method<&B::disableParticle>},
        {"getTexture", S::method<[](B* b) { return b->getTexture(); }>},
        {"setTextureAtlas", S::method<&B::setTextureAtlas>},
        {"removeAllChildrenWithCleanup", S::method<[](B* b, bool cleanup) { b->removeAllChildrenWithCleanup(cleanup); }>},
        // No script class is registered for the atlas: the result is nil.
        {"getTextureAtlas", S::method<&B::getTextureAtlas>},
        {"insertChild", S::method<[](B* b, ParticleSystem* system, int index) {
             // Opening a range is for a system that belongs to no batch yet.
             if (system == nullptr || system->getBatchNode() != nullptr) {
                 // The null test stands first in the condition, so getBatchNode is not called on a
                 // null system. One message serves both causes, and the log alone does not tell
                 // which applied.
                 cpp_log("error", "ParticleBatchNode::insertChild: the system is null or already batched\n");
                 return;
             }
             b->insertChild(system, index);
         }>},
        {"removeChildAtIndex", S::method<[](B* b, int index, bool cleanup) { b->removeChildAtIndex(index, cleanup); }>},
        {"create", S::function<[](const std::string& file) { return B::create(file, B::DEFAULT_CAPACITY); },
                               [](const std::string& file, int capacity) { return B::create(file, capacity); }>},
        {"createWithTexture", S::function<[](Texture2D* texture) { return B::createWithTexture(texture, B::DEFAULT_CAPACITY); },
                                          [](Texture2D* texture, int capacity) { return B::createWithTexture(texture, capacity); }>},
    };
    // The base is kt.Node, not kt.ParticleSystem: emitter settings such as setLife belong to the
    // systems inside the batch, not to the batch node.
    return S::registerClass(L, "kt.Node", methods);
}

} // namespace kite
