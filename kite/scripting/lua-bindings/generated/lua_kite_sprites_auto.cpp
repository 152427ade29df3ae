// Scenes, layers, sprites, sprite batches, sprite frames and their cache.

#include "kite/scripting/lua-bindings/generated/lua_kite_classes.h"

#include "kite/renderer/GLProgramState.h"
#include "kite/renderer/Texture2D.h"
#include "kite/renderer/TextureAtlas.h"
#include "kite/scene/Layer.h"
#include "kite/scene/Scene.h"
#include "kite/scene/Sprite.h"
#include "kite/scene/SpriteBatchNode.h"
#include "kite/scene/SpriteFrame.h"
#include "kite/scene/SpriteFrameCache.h"
#include "kite/scripting/lua-bindings/generated/LuaClassBinding.h"

namespace kite {

// Publishes Scene under the script name kt.Scene. The alias S ties the C++ type to that name, and
// the other registrations in this file follow the same pattern: a method table, then one
// registerClass call whose result is returned.
int lua_register_kite_Scene(lua_State* L)
{
    using S = LuaBind<Scene, "kt.Scene">;
    // The table is static, so it is built once and outlives this call; pointers into it stay valid
    // after the function returns.
    static const LuaMethod methods[] = {
        {"create", S::function<[] { return Scene::create(); }>},
    };
    // The parent is given as a string, so the compiler cannot check it against the C++ base class.
    // It has to match the name under which the parent is registered.
    return S::registerClass(L, "kt.Node", methods);
}

int lua_register_kite_Layer(lua_State* L)
{
    using S = LuaBind<Layer, "kt.Layer">;
    // Wrapping create in a lambda fixes the call to the form without arguments. A plain function
    // pointer would be ambiguous if create had overloads, and would not carry default arguments.
    static const LuaMethod methods[] = {
        {"create", S::function<[] { return Layer::create(); }>},
    };
    return S::registerClass(L, "kt.Node", methods);
}

// Members without alternatives are bound by address, while create goes through lambdas because one
// script name has to cover several C++ signatures.
int lua_register_kite_LayerColor(lua_State* L)
{
    using S = LuaBind<LayerColor, "kt.LayerColor">;
    using C = LayerColor;
    // The three create forms take zero, one and three arguments: nothing, a colour, or a colour
    // with width and height. No form takes a colour and a width alone, so both sizes must be given
    // together.
    static const LuaMethod methods[] = {
        {"changeWidthAndHeight", S::method<&C::changeWidthAndHeight>},
        {"changeHeight", S::method<&C::changeHeight>},
        {"changeWidth", S::method<&C::changeWidth>},
        {"create", S::function<[] { return C::create(); }, [](const Color4B& c) { return C::create(c); },
                               [](const Color4B& c, float w, float h) { return C::create(c, w, h); }>},
    };
    // The parent is kt.Layer and not kt.Node, which keeps the script hierarchy one step deeper
    // here, with the plain layer between this class and the node.
    return S::registerClass(L, "kt.Layer", methods);
}

int lua_register_kite_LayerGradient(lua_State* L)
{
    using S = LuaBind<LayerGradient, "kt.LayerGradient">;
    using G = LayerGradient;
    // An entry such as &G::setVector names a member without its signature, which compiles only
    // while that member has a single overload. If one is added in C++, the entry needs a lambda
    // that picks the wanted form, as create does below.
    static const LuaMethod methods[] = {
        {"getStartColor", S::method<&G::getStartColor>},
        {"isCompressedInterpolation", S::method<&G::isCompressedInterpolation>},
        {"getStartOpacity", S::method<&G::getStartOpacity>},
        {"setVector", S::method<&G::setVector>},
        {"setStartOpacity", S::method<&G::setStartOpacity>},
        {"setCompressedInterpolation", S::method<&G::setCompressedInterpolation>},
        {"setEndOpacity", S::method<&G::setEndOpacity>},
        {"getVector", S::method<&G::getVector>},
        {"setEndColor", S::method<&G::setEndColor>},
        {"getEndColor", S::method<&G::getEndColor>},
        {"getEndOpacity", S::method<&G::getEndOpacity>},
        {"setStartColor", S::method<&G::setStartColor>},
        {"create", S::function<[] { return G::create(); },
                               [](const Color4B& start, const Color4B& end) { return G::create(start, end); },
                               [](const Color4B& start, const Color4B& end, const Vec2& v) {
                                   // The direction vector is the only optional part once colours
                                   // are given: two colours choose the form above, two colours and
                                   // a vector choose this one. A single colour fits none of the
                                   // three.
                                   return G::create(start, end, v);
                               }>},
    };
    // Naming kt.LayerColor as the parent continues the chain from gradient to colour layer to
    // layer to node.
    return S::registerClass(L, "kt.LayerColor", methods);
}

int lua_register_kite_LayerMultiplex(lua_State* L)
{
    using S = LuaBind<LayerMultiplex, "kt.LayerMultiplex">;
    using M = LayerMultiplex;
    // These entries all act on an existing multiplex object; unlike the other layer tables, this
    // one holds no create function.
    static const LuaMethod methods[] = {
        {"switchToAndReleaseMe", S::method<&M::switchToAndReleaseMe>},
        {"addLayer", S::method<&M::addLayer>},
        {"switchTo", S::method<&M::switchTo>},
    };
    return S::registerClass(L, "kt.Layer", methods);
}

// Binds the batch's child and atlas operations. Most are plain member pointers, and the lambdas
// appear where the script signature differs from the C++ one or where a name has several forms.
int lua_register_kite_SpriteBatchNode(lua_State* L)
{
    using S = LuaBind<SpriteBatchNode, "kt.SpriteBatchNode">;
    using B = SpriteBatchNode;
    // The lambda for increaseAtlasCapacity has no return statement, so a script gets no result
    // from it, whatever the C++ method returns. The create functions are split by source: create
    // takes a file name and createWithTexture a texture, each with an optional capacity as the
    // last argument.
    static const LuaMethod methods[] = {
        {"appendChild", S::method<&B::appendChild>},
        {"addSpriteWithoutQuad", S::method<&B::addSpriteWithoutQuad>},
        {"reorderBatch", S::method<&B::reorderBatch>},
        {"removeAllChildrenWithCleanup", S::method<&B::removeAllChildrenWithCleanup>},
        {"lowestAtlasIndexInChild", S::method<&B::lowestAtlasIndexInChild>},
        {"atlasIndexForChild", S::method<&B::atlasIndexForChild>},
        // No script value is a texture atlas: only nil converts.
        {"setTextureAtlas", S::method<&B::setTextureAtlas>},
        {"getTexture", S::method<&B::getTexture>},
        {"increaseAtlasCapacity", S::method<[](B* b) { b->increaseAtlasCapacity(); }>},
        {"getTextureAtlas", S::method<&B::getTextureAtlas>},
        {"insertQuadFromSprite", S::method<&B::insertQuadFromSprite>},
        {"setTexture", S::method<&B::setTexture>},
        {"rebuildIndexInOrder", S::method<[](B* b, Sprite* parent, long index) {
             // The index arrives as a long and is converted to the method's own parameter type in
             // this call. The result is returned to the script, unlike that of
             // increaseAtlasCapacity.
             return b->rebuildIndexInOrder(parent, index);
         }>},
        {"highestAtlasIndexInChild", S::method<&B::highestAtlasIndexInChild>},
        {"removeChildAtIndex", S::method<&B::removeChildAtIndex>},
        {"removeSpriteFromAtlas", S::method<&B::removeSpriteFromAtlas>},
        {"create", S::function<[](const std::string& file) { return B::create(file); },
                               [](const std::string& file, long capacity) { return B::create(file, capacity); }>},
        {"createWithTexture",
         S::function<[](Texture2D* t) { return B::createWithTexture(t); },
                     [](Texture2D* t, long capacity) { return B::createWithTexture(t, capacity); }>},
    };
    return S::registerClass(L, "kt.Node", methods);
}

// Binds the sprite's texture, frame, flipping and batch state. Several names accept either an
// object or a string, and there the order of the lambdas in the list matters.
int lua_register_kite_Sprite(lua_State* L)
{
    using S = LuaBind<Sprite, "kt.Sprite">;
    using P = Sprite;
    // setTexture lists its forms in the same order as setSpriteFrame, object before file name.
    // Keep that order when adding a form, since the alternatives are tried from the first on.
    static const LuaMethod methods[] = {
        // The object form first; a value that is not a frame is tried as a name.
        {"setSpriteFrame", S::method<[](P* s, SpriteFrame* f) { s->setSpriteFrame(f); },
                                     [](P* s, const std::string& name) { s->setSpriteFrame(name); }>},
        {"setGLProgramStateChildren", S::method<&P::setGLProgramStateChildren>},
        {"setTexture", S::method<[](P* s, Texture2D* t) { s->setTexture(t); },
                                 [](P* s, const std::string& file) { s->setTexture(file); }>},
        {"getTexture", S::method<&P::getTexture>},
        {"setFlippedY", S::method<&P::setFlippedY>},
        {"setFlippedX", S::method<&P::setFlippedX>},
        {"getBatchNode", S::method<&P::getBatchNode>},
        {"getOffsetPosition", S::method<&P::getOffsetPosition>},
        {"removeAllChildrenWithCleanup", S::method<&P::removeAllChildrenWithCleanup>},
        {"updateTransform", S::method<&P::updateTransform>},
        {"setTextureRect", S::method<[](P* s, const Rect& r) { s->setTextureRect(r); },
                                     [](P* s, const Rect& r, bool rotated, const Size& untrimmed) {
                                         // The rotation flag and the untrimmed size come as a
                                         // pair: setTextureRect takes a rectangle alone or all
                                         // three values. createWithTexture differs, because there
                                         // a rectangle without a flag is accepted and false is
                                         // passed for the rotation.
                                         s->setTextureRect(r, rotated, untrimmed);
                                     }>},
        {"isFrameDisplayed", S::method<&P::isFrameDisplayed>},
        {"getAtlasIndex", S::method<&P::getAtlasIndex>},
        {"setBatchNode", S::method<&P::setBatchNode>},
        // No script value is a texture atlas: only nil converts.
        {"setTextureAtlas", S::method<&P::setTextureAtlas>},
        {"getSpriteFrame", S::method<&P::getSpriteFrame>},
        {"isDirty", S::method<&P::isDirty>},
        {"setAtlasIndex", S::method<&P::setAtlasIndex>},
        {"setDirty", S::method<&P::setDirty>},
        {"isTextureRectRotated", S::method<&P::isTextureRectRotated>},
        {"getTextureRect", S::method<&P::getTextureRect>},
        {"getTextureAtlas", S::method<&P::getTextureAtlas>},
        {"isFlippedX", S::method<&P::isFlippedX>},
        {"isFlippedY", S::method<&P::isFlippedY>},
        {"setVertexRect", S::method<&P::setVertexRect>},
        {"create", S::function<[] { return P::create(); }, [](const std::string& file) { return P::create(file); },
                               [](const std::string& file, const Rect& r) { return P::create(file, r); }>},
        {"createWithTexture",
         S::function<[](Texture2D* t) { return P::createWithTexture(t); },
                     [](Texture2D* t, const Rect& r) { return P::createWithTexture(t, r, false); },
                     [](Texture2D* t, const Rect& r, bool rotated) { return P::createWithTexture(t, r, rotated); }>},
        {"createWithSpriteFrameName", S::function<&P::createWithSpriteFrameName>},
        {"createWithSpriteFrame", S::function<&P::createWithSpriteFrame>},
        {"getGLProgramState", S::method<&P::getGLProgramState>},
        {"setGLProgramState", S::method<&P::setGLProgramState>},
    };
    // Sprite and SpriteBatchNode are siblings under kt.Node, so neither sees the other's table as
    // a parent; removeAllChildrenWithCleanup is listed in both for its own C++ class.
    return S::registerClass(L, "kt.Node", methods);
}

// Binds a frame as a plain reference-counted object: its parent is kt.Ref, so the node methods do
// not apply to it.
int lua_register_kite_SpriteFrame(lua_State* L)
{
    using S = LuaBind<SpriteFrame, "kt.SpriteFrame">;
    using F = SpriteFrame;
    // Rectangle, offset and original size each have a plain accessor pair and an InPixels pair,
    // bound as separate names so that a script states which unit it means. The init, create and
    // createWithTexture entries each have two forms: two arguments (source, rectangle) or five
    // (source, rectangle, rotated, offset, size). Three or four arguments fit neither.
    static const LuaMethod methods[] = {
        {"clone", S::method<&F::clone>},
        {"setRotated", S::method<&F::setRotated>},
        {"setTexture", S::method<&F::setTexture>},
        {"initWithTexture", S::method<[](F* f, Texture2D* t, const Rect& r) { return f->initWithTexture(t, r); },
                                      [](F* f, Texture2D* t, const Rect& r, bool rotated, const Vec2& offset,
                                         const Size& size) { return f->initWithTexture(t, r, rotated, offset, size); }>},
        {"setRectInPixels", S::method<&F::setRectInPixels>},
        {"getTexture", S::method<&F::getTexture>},
        {"getRect", S::method<&F::getRect>},
        {"setOffsetInPixels", S::method<&F::setOffsetInPixels>},
        {"getRectInPixels", S::method<&F::getRectInPixels>},
        {"setOriginalSize", S::method<&F::setOriginalSize>},
        {"getOriginalSizeInPixels", S::method<&F::getOriginalSizeInPixels>},
        {"setOriginalSizeInPixels", S::method<&F::setOriginalSizeInPixels>},
        {"setOffset", S::method<&F::setOffset>},
        {"getOffset", S::method<&F::getOffset>},
        {"isRotated", S::method<&F::isRotated>},
        {"initWithTextureFilename",
         S::method<[](F* f, const std::string& file, const Rect& r) { return f->initWithTextureFilename(file, r); },
                   [](F* f, const std::string& file, const Rect& r, bool rotated, const Vec2& offset,
                      const Size& size) { return f->initWithTextureFilename(file, r, rotated, offset, size); }>},
        {"setRect", S::method<&F::setRect>},
        {"getOffsetInPixels", S::method<&F::getOffsetInPixels>},
        {"getOriginalSize", S::method<&F::getOriginalSize>},
        {"create", S::function<[](const std::string& file, const Rect& r) { return F::create(file, r); },
                               [](const std::string& file, const Rect& r, bool rotated, const Vec2& offset,
                                  const Size& size) { return F::create(file, r, rotated, offset, size); }>},
        {"createWithTexture",
         S::function<[](Texture2D* t, const Rect& r) { return F::createWithTexture(t, r); },
                     [](Texture2D* t, const Rect& r, bool rotated, const Vec2& offset, const Size& size) {
                         // Rotated, offset and size keep this order in all the five-argument forms
                         // of the table, so a script can move between them by changing only the
                         // first argument.
                         return F::createWithTexture(t, r, rotated, offset, size);
                     }>},
    };
    return S::registerClass(L, "kt.Ref", methods);
}

// Binds the shared frame cache. A script first calls getInstance to obtain the object and then
// calls the other methods on it.
int lua_register_kite_SpriteFrameCache(lua_State* L)
{
    using S = LuaBind<SpriteFrameCache, "kt.SpriteFrameCache">;
    using C = SpriteFrameCache;
    // Two script names differ from the C++ ones: addSpriteFrames calls addSpriteFramesWithFile and
    // getSpriteFrame calls getSpriteFrameByName. getInstance and destroyInstance use S::function
    // because they are static and take no object, while the rest use S::method and need the cache
    // itself as the first value.
    static const LuaMethod methods[] = {
        {"addSpriteFrames", S::methodLogged<&C::addSpriteFramesWithFile>},
        {"addSpriteFrame", S::method<&C::addSpriteFrame>},
        {"removeUnusedSpriteFrames", S::method<&C::removeUnusedSpriteFrames>},
        {"getSpriteFrame", S::method<&C::getSpriteFrameByName>},
        {"removeSpriteFramesFromFile", S::method<&C::removeSpriteFramesFromFile>},
        {"init", S::method<&C::init>},
        {"destroyInstance", S::function<&C::destroyInstance>},
        {"getInstance", S::function<&C::getInstance>},
    };
    return S::registerClass(L, "kt.Ref", methods);
}

} // namespace kite
