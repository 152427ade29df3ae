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
    if (label == nullptr || lua_gettop(L) - 1 != 1) {
        return 0;
    }
    TTFConfig config;
    if (!luaval_to_ttfconfig(L, 2, &config)) {
        return 0;
    }
    // The custom glyphs point into the Lua string: the label copies them now.
    lua_pushboolean(L, label->setTTFConfig(config) ? 1 : 0);
    return 1;
}

// getTTFConfig () -> TTFConfig
int labelGetTTFConfig(lua_State* L)
{
    Label* label = LabelS::self(L);
    if (label == nullptr || lua_gettop(L) - 1 != 0) {
        return 0;
    }
    ttfconfig_to_luaval(L, label->getTTFConfig());
    return 1;
}

} // namespace

int lua_register_kite_AtlasNode(lua_State* L)
{
    using S = LuaBind<AtlasNode, "kt.AtlasNode">;
    static const LuaMethod methods[] = {
        {"updateAtlasValues", S::method<&AtlasNode::updateAtlasValues>},
        {"getTexture", S::method<&AtlasNode::getTexture>},
        {"setTextureAtlas", S::method<&AtlasNode::setTextureAtlas>},
        {"getTextureAtlas", S::method<&AtlasNode::getTextureAtlas>},
        {"getQuadsToDraw", S::method<&AtlasNode::getQuadsToDraw>},
        {"setTexture", S::method<[](AtlasNode* n, Texture2D* t) { n->setTexture(t); }>},
        {"setQuadsToDraw", S::method<[](AtlasNode* n, long count) { n->setQuadsToDraw(count); }>},
        {"create", S::function<[](const std::string& file, int w, int h, int items) {
             return AtlasNode::create(file, w, h, items);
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
                   [](LabelAtlas* l, const std::string& text, const std::string& file, int w, int h, int start) {
                       return l->initWithString(text, file, w, h, start);
                   },
                   [](LabelAtlas* l, const std::string& text, Texture2D* texture, int w, int h, int start) {
                       return l->initWithString(text, texture, w, h, start);
                   }>},
        {"updateAtlasValues", S::method<&LabelAtlas::updateAtlasValues>},
        {"getString", S::method<[](LabelAtlas* l) { return l->getString(); }>},
        {"_create", S::function<[] { return LabelAtlas::create(); },
                                [](const std::string& text, const std::string& fnt) {
                                    return LabelAtlas::create(text, fnt);
                                },
                                [](const std::string& text, const std::string& file, int w, int h, int start) {
                                    return LabelAtlas::create(text, file, w, h, start);
                                }>},
    };
    return S::registerClass(L, "kt.AtlasNode", methods);
}

int lua_kite_Label_create(lua_State* L)
{
    return LabelS::function<[] { return Label::create(); }>(L);
}

int lua_register_kite_Label(lua_State* L)
{
    using S = LabelS;
    using H = TextHAlignment;
    using V = TextVAlignment;
    static const LuaMethod methods[] = {
        {"isClipMarginEnabled", S::method<&Label::isClipMarginEnabled>},
        {"enableShadow", S::method<[](Label* l) { l->enableShadow(Color4B::BLACK, Size(2, -2), 0); },
                                   [](Label* l, const Color4B& c) { l->enableShadow(c, Size(2, -2), 0); },
                                   [](Label* l, const Color4B& c, const Size& o) { l->enableShadow(c, o, 0); },
                                   [](Label* l, const Color4B& c, const Size& o, int blur) {
                                       l->enableShadow(c, o, blur);
                                   }>},
        {"setDimensions", S::method<&Label::setDimensions>},
        {"getString", S::method<[](Label* l) { return l->getString(); }>},
        {"getHeight", S::method<&Label::getHeight>},
        {"disableEffect", S::method<&Label::disableEffect>},
        {"setTTFConfig", labelSetTTFConfig, {"(TTFConfig) -> boolean"}},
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
                       return l->setBMFontFilePath(file, offset);
                   }>},
        {"getFontAtlas", S::method<&Label::getFontAtlas>},
        {"setSystemFontSize", S::method<[](Label* l, float size) { l->setSystemFontSize(size); }>},
        {"updateContent", S::method<[](Label* l) { l->updateContent(); }>},
        {"getStringLength", S::method<&Label::getStringLength>},
        {"setLineBreakWithoutSpace", S::method<&Label::setLineBreakWithoutSpace>},
        {"getStringNumLines", S::method<&Label::getStringNumLines>},
        {"enableOutline", S::method<[](Label* l, const Color4B& c) { l->enableOutline(c, -1); },
                                    [](Label* l, const Color4B& c, int size) { l->enableOutline(c, size); }>},
        {"setCharMap",
         S::method<[](Label* l, Texture2D* t, int w, int h, int start) { return l->setCharMap(t, w, h, start); },
                   [](Label* l, const std::string& file, int w, int h, int start) {
                       return l->setCharMap(file, w, h, start);
                   },
                   [](Label* l, const std::string& plist) { return l->setCharMap(plist); }>},
        {"getDimensions", S::method<[](Label* l) { return l->getDimensions(); }>},
        {"setMaxLineWidth", S::method<&Label::setMaxLineWidth>},
        {"getSystemFontName", S::method<[](Label* l) { return l->getSystemFontName(); }>},
        {"setVerticalAlignment", S::method<[](Label* l, V v) { l->setVerticalAlignment(v); }>},
        {"getTTFConfig", labelGetTTFConfig, {"() -> TTFConfig"}},
        {"getVerticalAlignment", S::method<&Label::getVerticalAlignment>},
        {"setTextColor", S::method<[](Label* l, const Color4B& c) { l->setTextColor(c); }>},
        {"setHeight", S::method<&Label::setHeight>},
        {"getWidth", S::method<&Label::getWidth>},
        {"enableGlow", S::method<[](Label* l, const Color4B& c) { l->enableGlow(c); }>},
        {"getLetter", S::method<[](Label* l, int index) { return l->getLetter(index); }>},
        {"getSystemFontSize", S::method<[](Label* l) { return l->getSystemFontSize(); }>},
        {"getTextAlignment", S::method<&Label::getTextAlignment>},
        {"getBMFontFilePath", S::method<[](Label* l) { return l->getBMFontFilePath(); }>},
        {"setHorizontalAlignment", S::method<[](Label* l, H h) { l->setHorizontalAlignment(h); }>},
        {"setAlignment", S::method<[](Label* l, H h) { l->setAlignment(h); },
                                   [](Label* l, H h, V v) { l->setAlignment(h, v); }>},
        {"createWithBMFont",
         S::function<[](const std::string& file, const std::string& text) {
                         return Label::createWithBMFont(file, text);
                     },
                     [](const std::string& file, const std::string& text, H h) {
                         return Label::createWithBMFont(file, text, h);
                     },
                     [](const std::string& file, const std::string& text, H h, int width) {
                         return Label::createWithBMFont(file, text, h, width);
                     },
                     [](const std::string& file, const std::string& text, H h, int width, const Vec2& offset) {
                         return Label::createWithBMFont(file, text, h, width, offset);
                     }>},
        {"create", lua_kite_Label_create, {"() -> kt.Label", true}},
        {"createWithCharMap",
         S::function<[](Texture2D* t, int w, int h, int start) { return Label::createWithCharMap(t, w, h, start); },
                     [](const std::string& file, int w, int h, int start) {
                         return Label::createWithCharMap(file, w, h, start);
                     },
                     [](const std::string& plist) { return Label::createWithCharMap(plist); }>},
        {"createWithSystemFont",
         S::function<[](const std::string& text, const std::string& font, float size) {
                         return Label::createWithSystemFont(text, font, size);
                     },
                     [](const std::string& text, const std::string& font, float size, const Size& d) {
                         return Label::createWithSystemFont(text, font, size, d);
                     },
                     [](const std::string& text, const std::string& font, float size, const Size& d, H h) {
                         return Label::createWithSystemFont(text, font, size, d, h);
                     },
                     [](const std::string& text, const std::string& font, float size, const Size& d, H h, V v) {
                         return Label::createWithSystemFont(text, font, size, d, h, v);
                     }>},
    };
    return S::registerClass(L, "kt.SpriteBatchNode", methods);
}

int lua_register_kite_LabelBMFont(lua_State* L)
{
    using S = LuaBind<LabelBMFont, "kt.LabelBMFont">;
    using H = TextHAlignment;
    static const LuaMethod methods[] = {
        {"setLineBreakWithoutSpace", S::method<&LabelBMFont::setLineBreakWithoutSpace>},
        {"getBlendFunc", S::method<[](LabelBMFont* l) { return l->getBlendFunc(); }>},
        {"isOpacityModifyRGB", S::method<[](LabelBMFont* l) { return l->isOpacityModifyRGB(); }>},
        {"getLetter", S::method<[](LabelBMFont* l, int index) { return l->getLetter(index); }>},
        {"getString", S::method<[](LabelBMFont* l) { return l->getString(); }>},
        {"setString", S::method<[](LabelBMFont* l, const std::string& text) { l->setString(text); }>},
        {"initWithString",
         S::method<[](LabelBMFont* l, const std::string& t, const std::string& f) { return l->initWithString(t, f); },
                   [](LabelBMFont* l, const std::string& t, const std::string& f, float w) {
                       return l->initWithString(t, f, w);
                   },
                   [](LabelBMFont* l, const std::string& t, const std::string& f, float w, H h) {
                       return l->initWithString(t, f, w, h);
                   },
                   [](LabelBMFont* l, const std::string& t, const std::string& f, float w, H h, const Vec2& o) {
                       return l->initWithString(t, f, w, h, o);
                   }>},
        {"setOpacityModifyRGB", S::method<[](LabelBMFont* l, bool b) { l->setOpacityModifyRGB(b); }>},
        {"getFntFile", S::method<[](LabelBMFont* l) { return l->getFntFile(); }>},
        {"setFntFile", S::method<[](LabelBMFont* l, const std::string& f) { l->setFntFile(f); },
                                 [](LabelBMFont* l, const std::string& f, const Vec2& o) { l->setFntFile(f, o); }>},
        {"setAlignment", S::method<[](LabelBMFont* l, H h) { l->setAlignment(h); }>},
        {"setWidth", S::method<[](LabelBMFont* l, float w) { l->setWidth(w); }>},
        {"new", S::function<[] { return luaNew<LabelBMFont>(); }>},
        {"create", S::function<[] { return LabelBMFont::create(); },
                               [](const std::string& t, const std::string& f) { return LabelBMFont::create(t, f); },
                               [](const std::string& t, const std::string& f, float w) {
                                   return LabelBMFont::create(t, f, w);
                               },
                               [](const std::string& t, const std::string& f, float w, H h) {
                                   return LabelBMFont::create(t, f, w, h);
                               },
                               [](const std::string& t, const std::string& f, float w, H h, const Vec2& o) {
                                   return LabelBMFont::create(t, f, w, h, o);
                               }>},
    };
    return S::registerClass(L, "kt.Node", methods);
}

int lua_register_kite_LabelTTF(lua_State* L)
{
    using S = LuaBind<LabelTTF, "kt.LabelTTF">;
    using H = TextHAlignment;
    using V = TextVAlignment;
    static const LuaMethod methods[] = {
        {"enableShadow", S::method<[](LabelTTF* l, const Size& o, float op, float b) { l->enableShadow(o, op, b); },
                                   [](LabelTTF* l, const Size& o, float op, float b, bool u) {
                                       l->enableShadow(o, op, b, u);
                                   }>},
        {"setDimensions", S::method<[](LabelTTF* l, const Size& d) { l->setDimensions(d); }>},
        {"getFontSize", S::method<&LabelTTF::getFontSize>},
        {"getString", S::method<[](LabelTTF* l) { return l->getString(); }>},
        {"setFlippedY", S::method<[](LabelTTF* l, bool b) { l->setFlippedY(b); }>},
        {"setFlippedX", S::method<[](LabelTTF* l, bool b) { l->setFlippedX(b); }>},
        {"setTextDefinition", S::method<[](LabelTTF* l, const FontDefinition& d) { l->setTextDefinition(d); }>},
        {"setFontName", S::method<[](LabelTTF* l, const std::string& name) { l->setFontName(name); }>},
        {"getHorizontalAlignment", S::method<&LabelTTF::getHorizontalAlignment>},
        {"initWithStringAndTextDefinition",
         S::method<[](LabelTTF* l, const std::string& t, const FontDefinition& d) {
             return l->initWithStringAndTextDefinition(t, d);
         }>},
        {"setString", S::method<[](LabelTTF* l, const std::string& text) { l->setString(text); }>},
        {"initWithString",
         S::method<[](LabelTTF* l, const std::string& t, const std::string& f, float s) {
                       return l->initWithString(t, f, s);
                   },
                   [](LabelTTF* l, const std::string& t, const std::string& f, float s, const Size& d) {
                       return l->initWithString(t, f, s, d);
                   },
                   [](LabelTTF* l, const std::string& t, const std::string& f, float s, const Size& d, H h) {
                       return l->initWithString(t, f, s, d, h);
                   },
                   [](LabelTTF* l, const std::string& t, const std::string& f, float s, const Size& d, H h, V v) {
                       return l->initWithString(t, f, s, d, h, v);
                   }>},
        {"setFontFillColor", S::method<[](LabelTTF* l, const Color3B& c) { l->setFontFillColor(c); },
                                       [](LabelTTF* l, const Color3B& c, bool u) { l->setFontFillColor(c, u); }>},
        {"getBlendFunc", S::method<[](LabelTTF* l) { return l->getBlendFunc(); }>},
        {"enableStroke", S::method<[](LabelTTF* l, const Color3B& c, float s) { l->enableStroke(c, s); },
                                   [](LabelTTF* l, const Color3B& c, float s, bool u) { l->enableStroke(c, s, u); }>},
        {"getDimensions", S::method<[](LabelTTF* l) { return l->getDimensions(); }>},
        {"setVerticalAlignment", S::method<&LabelTTF::setVerticalAlignment>},
        {"setFontSize", S::method<&LabelTTF::setFontSize>},
        {"getVerticalAlignment", S::method<&LabelTTF::getVerticalAlignment>},
        {"getTextDefinition", S::method<[](LabelTTF* l) { return l->getTextDefinition(); }>},
        {"getFontName", S::method<[](LabelTTF* l) { return l->getFontName(); }>},
        {"setHorizontalAlignment", S::method<&LabelTTF::setHorizontalAlignment>},
        {"disableShadow", S::method<[](LabelTTF* l) { l->disableShadow(); }, [](LabelTTF* l, bool u) {
                                        l->disableShadow(u);
                                    }>},
        {"disableStroke", S::method<[](LabelTTF* l) { l->disableStroke(); }, [](LabelTTF* l, bool u) {
                                        l->disableStroke(u);
                                    }>},
        {"new", S::function<[] { return luaNew<LabelTTF>(); }>},
        {"create", S::function<[] { return LabelTTF::create(); },
                               [](const std::string& t, const std::string& f, float s) {
                                   return LabelTTF::create(t, f, s);
                               },
                               [](const std::string& t, const std::string& f, float s, const Size& d) {
                                   return LabelTTF::create(t, f, s, d);
                               },
                               [](const std::string& t, const std::string& f, float s, const Size& d, H h) {
                                   return LabelTTF::create(t, f, s, d, h);
                               },
                               [](const std::string& t, const std::string& f, float s, const Size& d, H h, V v) {
                                   return LabelTTF::create(t, f, s, d, h, v);
                               }>},
        {"createWithFontDefinition", S::function<[](const std::string& t, const FontDefinition& d) {
             return LabelTTF::createWithFontDefinition(t, d);
         }>},
    };
    return S::registerClass(L, "kt.Node", methods);
}

} // namespace kite
