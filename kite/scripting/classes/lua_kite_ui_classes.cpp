// ktui.Widget, ktui.Layout, the layout parameters and ktui.Helper.

#include "kite/scripting/classes/lua_kite_classes.h"

#include "kite/scripting/host/LuaClassBinding.h"
#include "kite/widgets/Layout.h"
#include "kite/widgets/LayoutParameter.h"
#include "kite/widgets/Widget.h"
#include "kite/widgets/WidgetSearch.h"

namespace kite {

using ui::Helper;
using ui::Layout;
using ui::LayoutParameter;
using ui::LinearLayoutParameter;
using ui::RelativeLayoutParameter;
using ui::Widget;

namespace {

// An opacity from a script: the low 8 bits of an unsigned short.
uint8_t opacityByte(uint16_t opacity)
{
    // The mask wraps and does not clamp: 255 stays 255, 256 becomes 0 and 300 becomes 44. A script
    // that wants full opacity for large values has to limit them itself. Both opacity setters of
    // ktui.Layout go through here.
    return static_cast<uint8_t>(opacity & 0xFF);
}

} // namespace

// Registers the base widget class, which ktui.Layout below names as its base. Most entries are
// member pointers, so their types follow the engine's declarations. Lambdas are used where a
// script's integer has to become an enum, where a method has more than one form, as
// updateSizeAndPosition does with and without a parent size, and where a listener is replaced by
// an empty callback.
int lua_register_kite_ui_Widget(lua_State* L)
{
    using S = LuaBind<Widget, "ktui.Widget">;
    using W = Widget;
    static const LuaMethod methods[] = {
        {"setSizePercent", S::method<&W::setSizePercent>},
        {"getCustomSize", S::method<&W::getCustomSize>},
        {"setFlippedY", S::method<&W::setFlippedY>},
        {"setFlippedX", S::method<&W::setFlippedX>},
        {"getLeftInParent", S::method<&W::getLeftInParent>},
        {"getTouchEndPos", S::method<&W::getTouchEndPos>},
        {"setPositionPercent", S::method<&W::setPositionPercent>},
        {"getLayoutSize", S::method<[](W* w) { return w->getLayoutSize(); }>},
        {"setHighlighted", S::method<&W::setHighlighted>},
        {"setPositionType", S::method<&W::setPositionType>},
        {"getName", S::method<&W::getName>},
        {"isIgnoreContentAdaptWithSize", S::method<&W::isIgnoreContentAdaptWithSize>},
        {"getBottomInParent", S::method<&W::getBottomInParent>},
        {"isHighlighted", S::method<&W::isHighlighted>},
        {"getLayoutParameter", S::method<[](W* w, int type) {
             // Scripts pass the type as a plain integer, and C++ needs a cast to turn that into
             // the enum. No range is checked here, so the number has to be one that
             // LayoutParameter::Type defines.
             return w->getLayoutParameter(static_cast<LayoutParameter::Type>(type));
         }>},
        {"getPositionType", S::method<&W::getPositionType>},
        {"getChildByName", S::method<&W::getChildByName>},
        {"isEnabled", S::method<&W::isEnabled>},
        {"isFocused", S::method<&W::isFocused>},
        {"getVirtualRendererSize", S::method<[](W* w) { return w->getVirtualRendererSize(); }>},
        {"findNextFocusedWidget", S::method<[](W* w, int direction, W* current) {
             // The direction is cast in the same way, with the same duty on the script to pass a
             // defined value. The second argument is the widget the search is given as current,
             // separate from the receiver w.
             return w->findNextFocusedWidget(static_cast<W::FocusDirection>(direction), current);
         }>},
        {"isTouchEnabled", S::method<&W::isTouchEnabled>},
        {"getActionTag", S::method<&W::getActionTag>},
        {"getWorldPosition", S::method<&W::getWorldPosition>},
        {"setFocused", S::method<&W::setFocused>},
        {"setTouchEnabled", S::method<&W::setTouchEnabled>},
        {"clone", S::method<&W::clone>},
        {"getTouchMovePos", S::method<&W::getTouchMovePos>},
        {"setEnabled", S::method<&W::setEnabled>},
        {"getVirtualRenderer", S::method<&W::getVirtualRenderer>},
        {"setBrightStyle", S::method<[](W* w, int style) { w->setBrightStyle(static_cast<W::BrightStyle>(style)); }>},
        {"setName", S::method<&W::setName>},
        {"setLayoutParameter", S::method<&W::setLayoutParameter>},
        {"getSizePercent", S::method<&W::getSizePercent>},
        {"getTouchStartPos", S::method<&W::getTouchStartPos>},
        {"setFocusEnabled", S::method<&W::setFocusEnabled>},
        {"setActionTag", S::method<&W::setActionTag>},
        {"isBright", S::method<&W::isBright>},
        {"clippingParentAreaContainPoint", S::method<&W::clippingParentAreaContainPoint>},
        {"getCurrentFocusedWidget", S::method<&W::getCurrentFocusedWidget>},
        {"getTopInParent", S::method<&W::getTopInParent>},
        {"requestFocus", S::method<&W::requestFocus>},
        {"updateSizeAndPosition", S::method<[](W* w) { w->updateSizeAndPosition(); },
                                            [](W* w, const Size& parentSize) { w->updateSizeAndPosition(parentSize); }>},
        {"getSize", S::method<&W::getSize>},
        {"getRightInParent", S::method<&W::getRightInParent>},
        {"getSizeType", S::method<&W::getSizeType>},
        {"ignoreContentAdaptWithSize", S::method<&W::ignoreContentAdaptWithSize>},
        // The value is not a callable the engine can keep: the callable form of
        // the listener is cleared. Scripts reach the hand-written form.
        {"addTouchEventListener",
         S::method<[](W* w, [[maybe_unused]] LuaUnused callback) { w->addTouchEventListener(W::TouchCallback()); }>},
        {"getPositionPercent", S::method<&W::getPositionPercent>},
        {"hitTest", S::method<&W::hitTest>},
        {"isFlippedX", S::method<&W::isFlippedX>},
        {"isFlippedY", S::method<&W::isFlippedY>},
        {"setSizeType", S::method<&W::setSizeType>},
        {"checkChildInfo", S::method<&W::checkChildInfo>},
        {"setSize", S::method<&W::setSize>},
        {"setBright", S::method<&W::setBright>},
        {"isFocusEnabled", S::method<&W::isFocusEnabled>},
        {"new", S::function<[] { return luaNew<Widget>(); }>},
        {"create", S::function<[] { return Widget::create(); }>},
    };
    // The base is ProtectedNode, not Node, so the node methods scripts call on a widget have to
    // come through that class.
    return S::registerClass(L, "kt.ProtectedNode", methods);
}

// Registers the container widget. Its own entries deal with background, clipping, focus passing
// and layout type; what it shares with other widgets comes from the base named at the end. The
// opacity setters take an unsigned short and reduce it with opacityByte before the engine sees it,
// so a script passing 300 sets 44.
int lua_register_kite_ui_Layout(lua_State* L)
{
    using S = LuaBind<Layout, "ktui.Layout">;
    using Y = Layout;
    static const LuaMethod methods[] = {
        {"setBackGroundColorVector", S::method<&Y::setBackGroundColorVector>},
        {"setClippingType", S::method<&Y::setClippingType>},
        {"setBackGroundColorType", S::method<&Y::setBackGroundColorType>},
        {"setLoopFocus", S::method<&Y::setLoopFocus>},
        {"setBackGroundImageColor", S::method<&Y::setBackGroundImageColor>},
        {"getBackGroundColorVector", S::method<&Y::getBackGroundColorVector>},
        {"getClippingType", S::method<&Y::getClippingType>},
        {"isLoopFocus", S::method<&Y::isLoopFocus>},
        {"removeBackGroundImage", S::method<&Y::removeBackGroundImage>},
        {"getBackGroundColorOpacity", S::method<&Y::getBackGroundColorOpacity>},
        {"isClippingEnabled", S::method<[](Y* y) { return y->isClippingEnabled(); }>},
        {"setBackGroundImageOpacity",
         S::method<[](Y* y, uint16_t opacity) { y->setBackGroundImageOpacity(opacityByte(opacity)); }>},
        {"setBackGroundImage",
         S::method<[](Y* y, const std::string& file) { y->setBackGroundImage(file); },
                   [](Y* y, const std::string& file, int texType) {
                       // The short form leaves the texture type to the engine's default argument
                       // or overload. Here the script's integer is cast without a range check, so
                       // it has to be a value of Widget::TextureResType.
                       y->setBackGroundImage(file, static_cast<Widget::TextureResType>(texType));
                   }>},
        {"setBackGroundColor", S::method<[](Y* y, const Color3B& color) { y->setBackGroundColor(color); },
                                         [](Y* y, const Color3B& start, const Color3B& end) {
                                             // The number of colours selects the engine overload:
                                             // one colour goes to the single-colour form above,
                                             // two go here as start and end, in that order.
                                             // Swapping them swaps what getBackGroundStartColor
                                             // and getBackGroundEndColor are there to report.
                                             y->setBackGroundColor(start, end);
                                         }>},
        {"requestDoLayout", S::method<&Y::requestDoLayout>},
        {"getBackGroundImageCapInsets", S::method<&Y::getBackGroundImageCapInsets>},
        {"getBackGroundColor", S::method<&Y::getBackGroundColor>},
        {"setClippingEnabled", S::method<[](Y* y, bool enabled) { y->setClippingEnabled(enabled); }>},
        {"getBackGroundImageColor", S::method<&Y::getBackGroundImageColor>},
        {"isBackGroundImageScale9Enabled", S::method<&Y::isBackGroundImageScale9Enabled>},
        {"getBackGroundColorType", S::method<&Y::getBackGroundColorType>},
        {"getBackGroundEndColor", S::method<&Y::getBackGroundEndColor>},
        {"setBackGroundColorOpacity",
         S::method<[](Y* y, uint16_t opacity) { y->setBackGroundColorOpacity(opacityByte(opacity)); }>},
        {"getBackGroundImageOpacity", S::method<&Y::getBackGroundImageOpacity>},
        {"isPassFocusToChild", S::method<&Y::isPassFocusToChild>},
        {"setBackGroundImageCapInsets", S::method<&Y::setBackGroundImageCapInsets>},
        {"getBackGroundImageTextureSize", S::method<&Y::getBackGroundImageTextureSize>},
        {"getLayoutType", S::method<[](Y* y) { return y->getLayoutType(); }>},
        {"setPassFocusToChild", S::method<&Y::setPassFocusToChild>},
        {"getBackGroundStartColor", S::method<&Y::getBackGroundStartColor>},
        {"setBackGroundImageScale9Enabled", S::method<&Y::setBackGroundImageScale9Enabled>},
        {"setLayoutType", S::method<[](Y* y, int type) { y->setLayoutType(static_cast<Y::Type>(type)); }>},
        {"new", S::function<[] { return luaNew<Layout>(); }>},
        {"create", S::function<[] { return Layout::create(); }>},
        {"createInstance", S::function<[] { return Layout::createInstance(); }>},
    };
    // Methods registered for ktui.Widget, such as setSize or setLayoutParameter, are not listed
    // again in this table. A new method that suits every widget belongs in the Widget table.
    return S::registerClass(L, "ktui.Widget", methods);
}

// Registers the common base of the two parameter classes that follow. Cloning, copying and the
// type query are bound here once, and the derived tables do not repeat them.
int lua_register_kite_ui_LayoutParameter(lua_State* L)
{
    using S = LuaBind<LayoutParameter, "ktui.LayoutParameter">;
    using P = LayoutParameter;
    static const LuaMethod methods[] = {
        {"clone", S::method<&P::clone>},
        {"getLayoutType", S::method<&P::getLayoutType>},
        {"createCloneInstance", S::method<&P::createCloneInstance>},
        {"copyProperties", S::method<&P::copyProperties>},
        {"new", S::function<[] { return luaNew<LayoutParameter>(); }>},
        {"create", S::function<[] { return LayoutParameter::create(); }>},
    };
    return S::registerClass(L, "kt.Ref", methods);
}

// Registers the linear form of the layout parameter. setGravity takes an integer and casts it to
// P::LinearGravity without a range check, while getGravity is bound directly and leaves the
// conversion of the enum to the binding.
int lua_register_kite_ui_LinearLayoutParameter(lua_State* L)
{
    using S = LuaBind<LinearLayoutParameter, "ktui.LinearLayoutParameter">;
    using P = LinearLayoutParameter;
    static const LuaMethod methods[] = {
        {"setGravity", S::method<[](P* p, int gravity) { p->setGravity(static_cast<P::LinearGravity>(gravity)); }>},
        {"getGravity", S::method<&P::getGravity>},
        {"new", S::function<[] { return luaNew<LinearLayoutParameter>(); }>},
        {"create", S::function<[] { return LinearLayoutParameter::create(); }>},
    };
    // Naming ktui.LayoutParameter as the base is what gives scripts clone, getLayoutType and
    // copyProperties on this class. "new" and "create" are registered again because they have to
    // make the derived type.
    return S::registerClass(L, "ktui.LayoutParameter", methods);
}

// Registers the relative form. Two different names are bound: setRelativeName and getRelativeName
// form one pair, setRelativeToWidgetName and getRelativeToWidgetName the other. They take the same
// kind of argument, so mixing them up raises no error. setAlign casts its integer to
// P::RelativeAlign unchecked, like setGravity above.
int lua_register_kite_ui_RelativeLayoutParameter(lua_State* L)
{
    using S = LuaBind<RelativeLayoutParameter, "ktui.RelativeLayoutParameter">;
    using P = RelativeLayoutParameter;
    static const LuaMethod methods[] = {
        {"setAlign", S::method<[](P* p, int align) { p->setAlign(static_cast<P::RelativeAlign>(align)); }>},
        {"setRelativeToWidgetName", S::method<&P::setRelativeToWidgetName>},
        {"getRelativeName", S::method<&P::getRelativeName>},
        {"getRelativeToWidgetName", S::method<&P::getRelativeToWidgetName>},
        {"setRelativeName", S::method<&P::setRelativeName>},
        {"getAlign", S::method<&P::getAlign>},
        {"new", S::function<[] { return luaNew<RelativeLayoutParameter>(); }>},
        {"create", S::function<[] { return RelativeLayoutParameter::create(); }>},
    };
    return S::registerClass(L, "ktui.LayoutParameter", methods);
}

// Registers a set of search functions and no constructor: there is no "new", "create" or
// "getInstance" here. The entries use S::function, so none of them works on a Helper object; the
// widget to search from is an ordinary first argument.
int lua_register_kite_ui_Helper(lua_State* L)
{
    using S = LuaBind<Helper, "ktui.Helper">;
    static const LuaMethod methods[] = {
        {"seekWidgetByTag", S::function<[](Widget* root, int tag) { return Helper::seekWidgetByTag(root, tag); }>},
        {"seekActionWidgetByActionTag", S::function<[](Widget* root, int tag) {
             // Takes the same kinds of arguments as seekWidgetByTag but calls a different search,
             // so a script that picks the wrong one gets no type error.
             return Helper::seekActionWidgetByActionTag(root, tag);
         }>},
        {"seekWidgetByName", S::function<[](Widget* root, const std::string& name) {
             // The search by name takes a string where the two above take an integer.
             return Helper::seekWidgetByName(root, name);
         }>},
    };
    return S::registerClass(L, "", methods);
}

} // namespace kite
