// The GL view and its protocol, and the texture cache.

#include "kite/scripting/classes/lua_kite_classes.h"

#include "kite/view/GLView.h"
#include "kite/view/GLViewProtocol.h"
#include "kite/renderer/Image.h"
#include "kite/renderer/Texture2D.h"
#include "kite/renderer/TextureCache.h"
#include "kite/scripting/host/LuaClassBinding.h"

namespace kite {

// Publishes the GL view, the protocol it implements and the texture cache to Lua, and gives
// LuaBind the bounds 0 and 4 for ResolutionPolicy. That specialization has to stand before the
// first table that uses the enum, because C++ requires an explicit specialization to be declared
// before a use that would instantiate the template. Window and resolution calls are listed under
// kt.GLViewProtocol, and kt.GLView names that class as its parent and adds only ways to make a
// view.
template <>
struct LuaEnumRange<ResolutionPolicy> : LuaEnumRangeOf<ResolutionPolicy, 0, 4> {};

int lua_register_kite_GLViewProtocol(lua_State* L)
{
    // The only views are GL views, reference counted: their userdata hold the
    // Ref address, so the receiver is taken as a GLView.
    using S = LuaBind<GLView, "kt.GLViewProtocol">;
    using V = GLViewProtocol;
    // The entries point to members of GLViewProtocol although the receiver is read as a GLView.
    // The compiler converts the derived pointer to the base and adjusts the address where needed;
    // reading the userdata directly as a protocol pointer would skip that step.
    static const LuaMethod methods[] = {
        {"setFrameSize", S::method<&V::setFrameSize>},
        {"getViewPortRect", S::method<&V::getViewPortRect>},
        {"setIMEKeyboardState", S::method<&V::setIMEKeyboardState>},
        {"setScissorInPoints", S::method<[](V* v, float x, float y, float width, float height) {
             v->setScissorInPoints(x, y, width, height);
         }>},
        {"getViewName", S::method<&V::getViewName>},
        {"isOpenGLReady", S::method<&V::isOpenGLReady>},
        {"end", S::method<&V::end>},
        {"getScaleY", S::method<&V::getScaleY>},
        {"getScaleX", S::method<&V::getScaleX>},
        {"getVisibleOrigin", S::method<&V::getVisibleOrigin>},
        {"getFrameSize", S::method<&V::getFrameSize>},
        {"getDesignResolutionSize", S::method<&V::getDesignResolutionSize>},
        {"pollInputEvents", S::method<&V::pollInputEvents>},
        {"swapBuffers", S::method<&V::swapBuffers>},
        {"setDesignResolutionSize", S::method<&V::setDesignResolutionSize>},
        {"getResolutionPolicy", S::method<&V::getResolutionPolicy>},
        {"setViewPortInPoints", S::method<[](V* v, float x, float y, float width, float height) {
             v->setViewPortInPoints(x, y, width, height);
         }>},
        {"getScissorRect", S::method<&V::getScissorRect>},
        {"setViewName", S::method<&V::setViewName>},
        {"getVisibleRect", S::method<&V::getVisibleRect>},
        {"getVisibleSize", S::method<&V::getVisibleSize>},
        {"isScissorEnabled", S::method<&V::isScissorEnabled>},
    };
    // registerClassFor names the protocol as the registered type, since S is tied to GLView and
    // its plain registerClass would not express that difference.
    return S::registerClassFor<GLViewProtocol>(L, "", methods);
}

int lua_register_kite_GLView(lua_State* L)
{
    using S = LuaBind<GLView, "kt.GLView">;
    // createWithRect has two forms because the zoom may be left out; the shorter one leaves it to
    // the C++ default. The other two makers are bound as function pointers, which carry no default
    // arguments.
    static const LuaMethod methods[] = {
        {"createWithRect",
         S::function<[](const std::string& name, const Rect& rect) { return GLView::createWithRect(name, rect); },
                     [](const std::string& name, const Rect& rect, float zoom) {
                         return GLView::createWithRect(name, rect, zoom);
                     }>},
        {"create", S::function<&GLView::create>},
        {"createWithFullScreen", S::function<&GLView::createWithFullScreen>},
    };
    return S::registerClass(L, "kt.GLViewProtocol", methods);
}

int lua_register_kite_TextureCache(lua_State* L)
{
    using S = LuaBind<TextureCache, "kt.TextureCache">;
    using C = TextureCache;
    // addImage takes either a path alone or an Image with a key. An image built in memory brings
    // no path, so the caller chooses the key, and the same string later serves getTextureForKey
    // and removeTextureForKey. new goes through luaNew, and there is no create entry.
    static const LuaMethod methods[] = {
        {"reloadTexture", S::method<&C::reloadTexture>},
        {"removeTextureForKey", S::method<&C::removeTextureForKey>},
        {"removeAllTextures", S::method<&C::removeAllTextures>},
        {"getDescription", S::method<&C::getDescription>},
        {"getCachedTextureInfo", S::method<&C::getCachedTextureInfo>},
        {"addImage", S::method<[](C* c, const std::string& path) { return c->addImage(path); },
                               [](C* c, Image* image, const std::string& key) { return c->addImage(image, key); }>},
        {"addImageAsync", S::method<&C::addImageAsync>},
        {"clearImageAsync", S::method<&C::clearImageAsync>},
        {"getTextureForKey", S::method<&C::getTextureForKey>},
        {"removeUnusedTextures", S::method<&C::removeUnusedTextures>},
        {"removeTexture", S::method<&C::removeTexture>},
        {"waitForQuit", S::method<&C::waitForQuit>},
        {"new", S::function<[] { return luaNew<TextureCache>(); }>},
    };
    return S::registerClass(L, "kt.Ref", methods);
}

} // namespace kite
