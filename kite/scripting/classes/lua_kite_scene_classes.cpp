// kt.Scene, the layers, sprites, sprite batches, sprite frames and the
// sprite-frame cache.

#include "kite/scripting/classes/lua_kite_classes.h"

#include "kite/foundation/Log.h"
#include "kite/renderer/GLProgramState.h"
#include "kite/renderer/Texture2D.h"
#include "kite/renderer/TextureAtlas.h"
#include "kite/scene/Layer.h"
#include "kite/scene/Scene.h"
#include "kite/scene/Sprite.h"
#include "kite/scene/SpriteBatchNode.h"
#include "kite/scene/SpriteFrame.h"
#include "kite/scene/SpriteFrameCache.h"
#include "kite/scripting/host/LuaClassBinding.h"

#include <algorithm>

namespace kite {

namespace {

// A sprite in the batch node's own tree (its child or below a child).
bool inBatchTree(SpriteBatchNode* batch, Sprite* sprite)
{
    // The walk starts at the parent, so the sprite itself is not tested, and a null sprite skips
    // the loop. For a batch node holding A, which holds B, a call for B looks at A, then at the
    // batch node, and returns true.
    for (Node* n = sprite != nullptr ? sprite->getParent() : nullptr; n != nullptr; n = n->getParent()) {
        if (n == batch) {
            return true;
        }
    }
    // Reached for a null sprite, for one without a parent, and when the root is passed without
    // meeting the batch node.
    return false;
}

// Asks whether the batch node's descendant list holds the sprite, which is a different question
// from inBatchTree: that one follows parent links, this one searches the list by address.
// appendChild below depends on the two answers being able to differ. The search is linear in the
// list's length, and the batch node must not be null because it is dereferenced at once.
bool isDescendant(SpriteBatchNode* batch, Sprite* sprite)
{
    const auto& d = batch->getDescendants();
    return std::find(d.begin(), d.end(), sprite) != d.end();
}

// The atlas operations that scripts reach keep to the batch node's own
// sprites: a sprite from elsewhere would be left pointing at the batch node
// (or kept in its list) after it left.
bool ownSprite(SpriteBatchNode* batch, Sprite* sprite, const char* function)
{
    // Null and a sprite from another tree are refused alike, so callers need no null test of their
    // own before using the sprite.
    if (sprite == nullptr || !inBatchTree(batch, sprite)) {
        // The function argument is the name the script called, so the log line shows which
        // operation was refused.
        cpp_log("error", "SpriteBatchNode::%s: the sprite is not in this SpriteBatchNode\n", function);
        return false;
    }
    // True means the sprite is non-null and has the batch node among its ancestors; it says
    // nothing about the descendant list.
    return true;
}

} // namespace

// Adds only a create function that takes no arguments; the class is registered with kt.Node as its
// base, so the general node methods have no rows here.
int lua_register_kite_Scene(lua_State* L)
{
    using S = LuaBind<Scene, "kt.Scene">;
    static const LuaMethod methods[] = {
        {"create", S::function<[] { return Scene::create(); }>},
    };
    return S::registerClass(L, "kt.Node", methods);
}

// Has the same shape as kt.Scene, but this name matters to the functions below: kt.LayerColor and
// kt.LayerMultiplex give kt.Layer as their base.
int lua_register_kite_Layer(lua_State* L)
{
    using S = LuaBind<Layer, "kt.Layer">;
    static const LuaMethod methods[] = {
        {"create", S::function<[] { return Layer::create(); }>},
    };
    return S::registerClass(L, "kt.Node", methods);
}

// The size methods go straight to LayerColor, while create picks its form by argument count: none,
// a color, or a color with width and height. Two arguments fit no form, so a script cannot give a
// width without a height.
int lua_register_kite_LayerColor(lua_State* L)
{
    using S = LuaBind<LayerColor, "kt.LayerColor">;
    static const LuaMethod methods[] = {
        {"changeWidthAndHeight", S::method<&LayerColor::changeWidthAndHeight>},
        {"changeHeight", S::method<&LayerColor::changeHeight>},
        {"changeWidth", S::method<&LayerColor::changeWidth>},
        {"create", S::function<[] { return LayerColor::create(); },
                               [](const Color4B& color) { return LayerColor::create(color); },
                               [](const Color4B& color, float width, float height) { return LayerColor::create(color, width, height); }>},
    };
    return S::registerClass(L, "kt.Layer", methods);
}

// Extends kt.LayerColor with a second color, opacities for both ends and a direction vector. It
// has its own create row, because the forms here take a start and an end color where the base
// takes one color and a size.
int lua_register_kite_LayerGradient(lua_State* L)
{
    using S = LuaBind<LayerGradient, "kt.LayerGradient">;
    using G = LayerGradient;
    // The two opacity setters accept 16-bit numbers and keep the low eight bits, so values above
    // 255 wrap instead of being clamped: 255 stays 255, 256 becomes 0 and 300 becomes 44.
    static const LuaMethod methods[] = {
        {"getStartColor", S::method<[](G* g) { return g->getStartColor(); }>},
        {"isCompressedInterpolation", S::method<&G::isCompressedInterpolation>},
        {"getStartOpacity", S::method<&G::getStartOpacity>},
        {"setVector", S::method<&G::setVector>},
        {"setStartOpacity", S::method<[](G* g, uint16_t startOpacity) { g->setStartOpacity(static_cast<uint8_t>(startOpacity & 0xFF)); }>},
        {"setCompressedInterpolation", S::method<&G::setCompressedInterpolation>},
        {"setEndOpacity", S::method<[](G* g, uint16_t endOpacity) { g->setEndOpacity(static_cast<uint8_t>(endOpacity & 0xFF)); }>},
        {"getVector", S::method<&G::getVector>},
        {"setEndColor", S::method<&G::setEndColor>},
        {"getEndColor", S::method<&G::getEndColor>},
        {"getEndOpacity", S::method<&G::getEndOpacity>},
        {"setStartColor", S::method<[](G* g, const Color3B& color) { g->setStartColor(color); }>},
        {"create", S::function<[] { return G::create(); },
                               [](const Color4B& start, const Color4B& end) { return G::create(start, end); },
                               [](const Color4B& start, const Color4B& end, const Vec2& vector) {
                                   // Only this form sets the direction; with two colors the choice
                                   // is left to LayerGradient.
                                   return G::create(start, end, vector);
                               }>},
    };
    // The base is kt.LayerColor and not kt.Layer, which completes the chain of names from
    // kt.LayerGradient through kt.LayerColor and kt.Layer to kt.Node.
    return S::registerClass(L, "kt.LayerColor", methods);
}

// The table has neither a create nor a new row, so it gives scripts methods for a multiplex they
// already hold but no way to make one. Both switch methods are wrapped to take an int index and
// return nothing to Lua.
int lua_register_kite_LayerMultiplex(lua_State* L)
{
    using S = LuaBind<LayerMultiplex, "kt.LayerMultiplex">;
    static const LuaMethod methods[] = {
        {"switchToAndReleaseMe",
         S::method<[](LayerMultiplex* m, int index) { m->switchToAndReleaseMe(index); }>},
        {"addLayer", S::method<&LayerMultiplex::addLayer>},
        {"switchTo", S::method<[](LayerMultiplex* m, int index) { m->switchTo(index); }>},
    };
    return S::registerClass(L, "kt.Layer", methods);
}

// Exposes the batch node, with a check in front of the operations that take a sprite and touch the
// atlas. Most of them go through ownSprite, which wants the sprite below this batch node;
// addSpriteWithoutQuad wants the reverse, a sprite with no parent; and removeSpriteFromAtlas goes
// by the descendant list. A refused call is logged and leaves the batch node as it was. When
// adding a row that takes a sprite, choose the test that fits what the operation does to the list.
int lua_register_kite_SpriteBatchNode(lua_State* L)
{
    using S = LuaBind<SpriteBatchNode, "kt.SpriteBatchNode">;
    using B = SpriteBatchNode;
    static const LuaMethod methods[] = {
        {"appendChild", S::method<[](B* b, Sprite* sprite) {
             // The sprite must be in the tree but not yet in the descendant list. A sprite from
             // elsewhere is logged by ownSprite, while one that is already listed is skipped
             // silently; without the second test it could be entered twice.
             if (ownSprite(b, sprite, "appendChild") && !isDescendant(b, sprite)) {
                 b->appendChild(sprite);
             }
         }>},
        {"addSpriteWithoutQuad", S::method<[](B* b, Sprite* sprite, int z, int tag) -> B* {
             // The null test must come first because getParent is called on the sprite. One that
             // already has a parent belongs to some tree and is turned away.
             if (sprite == nullptr || sprite->getParent() != nullptr) {
                 cpp_log("error", "SpriteBatchNode::addSpriteWithoutQuad: the sprite must be a sprite without parent\n");
                 // Returns the batch node, the type the normal path returns, so a script that
                 // chains calls on the result still has an object after a refusal.
                 return b;
             }
             return b->addSpriteWithoutQuad(sprite, z, tag);
         }>},
        {"reorderBatch", S::method<&B::reorderBatch>},
        {"removeAllChildrenWithCleanup", S::method<&B::removeAllChildrenWithCleanup>},
        {"lowestAtlasIndexInChild", S::method<[](B* b, Sprite* sprite) -> ssize_t {
             // A refusal yields 0, which is also a possible index, so the log line is what tells
             // the two cases apart.
             return ownSprite(b, sprite, "lowestAtlasIndexInChild") ? b->lowestAtlasIndexInChild(sprite) : 0;
         }>},
        {"atlasIndexForChild", S::method<[](B* b, Sprite* sprite, int z) -> ssize_t {
             // The z value is passed on unchanged; only the sprite is checked before the batch
             // node works out the index.
             return ownSprite(b, sprite, "atlasIndexForChild") ? b->atlasIndexForChild(sprite, z) : 0;
         }>},
        {"setTextureAtlas", S::method<&B::setTextureAtlas>},
        {"getTexture", S::method<[](B* b) { return b->getTexture(); }>},
        {"increaseAtlasCapacity", S::method<[](B* b) { b->increaseAtlasCapacity(); }>},
        {"getTextureAtlas", S::method<&B::getTextureAtlas>},
        {"insertQuadFromSprite", S::method<[](B* b, Sprite* sprite, long index) {
             // Nothing is returned to the script in either case, so a refused insertion shows up
             // only in the log.
             if (ownSprite(b, sprite, "insertQuadFromSprite")) {
                 b->insertQuadFromSprite(sprite, index);
             }
         }>},
        {"setTexture", S::method<[](B* b, Texture2D* texture) { b->setTexture(texture); }>},
        {"rebuildIndexInOrder", S::method<[](B* b, Sprite* sprite, long index) -> ssize_t {
             // The result is an atlas index, and a refusal gives 0 rather than the index passed
             // in. A script that feeds the result into its next call would therefore start again
             // from 0.
             return ownSprite(b, sprite, "rebuildIndexInOrder") ? b->rebuildIndexInOrder(sprite, index) : 0;
         }>},
        {"highestAtlasIndexInChild", S::method<[](B* b, Sprite* sprite) -> ssize_t {
             // Checked like lowestAtlasIndexInChild, so for a sprite from another tree both ends
             // of the range come back as 0.
             return ownSprite(b, sprite, "highestAtlasIndexInChild") ? b->highestAtlasIndexInChild(sprite) : 0;
         }>},
        {"removeChildAtIndex", S::method<[](B* b, long index, bool cleanup) { b->removeChildAtIndex(index, cleanup); }>},
        {"removeSpriteFromAtlas", S::method<[](B* b, Sprite* sprite) {
             // Membership in the descendant list is tested here instead of the parent chain, since
             // a sprite can sit in the tree without being listed. Such a sprite is refused,
             // although ownSprite would accept it.
             if (sprite != nullptr && isDescendant(b, sprite)) {
                 b->removeSpriteFromAtlas(sprite);
             } else {
                 // Written out here because ownSprite, which logs for the other operations, is not
                 // used; null and an unlisted sprite give the same message.
                 cpp_log("error", "SpriteBatchNode::removeSpriteFromAtlas: the sprite is not in this SpriteBatchNode\n");
             }
         }>},
        {"create", S::function<[](const std::string& file) { return B::create(file); },
                               [](const std::string& file, long capacity) { return B::create(file, capacity); }>},
        {"createWithTexture", S::function<[](Texture2D* texture) { return B::createWithTexture(texture); },
                                          [](Texture2D* texture, long capacity) { return B::createWithTexture(texture, capacity); }>},
    };
    return S::registerClass(L, "kt.Node", methods);
}

// Exposes the plain sprite. Several rows accept either an object or a name in the same position,
// such as a SpriteFrame or its name in setSpriteFrame and a Texture2D or a file in setTexture, so
// these forms differ by argument type and not by count. The one row with a check of its own is
// setBatchNode, which relies on isDescendant above.
int lua_register_kite_Sprite(lua_State* L)
{
    using S = LuaBind<Sprite, "kt.Sprite">;
    using P = Sprite;
    static const LuaMethod methods[] = {
        {"setSpriteFrame", S::method<[](P* s, SpriteFrame* frame) { s->setSpriteFrame(frame); },
                                     [](P* s, const std::string& name) { s->setSpriteFrame(name); }>},
        {"setGLProgramStateChildren", S::method<&P::setGLProgramStateChildren>},
        {"setTexture", S::method<[](P* s, Texture2D* texture) { s->setTexture(texture); },
                                 [](P* s, const std::string& file) { s->setTexture(file); }>},
        {"getTexture", S::method<[](P* s) { return s->getTexture(); }>},
        {"setFlippedY", S::method<&P::setFlippedY>},
        {"setFlippedX", S::method<&P::setFlippedX>},
        {"getBatchNode", S::method<&P::getBatchNode>},
        {"getOffsetPosition", S::method<&P::getOffsetPosition>},
        {"removeAllChildrenWithCleanup", S::method<&P::removeAllChildrenWithCleanup>},
        {"updateTransform", S::method<&P::updateTransform>},
        {"setTextureRect", S::method<[](P* s, const Rect& rect) { s->setTextureRect(rect); },
                                     [](P* s, const Rect& rect, bool rotated, const Size& untrimmed) {
                                         // The rotated flag and the untrimmed size come together:
                                         // a call passes the rectangle alone or all three values,
                                         // and two arguments fit neither form.
                                         s->setTextureRect(rect, rotated, untrimmed);
                                     }>},
        {"isFrameDisplayed", S::method<&P::isFrameDisplayed>},
        {"getAtlasIndex", S::method<&P::getAtlasIndex>},
        // Only the batch node that draws the sprite, or nil: a sprite left
        // pointing at another batch node would outlive it.
        {"setBatchNode", S::method<[](P* s, SpriteBatchNode* batchNode) {
             // Null has to be tested first, because isDescendant dereferences the batch node. It
             // is also a valid request, meaning that the sprite should have no batch node, and
             // goes on to the call below.
             if (batchNode != nullptr && !isDescendant(batchNode, s)) {
                 cpp_log("error", "Sprite::setBatchNode: the sprite is not drawn by that SpriteBatchNode\n");
                 // Leaves before the setter, so the sprite keeps the batch node it had.
                 return;
             }
             // Reached with null or with a batch node whose descendant list holds this sprite.
             s->setBatchNode(batchNode);
         }>},
        {"setDisplayFrameWithAnimationName", S::method<[](P* s, const std::string& name, long index) {
             // The name selects the animation and the index a frame in it; both go to the sprite
             // as the script gave them.
             s->setDisplayFrameWithAnimationName(name, index);
         }>},
        {"setTextureAtlas", S::method<&P::setTextureAtlas>},
        {"getSpriteFrame", S::method<&P::getSpriteFrame>},
        {"isDirty", S::method<&P::isDirty>},
        {"setAtlasIndex", S::method<[](P* s, long index) { s->setAtlasIndex(index); }>},
        {"setDirty", S::method<&P::setDirty>},
        {"isTextureRectRotated", S::method<&P::isTextureRectRotated>},
        {"getTextureRect", S::method<&P::getTextureRect>},
        {"getTextureAtlas", S::method<&P::getTextureAtlas>},
        {"isFlippedX", S::method<&P::isFlippedX>},
        {"isFlippedY", S::method<&P::isFlippedY>},
        {"setVertexRect", S::method<&P::setVertexRect>},
        {"create", S::function<[] { return P::create(); }, [](const std::string& file) { return P::create(file); },
                               [](const std::string& file, const Rect& rect) { return P::create(file, rect); }>},
        {"createWithTexture", S::function<[](Texture2D* texture) { return P::createWithTexture(texture); },
                                          [](Texture2D* texture, const Rect& rect) { return P::createWithTexture(texture, rect); },
                                          [](Texture2D* texture, const Rect& rect, bool rotated) {
                                              // The three forms grow by one argument each, so the
                                              // rotated flag can be given only along with a
                                              // rectangle.
                                              return P::createWithTexture(texture, rect, rotated);
                                          }>},
        {"createWithSpriteFrameName",
         S::function<[](const std::string& name) { return P::createWithSpriteFrameName(name); }>},
        {"createWithSpriteFrame", S::function<[](SpriteFrame* frame) { return P::createWithSpriteFrame(frame); }>},
        {"getGLProgramState", S::method<[](P* s) { return s->getGLProgramState(); }>},
        {"setGLProgramState", S::method<[](P* s, GLProgramState* state) { s->setGLProgramState(state); }>},
        {"getDoubleRender", S::method<&P::getDoubleRender>},
        {"setDoubleRender", S::method<&P::setDoubleRender>},
        {"getDoubleRenderBroderWidth", S::method<&P::getDoubleRenderBroderWidth>},
        {"setDoubleRenderBroderWidth", S::method<&P::setDoubleRenderBroderWidth>},
    };
    return S::registerClass(L, "kt.Node", methods);
}

// Exposes the sprite frame, whose init and create rows come in a short form with source and
// rectangle and a long form that adds rotation, offset and original size. The source is a
// Texture2D or a file name, and each kind has its own Lua name, so within a row the count decides:
// two arguments or five, with three or four fitting neither.
int lua_register_kite_SpriteFrame(lua_State* L)
{
    using S = LuaBind<SpriteFrame, "kt.SpriteFrame">;
    using F = SpriteFrame;
    static const LuaMethod methods[] = {
        {"clone", S::method<[](F* f) { return f->clone(); }>},
        {"setRotated", S::method<&F::setRotated>},
        {"setTexture", S::method<&F::setTexture>},
        {"initWithTexture", S::method<[](F* f, Texture2D* texture, const Rect& rect) { return f->initWithTexture(texture, rect); },
                                      [](F* f, Texture2D* texture, const Rect& rect, bool rotated, const Vec2& offset,
                                         const Size& original) {
                                          // Rotation, offset and original size are given as a set,
                                          // in this order, which the file name variant and the
                                          // create functions repeat.
                                          return f->initWithTexture(texture, rect, rotated, offset, original);
                                      }>},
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
         S::method<[](F* f, const std::string& file, const Rect& rect) { return f->initWithTextureFilename(file, rect); },
                   [](F* f, const std::string& file, const Rect& rect, bool rotated, const Vec2& offset,
                      const Size& original) { return f->initWithTextureFilename(file, rect, rotated, offset, original); }>},
        {"setRect", S::method<&F::setRect>},
        {"getOffsetInPixels", S::method<&F::getOffsetInPixels>},
        {"getOriginalSize", S::method<&F::getOriginalSize>},
        {"create", S::function<[](const std::string& file, const Rect& rect) { return F::create(file, rect); },
                               [](const std::string& file, const Rect& rect, bool rotated, const Vec2& offset,
                                  const Size& original) { return F::create(file, rect, rotated, offset, original); }>},
        {"createWithTexture",
         S::function<[](Texture2D* texture, const Rect& rect) { return F::createWithTexture(texture, rect); },
                     [](Texture2D* texture, const Rect& rect, bool rotated, const Vec2& offset, const Size& original) {
                         // The texture counterpart of the long create form; only the first
                         // argument differs.
                         return F::createWithTexture(texture, rect, rotated, offset, original);
                     }>},
    };
    // The base is kt.Ref and not kt.Node, as a frame describes part of a texture and is not itself
    // placed in the scene.
    return S::registerClass(L, "kt.Ref", methods);
}

namespace {

// One plist name (a string or a number's text); anything else, or another
// count, writes the Lua traceback under "error" and loads nothing.
int addSpriteFrames(lua_State* L)
{
    using S = LuaBind<SpriteFrameCache, "kt.SpriteFrameCache">;
    // The object comes from the binding helper and can be null, so it is tested below before use.
    SpriteFrameCache* cache = S::self(L);
    // The object takes the first stack slot and is not counted: cache:addSpriteFrames("a.plist")
    // leaves two values on the stack, so argc is 1.
    const int argc = lua_gettop(L) - 1;
    // The count is checked before the type, so slot 2 is known to hold the sole argument when its
    // type is read. Tables, booleans and nil fail here.
    if (cache == nullptr || argc != 1 || (lua_type(L, 2) != LUA_TSTRING && lua_type(L, 2) != LUA_TNUMBER)) {
        log_lua_traceback();
        // Returns no values, exactly as on success, so the script cannot tell from the result
        // whether the plist was loaded.
        return 0;
    }
    size_t length = 0;
    // A number is converted to a string in its stack slot, so 12 arrives as "12". The text belongs
    // to Lua and stays valid while that value is on the stack.
    const char* text = lua_tolstring(L, 2, &length);
    // Copies the text with its explicit length, which keeps embedded zero bytes and leaves the
    // cache call independent of Lua's memory.
    cache->addSpriteFramesWithFile(std::string(text, length));
    return 0;
}

} // namespace

// Exposes the frame cache. The addSpriteFrames row names the hand-written function above, which
// does its own argument checks, and adds the signature as text; the other rows use the binding
// templates. getInstance and destroyInstance are class functions that need no object, whereas the
// rest work on the cache a script got from getInstance.
int lua_register_kite_SpriteFrameCache(lua_State* L)
{
    using S = LuaBind<SpriteFrameCache, "kt.SpriteFrameCache">;
    using C = SpriteFrameCache;
    // The Lua name getSpriteFrame maps to getSpriteFrameByName, and addSpriteFrame takes the frame
    // first and its name second.
    static const LuaMethod methods[] = {
        {"addSpriteFrames", addSpriteFrames, {"(plist: string)"}},
        {"addSpriteFrame", S::method<[](C* c, SpriteFrame* frame, const std::string& name) { c->addSpriteFrame(frame, name); }>},
        {"removeUnusedSpriteFrames", S::method<&C::removeUnusedSpriteFrames>},
        {"getSpriteFrame", S::method<[](C* c, const std::string& name) { return c->getSpriteFrameByName(name); }>},
        {"removeSpriteFramesFromFile", S::method<&C::removeSpriteFramesFromFile>},
        {"init", S::method<&C::init>},
        {"destroyInstance", S::function<[] { C::destroyInstance(); }>},
        {"getInstance", S::function<[] { return C::getInstance(); }>},
    };
    return S::registerClass(L, "kt.Ref", methods);
}

} // namespace kite
