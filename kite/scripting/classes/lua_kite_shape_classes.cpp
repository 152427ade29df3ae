// kt.DrawNode, kt.MotionStreak, kt.ParallaxNode, kt.TileMapAtlas and the
// frame animations: kt.AnimationFrame, kt.Animation, kt.AnimationCache.

#include "kite/scripting/classes/lua_kite_classes.h"

#include "kite/renderer/Texture2D.h"
#include "kite/scene/Animation.h"
#include "kite/scene/AnimationCache.h"
#include "kite/scene/DrawNode.h"
#include "kite/scene/MotionStreak.h"
#include "kite/scene/ParallaxNode.h"
#include "kite/scene/SpriteFrame.h"
#include "kite/scene/TileMapAtlas.h"
#include "kite/scripting/host/LuaClassBinding.h"

namespace kite {

// Registers drawing, streak, parallax and tile map nodes, and then the classes that make up frame
// animations. Each function builds a static method table and hands it to the binding together with
// the name of its base: kt.Node or kt.AtlasNode for what is drawn, kt.Ref for the animation data.
// The animation classes build on one another: an AnimationFrame wraps a SpriteFrame with a delay
// and user info, an Animation holds a list of such frames, and the AnimationCache stores
// animations by name.
int lua_register_kite_DrawNode(lua_State* L)
{
    using S = LuaBind<DrawNode, "kt.DrawNode">;
    using D = DrawNode;
    // The two curve rows are wrapped in lambdas that spell out their parameters, while the other
    // shapes are bound by member pointer.
    static const LuaMethod methods[] = {
        {"drawQuadraticBezier",
         S::method<[](D* d, const Vec2& from, const Vec2& control, const Vec2& to, unsigned int segments,
                      const Color4F& color) { d->drawQuadraticBezier(from, control, to, segments, color); }>},
        {"onDraw", S::method<&D::onDraw>},
        {"clear", S::method<&D::clear>},
        {"drawTriangle", S::method<&D::drawTriangle>},
        {"drawDot", S::method<&D::drawDot>},
        {"drawCubicBezier", S::method<[](D* d, const Vec2& from, const Vec2& c1, const Vec2& c2, const Vec2& to,
                                         unsigned int segments, const Color4F& color) {
             // The cubic curve takes two control points between its ends, so it has one argument
             // more than the quadratic one; segments and color stay last in both.
             d->drawCubicBezier(from, c1, c2, to, segments, color);
         }>},
        {"drawSegment", S::method<&D::drawSegment>},
        {"create", S::function<[] { return D::create(); }>},
    };
    return S::registerClass(L, "kt.Node", methods);
}

// Exposes the streak with its fast mode, texture and starting position flag. Its fade time,
// segment length and stroke width appear only in create, so a script that wants other values has
// to make a new streak.
int lua_register_kite_MotionStreak(lua_State* L)
{
    using S = LuaBind<MotionStreak, "kt.MotionStreak">;
    using M = MotionStreak;
    static const LuaMethod methods[] = {
        {"reset", S::method<&M::reset>},
        {"setTexture", S::method<[](M* m, Texture2D* texture) { m->setTexture(texture); }>},
        {"getTexture", S::method<[](M* m) { return m->getTexture(); }>},
        {"tintWithColor", S::method<&M::tintWithColor>},
        {"setStartingPositionInitialized", S::method<&M::setStartingPositionInitialized>},
        {"isStartingPositionInitialized", S::method<&M::isStartingPositionInitialized>},
        {"isFastMode", S::method<&M::isFastMode>},
        {"setFastMode", S::method<&M::setFastMode>},
        {"create", S::function<[](float fade, float minSeg, float stroke, const Color3B& color, Texture2D* texture) {
                                   // Both forms take five arguments, so the type of the last one
                                   // decides: a Texture2D object here, or the path of an image in
                                   // the form below.
                                   return M::create(fade, minSeg, stroke, color, texture);
                               },
                               [](float fade, float minSeg, float stroke, const Color3B& color,
                                  const std::string& path) { return M::create(fade, minSeg, stroke, color, path); }>},
    };
    return S::registerClass(L, "kt.Node", methods);
}

// The addChild row differs from a plain node's: besides child and z it requires a ratio and an
// offset, which position the child relative to the parallax node's movement.
int lua_register_kite_ParallaxNode(lua_State* L)
{
    using S = LuaBind<ParallaxNode, "kt.ParallaxNode">;
    using P = ParallaxNode;
    static const LuaMethod methods[] = {
        {"addChild", S::method<[](P* p, Node* child, int z, const Vec2& ratio, const Vec2& offset) {
             // All four arguments are required, as this row has no shorter form; a script that
             // wants no offset still has to pass a zero vector.
             p->addChild(child, z, ratio, offset);
         }>},
        {"removeAllChildrenWithCleanup", S::method<&P::removeAllChildrenWithCleanup>},
        {"create", S::function<[] { return P::create(); }>},
    };
    return S::registerClass(L, "kt.Node", methods);
}

// There are two ways to a usable map: create takes the tile image, the map file and the tile size
// in one call, while new makes the object first and initWithTileFile then loads it.
int lua_register_kite_TileMapAtlas(lua_State* L)
{
    using S = LuaBind<TileMapAtlas, "kt.TileMapAtlas">;
    using T = TileMapAtlas;
    // getTileAt and setTile work on the loaded map, so they belong after initialization and before
    // releaseMap.
    static const LuaMethod methods[] = {
        {"initWithTileFile", S::method<&T::initWithTileFile>},
        {"releaseMap", S::method<&T::releaseMap>},
        {"getTileAt", S::method<&T::getTileAt>},
        {"setTile", S::method<&T::setTile>},
        {"new", S::function<[] { return luaNew<T>(); }>},
        {"create", S::function<[](const std::string& tile, const std::string& map, int width, int height) {
             // The width and height are whole numbers and follow the two file names, the tile
             // image before the map.
             return T::create(tile, map, width, height);
         }>},
    };
    // The base is kt.AtlasNode and not kt.Node, unlike the other nodes registered here.
    return S::registerClass(L, "kt.AtlasNode", methods);
}

// Exposes one step of an animation. Delays are given in units, not seconds: the Animation holds
// the length of a unit, so a frame with 2 units at 0.1 seconds per unit stays for 0.2 seconds.
int lua_register_kite_AnimationFrame(lua_State* L)
{
    using S = LuaBind<AnimationFrame, "kt.AnimationFrame">;
    using F = AnimationFrame;
    static const LuaMethod methods[] = {
        {"setSpriteFrame", S::method<&F::setSpriteFrame>},
        {"getUserInfo", S::method<[](F* f) { return f->getUserInfo(); }>},
        {"setDelayUnits", S::method<&F::setDelayUnits>},
        {"clone", S::method<[](F* f) { return f->clone(); }>},
        {"getSpriteFrame", S::method<&F::getSpriteFrame>},
        {"getDelayUnits", S::method<&F::getDelayUnits>},
        {"setUserInfo", S::method<&F::setUserInfo>},
        {"create", S::function<[](SpriteFrame* frame, float delayUnits, const ValueMap& userInfo) {
             // There is no shorter form: frame, delay units and user info are all required, so a
             // script without user data passes an empty table.
             return F::create(frame, delayUnits, userInfo);
         }>},
    };
    return S::registerClass(L, "kt.Ref", methods);
}

// Exposes the animation, which can be built from two kinds of list: create takes AnimationFrame
// objects that carry their own delay units, and createWithSpriteFrames takes bare SpriteFrame
// objects. Frames can also be added one at a time from a frame, a file or a texture.
int lua_register_kite_Animation(lua_State* L)
{
    using S = LuaBind<Animation, "kt.Animation">;
    using A = Animation;
    static const LuaMethod methods[] = {
        {"getLoops", S::method<&A::getLoops>},
        {"addSpriteFrame", S::method<&A::addSpriteFrame>},
        {"setRestoreOriginalFrame", S::method<&A::setRestoreOriginalFrame>},
        {"clone", S::method<[](A* a) { return a->clone(); }>},
        {"getDuration", S::method<&A::getDuration>},
        {"setFrames", S::method<&A::setFrames>},
        {"getFrames", S::method<[](A* a) { return a->getFrames(); }>},
        {"setLoops", S::method<&A::setLoops>},
        {"setDelayPerUnit", S::method<&A::setDelayPerUnit>},
        {"addSpriteFrameWithFile", S::method<&A::addSpriteFrameWithFile>},
        {"getTotalDelayUnits", S::method<&A::getTotalDelayUnits>},
        {"getDelayPerUnit", S::method<&A::getDelayPerUnit>},
        {"getRestoreOriginalFrame", S::method<&A::getRestoreOriginalFrame>},
        {"addSpriteFrameWithTexture", S::method<&A::addSpriteFrameWithTexture>},
        {"create", S::function<[] { return A::create(); },
                               [](const Vector<AnimationFrame*>& frames, float delay) {
                                   // The loop count is fixed at 1 here, so an animation created
                                   // without one plays once.
                                   return A::create(frames, delay, 1);
                               },
                               [](const Vector<AnimationFrame*>& frames, float delay, unsigned int loops) {
                                   // The count is unsigned and passed through as given, in place
                                   // of the 1 used by the shorter form.
                                   return A::create(frames, delay, loops);
                               }>},
        {"createWithSpriteFrames",
         S::function<[](const Vector<SpriteFrame*>& frames) { return A::createWithSpriteFrames(frames); },
                     [](const Vector<SpriteFrame*>& frames, float delay) {
                         // Without a loop count the choice is left to Animation, whereas create
                         // above names the 1 itself.
                         return A::createWithSpriteFrames(frames, delay);
                     },
                     [](const Vector<SpriteFrame*>& frames, float delay, unsigned int loops) {
                         // Frames, delay and loops stand in the same order as in create, but the
                         // list holds SpriteFrame objects, so the two names are not
                         // interchangeable.
                         return A::createWithSpriteFrames(frames, delay, loops);
                     }>},
    };
    return S::registerClass(L, "kt.Ref", methods);
}

// Exposes the store of named animations. getInstance gives the shared cache, while new makes a
// separate object, so animations added to one made with new are not found through the shared
// cache.
int lua_register_kite_AnimationCache(lua_State* L)
{
    using S = LuaBind<AnimationCache, "kt.AnimationCache">;
    using C = AnimationCache;
    // addAnimation stores a single animation under a name; addAnimations and
    // addAnimationsWithDictionary load a group, from a file and from a table already in memory.
    static const LuaMethod methods[] = {
        {"getAnimation", S::method<&C::getAnimation>},
        {"addAnimation", S::method<&C::addAnimation>},
        {"init", S::method<&C::init>},
        {"addAnimationsWithDictionary", S::method<&C::addAnimationsWithDictionary>},
        {"removeAnimation", S::method<&C::removeAnimation>},
        {"addAnimations", S::method<&C::addAnimations>},
        {"new", S::function<[] { return luaNew<C>(); }>},
        {"destroyInstance", S::function<[] { C::destroyInstance(); }>},
        {"getInstance", S::function<[] { return C::getInstance(); }>},
    };
    return S::registerClass(L, "kt.Ref", methods);
}

} // namespace kite
