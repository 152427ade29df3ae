// The GL view: the design resolution, viewport and scissor of the view
// protocol, and the view's create functions.

#include "kite/scripting/lua-bindings/generated/lua_kite_classes.h"

#include "kite/platform/view/GLView.h"
#include "kite/scripting/lua-bindings/generated/LuaClassBinding.h"

namespace kite {

// Every view that reaches the scripts is a GLView (the view protocol is not
// reference counted on its own), so the protocol's methods take one.
int lua_register_kite_GLViewProtocol(lua_State* L)
{
    using S = LuaBind<GLView, "kt.GLViewProtocol">;
    // Each lambda names GLView* as its object type. The address of an inherited member has the
    // type of the class that declares it, so &GLView::end could yield a pointer to a member of the
    // protocol; the lambda keeps the object a GLView in either case.
    static const LuaMethod methods[] = {
        {"end", S::method<[](GLView* v) { v->end(); }>},
        {"isOpenGLReady", S::method<[](GLView* v) { return v->isOpenGLReady(); }>},
        {"swapBuffers", S::method<[](GLView* v) { v->swapBuffers(); }>},
        {"setIMEKeyboardState", S::method<[](GLView* v, bool open) { v->setIMEKeyboardState(open); }>},
        {"pollInputEvents", S::method<[](GLView* v) { v->pollInputEvents(); }>},
        {"getFrameSize", S::method<[](GLView* v) { return v->getFrameSize(); }>},
        {"setFrameSize", S::method<[](GLView* v, float w, float h) { v->setFrameSize(w, h); }>},
        {"getVisibleSize", S::method<[](GLView* v) { return v->getVisibleSize(); }>},
        {"getVisibleOrigin", S::method<[](GLView* v) { return v->getVisibleOrigin(); }>},
        {"getVisibleRect", S::method<[](GLView* v) { return v->getVisibleRect(); }>},
        {"setDesignResolutionSize",
         S::method<[](GLView* v, float w, float h, int policy) {
             // A script passes the policy as a plain number. The cast does no range check, so the
             // number has to be one of the enum's values. getResolutionPolicy casts the other way,
             // so what it returns can be passed back here.
             v->setDesignResolutionSize(w, h, static_cast<ResolutionPolicy>(policy));
         }>},
        {"getDesignResolutionSize", S::method<[](GLView* v) { return v->getDesignResolutionSize(); }>},
        {"setViewPortInPoints",
         S::method<[](GLView* v, float x, float y, float w, float h) { v->setViewPortInPoints(x, y, w, h); }>},
        {"setScissorInPoints",
         S::method<[](GLView* v, float x, float y, float w, float h) { v->setScissorInPoints(x, y, w, h); }>},
        {"isScissorEnabled", S::method<[](GLView* v) { return v->isScissorEnabled(); }>},
        {"getScissorRect", S::method<[](GLView* v) { return v->getScissorRect(); }>},
        {"setViewName", S::method<[](GLView* v, const std::string& name) { v->setViewName(name); }>},
        {"getViewName", S::method<[](GLView* v) { return v->getViewName(); }>},
        {"getViewPortRect", S::method<[](GLView* v) { return v->getViewPortRect(); }>},
        {"getScaleX", S::method<[](GLView* v) { return v->getScaleX(); }>},
        {"getScaleY", S::method<[](GLView* v) { return v->getScaleY(); }>},
        {"getResolutionPolicy", S::method<[](GLView* v) { return static_cast<int>(v->getResolutionPolicy()); }>},
    };
    return S::registerClass(L, "", methods);
}

// Binds the same C++ type a second time, now under the name kt.GLView and with only the create
// functions.
int lua_register_kite_GLView(lua_State* L)
{
    using S = LuaBind<GLView, "kt.GLView">;
    // These are static functions, so scripts call them on the class and not on a view. All take
    // the view name first; createWithRect adds the rectangle.
    static const LuaMethod methods[] = {
        {"create", S::function<[](const std::string& name) { return GLView::create(name); }>},
        {"createWithRect",
         S::function<[](const std::string& name, const Rect& rect) { return GLView::createWithRect(name, rect); },
                     [](const std::string& name, const Rect& rect, float zoom) {
                         // The zoom is a separate form, so leaving it out uses whatever default
                         // the C++ function declares; no default value is repeated here.
                         return GLView::createWithRect(name, rect, zoom);
                     }>},
        {"createWithFullScreen", S::function<[](const std::string& name) { return GLView::createWithFullScreen(name); }>},
    };
    // The protocol's methods reach a view through this parent name. That works because both
    // registrations are bound to GLView, so an object of this class is of the type those methods
    // expect.
    return S::registerClass(L, "kt.GLViewProtocol", methods);
}

} // namespace kite
