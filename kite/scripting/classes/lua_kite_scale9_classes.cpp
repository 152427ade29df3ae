// kt.Scale9Sprite, the nine-slice sprite of the extension classes.

#include "kite/scripting/classes/lua_kite_classes.h"

#include "kite/scene/Scale9Sprite.h"
#include "kite/scene/SpriteBatchNode.h"
#include "kite/scene/SpriteFrame.h"
#include "kite/scripting/host/LuaClassBinding.h"

#include <string>

namespace kite {

// Builds the table that exposes the nine-slice sprite to Lua and registers it under kt.Node. Rows
// that wrap a member pointer forward straight to the sprite, while the lambda rows gather several
// C++ call forms under one Lua name. A script gets a sprite either from one of the create
// functions, which take their arguments at once, or from new followed by one of the init methods.
// Where two forms take the same number of arguments, their order in the row matters, and it
// differs between initWithFile and create, so keep each order when editing.
int lua_register_kite_Scale9Sprite(lua_State* L)
{
    using T = extension::Scale9Sprite;
    using S = LuaBind<T, "kt.Scale9Sprite">;
    // Being static, the table is built on the first call and reused by later ones, and its rows
    // outlive this function.
    static const LuaMethod methods[] = {
        {"resizableSpriteWithCapInsets", S::method<&T::resizableSpriteWithCapInsets>},
        {"setInsetBottom", S::method<&T::setInsetBottom>},
        {"initWithSpriteFrameName",
         S::method<[](T* s, const std::string& name, const Rect& capInsets) {
                       // A lambda is needed for each form because a member pointer names a single
                       // signature and cannot carry default arguments.
                       return s->initWithSpriteFrameName(name, capInsets);
                   },
                   [](T* s, const std::string& name) { return s->initWithSpriteFrameName(name); }>},
        {"setInsetTop", S::method<&T::setInsetTop>},
        {"init", S::method<[](T* s) { return s->init(); }>},
        {"setPreferredSize", S::method<&T::setPreferredSize>},
        {"setSpriteFrame", S::method<&T::setSpriteFrame>},
        {"initWithBatchNode",
         S::method<[](T* s, SpriteBatchNode* batch, const Rect& rect, bool rotated, const Rect& capInsets) {
                       // Four arguments after the sprite, with rotated third; the form below has
                       // three, so the count alone separates them.
                       return s->initWithBatchNode(batch, rect, rotated, capInsets);
                   },
                   [](T* s, SpriteBatchNode* batch, const Rect& rect, const Rect& capInsets) {
                       // Here the third argument is the cap insets, not the rotated flag.
                       return s->initWithBatchNode(batch, rect, capInsets);
                   }>},
        {"getInsetBottom", S::method<&T::getInsetBottom>},
        {"getCapInsets", S::method<&T::getCapInsets>},
        {"updateWithBatchNode", S::method<&T::updateWithBatchNode>},
        {"getInsetRight", S::method<&T::getInsetRight>},
        {"getOriginalSize", S::method<&T::getOriginalSize>},
        // Two arguments: (file, rect) before (capInsets, file).
        {"initWithFile",
         S::method<[](T* s, const std::string& file, const Rect& rect) { return s->initWithFile(file, rect); },
                   [](T* s, const std::string& file, const Rect& rect, const Rect& capInsets) {
                       // The only form with three arguments, so it cannot be confused with the
                       // two-argument ones.
                       return s->initWithFile(file, rect, capInsets);
                   },
                   [](T* s, const Rect& capInsets, const std::string& file) {
                       // Takes as many arguments as (file, rect) but in swapped types: the
                       // rectangle comes first and means the cap insets, not a texture area.
                       return s->initWithFile(capInsets, file);
                   },
                   [](T* s, const std::string& file) { return s->initWithFile(file); }>},
        {"getInsetTop", S::method<&T::getInsetTop>},
        {"setInsetLeft", S::method<&T::setInsetLeft>},
        {"initWithSpriteFrame",
         S::method<[](T* s, SpriteFrame* frame, const Rect& capInsets) {
                       return s->initWithSpriteFrame(frame, capInsets);
                   },
                   [](T* s, SpriteFrame* frame) { return s->initWithSpriteFrame(frame); }>},
        {"getPreferredSize", S::method<&T::getPreferredSize>},
        {"setCapInsets", S::method<&T::setCapInsets>},
        {"getInsetLeft", S::method<&T::getInsetLeft>},
        {"setInsetRight", S::method<&T::setInsetRight>},
        {"new", S::function<[] { return luaNew<T>(); }>},
        // Two arguments: (capInsets, file) before (file, rect).
        {"create", S::function<[] { return T::create(); },
                               [](const std::string& file) { return T::create(file); },
                               [](const Rect& capInsets, const std::string& file) { return T::create(capInsets, file); },
                               [](const std::string& file, const Rect& rect) { return T::create(file, rect); },
                               [](const std::string& file, const Rect& rect, const Rect& capInsets) {
                                   // With three arguments the file leads and the cap insets come
                                   // last, unlike the two-argument form that starts with them.
                                   return T::create(file, rect, capInsets);
                               }>},
        {"createWithSpriteFrameName",
         S::function<[](const std::string& name) { return T::createWithSpriteFrameName(name); },
                     [](const std::string& name, const Rect& capInsets) {
                         // The frame is looked up by name here; createWithSpriteFrame below takes
                         // the frame object itself.
                         return T::createWithSpriteFrameName(name, capInsets);
                     }>},
        {"createWithSpriteFrame",
         S::function<[](SpriteFrame* frame) { return T::createWithSpriteFrame(frame); },
                     [](SpriteFrame* frame, const Rect& capInsets) {
                         // One argument leaves the cap insets to the sprite class; two set them
                         // from the script.
                         return T::createWithSpriteFrame(frame, capInsets);
                     }>},
    };
    return S::registerClass(L, "kt.Node", methods);
}

} // namespace kite
