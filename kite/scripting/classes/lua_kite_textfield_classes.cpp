// The text fields: kt.TextFieldTTF (a label typed through the input method;
// its text is read and set with kt.Label's getString and setString) and the
// widget ktui.TextField. Scripts hear the widget's input events through
// addEventListenerTextField (hand-written); the generated addEventListener
// only clears the widget's callable form.

#include "kite/scripting/classes/lua_kite_classes.h"

#include "kite/text/TextFieldTTF.h"
#include "kite/scripting/host/LuaClassBinding.h"
#include "kite/widgets/TextField.h"

#include <string>

namespace kite {

using Str = const std::string&;

namespace {

using TextFieldTTFS = LuaBind<TextFieldTTF, "kt.TextFieldTTF">;

// setColorSpaceHolder({r =, g =, b = [, a =]}): without "a" the colour is
// opaque.
int textFieldTTFSetColorSpaceHolder(lua_State* L)
{
    TextFieldTTF* field = TextFieldTTFS::self(L);
    // The receiver and the colour table make 2. A wrong call leaves the colour as it was and
    // returns nothing, just as a successful call does, so a script cannot tell the two apart by
    // the result.
    if (field == nullptr || lua_gettop(L) != 2 || !lua_istable(L, 2)) {
        return 0;
    }
    // The presence of "a" decides which conversion runs, so it is looked up before either one. The
    // test is for nil, not for truth: {r = 255, g = 0, b = 0} takes the three-component branch,
    // while the same table with a = 0 takes the four-component one and keeps its zero alpha.
    lua_getfield(L, 2, "a");
    const bool hasAlpha = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (hasAlpha) {
        Color4B color;
        // The setter runs only after a successful conversion; otherwise the field keeps its
        // previous colour, and the local one is dropped.
        if (luaval_to_color4b(L, 2, &color)) {
            field->setColorSpaceHolder(color);
        }
    } else {
        Color3B color;
        // Same guard for the form without alpha. The Color3B argument selects the other overload
        // of the setter.
        if (luaval_to_color3b(L, 2, &color)) {
            field->setColorSpaceHolder(color);
        }
    }
    return 0;
}

} // namespace

// Registers the label-based text field. setColorSpaceHolder is hand-written because both of its
// forms take a single table: the number of arguments cannot separate them, so the function has to
// look inside.
int lua_register_kite_TextFieldTTF(lua_State* L)
{
    using S = TextFieldTTFS;
    using T = TextFieldTTF;
    static const LuaMethod methods[] = {
        {"attachWithIME", S::method<[](T* t) { return t->attachWithIME(); }>},
        {"detachWithIME", S::method<[](T* t) { return t->detachWithIME(); }>},
        {"getColorSpaceHolder", S::method<[](T* t) { return t->getColorSpaceHolder(); }>},
        {"setColorSpaceHolder", textFieldTTFSetColorSpaceHolder, {"(color: Color3B)\n(color: Color4B)"}},
        {"setPlaceHolder", S::method<[](T* t, Str text) { t->setPlaceHolder(text); }>},
        {"getPlaceHolder", S::method<[](T* t) { return t->getPlaceHolder(); }>},
        {"setSecureTextEntry", S::method<[](T* t, bool secure) { t->setSecureTextEntry(secure); }>},
        {"isSecureTextEntry", S::method<[](T* t) { return t->isSecureTextEntry(); }>},
        {"getContentText", S::method<[](T* t) { return t->getContentText(); }>},
        {"new", S::function<[] { return luaNew<TextFieldTTF>(); }>},
        {"create", S::function<[](Str placeholder, Str fontName, float fontSize) {
             // All three arguments are required, and the size is a float here, unlike in
             // ktui.TextField, whose create takes an int.
             return TextFieldTTF::create(placeholder, fontName, fontSize);
         }>},
    };
    return S::registerClass(L, "kt.Label", methods);
}

// Registers the widget. Entries given as member pointers take their parameter and result types
// straight from the engine's declaration, so changing a signature there changes what scripts may
// pass. Lambdas stand where the call is adapted, as in setPasswordStyleText, which hands over a C
// string. "new" goes through createInitialised, where the other classes registered beside it use
// luaNew; keep that difference when copying entries.
int lua_register_kite_ui_TextField(lua_State* L)
{
    using S = LuaBind<ui::TextField, "ktui.TextField">;
    using T = ui::TextField;
    static const LuaMethod methods[] = {
        {"setAttachWithIME", S::method<&T::setAttachWithIME>},
        {"getFontSize", S::method<&T::getFontSize>},
        {"getStringValue", S::method<&T::getStringValue>},
        {"getDeleteBackward", S::method<&T::getDeleteBackward>},
        {"getPlaceHolder", S::method<&T::getPlaceHolder>},
        {"getAttachWithIME", S::method<&T::getAttachWithIME>},
        {"setFontName", S::method<&T::setFontName>},
        {"getInsertText", S::method<&T::getInsertText>},
        {"setInsertText", S::method<&T::setInsertText>},
        {"getDetachWithIME", S::method<&T::getDetachWithIME>},
        {"setTextVerticalAlignment", S::method<&T::setTextVerticalAlignment>},
        // Scripts listen through addEventListenerTextField; this clears the
        // callable form.
        {"addEventListener", S::method<[](T* t, [[maybe_unused]] LuaUnused callback) { t->addEventListener(T::ccTextFieldCallback()); }>},
        {"didNotSelectSelf", S::method<&T::didNotSelectSelf>},
        {"getFontName", S::method<&T::getFontName>},
        {"setTextAreaSize", S::method<&T::setTextAreaSize>},
        {"attachWithIME", S::method<&T::attachWithIME>},
        {"setPasswordEnabled", S::method<&T::setPasswordEnabled>},
        {"getPasswordStyleText", S::method<&T::getPasswordStyleText>},
        {"setMaxLengthEnabled", S::method<&T::setMaxLengthEnabled>},
        {"setPasswordStyleText", S::method<[](T* t, Str text) { t->setPasswordStyleText(text.c_str()); }>},
        {"setDeleteBackward", S::method<&T::setDeleteBackward>},
        {"setFontSize", S::method<&T::setFontSize>},
        {"setPlaceHolder", S::method<&T::setPlaceHolder>},
        {"isPasswordEnabled", S::method<&T::isPasswordEnabled>},
        {"setTextHorizontalAlignment", S::method<&T::setTextHorizontalAlignment>},
        {"getMaxLength", S::method<&T::getMaxLength>},
        {"isMaxLengthEnabled", S::method<&T::isMaxLengthEnabled>},
        {"setDetachWithIME", S::method<&T::setDetachWithIME>},
        {"setText", S::method<&T::setText>},
        {"setTouchAreaEnabled", S::method<&T::setTouchAreaEnabled>},
        {"hitTest", S::method<[](T* t, const Vec2& point) { return t->hitTest(point); }>},
        {"setMaxLength", S::method<&T::setMaxLength>},
        {"setTouchSize", S::method<&T::setTouchSize>},
        {"getTouchSize", S::method<&T::getTouchSize>},
        {"new", S::function<[] { return createInitialised<T>(); }>},
        {"create", S::function<[] { return T::create(); }, [](Str placeholder, Str fontName, int fontSize) {
                                   // create accepts no arguments or all three; there is no form
                                   // with one or two.
                                   return T::create(placeholder, fontName, fontSize);
                               }>},
        {"createInstance", S::function<[] { return T::createInstance(); }>},
    };
    return S::registerClass(L, "ktui.Widget", methods);
}

} // namespace kite
