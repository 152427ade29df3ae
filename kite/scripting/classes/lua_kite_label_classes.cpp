// kt.AtlasNode, kt.LabelAtlas, kt.Label, kt.LabelBMFont and kt.LabelTTF.

#include "kite/scripting/classes/lua_kite_classes.h"

#include "kite/renderer/GLProgramState.h"
#include "kite/renderer/Texture2D.h"
#include "kite/renderer/TextureAtlas.h"
#include "kite/scene/AtlasNode.h"
#include "kite/text/Label.h"
#include "kite/text/LabelAtlas.h"
#include "kite/text/LabelBMFont.h"
#include "kite/text/LabelTTF.h"
#include "kite/scene/Sprite.h"
#include "kite/scripting/host/LuaClassBinding.h"

namespace kite {

namespace {

using LabelS = LuaBind<Label, "kt.Label">;

// setTTFConfig (TTFConfig) -> bool
int labelSetTTFConfig(lua_State* L)
{
    Label* label = LabelS::self(L);
    // lua_gettop counts self too, so one is taken off first. label:setTTFConfig(config) leaves 2
    // values on the stack, 2 - 1 = 1, and the call goes on. With no argument the sum is 0 and with
    // two it is 2; both end here, as does a null self. Nothing has been pushed, so the script gets
    // no result.
    if (label == nullptr || lua_gettop(L) - 1 != 1) {
        return 0;
    }
    TTFConfig config;
    // Self sits at stack index 1, so the first argument is at 2. The label is touched only after
    // the whole config has converted: an argument that fails here leaves its font settings as they
    // were.
    if (!luaval_to_ttfconfig(L, 2, &config)) {
        return 0;
    }
    // The custom glyphs point into the Lua string: the label copies them now.
    lua_pushboolean(L, label->setTTFConfig(config) ? 1 : 0);
    // One result is reported whatever setTTFConfig answered. A script can thus tell false, where
    // the label itself turned the config down, from no value at all, where the call ended before
    // it reached the label.
    return 1;
}

// getTTFConfig () -> TTFConfig
int labelGetTTFConfig(lua_State* L)
{
    Label* label = LabelS::self(L);
    // The getter accepts self and nothing else: 1 value on the stack gives 1 - 1 = 0.
    // label:getTTFConfig(1) leaves 2 values, gives 1 and returns nothing to the script.
    if (label == nullptr || lua_gettop(L) - 1 != 0) {
        return 0;
    }
    // The conversion has to leave the config as a single value on top of the stack, because the
    // return below reports one result. If it pushed more, the script would receive only the
    // topmost.
    ttfconfig_to_luaval(L, label->getTTFConfig());
    return 1;
}

} // namespace

// Each table entry pairs a script name with a C++ function given as a template argument, which S
// wraps as a function Lua can call. S::method is for calls on an AtlasNode and passes it as the
// first parameter; S::function is for calls that need no object. The result of registerClass is
// handed on unchanged.
int lua_register_kite_AtlasNode(lua_State* L)
{
    using S = LuaBind<AtlasNode, "kt.AtlasNode">;
    // The table is built on the first call and stays for the life of the program, so registering
    // with a second lua_State reuses it. An entry can name &AtlasNode::getTexture directly only
    // while that name has one overload. Once a second is declared the compiler cannot choose, and
    // the entry needs a lambda that spells out the parameter types.
    static const LuaMethod methods[] = {
        {"updateAtlasValues", S::method<&AtlasNode::updateAtlasValues>},
        {"getTexture", S::method<&AtlasNode::getTexture>},
        {"setTextureAtlas", S::method<&AtlasNode::setTextureAtlas>},
        {"getTextureAtlas", S::method<&AtlasNode::getTextureAtlas>},
        {"getQuadsToDraw", S::method<&AtlasNode::getQuadsToDraw>},
        {"setTexture", S::method<[](AtlasNode* n, Texture2D* texture) { n->setTexture(texture); }>},
        {"setQuadsToDraw", S::method<[](AtlasNode* n, long count) { n->setQuadsToDraw(count); }>},
        {"create", S::function<[](const std::string& file, int width, int height, int items) {
             // All four arguments are required, as this is the one form listed. A shorter call
             // would need a lambda of its own here, even if the C++ create had default values for
             // the rest.
             return AtlasNode::create(file, width, height, items);
         }>},
    };
    return S::registerClass(L, "kt.Node", methods);
}

int lua_register_kite_LabelAtlas(lua_State* L)
{
    using S = LuaBind<LabelAtlas, "kt.LabelAtlas">;
    static const LuaMethod methods[] = {
        {"setString", S::method<[](LabelAtlas* l, const std::string& text) { l->setString(text); }>},
        {"initWithString",
         S::method<[](LabelAtlas* l, const std::string& text, const std::string& fnt) {
                       return l->initWithString(text, fnt);
                   },
                   [](LabelAtlas* l, const std::string& text, const std::string& file, int width, int height, int start) {
                       return l->initWithString(text, file, width, height, start);
                   },
                   [](LabelAtlas* l, const std::string& text, Texture2D* texture, int width, int height, int start) {
                       // Two of the three forms take five arguments, so the count alone cannot
                       // separate them. The second argument does: a string means the file form
                       // above, a Texture2D means this one. The form with text and fnt has a count
                       // of its own, two.
                       return l->initWithString(text, texture, width, height, start);
                   }>},
        {"updateAtlasValues", S::method<&LabelAtlas::updateAtlasValues>},
        {"getString", S::method<[](LabelAtlas* l) { return l->getString(); }>},
        {"_create", S::function<[] { return LabelAtlas::create(); },
                                [](const std::string& text, const std::string& fnt) {
                                    // The script name is _create, with an underscore, unlike the
                                    // create entries of the other classes in this source. Scripts
                                    // look it up by that exact string. The forms take 0, 2 or 5
                                    // arguments.
                                    return LabelAtlas::create(text, fnt);
                                },
                                [](const std::string& text, const std::string& file, int width, int height, int start) {
                                    // There is no factory form for a Texture2D. In this table, a
                                    // label over a texture that is already loaded can only be set
                                    // up through initWithString.
                                    return LabelAtlas::create(text, file, width, height, start);
                                }>},
    };
    // The base class is given as a string, which the compiler cannot check against the C++
    // hierarchy. It has to match the name bound in lua_register_kite_AtlasNode letter for letter.
    return S::registerClass(L, "kt.AtlasNode", methods);
}

// This function stands outside the unnamed namespace, so it has external linkage and other sources
// can declare and use it, unlike the two TTFConfig functions above. The Label table refers to it
// by name for its create entry.
int lua_kite_Label_create(lua_State* L)
{
    // The template argument produces the wrapper and the trailing (L) calls it at once, passing
    // its result count back to Lua. Only the form without arguments is offered; labels with text
    // and a font come from the createWith entries.
    return LabelS::function<[] { return Label::create(); }>(L);
}

// Most entries are generated by S, but setTTFConfig, getTTFConfig and create are functions written
// by hand, each with its signature as text beside it. That text is not derived from the code, so a
// change to the arguments or results of one of them has to be repeated there.
int lua_register_kite_Label(lua_State* L)
{
    using S = LabelS;
    using H = TextHAlignment;
    using V = TextVAlignment;
    // A pointer to a member function carries no default arguments, so a call that may drop
    // trailing arguments needs one lambda for each length. A lambda with no written return type
    // also drops references: getString and getTextColor therefore hand a value to the binding, not
    // a reference into the label.
    static const LuaMethod methods[] = {
        {"isClipMarginEnabled", S::method<&Label::isClipMarginEnabled>},
        {"enableShadow", S::method<[](Label* l) { l->enableShadow(Color4B::BLACK, Size(2, -2), 0); },
                                   [](Label* l, const Color4B& color) { l->enableShadow(color, Size(2, -2), 0); },
                                   [](Label* l, const Color4B& color, const Size& offset) { l->enableShadow(color, offset, 0); },
                                   [](Label* l, const Color4B& color, const Size& offset, int blur) {
                                       // This is the full form; the shorter ones above fill in
                                       // what is missing with black, an offset of (2, -2) and a
                                       // blur of 0. enableShadow(color, offset), for example,
                                       // becomes enableShadow(color, offset, 0). The values are
                                       // written out in each lambda, so a new default has to be
                                       // changed in all of them.
                                       l->enableShadow(color, offset, blur);
                                   }>},
        {"setDimensions", S::method<&Label::setDimensions>},
        {"getString", S::method<[](Label* l) { return l->getString(); }>},
        {"getHeight", S::method<&Label::getHeight>},
        {"disableEffect", S::method<&Label::disableEffect>},
        {"setTTFConfig", labelSetTTFConfig, {"(config: TTFConfig) -> boolean"}},
        {"getTextColor", S::method<[](Label* l) { return l->getTextColor(); }>},
        {"getCommonLineHeight", S::method<&Label::getCommonLineHeight>},
        {"setWidth", S::method<&Label::setWidth>},
        {"getMaxLineWidth", S::method<&Label::getMaxLineWidth>},
        {"getHorizontalAlignment", S::method<&Label::getHorizontalAlignment>},
        {"setClipMarginEnabled", S::method<&Label::setClipMarginEnabled>},
        {"setString", S::method<[](Label* l, const std::string& text) { l->setString(text); }>},
        {"enableCustomShader", S::method<&Label::enableCustomShader>},
        {"setSystemFontName", S::method<[](Label* l, const std::string& name) { l->setSystemFontName(name); }>},
        {"setBMFontFilePath",
         S::method<[](Label* l, const std::string& file) { return l->setBMFontFilePath(file, Vec2::ZERO); },
                   [](Label* l, const std::string& file, const Vec2& offset) {
                       // The one-argument form passes Vec2::ZERO as the offset. Both forms return
                       // the label's answer to the script, as the setCharMap forms do, so the
                       // return must stay; setters such as setString have none.
                       return l->setBMFontFilePath(file, offset);
                   }>},
        {"getFontAtlas", S::method<&Label::getFontAtlas>},
        {"setSystemFontSize", S::method<[](Label* l, float size) { l->setSystemFontSize(size); }>},
        {"updateContent", S::method<[](Label* l) { l->updateContent(); }>},
        {"getStringLength", S::method<&Label::getStringLength>},
        {"setLineBreakWithoutSpace", S::method<&Label::setLineBreakWithoutSpace>},
        {"getStringNumLines", S::method<&Label::getStringNumLines>},
        {"enableOutline", S::method<[](Label* l, const Color4B& color) { l->enableOutline(color, -1); },
                                    [](Label* l, const Color4B& color, int size) { l->enableOutline(color, size); }>},
        {"setCharMap",
         S::method<[](Label* l, Texture2D* texture, int width, int height, int start) { return l->setCharMap(texture, width, height, start); },
                   [](Label* l, const std::string& file, int width, int height, int start) {
                       // The texture form and this file form both take four arguments and differ
                       // only in the type of the first. The plist form is told apart by its single
                       // argument.
                       return l->setCharMap(file, width, height, start);
                   },
                   [](Label* l, const std::string& plist) { return l->setCharMap(plist); }>},
        {"getDimensions", S::method<[](Label* l) { return l->getDimensions(); }>},
        {"setMaxLineWidth", S::method<&Label::setMaxLineWidth>},
        {"getSystemFontName", S::method<[](Label* l) { return l->getSystemFontName(); }>},
        {"setVerticalAlignment", S::method<[](Label* l, V vAlignment) { l->setVerticalAlignment(vAlignment); }>},
        {"getTTFConfig", labelGetTTFConfig, {"() -> TTFConfig"}},
        {"getVerticalAlignment", S::method<&Label::getVerticalAlignment>},
        {"setTextColor", S::method<[](Label* l, const Color4B& color) { l->setTextColor(color); }>},
        {"setHeight", S::method<&Label::setHeight>},
        {"getWidth", S::method<&Label::getWidth>},
        {"enableGlow", S::method<[](Label* l, const Color4B& color) { l->enableGlow(color); }>},
        {"getLetter", S::method<[](Label* l, int index) { return l->getLetter(index); }>},
        {"getSystemFontSize", S::method<[](Label* l) { return l->getSystemFontSize(); }>},
        {"getTextAlignment", S::method<&Label::getTextAlignment>},
        {"getBMFontFilePath", S::method<[](Label* l) { return l->getBMFontFilePath(); }>},
        {"setHorizontalAlignment", S::method<[](Label* l, H hAlignment) { l->setHorizontalAlignment(hAlignment); }>},
        {"setAlignment", S::method<[](Label* l, H hAlignment) { l->setAlignment(hAlignment); },
                                   [](Label* l, H hAlignment, V vAlignment) { l->setAlignment(hAlignment, vAlignment); }>},
        {"createWithBMFont",
         S::function<[](const std::string& file, const std::string& text) {
                         // Here the font file comes first and the text second.
                         // createWithSystemFont below and LabelBMFont::create take the text first.
                         // Both arguments are strings, so a swapped pair still converts and the
                         // mistake only shows when the script runs.
                         return Label::createWithBMFont(file, text);
                     },
                     [](const std::string& file, const std::string& text, H hAlignment) {
                         return Label::createWithBMFont(file, text, hAlignment);
                     },
                     [](const std::string& file, const std::string& text, H hAlignment, int width) {
                         return Label::createWithBMFont(file, text, hAlignment, width);
                     },
                     [](const std::string& file, const std::string& text, H hAlignment, int width, const Vec2& offset) {
                         // Each form adds one argument at the end, from 2 up to 5, so a script
                         // that wants an offset must also give an alignment and a width. The width
                         // is an int here, while kt.LabelBMFont takes it as a float.
                         return Label::createWithBMFont(file, text, hAlignment, width, offset);
                     }>},
        {"create", lua_kite_Label_create, {"() -> kt.Label", true}},
        {"createWithCharMap",
         S::function<[](Texture2D* texture, int width, int height, int start) { return Label::createWithCharMap(texture, width, height, start); },
                     [](const std::string& file, int width, int height, int start) {
                         // These forms take the same arguments as setCharMap above, but the two
                         // lists are separate: a form added to one does not appear in the other.
                         return Label::createWithCharMap(file, width, height, start);
                     },
                     [](const std::string& plist) { return Label::createWithCharMap(plist); }>},
        {"createWithSystemFont",
         S::function<[](const std::string& text, const std::string& font, float size) {
                         // Arguments can be left out from the end only. The forms take 3, 4, 5 or
                         // 6: text, font and size, then dimensions, horizontal alignment and
                         // vertical alignment.
                         return Label::createWithSystemFont(text, font, size);
                     },
                     [](const std::string& text, const std::string& font, float size, const Size& dimensions) {
                         return Label::createWithSystemFont(text, font, size, dimensions);
                     },
                     [](const std::string& text, const std::string& font, float size, const Size& dimensions, H hAlignment) {
                         return Label::createWithSystemFont(text, font, size, dimensions, hAlignment);
                     },
                     [](const std::string& text, const std::string& font, float size, const Size& dimensions, H hAlignment, V vAlignment) {
                         // A script that only wants a vertical alignment still has to pass
                         // dimensions and a horizontal alignment, since V exists only in this
                         // six-argument form.
                         return Label::createWithSystemFont(text, font, size, dimensions, hAlignment, vAlignment);
                     }>},
    };
    // Label is registered under kt.SpriteBatchNode, whereas kt.LabelBMFont and kt.LabelTTF name
    // kt.Node directly.
    return S::registerClass(L, "kt.SpriteBatchNode", methods);
}

int lua_register_kite_LabelBMFont(lua_State* L)
{
    using S = LuaBind<LabelBMFont, "kt.LabelBMFont">;
    using H = TextHAlignment;
    // Objects can be had in two ways. new takes no text or font, so the script follows it with
    // initWithString; create takes the same arguments and does both in one call.
    static const LuaMethod methods[] = {
        {"setLineBreakWithoutSpace", S::method<&LabelBMFont::setLineBreakWithoutSpace>},
        {"getBlendFunc", S::method<[](LabelBMFont* l) { return l->getBlendFunc(); }>},
        {"isOpacityModifyRGB", S::method<[](LabelBMFont* l) { return l->isOpacityModifyRGB(); }>},
        {"getLetter", S::method<[](LabelBMFont* l, int index) { return l->getLetter(index); }>},
        {"getString", S::method<[](LabelBMFont* l) { return l->getString(); }>},
        {"setString", S::method<[](LabelBMFont* l, const std::string& text) { l->setString(text); }>},
        {"initWithString",
         S::method<[](LabelBMFont* l, const std::string& text, const std::string& fontFile) { return l->initWithString(text, fontFile); },
                   [](LabelBMFont* l, const std::string& text, const std::string& fontFile, float width) {
                       return l->initWithString(text, fontFile, width);
                   },
                   [](LabelBMFont* l, const std::string& text, const std::string& fontFile, float width, H hAlignment) {
                       return l->initWithString(text, fontFile, width, hAlignment);
                   },
                   [](LabelBMFont* l, const std::string& text, const std::string& fontFile, float width, H hAlignment, const Vec2& offset) {
                       // The forms run from 2 to 5 arguments, and each returns what the C++
                       // initWithString answered, so a script can check it before it uses the
                       // label.
                       return l->initWithString(text, fontFile, width, hAlignment, offset);
                   }>},
        {"setOpacityModifyRGB", S::method<[](LabelBMFont* l, bool opacityModifyRGB) { l->setOpacityModifyRGB(opacityModifyRGB); }>},
        {"getFntFile", S::method<[](LabelBMFont* l) { return l->getFntFile(); }>},
        {"setFntFile", S::method<[](LabelBMFont* l, const std::string& fontFile) { l->setFntFile(fontFile); },
                                 [](LabelBMFont* l, const std::string& fontFile, const Vec2& offset) { l->setFntFile(fontFile, offset); }>},
        {"setAlignment", S::method<[](LabelBMFont* l, H hAlignment) { l->setAlignment(hAlignment); }>},
        {"setWidth", S::method<[](LabelBMFont* l, float width) { l->setWidth(width); }>},
        {"new", S::function<[] { return luaNew<LabelBMFont>(); }>},
        {"create", S::function<[] { return LabelBMFont::create(); },
                               [](const std::string& text, const std::string& fontFile) { return LabelBMFont::create(text, fontFile); },
                               [](const std::string& text, const std::string& fontFile, float width) {
                                   // The argument lists match those of initWithString, with an
                                   // empty form added: 0, 2, 3, 4 or 5. There is no form for text
                                   // alone, so a label with text always names its font file too.
                                   return LabelBMFont::create(text, fontFile, width);
                               },
                               [](const std::string& text, const std::string& fontFile, float width, H hAlignment) {
                                   return LabelBMFont::create(text, fontFile, width, hAlignment);
                               },
                               [](const std::string& text, const std::string& fontFile, float width, H hAlignment, const Vec2& offset) {
                                   return LabelBMFont::create(text, fontFile, width, hAlignment, offset);
                               }>},
    };
    // The base is kt.Node and not kt.Label. Entries of the Label table such as enableOutline or
    // setTextColor do not come with it, and what this class offers beyond its base has to be
    // listed above.
    return S::registerClass(L, "kt.Node", methods);
}

int lua_register_kite_LabelTTF(lua_State* L)
{
    using S = LuaBind<LabelTTF, "kt.LabelTTF">;
    using H = TextHAlignment;
    using V = TextVAlignment;
    // The same text settings can be given as separate arguments, through initWithString and
    // create, or as one FontDefinition, through initWithStringAndTextDefinition and
    // createWithFontDefinition. A change to one route leaves the other as it is.
    static const LuaMethod methods[] = {
        {"enableShadow", S::method<[](LabelTTF* l, const Size& offset, float opacity, float blur) { l->enableShadow(offset, opacity, blur); },
                                   [](LabelTTF* l, const Size& offset, float opacity, float blur, bool updateTexture) {
                                       // The order is offset, opacity, blur, with no colour, so a
                                       // call written for Label::enableShadow, which starts with a
                                       // colour, does not fit. The three-argument form leaves
                                       // updateTexture to the C++ side and does not choose a value
                                       // here.
                                       l->enableShadow(offset, opacity, blur, updateTexture);
                                   }>},
        {"setDimensions", S::method<[](LabelTTF* l, const Size& dimensions) { l->setDimensions(dimensions); }>},
        {"getFontSize", S::method<&LabelTTF::getFontSize>},
        {"getString", S::method<[](LabelTTF* l) { return l->getString(); }>},
        {"setFlippedY", S::method<[](LabelTTF* l, bool flippedY) { l->setFlippedY(flippedY); }>},
        {"setFlippedX", S::method<[](LabelTTF* l, bool flippedX) { l->setFlippedX(flippedX); }>},
        {"setTextDefinition", S::method<[](LabelTTF* l, const FontDefinition& definition) { l->setTextDefinition(definition); }>},
        {"setFontName", S::method<[](LabelTTF* l, const std::string& name) { l->setFontName(name); }>},
        {"getHorizontalAlignment", S::method<&LabelTTF::getHorizontalAlignment>},
        {"initWithStringAndTextDefinition",
         S::method<[](LabelTTF* l, const std::string& text, const FontDefinition& definition) {
             return l->initWithStringAndTextDefinition(text, definition);
         }>},
        {"setString", S::method<[](LabelTTF* l, const std::string& text) { l->setString(text); }>},
        {"initWithString",
         S::method<[](LabelTTF* l, const std::string& text, const std::string& fontFile, float fontSize) {
                       return l->initWithString(text, fontFile, fontSize);
                   },
                   [](LabelTTF* l, const std::string& text, const std::string& fontFile, float fontSize, const Size& dimensions) {
                       return l->initWithString(text, fontFile, fontSize, dimensions);
                   },
                   [](LabelTTF* l, const std::string& text, const std::string& fontFile, float fontSize, const Size& dimensions, H hAlignment) {
                       return l->initWithString(text, fontFile, fontSize, dimensions, hAlignment);
                   },
                   [](LabelTTF* l, const std::string& text, const std::string& fontFile, float fontSize, const Size& dimensions, H hAlignment, V vAlignment) {
                       // The longest of four forms, with 6 arguments; the others stop after font
                       // size, dimensions or horizontal alignment. The font size is required in
                       // each of them.
                       return l->initWithString(text, fontFile, fontSize, dimensions, hAlignment, vAlignment);
                   }>},
        {"setFontFillColor", S::method<[](LabelTTF* l, const Color3B& color) { l->setFontFillColor(color); },
                                       [](LabelTTF* l, const Color3B& color, bool updateTexture) { l->setFontFillColor(color, updateTexture); }>},
        {"getBlendFunc", S::method<[](LabelTTF* l) { return l->getBlendFunc(); }>},
        {"enableStroke", S::method<[](LabelTTF* l, const Color3B& color, float fontSize) { l->enableStroke(color, fontSize); },
                                   [](LabelTTF* l, const Color3B& color, float fontSize, bool updateTexture) { l->enableStroke(color, fontSize, updateTexture); }>},
        {"getDimensions", S::method<[](LabelTTF* l) { return l->getDimensions(); }>},
        {"setVerticalAlignment", S::method<&LabelTTF::setVerticalAlignment>},
        {"setFontSize", S::method<&LabelTTF::setFontSize>},
        {"getVerticalAlignment", S::method<&LabelTTF::getVerticalAlignment>},
        {"getTextDefinition", S::method<[](LabelTTF* l) { return l->getTextDefinition(); }>},
        {"getFontName", S::method<[](LabelTTF* l) { return l->getFontName(); }>},
        {"setHorizontalAlignment", S::method<&LabelTTF::setHorizontalAlignment>},
        {"disableShadow", S::method<[](LabelTTF* l) { l->disableShadow(); }, [](LabelTTF* l, bool updateTexture) {
                                        // With no argument the choice of updateTexture is left to
                                        // the C++ method; with one, the script's value is passed.
                                        // disableStroke below follows the same pattern.
                                        l->disableShadow(updateTexture);
                                    }>},
        {"disableStroke", S::method<[](LabelTTF* l) { l->disableStroke(); }, [](LabelTTF* l, bool updateTexture) {
                                        l->disableStroke(updateTexture);
                                    }>},
        {"new", S::function<[] { return luaNew<LabelTTF>(); }>},
        {"create", S::function<[] { return LabelTTF::create(); },
                               [](const std::string& text, const std::string& fontFile, float fontSize) {
                                   // The forms take 0, 3, 4, 5 or 6 arguments. Apart from the
                                   // empty one they match initWithString, including the order of
                                   // text, font file and size.
                                   return LabelTTF::create(text, fontFile, fontSize);
                               },
                               [](const std::string& text, const std::string& fontFile, float fontSize, const Size& dimensions) {
                                   return LabelTTF::create(text, fontFile, fontSize, dimensions);
                               },
                               [](const std::string& text, const std::string& fontFile, float fontSize, const Size& dimensions, H hAlignment) {
                                   return LabelTTF::create(text, fontFile, fontSize, dimensions, hAlignment);
                               },
                               [](const std::string& text, const std::string& fontFile, float fontSize, const Size& dimensions, H hAlignment, V vAlignment) {
                                   return LabelTTF::create(text, fontFile, fontSize, dimensions, hAlignment, vAlignment);
                               }>},
        {"createWithFontDefinition", S::function<[](const std::string& text, const FontDefinition& definition) {
             return LabelTTF::createWithFontDefinition(text, definition);
         }>},
    };
    return S::registerClass(L, "kt.Node", methods);
}

} // namespace kite
