// The leaf widgets of "ktui": ktui.Button, ktui.CheckBox, ktui.ImageView,
// ktui.Text, ktui.TextAtlas, ktui.TextBMFont, ktui.LoadingBar, ktui.Slider.
// The optional int of every texture loader is the texture kind (0 a local
// image file, 1 a sprite frame), 0 when left out.

#include "kite/scripting/classes/lua_kite_classes.h"

#include "kite/scripting/host/LuaClassBinding.h"
#include "kite/widgets/Button.h"
#include "kite/widgets/CheckBox.h"
#include "kite/widgets/ImageView.h"
#include "kite/widgets/LoadingBar.h"
#include "kite/widgets/Slider.h"
#include "kite/widgets/Text.h"
#include "kite/widgets/TextAtlas.h"
#include "kite/widgets/TextBMFont.h"

#include <string>

namespace kite {

using ui::Button;
using ui::CheckBox;
using ui::ImageView;
using ui::LoadingBar;
using ui::Slider;
using ui::Text;
using ui::TextAtlas;
using ui::TextBMFont;
using Kind = ui::Widget::TextureResType;
using Str = const std::string&;

// Publishes the button, check box, image, text, loading bar and slider widgets to Lua, with one
// register function for each class and ktui.Widget as the parent of them all. Simple accessors are
// bound as member pointers, while calls with optional arguments are bound as a group of lambdas,
// one for each accepted argument list. A script makes a widget with create, createInstance or new,
// the last going through createInitialised, and then sets it up through the loaders and setters.
// The functions share no mutable state.
int lua_register_kite_ui_Button(lua_State* L)
{
    using S = LuaBind<Button, "ktui.Button">;
    using B = Button;
    // A member pointer carries no default arguments, so each loader that may omit the kind needs a
    // second lambda. loadTextureNormal("a.png") runs the first one and leaves the kind to the C++
    // default, while loadTextureNormal("a.png", 1) runs the second and asks for a sprite frame.
    // loadTextures has three forms, for two names, three names, and three names with a kind; the
    // shortest supplies the third name itself.
    static const LuaMethod methods[] = {
        {"getTitleText", S::method<&B::getTitleText>},
        {"setTitleFontSize", S::method<&B::setTitleFontSize>},
        {"setScale9Enabled", S::method<&B::setScale9Enabled>},
        {"getCapInsetsDisabledRenderer", S::method<&B::getCapInsetsDisabledRenderer>},
        {"setTitleColor", S::method<&B::setTitleColor>},
        {"setCapInsetsDisabledRenderer", S::method<&B::setCapInsetsDisabledRenderer>},
        {"setCapInsets", S::method<&B::setCapInsets>},
        {"loadTextureDisabled", S::method<[](B* b, Str file) { b->loadTextureDisabled(file); },
                                          [](B* b, Str file, Kind kind) { b->loadTextureDisabled(file, kind); }>},
        {"setTitleText", S::method<&B::setTitleText>},
        {"setCapInsetsNormalRenderer", S::method<&B::setCapInsetsNormalRenderer>},
        {"loadTexturePressed", S::method<[](B* b, Str file) { b->loadTexturePressed(file); },
                                         [](B* b, Str file, Kind kind) { b->loadTexturePressed(file, kind); }>},
        {"setTitleFontName", S::method<&B::setTitleFontName>},
        {"getCapInsetsNormalRenderer", S::method<&B::getCapInsetsNormalRenderer>},
        {"getCapInsetsPressedRenderer", S::method<&B::getCapInsetsPressedRenderer>},
        {"loadTextures",
         S::method<[](B* b, Str normal, Str pressed) { b->loadTextures(normal, pressed, ""); },
                   [](B* b, Str normal, Str pressed, Str disabled) { b->loadTextures(normal, pressed, disabled); },
                   [](B* b, Str normal, Str pressed, Str disabled, Kind kind) {
                       // One kind is passed for all three names. A button that mixes image files
                       // and sprite frames has to use the single loaders, each of which takes its
                       // own kind.
                       b->loadTextures(normal, pressed, disabled, kind);
                   }>},
        {"isScale9Enabled", S::method<&B::isScale9Enabled>},
        {"loadTextureNormal", S::method<[](B* b, Str file) { b->loadTextureNormal(file); },
                                        [](B* b, Str file, Kind kind) { b->loadTextureNormal(file, kind); }>},
        {"setCapInsetsPressedRenderer", S::method<&B::setCapInsetsPressedRenderer>},
        {"getTitleFontSize", S::method<&B::getTitleFontSize>},
        {"getTitleFontName", S::method<&B::getTitleFontName>},
        {"getTitleColor", S::method<&B::getTitleColor>},
        {"setPressedActionEnabled", S::method<&B::setPressedActionEnabled>},
        {"new", S::function<[] { return createInitialised<Button>(); }>},
        {"create", S::function<[] { return B::create(); }, [](Str normal) { return B::create(normal); },
                               [](Str normal, Str pressed) { return B::create(normal, pressed); },
                               [](Str normal, Str pressed, Str disabled) { return B::create(normal, pressed, disabled); },
                               [](Str normal, Str pressed, Str disabled, Kind kind) {
                                   // This is the longest of five forms, which take from zero to
                                   // four arguments. The kind is accepted only after all three
                                   // names, so a script that wants sprite frames must give the
                                   // pressed and disabled names too, or call create() and then use
                                   // the loaders.
                                   return B::create(normal, pressed, disabled, kind);
                               }>},
        {"createInstance", S::function<[] { return B::createInstance(); }>},
    };
    // The int result of registerClass is passed on unchanged, as in the other register functions.
    return S::registerClass(L, "ktui.Widget", methods);
}

int lua_register_kite_ui_CheckBox(lua_State* L)
{
    using S = LuaBind<CheckBox, "ktui.CheckBox">;
    using C = CheckBox;
    // The five images can be set together by loadTextures or one at a time by the single loaders,
    // which have the usual pair of forms with and without the kind. addEventListener ignores its
    // argument and sets a default-constructed callback of the type that CheckBox declares.
    static const LuaMethod methods[] = {
        {"getSelectedState", S::method<&C::getSelectedState>},
        {"loadTextureBackGroundSelected",
         S::method<[](C* c, Str file) { c->loadTextureBackGroundSelected(file); },
                   [](C* c, Str file, Kind kind) { c->loadTextureBackGroundSelected(file, kind); }>},
        {"loadTextureBackGroundDisabled",
         S::method<[](C* c, Str file) { c->loadTextureBackGroundDisabled(file); },
                   [](C* c, Str file, Kind kind) { c->loadTextureBackGroundDisabled(file, kind); }>},
        // Scripts listen through addEventListenerCheckBox; this clears the
        // callable form.
        {"addEventListener", S::method<[](C* c, [[maybe_unused]] LuaUnused callback) { c->addEventListener(C::ccCheckBoxCallback()); }>},
        {"loadTextureFrontCross", S::method<[](C* c, Str file) { c->loadTextureFrontCross(file); },
                                            [](C* c, Str file, Kind kind) { c->loadTextureFrontCross(file, kind); }>},
        {"loadTextures", S::method<[](C* c, Str bg, Str bgSelected, Str cross, Str bgDisabled, Str crossDisabled) {
                                       // The cross comes third, between the selected and the
                                       // disabled background. All five parameters are strings, so
                                       // a swapped pair still compiles and runs but puts an image
                                       // in the wrong place; keep this order the same here and in
                                       // create.
                                       c->loadTextures(bg, bgSelected, cross, bgDisabled, crossDisabled);
                                   },
                                   [](C* c, Str bg, Str bgSelected, Str cross, Str bgDisabled, Str crossDisabled,
                                      Kind kind) {
                                       // A sixth argument gives one kind for all five names. Names
                                       // of different kinds have to be loaded by the single
                                       // loaders.
                                       c->loadTextures(bg, bgSelected, cross, bgDisabled, crossDisabled, kind);
                                   }>},
        {"loadTextureBackGround", S::method<[](C* c, Str file) { c->loadTextureBackGround(file); },
                                            [](C* c, Str file, Kind kind) { c->loadTextureBackGround(file, kind); }>},
        {"setSelectedState", S::method<&C::setSelectedState>},
        {"loadTextureFrontCrossDisabled",
         S::method<[](C* c, Str file) { c->loadTextureFrontCrossDisabled(file); },
                   [](C* c, Str file, Kind kind) { c->loadTextureFrontCrossDisabled(file, kind); }>},
        {"new", S::function<[] { return createInitialised<CheckBox>(); }>},
        {"create", S::function<[] { return C::create(); },
                               [](Str bg, Str bgSelected, Str cross, Str bgDisabled, Str crossDisabled) {
                                   // There is no form between zero and five names, unlike the
                                   // button, which accepts one, two or three. A script with fewer
                                   // images starts from create() and loads those it has.
                                   return C::create(bg, bgSelected, cross, bgDisabled, crossDisabled);
                               },
                               [](Str bg, Str bgSelected, Str cross, Str bgDisabled, Str crossDisabled, Kind kind) {
                                   // The names keep the order used by loadTextures, and the kind
                                   // follows them. With 1 as the sixth argument all five are
                                   // passed on as sprite frame names.
                                   return C::create(bg, bgSelected, cross, bgDisabled, crossDisabled, kind);
                               }>},
        {"createInstance", S::function<[] { return C::createInstance(); }>},
    };
    return S::registerClass(L, "ktui.Widget", methods);
}

int lua_register_kite_ui_ImageView(lua_State* L)
{
    using S = LuaBind<ImageView, "ktui.ImageView">;
    using I = ImageView;
    // create mirrors loadTexture: create("a.png", 1) hands over the same file and kind as create()
    // followed by loadTexture("a.png", 1). The rectangle and cap inset entries are plain member
    // pointers, so scripts must give their full argument lists.
    static const LuaMethod methods[] = {
        {"loadTexture", S::method<[](I* i, Str file) { i->loadTexture(file); },
                                  [](I* i, Str file, Kind kind) { i->loadTexture(file, kind); }>},
        {"setScale9Enabled", S::method<&I::setScale9Enabled>},
        {"setTextureRect", S::method<&I::setTextureRect>},
        {"setCapInsets", S::method<&I::setCapInsets>},
        {"getCapInsets", S::method<&I::getCapInsets>},
        {"isScale9Enabled", S::method<&I::isScale9Enabled>},
        {"new", S::function<[] { return createInitialised<ImageView>(); }>},
        {"create", S::function<[] { return I::create(); }, [](Str file) { return I::create(file); },
                               [](Str file, Kind kind) { return I::create(file, kind); }>},
        {"createInstance", S::function<[] { return I::createInstance(); }>},
    };
    return S::registerClass(L, "ktui.Widget", methods);
}

int lua_register_kite_ui_Text(lua_State* L)
{
    using S = LuaBind<Text, "ktui.Text">;
    using T = Text;
    // create has an empty form and a three-argument form with nothing between, so a script that
    // knows only the text calls create() and then setString, setFontName or setFontSize. The
    // three-argument form takes the size as an int, so only whole sizes reach T::create, whereas
    // the rich text element takes its size as a float. The alignment entries are bound directly,
    // which leaves the conversion between Lua numbers and the enums to LuaBind.
    static const LuaMethod methods[] = {
        {"getStringLength", S::method<&T::getStringLength>},
        {"setFontName", S::method<&T::setFontName>},
        {"setTouchScaleChangeEnabled", S::method<&T::setTouchScaleChangeEnabled>},
        {"getFontSize", S::method<&T::getFontSize>},
        {"getTextVerticalAlignment", S::method<&T::getTextVerticalAlignment>},
        {"getString", S::method<&T::getString>},
        {"setString", S::method<&T::setString>},
        {"getTextHorizontalAlignment", S::method<&T::getTextHorizontalAlignment>},
        {"setTextVerticalAlignment", S::method<&T::setTextVerticalAlignment>},
        {"getTextAreaSize", S::method<&T::getTextAreaSize>},
        {"setTextHorizontalAlignment", S::method<&T::setTextHorizontalAlignment>},
        {"setFontSize", S::method<&T::setFontSize>},
        {"isTouchScaleChangeEnabled", S::method<&T::isTouchScaleChangeEnabled>},
        {"getType", S::method<&T::getType>},
        {"getFontName", S::method<&T::getFontName>},
        {"setTextAreaSize", S::method<&T::setTextAreaSize>},
        {"new", S::function<[] { return createInitialised<Text>(); }>},
        {"create", S::function<[] { return T::create(); },
                               [](Str text, Str fontName, int fontSize) { return T::create(text, fontName, fontSize); }>},
        {"createInstance", S::function<[] { return T::createInstance(); }>},
    };
    return S::registerClass(L, "ktui.Widget", methods);
}

int lua_register_kite_ui_TextAtlas(lua_State* L)
{
    using S = LuaBind<TextAtlas, "ktui.TextAtlas">;
    using T = TextAtlas;
    // setProperty and adaptRenderers are bound directly, so their Lua signatures follow the C++
    // ones: changing a parameter in TextAtlas changes what scripts must pass, with no edit to this
    // table.
    static const LuaMethod methods[] = {
        {"getStringLength", S::method<&T::getStringLength>},
        {"getString", S::method<&T::getString>},
        {"setString", S::method<&T::setString>},
        {"setProperty", S::method<&T::setProperty>},
        {"adaptRenderers", S::method<&T::adaptRenderers>},
        {"new", S::function<[] { return createInitialised<TextAtlas>(); }>},
        {"create", S::function<[] { return T::create(); },
                               [](Str text, Str charMapFile, int itemWidth, int itemHeight, Str startCharMap) {
                                   // The order is the text, the map file, the item width, the item
                                   // height and the start character. That last one is a string and
                                   // not a number, so create("42", "digits.png", 16, 24, "0")
                                   // passes "0" on as text. No form takes a texture kind.
                                   return T::create(text, charMapFile, itemWidth, itemHeight, startCharMap);
                               }>},
        {"createInstance", S::function<[] { return T::createInstance(); }>},
    };
    return S::registerClass(L, "ktui.Widget", methods);
}

int lua_register_kite_ui_LoadingBar(lua_State* L)
{
    using S = LuaBind<LoadingBar, "ktui.LoadingBar">;
    using B = LoadingBar;
    // The second argument means different things in two entries: loadTexture("bar.png", 1) gives a
    // kind, while create("bar.png", 1) gives a percent of 1. A bar that needs a sprite frame is
    // therefore made with create() and then filled by loadTexture. setDirection takes the enum
    // type directly, unlike the scroll view entry of the same name, which casts an int by hand.
    static const LuaMethod methods[] = {
        {"setPercent", S::method<&B::setPercent>},
        {"loadTexture", S::method<[](B* b, Str file) { b->loadTexture(file); },
                                  [](B* b, Str file, Kind kind) { b->loadTexture(file, kind); }>},
        {"setDirection", S::method<&B::setDirection>},
        {"setScale9Enabled", S::method<&B::setScale9Enabled>},
        {"setCapInsets", S::method<&B::setCapInsets>},
        {"getDirection", S::method<&B::getDirection>},
        {"getCapInsets", S::method<&B::getCapInsets>},
        {"isScale9Enabled", S::method<&B::isScale9Enabled>},
        {"getPercent", S::method<&B::getPercent>},
        {"new", S::function<[] { return createInitialised<LoadingBar>(); }>},
        {"create", S::function<[] { return B::create(); }, [](Str texture) { return B::create(texture); },
                               [](Str texture, float percent) { return B::create(texture, percent); }>},
        {"createInstance", S::function<[] { return B::createInstance(); }>},
    };
    return S::registerClass(L, "ktui.Widget", methods);
}

int lua_register_kite_ui_TextBMFont(lua_State* L)
{
    using S = LuaBind<TextBMFont, "ktui.TextBMFont">;
    using T = TextBMFont;
    // create(text, fontFile) puts the text first and needs both values. A label whose font is
    // known before its text can start from create() and get the two through setFntFile and
    // setString.
    static const LuaMethod methods[] = {
        {"setFntFile", S::method<&T::setFntFile>},
        {"getStringLength", S::method<&T::getStringLength>},
        {"setString", S::method<&T::setString>},
        {"getString", S::method<&T::getString>},
        {"new", S::function<[] { return createInitialised<TextBMFont>(); }>},
        {"create", S::function<[] { return T::create(); }, [](Str text, Str fontFile) { return T::create(text, fontFile); }>},
        {"createInstance", S::function<[] { return T::createInstance(); }>},
    };
    return S::registerClass(L, "ktui.Widget", methods);
}

int lua_register_kite_ui_Slider(lua_State* L)
{
    using S = LuaBind<Slider, "ktui.Slider">;
    using D = Slider;
    // create takes no arguments, so a slider's images come from the loaders afterwards: the bar,
    // the progress bar and the ball each have their own. The progress bar setter is spelled with
    // CapInset and its getter with CapInsets; scripts look methods up by these strings, so each
    // must be used and kept exactly as written.
    static const LuaMethod methods[] = {
        {"setPercent", S::method<&D::setPercent>},
        {"loadSlidBallTextureDisabled",
         S::method<[](D* d, Str file) { d->loadSlidBallTextureDisabled(file); },
                   [](D* d, Str file, Kind kind) { d->loadSlidBallTextureDisabled(file, kind); }>},
        {"loadSlidBallTextureNormal",
         S::method<[](D* d, Str file) { d->loadSlidBallTextureNormal(file); },
                   [](D* d, Str file, Kind kind) { d->loadSlidBallTextureNormal(file, kind); }>},
        {"loadBarTexture", S::method<[](D* d, Str file) { d->loadBarTexture(file); },
                                     [](D* d, Str file, Kind kind) { d->loadBarTexture(file, kind); }>},
        {"loadProgressBarTexture", S::method<[](D* d, Str file) { d->loadProgressBarTexture(file); },
                                             [](D* d, Str file, Kind kind) { d->loadProgressBarTexture(file, kind); }>},
        {"loadSlidBallTextures",
         S::method<[](D* d, Str normal, Str pressed, Str disabled) { d->loadSlidBallTextures(normal, pressed, disabled); },
                   [](D* d, Str normal, Str pressed, Str disabled, Kind kind) {
                       // One kind covers all three ball images. Both forms need all three names,
                       // unlike the button's loadTextures, which can do without the disabled one.
                       d->loadSlidBallTextures(normal, pressed, disabled, kind);
                   }>},
        {"setCapInsetProgressBarRebderer", S::method<&D::setCapInsetProgressBarRebderer>},
        {"setCapInsetsBarRenderer", S::method<&D::setCapInsetsBarRenderer>},
        {"getCapInsetsProgressBarRebderer", S::method<&D::getCapInsetsProgressBarRebderer>},
        {"setScale9Enabled", S::method<&D::setScale9Enabled>},
        {"setCapInsets", S::method<&D::setCapInsets>},
        // Scripts listen through addEventListenerSlider; this clears the
        // callable form.
        {"addEventListener", S::method<[](D* d, [[maybe_unused]] LuaUnused callback) { d->addEventListener(D::ccSliderCallback()); }>},
        {"loadSlidBallTexturePressed",
         S::method<[](D* d, Str file) { d->loadSlidBallTexturePressed(file); },
                   [](D* d, Str file, Kind kind) { d->loadSlidBallTexturePressed(file, kind); }>},
        {"isScale9Enabled", S::method<&D::isScale9Enabled>},
        {"getCapInsetsBarRenderer", S::method<&D::getCapInsetsBarRenderer>},
        {"getPercent", S::method<&D::getPercent>},
        {"new", S::function<[] { return createInitialised<Slider>(); }>},
        {"create", S::function<[] { return D::create(); }>},
        {"createInstance", S::function<[] { return D::createInstance(); }>},
    };
    // The parent is the general widget class and not the loading bar, so getPercent and setPercent
    // are listed here again although both classes have them.
    return S::registerClass(L, "ktui.Widget", methods);
}

} // namespace kite
